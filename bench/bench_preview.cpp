// The print preview against direct replays of the same page recording: an A4 page of ten
// cards (a background, two shapes and a photo on each).
//  - painting the whole page at 150 dpi in the preview's panel against replaying the recording
//    onto an image of the same size (target: at most 1.2);
//  - repainting an 800 × 600 viewport at 2000 dpi against the same viewport at 100 dpi, both
//    centred on the same point of the page (target: at most 1.5);
//  - ShowPreview up to the end of its first paint against making the recording and replaying
//    it once at the preview's resolution (target: at most 2).
// Each reports both times and their ratio.

#include "base/GraphicsRecorder.h"
#include "controls/MySpin.h"
#include "platform/Canvas.h"
#include "platform/PrintSystem.h"
#include "printing/PreView.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "printing/PrintingInfo.h"

#include "BenchElements.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr TFloatPoint A4{210, 297};

// The card's background: a filled rectangle.
class Background : public TRectGraphicsElement {
public:
    Background(const TFloatRect& box, ColorRef color) : TRectGraphicsElement(box), m_color(color) {}
    void drawOn(I_GraphicsContext& context) override
    {
        Canvas& canvas = context.getCanvas();
        CanvasBrush brush;
        brush.color = m_color;
        canvas.setBrush(brush);
        const TRect r = context.toDeviceRect(box);
        canvas.fillRect(DeviceRect{r.left, r.top, r.right, r.bottom});
    }

private:
    ColorRef m_color;
};

// A photo stretched into its box.
class Photo : public TRectGraphicsElement {
public:
    Photo(const TFloatRect& box, QImage image) : TRectGraphicsElement(box), m_image(std::move(image)) {}
    void drawOn(I_GraphicsContext& context) override
    {
        const TRect r = context.toDeviceRect(box);
        context.getCanvas().stretchDraw(DeviceRect{r.left, r.top, r.right, r.bottom}, m_image);
    }

private:
    QImage m_image;
};

// A 640 × 480 picture with smooth colours and some detail, decoded once and shared.
const QImage& photo()
{
    static const QImage image = [] {
        QImage img(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb((x * 255) / img.width(), (y * 255) / img.height(), ((x ^ y) * 7) & 0xFF);
        }
        return img;
    }();
    return image;
}

std::shared_ptr<TGraphicsRecorder> pageRecording()
{
    auto rec = std::make_shared<TGraphicsRecorder>();
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 2; ++col) {
            const float x = 14 + col * 91.0f, y = 11 + row * 55.0f;
            rec->addElement(std::make_unique<Background>(TFloatRect{x, y, x + 91, y + 55},
                                                         makeColorRef(230, 220 + 5 * row, 200 + 20 * col)));
            rec->addElement(std::make_unique<benchsupport::BenchShape>(TFloatRect{x + 5, y + 5, x + 40, y + 30},
                                                    makeColorRef(40 * row, 120 * col, 200), true));
            rec->addElement(std::make_unique<benchsupport::BenchShape>(TFloatRect{x + 8, y + 34, x + 50, y + 50},
                                                    makeColorRef(200, 40 * row, 60 * col), false));
            rec->addElement(std::make_unique<Photo>(TFloatRect{x + 52, y + 6, x + 87, y + 32}, photo()));
        }
    return rec;
}

void replay(I_GraphicsRecorder& rec, QImage& image, int dpi, QPoint origin = QPoint())
{
    image.fill(Qt::white);
    ImageCanvas canvas(image, dpi, dpi);
    canvas.setOrigin(-origin);
    const TRect visible{origin.x(), origin.y(), origin.x() + image.width(), origin.y() + image.height()};
    rec.playOn(canvas, TFloatPoint{float(dpi), float(dpi)}, visible, TFloatPoint{0, 0});
}

void BM_PreviewPaintAgainstDirectReplay(benchmark::State& state)
{
    constexpr int dpi = 150;
    const auto rec = pageRecording();
    TPaperPreviewBox box;
    box.resize(1400, 1900);
    box.ShowPage(rec, A4);
    box.SetResolution(dpi);
    const QSize size = box.Panel()->size();
    QImage previewed(size, QImage::Format_RGB32);
    QImage direct(size, QImage::Format_RGB32);
    double preview = 0, reference = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        box.Panel()->render(&previewed);
        const auto t1 = Clock::now();
        replay(*rec, direct, dpi);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(previewed.constBits());
        benchmark::DoNotOptimize(direct.constBits());
        preview += ms(t1 - t0);
        reference += ms(t2 - t1);
    }
    if (previewed != direct)
        benchsupport::fail(state, "the preview painted something else than the replay");
    state.counters["preview_ms"] = preview / double(state.iterations());
    state.counters["replay_ms"] = reference / double(state.iterations());
    benchsupport::requireAtMost(state, "ratio", reference > 0 ? preview / reference : 0, 1.2);
}
BENCHMARK(BM_PreviewPaintAgainstDirectReplay)->Unit(benchmark::kMillisecond)->Iterations(10);

// The panel's part an 800 × 600 viewport shows around a page point (mm) at a resolution.
QRect viewportAt(const TPaperPreviewBox& box, TFloatPoint pointMm)
{
    const int dpi = box.Resolution();
    const QPoint centre(int(pointMm.x * dpi / 25.4), int(pointMm.y * dpi / 25.4));
    return QRect(centre - QPoint(400, 300), QSize(800, 600)).intersected(QRect(QPoint(), box.Panel()->size()));
}

void BM_ViewportRepaintAt2000AgainstAt100Dpi(benchmark::State& state)
{
    const auto rec = pageRecording();
    // The corner of a card's photo, its shapes and its background meet here.
    const TFloatPoint point{14 + 52, 11 + 2 * 55 + 32};
    TPaperPreviewBox high, low;
    for (TPaperPreviewBox* box : {&high, &low}) {
        box->resize(800, 600);
        box->ShowPage(rec, A4);
    }
    high.SetResolution(2000);
    low.SetResolution(100);
    const QRect highArea = viewportAt(high, point), lowArea = viewportAt(low, point);
    QImage highImage(highArea.size(), QImage::Format_RGB32), lowImage(lowArea.size(), QImage::Format_RGB32);
    double at2000 = 0, at100 = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        high.Panel()->render(&highImage, QPoint(), QRegion(highArea));
        const auto t1 = Clock::now();
        low.Panel()->render(&lowImage, QPoint(), QRegion(lowArea));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(highImage.constBits());
        benchmark::DoNotOptimize(lowImage.constBits());
        at2000 += ms(t1 - t0);
        at100 += ms(t2 - t1);
    }
    state.counters["dpi2000_ms"] = at2000 / double(state.iterations());
    state.counters["dpi100_ms"] = at100 / double(state.iterations());
    benchsupport::requireAtMost(state, "ratio", at100 > 0 ? at2000 / at100 : 0, 1.5);
}
BENCHMARK(BM_ViewportRepaintAt2000AgainstAt100Dpi)->Unit(benchmark::kMillisecond)->Iterations(20);

// A document of one page that records its page whenever it is asked, as a sheet does.
class RecordingDocument : public TSimplePrintDocument {
public:
    explicit RecordingDocument(TPrintingInfo& info) : TSimplePrintDocument(info, A4, 1) {}
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int) override { return pageRecording(); }
};

// Notes the end of the first paint of the preview's page and closes the preview.
class FirstPaint : public QObject {
public:
    Clock::time_point end;
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!seen && event->type() == QEvent::Paint && qobject_cast<TDrawPanel*>(watched)) {
            seen = true;
            auto* window = static_cast<QWidget*>(watched)->window();
            // Runs once the paint under way has finished.
            QTimer::singleShot(0, window, [this, window] {
                end = Clock::now();
                static_cast<QDialog*>(window)->accept();
            });
        }
        return false;
    }
};

void BM_ShowPreviewAgainstRecordingAndReplay(benchmark::State& state)
{
    ScriptedPrintSystem system;
    TPrinterControl control;
    TPrintingInfo info;
    info.SideMode = TPrintingInfo::SideFrontOnly;
    TPrintingDlgInterface printing;
    std::vector<double> shown, reference;
    int dpi = 96;
    for (auto _ : state) {
        FirstPaint first;
        qApp->installEventFilter(&first);
        const auto t0 = Clock::now();
        ShowPreview(std::make_shared<RecordingDocument>(info), printing, control, nullptr,
                    [&](TPreViewer& form) { dpi = form.Dpi()->Value(); });
        qApp->removeEventFilter(&first);
        if (!first.seen) {
            benchsupport::fail(state, "the preview never painted its page");
            break;
        }
        const auto t1 = Clock::now();
        {
            const auto rec = pageRecording();
            QImage page(TPaperPreviewBox::PanelSize(dpi, A4), QImage::Format_RGB32);
            replay(*rec, page, dpi);
            benchmark::DoNotOptimize(page.constBits());
        }
        const auto t2 = Clock::now();
        shown.push_back(ms(first.end - t0));
        reference.push_back(ms(t2 - t1));
    }
    // Medians: the first preview of the process also loads what every later one finds ready
    // (its time is shown apart).
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double preview = median(shown), replayed = median(reference);
    state.counters["first_preview_ms"] = shown.empty() ? 0 : shown.front();
    state.counters["preview_ms"] = preview;
    state.counters["record_replay_ms"] = replayed;
    benchsupport::requireAtMost(state, "ratio", replayed > 0 ? preview / replayed : 0, 2);
}
BENCHMARK(BM_ShowPreviewAgainstRecordingAndReplay)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv) { return benchsupport::run(argc, argv); }
