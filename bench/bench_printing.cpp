// Banded printing against one full-page replay: an A4 page at 600 dpi printed through the
// bitmap strategy (24-bit bands of about 1 MB, each sent to the printer) and the same
// recording replayed once onto a whole-page bitmap. Reports both times, their ratio (the
// target is at most 1.5) and the bytes each one holds (bands, never a whole page).

#include "base/GraphicsRecorder.h"
#include "platform/Canvas.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "printing/PrintingInfo.h"

#include "BenchElements.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <chrono>

namespace {

// A page of ten business cards, each a coloured shape.
std::shared_ptr<TGraphicsRecorder> pageRecording()
{
    // Two columns of five cards, 91 x 55 mm each, starting at 14, 11 mm. The last card ends at 14
    // + 2 x 91 = 196 mm across and 11 + 5 x 55 = 286 mm down, so all ten lie within the 210 x 297
    // mm page.
    auto rec = std::make_shared<TGraphicsRecorder>();
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 2; ++col) {
            const float x = 14 + col * 91.0f, y = 11 + row * 55.0f;
            rec->addElement(std::make_unique<benchsupport::BenchShape>(TFloatRect{x, y, x + 91, y + 55},
                                                                       makeColorRef(40 * row, 120 * col, 200), true));
        }
    return rec;
}

// A printer whose pages go nowhere: what the strategy sends is drawn on a one-pixel image.
class SinkTarget : public PrintTarget {
public:
    // The painter is open from construction on, since painter() may be used as soon as
    // openDocument returns. Drawing is clipped to the single pixel, so the timing is mostly of the
    // work done before the printer.
    SinkTarget() : m_image(1, 1, QImage::Format_RGB32) { m_painter.begin(&m_image); }
    QPainter& painter() override { return m_painter; }
    void newPage() override {}
    int finish() override
    {
        m_painter.end();
        return 1;
    }
    void abort() override { m_painter.end(); }

private:
    // Declared before the painter so that it is destroyed after it: a QPainter must not outlive
    // the image it paints on.
    QImage m_image;
    QPainter m_painter;
};

class SinkSystem : public PrintSystem {
public:
    std::unique_ptr<PrintTarget> openDocument(const PrintJobRequest&, const PageGeometry&) override
    {
        return std::make_unique<SinkTarget>();
    }
    bool cancelJob(const QString&, int) override { return false; }

protected:
    QList<PrinterInfo> queryPrinters() override
    {
        PrinterInfo p;
        p.name = QStringLiteral("sink");
        p.driver = QStringLiteral("Sink");
        p.isDefault = true;
        return {p};
    }
    PrinterCapabilities queryCapabilities(const QString&) override
    {
        PrinterCapabilities caps;
        PaperInfo a4;
        a4.id = 9;
        a4.keyword = QStringLiteral("A4");
        // A4's 210 x 297 mm in hundredths of a millimetre.
        a4.width = 21000;
        a4.height = 29700;
        caps.papers = {a4};
        caps.dpiX = caps.dpiY = 600;
        return caps;
    }
    DeviceSettings queryDefaultSettings(const QString& name) override
    {
        // Takes the first printer whatever the name, which holds because queryPrinters answers
        // exactly one.
        return settingsFor(printers().first(), capabilities(name), 0, -1);
    }
};

class OnePage : public TSimplePrintDocument {
public:
    OnePage(TPrintingInfo& info, std::shared_ptr<TGraphicsRecorder> rec)
        : TSimplePrintDocument(info, TFloatPoint{210, 297}, 1), m_rec(std::move(rec))
    {
    }
    // The same recording is handed out for whatever page is asked, so both sides of the comparison
    // replay one shared object.
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int) override { return m_rec; }

private:
    std::shared_ptr<TGraphicsRecorder> m_rec;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_BitmapStrategyAgainstFullReplay(benchmark::State& state)
{
    SinkSystem system;
    // The instance is a plain pointer to a local object, so it is set before the printer control
    // is made and taken back at the end of the function, before the object goes.
    PrintSystem::setInstance(&system);
    TPrinterControl control;
    control.SelectPrinter(0);
    TPrintingInfo info;
    info.SetBitmapPrinting(true);
    const auto rec = pageRecording();
    TPrintCommander commander(&PrinterDevice::global(), &control);
    int bands = 0;
    // Counts the calls and ignores their arguments. The count restarts with each iteration, so the
    // reported figure is that of the last print, not the sum of five.
    commander.OnBandProgress = [&](TPrintCommander&, int, int) { ++bands; };

    double banded = 0, full = 0;
    qint64 pageBytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bands = 0;
        const int pages = commander.Print(std::make_shared<OnePage>(info, rec));
        auto t1 = std::chrono::steady_clock::now();
        {
            // About A4 at 600 dpi: 210 / 25.4 x 600 = 4960.6 pixels across. A row of 4961 x 3 =
            // 14883 bytes is padded to 14884, so the page holds some 104 MB. Allocating and
            // whitening it counts towards the full replay's time.
            QImage page(4961, 7015, QImage::Format_RGB888);
            page.fill(Qt::white);
            ImageCanvas canvas(page, 600, 600);
            rec->playOn(canvas, TFloatPoint{600, 600}, std::nullopt, TFloatPoint{0, 0});
            pageBytes = page.sizeInBytes();
            // Makes the pixels count as used, so that the compiler cannot drop the drawing.
            benchmark::DoNotOptimize(page.constBits());
        }
        auto t2 = std::chrono::steady_clock::now();
        if (pages != 1)
            benchsupport::fail(state, "the banded print failed");
        banded += seconds(t1 - t0);
        full += seconds(t2 - t1);
    }
    // Worked out again just for the report, with the paper in tenths of a millimetre. The width is
    // widened to 64 bits before the multiplication so that the byte count cannot overflow an int.
    const auto layout = TBitmapPrintingStrategy::Layout(2100, 2970, 600);
    state.counters["banded_ms"] = banded * 1000 / double(state.iterations());
    state.counters["full_ms"] = full * 1000 / double(state.iterations());
    // Both sums cover the same iterations, so their ratio equals that of the averages. With no
    // time measured it is 0 instead of a division by zero.
    benchsupport::requireAtMost(state, "ratio", full > 0 ? banded / full : 0, 1.5);
    state.counters["bands"] = bands;
    state.counters["band_bytes"] = double(qint64(layout.bandWidth) * layout.bandHeight * 3);
    state.counters["page_bytes"] = double(pageBytes);
    PrintSystem::setInstance(nullptr);
}
BENCHMARK(BM_BitmapStrategyAgainstFullReplay)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) { return benchsupport::run(argc, argv); }
