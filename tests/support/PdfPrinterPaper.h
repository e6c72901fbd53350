#pragma once
// A one-card paper on the built-in PDF printer's A4, lying landscape, sized as the printer
// measures the page: a design on it passes the printer and paper check when it is opened, so
// no paper dialog comes up. Shared by the tests that run the whole program and the start-up
// benchmark.

#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "printing/PaperCheck.h"
#include "printing/PaperType.h"

#include <memory>

namespace xtest {

inline std::unique_ptr<TOnePaperType> pdfPrinterA4()
{
    const PrinterCapabilities caps = BuiltInPdfPrinter::capabilities();
    int a4 = 0;
    while (a4 < caps.papers.size() && caps.papers[a4].id != 9)
        ++a4;
    if (a4 == caps.papers.size())
        return nullptr;
    PrinterInfo pdf;
    pdf.name = BuiltInPdfPrinter::name();
    pdf.driver = BuiltInPdfPrinter::driver();
    PrinterDevice device;
    device.setPrinter(pdf.name, PrintSystem::settingsFor(pdf, caps, a4, 0));
    const TPageMetrics page = MeasurePrinterPage(device);
    auto paper = std::make_unique<TOnePaperType>();
    paper->Group = Cp932String::fromUnicode(pdf.name);
    paper->PaperName = caps.papers[a4].name;
    // Lying landscape: the check turns the printer, and the card is wider than high.
    paper->Size = TCoordPoint(page.paperHeight, page.paperWidth);
    paper->PrintableRect = TCoordRect(1000, 1000, 10100, 6500);
    return paper;
}

} // namespace xtest
