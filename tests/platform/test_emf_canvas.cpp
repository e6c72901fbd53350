#include <gtest/gtest.h>

#include "platform/EmfCanvas.h"
#include "platform/EmfPaintDevice.h"
#include "test_metafile_support.h"

#include <QPainterPath>

using mftest::inked;
using mftest::px;

namespace {

// The same drawing on any canvas: shapes, a clip, an image and text.
void drawScene(Canvas& c)
{
    c.setPen(CanvasPen{makeColorRef(0, 0, 255), 3, PenStyle::Solid, PenMode::Copy});
    c.setBrush(CanvasBrush{makeColorRef(255, 0, 0), BrushStyle::Solid, {}});
    c.rectangle({5, 5, 45, 45});
    c.setBrush(CanvasBrush{makeColorRef(0, 255, 0), BrushStyle::Solid, {}});
    c.ellipse({50, 5, 90, 45});
    c.save();
    c.intersectClipRect({0, 50, 30, 96});
    c.setBrush(CanvasBrush{makeColorRef(0, 0, 0), BrushStyle::Solid, {}});
    c.fillRect({0, 50, 96, 70});
    c.restore();
    QImage img(2, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 255, 0));
    img.setPixel(1, 0, qRgb(0, 255, 255));
    c.drawImage({50, 50, 90, 70}, img, QRect(0, 0, 2, 1), RasterOp::SrcCopy);
    CanvasFont f;
    f.height = -16;
    f.color = makeColorRef(0, 0, 255);
    c.setFont(f);
    c.setBrush(CanvasBrush{0, BrushStyle::Clear, {}});
    c.textOut(5, 75, QStringLiteral("Ab"));
}

} // namespace

// Draw on an image, record the same drawing as an enhanced and as a Windows metafile, play
// the recordings: the pictures agree.
TEST(EmfCanvas, RecordingPlaysLikeTheDrawingItRecorded)
{
    QImage direct(96, 96, QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        ImageCanvas canvas(direct);
        drawScene(canvas);
    }
    const std::pair<const char*, std::function<Metafile()>> recordings[] = {
        {"enhanced", [] { EmfCanvas recorder(QSize(96, 96)); drawScene(recorder); return recorder.finish(); }},
        {"windows", [] { WmfCanvas recorder(QSize(96, 96)); drawScene(recorder); return recorder.finish(); }},
    };
    for (const auto& [kind, record] : recordings) {
        SCOPED_TRACE(kind);
        const Metafile m = record();
        ASSERT_FALSE(m.isNull());
        EXPECT_EQ(m.width(), 96);
        const QImage played = mftest::render(m);

        for (auto [x, y] : std::vector<std::pair<int, int>>{{25, 25}, {6, 25}, {70, 25}, {10, 60}, {40, 60}, {60, 60}, {80, 60}, {93, 93}})
            EXPECT_EQ(px(played, x, y), px(direct, x, y)) << x << "," << y;
        EXPECT_GT(inked(played, QRect(5, 75, 30, 20)), 20);
        int differ = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                differ += px(played, x, y) != px(direct, x, y);
        EXPECT_LT(differ, 96 * 96 * 3 / 100) << "only edge pixels may differ";
    }
}

TEST(EmfCanvas, PaintersOnTheDeviceKnowTheyRecord)
{
    EmfPaintDevice device(QSize(10, 10));
    QPainter p(&device);
    EXPECT_TRUE(isRecordingPainter(p));
    p.end();
    QImage img(4, 4, QImage::Format_RGB32);
    QPainter q(&img);
    EXPECT_FALSE(isRecordingPainter(q));
}

// A drawing far larger than any page (as a metafile with absurd extents plays into a
// recording) is recorded with its coordinates held inside the records' range: what lies on
// the page plays as drawn. (A stretched image that large is the player's to refuse; it only has
// to be recorded without harm to what follows.)
TEST(EmfCanvas, RecordingHoldsCoordinatesFarOffThePage)
{
    struct Case {
        const char* what;
        std::function<void(QPainter&)> draw;
        bool fillsPage = true;
    } cases[] = {
        {"path", [](QPainter& p) {
             QPainterPath path;
             path.addRect(QRectF(-1e12, -3e9, 2e12, 6e9));
             p.drawPath(path);
         }},
        {"polygon", [](QPainter& p) {
             p.drawPolygon(QPolygonF({QPointF(-1e11, -1e11), QPointF(1e11, -1e11), QPointF(1e11, 1e11),
                                      QPointF(-1e11, 1e11)}));
         }},
        {"image", [](QPainter& p) {
             QImage blue(1, 1, QImage::Format_RGB32);
             blue.fill(Qt::blue);
             p.drawImage(QRectF(-4e9, -4e9, 8e9, 8e9), blue);
         }, false},
        {"wide pen", [](QPainter& p) {
             p.setPen(QPen(Qt::blue, 1e10));
             p.drawLine(QPointF(0, 10), QPointF(20, 10));
         }},
    };
    for (const Case& c : cases) {
        EmfPaintDevice device(QSize(20, 20));
        {
            QPainter p(&device);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::blue);
            c.draw(p);
            // A small shape after the huge one is unaffected.
            p.setBrush(Qt::red);
            p.setPen(Qt::NoPen);
            p.drawRect(QRect(8, 8, 4, 4));
        }
        const Metafile recorded = Metafile::fromBytes(device.finish());
        QImage img(20, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            recorded.play(p, QRectF(0, 0, 20, 20));
        }
        if (c.fillsPage) {
            EXPECT_EQ(px(img, 2, 2), 0x0000FFu) << c.what;
            EXPECT_EQ(px(img, 17, 3), 0x0000FFu) << c.what;
        }
        EXPECT_EQ(px(img, 10, 10), 0xFF0000u) << c.what;
    }
}

// Pixels of a in another colour than b has at the same place and at each of its neighbours.
int strayPixels(const QImage& a, const QImage& b)
{
    int stray = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = b.rect().contains(x + dx, y + dy) && px(a, x, y) == px(b, x + dx, y + dy);
            stray += !found;
        }
    return stray;
}

// Outlines of one-pixel and wider pens, solid and dashed, recorded and played, lie where the
// same drawing on an image puts them: frames on the very pixels, slanted lines and curves
// (which the player steps and flattens its own way) within a pixel of them, but for a few
// pixels where a curve's fill meets its outline.
TEST(EmfCanvas, OutlinesPlayWhereTheyWereDrawn)
{
    const CanvasPen thin{makeColorRef(0, 0, 0), 1, PenStyle::Solid, PenMode::Copy};
    const CanvasPen dashed{makeColorRef(0, 0, 0), 1, PenStyle::Dash, PenMode::Copy};
    const CanvasPen wide{makeColorRef(0, 0, 0), 3, PenStyle::Solid, PenMode::Copy};
    const CanvasBrush none{0, BrushStyle::Clear, {}};
    const CanvasBrush green{makeColorRef(0, 200, 0), BrushStyle::Solid, {}};
    struct Case {
        const char* what;
        std::function<void(Canvas&)> draw;
        int allowed;  // pixels that may differ: slanted steps and curves a pixel apart
    } cases[] = {
        {"frame", [&](Canvas& c) { c.setPen(thin); c.setBrush(none); c.rectangle({4, 4, 60, 40}); }, 0},
        {"filled frame", [&](Canvas& c) { c.setPen(thin); c.setBrush(green); c.rectangle({4, 4, 60, 40}); }, 0},
        {"wide line", [&](Canvas& c) { c.setPen(wide); c.polyline({{5, 5}, {80, 5}, {80, 44}}); }, 0},
        {"line", [&](Canvas& c) { c.setPen(thin); c.moveTo(3, 5); c.lineTo(90, 40); }, 60},
        {"polyline", [&](Canvas& c) { c.setPen(thin); c.polyline({{3, 3}, {60, 3}, {60, 44}, {10, 30}}); }, 50},
        {"dashed polyline", [&](Canvas& c) { c.setPen(dashed); c.polyline({{3, 3}, {90, 3}, {90, 44}}); }, 0},
        {"ellipse", [&](Canvas& c) { c.setPen(thin); c.setBrush(green); c.ellipse({4, 4, 90, 44}); }, 60},
        {"polygon", [&](Canvas& c) { c.setPen(thin); c.setBrush(green); c.polygon({{5, 5}, {80, 10}, {40, 44}}); }, 130},
    };
    for (const Case& k : cases) {
        QImage direct(96, 48, QImage::Format_RGB32);
        direct.fill(Qt::white);
        {
            ImageCanvas canvas(direct);
            k.draw(canvas);
        }
        EmfCanvas recorder(QSize(96, 48));
        k.draw(recorder);
        QImage played(96, 48, QImage::Format_RGB32);
        played.fill(Qt::white);
        {
            QPainter p(&played);
            recorder.finish().play(p, QRectF(0, 0, 96, 48));
        }
        int differ = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 96; ++x)
                differ += px(played, x, y) != px(direct, x, y);
        EXPECT_LE(differ, k.allowed) << k.what;
        EXPECT_LE(strayPixels(played, direct), 4) << k.what;
        EXPECT_LE(strayPixels(direct, played), 4) << k.what;
        EXPECT_GT(inked(played, played.rect()), 40) << k.what;
    }
}

// A one-pixel line on a recording is a line record, however long: a line across a hundred
// thousand pixels makes a small metafile quickly, and plays where it was drawn.
TEST(EmfCanvas, ALongThinLineIsOneRecord)
{
    for (PenStyle style : {PenStyle::Solid, PenStyle::Dot}) {
        EmfCanvas recorder(QSize(100000, 20));
        recorder.setPen(CanvasPen{makeColorRef(0, 0, 0), 0, style, PenMode::Copy});
        recorder.moveTo(0, 10);
        recorder.lineTo(99999, 10);
        recorder.setBrush(CanvasBrush{makeColorRef(0, 0, 0), BrushStyle::Clear, {}});
        recorder.rectangle({0, 0, 100000, 20});
        const Metafile m = recorder.finish();
        EXPECT_LT(m.bytes().size(), 2000);
        QImage img(1000, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            m.play(p, QRectF(0, 0, 100000, 20));
        }
        EXPECT_GT(inked(img, QRect(0, 9, 1000, 3)), style == PenStyle::Solid ? 990 : 300);
        EXPECT_EQ(inked(img, QRect(1, 2, 998, 6)), 0);
    }
}
