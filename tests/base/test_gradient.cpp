// Gradient fills rendered into images and checked at chosen pixels.

#include "base/GradientPaint.h"
#include "base/GraphicsOpe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Colours have red in the lowest byte and blue in the third, the reverse of QRgb.
constexpr ColorRef kRed = 0x0000FF;
constexpr ColorRef kBlue = 0xFF0000;
constexpr ColorRef kWhite = 0xFFFFFF;
constexpr ColorRef kBlack = 0x000000;

// White marks pixels that were not painted. The gradients drawn in these tests contain no white,
// so the two cannot be confused.
QImage whiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// The pixel goes through QColor because QRgb and ColorRef order their bytes differently. The
// position must lie inside the image.
ColorRef at(const QImage& img, int x, int y)
{
    return qColorToColorRef(QColor(img.pixel(x, y)));
}

// The defaults give a bare gradient: a solid brush lets it fill, and pen width 0 leaves the
// outline out.
struct Style {
    int penWidth = 0;
    PenStyle penStyle = PenStyle::Solid;
    BrushStyle brushStyle = BrushStyle::Solid;
};

// Paints one gradient shape with the canvas pen and brush given.
QImage paint(int kind, int pattern, const TRect& rect, bool fixedBands, QSize size, Style style = {},
             int corner = 20)
{
    QImage img = whiteImage(size.width(), size.height());
    ImageCanvas canvas(img);
    CanvasPen pen;
    pen.color = kBlack;
    pen.width = style.penWidth;
    pen.style = style.penStyle;
    canvas.setPen(pen);
    CanvasBrush brush;
    // Green does not occur between red and blue, so a fill made with this brush instead of a
    // gradient colour would show in the comparisons.
    brush.color = 0x00FF00;
    brush.style = style.brushStyle;
    canvas.setBrush(brush);
    // Kind 0 is a rectangle, 1 a rounded rectangle and 2 an ellipse. Patterns 0 and 1 are straight
    // bands stepping down and across, 2 and 3 run along the diagonals, 4 is made of concentric
    // rectangles and 5 of concentric ellipses.
    GradientShape(kind, pattern, canvas, rect, fixedBands, kRed, kBlue, corner, corner);
    return img;
}

} // namespace

TEST(Gradient, ColourAtAPosition)
{
    struct Case {
        ColorRef start, end;
        int p, e;
        ColorRef expected;
    };
    // Each channel moves by a truncated share of its difference. Half of 255 is 127, so red falls
    // to 255 - 127 = 128 (0x80) while blue rises to 127 (0x7F), which gives 0x7F0080.
    const Case cases[] = {
        {kRed, kBlue, 50, 100, 0x7F0080},
        {kRed, kBlue, 0, 100, kRed},
        {kRed, kBlue, 100, 100, kBlue},
        {kRed, kBlue, 7, 0, kRed},             // empty extent: the start colour
        {0x102030, 0x102030, 33, 100, 0x102030},
        {0x000000, 0xFFFFFF, 1, 3, 0x555555},  // truncated
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradientColorAt(c.start, c.end, c.p, c.e), c.expected) << c.p << "/" << c.e;
    // A band that is not fixed takes a twentieth of the extent but at least one pixel: 100 gives
    // 5, and 7 still gives 1. A width of 0 would keep a loop that steps by bands from advancing.
    EXPECT_EQ(GradientBandWidth(false, 100), 5);
    EXPECT_EQ(GradientBandWidth(true, 100), 10);
    EXPECT_EQ(GradientBandWidth(false, 7), 1);
}

TEST(Gradient, StraightBandsFollowTheExtent)
{
    struct Case {
        int pattern;
        bool fixed;
        int band;
    };
    const Case cases[] = {{0, false, 5}, {0, true, 10}, {1, false, 5}, {1, true, 10}};
    for (const Case& c : cases) {
        // The trace number joins both settings: 11 is pattern 1 with fixed bands.
        SCOPED_TRACE(c.pattern * 10 + c.fixed);
        const bool vertical = c.pattern == 0;
        // The side along the gradient is 100 pixels and the other one 60, so a mix-up of the axes
        // would give wrong colours.
        const TRect rect = vertical ? TRect{10, 20, 70, 120} : TRect{20, 10, 120, 70};
        const QImage img = paint(0, c.pattern, rect, c.fixed, QSize(140, 140));
        int changes = 0;
        // The top byte is set, which no expected colour has, so the first band counts as a change
        // too.
        ColorRef previous = 0xFFFFFFFF;
        for (int p = 0; p < 100; ++p) {
            // Integer division drops p to the start of its band: with 5-pixel bands, p = 7 gives 7
            // / 5 * 5 = 5. The whole band has the colour of its first row or column.
            const ColorRef expected = GradientColorAt(kRed, kBlue, p / c.band * c.band, 100);
            const ColorRef got = vertical ? at(img, 40, 20 + p) : at(img, 20 + p, 40);
            ASSERT_EQ(got, expected) << p;
            changes += got != previous;
            previous = got;
        }
        // Neighbouring bands differ in colour, so the changes equal the bands: 20 of 5 pixels or
        // 10 of 10 pixels.
        EXPECT_EQ(changes, 100 / c.band);
        // Nothing outside the rectangle.
        EXPECT_EQ(vertical ? at(img, 40, 19) : at(img, 19, 40), kWhite);
        EXPECT_EQ(vertical ? at(img, 40, 120) : at(img, 120, 40), kWhite);
    }
}

TEST(Gradient, DiagonalPatternsRunAlongTheDiagonals)
{
    const int w = 60, h = 40;
    const TRect rect{10, 10, 10 + w, 10 + h};
    for (int pattern : {2, 3}) {
        SCOPED_TRACE(pattern);
        const QImage img = paint(0, pattern, rect, false, QSize(80, 60));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The position runs over w + h = 100 steps. Pattern 3 counts from the top left
                // corner. Pattern 2 counts from the bottom left, where x = 0 and y = 39 give 0 +
                // 40 - 39 = 1, still in the first band, and ends at the top right with 59 + 40 - 0
                // = 99.
                const int pos = pattern == 3 ? x + y : x + h - y;
                ASSERT_EQ(at(img, 10 + x, 10 + y), GradientColorAt(kRed, kBlue, pos / 5 * 5, w + h)) << x << "," << y;
            }
        }
        if (pattern == 3) {
            EXPECT_EQ(at(img, 10, 10), kRed);  // top left
        } else {
            EXPECT_EQ(at(img, 10, 10 + h - 1), kRed);  // bottom left
        }
        EXPECT_EQ(at(img, 9, 20), kWhite);
        EXPECT_EQ(at(img, 10 + w, 20), kWhite);
    }
}

TEST(Gradient, ConcentricPatterns)
{
    // Concentric rectangles: start colour at the edge, the last band at the centre.
    const QImage rects = paint(0, 4, {0, 0, 100, 60}, false, QSize(110, 70));
    EXPECT_EQ(at(rects, 0, 30), kRed);
    EXPECT_EQ(at(rects, 50, 0), kRed);
    // Rings step along the longer half side, 50 pixels, in bands of 5, so the last one starts at
    // 45 and covers the centre. Column 6 lies inside the ring that starts at 5 but outside the one
    // at 10.
    EXPECT_EQ(at(rects, 50, 30), GradientColorAt(kRed, kBlue, 45, 50));
    EXPECT_EQ(at(rects, 6, 30), GradientColorAt(kRed, kBlue, 5, 50));

    // Concentric ellipses on a rectangle reach into its corners; on an ellipse they start at
    // the ellipse's own edge and the corners stay as they were.
    const QImage onRect = paint(0, 5, {0, 0, 100, 60}, false, QSize(110, 70));
    EXPECT_NE(at(onRect, 1, 1), kWhite);
    EXPECT_NE(at(onRect, 98, 58), kWhite);
    // The right edge is exclusive, so column 100 is the first one outside.
    EXPECT_EQ(at(onRect, 100, 30), kWhite);
    const QImage onEllipse = paint(2, 5, {0, 0, 100, 60}, false, QSize(110, 70));
    EXPECT_EQ(at(onEllipse, 1, 1), kWhite);
    EXPECT_EQ(at(onEllipse, 1, 30), kRed);
    EXPECT_EQ(at(onEllipse, 50, 30), GradientColorAt(kRed, kBlue, 45, 50));
}

TEST(Gradient, OutlineDependsOnPenAndBrush)
{
    const TRect rect{10, 10, 60, 50};
    struct Case {
        const char* name;
        Style style;
        ColorRef edge;      // pixel on the left edge
        ColorRef interior;  // pixel inside
    };
    const Case cases[] = {
        {"clear brush: outline only", {1, PenStyle::Solid, BrushStyle::Clear}, kBlack, kWhite},
        {"pen width 0: no outline", {0, PenStyle::Solid, BrushStyle::Solid}, kRed, kRed},
        {"clear pen: no outline", {2, PenStyle::Clear, BrushStyle::Solid}, kRed, kRed},
        {"pen width 1: outlined", {1, PenStyle::Solid, BrushStyle::Solid}, kBlack, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pattern 1: the left columns have the start colour.
        const QImage img = paint(0, 1, rect, false, QSize(70, 60), c.style);
        // A one-pixel outline covers column 10 alone: column 11 already shows the interior, and
        // column 9 must stay untouched.
        EXPECT_EQ(at(img, 10, 30), c.edge);
        EXPECT_EQ(at(img, 11, 30), c.interior);
        EXPECT_EQ(at(img, 9, 30), kWhite);
    }
    // A rounded rectangle keeps its corners clear.
    const QImage round = paint(1, 0, rect, false, QSize(70, 60), {}, 30);
    EXPECT_EQ(at(round, 10, 10), kWhite);
    EXPECT_EQ(at(round, 35, 10), kRed);
}

TEST(Gradient, CanvasStateComesBack)
{
    QImage img = whiteImage(80, 80);
    ImageCanvas canvas(img);
    CanvasPen pen;
    pen.color = 0x123456;
    pen.width = 2;
    pen.mode = PenMode::Copy;
    canvas.setPen(pen);
    CanvasBrush brush;
    brush.color = 0x00FF00;
    canvas.setBrush(brush);
    // The clip ends at column 40 while the shapes reach to 70, so each of them crosses its edge.
    const Region clip = Region::rect({0, 0, 40, 80});
    canvas.selectClipRegion(&clip);
    for (int kind : {0, 1, 2}) {
        for (int pattern = 0; pattern < 6; ++pattern) {
            // Even patterns use fixed bands and odd ones do not, which covers both modes without a
            // further loop.
            GradientShape(kind, pattern, canvas, {10, 10, 70, 70}, pattern % 2 == 0, kRed, kBlue, 12, 12);
            EXPECT_EQ(canvas.pen(), pen);
            EXPECT_EQ(canvas.brush(), brush);
            // The next line dereferences the clip region, so the test has to stop here if there is
            // none.
            ASSERT_TRUE(canvas.hasClipRegion());
            EXPECT_EQ(*canvas.clipRegion(), clip);
        }
    }
    // Nothing was painted outside the clip that was in force.
    EXPECT_EQ(at(img, 50, 50), kWhite);
}

TEST(Gradient, EmptyAndVeryWideBoxes)
{
    for (int pattern = 0; pattern < 6; ++pattern) {
        SCOPED_TRACE(pattern);
        // The box has a height but no width, as left and right are both 5.
        const QImage empty = paint(0, pattern, {5, 5, 5, 50}, false, QSize(20, 60));
        EXPECT_EQ(empty, whiteImage(20, 60));
    }
    // Wider than one chunk of pixels can hold a row of: at least one row per chunk.
    const int w = 700000;
    const QImage wide = paint(0, 3, {0, 0, w, 3}, true, QSize(w, 3));
    EXPECT_EQ(at(wide, 0, 0), kRed);
    EXPECT_EQ(at(wide, 5, 2), kRed);
    // The last pixel is at position (w - 1) + 2 = 700001 of w + 3 = 700003, so its band starts at
    // 700000.
    EXPECT_EQ(at(wide, w - 1, 2), GradientColorAt(kRed, kBlue, (w + 1) / 10 * 10, w + 3));
}

TEST(Gradient, PublicEntriesDrawTheirShapes)
{
    QImage a = whiteImage(70, 60);
    QImage b = whiteImage(70, 60);
    {
        ImageCanvas canvas(a);
        CanvasPen pen;
        pen.width = 0;
        canvas.setPen(pen);
        GradientEllipse(0, canvas, {10, 10, 60, 50}, nullptr, false, kRed, kBlue);
    }
    {
        ImageCanvas canvas(b);
        CanvasPen pen;
        pen.width = 0;
        canvas.setPen(pen);
        GradientRoundRect(0, canvas, {10, 10, 60, 50}, nullptr, false, kRed, kBlue, 16, 16);
    }
    EXPECT_EQ(at(a, 11, 11), kWhite);  // outside the ellipse
    // The extent is 40 rows and a twentieth of it is 2, hence a first band of two rows.
    EXPECT_EQ(at(a, 35, 11), kRed);  // first band: rows 10 and 11
    EXPECT_EQ(at(b, 10, 10), kWhite);  // rounded corner
    EXPECT_NE(at(b, 12, 20), kWhite);
}

TEST(Gradient, EveryPatternStaysWithinEveryShape)
{
    const TRect rect{7, 9, 87, 59};
    // The index is the kind passed to paint, so the order of these entries must not change.
    const Region shapes[] = {
        Region::rect(rect),
        Region::roundRect(rect, 24, 24),
        Region::ellipse(rect),
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (int pattern = 0; pattern < 6; ++pattern) {
            SCOPED_TRACE(kind * 10 + pattern);
            const QImage img = paint(kind, pattern, rect, false, QSize(100, 70), {}, 24);
            int inside = 0, painted = 0, outsidePainted = 0;
            for (int y = 0; y < img.height(); ++y) {
                for (int x = 0; x < img.width(); ++x) {
                    const bool in = shapes[kind].contains(x, y);
                    const bool ink = at(img, x, y) != kWhite;
                    inside += in;
                    painted += in && ink;
                    outsidePainted += !in && ink;
                }
            }
            // Paint outside the shape is not tolerated at all, whereas up to a tenth of the inside
            // may stay white.
            EXPECT_EQ(outsidePainted, 0);
            EXPECT_GT(painted, inside * 9 / 10);
        }
    }
}

TEST(Gradient, ShapesFarTallerThanTheCanvasAreFilledWhereTheyShow)
{
    // A 100 by 100 canvas looking at the middle of shapes 400,000 pixels tall (a zoomed-in
    // object): the visible part is filled with the colours of the whole shape's extent.
    const TRect rect{-50, -200000, 150, 200000};
    for (int kind = 0; kind < 3; ++kind) {
        for (int pattern : {0, 1, 4}) {
            SCOPED_TRACE(kind * 10 + pattern);
            const QImage img = paint(kind, pattern, rect, false, QSize(100, 100), {}, 60);
            // Pattern 0: row 0 sits half way down, at the start of band 10 of 20; pattern 1:
            // column 50 is position 100 of 200, the start of a band.
            const ColorRef middle = pattern == 0 ? GradientColorAt(kRed, kBlue, 200000, 400000)
                                  : pattern == 1 ? GradientColorAt(kRed, kBlue, 100, 200)
                                                 : ColorRef(0);
            // Nine samples: the corners, the middles of the edges and the centre. Pattern 4 is
            // checked only for being painted; its entry in middle is not compared.
            for (int y : {0, 50, 99}) {
                for (int x : {0, 50, 99}) {
                    ASSERT_NE(at(img, x, y), kWhite) << x << "," << y;
                    // A band of pattern 0 is 400000 / 20 = 20000 rows high, so the 100 visible
                    // rows share one colour.
                    if (pattern == 0) {
                        ASSERT_EQ(at(img, x, y), middle) << x << "," << y;
                    }
                }
            }
            if (pattern == 1) {
                EXPECT_EQ(at(img, 50, 50), middle);
            }
        }
    }
    // The same shapes made as regions inside a window have exactly the window's pixels.
    const DeviceRect window{0, 0, 100, 100};
    EXPECT_EQ(Region::ellipse(rect, &window).boundingRect(), window);
    EXPECT_EQ(Region::roundRect(rect, 60, 60, &window).boundingRect(), window);
    // The window lies wholly inside the ellipse, so what remains is a single rectangle.
    EXPECT_EQ(Region::ellipse(rect, &window).type(), RegionType::SimpleRegion);
}

namespace {

// A canvas that counts the shapes it is asked to draw.
class CountingCanvas : public ImageCanvas {
public:
    using ImageCanvas::ImageCanvas;
    // Each override counts and then lets ImageCanvas draw, so counting does not alter the picture.
    void ellipse(const DeviceRect& rect) override
    {
        ++shapes;
        ImageCanvas::ellipse(rect);
    }
    void rectangle(const DeviceRect& rect) override
    {
        ++shapes;
        ImageCanvas::rectangle(rect);
    }
    void fillRect(const DeviceRect& rect) override
    {
        ++fills;
        ImageCanvas::fillRect(rect);
    }
    // Ellipses and rectangles share this counter because the ring tests limit both alike; fillRect
    // has its own for the straight bands.
    int shapes = 0;
    int fills = 0;
};

// Concentric patterns drawn ring by ring, every ring over the whole shape, as the pattern
// defines them: the picture the drawing of only the visible rings must match.
QImage concentricRingByRing(int kind, int pattern, const TRect& rect, bool fixedBands, ColorRef start, ColorRef end,
                            QSize size, const DeviceRect& clip)
{
    QImage img = whiteImage(size.width(), size.height());
    ImageCanvas canvas(img);
    const Region within = Region::rect(clip);
    canvas.selectClipRegion(&within);
    // Kind 1 would be treated as a plain rectangle here; the cases below use kinds 0 and 2 only.
    const Region shape = kind == 2 ? Region::ellipse(rect) : Region::rect(rect);
    // The shape is combined with the window already selected, so rings drawn over the whole shape
    // leave pixels only where both allow it.
    canvas.extSelectClipRegion(&shape, Region::CombineMode::And);
    CanvasPen pen;
    pen.style = PenStyle::Clear;
    pen.width = 0;
    canvas.setPen(pen);
    long long l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // An ellipse inscribed in the rectangle would miss its corners. Enlarged about the centre by
    // the square root of 2 it passes through them: a half width of 50 becomes 70.7, rounded to 71.
    if (pattern == 5 && kind != 2) {
        const long long cx = (l + r) / 2, cy = (t + b) / 2;
        const long long dx = std::llround(std::sqrt(2.0L) * ((r - l) / 2.0L));
        const long long dy = std::llround(std::sqrt(2.0L) * ((b - t) / 2.0L));
        l = cx - dx, t = cy - dy, r = cx + dx, b = cy + dy;
    }
    const long long hx = (r - l) / 2, hy = (b - t) / 2;
    const bool alongX = hy < hx;
    // Rings step along the longer half axis, and the shorter one is scaled to match, so both close
    // in on the centre together.
    const long long major = alongX ? hx : hy, minor = alongX ? hy : hx;
    // The band width comes from the shape's own rectangle, even where the ellipse was enlarged
    // beyond it.
    const int band = GradientBandWidth(fixedBands, alongX ? rect.width() : rect.height());
    // The outermost ring comes first, and each later one paints over its middle; in the reverse
    // order only the largest would remain. If major is 0 the loop does not run, so the divisions
    // by it are never reached.
    for (long long p = 0; p < major; p += band) {
        // With half sides 57 and 40, p = 10 gives 10 * 40 / 57 = 7: the ring moves in by 10 pixels
        // at the sides and by 7 at top and bottom.
        const long long c = p * minor / major;
        const long long bx = alongX ? p : c, by = alongX ? c : p;
        const DeviceRect ring{qint32(l + bx), qint32(t + by), qint32(r - bx), qint32(b - by)};
        if (ring.right < ring.left || ring.bottom < ring.top)
            break;
        CanvasBrush brush;
        brush.color = GradientColorAt(start, end, p, major);
        canvas.setBrush(brush);
        if (pattern == 4)
            canvas.rectangle(ring);
        else
            canvas.ellipse(ring);
    }
    return img;
}

} // namespace

TEST(Gradient, ConcentricRingsAreDrawnOnlyWhereTheyShowAndOncePerColour)
{
    struct Case {
        const char* name;
        int kind, pattern;
        TRect rect;
        bool fixedBands;
        ColorRef start, end;
        DeviceRect clip;
    };
    const QSize size(120, 90);
    const DeviceRect whole{0, 0, 120, 90};
    const Case cases[] = {
        {"rectangles, whole", 0, 4, {4, 6, 114, 86}, false, kRed, kBlue, whole},
        {"rectangles, fixed bands, tall", 0, 4, {30, 2, 80, 88}, true, 0x00FF00, 0x0000FF, whole},
        {"ellipse, whole", 2, 5, {3, 5, 117, 85}, true, kRed, kBlue, whole},
        {"ellipses on a rectangle, corner window", 0, 5, {10, 10, 110, 80}, true, kRed, kBlue, {70, 50, 120, 90}},
        {"ellipse, window off centre", 2, 5, {-40, -60, 200, 150}, true, 0x204060, 0xF0E0D0, {5, 5, 60, 40}},
        {"ellipse, window inside the middle rings", 2, 5, {-300, -200, 420, 290}, true, kRed, kBlue, {40, 30, 80, 60}},
        {"ellipse, few colours, many rings", 2, 5, {-500, -400, 620, 490}, true, 0x101010, 0x141414, whole},
        {"rectangles far larger than the canvas", 0, 4, {-3000, -2500, 3120, 2590}, true, 0x00FFFF, kBlue, whole},
        {"one colour", 2, 5, {3, 5, 117, 85}, true, kRed, kRed, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage expected =
            concentricRingByRing(c.kind, c.pattern, c.rect, c.fixedBands, c.start, c.end, size, c.clip);
        QImage img = whiteImage(size.width(), size.height());
        CountingCanvas canvas(img);
        const Region within = Region::rect(c.clip);
        canvas.selectClipRegion(&within);
        CanvasPen pen;
        pen.width = 0;
        canvas.setPen(pen);
        GradientShape(c.kind, c.pattern, canvas, c.rect, c.fixedBands, c.start, c.end);
        // Compares the whole image, including the pixels outside the clip that must stay white.
        EXPECT_EQ(img, expected);
        // Never more shapes than colours the pattern has.
        int colours = 1;
        // A new colour needs a step of at least 1 in some channel, so the start colour plus the
        // sum of the channel differences is an upper limit. From 0x101010 to 0x141414 that is 1 +
        // 3 * 4 = 13, and for equal colours it is 1.
        for (int shift : {0, 8, 16})
            colours += std::abs(int((c.end >> shift) & 0xFF) - int((c.start >> shift) & 0xFF));
        EXPECT_LE(canvas.shapes, colours);
    }
}

TEST(Gradient, StraightBandsAreFilledOnlyWhereTheyShow)
{
    // Ten-pixel bands across shapes 400,000 pixels long (a zoomed-in or printed object) seen
    // through a 100 by 100 canvas, whole or through a window starting inside a band: every
    // pixel has the colour of its band on the whole shape's grid, and only the bands that meet
    // the window are filled.
    struct Case {
        const char* name;
        int kind, pattern;
        TRect rect;
        DeviceRect clip;
    };
    const DeviceRect whole{0, 0, 100, 100};
    const Case cases[] = {
        {"rectangle, tall, vertical bands", 0, 0, {-50, -200003, 150, 199997}, whole},
        {"rectangle, wide, horizontal bands", 0, 1, {-200003, -50, 199997, 150}, whole},
        {"ellipse, tall, window inside a band", 2, 0, {-50, -200003, 150, 199997}, {20, 34, 70, 77}},
        {"round rectangle, wide, window", 1, 1, {-200003, -50, 199997, 150}, {21, 10, 66, 90}},
        {"rectangle ending inside the canvas", 0, 0, {0, -399960, 100, 40}, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = whiteImage(100, 100);
        CountingCanvas canvas(img);
        const Region within = Region::rect(c.clip);
        canvas.selectClipRegion(&within);
        CanvasPen pen;
        pen.style = PenStyle::Clear;
        canvas.setPen(pen);
        GradientShape(c.kind, c.pattern, canvas, c.rect, true, kRed, kBlue, 60, 60);
        const bool vertical = c.pattern == 0;
        // Edge and extent are those of the whole shape, not of the window, so the band grid stays
        // put when the window moves.
        const int edge = vertical ? c.rect.top : c.rect.left;
        const int extent = vertical ? c.rect.height() : c.rect.width();
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                // The shapes cover their windows on the other sides, so only the bottom edge needs
                // a test. It matters in the last case, which ends at row 40.
                const bool inside = x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom &&
                                    y < c.rect.bottom;
                const int pos = (vertical ? y : x) - edge;
                // In the first case row 0 is at 0 + 200003, so its band starts at 200000 of
                // 400000; row 7 is the first row of the next band.
                const ColorRef expected = inside ? GradientColorAt(kRed, kBlue, pos / 10 * 10, extent) : kWhite;
                ASSERT_EQ(at(img, x, y), expected) << x << "," << y;
            }
        }
        const int shown = vertical ? c.clip.height() : c.clip.width();
        // The whole bands that fit, plus one cut band at each end. The window of rows 34 to 76
        // shows 43 rows and allows 43 / 10 + 2 = 6 fills; its rows meet the five bands from 200030
        // to 200070.
        EXPECT_LE(canvas.fills, shown / 10 + 2);
    }
}

TEST(Gradient, ConcentricEllipseFarLargerThanTheCardDrawsAFewRings)
{
    // An ellipse of 193,000 pixels (164 m at 30 dpi) with 10-pixel bands has 9,650 rings; a
    // 100 by 100 canvas looking at its middle, its edge and past it needs a few of them.
    const TRect rect{-96500, -96500, 96500, 96500};
    // The last view lies on the rim along the diagonal: 96500 divided by the square root of 2 is
    // about 68236, which falls inside a window starting at 68200.
    for (const QPoint view : {QPoint(0, 0), QPoint(96450, 0), QPoint(100000, 0), QPoint(68200, 68200)}) {
        SCOPED_TRACE(testing::Message() << view.x() << "," << view.y());
        QImage img = whiteImage(100, 100);
        CountingCanvas canvas(img);
        // The origin is the negated view, which brings that point of the shape to the canvas's top
        // left corner.
        canvas.setOrigin(-view);
        CanvasPen pen;
        pen.width = 0;
        canvas.setPen(pen);
        GradientShape(2, 5, canvas, rect, true, kRed, kBlue);
        // Red and blue change together in 255 steps over 96500 pixels, about 378 pixels a colour.
        // A 100-pixel window can meet ten or more rings but only a few colours, so rings of equal
        // colour must be drawn as one.
        EXPECT_LE(canvas.shapes, 3);
    }
}
