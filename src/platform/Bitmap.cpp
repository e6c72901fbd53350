/*
 * Keeps pixels in a QImage of one of a few formats, with the nominal depth beside it because 4 and
 * 8 bits share an image format. New bitmaps go through allocate(), which checks the size before
 * taking memory, while existing images enter through fromImage(), which keeps the formats that fit
 * and converts the rest. setColorTable() relies on that depth for the palette size.
 */
#include "platform/Bitmap.h"

#include <cstring>

Bitmap::Bitmap(int width, int height, int bitCount)
{
    allocate(width, height, bitCount, true);
}

Bitmap Bitmap::uninitialized(int width, int height, int bitCount)
{
    Bitmap bitmap;
    bitmap.allocate(width, height, bitCount, false);
    return bitmap;
}

void Bitmap::allocate(int width, int height, int bitCount, bool zero)
{
    if (width < 0 || height < 0 || !sizeAllowed(width, height))
        throw EOutOfMemory(StreamTexts::outOfMemory());
    QImage::Format format;
    switch (bitCount) {
    case 1: format = QImage::Format_Mono; break;
    case 4:
    case 8: format = QImage::Format_Indexed8; break;
    case 24: format = QImage::Format_BGR888; break;
    case 32: format = QImage::Format_RGB32; break;
    default: throw EOutOfMemory(StreamTexts::outOfMemory());
    }
    m_bitCount = bitCount;
    // An empty bitmap keeps its depth but gets neither image nor palette.
    if (width == 0 || height == 0)
        return;
    m_image = QImage(width, height, format);
    // QImage reports a failed allocation by being null, not by throwing.
    if (m_image.isNull())
        throw EOutOfMemory(StreamTexts::outOfMemory());
    // Zero the pixels in one pass (QImage::fill goes pixel by pixel for 24 bits).
    if (zero)
        std::memset(m_image.bits(), 0, size_t(m_image.sizeInBytes()));
    if (bitCount == 1)
        m_image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    else if (bitCount <= 8)
        m_image.setColorTable(QList<QRgb>(1 << bitCount, qRgb(0, 0, 0)));
}

Bitmap Bitmap::fromImage(const QImage& image, int bitCount)
{
    Bitmap result;
    switch (image.format()) {
    case QImage::Format_Mono:
        result.m_image = image;
        result.m_bitCount = 1;
        break;
    case QImage::Format_Indexed8:
        result.m_image = image;
        // The image format cannot tell 4 from 8 bits, so the caller decides, and anything but 4
        // counts as 8.
        result.m_bitCount = bitCount == 4 ? 4 : 8;
        break;
    case QImage::Format_BGR888:
        result.m_image = image;
        result.m_bitCount = 24;
        break;
    case QImage::Format_RGB888:
        result.m_image = image.convertToFormat(QImage::Format_BGR888);
        result.m_bitCount = 24;
        break;
    case QImage::Format_RGB32:
        result.m_image = image;
        result.m_bitCount = 32;
        break;
    default:
        result.m_image = image.convertToFormat(QImage::Format_RGB32);
        result.m_bitCount = 32;
        break;
    }
    return result;
}

void Bitmap::setColorTable(const QList<QRgb>& colors)
{
    if (m_bitCount > 8 || m_image.isNull())
        return;
    // Keeps at most 2^depth entries: 300 colours given to a 4-bit bitmap are cut to 16. The loop
    // then makes each one opaque by rebuilding it without its alpha.
    QList<QRgb> table = colors.mid(0, 1 << m_bitCount);
    for (QRgb& c : table)
        c = qRgb(qRed(c), qGreen(c), qBlue(c));
    // Indices past the table would read as undefined colours: pad with black.
    while (table.size() < (1 << m_bitCount))
        table.append(qRgb(0, 0, 0));
    m_image.setColorTable(table);
}

QRgb Bitmap::pixel(int x, int y) const
{
    return m_image.pixel(x, y) | 0xFF000000u;
}

QImage Bitmap::toRgb32() const
{
    if (m_image.isNull())
        return QImage();
    return m_image.convertToFormat(QImage::Format_RGB32);
}
