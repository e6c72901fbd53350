// The editor's pixel surface: inverted and XOR primitives undo themselves, a partial repaint
// with grab handles and a live ghost gives the same pixels as a full repaint, scrolling copies
// pixels and repaints only the strip that comes into view, and a large plane keeps only the
// visible part.

#include "platform/Canvas.h"
#include "platform/PixelSurface.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Fills the surface with noise so that a primitive that touches a pixel twice, or one too
// many, shows.
void fillNoise(PixelSurface& surface, quint32 seed)
{
    QRandomGenerator random(seed);
    auto canvas = surface.canvas();
    const QSize size = surface.size();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            canvas->setPixel(x, y, random.generate() & 0xFFFFFF);
}

int changedPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

struct PrimitiveCase {
    const char* name;
    std::function<void(PixelSurface&)> draw;
    int changed;  // pixels changed by one drawing
};

TEST(PixelSurface, PrimitivesDrawnTwiceRestoreEveryPixel)
{
    using S = PixelSurface::LineStyle;
    const std::vector<PrimitiveCase> cases = {
        {"rectangle 10x10", [](PixelSurface& s) { s.invertRect({5, 5, 15, 15}); }, 36},
        {"rectangle given right to left", [](PixelSurface& s) { s.invertRect({15, 15, 5, 5}); }, 36},
        {"rectangle 2x2", [](PixelSurface& s) { s.invertRect({3, 3, 5, 5}); }, 4},
        {"rectangle one pixel wide", [](PixelSurface& s) { s.invertRect({3, 3, 4, 13}); }, 10},
        {"rectangle one pixel high", [](PixelSurface& s) { s.invertRect({3, 3, 13, 4}); }, 10},
        {"single pixel", [](PixelSurface& s) { s.invertRect({7, 7, 8, 8}); }, 1},
        {"empty rectangle", [](PixelSurface& s) { s.invertRect({7, 7, 7, 20}); }, 0},
        {"dotted rectangle", [](PixelSurface& s) { s.invertRect({5, 5, 15, 15}, S::Dotted); }, 18},
        {"rectangle over the edge", [](PixelSurface& s) { s.invertRect({-5, -5, 5, 5}); }, 9},
        {"horizontal line, end left out", [](PixelSurface& s) { s.invertLine({2, 4}, {12, 4}); }, 10},
        {"vertical line upwards", [](PixelSurface& s) { s.invertLine({4, 30}, {4, 2}); }, 28},
        {"diagonal line", [](PixelSurface& s) { s.invertLine({0, 0}, {20, 20}); }, 20},
        {"steep line", [](PixelSurface& s) { s.invertLine({3, 1}, {9, 38}); }, 37},
        {"flat line backwards", [](PixelSurface& s) { s.invertLine({38, 9}, {1, 3}); }, 37},
        {"dotted line", [](PixelSurface& s) { s.invertLine({0, 10}, {12, 10}, S::Dotted); }, 6},
        {"line of no length", [](PixelSurface& s) { s.invertLine({6, 6}, {6, 6}); }, 0},
        {"line far outside", [](PixelSurface& s) { s.invertLine({-2000000000, 5}, {-1000000000, 5}); }, 0},
        {"line across from far away", [](PixelSurface& s) { s.invertLine({-2000000000, 5}, {2000000000, 5}); }, 0},
        {"dotted frame with a side outside",
         [](PixelSurface& s) { s.invertRect({30, 10, 46, 20}, S::Dotted); }, 15},
        {"xor line", [](PixelSurface& s) { s.xorLine({1, 20}, {30, 25}, 0x00FF0000); }, 29},
    };
    for (const PrimitiveCase& c : cases) {
        PixelSurface surface;
        surface.resize(QSize(40, 40));
        fillNoise(surface, 7);
        const QImage before = surface.image().copy();
        c.draw(surface);
        EXPECT_EQ(changedPixels(before, surface.image()), c.changed) << c.name;
        c.draw(surface);
        EXPECT_EQ(surface.image(), before) << c.name;
    }
}

TEST(PixelSurface, XorLineMixesThePenColourIn)
{
    PixelSurface surface;
    surface.resize(QSize(8, 4));
    {
        auto canvas = surface.canvas();
        canvas->setBrush({0x00204080, BrushStyle::Solid, {}});
        canvas->fillRect({0, 0, 8, 4});
    }
    surface.xorLine({0, 1}, {8, 1}, 0x000000FF);  // red
    // 0x00BBGGRR 0x204080 is red 0x80, green 0x40, blue 0x20; red 0xFF flips the red byte.
    EXPECT_EQ(surface.image().pixel(3, 1), qRgb(0x7F, 0x40, 0x20));
    EXPECT_EQ(surface.image().pixel(3, 0), qRgb(0x80, 0x40, 0x20));
}

// A moved XOR line leaves every pixel as taking the old line away and drawing the new one
// does, and shows every changed pixel: close lines as one rectangle, far ones apart.
TEST(PixelSurface, MovedXorLineEqualsTwoXorLines)
{
    struct Case {
        const char* name;
        QPoint fromA, fromB, toA, toB;
        int flushes;  // rectangles shown
    };
    const Case cases[] = {
        {"vertical, a few pixels on", {10, 0}, {10, 40}, {13, 0}, {13, 40}, 1},
        {"vertical, across the surface", {1, 0}, {1, 40}, {38, 0}, {38, 40}, 1},
        {"vertical, upwards", {5, 39}, {5, 2}, {6, 39}, {6, 2}, 1},
        {"vertical, in place", {7, 0}, {7, 40}, {7, 0}, {7, 40}, 1},
        {"vertical, partly off the surface", {-3, -10}, {-3, 60}, {4, -10}, {4, 60}, 1},
        {"horizontal, a few pixels on", {0, 20}, {40, 20}, {0, 22}, {40, 22}, 1},
        {"horizontal, backwards and off the edge", {45, 3}, {-5, 3}, {45, 39}, {-5, 39}, 1},
        {"slanted lines go one by one", {0, 0}, {30, 39}, {5, 0}, {35, 39}, 2},
        {"different spans go one by one", {10, 0}, {10, 40}, {12, 5}, {12, 30}, 2},
    };
    for (const Case& c : cases) {
        PixelSurface expected;
        expected.resize(QSize(40, 40));
        fillNoise(expected, 11);
        const QImage before = expected.image().copy();
        expected.xorLine(c.fromA, c.fromB, 0x0000FF);
        expected.xorLine(c.toA, c.toB, 0x0000FF);

        PixelSurface surface;
        surface.resize(QSize(40, 40));
        fillNoise(surface, 11);
        QRegion shown;
        int flushes = 0;
        PixelSurface::Hooks hooks;
        hooks.flush = [&](const QRect& r) {
            shown += r;
            ++flushes;
        };
        surface.setHooks(hooks);
        surface.moveXorLine(c.fromA, c.fromB, c.toA, c.toB, 0x0000FF);
        EXPECT_EQ(surface.image(), expected.image()) << c.name;
        EXPECT_EQ(flushes, c.flushes) << c.name;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (before.pixel(x, y) != surface.image().pixel(x, y)) {
                    EXPECT_TRUE(shown.contains(QPoint(x, y))) << c.name << " " << x << "," << y;
                }
    }
}

// A content, grab handles with saved patches and a ghost, as the editor keeps them.
class Scene {
public:
    explicit Scene(PixelSurface& surface) : m_surface(surface)
    {
        PixelSurface::Hooks hooks;
        hooks.paint = [this](Canvas& canvas, const QRegion& area) {
            ++paints;
            painted += area;
            paintContent(canvas);
        };
        hooks.hideHandles = [this] { hideHandles(); };
        hooks.showHandles = [this] { showHandles(); };
        hooks.drawGhost = [this] { drawGhost(); };
        hooks.flush = [this](const QRect& r) { flushed += r; };
        surface.setHooks(hooks);
    }

    // Content that depends on the plane position only, so any part can be painted again.
    void paintContent(Canvas& canvas)
    {
        canvas.setBrush({0x00E0F0FF, BrushStyle::Solid, {}});
        canvas.fillRect({0, 0, 4000, 4000});
        canvas.setPen({0x00800000, 1, PenStyle::Solid, PenMode::Copy});
        for (int i = 0; i < 200; i += 7) {
            canvas.moveTo(i * 3, 0);
            canvas.lineTo(0, i * 5 + contentShift);
        }
        canvas.setBrush({0x0000A000, BrushStyle::Solid, {}});
        canvas.ellipse({30 + contentShift, 40, 150, 110});
    }

    void selectHandles(std::vector<QRect> rects)
    {
        hideHandles();
        m_handles.clear();
        for (const QRect& r : rects)
            m_handles.push_back({r, {}});
        showHandles();
    }
    void hideHandles()
    {
        for (auto& h : m_handles)
            m_surface.restorePatch(h.patch);
    }
    void showHandles()
    {
        for (auto& h : m_handles) {
            m_surface.savePatch(h.patch, h.rect);
            auto canvas = m_surface.canvas();
            canvas->setBrush({0, BrushStyle::Solid, {}});
            canvas->fillRect(DeviceRect::fromQRect(h.rect));
        }
    }
    void setGhost(std::optional<QRect> ghost)
    {
        if (m_ghost)
            drawGhost();
        m_ghost = ghost;
        if (m_ghost)
            drawGhost();
    }
    void drawGhost()
    {
        if (!m_ghost)
            return;
        m_surface.invertRect(DeviceRect::fromQRect(*m_ghost));
        m_surface.invertRect(DeviceRect::fromQRect(m_ghost->adjusted(3, 3, -3, -3)), PixelSurface::LineStyle::Dotted);
        m_surface.xorLine(m_ghost->topLeft(), m_ghost->bottomRight(), 0x00FF00FF);
    }

    int paints = 0;
    QRegion painted;
    QRegion flushed;
    int contentShift = 0;

private:
    struct Handle {
        QRect rect;
        PixelPatch patch;
    };
    PixelSurface& m_surface;
    std::vector<Handle> m_handles;
    std::optional<QRect> m_ghost;
};

// A fresh surface of the same plane with everything drawn from nothing.
QImage freshRender(QSize size, int contentShift, const std::vector<QRect>& handles, std::optional<QRect> ghost,
                   const QRect& part)
{
    PixelSurface surface;
    Scene scene(surface);
    scene.contentShift = contentShift;
    surface.resize(size);
    surface.repaintDirty();
    scene.selectHandles(handles);
    scene.setGhost(ghost);
    return surface.image().copy(part);
}

TEST(PixelSurface, PartialRepaintEqualsAFullRepaint)
{
    const QSize size(240, 180);
    const std::vector<QRect> handles = {QRect(40, 40, 6, 6), QRect(100, 40, 6, 6), QRect(40, 100, 6, 6),
                                        QRect(100, 100, 6, 6)};
    const QRect ghost(60, 30, 90, 80);  // crosses two handles

    PixelSurface surface;
    Scene scene(surface);
    surface.resize(size);
    surface.repaintDirty();
    scene.selectHandles(handles);
    scene.setGhost(QRect(10, 10, 50, 50));
    scene.setGhost(ghost);  // the ghost moves: the old one is erased by drawing it again

    // The content changes in two areas, one across a handle and the ghost's edge.
    scene.contentShift = 5;
    surface.invalidate(QRect(95, 35, 30, 30));
    surface.invalidate(QRect(20, 90, 200, 60));
    scene.paints = 0;
    scene.painted = QRegion();
    ASSERT_TRUE(surface.repaintDirty());
    EXPECT_EQ(scene.paints, 1);
    EXPECT_EQ(scene.painted, QRegion(QRect(95, 35, 30, 30)) + QRect(20, 90, 200, 60));
    EXPECT_TRUE(surface.dirtyRegion().isEmpty());
    EXPECT_FALSE(surface.repaintDirty());

    // Outside the changed areas the old content stays, which a fresh render does not show; so
    // compare the changed areas with a fresh render of the new content, and the rest with a
    // fresh render of the old.
    const QImage now = surface.image();
    const QImage freshNew = freshRender(size, 5, handles, ghost, QRect(QPoint(0, 0), size));
    const QImage freshOld = freshRender(size, 0, handles, ghost, QRect(QPoint(0, 0), size));
    const QRegion changed = QRegion(QRect(95, 35, 30, 30)) + QRect(20, 90, 200, 60);
    int wrong = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            wrong += now.pixel(x, y) != (changed.contains(QPoint(x, y)) ? freshNew : freshOld).pixel(x, y);
    EXPECT_EQ(wrong, 0);

    // With the same content everywhere, the whole surface equals a fresh one.
    surface.invalidate(QRect(0, 0, 240, 90));
    surface.invalidate(QRect(0, 150, 240, 30));
    surface.invalidate(QRect(0, 0, 20, 180));
    surface.invalidate(QRect(220, 90, 20, 60));
    surface.repaintDirty();
    EXPECT_EQ(surface.image(), freshNew);

    // Taking the ghost and the handles away leaves the content alone.
    scene.setGhost(std::nullopt);
    scene.selectHandles({});
    EXPECT_EQ(surface.image(), freshRender(size, 5, {}, std::nullopt, QRect(QPoint(0, 0), size)));
}

TEST(PixelSurface, LargePlaneKeepsTheVisiblePartAndScrollingCopiesPixels)
{
    // A plane of 13440 x 8440 pixels (a card at 400 % in a 3840 x 2160 window) would take
    // some 450 MB whole.
    PixelSurface surface;
    Scene scene(surface);
    const QSize plane(13440, 8440);
    surface.setVisibleArea(QRect(0, 0, 3810, 2130));
    surface.resize(plane);
    EXPECT_EQ(surface.backingRect(), QRect(0, 0, 3810, 2130));
    EXPECT_EQ(surface.memoryBytes(), 3810LL * 2130 * 4);
    EXPECT_LE(surface.memoryBytes(), 200LL * 1024 * 1024);

    // A smaller limit exercises the same path on a plane small enough to compare quickly.
    const QSize size(300, 200);
    PixelSurface small;
    Scene smallScene(small);
    small.setWholePlaneLimit(100 * 100 * 4);
    small.setVisibleArea(QRect(0, 0, 100, 80));
    small.resize(size);
    small.repaintDirty();
    smallScene.selectHandles({QRect(90, 70, 6, 6), QRect(150, 70, 6, 6)});
    smallScene.setGhost(QRect(50, 40, 100, 60));  // partly outside the visible part
    EXPECT_EQ(small.backingRect(), QRect(0, 0, 100, 80));

    // Scrolling by (30, 20): only the two strips coming into view are painted.
    smallScene.paints = 0;
    smallScene.painted = QRegion();
    small.setVisibleArea(QRect(30, 20, 100, 80));
    EXPECT_EQ(small.dirtyRegion(), QRegion(QRect(30, 20, 100, 80)).subtracted(QRect(0, 0, 100, 80)));
    small.repaintDirty();
    EXPECT_EQ(smallScene.paints, 1);
    EXPECT_EQ(smallScene.painted, QRegion(QRect(30, 20, 100, 80)).subtracted(QRect(0, 0, 100, 80)));

    const QImage expected =
        freshRender(size, 0, {QRect(90, 70, 6, 6), QRect(150, 70, 6, 6)}, QRect(50, 40, 100, 60), QRect(30, 20, 100, 80));
    EXPECT_EQ(small.image(), expected);

    // Erasing the ghost after the scroll removes it everywhere, also where it was drawn while
    // that part was out of view.
    smallScene.setGhost(std::nullopt);
    smallScene.selectHandles({});
    EXPECT_EQ(small.image(), freshRender(size, 0, {}, std::nullopt, QRect(30, 20, 100, 80)));
}

TEST(PixelSurface, HeldPlacementPlacesOneImageForTheFinalVisiblePart)
{
    const QSize size(300, 200);
    PixelSurface surface;
    Scene scene(surface);
    surface.setWholePlaneLimit(100 * 100 * 4);
    surface.setVisibleArea(QRect(0, 0, 100, 80));
    surface.resize(size);
    surface.repaintDirty();

    // Scrolled while held: the old image stays as it was until the hold ends.
    surface.holdPlacement(true);
    surface.setVisibleArea(QRect(200, 0, 100, 80));
    surface.setVisibleArea(QRect(30, 20, 100, 80));
    EXPECT_EQ(surface.backingRect(), QRect(0, 0, 100, 80));
    EXPECT_TRUE(surface.dirtyRegion().isEmpty());
    scene.paints = 0;
    scene.painted = QRegion();
    surface.holdPlacement(false);
    // Only the final place counts: the pixels still shown from before are kept.
    EXPECT_EQ(surface.backingRect(), QRect(30, 20, 100, 80));
    EXPECT_EQ(surface.dirtyRegion(), QRegion(QRect(30, 20, 100, 80)).subtracted(QRect(0, 0, 100, 80)));
    surface.repaintDirty();
    EXPECT_EQ(scene.paints, 1);
    EXPECT_EQ(surface.image(), freshRender(size, 0, {}, std::nullopt, QRect(30, 20, 100, 80)));

    // Resized and scrolled while held: no image is made for the size with the old view.
    const QSize larger(600, 400);
    surface.holdPlacement(true);
    surface.resize(larger);
    EXPECT_EQ(surface.memoryBytes(), 0);
    surface.setVisibleArea(QRect(400, 250, 100, 80));
    EXPECT_EQ(surface.memoryBytes(), 0);
    surface.holdPlacement(false);
    EXPECT_EQ(surface.backingRect(), QRect(400, 250, 100, 80));
    EXPECT_EQ(surface.dirtyRegion(), QRegion(QRect(400, 250, 100, 80)));
    surface.repaintDirty();
    EXPECT_EQ(surface.image(), freshRender(larger, 0, {}, std::nullopt, QRect(400, 250, 100, 80)));
}

TEST(PixelSurface, WholePlaneScrollsWithoutPainting)
{
    PixelSurface surface;
    Scene scene(surface);
    surface.setVisibleArea(QRect(0, 0, 100, 80));
    surface.resize(QSize(300, 200));
    surface.repaintDirty();
    EXPECT_EQ(surface.backingRect(), QRect(0, 0, 300, 200));
    scene.paints = 0;
    for (int step = 0; step < 10; ++step)
        surface.setVisibleArea(QRect(step * 20, step * 10, 100, 80));
    EXPECT_TRUE(surface.dirtyRegion().isEmpty());
    EXPECT_FALSE(surface.repaintDirty());
    EXPECT_EQ(scene.paints, 0);
}

TEST(PixelSurface, ResizeMakesEverythingDirtyAndPatchesRoundTrip)
{
    PixelSurface surface;
    Scene scene(surface);
    surface.resize(QSize(50, 40));
    EXPECT_EQ(surface.dirtyRegion(), QRegion(0, 0, 50, 40));
    surface.repaintDirty();
    const QImage before = surface.image().copy();
    const PixelPatch patch = surface.savePatch(QRect(45, 35, 10, 10));  // partly beyond the plane
    {
        auto canvas = surface.canvas();
        canvas->setBrush({0x00123456, BrushStyle::Solid, {}});
        canvas->fillRect({40, 30, 60, 50});
    }
    scene.flushed = QRegion();
    surface.restorePatch(patch);
    EXPECT_EQ(scene.flushed, QRegion(45, 35, 5, 5));
    EXPECT_EQ(surface.image().copy(45, 35, 5, 5), before.copy(45, 35, 5, 5));

    // A plane below one pixel holds nothing and draws nowhere.
    for (QSize empty : {QSize(0, 10), QSize(10, -3), QSize(-5, -5)}) {
        surface.resize(empty);
        EXPECT_TRUE(surface.backingRect().isEmpty());
        EXPECT_EQ(surface.memoryBytes(), 0);
        surface.invertRect({0, 0, 5, 5});
        surface.invalidate(QRect(0, 0, 5, 5));
        EXPECT_FALSE(surface.repaintDirty());
        auto canvas = surface.canvas();
        canvas->fillRect({0, 0, 5, 5});
    }
}

} // namespace
