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

// Draw on an image, record the same drawing, play the recording: the pictures agree.
TEST(EmfCanvas, RecordingPlaysLikeTheDrawingItRecorded)
{
    QImage direct(96, 96, QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        ImageCanvas canvas(direct);
        drawScene(canvas);
    }
    EmfCanvas recorder(QSize(96, 96));
    drawScene(recorder);
    const Metafile m = recorder.finish();
    ASSERT_TRUE(m.isEnhanced());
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
