// Graphics elements, the immediate sink and the contexts: millimetre mapping, visible
// rectangles, the clip stack.

#include "base/GraphicsOpe.h"
#include "platform/UserPrompts.h"

#include "GraphicsTestElements.h"

#include <gtest/gtest.h>

// An element class that overrides nothing (global, so that its name reads plainly).
class TBareTestElement : public TGraphicsElement {};

using graphicstest::FillElement;
using graphicstest::whiteImage;

namespace {

// Remembers what the element was asked to draw.
struct PainterCall {
    TRect rect;
    TRect visible;
    quint8 flags;
    // Kept to compare against nullptr. The call does not own the region, so it must not be
    // dereferenced after Draw has returned.
    const Region* clip;
    // Style of the canvas brush at the moment of the call. It is stored here because the brush can
    // change again before the test looks at it.
    BrushStyle brushStyle;
};

// Stands in for a real painter behind TRefGraphicElement. It paints nothing and holds no cache, so
// ReleaseCache has nothing to do, and the tests judge the element by the arguments it passes on.
class RecordingPainter : public I_RefGraphic {
public:
    void ReleaseCache() override {}
    void Draw(Canvas& canvas, const TRect& rect, const TRect& visible, quint8 flags, const Region* clip) override
    {
        calls.push_back({rect, visible, flags, clip, canvas.brush().style});
    }
    std::vector<PainterCall> calls;
};

} // namespace

// Lengths are scaled by resolution / 25.3999 and rounded to the nearest pixel. Positions then add
// the context's origin, widths and heights do not. At 254 pixels per inch, 10 mm gives 100 pixels,
// so x is 5 + 100 = 105 and y is 7 + 100 = 107.
TEST(GraphicsContext, MillimetresToDevicePixels)
{
    QImage img = whiteImage(10, 10);
    ImageCanvas canvas(img);
    TCanvasWrapperGraphicsContext context(canvas, QPoint(5, 7), TFloatPoint{254, 254}, std::nullopt);
    struct Case {
        float mm;
        qint32 x, y, width;
    };
    const Case cases[] = {
        {25.3999f, 259, 261, 254},  // one inch
        {10.0f, 105, 107, 100},     // 100.0004 pixels
        {0.0f, 5, 7, 0},
        {-10.0f, -95, -93, -100},
        {0.14f, 6, 8, 1},           // 1.4 pixels
        {0.26f, 8, 10, 3},          // 2.6 pixels
    };
    for (const Case& c : cases) {
        EXPECT_EQ(context.toDeviceX(c.mm), c.x) << c.mm;
        EXPECT_EQ(context.toDeviceY(c.mm), c.y) << c.mm;
        EXPECT_EQ(context.toDeviceWidth(c.mm), c.width) << c.mm;
        EXPECT_EQ(context.toDeviceHeight(c.mm), c.width) << c.mm;
    }
    // Each corner is rounded by itself: 0.14..0.26 mm is 2 pixels wide although 0.12 mm is 1.
    const TRect r = context.toDeviceRect({0.14f, 0.14f, 0.26f, 0.26f});
    // With the origin added, 1.4 rounds to 1 and gives left 6 and top 8, while 2.6 rounds to 3 and
    // gives right 8 and bottom 10. Rounding corners rather than sizes lets rectangles that share
    // an edge in millimetres share it in pixels too.
    EXPECT_EQ(r, (TRect{6, 8, 8, 10}));
    EXPECT_EQ(context.toDeviceWidth(0.12f), 1);

    // Unequal resolutions show that x and y are scaled separately: the same inch is 300 pixels
    // across and 600 down.
    TCanvasWrapperGraphicsContext wide(canvas, QPoint(), TFloatPoint{300, 600}, std::nullopt);
    EXPECT_EQ(wide.toDeviceX(25.3999f), 300);
    EXPECT_EQ(wide.toDeviceY(25.3999f), 600);
    const TFloatPoint res = wide.getResolution();
    EXPECT_EQ(res.x, 300);
    EXPECT_EQ(res.y, 600);
}

// The base class raises for operations that a subclass has not overridden, and the message joins
// the class name and the method name. The second half also shows that the wrapper draws inside
// addElement, so a drawing error reaches whoever adds the element.
TEST(GraphicsElement, BaseOperationsNameTheClass)
{
    QImage img = whiteImage(4, 4);
    ImageCanvas canvas(img);
    TCanvasWrapper wrapper(canvas, QPoint(), TFloatPoint{96, 96});
    TBareTestElement element;
    TFloatRect box;
    try {
        element.getDrawingBox(box);
        FAIL() << "getDrawingBox did not raise";
    } catch (const EGraphicsOpeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TBareTestElement getDrawingBox"));
    }
    try {
        wrapper.addElement(std::make_unique<TBareTestElement>());
        FAIL() << "drawOn did not raise";
    } catch (const EGraphicsOpeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TBareTestElement drawOn"));
    }
}

// The element maps its box to pixels and intersects it with the visible rectangle. It calls the
// painter if something is left, or with the full box as visible part when there is no visible
// rectangle.
TEST(GraphicsElement, RefElementPaintsOnlyTheVisiblePart)
{
    QImage img = whiteImage(10, 10);
    ImageCanvas canvas(img);
    const TFloatRect box{1, 1, 3, 2};  // 10..30 x 10..20 pixels at 254 pixels per inch
    struct Case {
        const char* name;
        std::optional<TRect> visible;
        std::optional<TRect> expectedVisible;  // nothing: the painter is not called
    };
    // Right and bottom edges are exclusive. {10, 10, 30, 20} and {20, 0, 100, 15} meet in {20, 10,
    // 30, 15}, but a visible rectangle starting at x = 30 shares no pixel with the box.
    const Case cases[] = {
        {"no visible rectangle", std::nullopt, TRect{10, 10, 30, 20}},
        {"partly visible", TRect{20, 0, 100, 15}, TRect{20, 10, 30, 15}},
        {"wholly outside", TRect{40, 0, 100, 100}, std::nullopt},
        {"touching only", TRect{30, 10, 40, 20}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto painter = std::make_shared<RecordingPainter>();
        CanvasBrush clear;
        // A clear brush is left on the canvas on purpose. The painter must still see a solid one,
        // so the element has to set the brush itself before it calls Draw.
        clear.style = BrushStyle::Clear;
        canvas.setBrush(clear);
        TCanvasWrapper wrapper(canvas, QPoint(), TFloatPoint{254, 254}, c.visible);
        wrapper.addElement(std::make_unique<TRefGraphicElement>(box, quint8(1), painter));
        if (!c.expectedVisible) {
            EXPECT_TRUE(painter->calls.empty());
            continue;
        }
        ASSERT_EQ(painter->calls.size(), 1u);
        // The painter gets the whole box even when part of it is hidden, so that it can scale to
        // the full size and use the visible part just to limit its work.
        EXPECT_EQ(painter->calls[0].rect, (TRect{10, 10, 30, 20}));
        EXPECT_EQ(painter->calls[0].visible, *c.expectedVisible);
        EXPECT_EQ(painter->calls[0].flags, 1);
        EXPECT_EQ(painter->calls[0].clip, nullptr);
        EXPECT_EQ(painter->calls[0].brushStyle, BrushStyle::Solid);
    }
}

TEST(GraphicsContext, ClipStackIntersectsAndRestores)
{
    QImage img = whiteImage(100, 100);
    ImageCanvas canvas(img);
    // The base clip is separate from the clip region: with it set, hasClipRegion is still false
    // once the stack is empty.
    canvas.setBaseClip(Region::rect({0, 0, 100, 100}));
    TCanvasWrapperGraphicsContext context(canvas, QPoint(), TFloatPoint{96, 96}, std::nullopt);

    const Region first = Region::rect({0, 0, 50, 50});
    EXPECT_EQ(context.pushClipRgn(first), RegionType::SimpleRegion);
    // A push intersects with the clip in force instead of replacing it: {0, 0, 50, 50} and {30,
    // 30, 80, 80} leave {30, 30, 50, 50}.
    EXPECT_EQ(context.pushClipRgn(Region::rect({30, 30, 80, 80})), RegionType::SimpleRegion);
    ASSERT_TRUE(canvas.hasClipRegion());
    EXPECT_EQ(*canvas.clipRegion(), Region::rect({30, 30, 50, 50}));
    EXPECT_EQ(*context.getClipRgn(), Region::rect({30, 30, 50, 50}));

    // An empty intersection is still a stack entry and needs its own pop. The result tells the
    // caller that nothing would be visible.
    EXPECT_EQ(context.pushClipRgn(Region::rect({60, 60, 70, 70})), RegionType::NullRegion);
    EXPECT_EQ(context.popClipRgn(), RegionType::SimpleRegion);
    EXPECT_EQ(context.popClipRgn(), RegionType::SimpleRegion);
    EXPECT_EQ(*canvas.clipRegion(), first);
    // The last pop leaves the canvas without a clip region. It reports SimpleRegion, not
    // NullRegion, because an absent clip means the whole area, not an empty one.
    EXPECT_EQ(context.popClipRgn(), RegionType::SimpleRegion);
    EXPECT_FALSE(canvas.hasClipRegion());
    EXPECT_EQ(context.getClipRgn(), nullptr);
    try {
        context.popClipRgn();
        FAIL() << "pop of an empty stack did not raise";
    } catch (const EGraphicsOpeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ClipStack empty"));
    }
}

// Regions are pushed in the canvas's logical coordinates, while the canvas holds its clip in
// device coordinates. The context therefore shifts them by the canvas origin, here from (0, 0) to
// (20, 10).
TEST(GraphicsContext, ClipRegionsFollowTheCanvasOrigin)
{
    QImage img = whiteImage(60, 60);
    ImageCanvas canvas(img);
    canvas.setOrigin(QPoint(20, 10));
    TCanvasWrapperGraphicsContext context(canvas, QPoint(), TFloatPoint{254, 254}, std::nullopt);
    context.pushClipRgn(Region::rect({0, 0, 10, 10}));
    EXPECT_EQ(canvas.clipRegion()->boundingRect(), (DeviceRect{20, 10, 30, 20}));
    CanvasBrush black;
    black.color = 0;
    canvas.setBrush(black);
    // Minus the origin this is the whole 60 x 60 device area, so the clip alone decides which
    // pixels turn black. Column 30 is the exclusive right edge and stays white.
    canvas.fillRect({-20, -10, 40, 50});
    EXPECT_EQ(QColor(img.pixel(20, 10)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(30, 10)), QColor(Qt::white));
    context.popClipRgn();
}

// The destructor gives the clip back without raising, since it may run while another exception is
// unwinding. Code that wants to hear about missing pops has to call checkClipBalance before that.
TEST(GraphicsContext, DestroyedWithRegionsLeftRestoresSilently)
{
    QImage img = whiteImage(20, 20);
    ImageCanvas canvas(img);
    {
        TCanvasWrapperGraphicsContext context(canvas, QPoint(), TFloatPoint{96, 96}, std::nullopt);
        context.pushClipRgn(Region::rect({0, 0, 5, 5}));
        context.pushClipRgn(Region::rect({1, 1, 5, 5}));
    }
    EXPECT_FALSE(canvas.hasClipRegion());

    // After a complete pass the imbalance is reported, with the clip already given back.
    TCanvasWrapperGraphicsContext context(canvas, QPoint(), TFloatPoint{96, 96}, std::nullopt);
    context.pushClipRgn(Region::rect({0, 0, 5, 5}));
    try {
        context.checkClipBalance();
        FAIL() << "imbalance not reported";
    } catch (const EGraphicsOpeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ClipStack not Empty"));
    }
    // The stack is emptied before the exception leaves checkClipBalance, so a second call finds it
    // balanced and does not raise.
    EXPECT_EQ(context.clipDepth(), 0);
    EXPECT_FALSE(canvas.hasClipRegion());
    EXPECT_NO_THROW(context.checkClipBalance());
}

TEST(CanvasWrapper, ClipAreasAreReportedWithoutBlockingAndIgnored)
{
    // The wrapper is not given this object, yet its messages arrive here, so it has to exist
    // before the first clip call.
    ScriptedUserPrompts prompts;
    QImage img = whiteImage(40, 40);
    {
        ImageCanvas canvas(img);
        TCanvasWrapper wrapper(canvas, QPoint(), TFloatPoint{254, 254});
        EXPECT_FALSE(wrapper.isRecording());
        // The immediate wrapper has no records to select by tag, so setting one has no effect and
        // the tag reads as 0.
        wrapper.setTag(3);
        EXPECT_EQ(wrapper.getTag(), 0);
        wrapper.pushClipArea({0, 0, 1, 1});
        wrapper.addElement(std::make_unique<FillElement>(TFloatRect{0, 0, 4, 4}, 0x0000FF));
        wrapper.popClipArea();
        EXPECT_FALSE(canvas.hasClipRegion());
    }
    // Drawn unclipped: the whole 40 x 40 pixels, not the first 10 x 10.
    EXPECT_EQ(QColor(img.pixel(39, 39)), QColor(Qt::red));
    // One entry for the push and one for the pop. They are of the Posted kind, so drawing goes on
    // without waiting for an answer.
    ASSERT_EQ(prompts.log().size(), 2u);
    EXPECT_EQ(prompts.log()[0].kind, ScriptedUserPrompts::Entry::Posted);
    EXPECT_EQ(prompts.log()[0].text, QStringLiteral("TCanvasWrapper.pushClipArea not supported"));
    EXPECT_EQ(prompts.log()[1].text, QStringLiteral("TCanvasWrapper.popClipArea not supported"));
}
