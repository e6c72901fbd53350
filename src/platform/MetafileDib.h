#pragma once
// Device-independent bitmaps inside metafile records: decoding them into images with every
// size, count and offset checked against the bytes present, and encoding images back.

#include <QByteArray>
#include <QImage>
#include <vector>

namespace MetafileDib {

// Decodes a DIB whose header with colour table and whose bits are given separately.
// usage 1 means the colour table holds indices into the palette given (0x00BBGGRR entries;
// without one they are drawn as grey levels). Returns a null image when the bitmap is
// damaged. *bottomUp tells whether rows were stored bottom up. With alpha, a 32-bit bitmap
// keeps its fourth byte as premultiplied alpha. With a part (pixels of the bitmap counted
// from its top), only that part is decoded, as an image of its size: a few bytes of
// run-length data can declare 64 megapixels, and a picture drawn in tiles shows a little of
// them in each.
QImage decode(const char* info, qint64 infoSize, const char* bits, qint64 bitsSize, uint32_t usage,
              bool* bottomUp = nullptr, bool alpha = false, const std::vector<uint32_t>* palette = nullptr,
              const QRect& part = QRect());

// Decodes a packed DIB (header, colour table, bits in one block).
QImage decodePacked(const char* data, qint64 size, uint32_t usage, bool* bottomUp = nullptr,
                    const std::vector<uint32_t>* palette = nullptr, const QRect& part = QRect());

// The width and height the header of a DIB gives, and whether its rows are stored bottom up;
// an empty size when the header is not valid.
QSize size(const char* info, qint64 infoSize, uint32_t usage, bool* bottomUp = nullptr);

// The same for a packed DIB.
QSize sizePacked(const char* data, qint64 size, uint32_t usage, bool* bottomUp = nullptr);

// The size of the header and colour table of a DIB, or -1 when it is not valid.
qint64 infoSize(const char* info, qint64 available, uint32_t usage);

// Encodes an image as a 32-bit bottom-up DIB: a 40-byte header, then the bits; with alpha
// the fourth byte of each pixel holds premultiplied alpha.
struct Encoded {
    QByteArray info;
    QByteArray bits;
};
Encoded encode(const QImage& image, bool alpha = false);

} // namespace MetafileDib
