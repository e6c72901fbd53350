// Drawing geometry and state of the canvas: which pixels each call touches, pen modes,
// raster operations, clipping with a base clip, save/restore.

#include "platform/Canvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Paints small figures through a canvas onto a white image or widget and checks the result pixel
// by pixel. The helpers below build pens, brushes and white images and measure the ink, meaning
// whatever is no longer white, as a box, a count or a single colour. Many tests keep the canvas in
// an inner block so that it is gone before the image is read. Boxes given to the canvas are left,
// top, right, bottom with the last two excluded, while an expected QRect names its last pixels.
constexpr ColorRef kWhite = 0xFFFFFF;
constexpr ColorRef kBlack = 0x000000;
constexpr ColorRef kRed = 0x0000FF;
// Red is in the low byte and blue in the high one, the reverse of a QRgb, so raw image pixels must
// pass through at() before they are compared with these constants.
constexpr ColorRef kBlue = 0xFF0000;

QImage whiteImage(int w = 40, int h = 40)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

ColorRef at(const QImage& img, int x, int y)
{
    return qColorToColorRef(QColor(img.pixel(x, y)));
}

// The bounding box of the pixels that are not white.
QRect inkBox(const QImage& img)
{
    // The box starts as a null QRect, and uniting that with the first inked pixel gives just that
    // pixel. An image without ink therefore returns a null box.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (at(img, x, y) != kWhite)
                box |= QRect(x, y, 1, 1);
    return box;
}

int inkCount(const QImage& img)
{
    // Each comparison adds 0 or 1. Something drawn in white is not counted, so tests that measure
    // ink must paint in another colour.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += at(img, x, y) != kWhite;
    return n;
}

// Fields not listed here keep the defaults of CanvasPen. Equal arguments give equal pens, which
// the save and restore test uses to compare states.
CanvasPen pen(ColorRef color, int width, PenStyle style = PenStyle::Solid, PenMode mode = PenMode::Copy)
{
    CanvasPen p;
    p.color = color;
    p.width = width;
    p.style = style;
    p.mode = mode;
    return p;
}

CanvasBrush brush(ColorRef color, BrushStyle style = BrushStyle::Solid)
{
    CanvasBrush b;
    b.color = color;
    b.style = style;
    return b;
}

} // namespace

// Draws one 10 by 10 box with each shape call and compares the extent of the ink. With a clear
// pen, rectangle() stops one pixel earlier at the right and bottom, whereas fillRect() covers the
// whole box.
TEST(CanvasGeometry, ShapesExcludeRightAndBottomEdges)
{
    struct Case {
        const char* name;
        int kind;  // 0 rectangle, 1 ellipse, 2 round rect, 3 fillRect
        bool withPen;
        QRect expected;  // ink box (QRect: last pixels inside)
    };
    const Case cases[] = {
        {"rectangle with pen", 0, true, QRect(QPoint(5, 6), QPoint(14, 15))},
        {"rectangle clear pen", 0, false, QRect(QPoint(5, 6), QPoint(13, 14))},
        {"ellipse with pen", 1, true, QRect(QPoint(5, 6), QPoint(14, 15))},
        {"round rect with pen", 2, true, QRect(QPoint(5, 6), QPoint(14, 15))},
        {"fillRect", 3, false, QRect(QPoint(5, 6), QPoint(14, 15))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = whiteImage();
        {
            ImageCanvas canvas(img);
            canvas.setPen(c.withPen ? pen(kBlack, 0) : pen(kBlack, 1, PenStyle::Clear));
            canvas.setBrush(brush(kRed));
            // Columns 5 to 14 and rows 6 to 15 belong to this box. The rectangle without a pen is
            // expected to reach only column 13 and row 14.
            const DeviceRect r{5, 6, 15, 16};
            switch (c.kind) {
            case 0: canvas.rectangle(r); break;
            case 1: canvas.ellipse(r); break;
            case 2: canvas.roundRect(r, 6, 6); break;
            case 3: canvas.fillRect(r); break;
            }
        }
        EXPECT_EQ(inkBox(img), c.expected);
    }
}

TEST(CanvasGeometry, RectangleFrameAndFill)
{
    QImage img = whiteImage();
    {
        ImageCanvas canvas(img);
        canvas.setPen(pen(kBlack, 0));
        canvas.setBrush(brush(kRed));
        canvas.rectangle({0, 0, 10, 10});
    }
    // Width 0 draws a one-pixel frame on the outermost pixels; the brush fills the inside.
    EXPECT_EQ(at(img, 0, 0), kBlack);
    // Column 9 is the last one inside a box that ends at 10, so the right side of the frame lies
    // here.
    EXPECT_EQ(at(img, 9, 5), kBlack);
    EXPECT_EQ(at(img, 5, 9), kBlack);
    EXPECT_EQ(at(img, 1, 1), kRed);
    // The last filled pixel: the fill runs from 1 to 8 in both directions, between the frame lines
    // on 0 and 9.
    EXPECT_EQ(at(img, 8, 8), kRed);
    EXPECT_EQ(at(img, 10, 5), kWhite);

    // An inside-frame pen of width 3 stays within the rectangle; a plain wide pen is centred
    // on the edge and reaches outside.
    for (PenStyle style : {PenStyle::InsideFrame, PenStyle::Solid}) {
        QImage wide = whiteImage();
        {
            ImageCanvas canvas(wide);
            canvas.setPen(pen(kBlack, 3, style));
            // Without a fill, the ink box and the inner pixels depend on the pen alone.
            canvas.setBrush(brush(kWhite, BrushStyle::Clear));
            canvas.rectangle({10, 10, 20, 20});
        }
        if (style == PenStyle::InsideFrame) {
            EXPECT_EQ(inkBox(wide), QRect(QPoint(10, 10), QPoint(19, 19)));
            // The left band takes columns 10, 11 and 12, so 12 is still black and 13 is already
            // untouched.
            EXPECT_EQ(at(wide, 12, 15), kBlack);
            EXPECT_EQ(at(wide, 13, 15), kWhite);
        } else {
            // The thin frame would lie on pixels 10 and 19. Three pixels centred there add one on
            // each side, giving 9 to 20.
            EXPECT_EQ(inkBox(wide), QRect(QPoint(9, 9), QPoint(20, 20)));
        }
    }
}

// The pixel count is the larger of the two distances: (0,0) to (10,3) draws 10 pixels. The end is
// left out of the drawing, yet it becomes the pen position, so a following lineTo starts there and
// joined lines do not paint the shared point twice.
TEST(CanvasGeometry, LinesLeaveOutTheEndPoint)
{
    struct Case {
        QPoint from, to;
        int pixels;
    };
    const Case cases[] = {
        {{2, 2}, {12, 2}, 10},  // horizontal
        {{3, 20}, {3, 5}, 15},  // vertical, upwards
        {{0, 0}, {10, 10}, 10}, // diagonal
        {{0, 0}, {10, 3}, 10},  // shallow
        {{4, 4}, {4, 4}, 0},    // a point: nothing
    };
    for (const Case& c : cases) {
        QImage img = whiteImage();
        {
            ImageCanvas canvas(img);
            canvas.setPen(pen(kBlack, 1));
            canvas.moveTo(c.from.x(), c.from.y());
            canvas.lineTo(c.to.x(), c.to.y());
            EXPECT_EQ(canvas.penPos(), c.to);
        }
        EXPECT_EQ(inkCount(img), c.pixels) << c.to.x() << "," << c.to.y();
        // For the single point, start and end are the same pixel, which could not be both black
        // and white, so the two checks are skipped.
        if (c.pixels > 0) {
            EXPECT_EQ(at(img, c.from.x(), c.from.y()), kBlack);
            EXPECT_EQ(at(img, c.to.x(), c.to.y()), kWhite);
        }
    }
}

TEST(CanvasGeometry, DottedPenLeavesGaps)
{
    QImage img = whiteImage(60, 4);
    {
        ImageCanvas canvas(img);
        canvas.setPen(pen(kBlack, 1, PenStyle::Dot));
        canvas.moveTo(0, 1);
        canvas.lineTo(60, 1);
    }
    const int ink = inkCount(img);
    // A solid line would give 60 pixels. The wide limits demand both dots and gaps without fixing
    // the exact pattern.
    EXPECT_GT(ink, 10);
    EXPECT_LT(ink, 50);
}

TEST(CanvasModes, XorPenTwiceRestoresThePixels)
{
    QImage img = whiteImage();
    {
        ImageCanvas canvas(img);
        // The left half becomes blue and the right half stays white, so the figures drawn later
        // cross two different backgrounds.
        canvas.setBrush(brush(kBlue));
        canvas.setPen(pen(kBlack, 1, PenStyle::Clear));
        canvas.fillRect({0, 0, 20, 40});
    }
    const QImage before = img;
    // Each mode undoes itself when the same figure is drawn again, for instance x ^ c ^ c = x.
    // Every pass thus hands the starting picture on to the next mode, and one comparison after the
    // loop covers all three.
    for (PenMode mode : {PenMode::Xor, PenMode::Not, PenMode::NotXor}) {
        ImageCanvas canvas(img);
        canvas.setPen(pen(kRed, 1, PenStyle::Solid, mode));
        canvas.setBrush(brush(kWhite, BrushStyle::Clear));
        canvas.rectangle({5, 5, 30, 30});
        canvas.moveTo(0, 35);
        canvas.lineTo(39, 35);
        // Guards against a mode that draws nothing, which would also leave the picture equal to
        // the copy at the end.
        EXPECT_NE(img, before);
        canvas.rectangle({5, 5, 30, 30});
        canvas.moveTo(0, 35);
        canvas.lineTo(39, 35);
    }
    EXPECT_EQ(img, before);

    // The Not mode inverts whatever is there; Nop draws nothing.
    {
        ImageCanvas canvas(img);
        // The red of the pen has no part in the expected colours, which depend only on the pixels
        // already there: 0xFF0000 becomes 0x00FFFF.
        canvas.setPen(pen(kRed, 1, PenStyle::Solid, PenMode::Not));
        canvas.moveTo(0, 0);
        canvas.lineTo(30, 0);
    }
    EXPECT_EQ(at(img, 0, 0), 0x00FFFF);  // inverted blue
    EXPECT_EQ(at(img, 25, 0), kBlack);   // inverted white
}

// Copies a red picture onto white with each operation and checks the colour and the return value.
// The bits explain the results: white & red is red, white | red is white, and the inverse of red
// is cyan.
TEST(CanvasModes, ImageTransfersWithRasterOperations)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));  // red
    struct Case {
        quint32 rop;
        ColorRef onWhite;
        bool supported;
    };
    const Case cases[] = {
        {RasterOp::SrcCopy, kRed, true},
        {RasterOp::SrcInvert, 0xFFFF00, true},   // white ^ red = cyan
        {RasterOp::SrcAnd, kRed, true},
        {RasterOp::SrcPaint, kWhite, true},
        {RasterOp::NotSrcCopy, 0xFFFF00, true},
        {RasterOp::DstInvert, kBlack, true},
        {RasterOp::Blackness, kBlack, true},
        {0x00C000CA, kWhite, false},             // brush and source: not reproduced
    };
    for (const Case& c : cases) {
        QImage img = whiteImage(8, 8);
        bool ok;
        {
            ImageCanvas canvas(img);
            // The 4 by 4 picture is stretched to 8 by 8 and runs past the image's edge at 8. Pixel
            // (4,4) lies inside the target and (1,1) just outside it.
            ok = canvas.drawImage({2, 2, 10, 10}, picture, picture.rect(), c.rop);
        }
        // The return value is needed because SrcPaint also leaves white on white; the colour alone
        // would not tell it from an operation that was refused.
        EXPECT_EQ(ok, c.supported) << std::hex << c.rop;
        EXPECT_EQ(at(img, 4, 4), c.onWhite) << std::hex << c.rop;
        EXPECT_EQ(at(img, 1, 1), kWhite);
    }
}

// The base clip limits whatever the program selects and survives when the program's own clip is
// dropped. hasClipRegion() reports just the program's clip.
TEST(CanvasClip, NoClipRegionReturnsToTheBaseClip)
{
    QImage img = whiteImage();
    ImageCanvas canvas(img);
    canvas.setBaseClip(Region::rect({0, 0, 20, 40}));  // a band: the left half
    canvas.setBrush(brush(kBlack));

    // Only the overlap with the band can be painted: columns 10 to 19 of the requested 10 to 29,
    // and rows 10 to 29.
    const Region program = Region::rect({10, 10, 30, 30});
    EXPECT_EQ(canvas.selectClipRegion(&program), RegionType::SimpleRegion);
    EXPECT_TRUE(canvas.hasClipRegion());
    canvas.fillRect({0, 0, 40, 40});
    EXPECT_EQ(inkBox(img), QRect(QPoint(10, 10), QPoint(19, 29)));

    // Wipes the first fill so that the next ink box measures the second one alone.
    img.fill(Qt::white);
    // A null region removes the program's clip. The fill then reaches columns 0 to 19, the whole
    // band, and not the full width of 40.
    EXPECT_EQ(canvas.selectClipRegion(nullptr), RegionType::SimpleRegion);
    EXPECT_FALSE(canvas.hasClipRegion());
    canvas.fillRect({0, 0, 40, 40});
    EXPECT_EQ(inkBox(img), QRect(QPoint(0, 0), QPoint(19, 39)));

    // A clip that misses the base clip leaves nothing visible.
    const Region outside = Region::rect({25, 0, 40, 10});
    EXPECT_EQ(canvas.selectClipRegion(&outside), RegionType::NullRegion);
    // Two separate squares inside the band cannot be described by one rectangle, hence the complex
    // result.
    const Region two = [] {
        Region r = Region::rect({0, 0, 5, 5});
        r.combineWith(Region::rect({10, 10, 15, 15}), Region::Or);
        return r;
    }();
    EXPECT_EQ(canvas.selectClipRegion(&two), RegionType::ComplexRegion);
}

TEST(CanvasClip, CombiningAndOriginRelativeRectangles)
{
    QImage img = whiteImage();
    ImageCanvas canvas(img);
    canvas.setOrigin(QPoint(10, 5));
    // Clip rectangles follow the origin; regions are device pixels.
    EXPECT_EQ(canvas.intersectClipRect({0, 0, 10, 10}), RegionType::SimpleRegion);
    DeviceRect box;
    EXPECT_EQ(canvas.clipBox(box), RegionType::SimpleRegion);
    // clipBox() answers in coordinates relative to the origin, whereas the region below holds the
    // same area in device pixels, moved by (10, 5).
    EXPECT_EQ(box, (DeviceRect{0, 0, 10, 10}));
    EXPECT_EQ(canvas.clipRegion()->boundingRect(), (DeviceRect{10, 5, 20, 15}));

    // Takes away the left half of the clip in device pixels. Columns 15 to 19 and rows 5 to 14
    // remain, which is still a single rectangle.
    const Region cut = Region::rect({10, 5, 15, 15});
    EXPECT_EQ(canvas.extSelectClipRegion(&cut, Region::Diff), RegionType::SimpleRegion);
    canvas.setBrush(brush(kBlack));
    // With the origin added this is 0,0 to 40,40, the whole image, so the ink box shows exactly
    // what the clip lets through.
    canvas.fillRect({-10, -5, 30, 35});
    EXPECT_EQ(inkBox(img), QRect(QPoint(15, 5), QPoint(19, 14)));
    // Without a region there is nothing to combine with, so And reports an error. Copy accepts
    // null and drops the clip.
    EXPECT_EQ(canvas.extSelectClipRegion(nullptr, Region::And), RegionType::Error);
    EXPECT_EQ(canvas.extSelectClipRegion(nullptr, Region::Copy), RegionType::SimpleRegion);
    EXPECT_FALSE(canvas.hasClipRegion());
}

// Sets up a full drawing state, saves it, overwrites every part and restores. The origin is first
// moved after the save, so it must return to (0, 0).
TEST(CanvasState, SaveAndRestoreBringBackEverything)
{
    QImage img = whiteImage();
    ImageCanvas canvas(img);
    canvas.setPen(pen(kRed, 3, PenStyle::Dash, PenMode::Xor));
    canvas.setBrush(brush(kBlue, BrushStyle::Cross));
    CanvasFont font;
    font.name = QStringLiteral("IPAMincho");
    font.height = -20;
    font.bold = true;
    canvas.setFont(font);
    canvas.setCopyMode(RasterOp::SrcInvert);
    canvas.moveTo(7, 8);
    const Region clip = Region::rect({1, 1, 5, 5});
    canvas.selectClipRegion(&clip);

    // The first save returns level 1.
    EXPECT_EQ(canvas.save(), 1);
    canvas.setPen(CanvasPen());
    canvas.setBrush(CanvasBrush());
    canvas.setFont(CanvasFont());
    canvas.setCopyMode(RasterOp::SrcCopy);
    canvas.moveTo(0, 0);
    canvas.setOrigin(QPoint(3, 3));
    canvas.selectClipRegion(nullptr);
    EXPECT_TRUE(canvas.restore());

    EXPECT_EQ(canvas.pen(), pen(kRed, 3, PenStyle::Dash, PenMode::Xor));
    EXPECT_EQ(canvas.brush(), brush(kBlue, BrushStyle::Cross));
    EXPECT_EQ(canvas.font(), font);
    EXPECT_EQ(canvas.copyMode(), RasterOp::SrcInvert);
    EXPECT_EQ(canvas.penPos(), QPoint(7, 8));
    EXPECT_EQ(canvas.origin(), QPoint(0, 0));
    // The next line dereferences the clip, so the test has to stop here if there is none.
    ASSERT_TRUE(canvas.hasClipRegion());
    EXPECT_EQ(*canvas.clipRegion(), clip);
    // The single saved state has been used up, so another restore reports failure.
    EXPECT_FALSE(canvas.restore());
}

// The brush fills the cell behind the glyphs. That makes the whole cell count as ink, so its
// position and size can be compared with the measured extent.
TEST(CanvasText, TextCellAtTheTopLeftPoint)
{
    QImage img = whiteImage(120, 60);
    QSize extent;
    {
        ImageCanvas canvas(img);
        CanvasFont font;
        font.height = -20;
        font.color = kBlack;
        canvas.setFont(font);
        canvas.setBrush(brush(kRed));
        extent = canvas.textExtent(QStringLiteral("Hg"));
        canvas.textOut(10, 20, QStringLiteral("Hg"));
    }
    // A negative height gives the character height, and the cell around it may be taller, so 20 is
    // only the lower limit.
    EXPECT_GE(extent.height(), 20);
    EXPECT_GT(extent.width(), 10);
    // The opaque cell starts at the point and has the extent's size.
    EXPECT_EQ(inkBox(img), QRect(QPoint(10, 20), extent));
    EXPECT_EQ(at(img, 10, 20), kRed);
}

TEST(CanvasDevice, ImageKindReportsSizeAndResolution)
{
    QImage img = whiteImage(33, 21);
    // The two resolutions differ so that a mix-up of the axes would show.
    ImageCanvas canvas(img, 300, 600);
    EXPECT_EQ(canvas.deviceSize(), QSize(33, 21));
    EXPECT_EQ(canvas.dpiX(), 300);
    EXPECT_EQ(canvas.dpiY(), 600);
    EXPECT_NE(canvas.painter(), nullptr);
}

TEST(CanvasGeometry, LinesFarBeyondTheDevice)
{
    // A line millions of pixels long draws what shows, as a short line over the same pixels does.
    struct Case {
        QPoint from, to, shortFrom, shortTo;
    };
    // The short lines also end outside the 40 by 40 image, so the omitted end point makes no
    // difference. The third line spans 4,000,000,000 pixels, more than a 32-bit int can hold. In
    // the last, the start is moved by (900000000, 300000000), whole steps of the slope, so the
    // same pixels are hit.
    const Case cases[] = {
        {{-1000000000, 5}, {1000000000, 5}, {-3, 5}, {45, 5}},
        {{-1000000000, -1000000000}, {1000000000, 1000000000}, {-5, -5}, {45, 45}},
        {{7, 2000000000}, {7, -2000000000}, {7, 50}, {7, -10}},
        {{-900000009, -300000003}, {900000054, 300000018}, {-9, -3}, {54, 18}},  // slope 1/3, same phase
    };
    for (const Case& c : cases) {
        QImage huge = whiteImage();
        QImage small = whiteImage();
        for (auto [img, a, b] : {std::tuple{&huge, c.from, c.to}, std::tuple{&small, c.shortFrom, c.shortTo}}) {
            ImageCanvas canvas(*img);
            canvas.setPen(pen(kBlack, 1));
            canvas.moveTo(a.x(), a.y());
            canvas.lineTo(b.x(), b.y());
        }
        // Two empty images would be equal as well, so the line must really be visible.
        EXPECT_GT(inkCount(huge), 30);
        EXPECT_EQ(huge, small) << c.from.x() << "," << c.from.y();
    }
    // Shapes that large are filled without overflow.
    QImage img = whiteImage();
    {
        ImageCanvas canvas(img);
        // No pen is set here; the black edge checked at row 10 comes from the pen a new canvas
        // starts with.
        canvas.setBrush(brush(kRed));
        canvas.rectangle({-2000000000, -2000000000, 2000000000, 2000000000});
        canvas.ellipse({-2000000000, 10, 2000000000, 30});
    }
    EXPECT_EQ(at(img, 20, 10), kBlack);  // the ellipse's top edge
    EXPECT_EQ(at(img, 20, 20), kRed);
    // Row 5 lies above the ellipse, so this red comes from the rectangle.
    EXPECT_EQ(at(img, 20, 5), kRed);
}

// Ellipses millions of pixels long (a damaged design's, or far zoomed) show where they pass:
// so near their middle they are bands, edged by the pen on the box's outer pixels and filled
// one pixel short of the right or bottom edge without one. The device's own aliased ellipse
// painted beyond its box once a half-axis passed 46,340 pixels.
TEST(CanvasGeometry, EllipsesMillionsOfPixelsLongShowWhereTheyPass)
{
    struct Case {
        const char* name;
        DeviceRect box;
        bool withPen;
    };
    const Case cases[] = {
        {"tall, with pen", {10, -2000000, 30, 2000000}, true},
        {"tall, clear pen", {10, -2000000, 30, 2000000}, false},
        {"wide, with pen", {-2000000, 10, 2000000, 30}, true},
        {"wide, clear pen", {-2000000, 10, 2000000, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = whiteImage();
        {
            ImageCanvas canvas(img);
            canvas.setPen(c.withPen ? pen(kBlue, 0) : pen(kBlack, 1, PenStyle::Clear));
            canvas.setBrush(brush(kRed));
            canvas.ellipse(c.box);
        }
        // Only the tall boxes have a negative top; the wide ones start at row 10.
        const bool tall = c.box.top < 0;
        // Along the band: one line of pixels across it at each step.
        for (int along = 0; along < 40; ++along) {
            SCOPED_TRACE(along);
            // Swaps the coordinates for the wide cases, so the same checks across the band serve
            // both directions. At 40 pixels from the centre the edge has bent by only about
            // 0.000000002 pixels, so it counts as straight.
            const auto pixel = [&](int across) { return tall ? at(img, across, along) : at(img, along, across); };
            ASSERT_EQ(pixel(9), kWhite);
            ASSERT_EQ(pixel(10), c.withPen ? kBlue : kRed);
            for (int across = 11; across < 28; ++across)
                ASSERT_EQ(pixel(across), kRed) << across;
            ASSERT_EQ(pixel(28), kRed);
            // Column or row 29 is the last one in the box: the pen colours it, and without a pen
            // the fill has already ended at 28.
            ASSERT_EQ(pixel(29), c.withPen ? kBlue : kWhite);
            ASSERT_EQ(pixel(30), kWhite);
        }
    }
}

TEST(CanvasModes, MirroredTransfer)
{
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 0, 255));
    QImage img = whiteImage(4, 1);
    {
        ImageCanvas canvas(img);
        // The right edge lies left of the left edge, which mirrors the picture. Each source pixel
        // becomes two wide, so blue lands on 0 and 1 and red on 2 and 3.
        canvas.drawImage({4, 0, 0, 1}, picture, picture.rect(), RasterOp::SrcCopy);
    }
    EXPECT_EQ(at(img, 0, 0), kBlue);
    EXPECT_EQ(at(img, 3, 0), kRed);
}

namespace {
// Paints through a canvas in its paint event and notes the clips it saw.
class ProbeWidget : public QWidget {
public:
    Region clipAtStart;
    // The clip in force after a program clip was selected and dropped again; it should equal
    // clipAtStart.
    Region clipWithoutProgramClip;
    int dpi = 0;
    // Lets the test confirm that painting took place before it trusts the other fields.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Qt allows painting on a widget only during its paint event, so the canvas lives inside
        // this function. The event's region becomes the limit that later clip calls cannot widen.
        WidgetCanvas canvas(this, event->region());
        ++paints;
        dpi = canvas.dpiX();
        clipAtStart = canvas.effectiveClip();
        const Region small = Region::rect({0, 0, 5, 5});
        canvas.selectClipRegion(&small);
        canvas.selectClipRegion(nullptr);
        clipWithoutProgramClip = canvas.effectiveClip();
        CanvasBrush b;
        b.color = 0;
        canvas.setBrush(b);
        // Asks for the whole widget on purpose: only the exposed area may turn black.
        canvas.fillRect({0, 0, width(), height()});
    }
};
} // namespace

TEST(CanvasDevice, WidgetKindKeepsTheExposedArea)
{
    ProbeWidget widget;
    widget.resize(40, 30);
    QImage img = whiteImage(40, 30);
    widget.render(&img, QPoint(), QRegion(10, 5, 20, 10));
    ASSERT_EQ(widget.paints, 1);
    // QRegion takes a width and height, Region::rect a right and bottom edge: 10 + 20 = 30 and 5 +
    // 10 = 15.
    EXPECT_EQ(widget.clipAtStart, Region::rect({10, 5, 30, 15}));
    EXPECT_EQ(widget.clipWithoutProgramClip, Region::rect({10, 5, 30, 15}));
    EXPECT_GT(widget.dpi, 0);
    // The exposed area lands at the image's top-left corner.
    EXPECT_EQ(at(img, 0, 0), kBlack);
    EXPECT_EQ(at(img, 19, 9), kBlack);
    EXPECT_EQ(at(img, 20, 0), kWhite);
}

TEST(CanvasBrushes, HatchesAndPatternsTileFromTheDeviceOrigin)
{
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.fill(Qt::white);
    // One black pixel in four, so the 24 by 24 fill holds 144 black pixels, between the limits of
    // 24 and 288 checked below.
    tile.setPixel(0, 0, qRgb(0, 0, 0));
    struct Case {
        const char* name;
        CanvasBrush brush;
    };
    CanvasBrush pattern;
    pattern.pattern = tile;
    const Case cases[] = {
        {"pattern", pattern},
        {"cross hatch", brush(kBlack, BrushStyle::Cross)},
        {"diagonal hatch", brush(kBlack, BrushStyle::FDiagonal)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same fill with and without a canvas origin gives the same pixels: the tiling is
        // tied to the device, not to the drawing coordinates.
        QImage plain = whiteImage(24, 24);
        QImage shifted = whiteImage(24, 24);
        {
            ImageCanvas canvas(plain);
            canvas.setBrush(c.brush);
            canvas.fillRect({0, 0, 24, 24});
        }
        {
            ImageCanvas canvas(shifted);
            // Both offsets are odd, so a 2 by 2 tile that followed the origin would be displaced
            // by one pixel and the images would differ.
            canvas.setOrigin(QPoint(3, 5));
            canvas.setBrush(c.brush);
            // Adding the origin gives 0,0 to 24,24, the same device pixels as the plain fill.
            canvas.fillRect({-3, -5, 21, 19});
        }
        EXPECT_EQ(plain, shifted);
        // Hatches and patterns leave part of the area as it was.
        const int ink = inkCount(plain);
        EXPECT_GT(ink, 24);
        EXPECT_LT(ink, 24 * 24 / 2);
    }
}

TEST(CanvasGeometry, PolygonFillAndOutline)
{
    QImage img = whiteImage();
    {
        ImageCanvas canvas(img);
        canvas.setPen(pen(kBlack, 1));
        canvas.setBrush(brush(kRed));
        // A right triangle above the diagonal from (5,5) to (30,30). Point (25,15) is inside it
        // and (10,25) on the other side. Unlike the end of a line, the corner at (30,30) is
        // painted.
        canvas.polygon({{5, 5}, {30, 5}, {30, 30}});
        EXPECT_EQ(canvas.penPos(), QPoint(0, 0));  // polygons leave the pen position alone
    }
    EXPECT_EQ(at(img, 5, 5), kBlack);
    EXPECT_EQ(at(img, 30, 30), kBlack);
    EXPECT_EQ(at(img, 30, 17), kBlack);
    EXPECT_EQ(at(img, 25, 15), kRed);
    EXPECT_EQ(at(img, 10, 25), kWhite);
}

TEST(CanvasText, HeightsAndEscapement)
{
    QImage img = whiteImage(10, 10);
    ImageCanvas canvas(img);
    struct Case {
        int height;
        int minCell, maxCell;
    };
    // Negative: the character height (the cell is taller); positive: the cell height itself.
    const Case cases[] = {{24, 23, 25}, {40, 39, 41}, {-24, 25, 40}};
    for (const Case& c : cases) {
        CanvasFont font;
        font.height = c.height;
        canvas.setFont(font);
        // The string mixes kanji and Latin letters, so the cell height has to hold for both kinds
        // of text.
        const int cell = canvas.textExtent(QStringLiteral("漢字Ag")).height();
        EXPECT_GE(cell, c.minCell) << c.height;
        EXPECT_LE(cell, c.maxCell) << c.height;
    }

    // Text at 90 degrees runs upwards from the point.
    QImage turned = whiteImage(60, 120);
    {
        ImageCanvas tc(turned);
        CanvasFont font;
        font.height = -16;
        // The angle is in tenths of a degree, counted anticlockwise.
        font.escapement = 900;
        tc.setFont(font);
        // Without a cell background the ink box measures the glyphs alone.
        tc.setBrush(brush(kWhite, BrushStyle::Clear));
        tc.textOut(10, 110, QStringLiteral("Vertical"));
    }
    const QRect box = inkBox(turned);
    EXPECT_GT(box.height(), 2 * box.width());
    // Row 110 is where the text starts, and it climbs from there. The top of the letters faces
    // left after the turn, so the cell extends to the right of column 10.
    EXPECT_LE(box.bottom(), 110);
    EXPECT_GE(box.left(), 10);
}
