// Dragging a guide out of the ruler over a busy card (50 boxes and 3 large photos), against a
// full repaint of the same card in the same run (painted and shown on the screen).
//
// Each move goes the way the mouse sends it: into the ruler panel, through the guide manager
// to the guide gesture (ghost erased and drawn again, ruler mark moved), with a snap of the
// point as an idle move does, and the ruler and plane repaints that the move asks for. The
// card's painter must not run at all while the guide moves (painter_runs); a move should cost
// a small part of a full repaint of the card (ratio: whole move with its screen update;
// handler_us: the move's own work without it).

#include "BenchObjects.h"
#include "BenchSupport.h"

#include "document/CardObject.h"
#include "document/Operation.h"
#include "document/SheetObject.h"
#include "editor/CardEdGuides.h"
#include "Hyper/Illust.h"
#include "platform/Canvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using benchsupport::BenchBox;
using benchsupport::BenchPhoto;

class BenchSheet : public TSheetObject {
public:
    TLabelGeometry GetCardObjectGeometry(const TCardObject&) const override { return {0, 0, 9100, 5500, 300, 300, 0, 0, 0, 0}; }
};

// The card painter, counting its runs.
class CountingPainter : public TCardEdPainter {
public:
    int runs = 0;
    void Paint(Canvas& canvas, const QRect& area, TDrawingContext& context) override
    {
        ++runs;
        TCardEdPainter::Paint(canvas, area, context);
    }
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void settle()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

void send(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void BM_GuideDragAgainstFullRepaint(benchmark::State& state)
{
    BenchSheet sheet;
    sheet.SnapToGrid = true;
    sheet.SnapToGuides = true;
    sheet.XGuides() = {TCoordValue(1500), TCoordValue(4500), TCoordValue(7000)};
    sheet.YGuides() = {TCoordValue(2000), TCoordValue(4000)};
    auto card = std::make_unique<TCardObject>(&sheet);
    static QTemporaryDir dir;
    std::vector<std::unique_ptr<TDrawObject>> objects;
    for (int i = 0; i < 3; ++i) {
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
        p->Rect() = TCoordRect(300 + i * 2900, 2800, 2900 + i * 2900, 5200);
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

    auto host = std::make_unique<QWidget>();
    host->resize(1100, 760);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* editor = new TCardEditor(host.get());
    layout->addWidget(editor->RulerPanel());
    auto painter = std::make_unique<CountingPainter>();
    CountingPainter* counting = painter.get();
    editor->SetPainter(std::move(painter));
    host->show();
    editor->ShowCard(card.get());
    settle();
    editor->UpdateNow();

    QWidget* rulers = editor->RulerPanel();
    const int rulerX = editor->mapTo(rulers, QPoint(editor->width() / 2, 0)).x();
    double moving = 0, repainting = 0;
    long moves = 0, repaints = 0;
    int paintsWhileMoving = 0;
    double sendTime = 0;  // the move's own work, without the screen update
    double painting = 0;  // the reference's painting into the surface, without showing it
    for (auto _ : state) {
        // One drag of 200 moves out of the top ruler across the card, dropped off the card.
        send(rulers, QEvent::MouseButtonPress, QPoint(rulerX, 15), Qt::LeftButton);
        settle();
        const int before = counting->runs;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) {
            const QPoint onEditor(20 + (i * 7) % (editor->width() - 40), 40 + (i * 3) % 200);
            const auto a = std::chrono::steady_clock::now();
            send(rulers, QEvent::MouseMove, editor->mapTo(rulers, onEditor), Qt::LeftButton);
            QPoint cardPoint, device;
            editor->SnapPoint(onEditor, true, cardPoint, device);
            benchmark::DoNotOptimize(cardPoint);
            const auto b = std::chrono::steady_clock::now();
            QApplication::processEvents();
            sendTime += seconds(b - a);
        }
        const auto t1 = std::chrono::steady_clock::now();
        paintsWhileMoving += counting->runs - before;
        send(rulers, QEvent::MouseMove, editor->mapTo(rulers, QPoint(-30, 40)), Qt::LeftButton);
        send(rulers, QEvent::MouseButtonRelease, editor->mapTo(rulers, QPoint(-30, 40)), Qt::NoButton);
        settle();

        const auto t2 = std::chrono::steady_clock::now();
        // The reference is the whole visible plane as the user gets it: the card painted into
        // the surface and the surface shown on the screen, as a move's update is shown.
        for (int i = 0; i < 5; ++i) {
            const auto a = std::chrono::steady_clock::now();
            editor->InvalidateAll();
            editor->UpdateNow();
            painting += seconds(std::chrono::steady_clock::now() - a);
            QApplication::processEvents();
        }
        const auto t3 = std::chrono::steady_clock::now();
        moving += seconds(t1 - t0);
        repainting += seconds(t3 - t2);
        moves += 200;
        repaints += 5;
    }
    const double perMove = moving / double(std::max(1L, moves));
    const double perRepaint = repainting / double(std::max(1L, repaints));
    state.counters["move_us"] = perMove * 1e6;
    state.counters["repaint_us"] = perRepaint * 1e6;
    state.counters["handler_us"] = sendTime * 1e6 / double(std::max(1L, moves));
    benchsupport::requireAtMost(state, "ratio", perRepaint > 0 ? perMove / perRepaint : 0, 0.25);
    // For comparison only: against the painting into the surface alone.
    state.counters["paint_only_us"] = painting * 1e6 / double(std::max(1L, repaints));
    state.counters["ratio_paint_only"] = painting > 0 ? perMove * double(repaints) / painting : 0;
    benchsupport::requireAtMost(state, "painter_runs", paintsWhileMoving, 0);
    state.counters["guides_left"] = double(sheet.XGuides().size());

    editor->ShowCard(nullptr);
    host.reset();
}
BENCHMARK(BM_GuideDragAgainstFullRepaint)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) { return benchsupport::run(argc, argv, benchsupport::RegisterBenchObjects); }
