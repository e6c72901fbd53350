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
    QByteArray huge = handGif(65535, 65535, w.blocks()); // screen and frame 65535 by 65535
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
    // The frames of a file share one pixel budget, but only the frames asked for are decoded:
    // a second frame of exactly the cap does not stop the first from loading, and is refused
    // when it is asked for.
    {
        QByteArray twoFrames = handGif(20000, 20000, QByteArray()).left(13 + 12);
        twoFrames.append(good.mid(13 + 12, good.size() - 13 - 12 - 1));
        twoFrames.append(char(0x2C));
        put16(twoFrames, 0);
        put16(twoFrames, 0);
        put16(twoFrames, 20000);
        put16(twoFrames, 20000);
        twoFrames.append(char(0));
        twoFrames.append(w.blocks());
        twoFrames.append(char(0x3B));
        MemoryStream stream(twoFrames);
        TGifData data(stream);
        ASSERT_EQ(data.GetCount(), 2);
        EXPECT_EQ(data.GetBitmap(0).width(), 1);
        EXPECT_FALSE(data.IsDecoded(1));
        try {
            data.GetBitmap(1);
            ADD_FAILURE() << "second frame accepted";
        } catch (const EGifException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("DIBをアロケートできません"));
        }
        MemoryStream again(twoFrames);
        TGifBitmap first;
        first.LoadFromStream(again);
        EXPECT_EQ(first.width(), 1);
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

namespace {

// A GIF of one frame placed at (left, top) in a screen of its own size, written by giflib; the
// screen size is then set to the one asked for.
QByteArray placedGif(int screenWidth, int screenHeight, const GifFrameLayout& frame, const QList<QRgb>& colors)
{
    GifLayout layout;
    layout.screenWidth = frame.left + frame.width;
    layout.screenHeight = frame.top + frame.height;
    layout.globalColors = colors;
    layout.frames.push_back(frame);
    QByteArray gif = writeGif(layout);
    gif[6] = char(screenWidth & 0xFF);
    gif[7] = char(screenWidth >> 8);
    gif[8] = char(screenHeight & 0xFF);
    gif[9] = char(screenHeight >> 8);
    return gif;
}

// Codes that make the longest strings the dictionary allows: each code repeats the previous
// string and one more pixel, and once the dictionary is full the longest string is sent again
// and again. Colour 1 throughout.
QByteArray densestCodeStream(qint64 pixels)
{
    CodeWriter w(2);
    w.code(w.clear());
    w.code(1);
    qint64 written = 1;
    int longest = 1;
    while (written < pixels && w.next() < 4096) {
        w.code(w.next());
        written += ++longest;
    }
    while (written < pixels) {
        w.code(4095);
        written += longest;
    }
    w.code(w.end());
    return w.blocks();
}

} // namespace

TEST(GifDecoder, FramesAreCutToTheLogicalScreen)
{
    const QList<QRgb> colors = randomColors(16, 3);
    struct Case {
        const char* name;
        int screenWidth, screenHeight;
        int left, top, width, height;
        bool interlaced;
        int visibleWidth, visibleHeight;   // 0: refused with "Data Error"
    };
    const Case cases[] = {
        {"inside", 40, 30, 5, 4, 20, 10, false, 20, 10},
        {"wider than the screen", 12, 30, 2, 0, 30, 10, false, 10, 10},
        {"taller than the screen", 40, 7, 0, 3, 20, 15, false, 20, 4},
        {"both, interlaced", 9, 11, 1, 2, 25, 23, true, 8, 9},
        {"one column and row left", 6, 5, 5, 4, 9, 9, true, 1, 1},
        {"screen of no size cuts nothing", 0, 0, 3, 3, 17, 6, false, 17, 6},
        {"right of the screen", 10, 10, 10, 0, 5, 5, false, 0, 0},
        {"below the screen", 10, 10, 0, 12, 5, 5, true, 0, 0},
    };
    unsigned seed = 50;
    for (const Case& c : cases) {
        GifFrameLayout frame;
        frame.left = c.left;
        frame.top = c.top;
        frame.width = c.width;
        frame.height = c.height;
        frame.interlaced = c.interlaced;
        frame.pixels = randomPixels(c.width * c.height, 16, seed++);
        const QByteArray gif = placedGif(c.screenWidth, c.screenHeight, frame, colors);
        MemoryStream stream(gif);
        TGifBitmap bitmap;
        if (c.visibleWidth == 0) {
            try {
                bitmap.LoadFromStream(stream);
                ADD_FAILURE() << c.name;
            } catch (const EGifException& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Data Error")) << c.name;
            }
            continue;
        }
        bitmap.LoadFromStream(stream);
        ASSERT_EQ(bitmap.width(), c.visibleWidth) << c.name;
        ASSERT_EQ(bitmap.height(), c.visibleHeight) << c.name;
        std::vector<quint8> expected;
        for (int y = 0; y < c.visibleHeight; ++y)
            for (int x = 0; x < c.visibleWidth; ++x)
                expected.push_back(frame.pixels[size_t(y * c.width + x)]);
        EXPECT_EQ(framePixels(bitmap), expected) << c.name;
    }
}

TEST(GifDecoder, FramesLargerThanTheirCodeDataCouldFillAreNotAllocated)
{
    // A few bytes of code data cannot fill a frame of millions of pixels: such a frame is
    // refused before its memory is taken. A frame whose data does fill it loads, however
    // densely the data is packed, and small frames always load with what their data gives.
    CodeWriter few(2);
    few.code(few.clear());
    few.code(1);
    few.code(few.end());
    struct Case {
        const char* name;
        int width, height;
        QByteArray frameData;
        bool loads;
    };
    const Case cases[] = {
        {"13000 by 13000, three codes", 13000, 13000, few.blocks(), false},
        {"2000 by 2000, three codes", 2000, 2000, few.blocks(), false},
        {"2000 by 2000, data that fills it", 2000, 2000, densestCodeStream(2000 * 2000), true},
        {"1024 by 1024, three codes", 1024, 1024, few.blocks(), true},
        {"no code data at all", 1024, 1024, QByteArray(), true},
    };
    for (const Case& c : cases) {
        const QByteArray gif = handGif(c.width, c.height, c.frameData);
        MemoryStream stream(gif);
        TGifBitmap bitmap;
        try {
            bitmap.LoadFromStream(stream);
            EXPECT_TRUE(c.loads) << c.name;
            EXPECT_EQ(bitmap.width(), c.width) << c.name;
            EXPECT_EQ(bitmap.constScanLine(0)[0], c.frameData.isEmpty() ? 0 : 1) << c.name;
            if (c.frameData.size() > 100) {
                EXPECT_EQ(bitmap.constScanLine(c.height - 1)[c.width - 1], 1) << c.name;
            }
        } catch (const EGifException& e) {
            EXPECT_FALSE(c.loads) << c.name;
            EXPECT_EQ(e.message(), QStringLiteral("DIBをアロケートできません")) << c.name;
        }
    }
}

TEST(GifDecoder, TransparentEntryGetsAColourOfItsOwn)
{
    // The table is black, red, green, blue; the pixels are indices 1, 3, 1, 0. When the file
    // gives the transparent entry the colour of another entry, the pixels of that other entry
    // must not take the transparent colour. A transparent entry whose colour is its own keeps
    // it, black included (the entries after the file's table then are not black).
    CodeWriter w(2);
    w.code(w.clear());
    for (int code : {1, 3, 1, 0})
        w.code(code);
    w.code(w.end());
    auto gifWith = [&](int transparent, const QByteArray& entry3) {
        QByteArray gce = hex("21 F9 04 01 00 00 00 00");
        gce[6] = char(transparent);
        QByteArray gif = handGif(4, 1, w.blocks(), gce);
        gif.replace(13 + 9, 3, entry3);
        return gif;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        int transparent;
        QRgb fileColour;
        bool moved;      // the transparent entry's colour had to change
    };
    const Case cases[] = {
        {"shares entry 1's colour", gifWith(3, hex("FF 00 00")), 3, qRgb(255, 0, 0), true},
        {"a colour of its own", gifWith(3, hex("12 34 56")), 3, qRgb(0x12, 0x34, 0x56), false},
        {"black, its own in the file", gifWith(0, hex("00 00 FF")), 0, qRgb(0, 0, 0), false},
    };
    for (const Case& c : cases) {
        MemoryStream stream(c.bytes);
        TGifBitmap bitmap;
        bitmap.LoadFromStream(stream);
        const QList<QRgb> table = bitmap.colorTable();
        const ColorRef key = bitmap.transparentColor();
        EXPECT_EQ(key, colorRefFromRgb(table[c.transparent])) << c.name;
        for (int i = 0; i < 256; ++i)
            if (i != c.transparent) {
                EXPECT_NE(colorRefFromRgb(table[i]), key) << c.name << " entry " << i;
            }
        if (c.moved) {
            // The nearest free colour: same red and green, blue one step away.
            EXPECT_EQ(qRed(table[c.transparent]), qRed(c.fileColour)) << c.name;
            EXPECT_EQ(qGreen(table[c.transparent]), qGreen(c.fileColour)) << c.name;
            EXPECT_EQ(std::abs(qBlue(table[c.transparent]) - qBlue(c.fileColour)), 1) << c.name;
        } else {
            EXPECT_EQ(table[c.transparent] & 0xFFFFFFu, c.fileColour & 0xFFFFFFu) << c.name;
        }
        // Only the pixels of the transparent index have the transparent colour.
        const int indices[4] = {1, 3, 1, 0};
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(colorRefFromRgb(bitmap.pixel(x, 0)) == key, indices[x] == c.transparent) << c.name << " " << x;
    }
}
