#pragma once
// Building metafiles for the player tests: EMF through the writer, WMF records by hand.

#include "platform/EmfWriter.h"
#include "platform/Metafile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <functional>

namespace mftest {

// An EMF whose frame is one inch square: played into a 96 by 96 target, one logical unit
// of MM_TEXT is one pixel.
inline Metafile emf(const std::function<void(EmfWriter&)>& draw, bool compact = false)
{
    EmfWriter w(QRect(QPoint(0, 0), QPoint(2540, 2540)));
    w.setCompactPoints(compact);
    draw(w);
    return Metafile::fromBytes(w.finish());
}

inline QImage render(const Metafile& m, QSize size = QSize(96, 96), QColor background = Qt::white,
                     const std::function<void(QPainter&)>& prepare = {})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    if (prepare)
        prepare(p);
    m.play(p, QRectF(0, 0, 96, 96));
    p.end();
    return img;
}

// A bitmap whose neighbouring pixels all differ, so that a pixel taken from the wrong place shows.
inline QImage busyBitmap(int width, int height)
{
    QImage bitmap(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * y * 5) & 255, (x ^ y) * 4 & 255));
    return bitmap;
}

// Played onto small images at offsets (multiples of step), as a picture's mask is made tile by
// tile, a picture that draws something gives every tile the whole picture's pixels there.
inline void expectTilesLikeWhole(const Metafile& m, QSize tile, QPoint step)
{
    const QImage whole = render(m);
    ASSERT_NE(whole, render(Metafile())) << "nothing drawn";
    for (int y = 0; y < whole.height(); y += step.y())
        for (int x = 0; x < whole.width(); x += step.x()) {
            QImage part(tile, QImage::Format_RGB32);
            part.fill(Qt::white);
            QPainter p(&part);
            m.play(p, QRectF(-x, -y, whole.width(), whole.height()));
            p.end();
            const QRect inPicture = QRect(QPoint(x, y), tile) & whole.rect();
            ASSERT_EQ(part.copy(inPicture.translated(-x, -y)), whole.copy(inPicture)) << "tile at " << x << "," << y;
        }
}

// No region at all: selected as a copy, it ends the metafile's own clip.
inline MetafileRegion noRegion()
{
    MetafileRegion r;
    r.device = true;
    r.none = true;
    return r;
}

// RGB values as the pictures hold them.
constexpr uint32_t White = 0xFFFFFF, Black = 0x000000, Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF;
constexpr uint32_t Yellow = 0xFFFF00, Cyan = 0x00FFFF;
// COLORREF values (0x00BBGGRR), as the records hold them.
constexpr uint32_t CrRed = 0x0000FF, CrGreen = 0x00FF00, CrBlue = 0xFF0000;

// A rectangle from its inclusive corners.
inline QRect box(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); }

inline void solidBrush(EmfWriter& w, uint32_t color, uint32_t index = 1)
{
    MetafileBrush b;
    b.color = color;
    w.createBrush(index, b);
    w.selectObject(index);
}

inline void pen(EmfWriter& w, uint32_t color, int width, uint32_t style = MetafileConst::PsSolid, uint32_t index = 2)
{
    MetafilePen p;
    p.color = color;
    p.width = width;
    p.style = style;
    w.createPen(index, p);
    w.selectObject(index);
}

inline void noPen(EmfWriter& w) { w.selectObject(MetafileConst::Stock | MetafileConst::NullPen); }

inline uint32_t px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Counts the pixels of one colour inside a rectangle of the image.
inline int count(const QImage& img, const QRect& r, uint32_t rgb)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.rect().contains(x, y) && px(img, x, y) == rgb)
                ++n;
    return n;
}

// Counts the pixels inside a rectangle that are not the background (text is smoothed, so
// its pixels are shades of the text colour).
inline int inked(const QImage& img, const QRect& r, uint32_t background = 0xFFFFFF)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.rect().contains(x, y) && px(img, x, y) != background)
                ++n;
    return n;
}

// Windows metafile records written by hand. Words are little-endian 16-bit values.
class WmfBuilder {
public:
    WmfBuilder& rec(uint16_t function, std::initializer_list<int> words)
    {
        return raw(function, [&] {
            QByteArray b;
            for (int w : words) {
                char c[2];
                qToLittleEndian<quint16>(quint16(w), c);
                b.append(c, 2);
            }
            return b;
        }());
    }
    WmfBuilder& raw(uint16_t function, QByteArray params)
    {
        if (params.size() % 2)
            params.append('\0');
        char head[6];
        qToLittleEndian<quint32>(quint32(3 + params.size() / 2), head);
        qToLittleEndian<quint16>(function, head + 4);
        m_records.append(head, 6);
        m_records.append(params);
        return *this;
    }
    static QByteArray u32(uint32_t v)
    {
        char c[4];
        qToLittleEndian<quint32>(v, c);
        return QByteArray(c, 4);
    }
    static QByteArray u16(int v)
    {
        char c[2];
        qToLittleEndian<quint16>(quint16(v), c);
        return QByteArray(c, 2);
    }
    // The records with metafile header and end record, without placeable header.
    QByteArray bits(int objects = 8) const
    {
        QByteArray body = m_records;
        body.append(QByteArray::fromHex("030000000000"));
        QByteArray h;
        h += u16(1) + u16(9) + u16(0x300) + u32(uint32_t((18 + body.size()) / 2)) + u16(objects) + u32(0) + u16(0);
        return h + body;
    }
    // A placeable metafile whose box is 0,0 to w,h at 96 units per inch.
    QByteArray placeable(int w = 96, int h = 96, int objects = 8) const
    {
        QByteArray p = u32(0x9AC6CDD7) + u16(0) + u16(0) + u16(0) + u16(w) + u16(h) + u16(96) + u32(0);
        uint16_t sum = 0;
        for (int i = 0; i < 10; ++i)
            sum ^= qFromLittleEndian<quint16>(p.constData() + 2 * i);
        p += u16(sum);
        return p + bits(objects);
    }

private:
    QByteArray m_records;
};

} // namespace mftest
