// Designs drawn every way the program draws them: the file opened as the program opens it,
// every card of both faces painted as the card editor paints it zoomed in (two windows of the
// card) and as the card preview paints it, each side's page recording replayed whole and at
// printer resolution, and the sheet printed through the printing engine on a scripted
// printer. Designs do not store their printing settings: the input's last byte chooses them
// (bits 0-1 straight, band or mirror printing, then sides, crop marks, frames, copies).

#include "FuzzSupport.h"

#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "document/SheetPrintDocument.h"
#include "document/VrelSheetObject.h"
#include "editor/ObjectKinds.h"
#include "platform/Canvas.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "printing/PrintingInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <new>

namespace {

// The device size of a card length (1/100 mm) at a resolution, as a widget can be at most.
qint32 devicePixels(qint64 length, qint64 dpi)
{
    const qint64 pixels = std::abs(length) * dpi / 2540;
    return qint32(std::clamp<qint64>(pixels, 1, 16'000'000));
}

// The editor at 400 %: the card at four times 96 dpi, a small window at its top left and one
// at its middle.
void paintAsEditor(TCardObject& card, const TLabelGeometry& g)
{
    const TCoordSystem system(g.width, g.height, devicePixels(g.width, 4 * 96), devicePixels(g.height, 4 * 96));
    const TRect whole{0, 0, system.DeviceWidth, system.DeviceHeight};
    for (const QPoint at : {QPoint(0, 0), QPoint(system.DeviceWidth / 2, system.DeviceHeight / 2)}) {
        QImage image = fuzzsupport::canvasImage(40, 40);
        ImageCanvas canvas(image);
        canvas.setOrigin(-at);
        const TRect clip{at.x(), at.y(), at.x() + 40, at.y() + 40};
        TDrawingContext context;
        card.PaintBackground(system, canvas, false, TRect{}, whole);
        card.PaintObjects(system, canvas, &context, &clip, QPoint(0, 0));
    }
}

// The card preview: the whole card fitted into a small box, in its printed look.
void paintAsPreview(TCardData& card, const TLabelGeometry& g)
{
    const qint64 w = std::max<qint64>(1, std::abs(qint64(g.width)));
    const qint64 h = std::max<qint64>(1, std::abs(qint64(g.height)));
    const qint32 viewW = qint32(std::clamp<qint64>(w * 48 / std::max(w, h), 1, 48));
    const qint32 viewH = qint32(std::clamp<qint64>(h * 48 / std::max(w, h), 1, 48));
    const TCoordSystem system(g.width, g.height, viewW, viewH);
    QImage image = fuzzsupport::canvasImage(viewW, viewH);
    ImageCanvas canvas(image);
    const TRect client{0, 0, viewW, viewH};
    TDrawingContext context;
    context.Number = -1;
    card.PaintBackground(system, canvas, true, TRect{}, client);
    card.PaintObjects(system, canvas, &context, &client, QPoint(0, 0));
}

// Each side's page recording: the whole page at 20 dpi, and a window at printer resolution.
void replayPages(TSheetObject& sheet)
{
    TPrintDocument document(sheet);
    for (int side = 0; side < (sheet.BackCards().empty() ? 1 : 2); ++side) {
        const std::shared_ptr<I_GraphicsRecorder> page = document.GetPageDrawing(side);
        if (!page)
            continue;
        QImage image = fuzzsupport::canvasImage(64, 64);
        {
            ImageCanvas canvas(image);
            page->playOn(canvas, TFloatPoint{20, 20}, TRect{0, 0, 64, 64}, TFloatPoint{0, 0});
        }
        {
            ImageCanvas canvas(image);
            canvas.setOrigin(QPoint(-600, -600));
            page->playOn(canvas, TFloatPoint{600, 600}, TRect{600, 600, 664, 664}, TFloatPoint{0, 0});
        }
    }
}

PrinterCapabilities printerPapers()
{
    PrinterCapabilities caps;
    PaperInfo a4;
    a4.id = 9;
    a4.keyword = QStringLiteral("iso_a4_210x297mm");
    a4.width = 21000;
    a4.height = 29700;
    a4.left = a4.top = a4.right = a4.bottom = 400;
    PaperInfo card;
    card.id = 300;
    card.keyword = QStringLiteral("card");
    card.width = 5500;
    card.height = 9100;
    caps.papers = {a4, card};
    caps.dpiX = caps.dpiY = 30;
    caps.copies = false;
    return caps;
}

void print(TSheetObject& sheet, quint8 settings)
{
    ScriptedPrintSystem system;
    PrinterInfo printer;
    printer.name = QStringLiteral("Fuzz");
    printer.driver = QStringLiteral("Fuzz Driver");
    printer.port = QStringLiteral("usb://fuzz");
    system.addPrinter(printer, printerPapers());
    TPrinterControl control;
    control.SelectPrinter(0);
    if (TCurrentPrinter* current = control.GetCurrentPrinter())
        current->SelectPaper((settings >> 7) & 1);

    TPrintingInfo& info = sheet.GetPrintingInfo();
    info.SetBitmapPrinting((settings & 3) == 1);
    info.SetMirrorPrinting((settings & 3) == 2);
    info.SideMode = sheet.BackCards().empty() ? TPrintingInfo::SideFrontOnly : 1 + (settings >> 2) % 3;
    info.CropMarks = settings & 0x10;
    info.FramePrinting = settings & 0x20;
    info.Copies = (settings & 0x40) ? 2 : 1;
    info.CollatedCopies = settings & 0x08;
    info.ConfirmSideChange = false;
    auto document = std::make_shared<TPrintDocument>(sheet);
    TPrintCommander commander(&PrinterDevice::global(), &control);
    commander.Print(document);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = [] {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        RegisterDrawObjectKinds();
        SheetManager().SetSheetClass<TVrelSheetObject>();
        // The design is opened from a file, as the program opens it.
        return QDir(QDir::tempPath()).filePath(QStringLiteral("vrel-fuzz-draw-%1.").arg(QCoreApplication::applicationPid())
                                                + DesignFileType);
    }();
    if (size == 0)
        return 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return 0;
    }
    const quint8 settings = data[size - 1];

    ScriptedUserPrompts prompts;
    std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(path);
    QFile::remove(path);
    if (!sheet)
        return 0;
    try {
        for (TCardObjList* face : {&sheet->FrontCards(), &sheet->BackCards()}) {
            for (const auto& card : *face) {
                const TLabelGeometry geometry = card->GetGeometry();
                paintAsEditor(*card, geometry);
                paintAsPreview(*card, geometry);
            }
        }
        replayPages(*sheet);
        print(*sheet, settings);
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
