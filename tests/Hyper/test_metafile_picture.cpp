/*
 * Checks the metafile picture from loading to drawing: saved bytes, assignment, opaque and
 * transparent painting, clipping and the mask. squareWmf writes a small metafile record by record,
 * load turns bytes into a picture, and drawn paints it on a coloured 96 by 96 image whose pixels
 * the tests then read. The background colour is chosen to differ from what the picture paints, so
 * a pixel tells whether the picture or the background is showing.
 */
#include <gtest/gtest.h>

#include "../platform/test_metafile_support.h"
#include "Hyper/HyperMetafile.h"
#include "platform/EmfPaintDevice.h"

#include <QPicture>

using namespace MetafileConst;
using mftest::px;
using mftest::WmfBuilder;

namespace {

// A metafile whose frame is 0,0 - 96,96 and that paints a red square 40,40 - 56,56 and, when
// asked, a blue band far outside its frame.
QByteArray squareWmf(bool outside = false)
{
    // Objects are numbered in the order they are created: red brush 0, pen 1, blue brush 2, and
    // 0x012D selects by that number. Colours are stored low word first, blue in the high word, so
    // {0x00FF, 0} is red and {0, 0x00FF} blue. Pen style 5 draws no outline. Rectangles are
    // bottom, right, top, left. The blue one comes last and spans the frame too, so it hides the
    // red square.
    WmfBuilder b;
    b.rec(0x020B, {0, 0}).rec(0x020C, {96, 96});
    b.rec(0x02FC, {0, 0x00FF, 0, 0}).rec(0x012D, {0}).rec(0x02FA, {5, 0, 0, 0, 0}).rec(0x012D, {1});
    b.rec(0x041B, {56, 56, 40, 40});
    if (outside)
        b.rec(0x02FC, {0, 0, 0x00FF, 0}).rec(0x012D, {2}).rec(0x041B, {200, 300, -100, -100});
    return b.placeable();
}

// The stream ends with this call, so the picture has to hold all it needs by then. The caller owns
// the result.
std::unique_ptr<THyperMetafile> load(const QByteArray& bytes)
{
    auto m = std::make_unique<THyperMetafile>();
    MemoryStream s(bytes);
    m->LoadFromStream(s);
    return m;
}

// R is both the place the picture is fitted to and the rectangle it is cut at. prepare runs before
// the drawing, so a clip it sets applies to the picture.
QImage drawn(THyperMetafile& m, const QRect& R, QColor background, const std::function<void(QPainter&)>& prepare = {})
{
    QImage img(96, 96, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    if (prepare)
        prepare(p);
    m.DrawClipped(p, R, R);
    return img;
}

} // namespace

TEST(MetafilePicture, SavingReproducesTheLoadedBytes)
{
    const QByteArray wmf = squareWmf();
    const QByteArray emf = mftest::emf([](EmfWriter& w) { w.rectangle(QRect(QPoint(1, 1), QPoint(20, 20))); }).bytes();
    struct Case {
        QByteArray bytes;
        quint8 type;
    };
    for (const Case& c : {Case{wmf, ImageTypeWMF}, Case{emf, ImageTypeEMF}}) {
        MemoryStream in(c.bytes + QByteArray("after"));
        THyperMetafile m;
        m.LoadFromStream(in);
        EXPECT_EQ(in.position(), c.bytes.size()) << "exactly the picture's bytes are taken";
        EXPECT_EQ(m.GetImageType(), c.type);
        EXPECT_EQ(m.GetWidth(), 96);
        EXPECT_EQ(m.GetHeight(), 96);
        EXPECT_EQ(m.GetTransparentColor(), 0xFFFFFFu);
        MemoryStream out;
        m.SaveToStream(out);
        EXPECT_EQ(out.data(), c.bytes);

        // A copy shares the image and saves the same bytes.
        THyperMetafile copy;
        copy.Assign(m);
        EXPECT_EQ(copy.Image(), m.Image());
    }
}

TEST(MetafilePicture, AssignedFromAMetafileGraphicSavesThroughTheMetafile)
{
    const Metafile source = Metafile::fromBytes(squareWmf());
    THyperMetafile m;
    int changes = 0;
    m.OnChange = [&] { ++changes; };
    // The picture now comes from a metafile object, not from a stream, so there are no kept bytes
    // and saving has to take them from the metafile.
    m.Assign(MetafileGraphic(source));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(m.Image()->HasKeptBytes());
    MemoryStream out;
    m.SaveToStream(out);
    EXPECT_EQ(out.data(), source.bytes());
    MetafileGraphic back;
    EXPECT_TRUE(m.AssignTo(back));
    EXPECT_EQ(back.metafile().bytes(), source.bytes());

    // A graphic that is no metafile, with just enough overrides to be created, so that Assign has
    // something to refuse.
    struct Other : Graphic {
        void Draw(QPainter&, const QRect&) override {}
        bool GetEmpty() const override { return true; }
        int GetWidth() const override { return 0; }
        int GetHeight() const override { return 0; }
        void LoadFromStream(ByteStream&) override {}
        void SaveToStream(ByteStream&) const override {}
    } other;
    EXPECT_THROW(m.Assign(other), EInvalidCast);
}

TEST(MetafilePicture, OpaqueShowsWhiteTransparentLeavesTheBackground)
{
    auto m = load(squareWmf());
    const QRect R(0, 0, 96, 96);
    // Nothing has set the transparency yet, so this also checks that a freshly loaded picture is
    // opaque.
    const QImage opaque = drawn(*m, R, Qt::blue);
    EXPECT_EQ(px(opaque, 48, 48), 0xFF0000u);
    EXPECT_EQ(px(opaque, 5, 5), 0xFFFFFFu);
    m->SetTransparent(true);
    const QImage transparent = drawn(*m, R, Qt::blue);
    EXPECT_EQ(px(transparent, 48, 48), 0xFF0000u);
    EXPECT_EQ(px(transparent, 5, 5), 0x0000FFu);
}

// Drawing outside the frame is cut at R on painters that make pixels (an image, and a
// painter that records pictures for a printer), but kept when recording into a metafile.
TEST(MetafilePicture, DrawingOutsideTheFrameIsCutAtTheRectangleUnlessRecording)
{
    auto m = load(squareWmf(true));
    m->SetTransparent(true);
    // R halves the 96 pixel frame and moves it to 24,24. The blue rectangle, -100 to 300 across
    // and -100 to 200 down, would reach from -26 to 174 and from -26 to 124, so without the cut it
    // would cover 10,10 and 80,80 as well.
    const QRect R(24, 24, 48, 48);
    const QImage screen = drawn(*m, R, Qt::white);
    EXPECT_EQ(px(screen, 30, 30), 0x0000FFu);
    EXPECT_EQ(px(screen, 10, 10), 0xFFFFFFu);
    EXPECT_EQ(px(screen, 80, 80), 0xFFFFFFu);

    // The painter's own clip still bounds the picture.
    const QImage narrowed = drawn(*m, R, Qt::white, [](QPainter& p) { p.setClipRect(0, 0, 40, 96); });
    // Both points lie inside R, but only x = 30 is inside the painter's clip, which ends before
    // column 40.
    EXPECT_EQ(px(narrowed, 30, 30), 0x0000FFu);
    EXPECT_EQ(px(narrowed, 50, 30), 0xFFFFFFu);

    QPicture picture;
    {
        QPainter p(&picture);
        m->DrawClipped(p, R, R);
    }
    QImage printed(96, 96, QImage::Format_RGB32);
    printed.fill(Qt::white);
    {
        QPainter p(&printed);
        p.drawPicture(0, 0, picture);
    }
    EXPECT_EQ(px(printed, 30, 30), 0x0000FFu);
    EXPECT_EQ(px(printed, 10, 10), 0xFFFFFFu);

    // The painter has to be gone before finish() closes the recording, hence the inner block.
    EmfPaintDevice recording(QSize(96, 96));
    {
        QPainter p(&recording);
        m->DrawClipped(p, R, R);
    }
    const QImage played = mftest::render(Metafile::fromBytes(recording.finish()));
    EXPECT_EQ(px(played, 30, 30), 0x0000FFu);
    EXPECT_EQ(px(played, 10, 10), 0x0000FFu) << "the recording keeps what lies outside R";
}

TEST(MetafilePicture, MaskCoversEveryColumnOfAWidePicture)
{
    // 500 by 100 pixels: a band painted over the lower half, the upper half left alone.
    WmfBuilder b;
    b.rec(0x020B, {0, 0}).rec(0x020C, {100, 500}); // extents are stored y first
    b.rec(0x02FC, {0, 0x1234, 0x0056, 0}).rec(0x012D, {0}).rec(0x02FA, {5, 0, 0, 0, 0}).rec(0x012D, {1});
    // Bottom 100, right 500, top 50, left 0: row 49 is the last one left alone and row 50 the
    // first one painted. The brush colour is neither black nor white, so a 0 in the mask means
    // painted, not a copied colour.
    b.rec(0x041B, {100, 500, 50, 0});
    auto m = load(b.placeable(500, 100));
    ASSERT_EQ(m->GetWidth(), 500);
    ASSERT_EQ(m->GetHeight(), 100);
    const Bitmap mask = m->CreateBitmap();
    // The reads below go up to column 499 and row 99, so a mask of another size has to stop the
    // test here.
    ASSERT_EQ(mask.width(), 500);
    ASSERT_EQ(mask.height(), 100);
    EXPECT_EQ(mask.bitCount(), 1);
    for (int x : {0, 159, 160, 320, 479, 480, 499}) {
        EXPECT_EQ(mask.pixel(x, 10) & 0xFFFFFF, 0xFFFFFFu) << "untouched at column " << x;
        EXPECT_EQ(mask.pixel(x, 199 - 100) & 0xFFFFFF, 0u) << "painted at column " << x;
        EXPECT_EQ(mask.pixel(x, 50) & 0xFFFFFF, 0u) << "painted at column " << x;
    }
    EXPECT_EQ(mask.pixel(250, 49) & 0xFFFFFF, 0xFFFFFFu);
}
