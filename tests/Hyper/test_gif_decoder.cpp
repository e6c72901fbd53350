#include <gtest/gtest.h>

#include "Hyper/GifImage.h"
#include "PictureFixtures.h"
#include "support/TestSupport.h"

using namespace fixtures;
using testsupport::hex;

namespace {

// Packs codes least-significant bit first, following the decoder's code widths, into data
// sub-blocks after the minimum code size byte.
class CodeWriter {
public:
    explicit CodeWriter(int minimumCodeSize) : m_min(minimumCodeSize) { reset(); }
    int clear() const { return 1 << m_min; }
    int end() const { return clear() + 1; }
    int next() const { return m_next; }
    void reset()
    {
        m_width = m_min + 1;
        m_next = clear() + 2;
        m_first = true;
    }
    // Writes a code; addsEntry tells whether the decoder adds a dictionary entry for it.
    void code(int value)
    {
        write(value, m_width);
        if (value == clear()) {
            reset();
            return;
        }
        if (value == end())
            return;
        if (m_first) {
            m_first = false;
            return;
        }
        if (m_next < 4096) {
            ++m_next;
            if (m_next == (1 << m_width) && m_width < 12)
                ++m_width;
        }
    }
    QByteArray blocks()
    {
        if (m_bits > 0)
            m_bytes.append(char(m_buffer & 0xFF));
        QByteArray out;
        out.append(char(m_min));
        for (qsizetype i = 0; i < m_bytes.size(); i += 255) {
            const QByteArray part = m_bytes.mid(i, 255);
            out.append(char(part.size()));
            out.append(part);
        }
        out.append(char(0));
        return out;
    }
    QByteArray raw()
    {
        QByteArray copy = m_bytes;
        if (m_bits > 0)
            copy.append(char(m_buffer & 0xFF));
        return copy;
    }

private:
    void write(int value, int width)
    {
        m_buffer |= quint64(value) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_bytes.append(char(m_buffer & 0xFF));
            m_buffer >>= 8;
            m_bits -= 8;
        }
    }
    int m_min;
    int m_width = 0, m_next = 0;
    bool m_first = true;
    quint64 m_buffer = 0;
    int m_bits = 0;
    QByteArray m_bytes;
};

// A GIF89a with a four-colour global table and one frame of the given size and code data.
QByteArray handGif(int width, int height, const QByteArray& frameData, const QByteArray& extensions = {})
{
    QByteArray out("GIF89a");
    put16(out, width);
    put16(out, height);
    out.append(hex("81 00 00"));  // global table of 4 entries
    out.append(hex("000000 FF0000 00FF00 0000FF"));
    out.append(extensions);
    out.append(char(0x2C));
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.append(char(0));
    out.append(frameData);
    out.append(char(0x3B));
    return out;
}

std::vector<quint8> framePixels(const Bitmap& bitmap)
{
    std::vector<quint8> pixels;
    for (int y = 0; y < bitmap.height(); ++y)
        pixels.insert(pixels.end(), bitmap.constScanLine(y), bitmap.constScanLine(y) + bitmap.width());
    return pixels;
}

} // namespace

TEST(GifDecoder, DecodesLikeGiflib)
{
    struct Case {
        const char* name;
        int colors;       // 2..256: code sizes 2..8
        bool gif89;
        bool interlaced;
        bool local;
        int transparent;
        int width, height;
    };
    const Case cases[] = {
        {"2 colours 87a", 2, false, false, false, -1, 37, 11},
        {"4 colours interlaced", 4, true, true, false, -1, 16, 29},
        {"8 colours local table", 8, true, false, true, -1, 5, 40},
        {"16 colours transparent", 16, true, false, false, 3, 64, 64},
        {"32 colours interlaced local", 32, false, true, true, -1, 33, 17},
        {"64 colours", 64, true, false, false, 63, 100, 3},
        {"128 colours interlaced", 128, true, true, false, 0, 9, 9},
        {"256 colours large", 256, true, false, false, -1, 300, 200},
        {"one row", 256, true, true, true, 255, 640, 1},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        GifLayout layout;
        layout.screenWidth = c.width;
        layout.screenHeight = c.height;
        layout.gif89 = c.gif89;
        GifFrameLayout frame;
        frame.width = c.width;
        frame.height = c.height;
        frame.interlaced = c.interlaced;
        frame.transparentIndex = c.transparent;
        frame.pixels = randomPixels(c.width * c.height, c.colors, seed++);
        (c.local ? frame.localColors : layout.globalColors) = randomColors(c.colors, seed++);
        if (c.local)
            layout.globalColors = randomColors(2, seed++);
        layout.frames.push_back(frame);
        const QByteArray gif = writeGif(layout);
        const GifReference ref = giflibDecode(gif);

        MemoryStream stream(gif);
        TGifBitmap bitmap;
        bitmap.LoadFromStream(stream);
        ASSERT_EQ(bitmap.width(), ref.width) << c.name;
        ASSERT_EQ(bitmap.height(), ref.height) << c.name;
        EXPECT_EQ(framePixels(bitmap), ref.pixels) << c.name;
        EXPECT_EQ(framePixels(bitmap), frame.pixels) << c.name;
        const QList<QRgb> table = bitmap.colorTable();
        for (int i = 0; i < ref.colors.size(); ++i)
            ASSERT_EQ(table[i] | 0xFF000000u, ref.colors[i] | 0xFF000000u) << c.name << " colour " << i;
        if (c.transparent >= 0) {
            ASSERT_TRUE(bitmap.hasTransparentColor()) << c.name;
            EXPECT_EQ(bitmap.transparentColor(), colorRefFromRgb(ref.colors[c.transparent])) << c.name;
        } else {
            EXPECT_FALSE(bitmap.hasTransparentColor()) << c.name;
        }
    }
}

TEST(GifDecoder, InterlacedRowsArriveInPassOrder)
{
    // A 1 by 10 frame whose k-th transmitted row has colour index k.
    CodeWriter w(4);
    w.code(w.clear());
    for (int k = 0; k < 10; ++k)
        w.code(k);
    w.code(w.end());
    QByteArray gif = handGif(1, 10, w.blocks());
    gif[6 + 7 + 12 + 9] = char(0x40);  // interlace flag of the image descriptor
    MemoryStream stream(gif);
    TGifBitmap bitmap;
    bitmap.LoadFromStream(stream);
    const int order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(bitmap.constScanLine(order[k])[0], k) << "transmitted row " << k;
}

TEST(GifDecoder, FullDictionaryKeepsDecoding)
{
    // 4,100 literal codes fill the dictionary; then either a clear code or further 12-bit
    // codes without a clear (a deferred clear) must go on decoding.
    for (bool sendClear : {true, false}) {
        CodeWriter w(2);
        std::vector<quint8> expected;
        w.code(w.clear());
        for (int i = 0; w.next() < 4096; ++i) {
            w.code(i & 3);
            expected.push_back(quint8(i & 3));
        }
        w.code(1); // one more literal with the dictionary full
        expected.push_back(1);
        if (sendClear)
            w.code(w.clear());
        for (int i = 0; i < 20; ++i) {
            w.code(2);
            expected.push_back(2);
        }
        w.code(w.end());
        const int width = 100;
        const int height = int(expected.size() + width - 1) / width;
        expected.resize(size_t(width * height), 0);
        MemoryStream stream(handGif(width, height, w.blocks()));
        TGifBitmap bitmap;
        bitmap.LoadFromStream(stream);
        EXPECT_EQ(framePixels(bitmap), expected) << (sendClear ? "clear" : "deferred clear");
    }
}

TEST(GifDecoder, BadCodeStreamsKeepTheirPixels)
{
    struct Case {
        const char* name;
        std::vector<int> codes;   // after the clear code
        std::vector<quint8> pixels;
        const char* message;
    };
    // After the clear code and the literal 1 the next free code is 6.
    const Case cases[] = {
        {"code above the next free code", {1, 7}, {1, 0, 0, 0, 0, 0}, "Data Error"},
        {"non-literal after a clear code counts as 0", {6, 1}, {0, 1, 0, 0, 0, 0}, "Unexpected END OF BLOCK"},
        {"data ends without end code", {3, 3}, {3, 3, 0, 0, 0, 0}, "Unexpected END OF BLOCK"},
        {"next free code repeats the previous string", {1, 6}, {1, 1, 1, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        CodeWriter w(2);
        w.code(w.clear());
        for (int code : c.codes)
            w.code(code);
        if (!c.message)
            w.code(w.end());
        const QByteArray raw = w.raw();
        std::vector<uchar> pixels(6, 0);
        try {
            GifDecodeLzw(2, reinterpret_cast<const uchar*>(raw.constData()), raw.size(), pixels.data(), 6);
            EXPECT_EQ(c.message, nullptr) << c.name;
        } catch (const EGifException& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message ? c.message : "")) << c.name;
        }
        EXPECT_EQ(pixels, std::vector<uchar>(c.pixels.begin(), c.pixels.end())) << c.name;
        // Inside a file the same data loads with the pixels decoded before the fault.
        MemoryStream stream(handGif(6, 1, w.blocks()));
        TGifBitmap bitmap;
        bitmap.LoadFromStream(stream);
        EXPECT_EQ(framePixels(bitmap), c.pixels) << c.name;
    }
}

TEST(GifDecoder, WritesStopAtTheEndOfTheFrame)
{
    // 50 pixels of data for a 3 by 2 frame, with long strings reaching past its end.
    CodeWriter w(2);
    w.code(w.clear());
    for (int i = 0; i < 25; ++i)
        w.code(w.next() - 1 > w.end() ? w.next() - 1 : 1);
    w.code(w.end());
    const QByteArray blocks = w.blocks();
    MemoryStream stream(handGif(3, 2, blocks));
    TGifBitmap bitmap;
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(bitmap.width(), 3);
    EXPECT_EQ(bitmap.constScanLine(0)[0], 1);
    std::vector<uchar> out(6, 0);
    const QByteArray data = blocks.mid(2, blocks.size() - 3);
    EXPECT_EQ(GifDecodeLzw(2, reinterpret_cast<const uchar*>(data.constData()), data.size(), out.data(), 6), 6);
}

TEST(GifDecoder, MinimumCodeSizeOutsideTwoToNineLeavesTheFrameBlank)
{
    for (int size : {0, 1, 10, 12}) {
        QByteArray frame;
        frame.append(char(size));
        frame.append(hex("02 FF FF 00"));
        MemoryStream stream(handGif(2, 2, frame));
        TGifBitmap bitmap;
        bitmap.LoadFromStream(stream);
        EXPECT_EQ(framePixels(bitmap), std::vector<quint8>(4, 0)) << size;
        uchar pixel = 7;
        EXPECT_THROW(GifDecodeLzw(size, nullptr, 0, &pixel, 1), EGifException) << size;
    }
}

TEST(GifDecoder, GraphicControlExtensions)
{
    CodeWriter w(2);
    w.code(w.clear());
    w.code(0);
    w.code(w.end());
    // Two extensions before the frame: delays 5 and 7 hundredths add up; the second one's
    // transparent index (1) holds; disposal 2.
    const QByteArray ext = hex("21 F9 04 00 05 00 00 00") + hex("21 F9 04 09 07 00 01 00")
                         + hex("21 FE 03 61 62 63 00"); // a comment is skipped
    MemoryStream stream(handGif(1, 1, w.blocks(), ext));
    TGifData data(stream);
    ASSERT_EQ(data.GetCount(), 1);
    EXPECT_EQ(data.GetDelay(0), 120);
    EXPECT_EQ(data.GetDisposal(0), 2);
    EXPECT_EQ(data.GetBitmap(0).transparentColor(), ColorRef(0x0000FF));
    int sw = 0, sh = 0;
    data.GetScreenSize(sw, sh);
    EXPECT_EQ(sw, 1);
    EXPECT_EQ(sh, 1);
    MemoryStream saved;
    data.SaveToStream(saved);
    EXPECT_EQ(saved.data(), stream.data());
}

TEST(GifDecoder, Refusals)
{
    CodeWriter w(2);
    w.code(w.clear());
    w.code(0);
    w.code(w.end());
    const QByteArray good = handGif(1, 1, w.blocks());
    QByteArray noTable = good;
    noTable[10] = 0;                                  // no global table
    noTable.remove(13, 12);
    QByteArray huge = handGif(1, 1, w.blocks());
    huge[13 + 12 + 5] = char(0xFF);                   // frame width 65535
    huge[13 + 12 + 6] = char(0xFF);
    huge[13 + 12 + 7] = char(0xFF);                   // frame height 65535
    huge[13 + 12 + 8] = char(0xFF);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"not a GIF", QByteArray("GIX89a") + good.mid(6), QStringLiteral("NOT GIF FILE")},
        {"no colour table", noTable, QStringLiteral("No ColorTable")},
        {"bad extension size", handGif(1, 1, w.blocks(), hex("21 F9 05 00 00 00 00 00")), QStringLiteral("Data Error")},
        {"frame too large", huge, QStringLiteral("DIBをアロケートできません")},
        {"no frame", good.left(13 + 12) + hex("3B"), QStringLiteral("リストのインデックスが範囲を超えています (0)")},
    };
    for (const Case& c : cases) {
        MemoryStream stream(c.bytes);
        TGifBitmap bitmap;
        try {
            bitmap.LoadFromStream(stream);
            ADD_FAILURE() << c.name;
        } catch (const EGifException& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }
    // The frames of a file share one pixel budget: after a 1 by 1 frame, a frame of exactly
    // the cap is refused before anything is allocated.
    {
        QByteArray twoFrames = good.left(good.size() - 1);
        twoFrames.append(char(0x2C));
        put16(twoFrames, 0);
        put16(twoFrames, 0);
        put16(twoFrames, 20000);
        put16(twoFrames, 20000);
        twoFrames.append(char(0));
        twoFrames.append(w.blocks());
        twoFrames.append(char(0x3B));
        MemoryStream stream(twoFrames);
        try {
            TGifData data(stream);
            ADD_FAILURE() << "second frame accepted";
        } catch (const EGifException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("DIBをアロケートできません"));
        }
    }
    // A header cut short is the stream's read error.
    MemoryStream cut(good.left(9));
    TGifBitmap bitmap;
    EXPECT_THROW(bitmap.LoadFromStream(cut), EReadError);
}

TEST(GifDecoder, TruncatedFileKeepsWhatWasDecoded)
{
    GifLayout layout;
    layout.screenWidth = 40;
    layout.screenHeight = 40;
    layout.globalColors = randomColors(16, 7);
    GifFrameLayout frame;
    frame.width = 40;
    frame.height = 40;
    frame.pixels = randomPixels(1600, 16, 8);
    layout.frames.push_back(frame);
    const QByteArray gif = writeGif(layout);
    MemoryStream stream(gif.left(gif.size() / 2));
    TGifBitmap bitmap;
    bitmap.LoadFromStream(stream);
    ASSERT_EQ(bitmap.width(), 40);
    // The first rows are there.
    EXPECT_TRUE(std::equal(bitmap.constScanLine(0), bitmap.constScanLine(0) + 40, frame.pixels.begin()));
}
