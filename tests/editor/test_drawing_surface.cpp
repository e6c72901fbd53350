// The drawing surface: how the plane is laid out for each zoom, the view centre across zoom
// changes, the rulers and their marks, wheel steps, and grab scrolling that defers the plane's
// repaints until the grab ends.

#include "controls/MouseController.h"
#include "editor/DrawingSurface.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Content that depends on the plane position only: any part painted again matches the rest.
void paintPattern(Canvas& canvas)
{
    canvas.setBrush({0x00FFFFFF, BrushStyle::Solid, {}});
    canvas.fillRect({0, 0, 20000, 20000});
    canvas.setPen({0x00804020, 1, PenStyle::Solid, PenMode::Copy});
    for (int i = 0; i < 4000; i += 37) {
        canvas.moveTo(i, 0);
        canvas.lineTo(0, i);
    }
}

class TestEditor : public TDrawingEditor {
public:
    explicit TestEditor(QWidget* owner) : TDrawingEditor(owner, 0x00DCFFFF) {}

    QSize doc{8600, 5400};
    QPoint origin{0, 0};
    int paints = 0;
    QRegion painted;
    int refreshes = 0;

protected:
    void Refresh() override { ++refreshes; }
    QSize GetDocumentSize() const override { return doc; }
    QPoint GetOrigin() const override { return origin; }
    void PaintSurface(Canvas& canvas, const QRegion& area) override
    {
        ++paints;
        painted += area;
        paintPattern(canvas);
    }
};

// An owner with the ruler panel at 630 x 430.
struct View {
    explicit View(QSize doc = {8600, 5400}, QSize panel = {630, 430})
    {
        editor = new TestEditor(&owner);
        editor->doc = doc;
        owner.resize(panel);
        editor->RulerPanel()->setGeometry(QRect(QPoint(0, 0), panel));
        owner.show();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    bool hBar() const { return editor->ScrollBox()->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn; }
    bool vBar() const { return editor->ScrollBox()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn; }
    QScrollBar* h() const { return editor->ScrollBox()->horizontalScrollBar(); }
    QScrollBar* v() const { return editor->ScrollBox()->verticalScrollBar(); }
    // The document point (1/100 mm) under the centre of the view.
    QPointF centrePoint() const
    {
        QWidget* viewport = editor->ScrollBox()->viewport();
        const QPoint c = editor->mapFrom(viewport, QPoint(viewport->width() / 2, viewport->height() / 2));
        return QPointF(c.x() * double(editor->doc.width()) / editor->width(),
                       c.y() * double(editor->doc.height()) / editor->height());
    }

    QWidget owner;
    TestEditor* editor;
};

TEST(DrawingEditor, PlaneGeometryForEachZoom)
{
    const struct {
        QSize doc;
        int zoom;
        QRect plane;
        bool hBar, vBar;
    } cases[] = {
        {{8600, 5400}, 100, {10, 18, 580, 364}, false, false},
        {{8600, 5400}, 200, {10, 10, 1160, 728}, true, true},
        {{8600, 5400}, 50, {155, 109, 290, 182}, false, false},
        {{8600, 5400}, 0, {10, 18, 579, 364}, false, false},   // landscape: fit the height
        {{8600, 5400}, -1, {10, 18, 580, 364}, false, false},  // fit the width
        {{8600, 5400}, -2, {10, 18, 579, 364}, false, false},
        {{5400, 8600}, 100, {181, 10, 238, 380}, false, false},
        {{5400, 8600}, 0, {10, 10, 564, 898}, false, true},    // portrait: fit the width
        {{5400, 8600}, -2, {181, 10, 238, 380}, false, false},
        {{20000, 1000}, -2, {10, 10, 7280, 364}, true, false}, // a wide strip fitted to the height
    };
    for (auto c : cases) {
        View view(c.doc);
        // Beside a single scroll bar the plane is centred in the client area the bar leaves.
        const int bar = view.editor->ScrollBox()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                       view.editor->ScrollBox());
        if (c.vBar && !c.hBar)
            c.plane.moveLeft((600 - bar - c.plane.width()) / 2);
        if (c.hBar && !c.vBar)
            c.plane.moveTop((400 - bar - c.plane.height()) / 2);
        view.editor->SetZoom(c.zoom);
        const QString what = QStringLiteral("%1x%2 zoom %3").arg(c.doc.width()).arg(c.doc.height()).arg(c.zoom);
        EXPECT_EQ(view.editor->geometry(), c.plane) << what.toStdString();
        EXPECT_EQ(view.hBar(), c.hBar) << what.toStdString();
        EXPECT_EQ(view.vBar(), c.vBar) << what.toStdString();
        EXPECT_EQ(view.editor->Surface().size(), c.plane.size()) << what.toStdString();
        EXPECT_EQ(view.editor->ScrollBox()->geometry(), QRect(30, 30, 600, 400));
        EXPECT_EQ(view.editor->refreshes, c.zoom == 100 ? 0 : 1) << what.toStdString();
    }
}

TEST(DrawingEditor, PlaneWithoutRoomOrSizeIsHidden)
{
    ScriptedUserPrompts prompts;
    View view({8600, 5400}, {45, 45});  // narrower than twice the margin
    EXPECT_TRUE(view.editor->isHidden());
    EXPECT_TRUE(view.editor->PagePanel()->isHidden());
    EXPECT_TRUE(view.editor->Surface().size().isEmpty());
    for (int zoom : {0, -1, -2, 300})
        EXPECT_NO_THROW(view.editor->SetZoom(zoom));
    view.editor->RulerPanel()->resize(630, 430);
    view.settle();
    EXPECT_FALSE(view.editor->isHidden());
    EXPECT_EQ(view.editor->size(), QSize(1740, 1092));  // zoom 300

    view.editor->doc = QSize(0, 5400);
    view.editor->FrameResize();
    EXPECT_TRUE(view.editor->isHidden());
    EXPECT_TRUE(prompts.log().empty());
}

TEST(DrawingEditor, RefusedZoomLeavesTheViewWorking)
{
    ScriptedUserPrompts prompts;
    View view;
    view.editor->SetZoom(150);
    try {
        view.editor->SetZoom(-3);
        FAIL() << "zoom -3 accepted";
    } catch (const EDrawingEditorException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TDrawingEditor.FrameResize"));
    }
    EXPECT_EQ(view.editor->GetZoom(), 150);
    view.editor->RulerPanel()->resize(700, 500);
    view.settle();
    EXPECT_TRUE(prompts.log().empty());
    EXPECT_EQ(view.editor->ScrollBox()->size(), QSize(670, 470));
}

TEST(DrawingEditor, ZoomKeepsTheCentrePoint)
{
    View view;
    view.editor->SetZoom(200);
    view.h()->setValue(300);
    view.v()->setValue(150);
    view.settle();
    const QPointF before = view.centrePoint();
    for (int zoom : {300, 250, 400, 120}) {
        view.editor->SetZoom(zoom);
        const QPointF after = view.centrePoint();
        // Within a pixel of the new plane.
        EXPECT_NEAR(after.x(), before.x(), 8600.0 / view.editor->width() + 1) << zoom;
        EXPECT_NEAR(after.y(), before.y(), 5400.0 / view.editor->height() + 1) << zoom;
    }
}

// Length of the black run in column x of the top ruler band, from the band's bottom upwards.
int tickAt(const QImage& rulers, int x)
{
    int run = 0;
    for (int y = TDrawingEditor::RulerSize - 1; y >= 0 && rulers.pixel(x, y) == qRgb(0, 0, 0); --y)
        ++run;
    return run;
}
int leftTickAt(const QImage& rulers, int y)
{
    int run = 0;
    for (int x = TDrawingEditor::RulerSize - 1; x >= 0 && rulers.pixel(x, y) == qRgb(0, 0, 0); --x)
        ++run;
    return run;
}

TEST(DrawingEditor, RulerTicks)
{
    // A tick of length n runs from the band's edge (row 30, under the scroll box) n pixels up,
    // leaving out its end: n - 1 pixels of the band are black.
    const struct {
        const char* name;
        QSize doc;
        QPoint origin;
        std::vector<std::pair<int, int>> ticks;  // hundredths of a millimetre from the origin, length
        std::vector<std::pair<int, bool>> labels; // whether a number stands above the tick
    } cases[] = {
        // 580 pixels for 86 mm: e = 13, ticks every millimetre, numbers every 10 mm.
        {"large scale", {8600, 5400}, {0, 0}, {{100, 7}, {200, 7}, {500, 10}, {1500, 10}, {2300, 7}},
         {{0, true}, {500, false}, {1000, true}, {1500, false}, {3000, true}}},
        // Counted from an origin 3 mm in: the first number is 0 at the origin.
        {"from the origin", {8600, 5400}, {300, 0}, {{100, 7}, {500, 10}, {2500, 10}}, {{0, true}, {1000, true}, {500, false}}},
        // 580 pixels for 180 mm: e = 6, only 5 and 10 mm ticks, numbers every 20 mm.
        {"middle scale", {18000, 18000}, {0, 0}, {{100, 0}, {500, 7}, {1000, 10}, {1300, 0}, {2000, 10}},
         {{0, true}, {1000, false}, {2000, true}, {3000, false}, {4000, true}}},
        // 580 pixels for 860 mm: e = 1.
        {"small scale", {86000, 54000}, {0, 0}, {{100, 0}, {500, 7}, {1000, 10}, {4500, 7}, {5000, 10}}, {}},
    };
    for (const auto& c : cases) {
        View view(c.doc);
        view.editor->origin = c.origin;
        view.editor->RulerPanel()->update();
        view.settle();
        const QImage rulers = view.editor->RulerPanel()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int px = view.editor->mapTo(view.editor->RulerPanel(), QPoint(0, 0)).x();
        const int py = view.editor->mapTo(view.editor->RulerPanel(), QPoint(0, 0)).y();
        const double scale = double(view.editor->width()) / c.doc.width();
        for (const auto& [k, length] : c.ticks) {
            const int x = px + int(std::nearbyint((c.origin.x() + k) * scale));
            EXPECT_EQ(tickAt(rulers, x), std::max(0, length - 1)) << c.name << " at " << k;
        }
        for (const auto& [k, labelled] : c.labels) {
            const int x = px + int(std::nearbyint((c.origin.x() + k) * scale));
            bool ink = false;
            for (int y = 0; y < TDrawingEditor::RulerSize - 10; ++y)
                for (int dx = -3; dx <= 3; ++dx)
                    ink = ink || qGray(rulers.pixel(x + dx, y)) < 160;  // text may be smoothed
            EXPECT_EQ(ink, labelled) << c.name << " number at " << k;
        }
        // The left ruler has the same ticks at the same distances.
        const double vscale = double(view.editor->height()) / c.doc.height();
        for (const auto& [k, length] : c.ticks) {
            if (k > c.doc.height())
                continue;
            const int y = py + int(std::nearbyint((c.origin.y() + k) * vscale));
            EXPECT_EQ(leftTickAt(rulers, y), std::max(0, length - 1)) << c.name << " left at " << k;
        }
    }
}

TEST(DrawingEditor, CursorMarksLeaveTheRulersAsTheyWere)
{
    View view;
    int moves = 0;
    view.editor->OnCursorMove = [&](TDrawingEditor*) { ++moves; };
    const auto grab = [&] {
        view.settle();
        return view.editor->RulerPanel()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = grab();
    view.editor->SetCursorMark(QPoint(4300, 2700), TDrawingEditor::MarkTop | TDrawingEditor::MarkLeft);
    const QImage marked = grab();
    EXPECT_NE(marked, before);
    // The top mark is a vertical line through the top band, drawn inverted.
    const int x = view.editor->mapTo(view.editor->RulerPanel(), QPoint(290, 0)).x();
    EXPECT_EQ(qRgb(255 - qRed(before.pixel(x, 2)), 255 - qGreen(before.pixel(x, 2)), 255 - qBlue(before.pixel(x, 2))),
              marked.pixel(x, 2));

    view.editor->SetCursorMark(QPoint(1000, 1000), TDrawingEditor::MarkTop);
    const QImage moved = grab();
    EXPECT_EQ(moved.pixel(x, 2), before.pixel(x, 2));
    EXPECT_EQ(view.editor->GetCursorMarkFlags(), TDrawingEditor::MarkTop);

    view.editor->origin = QPoint(300, 200);
    EXPECT_EQ(view.editor->GetCursorMarkPos(), QPoint(700, 800));
    view.editor->origin = QPoint(0, 0);

    view.editor->HideCursorMark();
    EXPECT_EQ(grab(), before);
    EXPECT_EQ(moves, 3);
}

// The rulers on the screen after marks moved over them (each move repaints only its strips)
// and the view was zoomed and scrolled are what a view set up at once at the end shows.
TEST(DrawingEditor, MovedMarksLeaveTheRulersAsAFreshViewShowsThem)
{
    const auto shown = [](View& view) {
        view.settle();
        QWidget* panel = view.editor->RulerPanel();
        return panel->screen()
            ->grabWindow(panel->window()->winId(), 0, 0, panel->width(), panel->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    View moved;
    for (const QPoint p : {QPoint(4300, 2700), QPoint(4400, 2650), QPoint(700, 5000)}) {
        moved.editor->SetCursorMark(p, TDrawingEditor::MarkTop | TDrawingEditor::MarkLeft);
        moved.settle();
    }
    moved.editor->SetZoom(150);
    moved.settle();
    moved.h()->setValue(moved.h()->maximum() / 3);
    moved.settle();
    moved.editor->SetCursorMark(QPoint(3000, 2000), TDrawingEditor::MarkTop | TDrawingEditor::MarkLeft);
    moved.settle();
    moved.editor->SetCursorMark(QPoint(3100, 2100), TDrawingEditor::MarkTop);
    const QImage after = shown(moved);

    View fresh;
    fresh.editor->SetZoom(150);
    fresh.settle();
    fresh.h()->setValue(moved.h()->value());
    fresh.settle();
    fresh.editor->SetCursorMark(QPoint(3100, 2100), TDrawingEditor::MarkTop);
    const QImage expected = shown(fresh);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(after, expected);
}

TEST(DrawingEditor, WheelTurnsAddUpToWholeNotches)
{
    View view;
    view.editor->SetZoom(300);
    view.v()->setValue(500);
    const auto turn = [&](int delta) {
        QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.editor->ScrollBox()->viewport(), &event);
    };
    const int lines = QApplication::wheelScrollLines();
    const struct {
        int delta;
        int value;
    } steps[] = {{-40, 500}, {-40, 500}, {-40, 500 + 64 * lines}, {120, 500}, {60, 500}, {-30, 500}, {90, 500 - 64 * lines}};
    for (const auto& s : steps) {
        turn(s.delta);
        EXPECT_EQ(view.v()->value(), s.value) << s.delta;
    }
    view.editor->ScrollLines(2);
    EXPECT_EQ(view.v()->value(), 500 - 64 * lines + 128);
}

TEST(DrawingEditor, GrabScrollingDefersTheRepaintUntilTheGrabEnds)
{
    View view;
    view.editor->SetZoom(300);
    view.editor->Surface().setWholePlaneLimit(1);  // keep only the visible part, so scrolling exposes strips
    view.settle();
    TestEditor& editor = *view.editor;
    ASSERT_EQ(editor.Surface().backingRect(), editor.visibleRegion().boundingRect());
    editor.paints = 0;
    editor.painted = QRegion();
    const int h0 = view.h()->value(), v0 = view.v()->value();

    auto grab = std::make_unique<TGrabScroller>(editor.ScrollBox(), &editor);
    editor.SetPaintDeferral([&](QWidget* window, const QRect& rect) { return grab->DeferPaint(window, rect); });
    const QPoint pressScreen = editor.mapToGlobal(QPoint(400, 300));
    grab->BeginGrab(400, 300);
    QRegion exposed;
    for (QPoint step : {QPoint(-20, -10), QPoint(-60, -40), QPoint(-100, -30)}) {
        const QRect before = editor.Surface().backingRect();
        // The pointer moves on the screen; its plane coordinates follow the moving plane.
        const QPoint pointer = editor.mapFromGlobal(pressScreen + step);
        grab->GrabMove(pointer.x(), pointer.y());
        exposed += QRegion(editor.Surface().backingRect()).subtracted(before);
        view.settle();
        EXPECT_EQ(view.h()->value(), h0 - step.x());
        EXPECT_EQ(view.v()->value(), v0 - step.y());
        EXPECT_EQ(editor.paints, 0);
    }
    EXPECT_GT(grab->DeferredCount(), 0);
    grab->EndGrab();
    grab->InvalidateDeferred();
    grab.reset();
    editor.SetPaintDeferral(nullptr);
    view.settle();
    EXPECT_EQ(editor.paints, 1);
    // One repaint covers every strip the grab brought into view that is still in view.
    const QRegion stillShown = exposed & editor.Surface().backingRect();
    EXPECT_FALSE(stillShown.isEmpty());
    EXPECT_TRUE((stillShown - editor.painted).isEmpty());

    // What the surface holds is what a full render shows there.
    QImage full(editor.size(), QImage::Format_RGB32);
    {
        ImageCanvas canvas(full);
        paintPattern(canvas);
    }
    EXPECT_EQ(editor.Surface().image(), full.copy(editor.Surface().backingRect()));
    // And the plane shows it.
    const QRect shown = editor.Surface().backingRect();
    EXPECT_EQ(editor.grab(shown).toImage().convertToFormat(QImage::Format_RGB32), full.copy(shown));
}

TEST(DrawingEditor, ScrollingPaintsOnlyTheStripComingIntoView)
{
    View view;
    view.editor->SetZoom(300);
    view.editor->Surface().setWholePlaneLimit(1);
    view.settle();
    TestEditor& editor = *view.editor;
    editor.paints = 0;
    editor.painted = QRegion();
    const QRect before = editor.Surface().backingRect();
    view.h()->setValue(view.h()->value() + 64);
    // Painted at once, before the screen shows the strip.
    EXPECT_TRUE(editor.Surface().dirtyRegion().isEmpty());
    EXPECT_EQ(editor.paints, 1);
    EXPECT_EQ(editor.painted, QRegion(editor.Surface().backingRect()).subtracted(before));
    EXPECT_EQ(editor.painted.boundingRect().width(), 64);
}

TEST(DrawingEditor, SurfaceMemoryAtFourHundredPercentOnALargeScreen)
{
    View view({8600, 5400}, {3840, 2160});
    view.editor->SetZoom(400);
    view.settle();
    const PixelSurface& surface = view.editor->Surface();
    const qint64 wholePlane = qint64(view.editor->width()) * view.editor->height() * 4;
    std::printf("plane %dx%d: whole-plane image %.1f MB, surface holds %dx%d = %.1f MB\n", view.editor->width(),
                view.editor->height(), wholePlane / 1048576.0, surface.backingRect().width(),
                surface.backingRect().height(), surface.memoryBytes() / 1048576.0);
    EXPECT_GT(wholePlane, 200LL * 1024 * 1024);
    EXPECT_LE(surface.memoryBytes(), 200LL * 1024 * 1024);
    EXPECT_EQ(surface.backingRect(), view.editor->visibleRegion().boundingRect());
}

} // namespace

namespace {
TEST(DrawingEditor, EditorDeletedOnItsOwnTakesItsViewAlong)
{
    QWidget owner;
    auto* editor = new TestEditor(&owner);
    editor->RulerPanel()->setGeometry(0, 0, 300, 200);
    owner.show();
    QApplication::processEvents();
    delete editor;
    EXPECT_TRUE(owner.findChildren<QWidget*>().isEmpty());
    QApplication::processEvents();  // nothing queued for the editor runs any more
}
} // namespace
