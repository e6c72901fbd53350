// Design files: the header check the program makes when it opens a file, the sheet read with
// the program's own sheet class and object kinds (pictures and embedded objects included),
// the sheet written back and read again, and the card backgrounds drawn. Damaged files end in
// the program's exceptions and nothing else.

#include "FuzzSupport.h"

#include "base/ProgramIdentity.h"
#include "base/StreamPrimitives.h"
#include "document/CardObject.h"
#include "document/DrawObject.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/ObjectKinds.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"

#include <new>

namespace {

void paintBackgrounds(const TCardObjList& cards)
{
    QImage image = fuzzsupport::canvasImage(32, 32);
    ImageCanvas canvas(image);
    for (const auto& card : cards)
        card->GetBackImage().Paint(canvas, TRect{0, 0, 32, 32});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        DrawObjManager().Initialize(DrawObjectKinds(), DrawObjectKindNames());
        SheetManager().SetSheetClass<TVrelSheetObject>();
        return true;
    }();
    (void)ready;

    ScriptedUserPrompts prompts;
    MemoryStream stream(fuzzsupport::bytes(data, size));
    try {
        const QByteArray signature = stream.readBytes(DesignFileSignature.size());
        const int version = ReadWord(stream);
        if (signature != DesignFileSignature || version > DataVersion)
            return 0;
        std::unique_ptr<TSheetObject> sheet = SheetManager().CreateSheet();
        sheet->LoadFromStream(stream);

        // What was read is written and read again, as saving and reopening do.
        MemoryStream saved;
        saved.write(DesignFileSignature);
        WriteWord(saved, DataVersion);
        sheet->SaveToStream(saved);
        saved.seek(DesignFileSignature.size() + 2);
        std::unique_ptr<TSheetObject> again = SheetManager().CreateSheet();
        again->LoadFromStream(saved);

        paintBackgrounds(sheet->FrontCards());
        paintBackgrounds(sheet->BackCards());
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
