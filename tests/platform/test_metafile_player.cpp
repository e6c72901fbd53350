#include <gtest/gtest.h>

#include "platform/Canvas.h"
#include "platform/Cp932.h"
#include "platform/EmfReader.h"
#include "platform/MetafileDib.h"

#include <QElapsedTimer>
#include <QPaintEngine>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QtEndian>
#include "support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif
#include "test_metafile_support.h"

using namespace MetafileConst;
using namespace mftest;

namespace {

// A transparent picture as a metafile stores it: the mask ANDed, then the image ORed, both
// stretched over the whole target. Answers the transfer for further use.
MetafileBlt maskPair(EmfWriter& w, const QImage& mask, const QImage& image)
{
    MetafileBlt b;
    b.dest = QRect(0, 0, 96, 96);
    b.source = QRectF(0, 0, image.width(), image.height());
    b.image = mask;
    b.rop = SrcAnd;
    w.blt(b);
    b.image = image;
    b.rop = SrcPaint;
    w.blt(b);
    return b;
}

QImage checker2x2()
{
    QImage img(2, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 255, 0));
    img.setPixel(0, 1, qRgb(0, 0, 255));
    img.setPixel(1, 1, qRgb(255, 255, 0));
    return img;
}

struct PixelCase {
    const char* name;
    std::function<void(EmfWriter&)> draw;
    std::vector<std::tuple<int, int, uint32_t>> expect;
};

} // namespace

// Each record group drawn through the writer and played into an image, checked at chosen
// pixels away from the edges of what is drawn.
TEST(MetafilePlayer, RecordGroupsPaintTheExpectedPixels)
{
    const std::vector<PixelCase> cases = {
        {"rectangle with pen and brush",
         [](EmfWriter& w) { solidBrush(w, CrRed); pen(w, CrBlue, 1); w.rectangle(box(10, 10, 50, 50)); },
         {{30, 30, Red}, {10, 30, Blue}, {49, 30, Blue}, {50, 30, White}, {30, 9, White}}},
        {"null pen leaves the brush to the edge",
         [](EmfWriter& w) { solidBrush(w, CrRed); noPen(w); w.rectangle(box(10, 10, 50, 50)); },
         {{10, 10, Red}, {49, 49, Red}, {50, 50, White}}},
        {"ellipse",
         [](EmfWriter& w) { solidBrush(w, CrGreen); noPen(w); w.ellipse(box(0, 0, 96, 96)); },
         {{48, 48, Green}, {3, 3, White}, {92, 92, White}, {48, 2, Green}}},
        {"round rectangle cuts its corners",
         [](EmfWriter& w) { solidBrush(w, CrGreen); noPen(w); w.roundRect(box(0, 0, 96, 96), QSize(60, 60)); },
         {{48, 48, Green}, {2, 2, White}, {2, 48, Green}}},
        {"polygon 32-bit",
         [](EmfWriter& w) { solidBrush(w, CrBlue); noPen(w); w.polygon({{0, 0}, {90, 0}, {0, 90}}); },
         {{10, 10, Blue}, {80, 80, White}}},
        {"polypolygon with a hole (alternate)",
         [](EmfWriter& w) {
             solidBrush(w, CrBlue);
             noPen(w);
             w.polyPolygon({{{0, 0}, {90, 0}, {90, 90}, {0, 90}}, {{30, 30}, {60, 30}, {60, 60}, {30, 60}}});
         },
         {{10, 10, Blue}, {45, 45, White}}},
        {"polypolygon winding fills the hole",
         [](EmfWriter& w) {
             solidBrush(w, CrBlue);
             noPen(w);
             w.setPolyFillMode(Winding);
             w.polyPolygon({{{0, 0}, {90, 0}, {90, 90}, {0, 90}}, {{30, 30}, {60, 30}, {60, 60}, {30, 60}}});
         },
         {{10, 10, Blue}, {45, 45, Blue}}},
        {"thick polyline",
         [](EmfWriter& w) { pen(w, CrRed, 9); w.polyline({{0, 40}, {96, 40}}); },
         {{48, 40, Red}, {48, 37, Red}, {48, 43, Red}, {48, 30, White}}},
        {"polyline to and line to from the current position",
         [](EmfWriter& w) { pen(w, CrRed, 5); w.moveTo({10, 10}); w.lineTo({80, 10}); w.polylineTo({{80, 80}}); },
         {{40, 10, Red}, {80, 40, Red}, {40, 40, White}}},
        {"polypolyline",
         [](EmfWriter& w) { pen(w, CrRed, 5); w.polyPolyline({{{0, 20}, {96, 20}}, {{0, 70}, {96, 70}}}); },
         {{50, 20, Red}, {50, 70, Red}, {50, 45, White}}},
        {"bezier",
         [](EmfWriter& w) { pen(w, CrBlue, 5); w.polyBezier({{0, 48}, {30, 48}, {60, 48}, {96, 48}}); },
         {{48, 48, Blue}, {48, 30, White}}},
        {"bezier to",
         [](EmfWriter& w) { pen(w, CrBlue, 5); w.moveTo({0, 48}); w.polyBezierTo({{30, 48}, {60, 48}, {96, 48}}); },
         {{48, 48, Blue}}},
        {"poly draw with move, line and close",
         [](EmfWriter& w) {
             pen(w, CrBlue, 5);
             w.polyDraw({{10, 10}, {80, 10}, {80, 80}}, {PtMoveTo, PtLineTo, uint8_t(PtLineTo | PtCloseFigure)});
         },
         {{40, 10, Blue}, {80, 40, Blue}, {45, 45, Blue}, {20, 60, White}}},
        {"pie of the upper right quarter",
         [](EmfWriter& w) { solidBrush(w, CrRed); noPen(w); w.arc(ArcKind::Pie, box(0, 0, 96, 96), {96, 48}, {48, 0}); },
         {{70, 25, Red}, {55, 40, Red}, {25, 70, White}, {25, 25, White}}},
        {"chord of the upper right quarter",
         [](EmfWriter& w) { solidBrush(w, CrRed); noPen(w); w.arc(ArcKind::Chord, box(0, 0, 96, 96), {96, 48}, {48, 0}); },
         {{80, 20, Red}, {55, 38, White}}},
        {"clockwise pie takes the other three quarters",
         [](EmfWriter& w) {
             solidBrush(w, CrRed);
             noPen(w);
             w.setArcDirection(2);
             w.arc(ArcKind::Pie, box(0, 0, 96, 96), {96, 48}, {48, 0});
         },
         {{70, 25, White}, {25, 70, Red}, {25, 25, Red}}},
        {"arc strokes only",
         [](EmfWriter& w) { solidBrush(w, CrRed); pen(w, CrBlue, 5); w.arc(ArcKind::Arc, box(0, 0, 96, 96), {96, 48}, {48, 0}); },
         {{48, 2, Blue}, {70, 25, White}}},
        {"angle arc draws the line from the current position",
         [](EmfWriter& w) { pen(w, CrBlue, 5); w.moveTo({0, 48}); w.angleArc({48, 48}, 40, 0, 90); },
         {{30, 48, Blue}, {48, 8, Blue}, {20, 20, White}}},
        {"hatched brush with opaque background",
         [](EmfWriter& w) {
             MetafileBrush b;
             b.style = BsHatched;
             b.hatch = HsCross;
             b.color = CrBlue;
             w.createBrush(1, b);
             w.selectObject(1);
             w.setBkColor(CrRed);
             noPen(w);
             w.rectangle(box(0, 0, 96, 96));
         },
         {}},
        {"set pixel",
         [](EmfWriter& w) { w.setPixel({40, 41}, CrGreen); },
         {{40, 41, Green}, {41, 41, White}}},
        {"stock brushes",
         [](EmfWriter& w) { w.selectObject(Stock | BlackBrush); noPen(w); w.rectangle(box(0, 0, 40, 40)); },
         {{20, 20, Black}, {60, 60, White}}},
        {"pen mix R2_NOT inverts what is below",
         [](EmfWriter& w) {
             w.selectObject(Stock | BlackBrush);
             noPen(w);
             w.rectangle(box(0, 0, 96, 48));
             w.setRop2(R2Not);
             w.rectangle(box(0, 0, 96, 96));
         },
         {{20, 20, White}, {20, 70, Black}}},
        {"pen mix R2_NOP draws nothing",
         [](EmfWriter& w) { solidBrush(w, CrRed); w.setRop2(R2Nop); w.rectangle(box(0, 0, 96, 96)); },
         {{48, 48, White}}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool compact : {false, true}) {
            const QImage img = render(emf(c.draw, compact));
            for (auto [x, y, rgb] : c.expect)
                EXPECT_EQ(px(img, x, y), rgb) << "at " << x << "," << y << (compact ? " (16-bit points)" : "");
        }
    }
}

TEST(MetafilePlayer, HatchAndDashesShowBackgroundByMode)
{
    for (int mode : {BkOpaque, BkTransparent}) {
        const QImage img = render(emf([&](EmfWriter& w) {
            MetafileBrush b;
            b.style = BsHatched;
            b.hatch = HsHorizontal;
            b.color = CrBlue;
            w.createBrush(1, b);
            w.selectObject(1);
            w.setBkColor(CrRed);
            w.setBkMode(mode);
            noPen(w);
            w.rectangle(box(0, 0, 96, 50));
            pen(w, CrBlue, 0, PsDash);
            w.moveTo({0, 80});
            w.lineTo({96, 80});
        }));
        const QRect hatch(0, 0, 96, 50), line(0, 80, 96, 1);
        EXPECT_GT(count(img, hatch, Blue), 0);
        EXPECT_GT(count(img, line, Blue), 10);
        if (mode == BkOpaque) {
            EXPECT_EQ(count(img, hatch, White), 0);
            EXPECT_GT(count(img, hatch, Red), 0);
            EXPECT_GT(count(img, line, Red), 10) << "gaps of a dashed pen take the background colour";
        } else {
            EXPECT_EQ(count(img, hatch, Red), 0);
            EXPECT_GT(count(img, hatch, White), 0);
            EXPECT_GT(count(img, line, White), 10);
        }
    }
}

TEST(MetafilePlayer, DibPatternBrushTiles)
{
    const QImage img = render(emf([](EmfWriter& w) {
        MetafileBrush b;
        b.style = BsDibPatternPt;
        b.pattern = checker2x2();
        w.createBrush(1, b);
        w.selectObject(1);
        noPen(w);
        w.rectangle(box(0, 0, 96, 96));
    }));
    EXPECT_EQ(count(img, img.rect(), Red), 96 * 96 / 4);
    EXPECT_EQ(count(img, img.rect(), 0xFFFF00), 96 * 96 / 4);
    EXPECT_NE(px(img, 10, 10), px(img, 11, 10));
}

TEST(MetafilePlayer, PathsFillStrokeAndClip)
{
    auto triangle = [](EmfWriter& w) {
        w.beginPath();
        w.moveTo({0, 0});
        w.lineTo({90, 0});
        w.lineTo({0, 90});
        w.closeFigure();
        w.endPath();
    };
    const QImage filled = render(emf([&](EmfWriter& w) { solidBrush(w, CrRed); pen(w, CrBlue, 5); triangle(w); w.fillPath(); }));
    EXPECT_EQ(px(filled, 20, 20), Red);
    EXPECT_EQ(px(filled, 45, 1), Red) << "fill only: no outline";
    EXPECT_EQ(px(filled, 80, 80), White);

    const QImage stroked = render(emf([&](EmfWriter& w) { solidBrush(w, CrRed); pen(w, CrBlue, 5); triangle(w); w.strokePath(); }));
    EXPECT_EQ(px(stroked, 20, 20), White);
    EXPECT_EQ(px(stroked, 45, 1), Blue);

    const QImage both = render(emf([&](EmfWriter& w) { solidBrush(w, CrRed); pen(w, CrBlue, 5); triangle(w); w.strokeAndFillPath(); }));
    EXPECT_EQ(px(both, 20, 20), Red);
    EXPECT_EQ(px(both, 45, 1), Blue);

    const QImage clipped = render(emf([&](EmfWriter& w) {
        triangle(w);
        w.selectClipPath(RgnCopy);
        solidBrush(w, CrGreen);
        noPen(w);
        w.rectangle(box(0, 0, 96, 96));
    }));
    EXPECT_EQ(px(clipped, 20, 20), Green);
    EXPECT_EQ(px(clipped, 80, 80), White);

    const QImage aborted = render(emf([&](EmfWriter& w) { solidBrush(w, CrRed); triangle(w); w.abortPath(); w.fillPath(); }));
    EXPECT_EQ(px(aborted, 20, 20), White);
}

TEST(MetafilePlayer, MappingModesAndWorldTransform)
{
    struct Case {
        const char* name;
        std::function<void(EmfWriter&)> map;
        QRect drawn;
        std::vector<std::tuple<int, int, uint32_t>> expect;
    };
    const std::vector<Case> cases = {
        {"anisotropic stretches each axis", [](EmfWriter& w) {
             w.setMapMode(MmAnisotropic); w.setWindowExt(10, 20); w.setViewportExt(96, 96);
         }, box(0, 0, 5, 10), {{40, 40, Red}, {60, 20, White}, {20, 60, White}}},
        {"isotropic keeps the smaller scale", [](EmfWriter& w) {
             w.setMapMode(MmIsotropic); w.setWindowExt(10, 20); w.setViewportExt(96, 96);
         }, box(0, 0, 10, 10), {{40, 40, Red}, {60, 20, White}, {20, 60, White}}},
        {"window origin moves the picture", [](EmfWriter& w) {
             w.setMapMode(MmAnisotropic); w.setWindowOrg(-48, 0); w.setWindowExt(96, 96); w.setViewportExt(96, 96);
         }, box(0, 0, 40, 40), {{60, 20, Red}, {20, 20, White}}},
        {"viewport origin and scaled window", [](EmfWriter& w) {
             w.setMapMode(MmAnisotropic); w.setWindowExt(96, 96); w.setViewportExt(96, 96); w.setViewportOrg(48, 48);
             w.scaleWindowExt(2, 1, 2, 1);
         }, box(0, 0, 40, 40), {{60, 60, Red}, {80, 80, White}, {20, 20, White}}},
        {"low metric: y grows upwards", [](EmfWriter& w) {
             w.setMapMode(MmLoMetric); w.setViewportOrg(0, 96);
         }, box(0, 0, 100, 100), {{20, 80, Red}, {20, 40, White}, {50, 80, White}}},
        {"world transform", [](EmfWriter& w) {
             w.setWorldTransform(QTransform::fromTranslate(50, 0));
         }, box(0, 0, 10, 10), {{55, 5, Red}, {5, 5, White}}},
        {"modified world transform multiplies", [](EmfWriter& w) {
             w.setWorldTransform(QTransform::fromTranslate(50, 0));
             w.modifyWorldTransform(QTransform::fromScale(2, 2), 2);
         }, box(0, 0, 10, 10), {{65, 15, Red}, {75, 5, White}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = render(emf([&](EmfWriter& w) {
            c.map(w);
            solidBrush(w, CrRed);
            noPen(w);
            w.rectangle(c.drawn);
        }));
        for (auto [x, y, rgb] : c.expect)
            EXPECT_EQ(px(img, x, y), rgb) << "at " << x << "," << y;
    }
}

// Boxes and ellipses under a scaling map cover whole device pixels: each edge is rounded to
// the nearest pixel boundary (halves upwards), the fill ends before the right and bottom
// edges. Scales of 1.5 and 0.5 put every edge of the box on a half pixel.
TEST(MetafilePlayer, ScaledBoxesCoverWholePixels)
{
    struct Case {
        const char* name;
        int window, viewport;   // the scale is viewport / window
        bool ellipse;
        QRect painted;          // the pixels expected to be covered
    };
    const std::vector<Case> cases = {
        {"rectangle at 3/2", 2, 3, false, QRect(QPoint(17, 11), QPoint(61, 49))},
        {"ellipse at 3/2", 2, 3, true, QRect(QPoint(17, 11), QPoint(61, 49))},
        {"rectangle at 1/2", 2, 1, false, QRect(QPoint(6, 4), QPoint(20, 16))},
        {"ellipse at 1/2", 2, 1, true, QRect(QPoint(6, 4), QPoint(20, 16))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = render(emf([&](EmfWriter& w) {
            w.setMapMode(MmAnisotropic);
            w.setWindowExt(c.window, c.window);
            w.setViewportExt(c.viewport, c.viewport);
            solidBrush(w, CrRed);
            noPen(w);
            if (c.ellipse)
                w.ellipse(box(11, 7, 41, 33));
            else
                w.rectangle(box(11, 7, 41, 33));
        }));
        if (!c.ellipse) {
            QRect covered;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (px(img, x, y) != White)
                        covered |= QRect(x, y, 1, 1);
            EXPECT_EQ(covered, c.painted);
            EXPECT_EQ(count(img, c.painted, Red), c.painted.width() * c.painted.height());
            continue;
        }
        // An ellipse is the device's aliased ellipse over the same whole-pixel box.
        QImage expected(img.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 0, 0));
            p.drawEllipse(c.painted);
        }
        EXPECT_EQ(img, expected);
        EXPECT_GT(count(img, c.painted, Red), c.painted.width() * c.painted.height() * 3 / 4 - 2);
    }
}

TEST(MetafilePlayer, PensAreWholePixelsWide)
{
    // A scale a hair above one (as a frame that does not divide evenly gives) must not
    // widen a pen: like the device, pens are a whole number of pixels wide.
    const struct { int width; int rows; } cases[] = {{1, 1}, {2, 2}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QImage img = render(emf([&](EmfWriter& w) {
            w.setMapMode(MmAnisotropic);
            w.setWindowExt(20000, 20000);
            w.setViewportExt(20001, 20001);
            pen(w, CrBlue, c.width);
            w.moveTo(QPoint(10, 40));
            w.lineTo(QPoint(80, 40));
        }));
        int rows = 0;
        for (int y = 30; y < 50; ++y)
            if (px(img, 45, y) == Blue)
                ++rows;
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(mftest::inked(img, QRect(40, 30, 10, 20)), c.rows * 10);
        if (c.width == 1) {
            // A one-pixel line: 70 pixels long, no caps added at its ends.
            EXPECT_EQ(mftest::inked(img, QRect(0, 30, 96, 20)), 70);
        }
    }
}

TEST(MetafilePlayer, ClippingRecordsAndSavedStates)
{
    struct Case {
        const char* name;
        std::function<void(EmfWriter&)> clip;
        std::vector<std::tuple<int, int, uint32_t>> expect;
    };
    MetafileRegion twoRects;
    twoRects.device = true;
    twoRects.rects = {QRect(0, 0, 20, 20), QRect(60, 60, 20, 20)};
    const std::vector<Case> cases = {
        {"intersect", [](EmfWriter& w) { w.intersectClipRect(box(10, 10, 50, 50)); },
         {{5, 5, White}, {20, 20, Red}, {60, 60, White}}},
        {"exclude", [](EmfWriter& w) { w.excludeClipRect(box(10, 10, 50, 50)); },
         {{5, 5, Red}, {20, 20, White}, {60, 60, Red}}},
        {"restored state drops the clip", [](EmfWriter& w) {
             w.saveDC(); w.intersectClipRect(box(10, 10, 50, 50)); w.restoreDC(-1);
         }, {{5, 5, Red}, {60, 60, Red}}},
        {"clip then save and restore keeps the clip", [](EmfWriter& w) {
             w.intersectClipRect(box(10, 10, 50, 50)); w.saveDC(); w.excludeClipRect(box(0, 0, 96, 96)); w.restoreDC(-1);
         }, {{5, 5, White}, {20, 20, Red}}},
        {"offset clip", [](EmfWriter& w) { w.intersectClipRect(box(10, 10, 50, 50)); w.offsetClipRgn(40, 40); },
         {{20, 20, White}, {60, 60, Red}}},
        {"region copy", [&](EmfWriter& w) { w.selectClipRegion(twoRects, RgnCopy); },
         {{10, 10, Red}, {70, 70, Red}, {40, 40, White}}},
        {"region and", [&](EmfWriter& w) { w.intersectClipRect(box(0, 0, 50, 50)); w.selectClipRegion(twoRects, RgnAnd); },
         {{10, 10, Red}, {70, 70, White}}},
        {"region diff", [&](EmfWriter& w) { w.selectClipRegion(twoRects, RgnDiff); },
         {{10, 10, White}, {40, 40, Red}}},
        {"no region copy ends the clip", [&](EmfWriter& w) {
             w.intersectClipRect(box(10, 10, 50, 50)); w.selectClipRegion(mftest::noRegion(), RgnCopy);
         }, {{5, 5, Red}, {60, 60, Red}}},
        {"meta region stays under later clips", [&](EmfWriter& w) {
             w.intersectClipRect(box(0, 0, 50, 50)); w.setMetaRgn(); w.selectClipRegion(mftest::noRegion(), RgnCopy);
         }, {{20, 20, Red}, {60, 60, White}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = render(emf([&](EmfWriter& w) {
            c.clip(w);
            solidBrush(w, CrRed);
            noPen(w);
            w.rectangle(box(0, 0, 96, 96));
        }));
        for (auto [x, y, rgb] : c.expect)
            EXPECT_EQ(px(img, x, y), rgb) << "at " << x << "," << y;
    }
}

// The painter's clip when playing starts bounds the metafile, also where the metafile
// resets its own clip or clips to a larger area.
TEST(MetafilePlayer, OwnClippingStaysInsideTheOuterClip)
{
    const Metafile m = emf([](EmfWriter& w) {
        w.intersectClipRect(box(0, 0, 96, 96));
        w.selectClipRegion(mftest::noRegion(), RgnCopy);
        w.saveDC();
        w.restoreDC(-1);
        solidBrush(w, CrRed);
        noPen(w);
        w.rectangle(box(-50, -50, 150, 150));
    });
    const QImage img = render(m, QSize(96, 96), Qt::white, [](QPainter& p) { p.setClipRect(0, 0, 48, 96); });
    EXPECT_EQ(px(img, 20, 50), Red);
    EXPECT_EQ(px(img, 70, 50), White);

    // Without an outer clip the metafile may draw outside its frame.
    const QImage wide = render(m, QSize(140, 140));
    EXPECT_EQ(px(wide, 120, 120), Red);
}

TEST(MetafilePlayer, RegionFillsAndFrames)
{
    MetafileRegion r;
    r.device = true;
    r.rects = {QRect(10, 10, 30, 30), QRect(60, 60, 30, 30)};
    const QImage img = render(emf([&](EmfWriter& w) {
        MetafileBrush red, blue;
        red.color = CrRed;
        blue.color = CrBlue;
        w.createBrush(1, red);
        w.createBrush(2, blue);
        w.fillRegion(r, 1);
        w.frameRegion(r, 2, 3, 3);
    }));
    EXPECT_EQ(px(img, 25, 25), Red);
    EXPECT_EQ(px(img, 75, 75), Red);
    EXPECT_EQ(px(img, 11, 25), Blue);
    EXPECT_EQ(px(img, 88, 75), Blue);
    EXPECT_EQ(px(img, 50, 50), White);

    const QImage painted = render(emf([&](EmfWriter& w) { solidBrush(w, CrGreen); w.paintRegion(r); w.invertRegion(r); }));
    EXPECT_EQ(px(painted, 25, 25), 0xFF00FF) << "green inverted";
    EXPECT_EQ(px(painted, 50, 50), White);
}

TEST(MetafilePlayer, BitmapsAreStretchedTheRightWayUp)
{
    struct Case {
        const char* name;
        QRectF source;
        std::vector<std::tuple<int, int, uint32_t>> expect;
    };
    const std::vector<Case> cases = {
        {"whole bitmap", QRectF(0, 0, 2, 2), {{10, 10, Red}, {70, 10, Green}, {10, 70, Blue}, {70, 70, 0xFFFF00}}},
        {"top right pixel", QRectF(1, 0, 1, 1), {{10, 10, Green}, {70, 70, Green}}},
        {"bottom row", QRectF(0, 1, 2, 1), {{10, 10, Blue}, {70, 70, 0xFFFF00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = render(emf([&](EmfWriter& w) {
            MetafileBlt b;
            b.dest = QRect(0, 0, 96, 96);
            b.source = c.source;
            b.image = checker2x2();
            w.blt(b);
        }));
        for (auto [x, y, rgb] : c.expect)
            EXPECT_EQ(px(img, x, y), rgb) << "at " << x << "," << y;
    }
}

TEST(MetafilePlayer, MaskAndImageRasterOperations)
{
    // A white-background mask ANDed and a black-background image ORed: the classic
    // transparent bitmap pair.
    QImage mask(2, 1, QImage::Format_RGB32), image(2, 1, QImage::Format_RGB32);
    mask.setPixel(0, 0, qRgb(0, 0, 0));
    mask.setPixel(1, 0, qRgb(255, 255, 255));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 0));
    const Metafile m = emf([&](EmfWriter& w) {
        solidBrush(w, CrBlue);
        noPen(w);
        w.rectangle(box(0, 0, 96, 96));
        MetafileBlt b = maskPair(w, mask, image);
        b.image = QImage();
        b.dest = QRect(0, 80, 96, 16);
        b.rop = DstInvert;
        w.blt(b);
    });
    const QImage img = render(m);
    EXPECT_EQ(px(img, 20, 40), Red);
    EXPECT_EQ(px(img, 70, 40), Blue);
    EXPECT_EQ(px(img, 70, 90), 0xFFFF00) << "blue inverted";
}

TEST(MetafilePlayer, TextPlacementOffsetsAndCodePage)
{
    MetafileFont font;
    font.height = -20;
    font.face = QStringLiteral("IPAGothic");
    font.charset = 128;
    auto textImage = [&](const MetafileText& t, uint32_t align) {
        return render(emf([&](EmfWriter& w) {
            w.createFont(3, font);
            w.selectObject(3);
            w.setTextColor(CrBlue);
            w.setBkMode(BkTransparent);
            w.setTextAlign(align);
            w.textOut(t);
        }));
    };
    MetafileText wide;
    wide.wideText = QStringLiteral("あ");
    wide.reference = QPoint(10, 10);
    MetafileText ansi = wide;
    ansi.ansi = true;
    ansi.ansiText = Cp932::encode(QStringLiteral("あ"));
    ASSERT_EQ(ansi.ansiText.size(), 2);
    const QImage a = textImage(wide, 0), b = textImage(ansi, 0);
    EXPECT_GT(inked(a, QRect(10, 10, 22, 22)), 20);
    EXPECT_EQ(a, b) << "ANSI text of a Shift-JIS font is decoded as code page 932";

    // Right alignment puts the text left of the reference point.
    MetafileText right = wide;
    right.reference = QPoint(90, 10);
    const QImage r = textImage(right, TaRight);
    EXPECT_GT(inked(r, QRect(60, 10, 30, 25)), 20);
    EXPECT_EQ(inked(r, QRect(91, 0, 5, 96)), 0);

    // Advances place each character; a double-byte character takes two entries.
    MetafileText spaced;
    spaced.ansi = true;
    spaced.ansiText = Cp932::encode(QStringLiteral("あい"));
    spaced.dx = {30, 30, 0, 0};
    spaced.reference = QPoint(0, 10);
    const QImage s = textImage(spaced, 0);
    EXPECT_GT(inked(s, QRect(0, 10, 22, 25)), 20);
    EXPECT_EQ(inked(s, QRect(25, 0, 33, 96)), 0) << "the gap the advances leave";
    EXPECT_GT(inked(s, QRect(60, 10, 25, 25)), 20);

    // Opaque option fills its rectangle with the background colour.
    MetafileText opaque = wide;
    opaque.options = EtoOpaque;
    opaque.hasRect = true;
    opaque.rect = QRect(50, 50, 40, 40);
    const QImage o = render(emf([&](EmfWriter& w) {
        w.setBkColor(CrRed);
        w.textOut(opaque);
    }));
    EXPECT_EQ(px(o, 70, 80), Red);
}

TEST(MetafilePlayer, WindowsMetafileRecordsByHand)
{
    WmfBuilder b;
    b.rec(0x020B, {0, 0})                          // window origin
        .rec(0x020C, {96, 96})                     // window extent
        .rec(0x02FC, {0, 0x00FF, 0x0000, 0})       // brush 0: solid red
        .rec(0x02FA, {5, 0, 0, 0, 0})              // pen 1: null
        .rec(0x012D, {0})
        .rec(0x012D, {1})
        .rec(0x041B, {50, 50, 10, 10})             // rectangle 10,10 - 50,50
        .rec(0x01F0, {0})                          // delete the brush: slot 0 is free again
        .rec(0x02FC, {0, 0x0000, 0x00FF, 0})       // brush 0: solid blue
        .rec(0x012D, {0})
        .rec(0x0324, {3, 60, 60, 95, 60, 60, 95})  // polygon
        .rec(0x0418, {40, 95, 0, 60});             // ellipse 60,0 - 95,40
    const QByteArray bytes = b.placeable();
    const Metafile m = Metafile::fromBytes(bytes);
    EXPECT_EQ(m.kind(), Metafile::Kind::Wmf);
    EXPECT_EQ(m.width(), 96);
    EXPECT_EQ(m.height(), 96);
    const QImage img = render(m);
    EXPECT_EQ(px(img, 30, 30), Red);
    EXPECT_EQ(px(img, 65, 65), Blue);
    EXPECT_EQ(px(img, 77, 20), Blue);
    EXPECT_EQ(px(img, 5, 5), White);

    // Drawn at twice the size, everything scales with the target.
    QImage big(192, 192, QImage::Format_RGB32);
    big.fill(Qt::white);
    QPainter p(&big);
    m.play(p, QRectF(0, 0, 192, 192));
    p.end();
    EXPECT_EQ(px(big, 60, 60), Red);
    EXPECT_EQ(px(big, 99, 99), Red);
    EXPECT_EQ(px(big, 15, 15), White);
    EXPECT_EQ(px(big, 101, 60), White);
}

// The header's number of objects is the size of the object table: an object made when every slot
// is taken gets none, and deleting one frees its slot for the next.
TEST(MetafilePlayer, WindowsMetafileObjectTableHoldsWhatTheHeaderDeclares)
{
    struct Case {
        int declared;
        uint32_t first, second;
    };
    // Three objects are made before the first rectangle: with two slots the green brush gets
    // none and the red one stays selected.
    for (const Case& c : {Case{2, Red, Blue}, Case{3, Green, Blue}, Case{65535, Green, Blue}, Case{0, White, White}}) {
        SCOPED_TRACE(c.declared);
        WmfBuilder b;
        b.rec(0x020B, {0, 0})
            .rec(0x020C, {96, 96})
            .rec(0x02FC, {0, 0x00FF, 0x0000, 0}) // brush: solid red, slot 0
            .rec(0x02FA, {5, 0, 0, 0, 0})        // pen: null, slot 1
            .rec(0x02FC, {0, 0xFF00, 0x0000, 0}) // brush: solid green, slot 2 if there is one
            .rec(0x012D, {0})
            .rec(0x012D, {1})
            .rec(0x012D, {2})
            .rec(0x041B, {40, 40, 0, 0})        // rectangle 0,0 - 40,40
            .rec(0x01F0, {0})                   // slot 0 is free again
            .rec(0x02FC, {0, 0x0000, 0x00FF, 0}) // brush: solid blue, slot 0
            .rec(0x012D, {0})
            .rec(0x041B, {96, 96, 50, 50});     // rectangle 50,50 - 96,96
        const QImage img = render(Metafile::fromBytes(b.placeable(96, 96, c.declared)));
        EXPECT_EQ(px(img, 20, 20), c.first);
        EXPECT_EQ(px(img, 70, 70), c.second);
    }
}

// Enhanced metafiles number their objects themselves, anywhere below the header's count of
// handles: far-apart numbers hold their objects apart, and a deleted one selects nothing.
TEST(MetafilePlayer, ObjectsNumberedFarApartKeepTheirOwn)
{
    const QImage img = render(emf([](EmfWriter& w) {
        noPen(w);
        MetafileBrush red, blue;
        red.color = CrRed;
        blue.color = CrBlue;
        w.createBrush(3, red);
        w.createBrush(30000, blue);
        w.createPalette(20000, {0x00FF00});
        w.selectObject(30000);
        w.rectangle(box(0, 0, 30, 30));
        w.selectObject(3);
        w.rectangle(box(30, 0, 60, 30));
        w.deleteObject(30000);
        w.selectObject(30000); // deleted: the red brush stays
        w.rectangle(box(60, 0, 96, 30));
        w.selectPalette(20000);
        solidBrush(w, 0x01000000, 25000); // palette entry 0
        w.rectangle(box(0, 40, 96, 96));
    }));
    EXPECT_EQ(px(img, 15, 15), Blue);
    EXPECT_EQ(px(img, 45, 15), Red);
    EXPECT_EQ(px(img, 80, 15), Red);
    EXPECT_EQ(px(img, 50, 70), Green);
}

// A resize record of a few bytes asks for 65,536 palette entries: the palettes alive at once
// hold sixteen times that at most together, a resize past it is refused, and a deleted palette
// gives its entries back. Each of twenty palettes starts with one green entry; entry 5 of a
// palette grown is black, of one left at one entry it reads as entry 0, green.
TEST(MetafilePlayer, PalettesTogetherHoldABoundedNumberOfEntries)
{
    constexpr int Palettes = 20;
    const auto check = [](const QImage& img, int grown) {
        // One column a palette, 4 pixels wide; below them the palette grown after four deletions.
        for (int k = 1; k <= Palettes; ++k)
            EXPECT_EQ(px(img, k * 4, 10), k <= grown ? Black : Green) << "palette " << k;
        EXPECT_EQ(px(img, 50, 80), Black);
    };
    {
        SCOPED_TRACE("enhanced");
        check(render(emf([](EmfWriter& w) {
            noPen(w);
            for (int k = 1; k <= Palettes; ++k)
                w.createPalette(uint32_t(k), {0x00FF00});
            for (int k = 1; k <= Palettes; ++k)
                w.resizePalette(uint32_t(k), uint32_t(MetafileConst::PaletteEntriesMax));
            for (int k = 1; k <= Palettes; ++k) {
                w.selectPalette(uint32_t(k));
                solidBrush(w, MetafileConst::PaletteIndexFlag | 5, 100 + uint32_t(k));
                w.rectangle(box(k * 4 - 2, 0, k * 4 + 2, 20));
            }
            for (int k = 1; k <= 4; ++k)
                w.deleteObject(uint32_t(k));
            w.resizePalette(Palettes, uint32_t(MetafileConst::PaletteEntriesMax));
            solidBrush(w, MetafileConst::PaletteIndexFlag | 5, 200);
            w.rectangle(box(0, 60, 96, 96));
        })), 15); // 15 of 65,536 beside five of one entry; a sixteenth would pass the total
    }
    {
        SCOPED_TRACE("windows");
        WmfBuilder b;
        b.rec(0x020B, {0, 0}).rec(0x020C, {96, 96});
        const QByteArray green = WmfBuilder::u16(0x300) + WmfBuilder::u16(1) + WmfBuilder::u32(0x00FF00);
        for (int k = 1; k <= Palettes; ++k) // slot k - 1
            b.raw(0x00F7, green);
        // The entry count of 65,536 does not fit a word: the largest a word holds.
        for (int k = 1; k <= Palettes; ++k) {
            b.rec(0x0234, {quint16(k - 1)})
                .rec(0x0139, {0xFFFF})
                .rec(0x02FC, {0, 0x0005, 0x0100, 0}).rec(0x012D, {quint16(Palettes)}) // slot 20
                .rec(0x02FA, {5, 0, 0, 0, 0}).rec(0x012D, {quint16(Palettes + 1)})     // slot 21
                .rec(0x041B, {20, qint16(k * 4 + 2), 0, qint16(k * 4 - 2)})
                .rec(0x01F0, {quint16(Palettes)}).rec(0x01F0, {quint16(Palettes + 1)});
        }
        for (int k = 1; k <= 4; ++k)
            b.rec(0x01F0, {quint16(k - 1)});
        b.rec(0x0234, {quint16(Palettes - 1)})
            .rec(0x0139, {0xFFFF})
            .rec(0x02FC, {0, 0x0005, 0x0100, 0}).rec(0x012D, {0}) // slot 0, free again
            .rec(0x02FA, {5, 0, 0, 0, 0}).rec(0x012D, {1})
            .rec(0x041B, {96, 96, 60, 0});
        check(render(Metafile::fromBytes(b.placeable(96, 96, 64))), 16); // 16 of 65,535 and four of one
    }
}

// Played onto a small image at an offset, as a mask is made tile by tile, a bitmap is decoded
// only where the tile shows it: every tile has the pixels of the whole picture there, the
// bitmap enlarged or reduced, sampled smoothly or not.
TEST(MetafilePlayer, BitmapsPlayedInTilesGiveTheWholePicturesPixels)
{
    const QImage bitmap = busyBitmap(64, 48);
    const MetafileDib::Encoded dib = MetafileDib::encode(bitmap);
    struct Case {
        const char* name;
        QRect dest;
        QRectF source;
        int stretchMode;
    };
    const Case cases[] = {
        {"enlarged", QRect(0, 0, 96, 96), QRectF(0, 0, 64, 48), 3},
        {"enlarged smoothly", QRect(0, 0, 96, 96), QRectF(0, 0, 64, 48), 4},
        {"reduced smoothly", QRect(10, 20, 40, 30), QRectF(0, 0, 64, 48), 4},
        {"a part, mirrored", QRect(90, 5, -80, 80), QRectF(8, 4, 40, 30), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto draw = [&](MetafileSink& w) {
            w.setStretchBltMode(c.stretchMode);
            MetafileBlt b;
            b.dest = c.dest;
            b.source = c.source;
            b.image = bitmap;
            w.blt(b);
        };
        // Enhanced, through the writer; Windows, a StretchDIB record by hand.
        WmfBuilder wmf;
        wmf.rec(0x020B, {0, 0}).rec(0x020C, {96, 96}).rec(0x0107, {quint16(c.stretchMode)});
        wmf.raw(0x0F43, WmfBuilder::u32(SrcCopy) + WmfBuilder::u16(0) + WmfBuilder::u16(int(c.source.height()))
                            + WmfBuilder::u16(int(c.source.width()))
                            + WmfBuilder::u16(bitmap.height() - int(c.source.y() + c.source.height())) // rows from the bottom
                            + WmfBuilder::u16(int(c.source.x())) + WmfBuilder::u16(c.dest.height())
                            + WmfBuilder::u16(c.dest.width()) + WmfBuilder::u16(c.dest.y()) + WmfBuilder::u16(c.dest.x())
                            + dib.info + dib.bits);
        for (const Metafile& m : {emf([&](EmfWriter& w) { draw(w); }), Metafile::fromBytes(wmf.placeable())})
            expectTilesLikeWhole(m, QSize(20, 16), QPoint(20, 16));
    }
}

TEST(MetafilePlayer, WindowsMetafileTextBitmapsAndRegions)
{
    // Font: height -20, charset 128, face "IPAGothic".
    QByteArray font;
    for (int v : {-20, 0, 0, 0, 400})
        font += WmfBuilder::u16(v);
    font += QByteArray::fromHex("0000008000000000") + QByteArray("IPAGothic") + QByteArray(23, '\0');
    const QByteArray text = Cp932::encode(QStringLiteral("あ"));
    QByteArray textOut = WmfBuilder::u16(text.size()) + text + WmfBuilder::u16(10) + WmfBuilder::u16(10);

    const MetafileDib::Encoded dib = MetafileDib::encode(checker2x2());
    QByteArray stretch = WmfBuilder::u32(SrcCopy) + WmfBuilder::u16(0);
    for (int v : {2, 2, 0, 0, 40, 40, 50, 50}) // source h, w, y, x; destination h, w, y, x
        stretch += WmfBuilder::u16(v);
    stretch += dib.info + dib.bits;

    // Region 0,60 - 40,95 with one scan.
    QByteArray region;
    for (int v : {0, 6, 0, 0, 44, 1, 35, 0, 60, 40, 95})
        region += WmfBuilder::u16(v);
    for (int v : {2, 60, 95, 0, 40, 2})
        region += WmfBuilder::u16(v);

    WmfBuilder b;
    b.raw(0x02FB, font).rec(0x012D, {0}).rec(0x0209, {0x0000, 0x00FF}).rec(0x0102, {1});
    b.raw(0x0521, textOut);
    b.raw(0x0F43, stretch);
    b.raw(0x06FF, region);                 // slot 1
    b.rec(0x02FC, {0, 0x0000, 0x00FF, 0}); // slot 2: blue brush
    b.rec(0x0228, {1, 2});                 // fill the region
    b.rec(0x012C, {1});                    // clip to it
    b.rec(0x02FC, {0, 0x00FF, 0x0000, 0}); // slot 3: red
    b.rec(0x012D, {3});
    b.rec(0x041B, {96, 40, 80, 0});        // rectangle 0,80 - 40,96: half outside the clip
    const QImage img = render(Metafile::fromBytes(b.placeable()));
    EXPECT_GT(inked(img, QRect(10, 10, 22, 22)), 20);
    EXPECT_EQ(px(img, 55, 55), Red);
    EXPECT_EQ(px(img, 85, 55), Green);
    EXPECT_EQ(px(img, 55, 85), Blue);
    EXPECT_EQ(px(img, 20, 70), Blue);
    EXPECT_EQ(px(img, 20, 90), Red);
    EXPECT_EQ(px(img, 20, 95), White) << "below the clip region";
}

// Play, record, play again: what the writer records plays like the original.
TEST(MetafilePlayer, RecordedCopyPlaysLikeTheOriginal)
{
    const Metafile original = emf([](EmfWriter& w) {
        solidBrush(w, CrRed);
        pen(w, CrBlue, 3);
        w.setMapMode(MmAnisotropic);
        w.setWindowExt(200, 200);
        w.setViewportExt(96, 96);
        w.ellipse(box(10, 10, 190, 120));
        w.intersectClipRect(box(0, 0, 150, 200));
        w.polygon({{0, 190}, {190, 190}, {100, 100}});
        MetafileBlt b;
        b.dest = QRect(100, 0, 100, 100);
        b.source = QRectF(0, 0, 2, 2);
        b.image = checker2x2();
        w.blt(b);
    });
    EmfWriter recorder(QRect(QPoint(0, 0), QPoint(2540, 2540)));
    EmfReader::play(original.bytes(), recorder);
    const Metafile copy = Metafile::fromBytes(recorder.finish());
    EXPECT_EQ(render(copy), render(original));
}

TEST(MetafilePlayer, WindowsBitsConvertToAnEnhancedMetafile)
{
    WmfBuilder b;
    b.rec(0x020B, {0, 0}).rec(0x020C, {96, 96}).rec(0x02FC, {0, 0x00FF, 0x0000, 0}).rec(0x012D, {0});
    b.rec(0x041B, {50, 50, 10, 10}).rec(0x0324, {3, 60, 60, 95, 60, 60, 95});
    const Metafile wmf = Metafile::fromBytes(b.placeable());
    const Metafile converted = Metafile::fromWindowsBits(b.bits(), 2540, 2540);
    ASSERT_TRUE(converted.isEnhanced());
    EXPECT_EQ(converted.width(), 96);
    EXPECT_EQ(converted.mmHeight(), 2540);
    const QImage a = render(wmf), c = render(converted);
    int differ = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            differ += px(a, x, y) != px(c, x, y);
    EXPECT_LT(differ, 96 * 96 / 100);
    EXPECT_EQ(px(c, 30, 30), Red);
    EXPECT_THROW(Metafile::fromWindowsBits(QByteArray("not a metafile at all"), 100, 100), EMetafileError);
}

TEST(MetafilePlayer, AlphaBlendedBitmapsKeepTheirTransparency)
{
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));
    img.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const QImage out = render(emf([&](EmfWriter& w) {
        solidBrush(w, CrBlue);
        noPen(w);
        w.rectangle(box(0, 0, 96, 96));
        MetafileBlt b;
        b.dest = QRect(0, 0, 96, 48);
        b.source = QRectF(0, 0, 2, 1);
        b.image = img;
        w.blt(b);
        b.dest = QRect(0, 48, 96, 48);
        b.opacity = 0.5;
        w.blt(b);
    }));
    EXPECT_EQ(px(out, 20, 20), Red);
    EXPECT_EQ(px(out, 70, 20), Blue) << "transparent pixels leave what is below";
    const QColor half = QColor::fromRgb(out.pixel(20, 70));
    EXPECT_NEAR(half.red(), 128, 2);
    EXPECT_NEAR(half.blue(), 127, 2);
    EXPECT_EQ(px(out, 70, 70), Blue);
}

// A font of 58 pixels stretched forty times (the most a width makes): the font library fails to
// draw this glyph as an image (a fuzzed picture crashed in Qt's glyph cache); it is filled as an
// outline.
TEST(MetafilePlayer, TextStretchedThousandsOfPixelsWideIsDrawn)
{
    MetafileFont font;
    font.height = -58;
    font.width = 20000;
    font.face = QStringLiteral("IPAGothic");
    MetafileText text;
    text.wideText = QString(3, QChar(0x02DC)); // small tilde
    text.reference = QPoint(0, 0);
    const Metafile m = emf([&](EmfWriter& w) {
        w.createFont(3, font);
        w.selectObject(3);
        w.setBkMode(BkTransparent);
        w.textOut(text);
    });
    // The picture's inch is 96 pixels; the image is wide enough for the glyphs.
    QImage img(8000, 96, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    m.play(p, QRectF(0, 0, 96, 96));
    p.end();
    EXPECT_GT(inked(img, img.rect()), 1000);
}

// Ellipses millions of pixels tall (a damaged extent or scale) show where they pass through
// the target, and playing them costs only the rows shown: the device's own aliased ellipse
// walks every row of the outline, shown or not (about 20 ms for each of these, so the 200
// took seconds, and a picture's mask plays them again for every tile).
TEST(MetafilePlayer, EllipsesMillionsOfPixelsTallCostOnlyWhatShows)
{
    const Metafile m = emf([&](EmfWriter& w) {
        w.setMapMode(MmAnisotropic);
        w.setWindowExt(1, 1);
        w.setViewportExt(1, 40000);
        solidBrush(w, CrRed);
        pen(w, CrBlue, 0);
        // 40 pixels wide, from 2 million rows above the target to 2 million below it.
        for (int i = 0; i < 200; ++i)
            w.ellipse(box(20, -50, 60, 50));
    });
    QElapsedTimer timer;
    timer.start();
    const QImage img = render(m);
    EXPECT_LT(timer.elapsed(), 1000);
    // So close to its middle, the ellipse is a band: its outline on the box's first and last
    // columns, filled between them.
    for (int y = 0; y < img.height(); ++y) {
        SCOPED_TRACE(y);
        ASSERT_EQ(px(img, 19, y), White);
        ASSERT_EQ(px(img, 20, y), Blue);
        ASSERT_EQ(count(img, QRect(21, y, 38, 1), Red), 38);
        ASSERT_EQ(px(img, 59, y), Blue);
        ASSERT_EQ(px(img, 60, y), White);
    }
}

TEST(MetafilePlayer, SmallTextAndGlyphIndexText)
{
    auto le = [](std::initializer_list<qint32> v) {
        QByteArray b;
        for (qint32 x : v) {
            char c[4];
            qToLittleEndian<qint32>(x, c);
            b.append(c, 4);
        }
        return b;
    };
    MetafileFont font;
    font.height = -20;
    const QImage small = render(emf([&](EmfWriter& w) {
        w.createFont(3, font);
        w.selectObject(3);
        w.setBkMode(BkTransparent);
        // x, y, count, options (no rectangle, 8-bit characters), graphics mode, scales, text.
        w.record(108, le({10, 10, 2, 0x300, 1, 0, 0}) + QByteArray("AB"));
    }));
    EXPECT_GT(inked(small, QRect(10, 10, 30, 25)), 20);

    MetafileText glyphs;
    glyphs.wideText = QStringLiteral("AB");
    glyphs.reference = QPoint(10, 10);
    glyphs.options = 0x10 | EtoOpaque;
    glyphs.hasRect = true;
    glyphs.rect = QRect(50, 50, 30, 30);
    const QImage g = render(emf([&](EmfWriter& w) {
        w.setBkColor(CrRed);
        w.setBkMode(BkTransparent);
        w.textOut(glyphs);
    }));
    EXPECT_EQ(inked(g, QRect(0, 0, 45, 45)), 0) << "glyph indices are not drawn as characters";
    EXPECT_EQ(px(g, 60, 60), Red);
}

namespace {

// Bytes the allocator holds for the program now.
size_t allocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks + mallinfo2().hblkhd;
#endif
}

Metafile textPicture(const QString& text, int height, int escapement)
{
    MetafileFont font;
    font.height = height;
    font.escapement = escapement;
    font.face = QStringLiteral("DejaVu Sans");
    return emf([&](EmfWriter& w) {
        w.createFont(3, font);
        w.selectObject(3);
        w.setBkMode(BkTransparent);
        MetafileText t;
        t.wideText = text;
        t.reference = QPoint(48, 48);
        w.textOut(t);
    });
}

} // namespace

// Text turned by its escapement is drawn in its direction; a character no installed font has
// is drawn as an empty box and costs no more than any other, however large the type.
TEST(MetafilePlayer, TurnedTextAndCharactersNoFontHas)
{
    const QString missing = QString::fromUcs4(U"\U00000861", 1);
    const QString box = QStringLiteral("\u25A1");
    const struct {
        int escapement;
        bool taller;  // the ink of a run of letters is taller than wide
    } turns[] = {{0, false}, {900, true}, {2700, true}, {1800, false}};
    for (const auto& t : turns) {
        const QImage img = render(textPicture(QStringLiteral("IIIIIIII"), -14, t.escapement));
        QRect ink;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (px(img, x, y) != 0xFFFFFF)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty()) << t.escapement;
        EXPECT_EQ(ink.height() > ink.width(), t.taller) << t.escapement;
    }
    for (const int escapement : {0, 450, 900}) {
        const QImage drawn = render(textPicture(QStringLiteral("A") + missing + QStringLiteral("B"), -30, escapement));
        EXPECT_GT(inked(drawn, QRect(0, 0, 96, 96)), 30) << escapement;
        EXPECT_EQ(drawn, render(textPicture(QStringLiteral("A") + box + QStringLiteral("B"), -30, escapement)))
            << escapement;
    }

    // Type at the largest size a picture draws, at three angles: little memory is held after
    // (not an image of each glyph at each angle).
    const size_t before = allocatedBytes();
    for (const int escapement : {450, 1350, 2250})
        render(textPicture(QStringLiteral("A") + missing + QStringLiteral("B"), -20000, escapement));
    const size_t after = allocatedBytes();
    EXPECT_LT(after > before ? after - before : 0, size_t(32) << 20);
}

// A PDF page has no raster operations: a mask-and-image pair still shows as a transparent
// bitmap there, and the painter's clip still bounds the picture.
TEST(MetafilePlayer, MaskPairAndClipOnAPdfPage)
{
    // Left half of the bitmap: red object, right half: transparent (pages smooth small
    // bitmaps when they enlarge them, so each half is several pixels wide).
    QImage mask(16, 1, QImage::Format_RGB32), image(16, 1, QImage::Format_RGB32);
    for (int x = 0; x < 16; ++x) {
        mask.setPixel(x, 0, x < 8 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        image.setPixel(x, 0, x < 8 ? qRgb(255, 0, 0) : qRgb(0, 0, 0));
    }
    const Metafile m = emf([&](EmfWriter& w) {
        w.selectClipRegion(mftest::noRegion(), RgnCopy);
        solidBrush(w, CrBlue);
        noPen(w);
        w.rectangle(box(0, 0, 96, 96));
        maskPair(w, mask, image);
    });
    const QString dir = testsupport::freshDir(QStringLiteral("metafile-pdf"));
    {
        QPdfWriter pdf(dir + "/page.pdf");
        pdf.setPageSize(QPageSize(QSizeF(25.4, 25.4), QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(96);
        QPainter p(&pdf);
        p.setClipRect(0, 0, 96, 80);
        m.play(p, QRectF(0, 0, 96, 96));
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"), {"-r", "96", "-png", "-singlefile", dir + "/page.pdf", dir + "/page"}), 0);
    const QImage out = QImage(dir + "/page.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(out.size(), QSize(96, 96));
    auto near = [&](int x, int y, QColor want) {
        const QColor c = QColor::fromRgb(out.pixel(x, y));
        return std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 && std::abs(c.blue() - want.blue()) < 40;
    };
    for (auto [x, y, want] : std::vector<std::tuple<int, int, QColor>>{{20, 40, Qt::red}, {70, 40, Qt::blue}, {70, 90, Qt::white}})
        EXPECT_TRUE(near(x, y, want)) << x << "," << y << " is " << QColor::fromRgb(out.pixel(x, y)).name().toStdString();
}

// A canvas's origin and clip in force (here a band of a page) carry over to the picture.
TEST(MetafilePlayer, PlaysOnACanvasBand)
{
    const Metafile m = emf([](EmfWriter& w) {
        solidBrush(w, CrRed);
        noPen(w);
        w.selectClipRegion(mftest::noRegion(), RgnCopy);
        w.rectangle(box(0, 0, 96, 96));
    });
    QImage page(200, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        ImageCanvas canvas(page);
        canvas.setBaseClip(Region(QRect(0, 100, 200, 50)));
        canvas.setOrigin(QPoint(50, 50));
        m.play(canvas, DeviceRect{0, 0, 96, 96});
    }
    EXPECT_EQ(px(page, 60, 60), White) << "above the band";
    EXPECT_EQ(px(page, 60, 120), Red);
    EXPECT_EQ(px(page, 140, 140), Red);
    EXPECT_EQ(px(page, 60, 150), White) << "below the band";
    EXPECT_EQ(px(page, 40, 120), White) << "left of the picture";
}

// Bit-block transfers given as records: a bitmap copied with its source offset, and bits set
// to the device counted from the bottom of the bitmap.
TEST(MetafilePlayer, BitBltAndSetDIBitsRecords)
{
    const MetafileDib::Encoded dib = MetafileDib::encode(checker2x2());
    auto le = [](std::initializer_list<qint64> v) {
        QByteArray b;
        for (qint64 x : v) {
            char c[4];
            qToLittleEndian<quint32>(quint32(x), c);
            b.append(c, 4);
        }
        return b;
    };
    auto f = [](float v) {
        char c[4];
        std::memcpy(c, &v, 4);
        return QByteArray(c, 4);
    };
    const Metafile m = emf([&](EmfWriter& w) {
        // Stretch blt: bounds, destination 0,0 48x48, copy, source 1,0 1x1 (green), identity
        // transform, background, usage, bitmap offsets (from the record start), source size.
        const QByteArray stretch = le({0, 0, 0, 0, 0, 0, 48, 48, SrcCopy, 1, 0}) + f(1) + f(0) + f(0) + f(1) + f(0) + f(0)
            + le({0, 0, 108, dib.info.size(), 108 + dib.info.size(), dib.bits.size(), 1, 1}) + dib.info + dib.bits;
        w.record(77, stretch);
        // Set bits to device: bounds, destination 48,48, source 0,0 2x1 from the bottom row.
        const QByteArray set = le({0, 0, 0, 0, 48, 48, 0, 0, 2, 1, 76, dib.info.size(), 76 + dib.info.size(), dib.bits.size(), 0, 0, 2})
            + dib.info + dib.bits;
        w.record(80, set);
    });
    const QImage img = render(m);
    EXPECT_EQ(px(img, 20, 20), Green);
    EXPECT_EQ(px(img, 48, 48), Blue);
    EXPECT_EQ(px(img, 49, 48), 0xFFFF00u);
    EXPECT_EQ(px(img, 48, 49), White);
}

TEST(MetafilePlayer, WindowsMetafileBitBltsAndPatterns)
{
    const MetafileDib::Encoded dib = MetafileDib::encode(checker2x2());
    QByteArray dibBlt = WmfBuilder::u32(SrcCopy);
    for (int v : {0, 1, 40, 40, 0, 0}) // source y, x; height, width; destination y, x
        dibBlt += WmfBuilder::u16(v);
    dibBlt += dib.info + dib.bits;
    QByteArray toDevice = WmfBuilder::u16(0);
    for (int v : {2, 0, 0, 0, 1, 2, 50, 50}) // scans, start scan, y, x in the bitmap, height, width, destination y, x
        toDevice += WmfBuilder::u16(v);
    toDevice += dib.info + dib.bits;
    QByteArray pattern = WmfBuilder::u16(BsDibPatternPt) + WmfBuilder::u16(0) + dib.info + dib.bits;

    WmfBuilder b;
    b.rec(0x020B, {0, 0}).rec(0x020C, {96, 96});
    b.raw(0x0940, dibBlt);                                            // the right column at 0,0, unstretched
    b.raw(0x0D33, toDevice);                                          // bottom row at 50,50
    b.raw(0x0142, pattern).rec(0x012D, {0});                          // pattern brush
    b.raw(0x061D, WmfBuilder::u32(PatCopy) + WmfBuilder::u16(30) + WmfBuilder::u16(30) + WmfBuilder::u16(60) + WmfBuilder::u16(0));
    b.raw(0x061D, WmfBuilder::u32(DstInvert) + WmfBuilder::u16(6) + WmfBuilder::u16(6) + WmfBuilder::u16(80) + WmfBuilder::u16(80));
    const QImage img = render(Metafile::fromBytes(b.placeable()));
    EXPECT_EQ(px(img, 0, 0), Green);
    EXPECT_EQ(px(img, 0, 1), 0xFFFF00u);
    EXPECT_EQ(px(img, 1, 0), White) << "a bit-block transfer does not stretch";
    EXPECT_EQ(px(img, 50, 50), Blue);
    EXPECT_EQ(px(img, 51, 50), 0xFFFF00u);
    EXPECT_EQ(count(img, QRect(0, 60, 30, 30), Red), 30 * 30 / 4);
    EXPECT_EQ(px(img, 82, 82), Black) << "white inverted";
}
