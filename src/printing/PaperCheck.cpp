#include "printing/PaperCheck.h"

#include "platform/PrinterDevice.h"
#include "printing/PaperType.h"
#include "printing/PrinterControl.h"

#include <cmath>

bool SamePaperSize(qint32 width, qint32 height, qint32 otherWidth, qint32 otherHeight)
{
    const auto near = [](qint32 a, qint32 b) { return std::llabs(qint64(a) - b) <= PaperSizeTolerance; };
    return near(width, otherWidth) && near(height, otherHeight);
}

bool TPageMetrics::Contains(const TCoordRect& rect) const
{
    return rect.GetLeft().GetValue() >= offsetX && rect.GetTop().GetValue() >= offsetY
        && qint64(rect.GetRight().GetValue()) <= qint64(offsetX) + printableWidth
        && qint64(rect.GetBottom().GetValue()) <= qint64(offsetY) + printableHeight;
}

TPageMetrics MeasurePrinterPage(const PrinterDevice& device)
{
    // The paper's own lengths, not its device pixels: pixels round the page to the resolution,
    // so the same paper would measure differently at 300 and at 600 dots per inch.
    const PageGeometry g = device.geometry();
    TPageMetrics m;
    m.paperWidth = g.paperHmm.width();
    m.paperHeight = g.paperHmm.height();
    m.printableWidth = g.printableHmm.width();
    m.printableHeight = g.printableHmm.height();
    m.offsetX = g.printableHmm.left();
    m.offsetY = g.printableHmm.top();
    return m;
}

TPageMetrics MeasureCurrentPrinterPage() { return MeasurePrinterPage(PrinterDevice::global()); }

int MatchPrinterAndPaper(const TPaperType& paperType, const TCoordRect& printable, TPrinterControl& control)
{
    // The printer, by device name.
    TPrinterList& list = control.Printers();
    int index = -1;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Name(i) == paperType.Group) {
            index = i;
            break;
        }
    if (index < 0) {
        const int fallback = list.DefaultIndexOrNone();
        if (fallback >= 0)
            control.SelectPrinter(fallback);
        return PaperCheckNoPrinter;
    }
    control.SelectPrinter(index);
    TCurrentPrinter* current = control.GetCurrentPrinter();
    if (!current)
        return PaperCheckNoPrinter;

    // The paper: by its exact name, else the first whose name begins with it.
    const TPrinterPapers& papers = current->Papers();
    int paper = -1;
    for (int i = 0; i < papers.Count() && paper < 0; ++i)
        if (papers.Name(i) == paperType.PaperName)
            paper = i;
    const QByteArray& stored = paperType.PaperName.bytes();
    for (int i = 0; i < papers.Count() && paper < 0; ++i)
        if (papers.Name(i).bytes().left(stored.size()) == stored)
            paper = i;
    if (paper < 0)
        return PaperCheckNoPaper;
    current->SelectPaper(paper);
    control.SelectPrinterRecord(*current->Record().Clone());

    // The size, turning the printer when the paper lies the other way.
    TPageMetrics page = MeasureCurrentPrinterPage();
    const qint32 width = paperType.Size.GetX().GetValue();
    const qint32 height = paperType.Size.GetY().GetValue();
    if (!SamePaperSize(width, height, page.paperWidth, page.paperHeight)) {
        if (!SamePaperSize(height, width, page.paperWidth, page.paperHeight))
            return PaperCheckSizeDiffers;
        current = control.GetCurrentPrinter();
        // A printer that cannot turn its paper simply does not fit.
        if (!current || !(current->Record().GetFields() & 1u) || !current->Capabilities().orientation)
            return PaperCheckSizeDiffers;
        std::unique_ptr<TPrinterRecord> turned = current->Record().Clone();
        turned->SetLandscape(!turned->GetLandscape());
        control.SelectPrinterRecord(*turned);
        page = MeasureCurrentPrinterPage();
        if (!SamePaperSize(width, height, page.paperWidth, page.paperHeight))
            return PaperCheckSizeDiffers;
    }

    return page.Contains(printable) ? PaperCheckOk : PaperCheckMarginsTooSmall;
}

QString PaperCheckMessage(int code, const QString& name)
{
    switch (code) {
    case PaperCheckOldVersion:
        return QStringLiteral("VistrelVer1.xのファイルが開かれました。\r再度、用紙を設定してください。（用紙名：%1）").arg(name);
    case PaperCheckNoPrinter:
        return QStringLiteral("データに設定されているプリンタが見つかりません\rプリンタと用紙を設定してください。(プリンタ名：%1）").arg(name);
    case PaperCheckNoPaper:
        return QStringLiteral("データに設定されている用紙が見つかりません\r再度、用紙を設定してください。（用紙名：%1）").arg(name);
    case PaperCheckSizeDiffers:
        return QStringLiteral("データに設定されている用紙のサイズがプリンタのものと異なります\r再度、用紙を設定してください。（用紙名：%1）").arg(name);
    case PaperCheckMarginsTooSmall:
        return QStringLiteral("データに設定されている用紙の余白値が小さすぎます\r再度、用紙を設定してください。（用紙名：%1）").arg(name);
    default:
        return {};
    }
}
