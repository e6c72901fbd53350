#include <gtest/gtest.h>

#include "Hyper/QmDIB.h"
#include "base/HalftonePalette.h"
#include "PictureFixtures.h"
#include "support/TestSupport.h"

#include <random>

using namespace fixtures;
using testsupport::hex;

namespace {

// A BMP file: file header, a 40-byte (or 12-byte core) header, colours, optional masks, bits.
struct BmpLayout {
    int headerSize = 40;
    int width = 0, height = 0;
    int bitCount = 8;
    quint32 compression = 0;
    int colorsUsed = 0;               // written in the header
    QByteArray colors;                // as stored (4 or 3 bytes an entry)
    QByteArray masks;                 // 12 bytes after the header for bit fields
    QByteArray bits;
    qint64 fileSizeAdjust = 0;        // added to the correct file size field
};

QByteArray makeBmp(const BmpLayout& s)
{
    QByteArray body;
    if (s.headerSize == 12) {
        put32(body, 12);
        put16(body, s.width);
        put16(body, s.height);
        put16(body, 1);
        put16(body, s.bitCount);
    } else {
        put32(body, quint32(s.headerSize));
        put32(body, quint32(s.width));
        put32(body, quint32(s.height));
        put16(body, 1);
        put16(body, s.bitCount);
        put32(body, s.compression);
        put32(body, quint32(s.bits.size()));
        put32(body, 2835);
        put32(body, 2835);
        put32(body, quint32(s.colorsUsed));
        put32(body, 0);
        if (s.headerSize > 40) {
            QByteArray extra = s.masks;
            extra.resize(s.headerSize - 40, 0);
            body.append(extra);
        }
    }
    if (s.headerSize <= 40)
        body.append(s.masks);
    body.append(s.colors);
    const qint64 offset = 14 + body.size();
    body.append(s.bits);
    QByteArray file("BM");
    put32(file, quint32(14 + body.size() + s.fileSizeAdjust));
    put32(file, 0);
    put32(file, quint32(offset));
    return file + body;
}

QByteArray greyColors(int n, int bytesEach = 4)
{
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        const char v = char(i * 255 / std::max(1, n - 1));
        out.append(v).append(v).append(v);
        if (bytesEach == 4)
            out.append(char(0));
    }
    return out;
}

QImage load(const QByteArray& file)
{
    MemoryStream stream(file);
    TQmDIB dib;
    dib.LoadFromStream(stream);
    return dib.ToImage();
}

QRgb px(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

QString loadError(const QByteArray& file)
{
    MemoryStream stream(file);
    TQmDIB dib;
    try {
        dib.LoadFromStream(stream);
    } catch (const Exception& e) {
        return e.message();
    }
    return QStringLiteral("loaded");
}

TQmDIB dibFromImage(const QImage& image)
{
    TQmDIB dib;
    dib.AssignBitmap(Bitmap::fromImage(image.convertToFormat(QImage::Format_RGB888)));
    return dib;
}

// The stored bytes of a DIB's bits.
QByteArray bitsOf(const TQmDIB& dib)
{
    const auto& bits = dib.InternalDIB().Bits;
    return QByteArray(reinterpret_cast<const char*>(bits.data()), qsizetype(bits.size()));
}

} // namespace

TEST(DIBReading, EveryHeaderAndDepth)
{
    // Each case is a 2 by 2 picture, bottom row stored first; the expected colours are listed
    // top-left, top-right, bottom-left, bottom-right.
    struct Case {
        const char* name;
        BmpLayout layout;
        QRgb expected[4];
    };
    BmpLayout os2;
    os2.headerSize = 12;
    os2.width = 2;
    os2.height = 2;
    os2.bitCount = 8;
    os2.colors = greyColors(256, 3);
    os2.bits = hex("00 FF 0000  80 40 0000");
    BmpLayout mono{40, 2, 2, 1, 0, 0, hex("0000FF00 00FF0000"), {}, hex("40000000 80000000")};
    BmpLayout four{40, 2, 2, 4, 0, 16, greyColors(16), {}, hex("0F000000 F0000000")};
    BmpLayout eight{40, 2, 2, 8, 0, 0, greyColors(256), {}, hex("01 02 0000 03 04 0000")};
    BmpLayout rgb16{40, 2, 2, 16, 0, 0, {}, {}, hex("FF7F 0000  007C E003")};
    BmpLayout rgb565{40, 2, 2, 16, 3, 0, {}, hex("00F80000 E0070000 1F000000"), hex("FFFF 0000 00F8 1F00")};
    BmpLayout rgb24{40, 2, 2, 24, 0, 0, {}, {}, hex("0000FF 00FF00 0000  FF0000 FFFFFF 0000")};
    BmpLayout rgb32{40, 2, 2, 32, 0, 0, {}, {}, hex("000000FF 11223300  00000000 FFFFFF00")};
    BmpLayout fields32{40, 2, 2, 32, 3, 0, {}, hex("000000FF 0000FF00 00FF0000"), hex("FF000000 00FF0000 0000FF00 000000FF")};
    BmpLayout topDown = rgb24;
    topDown.height = -2;
    BmpLayout v5 = rgb565;
    v5.headerSize = 124;
    const Case cases[] = {
        {"OS/2 core header, 8 bits", os2, {qRgb(128, 128, 128), qRgb(64, 64, 64), qRgb(0, 0, 0), qRgb(255, 255, 255)}},
        {"1 bit", mono, {0x00FF00, 0xFF0000, 0xFF0000, 0x00FF00}},
        {"4 bits", four, {0xFFFFFF, 0, 0, 0xFFFFFF}},
        {"8 bits", eight, {qRgb(3, 3, 3), qRgb(4, 4, 4), qRgb(1, 1, 1), qRgb(2, 2, 2)}},
        {"16 bits 5-5-5", rgb16, {0xF80000, 0x00F800, 0xF8F8F8, 0}},
        {"16 bits 5-6-5 bit fields", rgb565, {0xF80000, 0x0000F8, 0xF8FCF8, 0}},
        {"24 bits", rgb24, {0x0000FF, 0xFFFFFF, 0xFF0000, 0x00FF00}},
        {"32 bits", rgb32, {0, 0xFFFFFF, 0, 0x332211}},
        {"32 bits bit fields", fields32, {0x00FF00, 0xFF0000, 0, 0x0000FF}},
        {"top-down 24 bits", topDown, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
        {"version 5 header with masks", v5, {0xF80000, 0x0000F8, 0xF8FCF8, 0}},
    };
    for (const Case& c : cases) {
        const QImage image = load(makeBmp(c.layout));
        ASSERT_EQ(image.size(), QSize(2, 2)) << c.name;
        EXPECT_EQ(px(image, 0, 0), c.expected[0] & 0xFFFFFF) << c.name;
        EXPECT_EQ(px(image, 1, 0), c.expected[1] & 0xFFFFFF) << c.name;
        EXPECT_EQ(px(image, 0, 1), c.expected[2] & 0xFFFFFF) << c.name;
        EXPECT_EQ(px(image, 1, 1), c.expected[3] & 0xFFFFFF) << c.name;
    }
}

TEST(DIBReading, SixteenAndThirtyTwoBitsBecomeTwentyFour)
{
    BmpLayout s{40, 1, 1, 16, 0, 0, {}, {}, hex("FF7F 0000")};
    MemoryStream stream(makeBmp(s));
    TQmDIB dib;
    dib.LoadFromStream(stream);
    EXPECT_EQ(dib.GetBitCount(), 24);
    EXPECT_EQ(dib.GetPixelFormat(), PixelFormat24Bit);
    EXPECT_EQ(bitsOf(dib).left(3), hex("F8 F8 F8"));
    // The OS/2 palette becomes a normal table of 256 four-byte colours.
    BmpLayout os2{12, 1, 1, 8, 0, 0, greyColors(256, 3), {}, hex("05 000000")};
    MemoryStream os2Stream(makeBmp(os2));
    dib.LoadFromStream(os2Stream);
    EXPECT_EQ(dib.InternalDIB().Header.biClrUsed, 256u);
    EXPECT_EQ(dib.GetPalette().size(), 256);
    EXPECT_EQ(dib.GetPalette()[255] & 0xFFFFFF, 0xFFFFFFu);
}

TEST(DIBReading, RunLengthEncodedBits)
{
    struct Case {
        const char* name;
        int bitCount;
        QByteArray bits;
        std::vector<int> topRow, bottomRow;   // colour indices
    };
    const Case cases[] = {
        {"RLE8 runs and absolute run", 8, hex("03 05 01 06 0000 00 04 01 02 03 04 0000 0001"), {1, 2, 3, 4}, {5, 5, 5, 6}},
        {"RLE8 delta", 8, hex("01 07 0002 0201 01 09 0001"), {0, 0, 0, 9}, {7, 0, 0, 0}},
        {"RLE8 run past the row end is cut", 8, hex("09 02 0000 02 03 0001"), {3, 3, 0, 0}, {2, 2, 2, 2}},
        {"RLE4 runs", 4, hex("04 12 0000 00 03 34 50 0000 0001"), {3, 4, 5, 0}, {1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        BmpLayout s{40, 4, 2, c.bitCount, quint32(c.bitCount == 8 ? 1 : 2), 0, greyColors(c.bitCount == 8 ? 256 : 16), {}, c.bits};
        MemoryStream stream(makeBmp(s));
        TQmDIB dib;
        dib.LoadFromStream(stream);
        EXPECT_EQ(dib.GetPixelFormat(), c.bitCount == 8 ? PixelFormat8BitRLE : PixelFormat4BitRLE) << c.name;
        const Bitmap bitmap = dib.ToBitmap();
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(bitmap.constScanLine(0)[x], c.topRow[size_t(x)]) << c.name << " top " << x;
            EXPECT_EQ(bitmap.constScanLine(1)[x], c.bottomRow[size_t(x)]) << c.name << " bottom " << x;
        }
    }
}

TEST(DIBReading, DamagedAndHostileFilesAreRefused)
{
    BmpLayout good{40, 2, 2, 24, 0, 0, {}, {}, QByteArray(16, 0)};
    auto with = [&](auto change) {
        BmpLayout s = good;
        change(s);
        return makeBmp(s);
    };
    QByteArray notBm = makeBmp(good);
    notBm[0] = 'X';
    QByteArray hugeColors = makeBmp(BmpLayout{40, 2, 2, 8, 0, 0x7FFFFFFF, {}, {}, QByteArray(8, 0)});
    struct Case {
        const char* name;
        QByteArray file;
        const char* message;
    };
    const Case cases[] = {
        {"not BM", notBm, "TQmInternalDIB.LoadFromFile: File type is invalid"},
        {"header size", with([](BmpLayout& s) { s.headerSize = 64; }), "TQmInternalDIB.LoadFromStream: Invalid Bitmap Header Size"},
        {"bit count", with([](BmpLayout& s) { s.bitCount = 2; }), "TQmInternalDIB.LoadFromStream: Invalid BitCout"},
        {"zero width", with([](BmpLayout& s) { s.width = 0; }), "TQmInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"zero height", with([](BmpLayout& s) { s.height = 0; }), "TQmInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"negative width", with([](BmpLayout& s) { s.width = -5; }), "TQmInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"bits too short", with([](BmpLayout& s) { s.bits.chop(1); }), "TQmInternalDIB.LoadFromStream: Invalid Bits Size"},
        {"rows overflow", with([](BmpLayout& s) { s.width = 0x7FFFFFFF; s.height = 0x7FFFFFFF; }),
         "GetFileMap: Cannot Make File Mapping Object"},
        {"over the pixel cap", with([](BmpLayout& s) { s.width = 30000; s.height = 30000; }),
         "GetFileMap: Cannot Make File Mapping Object"},
        {"colour count beyond the file", hugeColors, "TQmInternalDIB.LoadFromStream: Invalid Bits Size"},
        {"zero masks", with([](BmpLayout& s) { s.bitCount = 16; s.compression = 3; s.masks = QByteArray(12, 0); }),
         "TQmInternalDIB.LoadFromStream: Invalid Masks"},
        {"RLE8 on 24 bits", with([](BmpLayout& s) { s.compression = 1; }), "TQmInternalDIB.GetPixelFormat: Invalid DIB(24Bit)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadError(c.file), QString::fromLatin1(c.message)) << c.name;

    // Damaged RLE data fails where it is decoded, never reading past the bits.
    const QByteArray truncated[] = {hex("00"), hex("00 05 01 02"), hex("00 02 01")};
    for (const QByteArray& bits : truncated) {
        BmpLayout s{40, 4, 2, 8, 1, 0, greyColors(256), {}, bits};
        MemoryStream stream(makeBmp(s));
        TQmDIB dib;
        dib.LoadFromStream(stream);
        EXPECT_THROW(dib.ToBitmap(), EQmDIBInvalidDIB) << bits.toHex().constData();
    }
}

TEST(DIBReading, BitsOffsetIsHonoured)
{
    // A gap between the colour table and the bits, as some writers leave.
    BmpLayout s{40, 1, 1, 24, 0, 0, {}, {}, hex("0000FF00")};
    QByteArray file = makeBmp(s);
    file.insert(54, QByteArray(10, char(0x55)));
    file[10] = char(64);
    EXPECT_EQ(px(load(file), 0, 0), 0xFF0000u);
}

TEST(DIBWriting, FileLayoutAndRoundTrip)
{
    BmpLayout s{40, 3, 2, 8, 0, 4, greyColors(4), {}, hex("00 01 02 00 03 02 01 00")};
    MemoryStream in(makeBmp(s));
    TQmDIB dib;
    dib.LoadFromStream(in);
    MemoryStream out;
    dib.SaveToStream(out);
    const QByteArray saved = out.data();
    ASSERT_EQ(saved.size(), 54 + 16 + 8);
    EXPECT_EQ(saved.left(2), QByteArray("BM"));
    EXPECT_EQ(saved.mid(2, 4), hex("4E000000"));     // 78: file size
    EXPECT_EQ(saved.mid(10, 4), hex("46000000"));    // 70: bits offset
    EXPECT_EQ(saved.mid(14, 4), hex("28000000"));
    EXPECT_EQ(saved.mid(46, 4), hex("04000000"));    // colours used
    EXPECT_EQ(saved.mid(54, 16), greyColors(4));
    EXPECT_EQ(saved.mid(70), s.bits);
    EXPECT_EQ(load(saved), load(makeBmp(s)));
}

TEST(DIBConversion, RunLengthEncodingVectors)
{
    struct Case {
        const char* name;
        std::vector<int> row;
        quint8 format;
        QByteArray encoded;
    };
    // Each row is followed by zeros up to 64 pixels (the encoding must fit into the size of
    // the uncompressed bits), which end it as one more run.
    const Case cases[] = {
        {"ten equal bytes", std::vector<int>(10, 7), PixelFormat8BitRLE, hex("0A07 3600 0000 0001")},
        {"three different bytes", {1, 2, 3}, PixelFormat8BitRLE, hex("00 03 01 02 03 00 3D00 0000 0001")},
        {"two different bytes are runs of one", {1, 2}, PixelFormat8BitRLE, hex("0101 0102 3E00 0000 0001")},
        {"literal cut before a repeat", {1, 2, 3, 4, 4, 4}, PixelFormat8BitRLE, hex("00 03 01 02 03 00 0304 3A00 0000 0001")},
        {"four-bit runs", {5, 5, 5, 6, 7, 8, 9}, PixelFormat4BitRLE, hex("0355 00 04 6789 3900 0000 0001")},
    };
    for (Case c : cases) {
        c.row.resize(64, 0);
        TQmDIB dib;
        dib.SetBitCount(c.format == PixelFormat8BitRLE ? 8 : 4);
        dib.SetWidth(int(c.row.size()));
        dib.SetHeight(1);
        QList<QRgb> palette;
        for (int i = 0; i < 16; ++i)
            palette.append(qRgb(i * 16, i * 16, i * 16));
        dib.SetPalette(palette);
        TQmDIB source;
        {
            Bitmap bitmap(int(c.row.size()), 1, c.format == PixelFormat8BitRLE ? 8 : 4);
            for (size_t x = 0; x < c.row.size(); ++x)
                bitmap.scanLine(0)[x] = uchar(c.row[x]);
            bitmap.setColorTable(palette);
            source.AssignBitmap(bitmap);
        }
        const QImage before = source.ToImage();
        source.SetPixelFormat(c.format);
        EXPECT_EQ(source.GetPixelFormat(), c.format) << c.name;
        EXPECT_EQ(bitsOf(source).toHex(' '), c.encoded.toHex(' ')) << c.name;
        EXPECT_EQ(source.InternalDIB().Header.biSizeImage, quint32(c.encoded.size())) << c.name;
        EXPECT_EQ(source.ToImage(), before) << c.name;
    }
}

TEST(DIBConversion, RunLengthRoundTripAndCompressionFailure)
{
    std::mt19937 rng(3);
    Bitmap bitmap(37, 23, 8);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            bitmap.scanLine(y)[x] = uchar(x > 0 && rng() % 6 ? bitmap.scanLine(y)[x - 1] : rng() % 5);
    bitmap.setColorTable(randomColors(256, 4));
    TQmDIB dib;
    dib.AssignBitmap(bitmap);
    const QImage before = dib.ToImage();
    dib.SetPixelFormat(PixelFormat8BitRLE);
    EXPECT_EQ(dib.ToImage(), before);
    dib.SetPixelFormat(PixelFormat4BitRLE);
    EXPECT_EQ(dib.ToImage(), before);
    dib.SetPixelFormat(PixelFormat8Bit);
    EXPECT_EQ(dib.ToImage(), before);

    // Noise does not fit into the size of the uncompressed bits.
    Bitmap noise(16, 4, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            noise.scanLine(y)[x] = uchar(x % 2 ? 200 : x);
    TQmDIB noisy;
    noisy.AssignBitmap(noise);
    try {
        noisy.SetPixelFormat(PixelFormat8BitRLE);
        FAIL();
    } catch (const EQmDIBCompressionFailed& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Convert8BitRGBTo8BitRLE: Compression Failed"));
    }
}

TEST(DIBConversion, OneBitByExactColour)
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(qRgb(200, 255, 255));
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(4, 2, qRgb(255, 255, 255));
    image.setPixel(2, 1, qRgb(255, 255, 255));
    for (const char* source : {"24", "8", "4"}) {
        TQmDIB dib = dibFromImage(image);
        if (QByteArray(source) == "8")
            dib.SetPixelFormat(PixelFormat8Bit);
        if (QByteArray(source) == "4")
            dib.SetPixelFormat(PixelFormat4Bit);
        dib.SetPixelFormat(PixelFormat1Bit);
        const Bitmap mask = dib.ToBitmap();
        ASSERT_EQ(mask.bitCount(), 1) << source;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool on = (mask.constScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1;
                EXPECT_EQ(on, image.pixel(x, y) == qRgb(255, 255, 255)) << source << " " << x << "," << y;
            }
        EXPECT_EQ(dib.GetPalette(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    }
}

TEST(DIBConversion, ExpansionsKeepColours)
{
    const QImage image = noiseImage(9, 4, 12);
    TQmDIB dib = dibFromImage(image);
    dib.ConversionMethod = 1;
    dib.SetPixelFormat(PixelFormat4Bit);
    const QImage reduced = dib.ToImage();
    for (quint8 format : {PixelFormat8Bit, PixelFormat24Bit}) {
        TQmDIB copy(dib);
        copy.SetPixelFormat(format);
        EXPECT_EQ(copy.ToImage(), reduced) << int(format);
    }
    TQmDIB mono;
    mono.SetBitCount(1);
    mono.SetWidth(3);
    mono.SetPalette({qRgb(10, 20, 30), qRgb(200, 100, 50)});
    for (quint8 format : {PixelFormat4Bit, PixelFormat8Bit, PixelFormat24Bit}) {
        TQmDIB copy(mono);
        copy.SetPixelFormat(format);
        EXPECT_EQ(copy.ToImage().pixel(1, 0) & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFFu) << int(format);
    }
}

TEST(DIBConversion, CopyOnWriteAndBlankResizing)
{
    TQmDIB a = dibFromImage(noiseImage(4, 4, 5));
    TQmDIB b;
    b.Assign(a);
    EXPECT_TRUE(a.SharesDIBWith(b));
    const QImage before = a.ToImage();
    b.SetPixelFormat(PixelFormat8Bit);
    EXPECT_FALSE(a.SharesDIBWith(b));
    EXPECT_EQ(a.GetPixelFormat(), PixelFormat24Bit);
    EXPECT_EQ(a.ToImage(), before);

    TQmDIB c;
    c.SetBitCount(4);
    c.SetPalette(randomColors(16, 2));
    Bitmap bits(3, 3, 4);
    bits.scanLine(1)[1] = 9;
    bits.setColorTable(randomColors(16, 2));
    c.AssignBitmap(bits);
    c.SetWidth(6);
    EXPECT_EQ(c.GetWidth(), 6);
    EXPECT_EQ(c.GetBitCount(), 4);
    EXPECT_EQ(c.InternalDIB().Header.biClrUsed, 16u);
    EXPECT_EQ(bitsOf(c), QByteArray(bitsOf(c).size(), 0));
    EXPECT_THROW(c.SetWidth(0), EQmDIBInvalidDIBPara);
    EXPECT_THROW(c.SetBitCount(16), EQmDIBInvalidDIBPara);
}

TEST(DIBConversion, ColourReductionFindsFewColoursExactly)
{
    // Four colours: both methods give exactly those colours back.
    const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 248), qRgb(200, 200, 200)};
    QImage image(16, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, colours[(x / 4 + y) % 4]);
    for (quint8 method : {quint8(0), quint8(1)})
        for (quint8 format : {PixelFormat8Bit, PixelFormat4Bit}) {
            TQmDIB dib = dibFromImage(image);
            dib.ConversionMethod = method;
            std::vector<int> stages;
            QString message;
            dib.OnProgress = [&](TQmGraphic::ProgressStage stage, int, const QRect& rect, const QString& text) {
                stages.push_back(int(stage));
                message = text;
                EXPECT_EQ(rect, QRect(0, 0, 16, 8));
            };
            dib.SetPixelFormat(format);
            EXPECT_EQ(dib.GetPalette().size(), 4);
            EXPECT_EQ(dib.ToImage(), image.convertToFormat(QImage::Format_RGB32)) << int(method) << int(format);
            EXPECT_EQ(message, format == PixelFormat8Bit ? QStringLiteral("PixelFormat 24Bit -> 8Bit")
                                                         : QStringLiteral("PixelFormat 24Bit -> 4Bit"));
            // Starting, a running step for each of the four leaves, ending.
            EXPECT_EQ(stages, (std::vector<int>{0, 1, 1, 1, 1, 2}));
        }
}

TEST(DIBConversion, ColourReductionOfManyColours)
{
    // A smooth gradient: 16 and 256 colours stay close to the picture.
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, 128));
    for (quint8 method : {quint8(0), quint8(1)})
        for (quint8 format : {PixelFormat8Bit, PixelFormat4Bit}) {
            TQmDIB dib = dibFromImage(image);
            dib.ConversionMethod = method;
            dib.SetPixelFormat(format);
            const int limit = format == PixelFormat8Bit ? 256 : 16;
            EXPECT_LE(dib.GetPalette().size(), limit);
            EXPECT_GE(dib.GetPalette().size(), limit / 2);
            const QImage out = dib.ToImage();
            double error = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const QRgb a = image.pixel(x, y), b = out.pixel(x, y);
                    error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                }
            EXPECT_LT(error / (64 * 64 * 3), format == PixelFormat8Bit ? 4.0 : 16.0) << int(method) << int(format);
        }
    TQmDIB bad = dibFromImage(image);
    bad.ConversionMethod = 2;
    EXPECT_THROW(bad.SetPixelFormat(PixelFormat8Bit), EQmDIBBadDIBType);
}

TEST(DIBConversion, HalftoneDithering)
{
    // A single pixel has no error to carry: the thresholds alone decide.
    struct Case {
        QRgb colour;
        int index;
    };
    const Case cases[] = {
        {qRgb(0, 0, 0), 0},           {qRgb(255, 255, 255), 209},
        {qRgb(25, 21, 31), 0},        {qRgb(26, 22, 32), 35 + 5 + 1},
        {qRgb(230, 233, 223), 4 * 35 + 5 * 5 + 3}, {qRgb(231, 234, 224), 209},
        {qRgb(128, 107, 96), 3 * 35 + 3 * 5 + 2},
    };
    for (const Case& c : cases) {
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(c.colour);
        TQmDIB dib = dibFromImage(one);
        dib.SetPixelFormat(PixelFormatHalftone);
        EXPECT_EQ(dib.GetBitCount(), 8);
        EXPECT_EQ(dib.InternalDIB().Header.biClrUsed, 215u);
        EXPECT_EQ(int(bitsOf(dib)[0]) & 0xFF, c.index) << std::hex << c.colour;
    }
    // A flat colour between levels is spread over neighbouring levels with the right mean.
    QImage flat(64, 64, QImage::Format_RGB32);
    // Each channel lies far from its nearest level (errors 24, 21 and 32 without diffusion).
    flat.fill(qRgb(75, 150, 96));
    TQmDIB colour = dibFromImage(flat);
    colour.SetPixelFormat(PixelFormatHalftone);
    TQmDIB bw = dibFromImage(flat);
    bw.SetPixelFormat(PixelFormatHalftoneBW);
    EXPECT_EQ(bw.GetBitCount(), 1);
    const QImage c = colour.ToImage(), b = bw.ToImage();
    double r = 0, g = 0, bl = 0, white = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            r += qRed(c.pixel(x, y));
            g += qGreen(c.pixel(x, y));
            bl += qBlue(c.pixel(x, y));
            white += qRed(b.pixel(x, y)) == 255;
        }
    const double n = 64 * 64;
    EXPECT_NEAR(r / n, 75, 6);
    EXPECT_NEAR(g / n, 150, 6);
    EXPECT_NEAR(bl / n, 96, 6);
    EXPECT_NEAR(white / n, (75 + 150 + 96) / 765.0, 0.05);
}

TEST(DIBDrawing, PlainAndHalftoneModes)
{
    const QImage picture = noiseImage(6, 4, 21);
    TQmDIB dib = dibFromImage(picture);
    struct Case {
        quint8 mode;
        std::function<void(const QImage&)> check;
    };
    const auto& halftone = GetHalftonePalette();
    const Case cases[] = {
        {0,
         [&](const QImage& out) {
             // Stretched three times without smoothing.
             for (int y = 0; y < 12; ++y)
                 for (int x = 0; x < 18; ++x)
                     ASSERT_EQ(out.pixel(2 + x, 1 + y), picture.pixel(x / 3, y / 3)) << x << "," << y;
         }},
        {1,
         [&](const QImage& out) {
             for (int y = 0; y < 12; ++y)
                 for (int x = 0; x < 18; ++x)
                     ASSERT_NE(std::find(halftone.begin(), halftone.end(), out.pixel(2 + x, 1 + y)), halftone.end());
         }},
        {2,
         [&](const QImage& out) {
             for (int y = 0; y < 12; ++y)
                 for (int x = 0; x < 18; ++x) {
                     const QRgb p = out.pixel(2 + x, 1 + y);
                     ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255));
                 }
         }},
    };
    for (const Case& c : cases) {
        dib.SetHalftoneMode(c.mode);
        QImage out(24, 16, QImage::Format_RGB32);
        out.fill(qRgb(1, 2, 3));
        QPainter painter(&out);
        dib.Draw(painter, QRect(2, 1, 18, 12));
        dib.Draw(painter, QRect(0, 0, 0, 5));   // empty: nothing
        painter.end();
        c.check(out);
        EXPECT_EQ(out.pixel(0, 0), qRgb(1, 2, 3));
        EXPECT_EQ(out.pixel(20, 13), qRgb(1, 2, 3));
        EXPECT_EQ(dib.GetPalette().size(), c.mode == 1 ? 215 : c.mode == 2 ? 2 : 0);
    }
}
