#include "platform/PrinterDevice.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Lengths of a printer's paper are any int; the pixels stay within a page Qt can paint.
int toPixels(int hundredthsMm, int dpi)
{
    return int(std::clamp(std::round(hundredthsMm / 100.0 / 25.4 * dpi), -1e8, 1e8));
}

QString noDocument() { return QStringLiteral("印刷中ではありません"); }

} // namespace

PrinterDevice::PrinterDevice() = default;
PrinterDevice::~PrinterDevice()
{
    if (m_target)
        m_target->abort();
}

PrinterDevice& PrinterDevice::global()
{
    static PrinterDevice device;
    return device;
}

void PrinterDevice::setPrinter(const QString& name, const std::optional<DeviceSettings>& settings)
{
    if (m_target)
        throw EPrintSystemError(QStringLiteral("印刷中はプリンタを変更できません"));
    PrintSystem& system = PrintSystem::instance();
    PrinterCapabilities caps = system.capabilities(name);
    DeviceSettings s = settings ? *settings : system.defaultSettings(name);
    m_name = name;
    m_caps = std::move(caps);
    m_settings = std::move(s);
}

void PrinterDevice::ensurePrinter()
{
    if (!m_name.isEmpty())
        return;
    for (const PrinterInfo& p : PrintSystem::instance().printers())
        if (p.isDefault) {
            setPrinter(p.name);
            return;
        }
    throw EPrintSystemError(QStringLiteral("プリンタがありません"));
}

const QString& PrinterDevice::currentPrinterName()
{
    ensurePrinter();
    return m_name;
}

void PrinterDevice::setLandscape(bool landscape)
{
    m_settings.fields |= DeviceSettings::Orientation;
    m_settings.orientation = landscape ? DeviceSettings::Landscape : DeviceSettings::Portrait;
}

int PrinterDevice::dpiX() const
{
    if (m_settings.has(DeviceSettings::PrintQuality) && m_settings.printQuality > 0 && m_settings.printQuality <= 9600)
        return m_settings.printQuality;
    return m_caps.dpiX > 0 ? m_caps.dpiX : 600;
}

int PrinterDevice::dpiY() const
{
    if (m_settings.has(DeviceSettings::YResolution) && m_settings.yResolution > 0 && m_settings.yResolution <= 9600)
        return m_settings.yResolution;
    return m_caps.dpiY > 0 ? m_caps.dpiY : 600;
}

PageGeometry PrinterDevice::geometry() const
{
    PageGeometry g;
    g.dpiX = dpiX();
    g.dpiY = dpiY();
    // The selected paper of the printer; a paper the printer does not list keeps the size
    // the settings give, with no margins; with no size at all the printer's first paper.
    const PaperInfo* paper = nullptr;
    for (const PaperInfo& p : m_caps.papers)
        if ((m_settings.has(DeviceSettings::PaperSize) && p.id == m_settings.paperSize && p.id != 0)
            || (!m_settings.paperKeyword.isEmpty() && p.keyword == m_settings.paperKeyword)) {
            paper = &p;
            break;
        }
    PaperInfo chosen;
    if (paper) {
        chosen = *paper;
    } else if (m_settings.paperWidth > 0 && m_settings.paperLength > 0) {
        chosen.width = m_settings.paperWidth * 10;
        chosen.height = m_settings.paperLength * 10;
        chosen.keyword = m_settings.paperKeyword;
    } else if (!m_caps.papers.isEmpty()) {
        chosen = m_caps.papers.value(m_caps.defaultPaper, m_caps.papers.first());
    } else {
        chosen.width = 21000;
        chosen.height = 29700;
    }
    if (landscape()) {
        std::swap(chosen.width, chosen.height);
        // Turned a quarter anticlockwise: the left margin comes from the bottom, and so on.
        const int left = chosen.bottom, top = chosen.left, right = chosen.top, bottom = chosen.right;
        chosen.left = left;
        chosen.top = top;
        chosen.right = right;
        chosen.bottom = bottom;
    }
    g.paperKeyword = chosen.keyword;
    g.paperMm = QSizeF(chosen.width / 100.0, chosen.height / 100.0);
    g.physical = QSize(std::max(1, toPixels(chosen.width, g.dpiX)), std::max(1, toPixels(chosen.height, g.dpiY)));
    // Margins are kept within the page, and the page less its margins is worked out in 64 bits.
    const auto margin = [](int hundredthsMm, int dpi, int page) { return std::clamp(toPixels(hundredthsMm, dpi), 0, page - 1); };
    const int left = margin(chosen.left, g.dpiX, g.physical.width());
    const int top = margin(chosen.top, g.dpiY, g.physical.height());
    const int right = margin(chosen.right, g.dpiX, g.physical.width());
    const int bottom = margin(chosen.bottom, g.dpiY, g.physical.height());
    const auto rest = [](int page, int a, int b) { return int(std::max<qint64>(1, qint64(page) - a - b)); };
    g.printable = QRect(left, top, rest(g.physical.width(), left, right), rest(g.physical.height(), top, bottom));
    // The same page in the paper's own lengths: one printer and paper measure the same at
    // every resolution.
    const int width = std::max(1, chosen.width), height = std::max(1, chosen.height);
    const auto within = [](int hundredthsMm, int page) { return std::clamp(hundredthsMm, 0, page - 1); };
    const int leftHmm = within(chosen.left, width), topHmm = within(chosen.top, height);
    const int rightHmm = within(chosen.right, width), bottomHmm = within(chosen.bottom, height);
    g.paperHmm = QSize(width, height);
    g.printableHmm = QRect(leftHmm, topHmm, rest(width, leftHmm, rightHmm), rest(height, topHmm, bottomHmm));
    return g;
}

void PrinterDevice::beginDoc()
{
    if (m_target)
        throw EPrintSystemError(QStringLiteral("既に印刷中です"));
    ensurePrinter();
    PrintJobRequest job;
    job.printer = m_name;
    job.title = m_title;
    job.settings = m_settings;
    job.copies = m_copies;
    job.collate = m_collate;
    job.outputFile = m_outputFile;
    job.trayOption = m_caps.trayOption;
    m_target = PrintSystem::instance().openDocument(job, geometry());
    m_page = 1;
}

void PrinterDevice::newPage()
{
    if (!m_target)
        throw EPrintSystemError(noDocument());
    m_target->newPage();
    ++m_page;
}

int PrinterDevice::endDoc()
{
    if (!m_target)
        throw EPrintSystemError(noDocument());
    std::unique_ptr<PrintTarget> target = std::move(m_target);
    m_page = 0;
    m_lastOutputFile.clear();
    try {
        m_lastJob = target->finish();
        m_lastJobPrinter = m_name;
        m_lastOutputFile = target->writtenFile();
    } catch (...) {
        target->abort();
        throw;
    }
    return m_lastJob;
}

void PrinterDevice::abort()
{
    if (m_target) {
        std::unique_ptr<PrintTarget> target = std::move(m_target);
        m_page = 0;
        target->abort();
        return;
    }
    if (m_lastJob > 0) {
        PrintSystem::instance().cancelJob(m_lastJobPrinter, m_lastJob);
        m_lastJob = 0;
    }
}

QPainter& PrinterDevice::painter()
{
    if (!m_target)
        throw EPrintSystemError(noDocument());
    return m_target->painter();
}
