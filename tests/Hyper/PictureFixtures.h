#pragma once
// Pictures made by the tests themselves: GIFs written with giflib (also the reference
// decoder), JPEGs with libjpeg, TIFFs with libtiff, BMPs and icons written out by hand.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <vector>

namespace fixtures {

struct GifFrameLayout {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    QList<QRgb> localColors;          // empty: use the global table
    std::vector<quint8> pixels;        // width * height indices, top row first
    int transparentIndex = -1;         // >= 0 writes a graphic-control extension
    int delay = 0;                     // hundredths of a second
};

struct GifLayout {
    int screenWidth = 0, screenHeight = 0;
    bool gif89 = true;
    QList<QRgb> globalColors;          // empty: no global table
    std::vector<GifFrameLayout> frames;
};

// Writes the GIF with giflib (interlaced frames are sent in interlace order).
QByteArray writeGif(const GifLayout& layout);

struct GifReference {
    int width = 0, height = 0;
    std::vector<quint8> pixels;        // frame 0, top row first
    QList<QRgb> colors;                // the colour table frame 0 uses
    int transparentIndex = -1;
};
// Decodes frame 0 with giflib's DGifSlurp.
GifReference giflibDecode(const QByteArray& gif);

// Random colour table of n entries and random pixels below n, from a fixed seed.
QList<QRgb> randomColors(int n, unsigned seed);
std::vector<quint8> randomPixels(int count, int below, unsigned seed);

// InvertedCmyk writes ink amounts inverted (255 = no ink) with an Adobe marker, as the
// common image editors do.
enum class JpegColours { Rgb, Grey, InvertedCmyk };
QByteArray writeJpeg(const QImage& image, int quality = 95, JpegColours colours = JpegColours::Rgb);
// 8-bit RGB (with associated alpha when asked), LZW, in strips.
struct TiffLayout {
    int rowsPerStrip = 4;
    bool bottomRowFirst = false;       // orientation tag: rows stored bottom row first
    bool alpha = false;                // a fourth, premultiplied alpha sample
    int compression = 5;               // the compression tag's value: LZW unless told
};
QByteArray writeTiff(const QImage& image, const TiffLayout& layout = {});

// A noise image (RGB32) of the size, from a fixed seed.
QImage noiseImage(int width, int height, unsigned seed);

// Little-endian helpers for hand-made files.
void put16(QByteArray& out, int value);
void put32(QByteArray& out, quint32 value);

} // namespace fixtures
