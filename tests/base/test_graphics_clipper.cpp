// Shared regions with copy on write, and the canvas clipper's push and pop on canvases with and
// without an origin.

#include "base/ClipRegion.h"

#include <gtest/gtest.h>

namespace {

QImage whiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

} // namespace

TEST(TRegion, CopiesShareUntilOneChanges)
{
    TRegion a = TRegion::CreateRect({0, 0, 10, 10});
    TRegion b;
    EXPECT_FALSE(b.HasData());
    EXPECT_EQ(b.GetHandle(), nullptr);
    b.Assign(a);
    EXPECT_TRUE(a.IsShared());
    EXPECT_EQ(a.GetHandle(), b.GetHandle());

    b.Offset(QPoint(5, 5));
    EXPECT_FALSE(a.IsShared());
    EXPECT_FALSE(b.IsShared());
    TRect ra, rb;
    a.getBounds(ra);
    b.getBounds(rb);
    EXPECT_EQ(ra, (TRect{0, 0, 10, 10}));
    EXPECT_EQ(rb, (TRect{5, 5, 15, 15}));

    struct Case {
        TRegion region;
        int type;
    };
    const Case cases[] = {
        {TRegion::CreateRect({0, 0, 0, 0}), 0},
        {TRegion::CreateRect({0, 0, 3, 3}), 1},
        {TRegion::CreateElliptic({0, 0, 30, 20}), 2},
        {TRegion::CreateRoundRect({0, 0, 30, 20}, QPoint(8, 8)), 2},
        {TRegion(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.region.GetRegionType(), c.type);

    TRegion none;
    try {
        none.getBounds(ra);
        FAIL() << "no exception";
    } catch (const ERegionException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TRegion.getBounds"));
    }
    EXPECT_THROW(RegionTypeFromResult(RegionType::Error), ERegionException);
}

TEST(TCanvasClipper, PushAndPopRestoreThePreviousClip)
{
    QImage img = whiteImage(100, 100);
    ImageCanvas canvas(img);
    {
        TCanvasClipper clipper(canvas);
        // A canvas without a clip: push then pop leaves it without one.
        const TRegion square = TRegion::CreateRect({10, 10, 50, 50});
        EXPECT_EQ(clipper.pushClipRgn(&square), 1);
        EXPECT_EQ(canvas.clipRegion()->boundingRect(), (DeviceRect{10, 10, 50, 50}));
        // A region that does not meet the clip gives 0.
        const TRegion away = TRegion::CreateRect({60, 60, 70, 70});
        EXPECT_EQ(clipper.pushClipRgn(&away), 0);
        EXPECT_EQ(clipper.popClipRgn(), 1);
        EXPECT_EQ(canvas.clipRegion()->boundingRect(), (DeviceRect{10, 10, 50, 50}));
        EXPECT_EQ(clipper.popClipRgn(), 1);  // the whole device again
        EXPECT_FALSE(canvas.hasClipRegion());
        try {
            clipper.popClipRgn();
            FAIL() << "no exception";
        } catch (const ERegionException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("popClipRgnエラー"));
        }
    }

    // Destroyed with pushes outstanding: the clip before the first push comes back.
    const Region before = Region::rect({0, 0, 80, 80});
    canvas.selectClipRegion(&before);
    {
        TCanvasClipper clipper(canvas);
        const TRegion a = TRegion::CreateElliptic({0, 0, 40, 40});
        const TRegion b = TRegion::CreateRect({15, 15, 25, 25});  // well inside the circle
        EXPECT_EQ(clipper.pushClipRgn(&a), 2);
        EXPECT_EQ(clipper.pushClipRgn(&b), 1);
        EXPECT_EQ(clipper.depth(), 2);
    }
    ASSERT_TRUE(canvas.hasClipRegion());
    EXPECT_EQ(*canvas.clipRegion(), before);
}

TEST(TCanvasClipper, CanvasWithAnOriginClipsTheShiftedArea)
{
    // A control placed at (30, 40) in its parent draws with that origin.
    QImage img = whiteImage(100, 100);
    ImageCanvas canvas(img);
    canvas.setOrigin(QPoint(30, 40));
    const TRegion region = TRegion::CreateRect({0, 0, 10, 10});
    {
        TCanvasClipper clipper(canvas);
        EXPECT_EQ(clipper.origin(), QPoint(30, 40));
        EXPECT_EQ(clipper.pushClipRgn(&region), 1);
        EXPECT_EQ(canvas.clipRegion()->boundingRect(), (DeviceRect{30, 40, 40, 50}));
        CanvasBrush black;
        black.color = 0;
        canvas.setBrush(black);
        canvas.fillRect({-30, -40, 70, 60});

        // A nested push and its pop give back exactly the shifted clip.
        const TRegion inner = TRegion::CreateRect({5, 5, 20, 20});
        EXPECT_EQ(clipper.pushClipRgn(&inner), 1);
        EXPECT_EQ(canvas.clipRegion()->boundingRect(), (DeviceRect{35, 45, 40, 50}));
        EXPECT_EQ(clipper.popClipRgn(), 1);
        EXPECT_EQ(canvas.clipRegion()->boundingRect(), (DeviceRect{30, 40, 40, 50}));
        EXPECT_EQ(clipper.popClipRgn(), 1);
    }
    EXPECT_FALSE(canvas.hasClipRegion());
    // The caller's region is unchanged.
    TRect bounds;
    region.getBounds(bounds);
    EXPECT_EQ(bounds, (TRect{0, 0, 10, 10}));
    // Only the device area (30, 40)-(40, 50) was painted.
    int painted = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            painted += QColor(img.pixel(x, y)) == QColor(Qt::black);
    EXPECT_EQ(painted, 100);
    EXPECT_EQ(QColor(img.pixel(30, 40)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(39, 49)), QColor(Qt::black));
}
