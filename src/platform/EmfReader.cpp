#include "platform/EmfReader.h"

#include "platform/MetafileDib.h"

#include <QtEndian>
#include <cstring>
#include <unordered_map>

using namespace MetafileConst;

namespace {

// One record: every field read is checked against the record's size by the caller through
// need(), so the accessors below never read past the record.
struct Record {
    const char* data;
    qint64 size;
    const std::vector<uint32_t>* palette = nullptr; // the palette selected, for bitmaps of palette indices
    bool need(qint64 bytes) const { return bytes >= 0 && bytes <= size; }
    bool has(qint64 offset, qint64 length) const { return offset >= 0 && length >= 0 && offset <= size && length <= size - offset; }
    quint32 u32(qint64 o) const { return qFromLittleEndian<quint32>(data + o); }
    qint32 i32(qint64 o) const { return qFromLittleEndian<qint32>(data + o); }
    qint16 i16(qint64 o) const { return qFromLittleEndian<qint16>(data + o); }
    float f32(qint64 o) const
    {
        const quint32 v = u32(o);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    QPoint point(qint64 o) const { return QPoint(i32(o), i32(o + 4)); }
    QPoint point16(qint64 o) const { return QPoint(i16(o), i16(o + 2)); }
    // A box stored as left, top, right, bottom.
    QRect box(qint64 o) const { return QRect(QPoint(i32(o), i32(o + 4)), QPoint(i32(o + 8), i32(o + 12))); }
};

// Offsets beyond any bitmap, kept small enough to add to a coordinate.
constexpr qint64 kFar = qint64(1) << 28;

// A rectangle from stored values, kept in a range where its edges can be computed.
QRect bounded(qint64 x, qint64 y, qint64 w, qint64 h)
{
    auto c = [](qint64 v) { return int(std::clamp(v, -(qint64(1) << 28), qint64(1) << 28)); };
    return QRect(c(x), c(y), c(w), c(h));
}

bool points(const Record& r, qint64 countAt, qint64 at, bool small, std::vector<QPoint>& out)
{
    if (!r.need(countAt + 4))
        return false;
    const quint32 n = r.u32(countAt);
    const qint64 each = small ? 4 : 8;
    if (!r.has(at, qint64(n) * each))
        return false;
    out.resize(n);
    for (quint32 i = 0; i < n; ++i)
        out[i] = small ? r.point16(at + i * each) : r.point(at + i * each);
    return true;
}

bool polyPoints(const Record& r, bool small, std::vector<std::vector<QPoint>>& out)
{
    if (!r.need(32))
        return false;
    const quint32 polys = r.u32(24), total = r.u32(28);
    const qint64 countsAt = 32;
    if (!r.has(countsAt, qint64(polys) * 4))
        return false;
    const qint64 pointsAt = countsAt + qint64(polys) * 4;
    const qint64 each = small ? 4 : 8;
    if (!r.has(pointsAt, qint64(total) * each))
        return false;
    qint64 used = 0;
    out.resize(polys);
    for (quint32 k = 0; k < polys; ++k) {
        const quint32 n = r.u32(countsAt + k * 4);
        if (qint64(n) > qint64(total) - used)
            return false;
        out[k].resize(n);
        for (quint32 i = 0; i < n; ++i, ++used)
            out[k][i] = small ? r.point16(pointsAt + used * each) : r.point(pointsAt + used * each);
    }
    return true;
}

bool region(const Record& r, qint64 at, quint32 bytes, MetafileRegion& out)
{
    out.device = true;
    if (bytes == 0) {
        out.none = true;
        return true;
    }
    if (!r.has(at, bytes) || bytes < 32)
        return false;
    const quint32 headerSize = r.u32(at);
    const quint32 count = r.u32(at + 8);
    if (headerSize < 32 || headerSize > bytes || qint64(count) * 16 > qint64(bytes) - headerSize)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 o = at + headerSize + qint64(i) * 16;
        const qint64 l = r.i32(o), t = r.i32(o + 4), rt = r.i32(o + 8), b = r.i32(o + 12);
        if (rt > l && b > t && rt - l < (1ll << 30) && b - t < (1ll << 30))
            out.rects.push_back(QRect(int(l), int(t), int(rt - l), int(b - t)));
    }
    return true;
}

// A bitmap a record carries: how its colour table is used, and the offsets and sizes of its
// header (with the table) and of its bits in the record.
struct RecordDib {
    quint32 usage = 0, offInfo = 0, cbInfo = 0, offBits = 0, cbBits = 0;

    // The five fields stored in that order from `at` on, as most records keep them.
    static RecordDib at(const Record& r, qint64 at)
    {
        return {r.u32(at), r.u32(at + 4), r.u32(at + 8), r.u32(at + 12), r.u32(at + 16)};
    }
    bool present() const { return cbInfo != 0; }
    // Its width and height and whether its rows are stored bottom up; empty when the record
    // has none or its header is damaged.
    QSize size(const Record& r, bool* bottomUp = nullptr) const
    {
        if (!present() || !r.has(offInfo, cbInfo))
            return QSize();
        return MetafileDib::size(r.data + offInfo, cbInfo, usage, bottomUp);
    }
    // The pixels of a part of it (all of it for a null part); null when it is damaged.
    QImage decode(const Record& r, const QRect& part = QRect(), bool alpha = false) const
    {
        if (!present() || !r.has(offInfo, cbInfo) || !r.has(offBits, cbBits))
            return QImage();
        return MetafileDib::decode(r.data + offInfo, cbInfo, r.data + offBits, cbBits, usage, nullptr, alpha, r.palette,
                                   part);
    }
};

// Decodes the part of a transfer's bitmap (of the given size) that the sink can show into
// b.image, as decodeShownPart does; its place in the bitmap goes to *part when asked.
bool decodeShown(const Record& r, const RecordDib& d, QSize bitmap, MetafileSink& sink, MetafileBlt& b, bool alpha = false,
                 QRect* part = nullptr)
{
    return decodeShownPart(sink, b, bitmap, [&](const QRect& shown) {
        if (part)
            *part = shown;
        return d.decode(r, shown, alpha);
    });
}

QTransform xform(const Record& r, qint64 o)
{
    return QTransform(r.f32(o), r.f32(o + 4), r.f32(o + 8), r.f32(o + 12), r.f32(o + 16), r.f32(o + 20));
}

bool finite(const QTransform& t)
{
    for (qreal v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
        if (!std::isfinite(v) || std::abs(v) > 1e9)
            return false;
    return true;
}

// Small text: coordinates, count and options, then an optional rectangle and the text in
// bytes or in 16-bit units.
void smallText(const Record& r, MetafileSink& sink)
{
    if (!r.need(36))
        return;
    MetafileText t;
    t.reference = r.point(8);
    const quint32 chars = r.u32(16);
    t.options = r.u32(20);
    qint64 at = 36;
    if (!(t.options & 0x100)) { // a clipping rectangle follows
        if (!r.need(52))
            return;
        const qint32 l = r.i32(36), tp = r.i32(40), rt = r.i32(44), b = r.i32(48);
        t.rect = bounded(l, tp, qint64(rt) - l, qint64(b) - tp);
        t.hasRect = rt > l && b > tp;
        at = 52;
    }
    if (t.options & 0x10) // glyph indices cannot be drawn without the font's glyph table
        return;
    t.ansi = (t.options & 0x200) != 0;
    if (!r.has(at, qint64(chars) * (t.ansi ? 1 : 2)))
        return;
    if (t.ansi) {
        t.ansiText = QByteArray(r.data + at, qsizetype(chars)); // decoded by the font's character set
    } else {
        t.wideText.resize(qsizetype(chars));
        for (quint32 i = 0; i < chars; ++i)
            t.wideText[qsizetype(i)] = QChar(qFromLittleEndian<quint16>(r.data + at + 2 * i));
    }
    t.options &= ~(0x100u | 0x200u);
    sink.textOut(t);
}

// One text of a text record, stored at the given offset: reference point, count, offset of
// the string, options, rectangle, offset of the advances (offsets from the record's start).
void text(const Record& r, qint64 at, bool ansi, MetafileSink& sink)
{
    if (!r.has(at, 40))
        return;
    MetafileText t;
    t.ansi = ansi;
    t.reference = r.point(at);
    const quint32 chars = r.u32(at + 8), offString = r.u32(at + 12);
    t.options = r.u32(at + 16);
    const qint32 l = r.i32(at + 20), tp = r.i32(at + 24), rt = r.i32(at + 28), b = r.i32(at + 32);
    t.rect = bounded(l, tp, qint64(rt) - l, qint64(b) - tp);
    t.hasRect = rt > l && b > tp;
    const quint32 offDx = r.u32(at + 36);
    const qint64 unit = ansi ? 1 : 2;
    if (!r.has(offString, qint64(chars) * unit))
        return;
    if (t.options & 0x10) { // glyph indices: only the opaque rectangle can be drawn
        t.wideText.clear();
        sink.textOut(t);
        return;
    }
    if (ansi)
        t.ansiText = QByteArray(r.data + offString, qsizetype(chars));
    else {
        t.wideText.resize(qsizetype(chars));
        for (quint32 i = 0; i < chars; ++i)
            t.wideText[qsizetype(i)] = QChar(qFromLittleEndian<quint16>(r.data + offString + 2 * i));
    }
    const qint64 entries = qint64(chars) * ((t.options & EtoPdy) ? 2 : 1);
    if (offDx != 0 && r.has(offDx, entries * 4)) {
        t.dx.resize(size_t(entries));
        for (qint64 i = 0; i < entries; ++i)
            t.dx[size_t(i)] = r.i32(offDx + 4 * i);
    }
    sink.textOut(t);
}

void bitBlt(const Record& r, quint32 type, MetafileSink& sink)
{
    const bool stretch = type == 77 || type == 114 || type == 116;
    if (!r.need(stretch ? 108 : 100))
        return;
    MetafileBlt b;
    b.dest = bounded(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    b.rop = r.u32(40);
    if (type == 114 || type == 116) // blends and transparent transfers copy their source
        b.rop = SrcCopy;
    const QTransform src = xform(r, 52);
    const RecordDib bits = RecordDib::at(r, 80);
    const qint32 cx = stretch ? r.i32(100) : b.dest.width();
    const qint32 cy = stretch ? r.i32(104) : b.dest.height();
    QRectF source(r.i32(44), r.i32(48), cx, cy);
    if (finite(src) && src.isInvertible())
        source = src.mapRect(source);
    b.source = source;
    if (bits.present()) {
        const bool alpha = type == 114 && (uchar(r.data[43]) & 1); // blend with the source's alpha
        if (!decodeShown(r, bits, bits.size(r), sink, b, alpha))
            return;
    }
    if (type == 114) { // alpha blend: constant alpha in the third byte of the blend function
        b.rop = SrcCopy;
        b.opacity = uchar(r.data[42]) / 255.0;
        if (b.image.isNull())
            return;
    }
    if (type == 116) { // transparent blt: the colour at offset 40 is left out
        const quint32 key = r.u32(40);
        b.rop = SrcCopy;
        QImage img = b.image.convertToFormat(QImage::Format_ARGB32);
        const QRgb k = qRgb(int(key & 0xFF), int((key >> 8) & 0xFF), int((key >> 16) & 0xFF));
        for (int y = 0; y < img.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((row[x] & 0xFFFFFF) == (k & 0xFFFFFF))
                    row[x] = 0;
        }
        b.image = img;
    }
    sink.blt(b);
}

void dibBlt(const Record& r, quint32 type, MetafileSink& sink)
{
    const bool stretch = type == 81;
    if (!r.need(stretch ? 80 : 76))
        return;
    MetafileBlt b;
    const qint32 xSrc = r.i32(32), ySrc = r.i32(36), cxSrc = r.i32(40), cySrc = r.i32(44);
    const RecordDib bits{r.u32(64), r.u32(48), r.u32(52), r.u32(56), r.u32(60)};
    bool bottomUp = true;
    const QSize bitmap = bits.size(r, &bottomUp);
    if (bitmap.isEmpty())
        return;
    qint64 top = ySrc;
    if (bottomUp) // source rows count from the bottom of a bottom-up bitmap
        top = qint64(bitmap.height()) - ySrc - cySrc;
    b.source = QRectF(xSrc, qreal(top), cxSrc, cySrc);
    if (stretch) {
        b.rop = r.u32(68);
        b.dest = bounded(r.i32(24), r.i32(28), r.i32(72), r.i32(76));
    } else {
        b.rop = SrcCopy;
        b.dest = bounded(r.i32(24), r.i32(28), cxSrc, cySrc);
    }
    if (decodeShown(r, bits, bitmap, sink, b))
        sink.blt(b);
}

// Palette entries are red, green, blue and flags: the first three are a colour as it is stored.
bool paletteEntries(const Record& r, qint64 countAt, qint64 at, std::vector<uint32_t>& out)
{
    if (!r.has(countAt, 2))
        return false;
    const quint32 n = qFromLittleEndian<quint16>(r.data + countAt);
    if (!r.has(at, qint64(n) * 4))
        return false;
    out.resize(n);
    for (quint32 i = 0; i < n; ++i)
        out[i] = r.u32(at + 4 * i) & 0xFFFFFF;
    return true;
}

// Whether a mask pixel lets the foreground operation through: the set bits of a monochrome
// mask, drawn light by its colour table.
bool maskSet(QRgb p) { return qGray(p) >= 128; }

// The source of a transfer limited to the pixels a mask selects (or leaves out), the others
// made to change nothing under the given operation. Null when the operation has no such value.
QImage masked(const QImage& source, const QImage& mask, QPoint maskAt, bool selected, uint32_t rop)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    QRgb neutral;
    switch (rop) {
    case SrcCopy: case NotSrcCopy: neutral = 0; break;  // left out through transparency
    case SrcPaint: case SrcInvert: neutral = qRgb(0, 0, 0); break;
    case SrcAnd: case MergeCopy: neutral = qRgb(255, 255, 255); break;
    default: return QImage();
    }
    const QImage bits = mask.convertToFormat(QImage::Format_RGB32);
    // The columns of the source the mask lies under.
    const int from = std::clamp(-maskAt.x(), 0, out.width()), to = std::clamp(bits.width() - maskAt.x(), from, out.width());
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int my = y + maskAt.y();
        const bool under = my >= 0 && my < bits.height();
        const QRgb* maskRow = under ? reinterpret_cast<const QRgb*>(bits.constScanLine(my)) : nullptr;
        for (int x = 0; x < out.width(); ++x) {
            const bool set = under && x >= from && x < to && maskSet(maskRow[x + maskAt.x()]);
            if (set != selected)
                row[x] = neutral;
        }
    }
    return out;
}

// The operation whose index (the third byte of the code) is given, among those a transfer
// with a bitmap draws; 0xAA leaves the destination alone.
uint32_t ropOfIndex(uint32_t index)
{
    for (uint32_t rop : {SrcCopy, SrcPaint, SrcAnd, SrcInvert, SrcErase, NotSrcCopy, NotSrcErase, MergeCopy, MergePaint})
        if (((rop >> 16) & 0xFF) == index)
            return rop;
    return 0;
}

// The part of a transfer's mask that lines up with the decoded part of its source: mask
// pixel (xMask + i, yMask + j) for source pixel (x + i, y + j), maskAt being (xMask - x,
// yMask - y); maskAt becomes the offset from the source part to the mask part. Null when the
// record has no mask or it is damaged; at least a pixel of the mask is decoded, so that a
// mask lying beside the shown part is told from a damaged one.
QImage maskPart(const Record& r, const RecordDib& mask, const QRect& sourcePart, QPoint& maskAt)
{
    const QRect whole(QPoint(0, 0), mask.size(r));
    if (whole.isEmpty())
        return QImage();
    QRect part = sourcePart.translated(maskAt) & whole;
    if (part.isEmpty())
        part = QRect(0, 0, 1, 1);
    maskAt += sourcePart.topLeft() - part.topLeft();
    return mask.decode(r, part);
}

// The offset from a masked transfer's source to its mask, from the fields at xAt of the
// source's and maskAt of the mask's upper left corners.
QPoint maskOffset(const Record& r, qint64 xAt, qint64 maskAt)
{
    return QPoint(int(std::clamp<qint64>(qint64(r.i32(maskAt)) - r.i32(xAt), -kFar, kFar)),
                  int(std::clamp<qint64>(qint64(r.i32(maskAt + 4)) - r.i32(xAt + 4), -kFar, kFar)));
}

// A transfer through a mask: the foreground operation where the mask is set, the background
// one elsewhere. The destination and source are as in a plain transfer.
void maskBlt(const Record& r, MetafileSink& sink)
{
    if (!r.need(128))
        return;
    const qint32 cx = r.i32(32), cy = r.i32(36);
    const quint32 rop4 = r.u32(40);
    const uint32_t fore = (rop4 >> 16) & 0xFF, back = (rop4 >> 24) & 0xFF;
    const RecordDib bits = RecordDib::at(r, 80);
    if (cx == 0 || cy == 0 || !bits.present())
        return; // pattern-only masked transfers are not drawn
    MetafileBlt b;
    b.dest = bounded(r.i32(24), r.i32(28), cx, cy);
    b.source = QRectF(r.i32(44), r.i32(48), std::abs(qreal(cx)), std::abs(qreal(cy)));
    QRect part;
    if (!decodeShown(r, bits, bits.size(r), sink, b, false, &part))
        return;
    QPoint maskAt = maskOffset(r, 44, 100);
    const QImage mask = maskPart(r, RecordDib::at(r, 108), part, maskAt);
    if (mask.isNull()) { // no mask: the foreground operation everywhere
        b.rop = ropOfIndex(fore);
        if (b.rop != 0)
            sink.blt(b);
        return;
    }
    const QImage source = b.image;
    for (auto [index, selected] : {std::pair{back, false}, std::pair{fore, true}}) {
        const uint32_t rop = ropOfIndex(index);
        if (rop == 0)
            continue;
        b.image = masked(source, mask, maskAt, selected, rop);
        b.rop = rop;
        if (!b.image.isNull())
            sink.blt(b);
    }
}

// A transfer onto a parallelogram: the source rectangle's upper left, upper right and lower
// left corners go to the three points given; a mask, where there is one, leaves the
// destination alone where it is not set.
void plgBlt(const Record& r, MetafileSink& sink)
{
    if (!r.need(140))
        return;
    const QPointF a = r.point(24), bPoint = r.point(32), c = r.point(40);
    const qint32 x = r.i32(48), y = r.i32(52), cx = r.i32(56), cy = r.i32(60);
    if (cx <= 0 || cy <= 0)
        return;
    const QTransform onto((bPoint.x() - a.x()) / cx, (bPoint.y() - a.y()) / cx, (c.x() - a.x()) / cy, (c.y() - a.y()) / cy,
                          a.x(), a.y());
    if (!onto.isInvertible() || !finite(onto))
        return;
    MetafileBlt b;
    b.dest = QRect(0, 0, cx, cy);
    b.source = QRectF(x, y, cx, cy);
    sink.saveDC();
    sink.modifyWorldTransform(onto, 2);
    const RecordDib bits = RecordDib::at(r, 92);
    QRect part;
    if (decodeShown(r, bits, bits.size(r), sink, b, false, &part)) {
        QPoint maskAt = maskOffset(r, 48, 112);
        const QImage mask = maskPart(r, RecordDib::at(r, 120), part, maskAt);
        if (!mask.isNull())
            b.image = masked(b.image, mask, maskAt, true, SrcCopy);
        sink.blt(b);
    }
    sink.restoreDC(-1);
}

// Rectangles or triangles shaded between the colours of their corners.
void gradientFill(const Record& r, MetafileSink& sink)
{
    if (!r.need(36))
        return;
    const quint32 vertices = r.u32(24), shapes = r.u32(28), mode = r.u32(32);
    const qint64 each = mode == GradientTriangle ? 3 : 2;
    if (mode > GradientTriangle || !r.has(36, qint64(vertices) * 16) || !r.has(36 + qint64(vertices) * 16, qint64(shapes) * each * 4))
        return;
    std::vector<MetafileVertex> v(vertices);
    for (quint32 i = 0; i < vertices; ++i) {
        const qint64 o = 36 + qint64(i) * 16;
        v[i].point = r.point(o);
        v[i].red = qFromLittleEndian<quint16>(r.data + o + 8);
        v[i].green = qFromLittleEndian<quint16>(r.data + o + 10);
        v[i].blue = qFromLittleEndian<quint16>(r.data + o + 12);
    }
    std::vector<uint32_t> indices(size_t(shapes * each));
    const qint64 at = 36 + qint64(vertices) * 16;
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = r.u32(at + qint64(i) * 4);
    sink.gradientFill(v, indices, mode);
}

MetafileFont font(const Record& r)
{
    MetafileFont f;
    f.height = r.i32(12);
    f.width = r.i32(16);
    f.escapement = r.i32(20);
    f.orientation = r.i32(24);
    f.weight = r.i32(28);
    f.readStyleBytes(r.data + 32);
    for (int i = 0; i < 32; ++i) {
        const quint16 c = qFromLittleEndian<quint16>(r.data + 40 + 2 * i);
        if (c == 0)
            break;
        f.face += QChar(c);
    }
    return f;
}

void record(const Record& r, quint32 type, MetafileSink& s)
{
    std::vector<QPoint> pts;
    std::vector<std::vector<QPoint>> polys;
    switch (type) {
    case 2: case 3: case 4: case 5: case 6:
    case 85: case 86: case 87: case 88: case 89: {
        const bool small = type >= 85;
        if (!points(r, 24, 28, small, pts))
            return;
        switch (small ? type - 83 : type) {
        case 2: s.polyBezier(pts); break;
        case 3: s.polygon(pts); break;
        case 4: s.polyline(pts); break;
        case 5: s.polyBezierTo(pts); break;
        case 6: s.polylineTo(pts); break;
        }
        return;
    }
    case 7: case 8: case 90: case 91:
        if (!polyPoints(r, type >= 90, polys))
            return;
        if (type == 7 || type == 90)
            s.polyPolyline(polys);
        else
            s.polyPolygon(polys);
        return;
    case 56: case 92: {
        const bool small = type == 92;
        if (!points(r, 24, 28, small, pts))
            return;
        const qint64 typesAt = 28 + qint64(pts.size()) * (small ? 4 : 8);
        if (!r.has(typesAt, qint64(pts.size())))
            return;
        std::vector<uint8_t> types(pts.size());
        if (!types.empty())
            std::memcpy(types.data(), r.data + typesAt, types.size());
        s.polyDraw(pts, types);
        return;
    }
    default: break;
    }

    // Records of fixed size: the size needed for each is checked before use.
    auto need = [&](qint64 n) { return r.need(n); };
    switch (type) {
    case 9: if (need(16)) s.setWindowExt(r.i32(8), r.i32(12)); break;
    case 10: if (need(16)) s.setWindowOrg(r.i32(8), r.i32(12)); break;
    case 11: if (need(16)) s.setViewportExt(r.i32(8), r.i32(12)); break;
    case 12: if (need(16)) s.setViewportOrg(r.i32(8), r.i32(12)); break;
    case 15: if (need(20)) s.setPixel(r.point(8), r.u32(16)); break;
    case 17: if (need(12)) s.setMapMode(r.i32(8)); break;
    case 18: if (need(12)) s.setBkMode(r.i32(8)); break;
    case 19: if (need(12)) s.setPolyFillMode(r.i32(8)); break;
    case 20: if (need(12)) s.setRop2(r.i32(8)); break;
    case 21: if (need(12)) s.setStretchBltMode(r.i32(8)); break;
    case 22: if (need(12)) s.setTextAlign(r.u32(8)); break;
    case 24: if (need(12)) s.setTextColor(r.u32(8)); break;
    case 25: if (need(12)) s.setBkColor(r.u32(8)); break;
    case 26: if (need(16)) s.offsetClipRgn(r.i32(8), r.i32(12)); break;
    case 27: if (need(16)) s.moveTo(r.point(8)); break;
    case 28: s.setMetaRgn(); break;
    case 29: if (need(24)) s.excludeClipRect(r.box(8)); break;
    case 30: if (need(24)) s.intersectClipRect(r.box(8)); break;
    case 31: if (need(24)) s.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); break;
    case 32: if (need(24)) s.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); break;
    case 33: s.saveDC(); break;
    case 34: if (need(12)) s.restoreDC(r.i32(8)); break;
    case 35:
        if (need(32) && finite(xform(r, 8)))
            s.setWorldTransform(xform(r, 8));
        break;
    case 36:
        if (need(36) && finite(xform(r, 8)))
            s.modifyWorldTransform(xform(r, 8), int(r.u32(32)));
        break;
    case 37: if (need(12)) s.selectObject(r.u32(8)); break;
    case 38:
        if (need(28)) {
            MetafilePen p;
            p.style = r.u32(12);
            p.width = r.i32(16);
            p.color = r.u32(24);
            s.createPen(r.u32(8), p);
        }
        break;
    case 39:
        if (need(24)) {
            MetafileBrush b;
            b.style = r.u32(12);
            b.color = r.u32(16);
            b.hatch = r.u32(20);
            s.createBrush(r.u32(8), b);
        }
        break;
    case 40: if (need(12)) s.deleteObject(r.u32(8)); break;
    case 41: if (need(28)) s.angleArc(r.point(8), r.u32(16), r.f32(20), r.f32(24)); break;
    case 42: if (need(24)) s.ellipse(r.box(8)); break;
    case 43: if (need(24)) s.rectangle(r.box(8)); break;
    case 44: if (need(32)) s.roundRect(r.box(8), QSize(r.i32(24), r.i32(28))); break;
    case 45: case 46: case 47: case 55:
        if (need(40)) {
            const ArcKind k = type == 45 ? ArcKind::Arc : type == 46 ? ArcKind::Chord : type == 47 ? ArcKind::Pie : ArcKind::ArcTo;
            s.arc(k, r.box(8), r.point(24), r.point(32));
        }
        break;
    case 54: if (need(16)) s.lineTo(r.point(8)); break;
    case 57: if (need(12)) s.setArcDirection(r.i32(8)); break;
    case 58:
        if (need(12)) {
            const quint32 v = r.u32(8);
            s.setMiterLimit(v < 1000 ? float(v) : r.f32(8));
        }
        break;
    case 59: s.beginPath(); break;
    case 60: s.endPath(); break;
    case 61: s.closeFigure(); break;
    case 62: s.fillPath(); break;
    case 63: s.strokeAndFillPath(); break;
    case 64: s.strokePath(); break;
    case 65: s.flattenPath(); break;
    case 66: s.widenPath(); break;
    case 67: if (need(12)) s.selectClipPath(r.i32(8)); break;
    case 68: s.abortPath(); break;
    case 71:
        if (need(32)) {
            MetafileRegion g;
            if (region(r, 32, r.u32(24), g))
                s.fillRegion(g, r.u32(28));
        }
        break;
    case 72:
        if (need(40)) {
            MetafileRegion g;
            if (region(r, 40, r.u32(24), g))
                s.frameRegion(g, r.u32(28), r.i32(32), r.i32(36));
        }
        break;
    case 73: case 74:
        if (need(28)) {
            MetafileRegion g;
            if (region(r, 28, r.u32(24), g)) {
                if (type == 73)
                    s.invertRegion(g);
                else
                    s.paintRegion(g);
            }
        }
        break;
    case 75:
        if (need(16)) {
            MetafileRegion g;
            if (region(r, 16, r.u32(8), g))
                s.selectClipRegion(g, r.i32(12));
        }
        break;
    case 76: case 77: case 114: case 116: bitBlt(r, type, s); break;
    case 80: case 81: dibBlt(r, type, s); break;
    case 82:
        if (need(104))
            s.createFont(r.u32(8), font(r));
        break;
    case 83: case 84: text(r, 36, type == 83, s); break;
    case 96: case 97: // several texts: their count, then one text after the other
        if (need(40)) {
            const quint32 n = r.u32(36);
            for (quint32 k = 0; k < n && r.has(40 + qint64(k) * 40, 40); ++k)
                text(r, 40 + qint64(k) * 40, type == 96, s);
        }
        break;
    case 78: maskBlt(r, s); break;
    case 79: plgBlt(r, s); break;
    case 118: gradientFill(r, s); break;
    case 120: if (need(16)) s.setTextJustification(r.i32(8), r.i32(12)); break;
    case 48: if (need(12)) s.selectPalette(r.u32(8)); break;
    case 49:
        if (need(16)) {
            std::vector<uint32_t> entries;
            if (paletteEntries(r, 14, 16, entries))
                s.createPalette(r.u32(8), entries);
        }
        break;
    case 50:
        if (need(20)) {
            std::vector<uint32_t> entries;
            const quint32 n = r.u32(16);
            if (n <= 65536 && r.has(20, qint64(n) * 4)) {
                for (quint32 i = 0; i < n; ++i)
                    entries.push_back(r.u32(20 + 4 * i) & 0xFFFFFF);
                s.setPaletteEntries(r.u32(8), r.u32(12), entries);
            }
        }
        break;
    case 51: if (need(16)) s.resizePalette(r.u32(8), r.u32(12)); break;
    case 108: smallText(r, s); break;
    case 93: case 94:
        if (need(32)) {
            MetafileBrush b;
            b.style = BsDibPatternPt;
            const RecordDib bits = RecordDib::at(r, 12);
            const QSize shown = s.shownPattern(bits.size(r));
            if (!shown.isEmpty())
                b.pattern = bits.decode(r, QRect(QPoint(0, 0), shown));
            if (!b.pattern.isNull())
                s.createBrush(r.u32(8), b);
        }
        break;
    case 95:
        if (need(52)) {
            MetafilePen p;
            p.style = r.u32(28);
            p.width = r.i32(32);
            p.color = r.u32(40);
            const quint32 entries = r.u32(48);
            if (r.has(52, qint64(entries) * 4) && entries <= 64)
                for (quint32 i = 0; i < entries; ++i)
                    p.dashes.push_back(r.u32(52 + 4 * i));
            if (r.u32(36) == BsNull)
                p.style = (p.style & ~PsStyleMask) | PsNull;
            s.createPen(r.u32(8), p);
        }
        break;
    default: break; // records that do not draw, or that this player does not know, are skipped
    }
}


// The palettes of a metafile as far as bitmaps of palette indices need them: the reader
// follows them so that such bitmaps are decoded with the colours selected at the time.
class PaletteTrack {
public:
    void record(const Record& r, quint32 type)
    {
        if (type < 40 || (type > 40 && type < 48) || type > 51)
            return; // the usual case: a record that has nothing to do with palettes
        switch (type) {
        case 48:
            if (r.need(12))
                m_selected = r.u32(8);
            break;
        case 49:
            if (r.need(16) && m_palettes.size() < 4096) {
                std::vector<uint32_t> entries;
                if (paletteEntries(r, 14, 16, entries)) {
                    const auto it = m_palettes.find(r.u32(8));
                    if (m_budget.resize(it != m_palettes.end() ? it->second.size() : 0, entries.size()))
                        m_palettes[r.u32(8)] = std::move(entries);
                }
            }
            break;
        case 50:
            if (r.need(20)) {
                const auto it = m_palettes.find(r.u32(8));
                const quint32 start = r.u32(12), n = r.u32(16);
                if (it != m_palettes.end() && r.has(20, qint64(n) * 4))
                    for (quint32 i = 0; i < n && qint64(start) + i < qint64(it->second.size()); ++i)
                        it->second[start + i] = r.u32(20 + 4 * i) & 0xFFFFFF;
            }
            break;
        case 51:
            if (r.need(16) && r.u32(12) <= PaletteEntriesMax) {
                const auto it = m_palettes.find(r.u32(8));
                const size_t size = r.u32(12);
                if (it != m_palettes.end() && m_budget.resize(it->second.size(), size))
                    it->second.resize(size, 0);
            }
            break;
        case 40:
            if (r.need(12))
                drop(r.u32(8));
            break;
        default: break;
        }
        const auto it = m_palettes.find(m_selected);
        m_current = it != m_palettes.end() ? &it->second : standard();
    }
    const std::vector<uint32_t>* selected() const { return m_current; }

private:
    void drop(uint32_t index)
    {
        if (const auto it = m_palettes.find(index); it != m_palettes.end()) {
            m_budget.release(it->second.size());
            m_palettes.erase(it);
        }
    }
    static const std::vector<uint32_t>* standard()
    {
        static const std::vector<uint32_t> colours(std::begin(DefaultPaletteColours), std::end(DefaultPaletteColours));
        return &colours;
    }

    std::unordered_map<uint32_t, std::vector<uint32_t>> m_palettes;
    PaletteEntryBudget m_budget; // of m_palettes
    uint32_t m_selected = 0;
    const std::vector<uint32_t>* m_current = standard();
};

} // namespace

namespace EmfReader {

bool readHeader(const char* data, qint64 size, EmfHeader& h)
{
    if (size < 88)
        return false;
    const Record r{data, size};
    if (r.u32(0) != 1 || r.u32(40) != Signature)
        return false;
    const quint32 recordSize = r.u32(4);
    if (recordSize < 88 || recordSize > size)
        return false;
    h.bounds = r.box(8);
    h.frame = r.box(24);
    h.bytes = r.u32(48);
    h.records = r.u32(52);
    h.handles = qFromLittleEndian<quint16>(data + 56);
    h.device = QSize(r.i32(72), r.i32(76));
    h.millimetres = QSize(r.i32(80), r.i32(84));
    return h.bytes >= recordSize;
}

void play(const QByteArray& bytes, MetafileSink& sink)
{
    const char* data = bytes.constData();
    const qint64 n = bytes.size();
    EmfHeader header;
    if (!readHeader(data, n, header))
        return;
    qint64 offset = qFromLittleEndian<quint32>(data + 4);
    PaletteTrack palettes;
    while (offset + 8 <= n) {
        const quint32 type = qFromLittleEndian<quint32>(data + offset);
        const quint32 size = qFromLittleEndian<quint32>(data + offset + 4);
        if (size < 8 || qint64(size) > n - offset)
            return;
        if (type == 14)
            return;
        const Record r{data + offset, qint64(size), palettes.selected()};
        palettes.record(r, type);
        record(r, type, sink);
        offset += size;
    }
}

} // namespace EmfReader
