/*
 * Tests reading metafiles from bytes and streams, and decoding device-independent bitmaps, mostly
 * with hostile or damaged input. Two sample pictures, one enhanced and one Windows, pass through
 * the stream, refusal and damage tests. Several tests build a sound file and then overwrite a
 * header field, size or offset at a fixed byte position, so they depend on the exact record
 * layouts. Refusal shows as EMetafileError for a bad header, as a null image for a bad bitmap, and
 * as missing drawing for a bad record.
 */
#include <gtest/gtest.h>

#include "platform/MetafileDib.h"
#include "test_metafile_support.h"

#include <QtEndian>

using namespace MetafileConst;
using mftest::emf;
using mftest::render;
using mftest::WmfBuilder;

namespace {

// Packs many kinds of record into one picture so that the damage test reaches many parsing paths.
// The tests here use its bytes and do not compare what it draws, so a new record kind can be
// appended freely, at the cost of a longer damage test.
Metafile sampleEmf()
{
    return emf([](EmfWriter& w) {
        MetafileBrush b;
        b.color = 0x0000FF;
        w.createBrush(1, b);
        w.selectObject(1);
        w.polygon({{0, 0}, {90, 0}, {0, 90}});
        w.polyPolygon({{{0, 0}, {9, 0}, {0, 9}}, {{50, 50}, {60, 50}, {50, 60}}});
        MetafileRegion r;
        r.device = true;
        r.rects = {QRect(1, 1, 5, 5)};
        w.fillRegion(r, 1);
        w.selectClipRegion(r, RgnOr);
        MetafileText t;
        t.wideText = QStringLiteral("ab");
        t.dx = {5, 5};
        w.textOut(t);
        MetafileBlt blt;
        blt.dest = QRect(0, 0, 20, 20);
        blt.source = QRectF(0, 0, 2, 2);
        blt.image = QImage(2, 2, QImage::Format_RGB32);
        blt.image.fill(Qt::green);
        w.blt(blt);
        MetafileBrush p;
        p.style = BsDibPatternPt;
        p.pattern = blt.image;
        w.createBrush(2, p);
        MetafilePen pen;
        pen.style = PsUserStyle | PsGeometric;
        pen.width = 3;
        pen.dashes = {4, 2};
        w.createPen(3, pen);
        w.selectObject(3);
        w.polyDraw({{0, 0}, {5, 5}, {6, 6}, {7, 7}}, {PtMoveTo, PtBezierTo, PtBezierTo, PtBezierTo});
        MetafileFont f;
        f.height = -12;
        f.charset = 128;
        w.createFont(4, f);
        w.selectObject(4);
        MetafileText a;
        a.ansi = true;
        // Charset 128 is Shift-JIS, in which 0x82 0xA0 is one character of two bytes. The advances
        // go by byte, so three bytes need three entries, with 0 for the trail byte.
        a.ansiText = QByteArray("\x82\xa0x", 3);
        a.dx = {6, 0, 6};
        a.options = EtoOpaque | EtoClipped;
        a.hasRect = true;
        a.rect = QRect(0, 0, 30, 30);
        w.textOut(a);
        w.setWorldTransform(QTransform(0.8, 0.6, -0.6, 0.8, 10, 10));
        w.arc(ArcKind::Pie, QRect(QPoint(0, 0), QPoint(50, 40)), {50, 20}, {25, 0});
        w.roundRect(QRect(QPoint(0, 0), QPoint(50, 40)), QSize(10, 10));
        QImage alpha(2, 2, QImage::Format_ARGB32);
        alpha.fill(qRgba(0, 0, 255, 128));
        blt.image = alpha;
        blt.opacity = 0.5;
        w.blt(blt);
        // Record 108 is EMR_SMALLTEXTOUT, spelled out by hand: x 10, y 10, two characters, options
        // 0x300 (no rectangle, 8-bit characters), graphics mode 1, two scales, then the bytes
        // "AB".
        w.record(108, QByteArray::fromHex("0a0000000a00000002000000000300000100000000000000000000004142"));
        // The order matters: a path must be ended before it can be widened, and selecting it as
        // the clip uses it up.
        w.beginPath();
        w.ellipse(QRect(QPoint(0, 0), QPoint(30, 30)));
        w.endPath();
        w.widenPath();
        w.selectClipPath(RgnAnd);
        w.frameRegion(r, 1, 2, 2);
    });
}

// The Windows counterpart of sampleEmf, returned as raw bytes. Objects take the lowest free slot
// in order of creation: the brush gets 0 and the region 1, and the select, clip and fill records
// below refer to those numbers.
QByteArray sampleWmf()
{
    QByteArray region;
    // A region object with one scan: bounds 0,60 to 40,95, then the scan's count 2, its top 60 and
    // bottom 95, the span 0 to 40, and the count 2 repeated as the format demands.
    for (int v : {0, 6, 0, 0, 44, 1, 35, 0, 60, 40, 95, 2, 60, 95, 0, 40, 2})
        region += WmfBuilder::u16(v);
    QByteArray stretch = WmfBuilder::u32(SrcCopy) + WmfBuilder::u16(0);
    // Height comes before width and y before x, the source before the destination: 2 by 2 pixels
    // from 0,0 stretched to 40 by 40 at 50,50.
    for (int v : {2, 2, 0, 0, 40, 40, 50, 50})
        stretch += WmfBuilder::u16(v);
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    const MetafileDib::Encoded dib = MetafileDib::encode(img);
    stretch += dib.info + dib.bits;
    WmfBuilder b;
    b.rec(0x02FC, {0, 0x00FF, 0, 0}).rec(0x012D, {0}).rec(0x0324, {3, 0, 0, 90, 0, 0, 90});
    b.rec(0x0538, {2, 3, 3, 0, 0, 9, 0, 0, 9, 50, 50, 60, 50, 50, 60});
    b.raw(0x06FF, region).rec(0x012C, {1}).rec(0x0228, {1, 0});
    b.raw(0x0F43, stretch);
    b.raw(0x0A32, WmfBuilder::u16(10) + WmfBuilder::u16(10) + WmfBuilder::u16(2) + WmfBuilder::u16(0) + QByteArray("ab")
                      + WmfBuilder::u16(5) + WmfBuilder::u16(5));
    return b.placeable();
}

} // namespace

TEST(MetafileParse, SizesFromThePlaceableBoxAndTheFrame)
{
    struct Case {
        int w, h, inch;
        int pixelsW, pixelsH;
    };
    // The expected size is the box times 96 over the units per inch, rounded: 1440 × 96 / 1440 =
    // 96, and 1000 × 96 / 2540 = 37.8, which gives 38.
    for (const Case& c : {Case{96, 48, 96, 96, 48}, Case{1440, 720, 1440, 96, 48}, Case{1000, 1000, 2540, 38, 38}}) {
        QByteArray bytes = WmfBuilder().placeable(c.w, c.h);
        // Offset 14 holds the units per inch, after the key (4 bytes), the handle (2) and the box
        // (8). Nothing here recomputes the checksum that follows, so the test also needs a reader
        // that does not insist on it.
        qToLittleEndian<quint16>(quint16(c.inch), bytes.data() + 14);
        const Metafile m = Metafile::fromBytes(bytes);
        EXPECT_EQ(m.width(), c.pixelsW) << c.w << "/" << c.inch;
        EXPECT_EQ(m.height(), c.pixelsH);
        EXPECT_FALSE(m.isEnhanced());
    }
    // The frame is in hundredths of a millimetre: 5080 is two inches, 192 pixels at 96 per inch,
    // and 1270 is half an inch, 48 pixels. mmWidth answers in the same hundredths.
    EmfWriter w(QRect(QPoint(0, 0), QPoint(5080, 1270)));
    const Metafile e = Metafile::fromBytes(w.finish());
    EXPECT_TRUE(e.isEnhanced());
    EXPECT_EQ(e.width(), 192);
    EXPECT_EQ(e.height(), 48);
    EXPECT_EQ(e.mmWidth(), 5080);
}

// Reading takes exactly the bytes of the picture and leaves what follows in the stream.
TEST(MetafileParse, ReadingTakesExactlyThePicturesBytes)
{
    for (const QByteArray& picture : {sampleWmf(), sampleEmf().bytes()}) {
        const QByteArray prefix("xyz"), suffix("TRAILING");
        // With the prefix the picture starts at position 3, so a reader that took its offsets from
        // the start of the stream instead of the start of the picture would fail.
        MemoryStream s(prefix + picture + suffix);
        s.seek(prefix.size());
        const Metafile m = Metafile::read(s);
        EXPECT_EQ(m.bytes(), picture);
        EXPECT_EQ(s.position(), prefix.size() + picture.size());
    }
}

TEST(MetafileParse, NotAMetafileIsRefused)
{
    // The placeable header takes 22 bytes and the standard header 18, so 30 bytes end inside the
    // second, and byte 24 is the low half of its header size, which must be 9 words. In an
    // enhanced header the signature stands at byte 40.
    const std::vector<QByteArray> bad = {
        QByteArray(),
        QByteArray("\xD7\xCD\xC6\x9A", 4),                       // placeable key and nothing else
        WmfBuilder().placeable().left(30),                        // header cut short
        QByteArray(100, '\0'),                                    // record type 0
        [] { QByteArray b = sampleEmf().bytes(); b[40] = 'X'; return b; }(), // signature
        [] { QByteArray b = WmfBuilder().placeable(); b[24] = 7; return b; }(), // header size
    };
    for (const QByteArray& b : bad) {
        MemoryStream s(b);
        EXPECT_THROW(Metafile::read(s), EMetafileError) << b.toHex().left(40).constData();
        // A refused read puts the stream back where it began, so a caller can try the same bytes
        // as something else.
        EXPECT_EQ(s.position(), 0);
    }
}

// A metafile cut anywhere, or with any byte changed, plays what it can without reading
// outside its bytes (the sanitizers watch every access).
TEST(MetafileParse, DamagedMetafilesNeverReadOutsideTheirBytes)
{
    for (const QByteArray& good : {sampleEmf().bytes(), sampleWmf()}) {
        // Damage starts behind the headers, 22 + 18 = 40 bytes or 108, because a broken header may
        // throw, and this test expects the picture to load and play.
        const int headerEnd = good.startsWith("\xD7\xCD\xC6\x9A") ? 40 : 108;
        for (int n = headerEnd; n < good.size(); n += 2) {
            const QByteArray cut = good.left(n);
            const Metafile m = Metafile::fromBytes(cut);
            // Only the bytes that are there are kept, and what they hold still plays.
            EXPECT_LE(m.bytes().size(), cut.size()) << n;
            EXPECT_EQ(render(m).size(), QSize(96, 96)) << n;
        }
        for (int i = headerEnd; i < good.size(); ++i) {
            // In the top byte of a count, size or offset these values make it negative, zero or
            // very large. A fresh copy is taken for each, so one byte differs at a time.
            for (char v : {char(0xFF), char(0x80), char(0x00), char(0x7F)}) {
                QByteArray b = good;
                b[i] = v;
                // The size of the rendered image shows just that playing came to an end; a stray
                // access shows up only when the test runs under a sanitizer.
                EXPECT_EQ(render(Metafile::fromBytes(b)).size(), QSize(96, 96)) << i;
            }
        }
    }
}

TEST(MetafileParse, RecordSizesStopPlaying)
{
    // After the header: a red rectangle, then a record of the given size, then a blue one.
    auto build = [](quint32 badSize) {
        EmfWriter w(QRect(QPoint(0, 0), QPoint(2540, 2540)));
        w.selectObject(Stock | NullPen);
        w.selectObject(Stock | BlackBrush);
        w.rectangle(QRect(QPoint(0, 0), QPoint(40, 40)));
        w.comment(QByteArray(4, 'c'));
        w.selectObject(Stock | GrayBrush);
        w.rectangle(QRect(QPoint(50, 50), QPoint(90, 90)));
        QByteArray b = w.finish();
        // A comment record is type, size, data length and then the data, so the record starts 12
        // bytes before "cccc" and its size field is 4 bytes in.
        const int at = b.indexOf(QByteArray("cccc")) - 12;
        qToLittleEndian<quint32>(badSize, b.data() + at + 4);
        return Metafile::fromBytes(b);
    };
    struct Case {
        quint32 size;
        bool secondDrawn;
    };
    // 16 is the true size, 12 bytes of fields and 4 of data. Size 0 would keep a player on the
    // same record forever, 4 is less than the type and size fields take, and the last reaches past
    // the end of the file.
    for (const Case& c : {Case{16, true}, Case{0, false}, Case{4, false}, Case{0x7FFFFFF0, false}}) {
        const QImage img = render(build(c.size));
        EXPECT_EQ(mftest::px(img, 20, 20), 0u) << c.size;
        EXPECT_EQ(mftest::px(img, 70, 70), c.secondDrawn ? 0x808080u : 0xFFFFFFu) << c.size;
    }
}

TEST(MetafileParse, BadObjectIndicesAndBitmapFieldsAreIgnored)
{
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    const Metafile m = emf([&](EmfWriter& w) {
        MetafileBrush b;
        b.color = 0x00FF00;
        w.createBrush(0, b);             // index 0 is reserved
        w.createBrush(0x7FFFFFFF, b);    // beyond the table
        w.selectObject(0x7FFFFFFF);
        w.selectObject(12345);
        w.deleteObject(99999);
        // The stock flag with a number that belongs to no stock object. The two restores after it
        // ask for saved states although nothing has been saved.
        w.selectObject(Stock | 300);
        w.restoreDC(-5);
        w.restoreDC(7);
        w.rectangle(QRect(QPoint(0, 0), QPoint(40, 40)));
        MetafileBlt blt;
        blt.dest = QRect(50, 50, 40, 40);
        blt.source = QRectF(0, 0, 2, 2);
        blt.image = img;
        w.blt(blt);
    });
    // Damage the bitmap's header offset so that it points past the record.
    QByteArray bytes = m.bytes();
    // Finds the bitmap header by its size 40, width 2 and the low half of its height 2. It follows
    // the 80 fixed bytes of the transfer record, so at - 80 is the record's start, and 48 bytes on
    // lies the offset of that header.
    const int at = bytes.lastIndexOf(QByteArray::fromHex("28000000020000000200")) ;
    ASSERT_GT(at, 0);
    QByteArray bad = bytes;
    qToLittleEndian<quint32>(0x7FFFFF00, bad.data() + at - 80 + 48);
    const QImage good = render(m), damaged = render(Metafile::fromBytes(bad));
    // White is the background colour too, so this pixel rules out the green brush but not a
    // missing rectangle; the black outline at 39,20 below proves that it was drawn.
    EXPECT_EQ(mftest::px(good, 20, 20), 0xFFFFFFu) << "white stock brush: the bad indices selected nothing";
    EXPECT_EQ(mftest::px(good, 70, 70), 0xFF0000u);
    EXPECT_EQ(mftest::px(damaged, 70, 70), 0xFFFFFFu);
    EXPECT_EQ(mftest::px(damaged, 39, 20), 0u) << "the rectangle before is still drawn";
}

TEST(MetafileDib, DecodesTheCommonDepthsAndRefusesShortData)
{
    // 1-bit, 2 by 2, colour table black and white, rows bottom up: bottom row 10, top row 01.
    QByteArray h(40, '\0');
    qToLittleEndian<quint32>(40, h.data());
    qToLittleEndian<qint32>(2, h.data() + 4);
    qToLittleEndian<qint32>(2, h.data() + 8);
    qToLittleEndian<quint16>(1, h.data() + 12);
    qToLittleEndian<quint16>(1, h.data() + 14);
    const QByteArray table = QByteArray::fromHex("00000000ffffff00");
    const QByteArray bits = QByteArray::fromHex("80000000" "40000000");
    const QImage one = MetafileDib::decode((h + table).constData(), 48, bits.constData(), bits.size(), 0);
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(one.pixel(0, 1) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(one.pixel(1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(one.pixel(1, 0) & 0xFFFFFF, 0xFFFFFFu);
    // Two rows, each padded to 4 bytes, need 8 bytes; 7 must be refused, not decoded in part.
    EXPECT_TRUE(MetafileDib::decode((h + table).constData(), 48, bits.constData(), 7, 0).isNull());

    // 8-bit run-length: two pixels of index 1, end of bitmap.
    QByteArray r = h;
    qToLittleEndian<qint32>(1, r.data() + 8);
    qToLittleEndian<quint16>(8, r.data() + 14);
    qToLittleEndian<quint32>(1, r.data() + 16);
    // Two colours used keeps the table at 8 bytes, so header and table are still 48; with 0 here
    // an 8-bit bitmap would need all 256 entries.
    qToLittleEndian<quint32>(2, r.data() + 32);
    const QByteArray rle = QByteArray::fromHex("02010001");
    const QImage runs = MetafileDib::decode((r + table).constData(), 48, rle.constData(), rle.size(), 0);
    ASSERT_FALSE(runs.isNull());
    EXPECT_EQ(runs.pixel(1, 0) & 0xFFFFFF, 0xFFFFFFu);

    // Sizes that cannot be allocated or do not fit are refused.
    QByteArray huge = h;
    // At one bit a pixel a row now takes 100000 / 8 = 12500 bytes, far more than the 8 that are
    // passed.
    qToLittleEndian<qint32>(100000, huge.data() + 4);
    EXPECT_TRUE(MetafileDib::decode((huge + table).constData(), 48, bits.constData(), bits.size(), 0).isNull());
    QByteArray colours = h;
    // Four bytes for each of so many colours overflow 32 bits; a negative result is how infoSize
    // reports a header it refuses.
    qToLittleEndian<quint32>(0x7FFFFFFF, colours.data() + 32);
    EXPECT_LT(MetafileDib::infoSize(colours.constData(), 48, 0), 0);

    // Encoding and decoding give the image back.
    QImage img(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, y, qRgb(x * 80, y * 100, 7));
    const MetafileDib::Encoded e = MetafileDib::encode(img);
    // QImage compares format as well as size and pixels, so the decoder must answer in
    // Format_RGB32 here.
    EXPECT_EQ(MetafileDib::decode(e.info.constData(), e.info.size(), e.bits.constData(), e.bits.size(), 0), img);
}

// A part of a bitmap decodes to exactly those pixels of the whole, for every depth, both row
// orders and both run-length codings; a part outside the bitmap decodes to nothing.
TEST(MetafileDib, PartsDecodeAsTheWholeShowsThem)
{
    // Neither size is a multiple of 8, so at 1 and 4 bits rows end within a byte and carry
    // padding, where an error in a part's offsets would show.
    constexpr int W = 37, H = 23;
    // The fixed seed gives the same tables and pixels on each run, so a failure can be repeated.
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uchar(seed >> 16);
    };
    // Runs of a row: an encoded run, then an absolute one, by turns; a delta skips ahead once.
    const auto runLength = [&](bool four) {
        QByteArray out;
        for (int y = 0; y < H; ++y) {
            int x = 0;
            if (y == 5) { // two columns and one row ahead
                out += QByteArray::fromHex("00020201");
                x = 2;
                ++y;
            }
            for (int turn = 0; x < W; ++turn) {
                const int n = std::min(W - x, 3 + (x + y) % 5);
                if (turn % 2 == 0) {
                    out += char(n);
                    out += char(next());
                } else {
                    out += char(0);
                    out += char(n);
                    // At 4 bits two pixels share a byte, and an absolute run is padded to an even
                    // number of bytes: 6 pixels take 3 bytes and one of padding at 4 bits, but 6
                    // bytes and none at 8.
                    const int bytes = four ? (n + 1) / 2 : n;
                    for (int k = 0; k < bytes; ++k)
                        out += char(next());
                    if (bytes % 2)
                        out += char(0);
                }
                x += n;
            }
            out += QByteArray::fromHex("0000");
        }
        return out + QByteArray::fromHex("0001");
    };
    struct Kind {
        int bits;
        quint32 compression;
        bool topDown;
    };
    for (const Kind& k : {Kind{1, 0, false}, Kind{4, 0, true}, Kind{8, 0, false}, Kind{16, 0, true}, Kind{24, 0, false},
                          Kind{32, 0, true}, Kind{8, 1, false}, Kind{4, 2, true}, Kind{8, 1, true}}) {
        SCOPED_TRACE(QStringLiteral("%1 bits, compression %2%3").arg(k.bits).arg(k.compression).arg(k.topDown ? ", top down" : "").toStdString());
        QByteArray info(40, '\0');
        qToLittleEndian<quint32>(40, info.data());
        qToLittleEndian<qint32>(W, info.data() + 4);
        // A negative height marks rows stored from the top down; MetafileDib::size must still
        // answer a positive height.
        qToLittleEndian<qint32>(k.topDown ? -H : H, info.data() + 8);
        qToLittleEndian<quint16>(1, info.data() + 12);
        qToLittleEndian<quint16>(quint16(k.bits), info.data() + 14);
        qToLittleEndian<quint32>(k.compression, info.data() + 16);
        if (k.bits <= 8)
            for (int c = 0; c < (1 << k.bits); ++c)
                info += QByteArray(1, char(next())) + char(next()) + char(next()) + char(0);
        QByteArray bits;
        if (k.compression != 0) {
            bits = runLength(k.compression == 2);
        } else {
            // Rows are padded to 32 bits: 37 pixels take 8 bytes at 1 bit, and 112 at 24 bits,
            // where the pixels alone fill 111.
            const int stride = ((W * k.bits + 31) / 32) * 4;
            for (int i = 0; i < stride * H; ++i)
                bits += char(next());
        }
        // The whole comes from the same decoder, so this test proves that parts agree with it, not
        // that its colours are right; the test before checks those.
        const QImage whole = MetafileDib::decode(info.constData(), info.size(), bits.constData(), bits.size(), 0);
        ASSERT_EQ(whole.size(), QSize(W, H));
        EXPECT_EQ(MetafileDib::size(info.constData(), info.size(), 0), QSize(W, H));
        // Two of the parts hang over the edge and come back clipped: -4,-3 with 12 by 9 leaves 8
        // by 6 from the corner, and 30,15 with 20 by 20 leaves 7 by 8.
        for (const QRect& part : {QRect(0, 0, W, H), QRect(3, 4, 10, 7), QRect(0, 0, 1, 1), QRect(W - 1, H - 1, 1, 1),
                                  QRect(5, 10, W - 5, 1), QRect(-4, -3, 12, 9), QRect(30, 15, 20, 20)}) {
            SCOPED_TRACE(QStringLiteral("part %1,%2 %3x%4").arg(part.x()).arg(part.y()).arg(part.width()).arg(part.height()).toStdString());
            EXPECT_EQ(MetafileDib::decode(info.constData(), info.size(), bits.constData(), bits.size(), 0, nullptr, false,
                                          nullptr, part),
                      whole.copy(part & whole.rect()));
        }
        EXPECT_TRUE(MetafileDib::decode(info.constData(), info.size(), bits.constData(), bits.size(), 0, nullptr, false,
                                        nullptr, QRect(W + 2, 0, 5, 5))
                        .isNull());
    }
}
