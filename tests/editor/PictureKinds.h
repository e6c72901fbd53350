#pragma once
// Pictures of every kind the program reads, made here, and illustrations holding them.

#include "../Hyper/PictureFixtures.h"
#include "../platform/test_metafile_support.h"
#include "Hyper/Illust.h"
#include "platform/ByteStream.h"

#include <QBuffer>
#include <QImage>
#include <memory>

namespace pictures {

// Left half red, right half blue, a green bar across the middle.
inline QImage sample(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, y >= height * 2 / 5 && y < height * 3 / 5 ? qRgb(0, 200, 0)
                                 : x < width / 2                            ? qRgb(230, 0, 0)
                                                                            : qRgb(0, 0, 230));
    return image;
}

// A 24-bit BMP file.
inline QByteArray bmp(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
    return bytes;
}

// A GIF of the sample's three colours plus white, which the GIF marks transparent when asked.
inline QByteArray gif(int width, int height, bool whiteTransparent)
{
    fixtures::GifLayout layout;
    layout.screenWidth = width;
    layout.screenHeight = height;
    layout.globalColors = {qRgb(230, 0, 0), qRgb(0, 0, 230), qRgb(0, 200, 0), qRgb(255, 255, 255)};
    fixtures::GifFrameLayout frame;
    frame.width = width;
    frame.height = height;
    const QImage image = sample(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb p = image.pixel(x, y);
            // A white frame round the picture.
            frame.pixels.push_back(x == 0 || y == 0 || x == width - 1 || y == height - 1 ? 3
                                   : qGreen(p) > 100                                    ? 2
                                   : qRed(p) > 100                                      ? 0
                                                                                        : 1);
        }
    if (whiteTransparent)
        frame.transparentIndex = 3;
    layout.frames.push_back(frame);
    return fixtures::writeGif(layout);
}

// A 32 by 32 icon, 24 bits, of the sample; its mask leaves the top-left 8 by 8 corner out.
inline QByteArray icon()
{
    const int n = 32;
    const QImage image = sample(n, n);
    QByteArray entry;
    fixtures::put32(entry, 40);
    fixtures::put32(entry, n);
    fixtures::put32(entry, 2 * n);
    fixtures::put16(entry, 1);
    fixtures::put16(entry, 24);
    for (int i = 0; i < 6; ++i)
        fixtures::put32(entry, 0);
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) {
            const QRgb p = image.pixel(x, y);
            entry.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p)));
        }
    for (int y = n - 1; y >= 0; --y)
        for (int b = 0; b < 4; ++b)
            entry.append(char(y < 8 && b == 0 ? 0xFF : 0));
    QByteArray out;
    fixtures::put16(out, 0);
    fixtures::put16(out, 1);
    fixtures::put16(out, 1);
    out.append(char(n)).append(char(n)).append(char(0)).append(char(0));
    fixtures::put16(out, 1);
    fixtures::put16(out, 24);
    fixtures::put32(out, quint32(entry.size()));
    fixtures::put32(out, 22);
    return out + entry;
}

// A placeable WMF of 192 by 96 units at 96 per inch: a red rectangle on its left half and a
// blue one on its right half.
inline QByteArray wmf()
{
    mftest::WmfBuilder builder;
    builder.rec(0x020B, {0, 0}).rec(0x020C, {96, 192});
    builder.rec(0x02FC, {0, 0x00E6, 0, 0}).rec(0x012D, {0});      // red brush, object 0
    builder.rec(0x02FC, {0, 0, 0x00E6, 0}).rec(0x012D, {1});      // blue brush, object 1
    builder.rec(0x02FA, {5, 0, 0, 0, 0}).rec(0x012D, {2});        // no pen, object 2
    builder.rec(0x012D, {0}).rec(0x041B, {96, 96, 0, 0});         // rectangle 0,0 - 96,96
    builder.rec(0x012D, {1}).rec(0x041B, {96, 192, 0, 96});
    return builder.placeable(192, 96);
}

// An EMF of 40 by 20 mm: a red rectangle on its left half and a blue one on its right half.
inline QByteArray emf()
{
    EmfWriter w(QRect(QPoint(0, 0), QPoint(4000, 2000)));
    mftest::noPen(w);
    mftest::solidBrush(w, 0x0000E6, 1);
    w.rectangle(QRect(QPoint(0, 0), QPoint(75, 75)));
    mftest::solidBrush(w, 0xE60000, 2);
    w.rectangle(QRect(QPoint(76, 0), QPoint(151, 75)));
    return w.finish();
}

inline QByteArray jpeg(int width, int height) { return fixtures::writeJpeg(sample(width, height), 95); }
inline QByteArray tiff(int width, int height) { return fixtures::writeTiff(sample(width, height)); }

// An illustration of the picture file's bytes.
inline std::shared_ptr<I_Illust> illust(const QByteArray& file)
{
    std::shared_ptr<I_Illust> picture = NewIllust();
    MemoryStream stream(file);
    picture->LoadImageFromStream(stream);
    return picture;
}

} // namespace pictures
