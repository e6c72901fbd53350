// The card editor's painting on a card holding 50 objects and 3 large photos.
//
// Ghost move: the time per mouse move while selected objects are dragged over the card, against
// one inverted-rectangle pair (erase and draw) on the same surface. Moving a ghost never
// re-renders the card, so the ratio stays near 1 whatever the card holds.
//
// Full repaint: a repaint of the whole card at 100% through the editor's surface, against
// painting the same card straight into an image of the same size. The ratio is at most 1.1.
//
// Zoom to 400%: see BM_ZoomTo400AgainstViewportRepaint below.

#include "BenchObjects.h"
#include "BenchSupport.h"

#include "document/CardObject.h"
#include "document/OleTransfer.h"
#include "document/Operation.h"
#include "editor/CardEditor.h"
#include "editor/MouseOperators.h"
#include "Hyper/Illust.h"
#include "platform/Canvas.h"
#include "platform/DragBridge.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>

namespace {

using benchsupport::BenchBox;
using benchsupport::BenchPhoto;

class BenchSheet : public I_CardSheet {
public:
    TLabelGeometry GetCardObjectGeometry(const TCardObject&) const override { return {0, 0, 9100, 5500, 0, 0, 0, 0, 0, 0}; }
    bool IsGridShown() const override { return false; }
    qint32 GetGridPitch() const override { return 500; }
    int GetGridStyle() const override { return 0; }
    bool IsSingleCardPaper() const override { return false; }
    TCoordRect GetPrintableRect() const override { return {0, 0, 9100, 5500}; }
    bool IsRotated() const override { return false; }
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Scene {
    BenchSheet sheet;
    std::unique_ptr<TCardObject> card;
    std::unique_ptr<QWidget> host;
    TCardEditor* editor = nullptr;

    explicit Scene(int photos = 3)
    {
        card = std::make_unique<TCardObject>(&sheet);
        static QTemporaryDir dir;
        std::vector<std::unique_ptr<TDrawObject>> objects;
        for (int i = 0; i < photos; ++i) {
            const QString path = dir.path() + QStringLiteral("/photo%1.bmp").arg(i);
            if (!QFile::exists(path)) {
                QImage photo(3000, 2000, QImage::Format_RGB888);
                for (int y = 0; y < photo.height(); ++y)
                    for (int x = 0; x < photo.width(); ++x)
                        photo.setPixel(x, y, qRgb((x * 7 + i * 40) & 255, (y * 3) & 255, (x + y) & 255));
                photo.save(path);
            }
            auto p = std::make_unique<BenchPhoto>();
            p->picture = NewIllust();
            p->picture->LoadFromFile(path);
            // Three side by side along the bottom; more go above them.
            const int x = 300 + (i % 3) * 2900, y = i < 3 ? 2800 : 300;
            p->Rect() = TCoordRect(x, y, x + 2600, y + 2400);
            objects.push_back(std::move(p));
        }
        for (int i = 0; i < 50; ++i) {
            auto b = std::make_unique<BenchBox>();
            const int x = (i % 10) * 900, y = (i / 10) * 500;
            b->Rect() = TCoordRect(x + 100, y + 100, x + 800, y + 500);
            b->colour = qint32(0x102030 * (i % 7 + 1));
            objects.push_back(std::move(b));
        }
        card->AddObjects(std::move(objects));
        card->GetPerformer().Clear();

        host = std::make_unique<QWidget>();
        host->resize(1100, 760);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new TCardEditor(host.get());
        layout->addWidget(editor->RulerPanel());
        host->show();
        editor->ShowCard(card.get());
        editor->ClearSelection();
        settle();
        editor->UpdateNow();
    }
    ~Scene()
    {
        editor->ShowCard(nullptr);
        host.reset();
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
};

void BM_GhostMoveAgainstInvertedRectangles(benchmark::State& state)
{
    Scene scene;
    TCardEditor* editor = scene.editor;
    editor->AddSelection(scene.card->GetObject(10));
    const QPoint from = scene.card->GetObject(10)->GetBoundingBox(editor->CoordSystem()).toQRect().center();
    const QRect box = scene.card->GetObject(10)->GetBoundingBox(editor->CoordSystem()).toQRect();
    const QPoint onForm = editor->mapTo(editor->window(), QPoint(0, 0));

    double ghost = 0, reference = 0;
    long moves = 0;
    ScriptedDragBridge drags;
    drags.queueStep([&](const QMimeData& data, Qt::DropActions allowed) {
        TCardDropTarget* target = editor->GetDropTarget();
        target->dragEnter(data, onForm + from, {}, allowed);
        int step = 0;
        for (auto _ : state) {
            const int n = 200;
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i, ++step)
                target->dragOver(data, onForm + from + QPoint(step % 300, (step / 3) % 120), {}, allowed);
            const auto t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                const QRect r = box.translated(i % 300, (i / 3) % 120);
                editor->InvertFrame(r, true);
                editor->InvertFrame(r.translated(1, 0), true);
            }
            const auto t2 = std::chrono::steady_clock::now();
            ghost += seconds(t1 - t0);
            reference += seconds(t2 - t1);
            moves += n;
        }
        target->drop(data, onForm + from, {}, allowed);
        return Qt::IgnoreAction;
    });
    editor->BeginMouseOperation(editor->GetMoveOperator(), Qt::LeftButton, {}, from.x(), from.y());
    editor->RouteMouseMove({}, from.x() + 1, from.y());
    state.counters["ghost_us"] = ghost * 1e6 / double(std::max(1L, moves));
    state.counters["pair_us"] = reference * 1e6 / double(std::max(1L, moves));
    benchsupport::requireAtMost(state, "ratio", reference > 0 ? ghost / reference : 0, 2);
}
BENCHMARK(BM_GhostMoveAgainstInvertedRectangles)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FullRepaintAgainstDirectPaint(benchmark::State& state)
{
    Scene scene;
    TCardEditor* editor = scene.editor;
    const QSize size = editor->size();
    double repaint = 0, direct = 0;
    QImage image(size, QImage::Format_RGB32);
    TDrawingContext context;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        editor->InvalidateAll();
        editor->UpdateNow();
        const auto t1 = std::chrono::steady_clock::now();
        {
            ImageCanvas canvas(image);
            const TCoordSystem system(9100, 5500, size.width(), size.height());
            const TRect all{0, 0, size.width(), size.height()};
            scene.card->PaintBackground(system, canvas, false, TRect{}, all);
            scene.card->PaintObjects(system, canvas, &context, &all, QPoint(0, 0));
            benchmark::DoNotOptimize(image.constBits());
        }
        const auto t2 = std::chrono::steady_clock::now();
        repaint += seconds(t1 - t0);
        direct += seconds(t2 - t1);
    }
    state.counters["repaint_ms"] = repaint * 1000 / double(state.iterations());
    state.counters["direct_ms"] = direct * 1000 / double(state.iterations());
    benchsupport::requireAtMost(state, "ratio", direct > 0 ? repaint / direct : 0, 1.1);
    state.counters["plane_w"] = size.width();
    // The repaint is the same picture as the direct paint.
    benchsupport::requireAtLeast(state, "same", editor->Surface().image() == image ? 1 : 0, 1);
}
BENCHMARK(BM_FullRepaintAgainstDirectPaint)->Unit(benchmark::kMillisecond)->Iterations(20);

// Zoom: the heavy card (five 6-megapixel photos and 50 boxes) is zoomed from 100% to 400%, up
// to the end of the repaint, against the full repaint of the viewport at 100% that the zoom
// change from 50% to 100% makes just before. Both lay the plane out anew and paint every pixel
// of a new surface; the card was shown at 100% when it was opened, so the photos' kept pictures
// at that size are drawn, while at 400% the photos are sampled where they show. The plane at
// 400% is many viewports large; only what shows is painted, so zooming to 400% costs about one
// viewport: the ratio is at most 2.
void BM_ZoomTo400AgainstViewportRepaint(benchmark::State& state)
{
    std::vector<double> zooms, repaints;
    QSize plane;
    qint64 backing = 0;
    for (auto _ : state) {
        Scene scene(5);
        TCardEditor* editor = scene.editor;
        editor->SetZoom(50);
        editor->UpdateNow();
        const auto t0 = std::chrono::steady_clock::now();
        editor->SetZoom(100);
        editor->UpdateNow();
        const auto t1 = std::chrono::steady_clock::now();
        editor->SetZoom(400);
        editor->UpdateNow();
        const auto t2 = std::chrono::steady_clock::now();
        repaints.push_back(seconds(t1 - t0));
        zooms.push_back(seconds(t2 - t1));
        plane = editor->size();
        backing = editor->Surface().memoryBytes();
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double zoom = median(zooms), repaint = median(repaints);
    state.counters["zoom_ms"] = zoom * 1000;
    state.counters["repaint_ms"] = repaint * 1000;
    state.counters["plane_w"] = plane.width();
    state.counters["plane_h"] = plane.height();
    state.counters["backing_mb"] = double(backing) / 1048576;
    benchsupport::requireAtMost(state, "ratio", repaint > 0 ? zoom / repaint : 0, 2);
}
BENCHMARK(BM_ZoomTo400AgainstViewportRepaint)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) { return benchsupport::run(argc, argv, benchsupport::RegisterBenchObjects); }
