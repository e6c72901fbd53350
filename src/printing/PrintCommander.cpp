#include "printing/PrintCommander.h"

#include "platform/CanvasPrinter.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PrinterControl.h"
#include "printing/PrintingInfo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double MmPerInch = 25.3999;

QString frontText() { return QStringLiteral("オモテ面"); }
QString backText() { return QStringLiteral("ウラ面"); }

QString& pdfFolder()
{
    static QString folder;
    return folder;
}

// A user can be asked only where the program has windows.
bool canAskUser() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// A file name from a design's name: a slash would make it a path.
QString fileBaseName(QString name)
{
    name.replace(u'/', u'_');
    name.remove(QChar(u'\0'));
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("print") : name;
}

} // namespace

// ---------------------------------------------------------------------------------------

TPrintingStrategy::TPrintingStrategy(TPrintCommander& commander, TFloatPoint origin) : m_commander(commander)
{
    PrinterDevice& device = commander.Device();
    m_dpi = std::min(device.dpiX(), device.dpiY());
    // The printing offset comes in device pixels and goes to millimetres at 25.4 per inch.
    const QPoint offset = device.printingOffset();
    const float offsetX = device.dpiX() > 0 ? float(offset.x() * 25.4 / device.dpiX()) : 0.0f;
    const float offsetY = device.dpiY() > 0 ? float(offset.y() * 25.4 / device.dpiY()) : 0.0f;
    m_origin = TFloatPoint{origin.x - offsetX, origin.y - offsetY};
}

void TNormalPrintingStrategy::PrintPage(I_GraphicsRecorder& recording, int, bool)
{
    PrinterCanvas canvas(m_commander.Device());
    const TFloatPoint resolution{float(m_dpi), float(m_dpi)};
    recording.playOn(canvas, resolution, std::nullopt, m_origin);
}

TBitmapPrintingStrategy::BandLayout TBitmapPrintingStrategy::Layout(int width, int height, int dpi)
{
    BandLayout l;
    l.pageHeight = std::max(0, int(height / 10.0 / MmPerInch * dpi));
    l.bandWidth = std::max(1, int(std::lround(width / 10.0 * dpi / MmPerInch)));
    const int byMemory = int(std::lround(1000000.0 / (double(l.bandWidth) * 3.0)));
    // A very wide page would round to bands of no rows at all: keep at least one.
    l.bandHeight = std::max(1, std::min(l.pageHeight, byMemory));
    return l;
}

TBitmapPrintingStrategy::TBitmapPrintingStrategy(TPrintCommander& commander, TFloatPoint origin)
    : TPrintingStrategy(commander, origin)
{
    PrinterDevice& device = commander.Device();
    QPoint size = commander.SelectedPaperSize();
    if (size.x() <= 0 || size.y() <= 0) {
        // No paper selected: the physical page of the printer, in tenths of a millimetre.
        const QSize physical = device.physicalSize();
        const bool turned = device.landscape();
        const int w = int(std::lround(physical.width() * 254.0 / std::max(1, device.dpiX())));
        const int h = int(std::lround(physical.height() * 254.0 / std::max(1, device.dpiY())));
        size = turned ? QPoint(h, w) : QPoint(w, h);
    }
    if (device.landscape())
        size = QPoint(size.y(), size.x());
    const BandLayout l = Layout(size.x(), size.y(), m_dpi);
    m_pageHeight = l.pageHeight;
    m_bandHeight = l.bandHeight;
    m_band = QImage(l.bandWidth, m_bandHeight, QImage::Format_RGB888);
    if (m_band.isNull())
        throw EOutOfMemory(StreamTexts::outOfMemory());
}

void TBitmapPrintingStrategy::PrintPage(I_GraphicsRecorder& recording, int, bool)
{
    int top = 0;
    while (top < m_pageHeight) {
        if (m_pageHeight - top < m_bandHeight) {
            m_bandHeight = m_pageHeight - top;
            m_band = QImage(m_band.width(), m_bandHeight, QImage::Format_RGB888);
            if (m_band.isNull())
                throw EOutOfMemory(StreamTexts::outOfMemory());
        }
        RenderBand(recording, top);
        sendBand(top);
        top += m_bandHeight;
        m_commander.BandProgress(int(std::lround(top * 100.0 / m_pageHeight)), 100);
        if (!m_commander.Active())
            break;
    }
    // The next page starts again with full bands.
    const BandLayout full{m_pageHeight, m_band.width(),
                          std::max(1, std::min(m_pageHeight, int(std::lround(1000000.0 / (m_band.width() * 3.0)))))};
    if (m_band.height() != full.bandHeight) {
        m_bandHeight = full.bandHeight;
        m_band = QImage(full.bandWidth, m_bandHeight, QImage::Format_RGB888);
    }
}

void TBitmapPrintingStrategy::renderInto(I_GraphicsRecorder& recording, int top, TFloatPoint offset)
{
    switch (m_band.depth()) {
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        throw Exception(QStringLiteral("MirrorBitmap"));
    }
    m_band.fill(QColor(Qt::white));
    // The band is the strip of page pixels [top, top + height): drawn with the page's own
    // positions on a canvas moved up by top, so that bands join without a seam.
    ImageCanvas canvas(m_band, m_dpi, m_dpi);
    canvas.setOrigin(QPoint(0, -top));
    canvas.setBaseClip(Region(QRegion(QRect(QPoint(0, 0), m_band.size()))));
    const TRect visible{0, top, m_band.width(), top + m_band.height()};
    const TFloatPoint resolution{float(m_dpi), float(m_dpi)};
    recording.playOn(canvas, resolution, visible, offset);
}

void TBitmapPrintingStrategy::RenderBand(I_GraphicsRecorder& recording, int top)
{
    renderInto(recording, top, m_origin);
}

void TMirrorPrintingStrategy::RenderBand(I_GraphicsRecorder& recording, int top)
{
    renderInto(recording, top, TFloatPoint{-m_origin.x, m_origin.y});
    m_band.mirror(true, false);
}

QRect TBitmapPrintingStrategy::InkBox(const QImage& band)
{
    // Bytes of white are all ones in every pixel format the band has (24 bits, or 32 with the
    // unused byte set); rows are compared eight bytes at a time.
    const int bytesPerPixel = band.depth() / 8;
    const qsizetype rowBytes = qsizetype(band.width()) * bytesPerPixel;
    if (bytesPerPixel <= 0 || rowBytes <= 0)
        return {};
    const auto firstInk = [rowBytes](const uchar* row) -> qsizetype {
        qsizetype i = 0;
        for (; i + 8 <= rowBytes; i += 8) {
            quint64 word;
            std::memcpy(&word, row + i, 8);
            if (word != ~quint64(0))
                break;
        }
        for (; i < rowBytes; ++i)
            if (row[i] != 0xFF)
                return i;
        return -1;
    };
    const auto lastInk = [rowBytes](const uchar* row) -> qsizetype {
        for (qsizetype i = rowBytes - 1; i >= 0; --i)
            if (row[i] != 0xFF)
                return i;
        return -1;
    };
    int top = -1, bottom = -1;
    qsizetype left = rowBytes, right = -1;
    for (int y = 0; y < band.height(); ++y) {
        const uchar* row = band.constScanLine(y);
        const qsizetype first = firstInk(row);
        if (first < 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, lastInk(row));
    }
    if (top < 0)
        return {};
    return QRect(QPoint(int(left / bytesPerPixel), top), QPoint(int(right / bytesPerPixel), bottom));
}

void TBitmapPrintingStrategy::sendBand(int top)
{
    // Only the part of the band that holds anything goes to the page: the rest is the sheet's
    // own white. (A page made of bitmaps shows as a near white where a viewer or a printer
    // scales them down.)
    const QRect ink = InkBox(m_band);
    if (ink.isEmpty())
        return;
    // The band goes as it is: a lossy encoding would turn its white into a near white and
    // blur its edges.
    QPainter& painter = m_commander.Device().painter();
    const bool lossless = painter.testRenderHint(QPainter::LosslessImageRendering);
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    painter.drawImage(QPoint(ink.left(), top + ink.top()), m_band, ink);
    painter.setRenderHint(QPainter::LosslessImageRendering, lossless);
}

// ---------------------------------------------------------------------------------------

TPrintCommander::TPrintCommander(PrinterDevice* device, TPrinterControl* control)
    : m_device(device ? device : &PrinterDevice::global()), m_control(control ? control : &PrinterControl())
{
}

TPrintCommander::~TPrintCommander() = default;

QString TPrintCommander::CurrentDriverName()
{
    TCurrentPrinter* current = m_control->GetCurrentPrinter();
    return current ? current->Record().DriverName.toUnicode() : QString();
}

QString TPrintCommander::CurrentPortName()
{
    TCurrentPrinter* current = m_control->GetCurrentPrinter();
    return current ? current->Record().PortName.toUnicode() : QString();
}

QPoint TPrintCommander::SelectedPaperSize()
{
    TCurrentPrinter* current = m_control->GetCurrentPrinter();
    return current ? current->SelectedPaperSize() : QPoint();
}

bool TPrintCommander::PrinterMakesCopies()
{
    if (CurrentDriverName() == LabelPrinterDriver())
        return true;
    return m_device->canCopy();
}

std::unique_ptr<TPrintingStrategy> TPrintCommander::CreateStrategy(TFloatPoint origin)
{
    const TPrintingInfo& info = m_document->GetPrintingInfo();
    if (info.GetMirrorPrinting())
        return std::make_unique<TMirrorPrintingStrategy>(*this, origin);
    if (info.GetBitmapPrinting())
        return std::make_unique<TBitmapPrintingStrategy>(*this, origin);
    return std::make_unique<TNormalPrintingStrategy>(*this, origin);
}

void TPrintCommander::SetCopies(int copies) { m_device->setNumCopies(copies); }

void TPrintCommander::Progress(const ProgressEvent& event, qint64 done, qint64 total)
{
    if (event)
        event(*this, done, total);
    QCoreApplication::processEvents();
    if (!m_active)
        throw EAbortPrint(QStringLiteral("EAbortPrint"));
}

void TPrintCommander::PageProgress(qint64 done, qint64 total) { Progress(OnPageProgress, done, total); }
void TPrintCommander::BandProgress(qint64 done, qint64 total) { Progress(OnBandProgress, done, total); }

void TPrintCommander::ShowFailure(const QString& message)
{
    try {
        UserPrompts::instance().messageBox(message, UserPrompts::caption(), UserPrompts::Ok, UserPrompts::NoIcon);
    } catch (...) {
        // Reporting must not end the clean-up of the job.
    }
}

int TPrintCommander::Print(const std::shared_ptr<I_PrintDocument>& document)
{
    if (m_running || !document)
        return 0;
    m_running = true;
    m_documents = 0;
    m_reportFile = false;
    m_callersOutput = m_device->outputFile();
    int result = 0;
    try {
        m_document = document;
        const TPrintingInfo& info = m_document->GetPrintingInfo();
        const TFloatPoint origin{info.LeftAdjustment.GetMillimeters(), info.TopAdjustment.GetMillimeters()};
        m_strategy = CreateStrategy(origin);
        m_firstPage = true;
        const int pages = m_document->GetPageCount();
        // Every page this engine sends counts once: copies it repeats itself count, copies the
        // printer makes of each page it gets do not (they are no pages sent, and never
        // reported done).
        qint64 copies = std::max(0, info.Copies);
        if (!info.CollatedCopies)
            copies = PrinterMakesCopies() ? 1 : std::max(1, info.Copies);
        m_totalUnits = qint64(std::max(0, pages)) * copies * (info.SideMode == TPrintingInfo::SideBoth ? 2 : 1);
        m_doneUnits = 0;
        m_device->setTitle(UserPrompts::caption());
        result = pages;
        if (info.CollatedCopies)
            PrintCollated();
        else
            PrintUncollated();
    } catch (const EAbortPrint&) {
        AbortDocument();
        result = 0;
    } catch (const Exception& e) {
        AbortDocument();
        ShowFailure(e.message());
        result = 0;
    } catch (const std::bad_alloc&) {
        AbortDocument();
        ShowFailure(StreamTexts::outOfMemory());
        result = 0;
    } catch (const std::exception& e) {
        AbortDocument();
        ShowFailure(QString::fromLocal8Bit(e.what()));
        result = 0;
    }
    // Whatever happened: no document stays open, and the copy count goes back to 1.
    try {
        EndDocument();
    } catch (const std::exception& e) {
        const auto* ours = dynamic_cast<const Exception*>(&e);
        ShowFailure(ours ? ours->message() : QString::fromLocal8Bit(e.what()));
        result = 0;
    }
    m_strategy.reset();
    m_document.reset();
    m_device->setOutputFile(m_callersOutput);
    try {
        SetCopies(1);
    } catch (const Exception& e) {
        ShowFailure(e.message());
    }
    m_active = false;
    m_running = false;
    return result;
}

bool TPrintCommander::QueryCancel()
{
    if (m_open && m_active) {
        const int answer = UserPrompts::instance().messageBox(QStringLiteral("印刷を中止しますか?"), UserPrompts::caption(),
                                                              UserPrompts::YesNo, UserPrompts::Question);
        if (answer != UserPrompts::IdYes)
            return false;
        m_active = false;
        return true;
    }
    return true;
}

void TPrintCommander::BeginDocument()
{
    if (!m_open) {
        ChooseOutputFile();
        m_device->beginDoc();
        m_open = true;
    }
    m_active = true;
}

void TPrintCommander::EndDocument()
{
    if (m_open) {
        // Closed before the hand-over, so that a refused job leaves no document open.
        m_open = false;
        m_device->endDoc();
        if (m_reportFile && !m_device->lastOutputFile().isEmpty()) {
            m_reportFile = false;
            qInfo().noquote() << QStringLiteral("PDFファイルを保存しました: %1").arg(m_device->lastOutputFile());
        }
    }
}

QString TPrintCommander::PdfFolder()
{
    if (pdfFolder().isEmpty() || !QFileInfo(pdfFolder()).isDir()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return documents.isEmpty() ? QDir::homePath() : documents;
    }
    return pdfFolder();
}

void TPrintCommander::SetPdfFolder(const QString& folder) { pdfFolder() = folder; }

void TPrintCommander::ChooseOutputFile()
{
    if (m_device->currentPrinterName() != BuiltInPdfPrinter::name())
        return;
    // Each document of a job is a file of its own: the sides of manual two-sided printing
    // come one after the other, and none may replace the one before.
    ++m_documents;
    QString base = fileBaseName(DocumentName.isEmpty() ? m_device->title() : DocumentName);
    if (m_documents > 1)
        base += QStringLiteral(" (%1)").arg(m_documents);
    QDir folder(PdfFolder());
    if (!canAskUser()) {
        QString path = folder.filePath(base + QStringLiteral(".pdf"));
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = folder.filePath(QStringLiteral("%1 (%2).pdf").arg(base).arg(n));
        m_device->setOutputFile(path);
        m_reportFile = true;
        return;
    }
    UserPrompts& prompts = UserPrompts::instance();
    for (;;) {
        const std::optional<QString> chosen =
            prompts.fileDialog(UserPrompts::SaveDialog, folder.filePath(base + QStringLiteral(".pdf")),
                               QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
        if (!chosen || chosen->isEmpty())
            throw EAbortPrint(QStringLiteral("EAbortPrint"));
        const QFileInfo file(*chosen);
        SetPdfFolder(file.absolutePath());
        if (file.exists()) {
            const int answer = prompts.messageBox(QStringLiteral("既存のファイルに上書きして良いのですね？"), UserPrompts::caption(),
                                                  UserPrompts::YesNo, UserPrompts::Question);
            if (answer != UserPrompts::IdYes) {
                // Asked again, on the name given.
                folder = QDir(file.absolutePath());
                base = file.completeBaseName();
                continue;
            }
        }
        m_device->setOutputFile(file.absoluteFilePath());
        return;
    }
}

void TPrintCommander::AbortDocument()
{
    if (m_open) {
        m_open = false;
        m_device->abort();
    }
}

void TPrintCommander::PrintCollated()
{
    const TPrintingInfo& info = m_document->GetPrintingInfo();
    SetCopies(1);
    m_increment = 1;
    BeginDocument();
    const int copies = info.Copies;
    for (int i = 1; i <= copies; ++i) {
        const QString label = copies == 1 ? QString() : QStringLiteral("部%1の").arg(i);
        switch (info.SideMode) {
        case TPrintingInfo::SideFrontOnly: PrintAllPages(0); break;
        case TPrintingInfo::SideBackOnly: PrintAllPages(1); break;
        case TPrintingInfo::SideBoth:
            if (info.AllFrontsFirst) {
                if (i > 1 && info.ConfirmSideChange)
                    ConfirmSideChange(label + frontText());
                PrintAllPages(0);
                if (info.ConfirmSideChange)
                    ConfirmSideChange(label + backText());
                PrintAllPages(1);
            } else {
                if (i > 1 && info.ConfirmSideChange)
                    ConfirmSideChange(QStringLiteral("%1ページ1 オモテ面").arg(label));
                PrintPagesBothSides(label);
            }
            break;
        default: PrintAllPages(0); break;
        }
    }
    EndDocument();
}

void TPrintCommander::PrintAllPages(int side)
{
    const int count = m_document->GetPageCount();
    if (m_document->GetPrintingInfo().ReverseOrder)
        for (int page = count; page >= 1; --page)
            PrintPageCopies(page, side);
    else
        for (int page = 1; page <= count; ++page)
            PrintPageCopies(page, side);
}

void TPrintCommander::PrintPagesBothSides(const QString& label)
{
    const bool confirm = m_document->GetPrintingInfo().ConfirmSideChange;
    const int count = m_document->GetPageCount();
    for (int i = 1; i <= count; ++i) {
        if (i > 1 && confirm)
            ConfirmSideChange(QStringLiteral("%1ページ%2 オモテ面").arg(label).arg(i));
        PrintPageCopies(i, 0);
        if (confirm)
            ConfirmSideChange(QStringLiteral("%1ページ%2 ウラ面").arg(label).arg(i));
        PrintPageCopies(i, 1);
    }
}

void TPrintCommander::PrintUncollated()
{
    const TPrintingInfo& info = m_document->GetPrintingInfo();
    SetCopies(info.Copies);
    m_increment = 1;
    BeginDocument();
    const int count = m_document->GetPageCount();
    const bool confirm = info.ConfirmSideChange;
    if (info.SideMode == TPrintingInfo::SideBoth && info.AllFrontsFirst) {
        if (info.ReverseOrder) {
            for (int page = count; page >= 1; --page)
                PrintPageCopies(page, 1);
            if (confirm)
                ConfirmSideChange(frontText());
            for (int page = count; page >= 1; --page)
                PrintPageCopies(page, 0);
        } else {
            for (int page = 1; page <= count; ++page)
                PrintPageCopies(page, 0);
            if (confirm)
                ConfirmSideChange(backText());
            for (int page = 1; page <= count; ++page)
                PrintPageCopies(page, 1);
        }
    } else if (info.ReverseOrder) {
        for (int i = count; i >= 1; --i) {
            const QString label = count == 1 ? QString() : QStringLiteral("ページ%1 ").arg(i);
            switch (info.SideMode) {
            case TPrintingInfo::SideFrontOnly: PrintPageCopies(i, 0); break;
            case TPrintingInfo::SideBackOnly: PrintPageCopies(i, 1); break;
            case TPrintingInfo::SideBoth:
                if (i < count && confirm)
                    ConfirmSideChange(label + backText());
                PrintPageCopies(i, 1);
                if (confirm)
                    ConfirmSideChange(label + frontText());
                PrintPageCopies(i, 0);
                break;
            default: PrintPageCopies(i, 0); break;
            }
        }
    } else {
        for (int i = 1; i <= count; ++i) {
            const QString label = count == 1 ? QString() : QStringLiteral("ページ%1 ").arg(i);
            switch (info.SideMode) {
            case TPrintingInfo::SideFrontOnly: PrintPageCopies(i, 0); break;
            case TPrintingInfo::SideBackOnly: PrintPageCopies(i, 1); break;
            case TPrintingInfo::SideBoth:
                if (i > 1 && confirm)
                    ConfirmSideChange(label + frontText());
                PrintPageCopies(i, 0);
                if (confirm)
                    ConfirmSideChange(label + backText());
                PrintPageCopies(i, 1);
                break;
            default: PrintPageCopies(i, 0); break;
            }
        }
    }
    EndDocument();
}

void TPrintCommander::PrintPageCopies(int page, int side)
{
    if (PrinterMakesCopies()) {
        PrintPage(page, side);
        return;
    }
    const int copies = m_device->numCopies();
    for (int i = 0; i < copies; ++i)
        PrintPage(page, side);
}

void TPrintCommander::PrintPage(int page, int side)
{
    const bool first = m_firstPage;
    if (!m_firstPage)
        m_device->newPage();
    m_firstPage = false;
    PageProgress(m_doneUnits, m_totalUnits);
    m_document->SetPageIndex(page - 1);
    const std::shared_ptr<I_GraphicsRecorder> recording = m_document->GetPageDrawing(side);
    if (recording)
        m_strategy->PrintPage(*recording, page - 1, first);
    m_doneUnits += m_increment;
    PageProgress(m_doneUnits, m_totalUnits);
}

void TPrintCommander::ConfirmSideChange(const QString& label)
{
    EndDocument();
    const QString text = label + QStringLiteral("\nを印刷します。よろしいですか？");
    const int answer = UserPrompts::instance().messageBox(text, UserPrompts::caption(), UserPrompts::OkCancel,
                                                          UserPrompts::Question);
    if (answer != UserPrompts::IdOk)
        throw EAbortPrint(QStringLiteral("EAbortPrint"));
    BeginDocument();
    m_firstPage = true;
}

// ---------------------------------------------------------------------------------------

bool TVrelPrintCommander::WriteProfileInteger(const QString& path, const QString& section, const QString& key,
                                              int value)
{
    // Sections and keys compare without case; other lines stay as they are.
    QStringList lines;
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly) || in.size() > 16 * 1024 * 1024)
            return false;
        lines = QString::fromUtf8(in.readAll()).split(u'\n');
        in.close();
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QString entry = key + u'=' + QString::number(value);
    qsizetype inSection = -1;
    qsizetype insertAt = -1;
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            if (inSection >= 0)
                break;
            if (line.mid(1, line.size() - 2).compare(section, Qt::CaseInsensitive) == 0) {
                inSection = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (inSection < 0)
            continue;
        if (!line.isEmpty())
            insertAt = i + 1;
        if (line.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        if (inSection < 0) {
            lines << u'[' + section + u']';
            insertAt = lines.size();
        }
        lines.insert(insertAt, entry);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write((lines.join(u'\n') + u'\n').toUtf8());
    return out.commit();
}

QString TVrelPrintCommander::WinIniPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(dir.isEmpty() ? QDir::homePath() : dir).filePath(QStringLiteral("WIN.INI"));
}

void TVrelPrintCommander::SetCopies(int copies)
{
    if (CurrentDriverName() != LabelPrinterDriver()) {
        TPrintCommander::SetCopies(copies);
        return;
    }
    // The label printer's driver reads the copy count from WIN.INI, in the section of the
    // driver and its port. Nothing on this system reads that file, so the job carries the
    // count too: the print server makes the copies of each page.
    QString port = CurrentPortName();
    if (port.endsWith(u':'))
        port.chop(1);
    const QString section = LabelPrinterDriver() + QStringLiteral(",") + port;
    if (!WriteProfileInteger(WinIniPath(), section, QStringLiteral("COPIES"), copies))
        ShowFailure(QStringLiteral("WIN.INIに書き込めません"));
    TPrintCommander::SetCopies(copies);
}
