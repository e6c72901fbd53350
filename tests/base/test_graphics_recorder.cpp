// The recorder: replay at several resolutions, tags, visible rectangles, recorded clip areas,
// failures during replay, and banded replay against a whole-page replay.

#include "base/GradientPaint.h"
#include "base/GraphicsRecorder.h"

#include "GraphicsTestElements.h"

#include <gtest/gtest.h>

using graphicstest::FillElement;
using graphicstest::whiteImage;

namespace {

// Counts its drawings and keeps the device rectangle and the clip it saw.
struct Seen {
    // Adds up over successive replays, while the other fields keep what the latest drawing saw.
    int draws = 0;
    TRect rect;
    bool clipped = false;
    // An empty rectangle when the canvas had no clip region, so read it together with clipped.
    DeviceRect clipBounds;
};

// Writes into a Seen owned by the test, because the recorder takes ownership of the element
// itself. The Seen must outlive every replay.
class CountingElement : public TRectGraphicsElement {
public:
    CountingElement(const TFloatRect& box, Seen& seen) : TRectGraphicsElement(box), seen(seen) {}
    void drawOn(I_GraphicsContext& context) override
    {
        ++seen.draws;
        seen.rect = context.toDeviceRect(box);
        seen.clipped = context.getCanvas().hasClipRegion();
        seen.clipBounds = seen.clipped ? context.getCanvas().clipRegion()->boundingRect() : DeviceRect{};
    }

private:
    Seen& seen;
};

// A mixture of what drawing objects draw: outlines with wide pens, ellipses, lines, text, a
// clip of its own and a gradient.
class ShapeElement : public TRectGraphicsElement {
public:
    ShapeElement(const TFloatRect& box, int kind) : TRectGraphicsElement(box), kind(kind) {}
    // The drawing box holds everything drawn, the outer half of the wide pen included.
    void getDrawingBox(TFloatRect& out) const override
    {
        // The pen is 0.5 mm wide, so 0.25 mm of it falls outside the box and the 0.5 mm margin
        // covers that with room for rounding. Replay skips elements whose drawing box misses the
        // visible rectangle, so a box that is too small would lose pixels at band edges.
        out = {box.left - 0.5f, box.top - 0.5f, box.right + 0.5f, box.bottom + 0.5f};
    }
    void drawOn(I_GraphicsContext& context) override
    {
        Canvas& canvas = context.getCanvas();
        const TRect r = context.toDeviceRect(box);
        CanvasPen pen;
        pen.color = 0x203040 * (kind + 1);
        // Scaled like the shape itself: 0.5 mm at 203 pixels per inch is about 3.996, so 4 pixels.
        pen.width = context.toDeviceWidth(0.5f);
        canvas.setPen(pen);
        CanvasBrush brush;
        brush.color = 0x30A0C0 + kind * 0x101010;
        canvas.setBrush(brush);
        switch (kind) {
        case 0: canvas.rectangle(r); break;
        case 1: canvas.ellipse(r); break;
        case 2: canvas.roundRect(r, 30, 20); break;
        // A thin dotted pen replaces the wide one. The lines are drawn whole even when they start
        // outside a band, which keeps the dots in step from one band to the next.
        case 3:
            pen.width = 1;
            pen.style = PenStyle::Dot;
            canvas.setPen(pen);
            canvas.moveTo(r.left, r.top);
            canvas.lineTo(r.right, r.bottom);
            canvas.lineTo(r.left, r.bottom);
            break;
        case 4: {
            CanvasFont font;
            // At 203 pixels per inch 4 mm rounds to 32 pixels, so the height is -32.
            font.height = -context.toDeviceHeight(4.0f);
            canvas.setFont(font);
            canvas.textOut(r.left, r.top, QStringLiteral("Band ばんど"));
            break;
        }
        case 5:
            // Pushed through the context, so the ellipse is intersected with any recorded clip
            // area around the element. The pop below must match it, or the following elements
            // would be drawn with this clip.
            context.pushClipRgn(Region::ellipse(r));
            brush.color = 0x00FF00;
            canvas.setBrush(brush);
            canvas.fillRect(r);
            context.popClipRgn();
            break;
        default:
            // Kind 6 passes 2 and 2 as the first two arguments, kind 7 passes 1 and 3, and kind 8
            // passes 1 and 4.
            GradientShape(kind == 6 ? 2 : 1, kind - 6 + 2, canvas, r, false, 0x0000FF, 0xFF0000, 40, 40);
            break;
        }
    }

private:
    int kind;
};

// Has an ordinary box from its base class, so replay reaches drawOn and the failure comes from the
// drawing.
class ThrowingElement : public TRectGraphicsElement {
public:
    using TRectGraphicsElement::TRectGraphicsElement;
    void drawOn(I_GraphicsContext&) override { throw EGraphicsOpeException(QStringLiteral("broken element")); }
};

} // namespace

// Elements are kept in millimetres and converted anew at each replay, so one recording serves
// several resolutions. The red and blue fills overlap, which makes the order of the records part
// of the picture.
TEST(GraphicsRecorder, ReplaysAtAnyResolutionAsTheSamePicture)
{
    TGraphicsRecorder recorder;
    EXPECT_TRUE(recorder.isRecording());
    recorder.addElement(std::make_unique<FillElement>(TFloatRect{1.0f, 1.5f, 6.3f, 4.2f}, 0x0000FF));
    recorder.addElement(std::make_unique<FillElement>(TFloatRect{3.0f, 2.0f, 9.9f, 9.5f}, 0xFF0000));
    recorder.addElement(std::make_unique<FillElement>(TFloatRect{0.2f, 7.0f, 2.0f, 9.8f}, 0x00FF00));

    // 254 pixels per inch is 10 pixels per millimetre, 508 is 20: every edge lies on a pixel.
    QImage small = whiteImage(100, 100);
    QImage large = whiteImage(200, 200);
    {
        ImageCanvas canvas(small);
        recorder.playOn(canvas, TFloatPoint{254, 254}, std::nullopt, TFloatPoint{});
    }
    {
        ImageCanvas canvas(large);
        recorder.playOn(canvas, TFloatPoint{508, 508}, std::nullopt, TFloatPoint{});
    }
    // Fast scaling picks pixels without blending, so the halved picture can be compared for exact
    // equality.
    EXPECT_EQ(large.scaled(100, 100, Qt::IgnoreAspectRatio, Qt::FastTransformation), small);

    // The offset moves in millimetres and scales with the resolution.
    Seen at300, at600;
    TGraphicsRecorder probe;
    probe.addElement(std::make_unique<CountingElement>(TFloatRect{10, 20, 30, 40}, at300));
    QImage img = whiteImage(8, 8);
    ImageCanvas canvas(img);
    probe.playOn(canvas, TFloatPoint{300, 300}, std::nullopt, TFloatPoint{2.5f, -1.0f});
    // The next replay writes into the same Seen, so the values at 300 pixels per inch are copied
    // first.
    const Seen first = at300;
    probe.playOn(canvas, TFloatPoint{600, 600}, std::nullopt, TFloatPoint{2.5f, -1.0f});
    // The offset is added before scaling: (10 + 2.5) mm is 147.6 pixels, rounded to 148, and (20 -
    // 1) mm is 224.4, rounded to 224.
    EXPECT_EQ(first.rect, (TRect{148, 224, 384, 461}));
    for (int v : {0, 1, 2, 3}) {
        const int a = (&first.rect.left)[v];
        const int b = (&at300.rect.left)[v];
        // Doubling a rounded value also doubles its rounding error. Left is 147.64 and becomes
        // 148, twice that is 296, but at 600 pixels per inch 295.28 becomes 295.
        EXPECT_LE(std::abs(b - 2 * a), 1) << v;
    }
}

// setTag marks the elements added after it and creates no record. The recording is therefore four
// elements, one push and one pop, six records in all.
TEST(GraphicsRecorder, TagsSelectElementsAndSkipClipRecords)
{
    Seen untagged, two, twoAgain, five;
    TGraphicsRecorder recorder;
    recorder.addElement(std::make_unique<CountingElement>(TFloatRect{0, 0, 1, 1}, untagged));
    recorder.setTag(2);
    recorder.pushClipArea({0, 0, 2, 2});
    recorder.addElement(std::make_unique<CountingElement>(TFloatRect{0, 0, 1, 1}, two));
    recorder.setTag(5);
    recorder.addElement(std::make_unique<CountingElement>(TFloatRect{0, 0, 1, 1}, five));
    recorder.setTag(2);
    recorder.addElement(std::make_unique<CountingElement>(TFloatRect{0, 0, 1, 1}, twoAgain));
    recorder.popClipArea();
    EXPECT_EQ(recorder.getTag(), 2);
    EXPECT_EQ(recorder.recordCount(), 6);

    QImage img = whiteImage(50, 50);
    ImageCanvas canvas(img);
    // The arguments are ordered differently from playOn: here the offset comes before the
    // resolution. Both are TFloatPoint, so the compiler does not notice a swap.
    recorder.playTagOn(2, canvas, TFloatPoint{}, TFloatPoint{254, 254}, std::nullopt);
    EXPECT_EQ(untagged.draws, 0);
    EXPECT_EQ(five.draws, 0);
    EXPECT_EQ(two.draws, 1);
    EXPECT_EQ(twoAgain.draws, 1);
    EXPECT_FALSE(two.clipped);  // clip records are skipped with a tag

    recorder.playOn(canvas, TFloatPoint{254, 254}, std::nullopt, TFloatPoint{});
    EXPECT_EQ(untagged.draws, 1);
    EXPECT_EQ(five.draws, 1);
    EXPECT_EQ(two.draws, 2);
    // This element was recorded before the push, so the clip area does not reach it even in a full
    // replay.
    EXPECT_FALSE(untagged.clipped);
    EXPECT_TRUE(two.clipped);  // all records, clip areas included
    EXPECT_EQ(two.clipBounds, (DeviceRect{0, 0, 20, 20}));
    EXPECT_TRUE(five.clipped);
    EXPECT_FALSE(canvas.hasClipRegion());
}

// Visibility is decided from the drawing box in device pixels and the rectangle passed to playOn,
// not from the size of the image, which is just 10 x 10 here.
TEST(GraphicsRecorder, ElementsOutsideTheVisibleRectangleAreNotDrawn)
{
    Seen inside, across, outside, line;
    TGraphicsRecorder recorder;
    recorder.addElement(std::make_unique<CountingElement>(TFloatRect{1, 1, 2, 2}, inside));     // 10..20
    recorder.addElement(std::make_unique<CountingElement>(TFloatRect{1, 2, 2, 6}, across));     // 20..60
    recorder.addElement(std::make_unique<CountingElement>(TFloatRect{1, 6, 2, 8}, outside));    // 60..80
    recorder.addElement(std::make_unique<CountingElement>(TFloatRect{0, 3, 9, 3}, line));       // no height
    QImage img = whiteImage(10, 10);
    ImageCanvas canvas(img);
    recorder.playOn(canvas, TFloatPoint{254, 254}, TRect{0, 0, 100, 40}, TFloatPoint{});
    EXPECT_EQ(inside.draws, 1);
    EXPECT_EQ(across.draws, 1);
    EXPECT_EQ(outside.draws, 0);
    // A horizontal line has a box without height, at y = 30. A plain test for a non-empty
    // intersection would drop it, so such boxes need to count as visible when they lie inside.
    EXPECT_EQ(line.draws, 1);

    recorder.playOn(canvas, TFloatPoint{254, 254}, std::nullopt, TFloatPoint{});
    EXPECT_EQ(outside.draws, 1);

    TGraphicsRecorder empty;
    EXPECT_NO_THROW(empty.playOn(canvas, TFloatPoint{254, 254}, TRect{0, 0, 1, 1}, TFloatPoint{}));
}

// Clip areas are stored in millimetres among the elements and become pushes and pops on the
// context at replay. In pixels {10, 10, 30, 30} and {20, 0, 50, 50} meet in {20, 10, 30, 30}.
TEST(GraphicsRecorder, RecordedClipAreasApplyOnReplay)
{
    TGraphicsRecorder recorder;
    recorder.pushClipArea({1, 1, 3, 3});
    recorder.pushClipArea({2, 0, 5, 5});
    recorder.addElement(std::make_unique<FillElement>(TFloatRect{0, 0, 5, 5}, 0x0000FF));
    recorder.popClipArea();
    recorder.popClipArea();
    recorder.addElement(std::make_unique<FillElement>(TFloatRect{4, 4, 5, 5}, 0xFF0000));
    QImage img = whiteImage(50, 50);
    {
        ImageCanvas canvas(img);
        recorder.playOn(canvas, TFloatPoint{254, 254}, std::nullopt, TFloatPoint{});
        EXPECT_FALSE(canvas.hasClipRegion());
    }
    // Red only where both clip areas meet (20..30), blue after both pops.
    EXPECT_EQ(QColor(img.pixel(20, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(29, 29)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(19, 15)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(30, 15)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(45, 45)), QColor(Qt::blue));
}

// A failed replay must leave both sides usable: the recording keeps its records and the canvas
// loses the clips that were pushed.
TEST(GraphicsRecorder, FailuresDuringReplay)
{
    QImage img = whiteImage(50, 50);
    ImageCanvas canvas(img);
    struct Case {
        const char* name;
        std::function<void(TGraphicsRecorder&)> record;
        QString message;
    };
    // In the first case the exception skips the recorded pop, so cleanup has to restore the clip.
    // In the second everything is drawn before the imbalance is reported. In the third the pop
    // finds an empty stack.
    const Case cases[] = {
        {"element throws inside a clip area",
         [](TGraphicsRecorder& r) {
             r.pushClipArea({0, 0, 1, 1});
             r.addElement(std::make_unique<ThrowingElement>(TFloatRect{0, 0, 1, 1}));
             r.popClipArea();
         },
         QStringLiteral("broken element")},
        {"push without pop",
         [](TGraphicsRecorder& r) {
             r.pushClipArea({0, 0, 1, 1});
             r.addElement(std::make_unique<FillElement>(TFloatRect{0, 0, 1, 1}, 0));
         },
         QStringLiteral("ClipStack not Empty")},
        {"pop without push", [](TGraphicsRecorder& r) { r.popClipArea(); }, QStringLiteral("ClipStack empty")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGraphicsRecorder recorder;
        c.record(recorder);
        const int count = recorder.recordCount();
        try {
            recorder.playOn(canvas, TFloatPoint{254, 254}, std::nullopt, TFloatPoint{});
            // Unlike FAIL, this does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const EGraphicsOpeException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(recorder.recordCount(), count);
        // The cases share one canvas, so a clip left behind here would also disturb the next case.
        EXPECT_FALSE(canvas.hasClipRegion());
    }
}

// If each record's destructor freed the next one, 600000 records would nest as many calls and
// could overflow the stack. Records have to be released in a loop.
TEST(GraphicsRecorder, LongRecordingIsFreedWithoutDeepRecursion)
{
    auto recorder = std::make_unique<TGraphicsRecorder>();
    for (int i = 0; i < 300000; ++i) {
        recorder->pushClipArea({0, 0, 1, 1});
        recorder->popClipArea();
    }
    EXPECT_EQ(recorder->recordCount(), 600000);
    // There is nothing to assert afterwards: the test passes if the process survives this.
    recorder.reset();
}

// Replays one recording onto a full page and then band by band, and requires identical pixels.
// Anything rounded or started relative to the band instead of the page would show as a difference.
TEST(GraphicsRecorder, BandedReplayMatchesTheWholePage)
{
    TGraphicsRecorder recorder;
    int kind = 0;
    int depth = 0;
    for (float y = 2.0f; y < 70.0f; y += 7.3f) {
        for (float x = 1.5f; x < 90.0f; x += 17.7f) {
            // Shapes are 9.6 mm high but rows are 7.3 mm apart, so neighbouring rows overlap and
            // the drawing order matters. The remainder runs through the nine kinds, 0 to 8.
            recorder.addElement(std::make_unique<ShapeElement>(TFloatRect{x, y, x + 15.1f, y + 9.6f}, kind % 9));
            ++kind;
        }
        // Clip areas that open and close across band edges.
        if (depth < 2) {
            // Pushed after a row is recorded, so it affects the rows that follow. The depth goes
            // 1, 2, 1, 2 and so on, which nests areas and keeps them open over several bands.
            recorder.pushClipArea({float(kind % 7), y - 2.0f, 90.0f - float(kind % 5), y + 40.0f});
            ++depth;
        } else {
            recorder.popClipArea();
            --depth;
        }
    }
    // Closes the areas still open, because a replay with unmatched pushes ends in an exception.
    for (; depth > 0; --depth)
        recorder.popClipArea();

    // One millimetre is about 7.99 pixels here, so edges fall between pixels and the rounding is
    // really put to the test.
    const TFloatPoint resolution{203.0f, 203.0f};
    const int width = 760;
    const int height = 600;
    QImage page = whiteImage(width, height);
    {
        ImageCanvas canvas(page, 203, 203);
        recorder.playOn(canvas, resolution, std::nullopt, TFloatPoint{});
    }
    // Two blank images would also be equal, so the page must contain something before the
    // comparison means anything.
    ASSERT_NE(page, whiteImage(width, height));

    QImage assembled = whiteImage(width, height);
    const int bandHeight = 77;  // does not divide the page
    int bands = 0;
    for (int top = 0; top < height; top += bandHeight, ++bands) {
        // The last band is shorter: 600 is 7 x 77 + 61, which makes eight bands.
        const int rows = std::min(bandHeight, height - top);
        QImage band = whiteImage(width, rows);
        {
            ImageCanvas canvas(band, 203, 203);
            // Moves page row top to row 0 of the band. The elements and the visible rectangle stay
            // in page coordinates: for the second band the origin is -77 and the visible rows are
            // 77 to 154.
            canvas.setOrigin(QPoint(0, -top));
            recorder.playOn(canvas, resolution, TRect{0, top, width, top + rows}, TFloatPoint{});
        }
        QPainter p(&assembled);
        // Copies the band's pixels as they are instead of blending them with the white page.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, top, band);
    }
    EXPECT_EQ(bands, 8);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            differing += assembled.pixel(x, y) != page.pixel(x, y);
    // Exact equality with no tolerance, and counting first means a failure tells how many pixels
    // differ.
    EXPECT_EQ(differing, 0);
}
