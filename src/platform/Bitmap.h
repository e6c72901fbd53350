#pragma once
// A raster bitmap in memory: 1, 4, 8, 24 or 32 bits per pixel, with a colour table for the
// palette depths, addressed by scan lines (row 0 is the top row). It stands where a device-
// dependent bitmap would be, and is what decoders produce and pictures draw from.
//
// Storage: 1 bit as QImage::Format_Mono (most significant bit first); 4 and 8 bits as
// QImage::Format_Indexed8 with one colour index per byte (a 4-bit bitmap keeps indices 0..15
// and at most 16 table entries); 24 bits as QImage::Format_BGR888 (blue, green, red bytes, the
// order of device-independent bitmaps);
// 32 bits as QImage::Format_RGB32. Copies share the pixels until one of them writes.

#include "platform/Exception.h"

#include <QImage>
#include <QList>
#include <QRgb>

// Colour values as stored and passed around by the program: 0x00BBGGRR.
using ColorRef = quint32;
// "No colour": used for "no transparent colour" and for opaque display caches.
constexpr ColorRef kColorNone = 0x1FFFFFFF;

inline ColorRef colorRefFromRgb(QRgb rgb)
{
    return ColorRef(qRed(rgb)) | (ColorRef(qGreen(rgb)) << 8) | (ColorRef(qBlue(rgb)) << 16);
}
inline QRgb rgbFromColorRef(ColorRef c)
{
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

class Bitmap {
public:
    // The largest picture any decoder accepts (pixels); larger ones are refused before
    // anything is allocated.
    static constexpr qint64 kMaxPixels = 400LL * 1000 * 1000;
    static bool sizeAllowed(qint64 width, qint64 height)
    {
        return width >= 0 && height >= 0 && width * height <= kMaxPixels;
    }

    Bitmap() = default;
    // A blank bitmap (all zero pixels). Palette depths get 2^bits table entries: black and
    // white for 1 bit, all black otherwise.
    // Throws EOutOfMemory when the size is over the cap or the memory cannot be had.
    Bitmap(int width, int height, int bitCount);
    // As the constructor, but the pixels are left undefined: for callers that write every row.
    static Bitmap uninitialized(int width, int height, int bitCount);
    // Takes over an image of one of the storage formats above (others are converted to 32 bits).
    static Bitmap fromImage(const QImage& image, int bitCount = 0);

    bool isEmpty() const { return m_image.isNull() || m_image.width() == 0 || m_image.height() == 0; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    int bitCount() const { return m_bitCount; }

    QList<QRgb> colorTable() const { return m_image.colorTable(); }
    void setColorTable(const QList<QRgb>& colors);

    uchar* scanLine(int y) { return m_image.scanLine(y); }
    const uchar* constScanLine(int y) const { return m_image.constScanLine(y); }
    qsizetype bytesPerLine() const { return m_image.bytesPerLine(); }

    // The colour of one pixel (opaque).
    QRgb pixel(int x, int y) const;

    // The transparent colour a decoder found (a GIF's transparent index); kColorNone when the
    // bitmap has none.
    ColorRef transparentColor() const { return m_transparentColor; }
    bool hasTransparentColor() const { return m_transparentColor != kColorNone; }
    void setTransparentColor(ColorRef color) { m_transparentColor = color; }

    const QImage& image() const { return m_image; }
    // The pixels as opaque 32-bit colours, ready to draw.
    QImage toRgb32() const;

private:
    void allocate(int width, int height, int bitCount, bool zero);
    QImage m_image;
    int m_bitCount = 0;
    ColorRef m_transparentColor = kColorNone;
};
