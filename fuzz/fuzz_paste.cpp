// Clipboard and drag-and-drop data of other programs in every format the program reads. The
// first byte chooses the format, the rest is its data:
//   0     the private header (16 bytes) and the object records (the rest)
//   1, 2  an object descriptor (a 16-bit length, then that many bytes) and an embedded object
//         ("Embedded Object", "Embed Source") in the rest
//   3, 4  UTF-8 and plain text
//   5-10  EMF, WMF, PNG, BMP, JPEG and GIF pictures
// The data is read as Paste reads it and as Paste Special reads each format it lists, the
// objects read are drawn, and copied again: the copy is rendered in every format it offers,
// as the clipboard does when the program exits.

#include "FuzzSupport.h"

#include "base/GraphicsRecorder.h"
#include "base/ProgramIdentity.h"
#include "document/OleTransfer.h"
#include "editor/ObjectKinds.h"
#include "editor/ShapeObjects.h"
#include "platform/Canvas.h"
#include "platform/ClipboardPort.h"
#include "platform/UserPrompts.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

QString privateMime(const QString& formatName)
{
    return ClipboardFormats::privateMimeType(ProductCode, formatName);
}

QMimeData* offered(quint8 choice, const QByteArray& rest)
{
    auto* data = new QMimeData;
    switch (choice % 11) {
    case 0:
        data->setData(privateMime(ClipboardHeaderFormatName), rest.left(16));
        data->setData(privateMime(ClipboardDataFormatName), rest.mid(16));
        break;
    case 1:
    case 2: {
        const int length = rest.size() >= 2 ? qFromLittleEndian<quint16>(rest.constData()) : 0;
        data->setData(privateMime(QStringLiteral("Object Descriptor")), rest.mid(2, length));
        data->setData(privateMime(choice % 11 == 1 ? EmbeddedObjectFormatName() : QStringLiteral("Embed Source")),
                      rest.mid(2 + length));
        break;
    }
    case 3: data->setData(ClipboardFormats::textUtf8(), rest); break;
    case 4: data->setData(ClipboardFormats::text(), rest); break;
    case 5: data->setData(ClipboardFormats::emf(), rest); break;
    case 6: data->setData(ClipboardFormats::wmf(), rest); break;
    case 7: data->setData(ClipboardFormats::png(), rest); break;
    case 8: data->setData(ClipboardFormats::bmp(), rest); break;
    case 9: data->setData(QStringLiteral("image/jpeg"), rest); break;
    default: data->setData(QStringLiteral("image/gif"), rest); break;
    }
    return data;
}

// The card editor's view of a 100 mm card at 96 dpi.
const TCoordSystem& editorSystem()
{
    static const TCoordSystem system(10000, 10000, 378, 378);
    return system;
}

void drawObjects(const std::vector<std::unique_ptr<TDrawObject>>& objects)
{
    TGraphicsRecorder recording;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        TDrawingContext context;
        (*it)->PrintOn(recording, TFloatRect{}, &context);
    }
    QImage image = fuzzsupport::canvasImage(64, 64);
    ImageCanvas canvas(image);
    recording.playOn(canvas, TFloatPoint{96, 96}, TRect{0, 0, 64, 64}, TFloatPoint{0, 0});
}

// Where the card editor puts an object made from another program's data: two thirds of its
// view, in the object's own proportions, in the middle of the card.
void place(TTransferResult& result)
{
    if (result.fromPrivateFormat || result.objects.size() != 1)
        return;
    auto* shape = dynamic_cast<TDrawRectShape*>(result.objects.front().get());
    if (!shape)
        return;
    qint64 width = 6667, height = 6667;
    int w = 0, h = 0;
    if (shape->GetAspectSize(w, h) && w > 0 && h > 0) {
        if (height >= width * h / (long double)w)
            height = std::llround(width * (long double)h / w);
        else
            width = std::llround(height * (long double)w / h);
    }
    const qint64 left = std::max<qint64>(0, 5000 - width / 2), top = std::max<qint64>(0, 5000 - height / 2);
    shape->Rect() = TCoordRect(qint32(left), qint32(top), qint32(left + width), qint32(top + height));
}

void drawAndCopy(std::optional<TTransferResult> result, FakeClipboardPort& clipboard)
{
    if (!result || result->objects.empty())
        return;
    place(*result);
    drawObjects(result->objects);
    // Copied again: every format rendered at once, as when the program leaves the copy on
    // the clipboard at exit; then pasted back, which clones the live copy.
    OleTransferManager().CopyToClipboard(std::move(result->objects), editorSystem());
    clipboard.flush();
    (void)OleTransferManager().Paste();
    clipboard.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SetProgramIdentity();
        RegisterDrawObjectKinds();
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;

    ScriptedUserPrompts prompts;
    FakeClipboardPort clipboard;
    TOleTransferManager& manager = OleTransferManager();
    try {
        clipboard.setForeignData(offered(data[0], fuzzsupport::bytes(data + 1, size - 1)));
        drawAndCopy(manager.Paste(), clipboard);

        // Paste Special, once for each format it lists.
        const QMimeData* foreign = clipboard.data();
        const size_t entries = foreign ? manager.PasteEntries(*foreign).size() : 0;
        for (size_t i = 0; i < entries; ++i) {
            clipboard.setForeignData(offered(data[0], fuzzsupport::bytes(data + 1, size - 1)));
            manager.SetPasteSpecialChooser([i](const std::vector<TPasteEntry>&) { return int(i); });
            drawAndCopy(manager.PasteSpecial(), clipboard);
        }
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    manager.SetPasteSpecialChooser({});
    return 0;
}
