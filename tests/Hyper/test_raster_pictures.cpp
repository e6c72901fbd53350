#include <gtest/gtest.h>

#include "Hyper/GifImage.h"
#include "Hyper/HyperBitmap.h"
#include "Hyper/JpegReduced.h"
#include "Hyper/QmDIB.h"
#include "PictureFixtures.h"
#include "platform/Canvas.h"
#include "support/TestSupport.h"

#include <QPdfWriter>
#include <jpeglib.h>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <random>
#include <set>

using namespace fixtures;
using testsupport::hex;

namespace {

// A smooth picture (JPEG keeps it close).
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    return image;
}

QByteArray bmpOf(const QImage& image)
{
    TQmDIB dib;
    dib.AssignBitmap(Bitmap::fromImage(image.convertToFormat(QImage::Format_RGB888)));
    MemoryStream out;
    dib.SaveToStream(out);
    return out.data();
}

QByteArray gifOf(int width, int height, int transparentIndex, unsigned seed, std::vector<quint8>* pixels = nullptr,
                 QList<QRgb>* colors = nullptr)
{
    GifLayout layout;
    layout.screenWidth = width;
    layout.screenHeight = height;
    layout.globalColors = randomColors(16, seed);
    GifFrameLayout frame;
    frame.width = width;
    frame.height = height;
    frame.pixels = randomPixels(width * height, 16, seed + 1);
    frame.transparentIndex = transparentIndex;
    layout.frames.push_back(frame);
    if (pixels)
        *pixels = frame.pixels;
    if (colors)
        *colors = layout.globalColors;
    return writeGif(layout);
}

// An icon file with entries of the given sizes (8 bits each); entry i is filled with colour
// index i + 1 and its table maps index k to grey k * 10. The mask marks the top-left pixel.
QByteArray iconFile(const std::vector<int>& sizes)
{
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, int(sizes.size()));
    std::vector<QByteArray> images;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int n = sizes[i];
        QByteArray image;
        put32(image, 40);
        put32(image, quint32(n));
        put32(image, quint32(2 * n));
        put16(image, 1);
        put16(image, 8);
        put32(image, 0);
        put32(image, 0);
        put32(image, 0);
        put32(image, 0);
        put32(image, 256);
        put32(image, 0);
        for (int k = 0; k < 256; ++k)
            image.append(char(k * 10 % 256)).append(char(k * 10 % 256)).append(char(k * 10 % 256)).append(char(0));
        const int xorRow = (n + 3) & ~3, andRow = ((n + 31) / 32) * 4;
        image.append(QByteArray(xorRow * n, char(i + 1)));
        QByteArray mask(andRow * n, 0);
        mask[(n - 1) * andRow] = char(0x80);   // bottom-up: the last stored row is the top
        image.append(mask);
        images.push_back(image);
    }
    qint64 offset = 6 + 16 * qint64(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        out.append(char(sizes[i] & 0xFF)).append(char(sizes[i] & 0xFF)).append(char(0)).append(char(0));
        put16(out, 1);
        put16(out, 8);
        put32(out, quint32(images[i].size()));
        put32(out, quint32(offset));
        offset += images[i].size();
    }
    for (const QByteArray& image : images)
        out.append(image);
    return out;
}

std::unique_ptr<THyperBitmap> loadPicture(const QByteArray& bytes)
{
    auto picture = std::make_unique<THyperBitmap>();
    MemoryStream stream(bytes);
    picture->LoadFromStream(stream);
    return picture;
}

QImage drawn(THyperGraphic& picture, QSize size, QRect R, QRgb background = qRgb(255, 0, 255), QRect V = QRect())
{
    QImage target(size, QImage::Format_RGB32);
    target.fill(background);
    QPainter painter(&target);
    picture.DrawClipped(painter, R, V.isNull() ? R : V);
    painter.end();
    return target;
}

int maxDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

TEST(RasterPictures, EachFormatLoadsDrawsAndSavesItsBytes)
{
    const QImage picture = gradient(24, 16);
    std::vector<quint8> gifPixels;
    QList<QRgb> gifColors;
    const QByteArray gif = gifOf(24, 16, -1, 40, &gifPixels, &gifColors);
    QImage gifImage(24, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            gifImage.setPixel(x, y, gifColors[gifPixels[size_t(y * 24 + x)]]);
    QImage iconImage(32, 32, QImage::Format_RGB32);
    iconImage.fill(qRgb(20, 20, 20));               // entry 2 (32 by 32): index 2
    iconImage.setPixel(0, 0, qRgb(235, 235, 235));  // masked pixel over white: inverted

    struct Case {
        const char* name;
        QByteArray bytes;
        quint8 type;
        QImage expected;
        int tolerance;
        bool keepsBytes;
    };
    const Case cases[] = {
        {"BMP", bmpOf(picture), ImageTypeBMP, picture, 0, true},
        {"JPEG", writeJpeg(picture, 98), ImageTypeJPEG, picture, 12, true},
        {"grey JPEG", writeJpeg(picture, 98, JpegColours::Grey), ImageTypeJPEG,
         picture.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32), 12, true},
        {"CMYK JPEG", writeJpeg(picture, 98, JpegColours::InvertedCmyk), ImageTypeJPEG, picture, 12, true},
        {"GIF", gif, ImageTypeGIF, gifImage, 0, true},
        {"TIFF", writeTiff(picture), ImageTypeTIFF, picture, 0, true},
        {"icon: the 32 by 32 entry", iconFile({16, 32, 48}), ImageTypeIcon, iconImage, 0, true},
    };
    for (const Case& c : cases) {
        // Read from the middle of a larger stream.
        MemoryStream stream(QByteArray("prefix") + c.bytes);
        stream.seek(6);
        THyperBitmap bitmap;
        int changes = 0;
        bitmap.OnChange = [&] { ++changes; };
        bitmap.LoadFromStream(stream);
        EXPECT_EQ(changes, 1) << c.name;
        EXPECT_EQ(bitmap.GetImageType(), c.type) << c.name;
        ASSERT_EQ(QSize(bitmap.GetWidth(), bitmap.GetHeight()), c.expected.size()) << c.name;
        EXPECT_FALSE(bitmap.GetTransparent()) << c.name;
        const QRect R(3, 2, c.expected.width(), c.expected.height());
        const QImage out = drawn(bitmap, QSize(40, 40), R).copy(R);
        EXPECT_LE(maxDifference(out, c.expected), c.tolerance) << c.name;
        MemoryStream saved;
        bitmap.SaveToStream(saved);
        EXPECT_EQ(saved.data(), c.bytes) << c.name;
    }
    // Without a 32 by 32 entry the largest one is taken.
    EXPECT_EQ(loadPicture(iconFile({16, 48, 24}))->GetWidth(), 48);
}

TEST(RasterPictures, TiffStorageLayoutsGiveThePicture)
{
    // Widths whose rows need padding in memory, strips that do not divide the height, rows
    // stored bottom row first, and an alpha sample (laid over white).
    QImage withAlpha = gradient(7, 5).convertToFormat(QImage::Format_ARGB32);
    withAlpha.setPixel(0, 0, qRgba(0, 0, 0, 0));
    withAlpha.setPixel(6, 4, qRgba(200, 100, 50, 255));
    QImage overWhite = withAlpha.convertToFormat(QImage::Format_RGB32);
    overWhite.setPixel(0, 0, qRgb(255, 255, 255));
    struct Case {
        const char* name;
        QImage picture;
        TiffLayout layout;
        QImage expected;
    };
    const Case cases[] = {
        {"padded rows, one strip", gradient(5, 7), {7, false, false}, gradient(5, 7)},
        {"padded rows, strips of 3", gradient(5, 7), {3, false, false}, gradient(5, 7)},
        {"unpadded rows, strips of 3", gradient(8, 7), {3, false, false}, gradient(8, 7)},
        {"bottom row first", gradient(6, 9), {4, true, false}, gradient(6, 9)},
        {"alpha", withAlpha, {2, false, true}, overWhite},
    };
    for (const Case& c : cases) {
        const QByteArray file = writeTiff(c.picture, c.layout);
        const Bitmap bitmap = DecodeTiff(file);
        ASSERT_EQ(bitmap.bitCount(), 24) << c.name;
        ASSERT_EQ(QSize(bitmap.width(), bitmap.height()), c.expected.size()) << c.name;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                ASSERT_EQ(bitmap.pixel(x, y) & 0xFFFFFF, c.expected.pixel(x, y) & 0xFFFFFF)
                    << c.name << " " << x << "," << y;

        // The packed form: 24-bit bottom-up rows in blue, green, red order.
        QByteArray dib;
        QString error;
        ASSERT_TRUE(TiffMemoryToDIB(reinterpret_cast<const uchar*>(file.constData()), file.size(), dib, error))
            << c.name;
        TQmDIB packed;
        packed.LoadFromClipboardFormat(dib);
        const TQmInternalDIB& internal = packed.InternalDIB();
        EXPECT_EQ(internal.Header.biBitCount, 24) << c.name;
        EXPECT_GT(internal.Header.biHeight, 0) << c.name;
        const int bottom = c.expected.height() - 1;
        for (int x = 0; x < c.expected.width(); ++x) {
            const uchar* p = internal.row(0) + 3 * x;
            EXPECT_EQ(qRgb(p[2], p[1], p[0]), c.expected.pixel(x, bottom) | 0xFF000000u) << c.name << " " << x;
        }
    }
    // A damaged file is refused with the reader's message.
    const QByteArray damaged = writeTiff(gradient(8, 8)).left(40);
    QByteArray dib;
    QString error;
    EXPECT_FALSE(TiffMemoryToDIB(reinterpret_cast<const uchar*>(damaged.constData()), damaged.size(), dib, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(dib.isEmpty());
}

TEST(RasterPictures, BmpIsWrittenByTheDIBLibrary)
{
    // A 16-bit BMP saves as a 24-bit one with the same pixels.
    QByteArray file("BM");
    put32(file, 54 + 4);
    put32(file, 0);
    put32(file, 54);
    put32(file, 40);
    put32(file, 2);
    put32(file, 1);
    put16(file, 1);
    put16(file, 16);
    file.append(QByteArray(24, 0));
    file.append(hex("FF7F 1F00"));
    auto picture = loadPicture(file);
    MemoryStream saved;
    picture->SaveToStream(saved);
    EXPECT_EQ(saved.data().mid(28, 2), hex("1800"));
    auto again = loadPicture(saved.data());
    const QImage image = drawn(*again, QSize(2, 1), QRect(0, 0, 2, 1));
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xF8F8F8u);
    EXPECT_EQ(image.pixel(1, 0) & 0xFFFFFF, 0x0000F8u);
}

TEST(RasterPictures, DrawsAtAnyZoomAndOnlyInsideTheVisiblePart)
{
    QImage small(3, 2, QImage::Format_RGB32);
    const QRgb colours[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                             qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    for (int i = 0; i < 6; ++i)
        small.setPixel(i % 3, i / 3, colours[i]);
    auto picture = loadPicture(bmpOf(small));
    // Enlarged ten times: blocks of ten pixels.
    const QImage big = drawn(*picture, QSize(40, 30), QRect(5, 5, 30, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(big.pixel(5 + x, 5 + y), colours[(y / 10) * 3 + x / 10] | 0xFF000000u) << x << "," << y;
    EXPECT_EQ(big.pixel(4, 4), qRgb(255, 0, 255));
    EXPECT_EQ(big.pixel(35, 25), qRgb(255, 0, 255));
    // Only the visible part V is painted.
    const QImage part = drawn(*picture, QSize(40, 30), QRect(5, 5, 30, 20), qRgb(255, 0, 255), QRect(15, 5, 10, 10));
    EXPECT_EQ(part.pixel(15, 5), colours[1] | 0xFF000000u);
    EXPECT_EQ(part.pixel(14, 5), qRgb(255, 0, 255));
    EXPECT_EQ(part.pixel(25, 5), qRgb(255, 0, 255));
    // A large zoom stays fast because only the visible part is drawn.
    const QImage huge = drawn(*picture, QSize(50, 50), QRect(-300000, -200000, 3000000, 2000000));
    EXPECT_EQ(huge.pixel(0, 0), colours[0] | 0xFF000000u);
    // Empty targets draw nothing.
    const QImage none = drawn(*picture, QSize(10, 10), QRect(2, 2, 0, 5));
    EXPECT_EQ(none.pixel(2, 2), qRgb(255, 0, 255));
}

TEST(RasterPictures, PartlyShownPicturesGetThePixelsOfTheWholeDrawing)
{
    // Drawn where only a part can show (zoomed in, scrolled), a picture is sampled only there;
    // the pixels are those the whole drawing has, in every storage and with transparency.
    std::vector<quint8> pixels;
    QList<QRgb> colors;
    auto photo = loadPicture(bmpOf(noiseImage(301, 203, 4)));
    auto indexed = loadPicture(gifOf(301, 203, 6, 130, &pixels, &colors));
    THyperBitmap wide;
    wide.AssignBitmap(Bitmap::fromImage(noiseImage(301, 203, 5).convertToFormat(QImage::Format_RGB32)));
    struct Case {
        const char* name;
        THyperBitmap* picture;
        QRect R;
        QRect view;
    };
    const Case cases[] = {
        {"reduced, middle", photo.get(), QRect(3, 4, 250, 170), QRect(40, 30, 60, 40)},
        {"reduced, corner", photo.get(), QRect(3, 4, 250, 170), QRect(200, 140, 60, 40)},
        {"odd size", photo.get(), QRect(1, 2, 257, 141), QRect(17, 9, 33, 71)},
        {"own size", photo.get(), QRect(0, 0, 301, 203), QRect(100, 100, 50, 50)},
        {"enlarged", photo.get(), QRect(0, 0, 602, 406), QRect(301, 5, 40, 40)},
        {"indexed, transparent", indexed.get(), QRect(2, 2, 200, 150), QRect(50, 50, 70, 60)},
        {"32 bits, reduced", &wide, QRect(3, 4, 250, 170), QRect(17, 9, 33, 71)},
        {"32 bits, enlarged", &wide, QRect(0, 0, 602, 406), QRect(290, 5, 41, 40)},
    };
    for (const Case& c : cases) {
        const QSize size(c.R.right() + 5, c.R.bottom() + 5);
        const QImage whole = drawn(*c.picture, size, c.R);
        const QImage part = drawn(*c.picture, size, c.R, qRgb(255, 0, 255), c.view);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb expected = c.view.contains(x, y) ? whole.pixel(x, y) : qRgb(255, 0, 255);
                ASSERT_EQ(part.pixel(x, y), expected) << c.name << " " << x << "," << y;
            }
    }

    // A painter moved by whole pixels and clipped to a region of several parts, on a 32-bit
    // image and on a 24-bit one: the pixels of the whole drawing inside the clip and the view,
    // nothing beside them.
    const QRect R(3, 4, 250, 170), view(30, 20, 150, 100);
    const QSize size(270, 190);
    const QImage whole = drawn(*photo, size, R);
    const QPoint shift(7, -3);
    const QRegion clip = QRegion(40, 25, 50, 30) + QRegion(120, 60, 40, 70) + QRegion(0, 110, 270, 3);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888}) {
        QImage target(size, format);
        target.fill(qRgb(255, 0, 255));
        QPainter painter(&target);
        painter.translate(shift);
        painter.setClipRegion(clip);
        photo->DrawClipped(painter, R, view);
        painter.end();
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QPoint at = QPoint(x, y) - shift;
                const QRgb expected = view.contains(at) && clip.contains(at) ? whole.pixel(at) : qRgb(255, 0, 255);
                ASSERT_EQ(target.pixel(x, y), expected) << format << " " << x << "," << y;
            }
    }
}

TEST(RasterPictures, TransparentPicturesShowTheBackground)
{
    std::vector<quint8> pixels;
    QList<QRgb> colors;
    const QByteArray gif = gifOf(12, 9, 5, 70, &pixels, &colors);
    auto picture = loadPicture(gif);
    ASSERT_TRUE(picture->GetTransparent());
    EXPECT_EQ(picture->GetTransparentColor(), colorRefFromRgb(colors[5]));
    // The mask is white exactly where the colour is the transparent colour.
    const Bitmap mask = picture->CreateBitmap();
    ASSERT_EQ(mask.bitCount(), 1);
    for (QRgb background : {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)}) {
        const QImage out = drawn(*picture, QSize(24, 18), QRect(0, 0, 24, 18), background);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 24; ++x) {
                const QRgb own = colors[pixels[size_t((y / 2) * 12 + x / 2)]];
                const bool clear = (own & 0xFFFFFF) == (colors[5] & 0xFFFFFF);
                ASSERT_EQ(out.pixel(x, y), (clear ? background : own) | 0xFF000000u) << x << "," << y;
                ASSERT_EQ(bool((mask.constScanLine(y / 2)[(x / 2) >> 3] >> (7 - ((x / 2) & 7))) & 1), clear);
            }
    }
    // A BMP loads opaque; a chosen colour makes it transparent.
    QImage image(4, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(1, 2, 3));
    image.setPixel(1, 0, qRgb(9, 9, 9));
    image.setPixel(2, 0, qRgb(1, 2, 3));
    image.setPixel(3, 0, qRgb(1, 2, 4));
    auto bmp = loadPicture(bmpOf(image));
    EXPECT_FALSE(bmp->GetTransparent());
    bmp->SetTransparentColor(0x030201);
    bmp->SetTransparent(true);
    const QImage out = drawn(*bmp, QSize(4, 1), QRect(0, 0, 4, 1), qRgb(200, 0, 0));
    EXPECT_EQ(out.pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(out.pixel(1, 0), qRgb(9, 9, 9));
    EXPECT_EQ(out.pixel(2, 0), qRgb(200, 0, 0));
    EXPECT_EQ(out.pixel(3, 0), qRgb(1, 2, 4));
    // A 1-bit picture gets a real mask too, not its own bits.
    QImage mono(3, 1, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.setPixel(0, 0, 1);
    mono.setPixel(1, 0, 0);
    mono.setPixel(2, 0, 1);
    THyperBitmap oneBit;
    oneBit.AssignBitmap(Bitmap::fromImage(mono));
    oneBit.SetTransparentColor(0x000000);
    oneBit.SetTransparent(true);
    const QImage monoOut = drawn(oneBit, QSize(3, 1), QRect(0, 0, 3, 1), qRgb(0, 200, 0));
    EXPECT_EQ(monoOut.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(monoOut.pixel(1, 0), qRgb(0, 200, 0));
}

TEST(RasterPictures, CopiesShareOneDecodedImage)
{
    const QByteArray gif = gifOf(10, 10, 3, 90);
    auto first = loadPicture(gif);
    THyperBitmap second;
    second.Assign(*first);
    EXPECT_EQ(first->Image(), second.Image());
    const auto image = first->Image();
    drawn(*first, QSize(10, 10), QRect(0, 0, 10, 10));
    drawn(second, QSize(10, 10), QRect(0, 0, 10, 10));
    EXPECT_EQ(image->DecodeCount(), 1);
    EXPECT_EQ(first->Cache(), second.Cache());

    // A new transparent colour rebuilds only that picture's cache.
    {
        const auto secondCache = second.Cache();
        first->SetTransparentColor(0x000001);
        EXPECT_NE(first->Cache(), secondCache);
        EXPECT_EQ(second.Cache(), secondCache);
        EXPECT_EQ(first->Cache()->Key(), ColorRef(0x000001));
        EXPECT_EQ(image->CacheCount(), 2);
        EXPECT_EQ(image->DecodeCount(), 1);
    }

    // With no cache left the decoded GIF is dropped and rebuilt from its bytes when needed.
    first->ReleaseCache();
    second.ReleaseCache();
    EXPECT_FALSE(image->IsDecoded());
    drawn(second, QSize(10, 10), QRect(0, 0, 10, 10));
    EXPECT_EQ(image->DecodeCount(), 2);
    // A BMP has nothing to rebuild from and keeps its bitmap.
    auto bmp = loadPicture(bmpOf(gradient(4, 4)));
    drawn(*bmp, QSize(4, 4), QRect(0, 0, 4, 4));
    bmp->ReleaseCache();
    EXPECT_TRUE(bmp->Image()->IsDecoded());
}

TEST(RasterPictures, AreaAveragingGivesExactBlockMeans)
{
    // 2000 by 2000 to 500 by 500: each target pixel is the mean of a 4 by 4 block. Block sums
    // are kept away from a remainder of one half so that rounding is unambiguous.
    std::mt19937 rng(11);
    QImage source(2000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < 2000; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(source.scanLine(y));
        for (int x = 0; x < 2000; ++x)
            line[x] = qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256));
    }
    for (int by = 0; by < 500; ++by)
        for (int bx = 0; bx < 500; ++bx)
            for (int channel = 0; channel < 3; ++channel) {
                int sum = 0;
                for (int k = 0; k < 16; ++k) {
                    const QRgb p = source.pixel(bx * 4 + k % 4, by * 4 + k / 4);
                    sum += channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
                }
                if (sum % 16 == 8) {
                    QRgb p = source.pixel(bx * 4, by * 4);
                    int r = qRed(p), g = qGreen(p), b = qBlue(p);
                    int& v = channel == 0 ? r : channel == 1 ? g : b;
                    v = v > 0 ? v - 1 : v + 1;
                    source.setPixel(bx * 4, by * 4, qRgb(r, g, b));
                }
            }
    const QImage reduced = AreaAverageReduce(source, 500, 500);
    ASSERT_EQ(reduced.size(), QSize(500, 500));
    for (int by = 0; by < 500; ++by)
        for (int bx = 0; bx < 500; ++bx) {
            int sums[3] = {0, 0, 0};
            for (int k = 0; k < 16; ++k) {
                const QRgb p = source.pixel(bx * 4 + k % 4, by * 4 + k / 4);
                sums[0] += qRed(p);
                sums[1] += qGreen(p);
                sums[2] += qBlue(p);
            }
            const QRgb got = reduced.pixel(bx, by);
            ASSERT_EQ(qRed(got), (sums[0] + 8) / 16) << bx << "," << by;
            ASSERT_EQ(qGreen(got), (sums[1] + 8) / 16) << bx << "," << by;
            ASSERT_EQ(qBlue(got), (sums[2] + 8) / 16) << bx << "," << by;
        }
    // A scale that is not whole: a 3 by 1 picture to 2 by 1 weighs the middle pixel half each.
    QImage three(3, 1, QImage::Format_RGB32);
    three.setPixel(0, 0, qRgb(0, 0, 0));
    three.setPixel(1, 0, qRgb(100, 100, 100));
    three.setPixel(2, 0, qRgb(200, 200, 200));
    const QImage two = AreaAverageReduce(three, 2, 1);
    EXPECT_EQ(qRed(two.pixel(0, 0)), 33);
    EXPECT_EQ(qRed(two.pixel(1, 0)), 167);
    EXPECT_TRUE(AreaAverageReduce(three, 0, 1).isNull());
    EXPECT_TRUE(AreaAverageReduce(QImage(), 2, 1).isNull());
}

TEST(RasterPictures, PixelFallback)
{
    QImage bitmap(4, 2, QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) {
        bitmap.setPixel(x, 0, qRgb(x * 60, 0, 0));
        bitmap.setPixel(x, 1, qRgb(0, x * 60, 0));
    }
    bitmap.setPixel(3, 1, 0);   // transparent
    struct Case {
        const char* name;
        QRect R, W;
        std::vector<std::pair<QPoint, QRgb>> expected;
    };
    const QRgb bg = qRgb(9, 9, 9);
    const Case cases[] = {
        {"empty target", QRect(0, 0, 0, 4), QRect(0, 0, 8, 8), {{QPoint(0, 0), bg}}},
        {"empty height", QRect(0, 0, 4, 0), QRect(0, 0, 8, 8), {{QPoint(0, 0), bg}}},
        {"reduction", QRect(1, 1, 2, 1), QRect(0, 0, 8, 8),
         {{QPoint(1, 1), qRgb(0, 0, 0)}, {QPoint(2, 1), qRgb(120, 0, 0)}, {QPoint(3, 1), bg}, {QPoint(0, 0), bg}}},
        {"enlargement", QRect(0, 0, 8, 4), QRect(0, 0, 8, 4),
         {{QPoint(2, 0), qRgb(60, 0, 0)}, {QPoint(3, 1), qRgb(60, 0, 0)}, {QPoint(4, 2), qRgb(0, 120, 0)},
          {QPoint(7, 3), bg}}},
        {"enlargement inside W only", QRect(0, 0, 8, 4), QRect(0, 0, 4, 4),
         {{QPoint(3, 3), qRgb(0, 60, 0)}, {QPoint(4, 0), bg}}},
        {"W outside R", QRect(0, 0, 8, 4), QRect(20, 20, 4, 4), {{QPoint(0, 0), bg}}},
        {"same width: no relation", QRect(0, 0, 4, 4), QRect(0, 0, 8, 8), {{QPoint(0, 0), bg}}},
    };
    for (const Case& c : cases) {
        QImage target(8, 8, QImage::Format_RGB32);
        target.fill(bg);
        QPainter painter(&target);
        PixelFallback(painter, bitmap, c.R, c.W);
        painter.end();
        for (const auto& [point, colour] : c.expected)
            EXPECT_EQ(target.pixel(point), colour | 0xFF000000u) << c.name << " " << point.x() << "," << point.y();
    }
}

namespace {

// One line of pdfimages -list: what an embedded image is and how it is stored.
struct EmbeddedImage {
    QString type;  // image, mask, smask
    QSize size;
    QString encoding;  // jpeg, image (lossless), ...
    int object = 0;
};

std::vector<EmbeddedImage> embeddedImages(const QString& pdfimages, const QString& pdf)
{
    QProcess process;
    process.start(pdfimages, {QStringLiteral("-list"), pdf});
    process.waitForFinished(60000);
    std::vector<EmbeddedImage> list;
    const QStringList lines = QString::fromLatin1(process.readAllStandardOutput()).split(u'\n');
    for (const QString& line : lines.mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        if (f.size() < 11)
            continue;
        list.push_back({f[2], QSize(f[3].toInt(), f[4].toInt()), f[8], f[10].toInt()});
    }
    return list;
}

} // namespace

TEST(RasterPictures, PdfPagesGetPhotosAsPhotosAndExactPixelsWhereTheyMatter)
{
    // The images embedded in the page are taken out again with pdfimages.
    const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    if (pdfimages.isEmpty())
        GTEST_SKIP() << "pdfimages is not installed";
    QTemporaryDir dir;
    // A photo (a gradient of many colours) and a drawing of four flat colours, both 24 bits.
    const QImage photo = gradient(40, 30);
    QImage drawing(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            drawing.setPixel(x, y, (x / 10 + y / 10) % 4 == 0 ? qRgb(255, 255, 255)
                                   : (x / 10 + y / 10) % 4 == 1 ? qRgb(200, 0, 0)
                                   : (x / 10 + y / 10) % 4 == 2 ? qRgb(0, 0, 0)
                                                                : qRgb(10, 120, 250));
    std::vector<quint8> pixels;
    QList<QRgb> colors;
    const QByteArray gif = gifOf(20, 15, 2, 33, &pixels, &colors);
    auto picture = loadPicture(bmpOf(photo));
    auto lineArt = loadPicture(bmpOf(drawing));
    auto transparent = loadPicture(gif);
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 200, 100), QColor(0, 0, 255));
        picture->Draw(painter, QRect(10, 10, 80, 60));       // larger: the picture as it is
        picture->Draw(painter, QRect(100, 10, 20, 15));      // half size: 2 by 2 means
        lineArt->Draw(painter, QRect(100, 40, 40, 30));      // few colours: exact
        transparent->Draw(painter, QRect(130, 10, 20, 15));  // with its transparency mask
        transparent->Draw(painter, QRect(160, 10, 10, 5));   // reduced: its mask sampled
    }
    const std::vector<EmbeddedImage> images = embeddedImages(pdfimages, pdf);
    ASSERT_EQ(images.size(), 7u);
    // The photo is compressed as a photo, the drawing and the transparent picture are not.
    EXPECT_EQ(images[0].encoding, QStringLiteral("jpeg"));
    EXPECT_EQ(images[1].encoding, QStringLiteral("jpeg"));
    EXPECT_EQ(images[2].encoding, QStringLiteral("image"));
    EXPECT_EQ(images[3].encoding, QStringLiteral("image"));
    EXPECT_EQ(images[4].type, QStringLiteral("mask"));
    EXPECT_EQ(images[5].encoding, QStringLiteral("image"));
    EXPECT_EQ(images[6].type, QStringLiteral("mask"));

    QProcess process;
    process.start(pdfimages, {QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("img"))});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QImage whole(dir.filePath(QStringLiteral("img-000.png")));
    const QImage half(dir.filePath(QStringLiteral("img-001.png")));
    const QImage flat(dir.filePath(QStringLiteral("img-002.png")));
    const QImage colours(dir.filePath(QStringLiteral("img-003.png")));
    const QImage mask(dir.filePath(QStringLiteral("img-004.png")));
    const QImage reducedMask(dir.filePath(QStringLiteral("img-006.png")));
    // The photo keeps its size and comes back close (a smooth picture, within what photo
    // compression changes of colour detail); the drawing exactly.
    constexpr int kPhotoTolerance = 20;
    ASSERT_EQ(whole.size(), QSize(40, 30));
    EXPECT_LE(maxDifference(whole.convertToFormat(QImage::Format_RGB32), photo), kPhotoTolerance);
    ASSERT_EQ(half.size(), QSize(20, 15));
    EXPECT_LE(maxDifference(half.convertToFormat(QImage::Format_RGB32), AreaAverageReduce(photo, 20, 15)), kPhotoTolerance);
    ASSERT_EQ(flat.size(), QSize(40, 30));
    EXPECT_EQ(maxDifference(flat.convertToFormat(QImage::Format_RGB32), drawing), 0);
    ASSERT_EQ(colours.size(), QSize(20, 15));
    ASSERT_EQ(mask.size(), QSize(20, 15));
    // The mask's polarity depends on how the page stores it: take it from the first pixel.
    int clearPixels = 0;
    const bool firstClear = (colors[pixels[0]] & 0xFFFFFF) == (colors[2] & 0xFFFFFF);
    const int clearValue = firstClear ? qRed(mask.pixel(0, 0)) : 255 - qRed(mask.pixel(0, 0));
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
            const QRgb own = colors[pixels[size_t(y * 20 + x)]];
            const bool clear = (own & 0xFFFFFF) == (colors[2] & 0xFFFFFF);
            clearPixels += clear;
            ASSERT_EQ(qRed(mask.pixel(x, y)) == clearValue, clear) << x << "," << y;
            if (!clear) {
                ASSERT_EQ(colours.pixel(x, y) & 0xFFFFFF, own & 0xFFFFFF) << x << "," << y;
            }
        }
    EXPECT_GT(clearPixels, 0);
    // Reduced, a pixel stays clear or not: the mask takes the picture's pixel at its corner.
    ASSERT_EQ(reducedMask.size(), QSize(10, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) {
            const QRgb own = colors[pixels[size_t((y * 3) * 20 + x * 2)]];
            const bool clear = (own & 0xFFFFFF) == (colors[2] & 0xFFFFFF);
            ASSERT_EQ(qRed(reducedMask.pixel(x, y)) == clearValue, clear) << "reduced " << x << "," << y;
        }
}

TEST(RasterPictures, Refusals)
{
    QByteArray hugeJpeg = writeJpeg(gradient(8, 8));
    const qsizetype sof = hugeJpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    hugeJpeg[sof + 5] = char(0xEA);  // height 60000
    hugeJpeg[sof + 6] = char(0x60);
    hugeJpeg[sof + 7] = char(0xEA);  // width 60000
    hugeJpeg[sof + 8] = char(0x60);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"metafile", hex("D7 CD C6 9A 00 00 00 00"), QStringLiteral("サポートしていない画像形式です")},
        {"enhanced metafile", hex("01 00 00 00 00 00 00 00"), QStringLiteral("サポートしていない画像形式です")},
        {"unknown", hex("12 34 56 78"), QStringLiteral("サポートしていない画像形式です")},
        {"empty", QByteArray(), QStringLiteral("ファイルが空です")},
        {"JPEG too large", hugeJpeg, StreamTexts::outOfMemory()},
        {"damaged TIFF", hex("49 49 2A 00 08 00 00 00 00 00"), QString()},
        {"damaged JPEG", hex("FF D8 FF E0 00 02 FF D9"), QString()},
    };
    for (const Case& c : cases) {
        THyperBitmap bitmap;
        MemoryStream stream(c.bytes);
        try {
            bitmap.LoadFromStream(stream);
            ADD_FAILURE() << c.name;
        } catch (const Exception& e) {
            if (!c.message.isEmpty())
                EXPECT_EQ(e.message(), c.message) << c.name;
            else
                EXPECT_FALSE(e.message().isEmpty()) << c.name;
        }
        EXPECT_TRUE(bitmap.GetEmpty()) << c.name;
    }
    // A damaged icon loads as an empty picture.
    QByteArray icon = iconFile({32});
    icon.truncate(40);
    EXPECT_EQ(loadPicture(icon)->GetWidth(), 0);

    THyperBitmap empty;
    QImage target(4, 4, QImage::Format_RGB32);
    QPainter painter(&target);
    try {
        empty.Draw(painter, QRect(0, 0, 4, 4));
        ADD_FAILURE();
    } catch (const EHyperBitmapException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("THyperBitmap.DrawClipped"));
    }
    try {
        empty.SetPalette({});
        ADD_FAILURE();
    } catch (const EHyperBitmapException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("THyperBitmap.setPalette not supported"));
    }
    EXPECT_EQ(empty.GetPalette().size(), 215);
}

namespace {

// A canvas that only records the image transfers it is given.
class RecordingCanvas : public Canvas {
public:
    RecordingCanvas() : Canvas(nullptr, QSize(100, 100), 96, 96) {}
    bool drawImage(const DeviceRect& dest, const QImage& image, const QRect& source, quint32 rasterOp) override
    {
        transfers.push_back({dest, image.copy(source), rasterOp});
        return true;
    }
    struct Transfer {
        DeviceRect dest;
        QImage image;
        quint32 rasterOp;
    };
    std::vector<Transfer> transfers;
};

} // namespace

TEST(RasterPictures, DrawsOnCanvases)
{
    QImage small(2, 2, QImage::Format_RGB32);
    small.setPixel(0, 0, qRgb(255, 0, 0));
    small.setPixel(1, 0, qRgb(0, 255, 0));
    small.setPixel(0, 1, qRgb(0, 0, 255));
    small.setPixel(1, 1, qRgb(255, 255, 255));
    auto picture = loadPicture(bmpOf(small));

    // A canvas with a painter: its origin and clip apply.
    QImage target(20, 20, QImage::Format_RGB32);
    target.fill(qRgb(0, 0, 0));
    {
        ImageCanvas canvas(target);
        canvas.setOrigin(QPoint(4, 6));
        canvas.intersectClipRect({0, 0, 4, 3});
        picture->DrawClipped(canvas, {0, 0, 4, 4}, {0, 0, 4, 4});
    }
    EXPECT_EQ(target.pixel(4, 6), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(7, 6), qRgb(0, 255, 0));
    EXPECT_EQ(target.pixel(4, 8), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(7, 9), qRgb(0, 0, 0));   // clipped away
    EXPECT_EQ(target.pixel(3, 6), qRgb(0, 0, 0));

    // A canvas that only records gets one transfer of the picture at the target size.
    RecordingCanvas recorder;
    picture->Draw(recorder, DeviceRect{10, 10, 14, 12});
    ASSERT_EQ(recorder.transfers.size(), 1u);
    EXPECT_EQ(recorder.transfers[0].dest, (DeviceRect{10, 10, 14, 12}));
    const QImage& sent = recorder.transfers[0].image;
    ASSERT_EQ(sent.size(), QSize(4, 2));
    EXPECT_EQ(sent.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(sent.pixel(3, 1), qRgb(255, 255, 255));
}

namespace {

// A graphic of another kind: a 3 by 2 picture with a red left half over nothing.
class HalfRedGraphic : public Graphic {
public:
    void Draw(QPainter& painter, const QRect& rect) override
    {
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width() / 2 + 1, rect.height()), QColor(255, 0, 0));
    }
    bool GetEmpty() const override { return false; }
    int GetWidth() const override { return 3; }
    int GetHeight() const override { return 2; }
    void LoadFromStream(ByteStream&) override {}
    void SaveToStream(ByteStream&) const override {}
};

} // namespace

TEST(RasterPictures, AssignFromOtherGraphics)
{
    const QImage noise = noiseImage(5, 3, 4);
    TQmDIB dib;
    dib.AssignBitmap(Bitmap::fromImage(noise.convertToFormat(QImage::Format_RGB888)));
    THyperBitmap fromDib;
    fromDib.Assign(dib);
    EXPECT_EQ(fromDib.GetImageType(), ImageTypeBMP);
    EXPECT_EQ(drawn(fromDib, QSize(5, 3), QRect(0, 0, 5, 3)), noise);
    TQmDIB back;
    EXPECT_TRUE(fromDib.AssignTo(back));
    EXPECT_EQ(back.ToImage(), noise);

    HalfRedGraphic other;
    THyperBitmap drawnIn;
    drawnIn.Assign(other);
    ASSERT_EQ(QSize(drawnIn.GetWidth(), drawnIn.GetHeight()), QSize(3, 2));
    const QImage out = drawn(drawnIn, QSize(3, 2), QRect(0, 0, 3, 2));
    EXPECT_EQ(out.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(2, 1), qRgb(255, 255, 255));   // the new bitmap starts white
    MemoryStream saved;
    drawnIn.SaveToStream(saved);
    EXPECT_EQ(saved.data().left(2), QByteArray("BM"));
}

TEST(RasterPictures, ChangingTransparencyKeepsTheDecodedPicture)
{
    // One picture drawn now with its transparency, now without (as two objects sharing it
    // draw it) is decoded once, and each draw shows what it should.
    std::vector<quint8> pixels;
    QList<QRgb> colors;
    auto picture = loadPicture(gifOf(8, 6, 4, 120, &pixels, &colors));
    const auto image = picture->Image();
    const QRgb background = qRgb(255, 0, 255);
    for (int round = 0; round < 3; ++round) {
        for (bool transparent : {true, false}) {
            picture->SetTransparent(transparent);
            const QImage out = drawn(*picture, QSize(8, 6), QRect(0, 0, 8, 6), background);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x) {
                    const QRgb own = colors[pixels[size_t(y * 8 + x)]] | 0xFF000000u;
                    const bool clear = transparent && pixels[size_t(y * 8 + x)] == 4;
                    ASSERT_EQ(out.pixel(x, y), clear ? background : own) << round << transparent << x << "," << y;
                }
        }
    }
    EXPECT_EQ(image->DecodeCount(), 1);
    EXPECT_EQ(image->CacheCount(), 2);
}

TEST(RasterPictures, DrawingSmallTakesOnlyThePixelsThatShow)
{
    // A large transparent picture drawn small is sampled at the size drawn: no full-size
    // mask or display image is made, and the pixels are the nearest ones of the picture.
    std::vector<quint8> pixels;
    QList<QRgb> colors;
    const int pw = 900, ph = 600;
    auto picture = loadPicture(gifOf(pw, ph, 6, 130, &pixels, &colors));
    const QRgb background = qRgb(1, 2, 3);
    struct Case {
        QRect R;
        QSize held;
    };
    const Case cases[] = {
        {QRect(4, 3, 90, 60), QSize(90, 60)},
        {QRect(0, 0, 45, 700), QSize(45, 600)},   // narrower only: full height
        {QRect(2, 2, 90, 60), QSize(90, 60)},     // the same size again: kept
    };
    for (const Case& c : cases) {
        const QImage out = drawn(*picture, QSize(100, 710), c.R, background);
        auto nearest = [](int t, int n, int m) { return (2 * t + 1) * m / (2 * n); };
        if (c.R.size() == c.held) {
            for (int y = 0; y < c.R.height(); ++y)
                for (int x = 0; x < c.R.width(); ++x) {
                    const quint8 index = pixels[size_t(nearest(y, c.R.height(), ph) * pw + nearest(x, c.R.width(), pw))];
                    const QRgb expected = index == 6 ? background : colors[index] | 0xFF000000u;
                    ASSERT_EQ(out.pixel(c.R.left() + x, c.R.top() + y), expected) << x << "," << y;
                }
        }
        EXPECT_EQ(picture->Cache()->DisplaySizes().front(), c.held);
    }
    EXPECT_EQ(picture->Cache()->DisplaySizes().size(), 2);
    EXPECT_FALSE(picture->Cache()->HasMask());
    // The mask asked for is the picture's own size.
    EXPECT_EQ(picture->CreateBitmap().width(), pw);
}

TEST(RasterPictures, LargePicturesDrawnAtHalfTheirWidthOrLessReadACopyAtHalfTheWidth)
{
    // A picture whose pixels take megabytes, drawn on the screen at half its width or less, is
    // sampled from a copy at half its width: what shows are the picture's own pixels, from the
    // rows the nearest choice takes and at most one column beside the nearest one, and a part
    // drawn alone (zoomed in, scrolled) has the pixels of the whole drawing. Narrow drawings
    // (every sample a cache line of its own) and wider ones (reduced a little, or as wide as the
    // picture, whose neighbouring pixels are picked four at a time) read the picture itself. The
    // copy goes with the picture's caches.
    std::vector<quint8> indices;
    QList<QRgb> colors;
    const QRgb background = qRgb(1, 2, 3);
    const QImage noise = noiseImage(1600, 1000, 21);
    auto photo = loadPicture(bmpOf(noise));
    const QImage noise32 = noiseImage(1200, 1000, 22).convertToFormat(QImage::Format_RGB32);
    THyperBitmap wide;
    wide.AssignBitmap(Bitmap::fromImage(noise32));
    auto indexed = loadPicture(gifOf(2100, 2000, 6, 140, &indices, &colors));
    indexed->SetTransparent(true);
    const auto sourcePixel = [&](THyperBitmap* picture, int x, int y) -> QRgb {
        if (picture == photo.get())
            return noise.pixel(x, y) | 0xFF000000u;
        if (picture == &wide)
            return noise32.pixel(x, y) | 0xFF000000u;
        const quint8 index = indices[size_t(y) * 2100 + size_t(x)];
        return index == 6 ? background : colors[index] | 0xFF000000u;
    };
    const auto nearest = [](int t, int n, int m) { return (2 * t + 1) * m / (2 * n); };
    struct Case {
        const char* name;
        THyperBitmap* picture;
        QRect R;
        bool copied;
    };
    const Case cases[] = {
        {"narrow", photo.get(), QRect(2, 3, 70, 44), false},
        {"wider than half", photo.get(), QRect(0, 0, 900, 560), false},
        {"reduced a little", photo.get(), QRect(2, 1, 1300, 150), false},
        {"32 bits, own width", &wide, QRect(0, 1, 1200, 140), false},
        {"half or less", photo.get(), QRect(3, 4, 700, 500), true},
        {"half exactly, taller", photo.get(), QRect(0, 0, 800, 900), true},
        {"indexed, transparent", indexed.get(), QRect(5, 1, 1000, 700), true},
        {"32 bits", &wide, QRect(1, 1, 555, 333), true},
    };
    for (const Case& c : cases) {
        const THyperImage& image = *c.picture->Image();
        const int pw = image.GetWidth(), ph = image.GetHeight();
        const QSize size(c.R.right() + 3, c.R.bottom() + 3);
        const QImage whole = drawn(*c.picture, size, c.R, background);
        EXPECT_EQ(image.HasHalfWidthImage(), c.copied) << c.name;
        for (int y = 0; y < c.R.height(); ++y)
            for (int x = 0; x < c.R.width(); ++x) {
                const int sy = nearest(y, c.R.height(), ph), sx = nearest(x, c.R.width(), pw);
                const QRgb shown = whole.pixel(c.R.left() + x, c.R.top() + y);
                if (!c.copied) {
                    ASSERT_EQ(shown, sourcePixel(c.picture, sx, sy)) << c.name << " " << x << "," << y;
                    continue;
                }
                bool near = false;
                for (int column = std::max(sx - 1, 0); column <= std::min(sx + 1, pw - 1) && !near; ++column)
                    near = shown == sourcePixel(c.picture, column, sy);
                ASSERT_TRUE(near) << c.name << " " << x << "," << y;
            }
        const QRect view(c.R.left() + c.R.width() / 3, c.R.top() + c.R.height() / 4, c.R.width() / 3, c.R.height() / 2);
        const QImage part = drawn(*c.picture, size, c.R, background, view);
        for (int y = view.top(); y <= view.bottom(); ++y)
            for (int x = view.left(); x <= view.right(); ++x)
                ASSERT_EQ(part.pixel(x, y), whole.pixel(x, y)) << c.name << " part " << x << "," << y;
    }
    EXPECT_EQ(photo->Image()->HalfWidthImage()->size(), QSize(800, 1000));
    photo->ReleaseCache();
    EXPECT_FALSE(photo->Image()->HasHalfWidthImage());
}

TEST(RasterPictures, PrintingReducesThePictureOncePerResolution)
{
    QTemporaryDir dir;
    const QImage noise = noiseImage(200, 100, 9);
    auto picture = loadPicture(bmpOf(noise));
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        // Three pages (or copies) at one size reduce the picture once.
        for (int page = 0; page < 3; ++page) {
            if (page)
                writer.newPage();
            picture->Draw(painter, QRect(10, 10, 50, 25));
        }
        ASSERT_EQ(picture->Cache()->PrintSizes(), QList<QSize>{QSize(50, 25)});
        // A rectangle a pixel larger by rounding, and a smaller placement, draw the same image.
        picture->Draw(painter, QRect(10, 50, 51, 26));
        picture->Draw(painter, QRect(10, 100, 40, 20));
        EXPECT_EQ(picture->Cache()->PrintSizes(), QList<QSize>{QSize(50, 25)});
        // A larger placement needs a larger reduction, which takes the smaller one's place.
        picture->Draw(painter, QRect(100, 10, 150, 75));
        EXPECT_EQ(picture->Cache()->PrintSizes(), QList<QSize>{QSize(150, 75)});
        // Pictures printed at their size or larger need no reduced copy.
        picture->Draw(painter, QRect(0, 0, 250, 120));
        EXPECT_EQ(picture->Cache()->PrintSizes().size(), 1);
        painter.end();
    }
    // Another resolution has its own reduction.
    {
        QPdfWriter writer(dir.filePath(QStringLiteral("fine.pdf")));
        writer.setResolution(144);
        writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        picture->Draw(painter, QRect(20, 20, 100, 50));
        EXPECT_EQ(picture->Cache()->PrintSizes(), (QList<QSize>{QSize(100, 50), QSize(150, 75)}));
    }
    // The first file holds the reduced images once each, however often they were drawn, and
    // the picture's own pixels once.
    const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    if (pdfimages.isEmpty())
        return;
    std::set<int> objects;
    std::set<std::pair<int, int>> sizes;
    for (const EmbeddedImage& image : embeddedImages(pdfimages, pdf))
        if (image.type == QStringLiteral("image")) {
            objects.insert(image.object);
            sizes.insert({image.size.width(), image.size.height()});
        }
    EXPECT_EQ(objects.size(), 3u);
    EXPECT_EQ(sizes, (std::set<std::pair<int, int>>{{50, 25}, {150, 75}, {200, 100}}));
}

TEST(RasterPictures, JpegsPrintedAtHalfOrLessAreDecodedReduced)
{
    // A photo whose decoded picture was let go: printing it at half its size or less decodes
    // it at a reduced scale for the reduction, never whole.
    const QImage source = gradient(400, 300);
    auto picture = loadPicture(writeJpeg(source, 95));
    drawn(*picture, QSize(8, 8), QRect(0, 0, 8, 8));
    picture->ReleaseCache();
    ASSERT_FALSE(picture->Image()->IsDecoded());
    const int decodes = picture->Image()->DecodeCount();
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath(QStringLiteral("page.pdf")));
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    picture->Draw(painter, QRect(10, 10, 100, 75));
    EXPECT_FALSE(picture->Image()->IsDecoded());
    EXPECT_EQ(picture->Image()->DecodeCount(), decodes);
    EXPECT_EQ(picture->Cache()->PrintSizes(), QList<QSize>{QSize(100, 75)});
    // Larger than half: reduced from the whole picture.
    picture->Draw(painter, QRect(10, 100, 300, 225));
    EXPECT_TRUE(picture->Image()->IsDecoded());
    painter.end();
}

TEST(RasterPictures, CmykJpegColoursAreRounded)
{
    // The ink amounts as the JPEG library gives them, turned into colours by hand.
    const QImage picture = noiseImage(40, 20, 77);
    const QByteArray jpeg = writeJpeg(picture, 90, JpegColours::InvertedCmyk);
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    std::vector<JSAMPLE> inks(size_t(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = inks.data() + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);

    const Bitmap bitmap = DecodeJpeg(jpeg);
    ASSERT_EQ(bitmap.width(), 40);
    int roundedUp = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const JSAMPLE* p = inks.data() + (size_t(y) * 40 + size_t(x)) * 4;
            const uchar* out = bitmap.constScanLine(y) + 3 * x;
            // Stored inverted (Adobe): each value is what is left of white.
            for (int channel = 0; channel < 3; ++channel) {
                const int product = p[channel] * p[3];
                ASSERT_EQ(out[2 - channel], (product + 127) / 255) << x << "," << y << " channel " << channel;
                roundedUp += (product + 127) / 255 != product / 255;
            }
        }
    EXPECT_GT(roundedUp, 100);
}

namespace {

// A little-endian TIFF written out by hand: the pixel bytes at offset 8, then one directory
// with the entries given (tag, type, count and value bytes; longer values follow it).
struct TiffEntry {
    quint16 tag;
    quint16 type;   // 3 SHORT, 4 LONG
    quint32 count;
    QByteArray value;
};
QByteArray shortValue(quint16 v) { return QByteArray(1, char(v & 0xFF)).append(char(v >> 8)); }
QByteArray longValue(quint32 v)
{
    QByteArray out;
    put32(out, v);
    return out;
}

QByteArray handTiff(const std::vector<TiffEntry>& entries, const QByteArray& pixels)
{
    QByteArray out("II*\0", 4);
    const quint32 directory = 8 + quint32((pixels.size() + 1) & ~1);
    put32(out, directory);
    out.append(pixels);
    if (out.size() & 1)
        out.append(char(0));
    quint32 extra = directory + 2 + 12 * quint32(entries.size()) + 4;
    QByteArray tail;
    put16(out, int(entries.size()));
    for (const TiffEntry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        if (e.value.size() <= 4) {
            out.append(e.value.leftJustified(4, char(0)));
        } else {
            put32(out, extra + quint32(tail.size()));
            tail.append(e.value);
        }
    }
    put32(out, 0);
    out.append(tail);
    return out;
}

// A JPEG of a 64 by 64 noise picture whose frame is made to declare side by side pixels;
// empty if the writer's frame is not found.
QByteArray jpegDeclaring(unsigned seed, quint16 side)
{
    QByteArray jpeg = writeJpeg(noiseImage(64, 64, seed), 90);
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        return {};
    for (int at : {5, 7}) {
        jpeg[frame + at] = char(side >> 8);
        jpeg[frame + at + 1] = char(side & 0xFF);
    }
    return jpeg;
}

// Sets a SHORT or LONG entry of a little-endian TIFF's first directory.
void setTiffNumber(QByteArray& tiff, quint16 tag, quint32 value)
{
    const auto at = [&](qsizetype o, int n) {
        quint32 v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | quint8(tiff[o + i]);
        return v;
    };
    const qsizetype directory = qsizetype(at(4, 4));
    const int entries = int(at(directory, 2));
    for (int i = 0; i < entries; ++i) {
        const qsizetype e = directory + 2 + 12 * i;
        if (at(e, 2) != tag)
            continue;
        const int bytes = at(e + 2, 2) == 3 ? 2 : 4;
        ASSERT_TRUE(bytes == 4 || value <= 0xFFFF);
        for (int b = 0; b < bytes; ++b)
            tiff[e + 8 + b] = char((value >> (8 * b)) & 0xFF);
        return;
    }
    ADD_FAILURE() << "no tag " << tag;
}

} // namespace

TEST(RasterPictures, JpegBytesTooFewForTheirPictureAreRefused)
{
    // A small photo whose header is made to declare 20000 by 20000: 6.25 million blocks a
    // component in under a kilobyte.
    const QByteArray huge = jpegDeclaring(7, 20000);
    ASSERT_FALSE(huge.isEmpty());
    for (bool reduced : {false, true}) {
        try {
            (void)(reduced ? DecodeJpegReduced(huge, QSize(48, 48)) : DecodeJpeg(huge));
            ADD_FAILURE() << "decoded, reduced " << reduced;
        } catch (const EJPEG& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Image data missing"))) << e.what();
        }
    }

    // One flat colour, as few bytes a block as the library writes; and a photo cut to half its
    // bytes, which still loads at its size with the rows it holds.
    QImage flat(2000, 1600, QImage::Format_RGB32);
    flat.fill(qRgb(255, 255, 255));
    EXPECT_EQ(DecodeJpeg(writeJpeg(flat, 10)).width(), 2000);
    const QImage photo = noiseImage(256, 256, 3);
    const Bitmap half = DecodeJpeg(writeJpeg(photo, 90).chopped(writeJpeg(photo, 90).size() / 2));
    ASSERT_EQ(QSize(half.width(), half.height()), QSize(256, 256));
    EXPECT_NEAR(qRed(half.pixel(10, 4)), qRed(photo.pixel(10, 4)), 60);
}

TEST(RasterPictures, TiffJpegStripsTooFewForTheirPictureAreRefused)
{
    // A whole JPEG stream of 64 by 64 whose frame is made to say 20000 by 20000, as the one
    // strip of a picture of that size.
    const QByteArray stream = jpegDeclaring(5, 20000);
    ASSERT_FALSE(stream.isEmpty());
    const QByteArray whole = handTiff({{256, 4, 1, longValue(20000)},
                                       {257, 4, 1, longValue(20000)},
                                       {258, 3, 3, shortValue(8) + shortValue(8) + shortValue(8)},
                                       {259, 3, 1, shortValue(7)},
                                       {262, 3, 1, shortValue(6)},
                                       {273, 4, 1, longValue(8)},
                                       {277, 3, 1, shortValue(3)},
                                       {278, 4, 1, longValue(20000)},
                                       {279, 4, 1, longValue(quint32(stream.size()))}},
                                      stream);
    // The reader's own writing (the tables apart from the strips), its directory made to say
    // 20000 by 20000.
    QByteArray own = writeTiff(noiseImage(64, 64, 6), {64, false, false, 7});
    setTiffNumber(own, 256, 20000);
    setTiffNumber(own, 257, 20000);
    setTiffNumber(own, 278, 20000);
    for (const QByteArray& bytes : {whole, own}) {
        QByteArray dib;
        QString error;
        EXPECT_FALSE(TiffMemoryToDIB(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), dib, error));
        EXPECT_TRUE(error.contains(QStringLiteral("Image data missing"))) << error.toStdString();
    }

    // Flat colour, the most a JPEG can say in few bytes, and a photo in strips of 16 rows load.
    QImage flat(1500, 1200, QImage::Format_RGB32);
    flat.fill(qRgb(40, 160, 220));
    const QImage photo = noiseImage(300, 200, 8);
    for (const QImage& image : {flat, photo}) {
        const Bitmap read = DecodeTiff(writeTiff(image, {image.height() > 1000 ? 1200 : 16, false, false, 7}));
        ASSERT_EQ(QSize(read.width(), read.height()), image.size());
        EXPECT_NEAR(qRed(read.pixel(150, 100)), qRed(image.pixel(150, 100)), 60);
        EXPECT_NEAR(qBlue(read.pixel(150, 100)), qBlue(image.pixel(150, 100)), 60);
    }
}

TEST(RasterPictures, TiffLayoutsOutOfProportionAreRefusedBeforeReading)
{
    const QByteArray pixels(64, char(0x40));
    auto stripped = [&](quint32 width, quint32 height, quint16 samples, quint16 photometric,
                        quint16 compression = 1) {
        return handTiff({{256, 4, 1, longValue(width)},
                         {257, 4, 1, longValue(height)},
                         {258, 3, 1, shortValue(8)},
                         {259, 3, 1, shortValue(compression)},
                         {262, 3, 1, shortValue(photometric)},
                         {273, 4, 1, longValue(8)},
                         {277, 3, 1, shortValue(samples)},
                         {278, 4, 1, longValue(height)},
                         {279, 4, 1, longValue(64)}},
                        pixels);
    };
    const QByteArray hugeTile = handTiff({{256, 4, 1, longValue(16)},
                                          {257, 4, 1, longValue(16)},
                                          {258, 3, 1, shortValue(8)},
                                          {259, 3, 1, shortValue(1)},
                                          {262, 3, 1, shortValue(2)},
                                          {277, 3, 1, shortValue(3)},
                                          {322, 4, 1, longValue(65536)},
                                          {323, 4, 1, longValue(65536)},
                                          {324, 4, 1, longValue(8)},
                                          {325, 4, 1, longValue(64)}},
                                         pixels);
    // Grey rows of 16 pixels in PackBits strips of four rows (64 bytes each, made of one
    // repeated byte: 0xC1 and the byte), at the offsets and of the sizes listed.
    const QByteArray runs("\xC1\x40\xC1\x80", 4);
    auto packed = [&](quint32 height, const std::vector<quint32>& offsets, const std::vector<quint32>& counts) {
        QByteArray offsetBytes, countBytes;
        for (quint32 o : offsets)
            offsetBytes += longValue(o);
        for (quint32 c : counts)
            countBytes += longValue(c);
        return handTiff({{256, 4, 1, longValue(16)},
                         {257, 4, 1, longValue(height)},
                         {258, 3, 1, shortValue(8)},
                         {259, 3, 1, shortValue(32773)},
                         {262, 3, 1, shortValue(1)},
                         {273, 4, quint32(offsets.size()), offsetBytes},
                         {277, 3, 1, shortValue(1)},
                         {278, 4, 1, longValue(4)},
                         {279, 4, quint32(counts.size()), countBytes}},
                        runs);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        QString contains;
    };
    const Case cases[] = {
        {"compressed, one of 15,000 strips listed", packed(60000, {8}, {2}), QStringLiteral("14999 of 15000 strips")},
        {"compressed, a strip of no bytes", packed(8, {8, 10}, {2, 0}), QStringLiteral("1 of 2 strips")},
        {"compressed, every strip past the end", packed(8, {90000, 90000}, {2, 2}), QStringLiteral("none of 2 strips")},
        {"65535 samples of RGB", stripped(2000, 1300, 65535, 2), QStringLiteral("65535 samples per pixel")},
        {"one sample of RGB", stripped(4, 4, 1, 2), QStringLiteral("1 samples per pixel")},
        {"20 samples of grey", stripped(4, 4, 20, 1), QStringLiteral("20 samples per pixel")},
        {"an LZW strip over the cap", stripped(20000, 20000, 11, 2, 5), StreamTexts::outOfMemory()},
        {"uncompressed, 64 bytes for 20000 by 20000", stripped(20000, 20000, 3, 2), QStringLiteral("Image data missing")},
        {"LZW, 64 bytes for 20000 by 20000", stripped(20000, 20000, 1, 1, 5), QStringLiteral("Image data missing")},
        {"deflate, 64 bytes for 2000 by 2000", stripped(2000, 2000, 1, 1, 8), QStringLiteral("Image data missing")},
        {"PackBits, 64 bytes for 100 by 100", stripped(100, 100, 1, 1, 32773), QStringLiteral("Image data missing")},
        {"a tile of 65536 by 65536", hugeTile, StreamTexts::outOfMemory()},
    };
    for (const Case& c : cases) {
        QByteArray dib;
        QString error;
        EXPECT_FALSE(TiffMemoryToDIB(reinterpret_cast<const uchar*>(c.bytes.constData()), c.bytes.size(), dib, error))
            << c.name;
        EXPECT_TRUE(error.contains(c.contains)) << c.name << ": " << error.toStdString();
    }
    // Pictures of one flat colour, as small as each of those schemes can write them, are
    // within what their bytes can hold.
    QImage flat(1500, 1200, QImage::Format_RGB32);
    flat.fill(qRgb(250, 250, 250));
    for (int compression : {5, 8, 32773}) {
        const QByteArray file = writeTiff(flat, {1200, false, false, compression});
        QByteArray dib;
        QString error;
        EXPECT_TRUE(TiffMemoryToDIB(reinterpret_cast<const uchar*>(file.constData()), file.size(), dib, error))
            << compression << ": " << file.size() << " bytes, " << error.toStdString();
    }
    // A sound file of the same making loads (64 bytes of grey for 8 by 8); a damaged one
    // reports the reader's own words.
    const Bitmap grey = DecodeTiff(stripped(8, 8, 1, 1));
    EXPECT_EQ(grey.width(), 8);
    EXPECT_EQ(grey.pixel(3, 3) & 0xFFFFFF, 0x404040u);
    const Bitmap both = DecodeTiff(packed(8, {8, 10}, {2, 2}));
    ASSERT_EQ(both.height(), 8);
    EXPECT_EQ(both.pixel(5, 3) & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(both.pixel(5, 4) & 0xFFFFFF, 0x808080u);
    // A file cut short still loads with the rows it holds (the rest is what the reader makes
    // of the missing strip).
    const Bitmap cutShort = DecodeTiff(packed(8, {8, 90000}, {2, 2}));
    ASSERT_EQ(cutShort.height(), 8);
    EXPECT_EQ(cutShort.pixel(5, 3) & 0xFFFFFF, 0x404040u);
    QByteArray dib;
    QString error;
    const QByteArray cut = stripped(8, 8, 1, 1).left(90);
    EXPECT_FALSE(TiffMemoryToDIB(reinterpret_cast<const uchar*>(cut.constData()), cut.size(), dib, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("Cannot open TIFF data"));
}
