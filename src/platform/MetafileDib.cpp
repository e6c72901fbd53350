#include "platform/MetafileDib.h"

#include <QtEndian>
#include <cstring>

namespace MetafileDib {
namespace {

constexpr qint64 kMaxSide = 32768;
constexpr qint64 kMaxPixels = 64ll * 1024 * 1024;

uint32_t u32(const char* p) { return qFromLittleEndian<quint32>(p); }
int32_t i32(const char* p) { return qFromLittleEndian<qint32>(p); }
uint16_t u16(const char* p) { return qFromLittleEndian<quint16>(p); }

struct Header {
    qint64 headerSize = 0;
    qint64 width = 0, height = 0;
    bool bottomUp = true;
    int bitCount = 0;
    uint32_t compression = 0;
    qint64 colours = 0;
    int entrySize = 4;
    uint32_t masks[3] = {0, 0, 0};
    qint64 maskBytes = 0;   // masks that follow a plain 40-byte header
    const std::vector<uint32_t>* palette = nullptr; // for colour tables of palette indices
};

bool readHeader(const char* info, qint64 size, uint32_t usage, Header& h)
{
    if (size < 12)
        return false;
    h.headerSize = u32(info);
    if (h.headerSize == 12) {
        h.width = u16(info + 4);
        h.height = u16(info + 6);
        h.bitCount = u16(info + 10);
        h.entrySize = usage == 1 ? 2 : 3;
    } else {
        if (h.headerSize < 40 || h.headerSize > size)
            return false;
        h.width = i32(info + 4);
        const qint64 height = i32(info + 8);
        h.bottomUp = height > 0;
        h.height = height < 0 ? -height : height;
        h.bitCount = u16(info + 14);
        h.compression = u32(info + 16);
        const uint32_t used = u32(info + 32);
        h.entrySize = usage == 1 ? 2 : 4;
        if (h.compression == 3 || h.compression == 6) {
            if (h.headerSize >= 52) {
                h.masks[0] = u32(info + 40);
                h.masks[1] = u32(info + 44);
                h.masks[2] = u32(info + 48);
            } else {
                if (size < 52)
                    return false;
                h.masks[0] = u32(info + 40);
                h.masks[1] = u32(info + 44);
                h.masks[2] = u32(info + 48);
                h.maskBytes = 12;
            }
        }
        if (used > 0) {
            if (used > 65536)
                return false;
            h.colours = used;
        }
    }
    if (h.headerSize == 12 || h.colours == 0)
        h.colours = h.bitCount <= 8 ? (qint64(1) << h.bitCount) : 0;
    if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 16 && h.bitCount != 24
        && h.bitCount != 32 && !(h.bitCount == 0 && (h.compression == 4 || h.compression == 5)))
        return false;
    if (h.width <= 0 || h.height <= 0 || h.width > kMaxSide || h.height > kMaxSide
        || h.width * h.height > kMaxPixels)
        return false;
    return true;
}

QRgb tableColour(const char* table, qint64 tableBytes, const Header& h, qint64 index)
{
    if (index < 0 || (index + 1) * h.entrySize > tableBytes || index >= h.colours)
        return qRgb(0, 0, 0);
    const char* e = table + index * h.entrySize;
    if (h.entrySize == 2) {
        if (h.palette && !h.palette->empty()) {
            const size_t i = u16(e);
            const uint32_t c = (*h.palette)[i < h.palette->size() ? i : 0];
            return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        }
        const int v = u16(e) & 0xFF;
        return qRgb(v, v, v);
    }
    return qRgb(uchar(e[2]), uchar(e[1]), uchar(e[0]));
}

int maskShift(uint32_t mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

int maskValue(uint32_t pixel, uint32_t mask)
{
    if (!mask)
        return 0;
    const int shift = maskShift(mask);
    const uint32_t m = mask >> shift;
    const uint32_t v = (pixel & mask) >> shift;
    return int((v * 255 + m / 2) / m);
}

// Run-length encoded 8 and 4 bit bitmaps: every read is checked against the data.
// The image holds the part of the bitmap given (top-down pixels).
bool decodeRle(const char* bits, qint64 size, const Header& h, const char* table, qint64 tableBytes, QImage& img,
               const QRect& part)
{
    img.fill(tableColour(table, tableBytes, h, 0));
    qint64 x = 0, y = 0, i = 0;
    const bool four = h.compression == 2;
    auto put = [&](qint64 px, int index) {
        if (px < h.width && y < h.height) {
            const qint64 row = h.bottomUp ? h.height - 1 - y : y;
            if (px >= part.left() && px <= part.right() && row >= part.top() && row <= part.bottom())
                reinterpret_cast<QRgb*>(img.scanLine(int(row - part.top())))[px - part.left()] =
                    tableColour(table, tableBytes, h, index);
        }
    };
    while (i + 1 < size) {
        const uchar count = uchar(bits[i]), value = uchar(bits[i + 1]);
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count; ++k)
                put(x + k, four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (i + 1 >= size)
                return true;
            x += uchar(bits[i]);
            y += uchar(bits[i + 1]);
            i += 2;
        } else {
            const qint64 n = value;
            const qint64 bytes = four ? (n + 1) / 2 : n;
            if (i + bytes > size)
                return true;
            for (qint64 k = 0; k < n; ++k) {
                const uchar b = uchar(bits[i + (four ? k / 2 : k)]);
                put(x + k, four ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            x += n;
            i += (bytes + 1) & ~qint64(1);
        }
        if (y >= h.height)
            return true;
    }
    return true;
}

} // namespace

qint64 infoSize(const char* info, qint64 available, uint32_t usage)
{
    Header h;
    if (!readHeader(info, available, usage, h))
        return -1;
    const qint64 total = h.headerSize + h.maskBytes + h.colours * h.entrySize;
    return total <= available ? total : -1;
}

QSize size(const char* info, qint64 infoBytes, uint32_t usage, bool* bottomUp)
{
    Header h;
    if (!info || !readHeader(info, infoBytes, usage, h))
        return QSize();
    if (bottomUp)
        *bottomUp = h.bottomUp;
    return QSize(int(h.width), int(h.height));
}

QImage decode(const char* info, qint64 infoBytes, const char* bits, qint64 bitsSize, uint32_t usage, bool* bottomUp,
              bool alpha, const std::vector<uint32_t>* palette, const QRect& part)
{
    Header h;
    if (!info || !bits || !readHeader(info, infoBytes, usage, h))
        return QImage();
    h.palette = palette;
    if (bottomUp)
        *bottomUp = h.bottomUp;
    const QRect whole(0, 0, int(h.width), int(h.height));
    const QRect area = part.isNull() ? whole : part & whole;
    if (area.isEmpty())
        return QImage();
    const char* table = info + h.headerSize + h.maskBytes;
    const qint64 tableBytes = std::max<qint64>(0, std::min<qint64>(infoBytes - h.headerSize - h.maskBytes,
                                                                   h.colours * h.entrySize));
    if (h.compression == 4 || h.compression == 5) {
        QImage img = QImage::fromData(reinterpret_cast<const uchar*>(bits), int(std::min<qint64>(bitsSize, INT32_MAX)));
        if (!img.isNull() && area != whole)
            img = img.copy(area);
        return img.isNull() ? img : img.convertToFormat(QImage::Format_RGB32);
    }
    const bool keepAlpha = alpha && h.bitCount == 32 && h.compression == 0;
    QImage img(area.size(), keepAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (img.isNull())
        return img;
    if (h.compression == 1 || h.compression == 2) {
        if ((h.compression == 1 && h.bitCount != 8) || (h.compression == 2 && h.bitCount != 4))
            return QImage();
        decodeRle(bits, bitsSize, h, table, tableBytes, img, area);
        return img;
    }
    if (h.compression != 0 && h.compression != 3 && h.compression != 6)
        return QImage();
    const qint64 stride = ((h.width * h.bitCount + 31) / 32) * 4;
    if (stride * h.height > bitsSize)
        return QImage();
    uint32_t masks[3] = {h.masks[0], h.masks[1], h.masks[2]};
    if (h.compression == 0) {
        if (h.bitCount == 16) {
            masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
        }
    }
    for (qint64 row = area.top(); row <= area.bottom(); ++row) {
        const uchar* src = reinterpret_cast<const uchar*>(bits) + stride * (h.bottomUp ? h.height - 1 - row : row);
        QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(int(row - area.top())));
        const qint64 left = area.left();
        for (qint64 x = area.left(); x <= area.right(); ++x) {
            switch (h.bitCount) {
            case 1: dst[x - left] = tableColour(table, tableBytes, h, (src[x >> 3] >> (7 - (x & 7))) & 1); break;
            case 4: dst[x - left] = tableColour(table, tableBytes, h, (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)); break;
            case 8: dst[x - left] = tableColour(table, tableBytes, h, src[x]); break;
            case 16: {
                const uint32_t v = src[2 * x] | (src[2 * x + 1] << 8);
                dst[x - left] = qRgb(maskValue(v, masks[0]), maskValue(v, masks[1]), maskValue(v, masks[2]));
                break;
            }
            case 24: dst[x - left] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
            case 32: {
                const uint32_t v = qFromLittleEndian<quint32>(src + 4 * x);
                if (keepAlpha) { // premultiplied blue, green, red, alpha
                    const int a = int(v >> 24);
                    dst[x - left] = qRgba(std::min(a, int((v >> 16) & 0xFF)), std::min(a, int((v >> 8) & 0xFF)), std::min(a, int(v & 0xFF)), a);
                } else {
                    dst[x - left] = qRgb(maskValue(v, masks[0]), maskValue(v, masks[1]), maskValue(v, masks[2]));
                }
                break;
            }
            }
        }
    }
    return img;
}

QSize sizePacked(const char* data, qint64 size, uint32_t usage, bool* bottomUp)
{
    const qint64 info = infoSize(data, size, usage);
    return info < 0 ? QSize() : MetafileDib::size(data, info, usage, bottomUp);
}

QImage decodePacked(const char* data, qint64 size, uint32_t usage, bool* bottomUp, const std::vector<uint32_t>* palette,
                    const QRect& part)
{
    const qint64 info = infoSize(data, size, usage);
    if (info < 0)
        return QImage();
    return decode(data, info, data + info, size - info, usage, bottomUp, false, palette, part);
}

Encoded encode(const QImage& source, bool alpha)
{
    Encoded e;
    const QImage img = source.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    e.info = QByteArray(40, '\0');
    char* h = e.info.data();
    qToLittleEndian<quint32>(40, h);
    qToLittleEndian<qint32>(img.width(), h + 4);
    qToLittleEndian<qint32>(img.height(), h + 8);
    qToLittleEndian<quint16>(1, h + 12);
    qToLittleEndian<quint16>(32, h + 14);
    qToLittleEndian<quint32>(quint32(img.width()) * quint32(img.height()) * 4, h + 20);
    e.bits.resize(qsizetype(img.width()) * img.height() * 4);
    char* out = e.bits.data();
    for (int y = img.height() - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            *out++ = char(qBlue(row[x]));
            *out++ = char(qGreen(row[x]));
            *out++ = char(qRed(row[x]));
            *out++ = char(alpha ? qAlpha(row[x]) : 0);
        }
    }
    return e;
}

} // namespace MetafileDib
