// Compound files as the storage of an embedded object: the item reads it from its stored
// record (type name, presentation, the document inside), its presentation is drawn whole,
// opaque and transparent, and zoomed far past a small canvas; the item is cloned, and both
// are saved again.

#include "FuzzSupport.h"

#include "base/StreamPrimitives.h"
#include "document/OleClientItem.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"

#include <new>

namespace {

void draw(I_OleClientItem& item)
{
    QImage image = fuzzsupport::canvasImage(48, 48);
    ImageCanvas canvas(image);
    const TRect whole{2, 2, 46, 46};
    item.Draw(canvas, whole, whole, 0, nullptr);
    item.Draw(canvas, whole, whole, 1, nullptr);
    // Zoomed in: the object far larger than the canvas, only a part of it visible.
    item.Draw(canvas, TRect{-3000, -2000, 5000, 4000}, TRect{0, 0, 48, 48}, 1, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScriptedUserPrompts prompts;
    // The item's stored record: "BDOC", the content aspect, the compound file's size.
    MemoryStream record;
    WriteInteger(record, qint32(0x434F4442));
    WriteInteger(record, 1);
    WriteInteger(record, qint32(size));
    record.write(fuzzsupport::bytes(data, size));
    record.seek(0);
    try {
        const std::shared_ptr<I_OleClientItem> item = NewOleClientItemObject();
        item->LoadFromStream(record);
        qint32 width = 0, height = 0;
        item->GetExtent(width, height);
        QByteArray classId;
        quint32 status = 0;
        QString typeName;
        item->GetDescriptorInfo(classId, status, typeName);
        (void)item->GetVerbs();
        draw(*item);

        const std::shared_ptr<I_OleClientItem> copy = item->Clone();
        draw(*copy);
        MemoryStream saved;
        item->SaveToStream(saved);
        copy->SaveToStream(saved);
        (void)copy->SaveToStgMedium(EmbeddedObjectFormatName(), true);
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
