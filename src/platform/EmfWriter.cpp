/*
 * Builds an enhanced metafile in memory, one little-endian record at a time. Each drawing or state
 * call fills a Record, and add() pads it, stamps its size and appends it to m_data. The
 * constructor reserves room for the header, which finish() can write only at the end, once the
 * total size, record count and highest object index are known; records added after that are
 * dropped. Alongside the output, the writer tracks which indexes hold brushes and which brush is
 * selected, through save and restore. Regions in logical units need this, because they are drawn
 * as paths and the earlier brush must be selected again afterwards.
 */
#include "platform/EmfWriter.h"

#include "platform/EmfReader.h"
#include "platform/MetafileDib.h"

#include <QtEndian>
#include <cstring>

using namespace MetafileConst;

// Collects the bytes of one record through chained calls, each appending in file order. The fields
// carry no names or checks, so the order of the calls is the record layout, and the fixed offsets
// used further down depend on it.
class EmfWriter::Record {
public:
    // The second word is a placeholder for the record size, which finished() fills in once the
    // length is known.
    explicit Record(uint32_t type) { u32(type); u32(0); }
    Record& u32(uint32_t v) { char b[4]; qToLittleEndian<quint32>(v, b); m_bytes.append(b, 4); return *this; }
    Record& i32(int32_t v) { return u32(uint32_t(v)); }
    Record& i16(int16_t v) { char b[2]; qToLittleEndian<qint16>(v, b); m_bytes.append(b, 2); return *this; }
    // The float's bit pattern is copied, not its value converted, so 1.0f is written as
    // 0x3F800000.
    Record& f32(float f) { uint32_t v; std::memcpy(&v, &f, 4); return u32(v); }
    Record& bytes(const QByteArray& b) { m_bytes.append(b); return *this; }
    Record& point(QPoint p) { return i32(p.x()).i32(p.y()); }
    // QRect::right() and bottom() are inclusive, so QRect(0, 0, 10, 10) is written as 0, 0, 9, 9.
    // Code that needs exclusive edges must widen the rectangle first or write the edges itself.
    Record& box(const QRect& r) { return i32(r.left()).i32(r.top()).i32(r.right()).i32(r.bottom()); }
    Record& pad() { while (m_bytes.size() % 4) m_bytes.append('\0'); return *this; }
    qsizetype size() const { return m_bytes.size(); }
    // Works on a copy, so the record itself stays unpadded. The size at byte 4 is set after
    // padding and covers the type and size words too: a record with 17 bytes collected comes out
    // as 20 bytes and says 20.
    QByteArray finished() const
    {
        QByteArray out = m_bytes;
        while (out.size() % 4)
            out.append('\0');
        qToLittleEndian<quint32>(quint32(out.size()), out.data() + 4);
        return out;
    }

private:
    QByteArray m_bytes;
};

namespace {

// An empty rectangle, written as 0, 0, -1, -1, for the bounds field of drawing records; the writer
// does not work out what area a record touches.
QRect emptyBounds() { return QRect(QPoint(0, 0), QPoint(-1, -1)); }

// Lays out a region as a 32-byte header followed by 16 bytes for each rectangle, with right and
// bottom edges exclusive. The header holds its own size, the rectangle count, the size of the
// rectangle data and the bounds. Rectangles 0, 0, 10, 5 and 20, 5, 10, 5 (x, y, width, height)
// give a count of 2, 32 bytes of data and bounds 0, 0, 30, 10. A region with no rectangles still
// yields the header, with count and bounds zero.
QByteArray regionData(const MetafileRegion& region)
{
    QByteArray out(32, '\0');
    int l = 0, t = 0, r = 0, b = 0;
    // The first rectangle sets the bounds outright; starting from the zeros above would pull the
    // origin into the bounds of a region lying wholly at positive coordinates.
    bool first = true;
    QByteArray rects;
    for (const QRect& q : region.rects) {
        char buf[16];
        qToLittleEndian<qint32>(q.x(), buf);
        qToLittleEndian<qint32>(q.y(), buf + 4);
        qToLittleEndian<qint32>(q.x() + q.width(), buf + 8);
        qToLittleEndian<qint32>(q.y() + q.height(), buf + 12);
        rects.append(buf, 16);
        if (first) {
            l = q.x(); t = q.y(); r = q.x() + q.width(); b = q.y() + q.height();
            first = false;
        } else {
            l = std::min(l, q.x()); t = std::min(t, q.y());
            r = std::max(r, q.x() + q.width()); b = std::max(b, q.y() + q.height());
        }
    }
    char* h = out.data();
    qToLittleEndian<quint32>(32, h);
    qToLittleEndian<quint32>(1, h + 4);
    qToLittleEndian<quint32>(quint32(region.rects.size()), h + 8);
    qToLittleEndian<quint32>(quint32(rects.size()), h + 12);
    qToLittleEndian<qint32>(l, h + 16);
    qToLittleEndian<qint32>(t, h + 20);
    qToLittleEndian<qint32>(r, h + 24);
    qToLittleEndian<qint32>(b, h + 28);
    return out + rects;
}

} // namespace

EmfWriter::EmfWriter(const QRect& frame) : m_frame(frame)
{
    m_data = QByteArray(108, '\0'); // the header, completed by finish()
    // The header counts as a record, so two drawing calls plus the end record make a total of 4.
    m_records = 1;
}

// The single gate through which records reach m_data, keeping m_records in step with it. After
// finish() the record is silently ignored, so the size and count already in the header stay true.
void EmfWriter::add(const Record& record)
{
    if (!m_finished) {
        m_data.append(record.finished());
        ++m_records;
    }
}

// Appends the end record and then overwrites the reserved header. The end record must go in before
// m_finished is set, or add() would drop it, and before the header is built, so that the size and
// count include it. A second call returns the same data unchanged.
QByteArray EmfWriter::finish()
{
    if (m_finished)
        return m_data;
    // The last field repeats the size of this record: 8 bytes of type and size plus three fields
    // of 4 make 20.
    Record eof(14);
    eof.u32(0).u32(16).u32(20); // no palette entries; offset and size fields
    add(eof);
    m_finished = true;

    const QSize px = referencePixels(), mm = referenceMillimetres();
    // Converts hundredths of a millimetre to reference device pixels, in 64 bits so the product
    // cannot overflow, truncating towards zero. With 1920 pixels over 508 mm, 2540 becomes 2540 *
    // 1920 / 50800 = 96.
    auto toPx = [&](int hmm, int pixels, int millimetres) { return int(qint64(hmm) * pixels / (qint64(millimetres) * 100)); };
    Record h(1);
    h.i32(toPx(m_frame.left(), px.width(), mm.width())).i32(toPx(m_frame.top(), px.height(), mm.height()));
    h.i32(toPx(m_frame.right(), px.width(), mm.width())).i32(toPx(m_frame.bottom(), px.height(), mm.height()));
    h.box(m_frame);
    h.u32(EmfReader::Signature).u32(0x10000).u32(quint32(m_data.size())).u32(m_records);
    // The handle count is one more than the highest index, because handle 0 is reserved in the
    // format: a highest index of 3 gives 4. It is capped to stay positive in the signed 16-bit
    // field.
    h.i16(int16_t(std::min<uint32_t>(m_highestObject + 1, 0x7FFF))).i16(0);
    h.u32(0).u32(0).u32(0);
    h.i32(px.width()).i32(px.height()).i32(mm.width()).i32(mm.height());
    h.u32(0).u32(0).u32(0);
    h.i32(mm.width() * 1000).i32(mm.height() * 1000);
    const QByteArray header = h.finished();
    // The fields above add up to exactly the 108 bytes reserved by the constructor. A field added
    // or removed here must change that number too, or the copy would run into the first record or
    // leave a gap.
    std::memcpy(m_data.data(), header.constData(), size_t(header.size()));
    return m_data;
}

void EmfWriter::simple(uint32_t type) { add(Record(type)); }
void EmfWriter::value(uint32_t type, uint32_t v) { add(Record(type).u32(v)); }
void EmfWriter::pair(uint32_t type, int a, int b) { add(Record(type).i32(a).i32(b)); }
void EmfWriter::box(uint32_t type, const QRect& b) { add(Record(type).box(b)); }

// Decides whether a whole point list can use 16-bit coordinates, which also requires m_compact. An
// empty list fits.
bool EmfWriter::fits16(const std::vector<QPoint>& points) const
{
    if (!m_compact)
        return false;
    for (QPoint p : points)
        if (p.x() < -32768 || p.x() > 32767 || p.y() < -32768 || p.y() > 32767)
            return false;
    return true;
}

// One type covers the whole record, so a single point at x = 40000 makes all the points 32-bit.
// The count precedes the points and is the same in both forms.
void EmfWriter::poly(uint32_t type32, uint32_t type16, const std::vector<QPoint>& points)
{
    const bool small = fits16(points);
    Record r(small ? type16 : type32);
    r.box(emptyBounds()).u32(uint32_t(points.size()));
    for (QPoint p : points) {
        if (small)
            r.i16(int16_t(p.x())).i16(int16_t(p.y()));
        else
            r.point(p);
    }
    add(r);
}

// All points are gathered into one list first, since the choice of 16 or 32 bits applies to every
// polygon in the record. The layout is the number of polygons, the total number of points, each
// polygon's count, then the points in one run: a triangle and a square give 2, 7, 3, 4 and seven
// points.
void EmfWriter::polyPoly(uint32_t type32, uint32_t type16, const std::vector<std::vector<QPoint>>& polys)
{
    std::vector<QPoint> all;
    for (const auto& p : polys)
        all.insert(all.end(), p.begin(), p.end());
    const bool small = fits16(all);
    Record r(small ? type16 : type32);
    r.box(emptyBounds()).u32(uint32_t(polys.size())).u32(uint32_t(all.size()));
    for (const auto& p : polys)
        r.u32(uint32_t(p.size()));
    for (QPoint p : all) {
        if (small)
            r.i16(int16_t(p.x())).i16(int16_t(p.y()));
        else
            r.point(p);
    }
    add(r);
}

// The stored length is that of the data without padding, so a reader can recover it exactly: 5
// bytes make a record of 20 bytes (8 + 4 + 5, padded) whose length field still says 5.
void EmfWriter::comment(const QByteArray& data)
{
    add(Record(70).u32(uint32_t(data.size())).bytes(data));
}

// The body must start after the type and size words, which are added here, and must already be in
// little-endian form.
void EmfWriter::record(uint32_t type, const QByteArray& body)
{
    add(Record(type).bytes(body));
}

void EmfWriter::setMapMode(int mode) { value(17, uint32_t(mode)); }
void EmfWriter::setWindowOrg(int x, int y) { pair(10, x, y); }
void EmfWriter::setWindowExt(int cx, int cy) { pair(9, cx, cy); }
void EmfWriter::setViewportOrg(int x, int y) { pair(12, x, y); }
void EmfWriter::setViewportExt(int cx, int cy) { pair(11, cx, cy); }
void EmfWriter::scaleWindowExt(int a, int b, int c, int d) { add(Record(32).i32(a).i32(b).i32(c).i32(d)); }
void EmfWriter::scaleViewportExt(int a, int b, int c, int d) { add(Record(31).i32(a).i32(b).i32(c).i32(d)); }

// The six affine elements are narrowed to float; the projective terms of the QTransform are not
// stored.
void EmfWriter::setWorldTransform(const QTransform& t)
{
    add(Record(35).f32(float(t.m11())).f32(float(t.m12())).f32(float(t.m21())).f32(float(t.m22())).f32(float(t.dx())).f32(float(t.dy())));
}

void EmfWriter::modifyWorldTransform(const QTransform& t, int mode)
{
    add(Record(36).f32(float(t.m11())).f32(float(t.m12())).f32(float(t.m21())).f32(float(t.m22())).f32(float(t.dx())).f32(float(t.dy())).u32(uint32_t(mode)));
}

// m_savedBrush mirrors the playback state stack, so that m_brush stays right after a restore.
void EmfWriter::saveDC()
{
    simple(33);
    m_savedBrush.push_back(m_brush);
}

// A negative value counts back from the latest save, a positive one names a level from 1. With
// three saves, -1 gives target 2 and leaves two entries, while 1 gives target 0 and leaves none.
// Zero or a level out of range is still written as a record but leaves the tracked brush and stack
// alone.
void EmfWriter::restoreDC(int relative)
{
    add(Record(34).i32(relative));
    const qint64 target = relative < 0 ? qint64(m_savedBrush.size()) + relative : qint64(relative) - 1;
    if (relative != 0 && target >= 0 && target < qint64(m_savedBrush.size())) {
        m_brush = m_savedBrush[size_t(target)];
        m_savedBrush.resize(size_t(target));
    }
}

void EmfWriter::setBkMode(int mode) { value(18, uint32_t(mode)); }
void EmfWriter::setBkColor(uint32_t color) { value(25, color); }
void EmfWriter::setTextColor(uint32_t color) { value(24, color); }
void EmfWriter::setTextAlign(uint32_t align) { value(22, align); }
void EmfWriter::setPolyFillMode(int mode) { value(19, uint32_t(mode)); }
void EmfWriter::setRop2(int rop) { value(20, uint32_t(rop)); }
void EmfWriter::setStretchBltMode(int mode) { value(21, uint32_t(mode)); }
void EmfWriter::setArcDirection(int direction) { value(57, uint32_t(direction)); }
// The limit is stored as a whole number of at least 1, with the fraction dropped: 2.7 becomes 2
// and 0.5 becomes 1.
void EmfWriter::setMiterLimit(float limit) { value(58, uint32_t(std::max(1.0f, limit))); }
void EmfWriter::setTextJustification(int breakExtra, int breakCount) { pair(120, breakExtra, breakCount); }

void EmfWriter::createPalette(uint32_t index, const std::vector<uint32_t>& entries)
{
    // The index may have held a brush before; unless it is forgotten, selecting the palette's
    // index through selectObject() would be taken for a brush selection. The pen and font creators
    // do the same.
    m_brushes.remove(index);
    m_highestObject = std::max(m_highestObject, index);
    m_nextObject = std::max(m_nextObject, index + 1);
    // The count is stored in 16 bits, so entries beyond 65535 are left out rather than letting the
    // count wrap.
    const size_t n = std::min<size_t>(entries.size(), 0xFFFF);
    Record r(49);
    r.u32(index).i16(0x300).i16(int16_t(uint16_t(n)));
    for (size_t i = 0; i < n; ++i)
        r.u32(entries[i] & 0xFFFFFF);
    add(r);
}

void EmfWriter::selectPalette(uint32_t index) { value(48, index); }

// The count field is 32 bits wide here, so the list is written whole. As in createPalette(), the
// top byte of each entry is cleared.
void EmfWriter::setPaletteEntries(uint32_t index, uint32_t start, const std::vector<uint32_t>& entries)
{
    Record r(50);
    r.u32(index).u32(start).u32(uint32_t(entries.size()));
    for (uint32_t e : entries)
        r.u32(e & 0xFFFFFF);
    add(r);
}

void EmfWriter::resizePalette(uint32_t index, uint32_t entries) { add(Record(51).u32(index).u32(entries)); }

// A pen with no dash list and without the PsGeometric style fits the short record, where the width
// is the x of a point whose y is 0. Otherwise the longer record is used, ending in the dash count
// and the dash lengths.
void EmfWriter::createPen(uint32_t index, const MetafilePen& pen)
{
    m_brushes.remove(index);
    m_highestObject = std::max(m_highestObject, index);
    m_nextObject = std::max(m_nextObject, index + 1);
    if (pen.dashes.empty() && !(pen.style & PsGeometric)) {
        add(Record(38).u32(index).u32(pen.style).i32(pen.width).i32(0).u32(pen.color));
        return;
    }
    Record r(95);
    r.u32(index).u32(0).u32(0).u32(0).u32(0);
    r.u32(pen.style).u32(uint32_t(pen.width)).u32(BsSolid).u32(pen.color).u32(0).u32(uint32_t(pen.dashes.size()));
    for (uint32_t d : pen.dashes)
        r.u32(d);
    add(r);
}

// A pattern brush with an image carries the bitmap inside its record; a pattern style with a null
// image falls through to the plain record. Either way the index is noted as a brush, which
// selectObject() relies on.
void EmfWriter::createBrush(uint32_t index, const MetafileBrush& brush)
{
    m_brushes.insert(index);
    m_highestObject = std::max(m_highestObject, index);
    m_nextObject = std::max(m_nextObject, index + 1);
    if (!brush.pattern.isNull() && (brush.style == BsPattern || brush.style == BsDibPattern || brush.style == BsDibPatternPt)) {
        const MetafileDib::Encoded dib = MetafileDib::encode(brush.pattern);
        // Offsets count from the start of the record: type and size plus six fields make 32 bytes.
        // With 40 bytes of info, the bits would start at 72.
        const uint32_t offInfo = 32;
        const uint32_t offBits = offInfo + uint32_t(dib.info.size());
        add(Record(94).u32(index).u32(0).u32(offInfo).u32(uint32_t(dib.info.size())).u32(offBits)
                .u32(uint32_t(dib.bits.size())).bytes(dib.info).bytes(dib.bits));
        return;
    }
    add(Record(39).u32(index).u32(brush.style).u32(brush.color).u32(brush.hatch));
}

void EmfWriter::createFont(uint32_t index, const MetafileFont& f)
{
    m_brushes.remove(index);
    m_highestObject = std::max(m_highestObject, index);
    m_nextObject = std::max(m_nextObject, index + 1);
    Record r(82);
    r.u32(index).i32(f.height).i32(f.width).i32(f.escapement).i32(f.orientation).i32(f.weight);
    QByteArray flags(8, '\0');
    flags[0] = char(f.italic);
    flags[1] = char(f.underline);
    flags[2] = char(f.strikeOut);
    flags[3] = char(f.charset);
    flags[4] = char(f.outPrecision);
    flags[5] = char(f.clipPrecision);
    flags[6] = char(f.quality);
    flags[7] = char(f.pitchAndFamily);
    r.bytes(flags);
    QByteArray face(64, '\0');
    // The face name field is a fixed 32 UTF-16 units. Copying at most 31 leaves a closing zero,
    // and longer names are cut.
    for (int i = 0; i < 31 && i < f.face.size(); ++i)
        qToLittleEndian<quint16>(f.face[i].unicode(), face.data() + 2 * i);
    r.bytes(face);
    add(r);
}

void EmfWriter::selectObject(uint32_t index)
{
    value(37, index);
    // The select record is the same for every kind of object, so the kind has to be worked out
    // here. Stock indexes up to NullBrush are brushes, and other indexes are looked up in
    // m_brushes. Selecting a pen or font must leave m_brush as it was.
    if ((index & Stock) ? ((index & ~Stock) <= NullBrush) : m_brushes.contains(index))
        m_brush = index; // the brush selected is remembered so that a region fill can put it back
}

void EmfWriter::deleteObject(uint32_t index) { value(40, index); }

void EmfWriter::moveTo(QPoint p) { pair(27, p.x(), p.y()); }
void EmfWriter::lineTo(QPoint p) { pair(54, p.x(), p.y()); }
void EmfWriter::polyline(const std::vector<QPoint>& points) { poly(4, 87, points); }
void EmfWriter::polylineTo(const std::vector<QPoint>& points) { poly(6, 89, points); }
void EmfWriter::polyBezier(const std::vector<QPoint>& points) { poly(2, 85, points); }
void EmfWriter::polyBezierTo(const std::vector<QPoint>& points) { poly(5, 88, points); }
void EmfWriter::polygon(const std::vector<QPoint>& points) { poly(3, 86, points); }
void EmfWriter::polyPolygon(const std::vector<std::vector<QPoint>>& polygons) { polyPoly(8, 91, polygons); }
void EmfWriter::polyPolyline(const std::vector<std::vector<QPoint>>& polylines) { polyPoly(7, 90, polylines); }

// Points and types are paired, so the longer list is cut to the shorter: 4 points with 6 types
// write 4 of each. The points are 32-bit whatever m_compact says, and the type bytes come last,
// where padding does not shift any other field.
void EmfWriter::polyDraw(const std::vector<QPoint>& points, const std::vector<uint8_t>& types)
{
    const size_t n = std::min(points.size(), types.size());
    Record r(56);
    r.box(emptyBounds()).u32(uint32_t(n));
    for (size_t i = 0; i < n; ++i)
        r.point(points[i]);
    r.bytes(QByteArray(reinterpret_cast<const char*>(types.data()), qsizetype(n)));
    add(r);
}

// The edges go out as right() and bottom() give them, so the caller builds the rectangle such that
// those are the values to store.
void EmfWriter::rectangle(const QRect& b) { box(43, b); }
void EmfWriter::ellipse(const QRect& b) { box(42, b); }
void EmfWriter::roundRect(const QRect& b, QSize corner) { add(Record(44).box(b).i32(corner.width()).i32(corner.height())); }

void EmfWriter::arc(ArcKind kind, const QRect& b, QPoint start, QPoint end)
{
    const uint32_t type = kind == ArcKind::Arc ? 45 : kind == ArcKind::Chord ? 46 : kind == ArcKind::Pie ? 47 : 55;
    add(Record(type).box(b).point(start).point(end));
}

void EmfWriter::angleArc(QPoint center, uint32_t radius, float startAngle, float sweepAngle)
{
    add(Record(41).point(center).u32(radius).f32(startAngle).f32(sweepAngle));
}

void EmfWriter::setPixel(QPoint p, uint32_t color) { add(Record(15).point(p).u32(color)); }

void EmfWriter::beginPath() { simple(59); }
void EmfWriter::endPath() { simple(60); }
void EmfWriter::closeFigure() { simple(61); }
void EmfWriter::abortPath() { simple(68); }
void EmfWriter::fillPath() { add(Record(62).box(emptyBounds())); }
void EmfWriter::strokePath() { add(Record(64).box(emptyBounds())); }
void EmfWriter::strokeAndFillPath() { add(Record(63).box(emptyBounds())); }
void EmfWriter::flattenPath() { simple(65); }
void EmfWriter::widenPath() { simple(66); }
void EmfWriter::selectClipPath(int mode) { value(67, uint32_t(mode)); }

void EmfWriter::intersectClipRect(const QRect& b) { box(30, b); }
void EmfWriter::excludeClipRect(const QRect& b) { box(29, b); }
void EmfWriter::offsetClipRgn(int dx, int dy) { pair(26, dx, dy); }
void EmfWriter::setMetaRgn() { simple(28); }

// Regions in logical units have no record of their own: they become a path of rectangles.
void EmfWriter::logicalRegionPath(const MetafileRegion& region)
{
    beginPath();
    // Built from two corner points so that right() and bottom() equal the exclusive edges. For x =
    // 10 and width 5 this stores 15, where passing r itself would store 14 and lose a unit on each
    // axis.
    for (const QRect& r : region.rects)
        rectangle(QRect(QPoint(r.x(), r.y()), QPoint(r.x() + r.width(), r.y() + r.height())));
    endPath();
}

// With region.none no region data is written at all, which differs from a device region without
// rectangles, whose 32-byte header is still written. Logical regions are turned into a path that
// is then selected as the clip with the same mode.
void EmfWriter::selectClipRegion(const MetafileRegion& region, int mode)
{
    if (region.none || region.device) {
        const QByteArray data = region.none ? QByteArray() : regionData(region);
        add(Record(75).u32(uint32_t(data.size())).u32(uint32_t(mode)).bytes(data));
        return;
    }
    logicalRegionPath(region);
    selectClipPath(mode);
}

void EmfWriter::fillRegion(const MetafileRegion& region, uint32_t brush)
{
    if (region.device) {
        const QByteArray data = regionData(region);
        add(Record(71).box(emptyBounds()).u32(uint32_t(data.size())).u32(brush).bytes(data));
        return;
    }
    // Must be read before selectObject(), which replaces m_brush. The path is filled with whatever
    // brush is selected, so the region's brush goes in first and the earlier one comes back after
    // the fill.
    const uint32_t previous = m_brush;
    selectObject(brush);
    logicalRegionPath(region);
    fillPath();
    selectObject(previous);
}

void EmfWriter::frameRegion(const MetafileRegion& region, uint32_t brush, int width, int height)
{
    if (region.device) {
        const QByteArray data = regionData(region);
        add(Record(72).box(emptyBounds()).u32(uint32_t(data.size())).u32(brush).i32(width).i32(height).bytes(data));
        return;
    }
    MetafileRegion frame;
    // Each rectangle gives a top, bottom, left and right strip, lying inside its edges. For 0, 0,
    // 100, 50 with width 3 and height 2, the bottom strip is 0, 48, 100, 2 and the right strip is
    // 97, 0, 3, 50.
    for (const QRect& r : region.rects) {
        frame.rects.push_back(QRect(r.x(), r.y(), r.width(), height));
        frame.rects.push_back(QRect(r.x(), r.y() + r.height() - height, r.width(), height));
        frame.rects.push_back(QRect(r.x(), r.y(), width, r.height()));
        frame.rects.push_back(QRect(r.x() + r.width() - width, r.y(), width, r.height()));
    }
    fillRegion(frame, brush);
}

void EmfWriter::invertRegion(const MetafileRegion& region)
{
    if (region.device) {
        const QByteArray data = regionData(region);
        add(Record(73).box(emptyBounds()).u32(uint32_t(data.size())).bytes(data));
        return;
    }
    // Each rectangle is inverted by its own image-less transfer, so the rectangles must not
    // overlap: an area covered twice would return to its first state.
    for (const QRect& r : region.rects) {
        MetafileBlt b;
        b.rop = DstInvert;
        b.dest = r;
        blt(b);
    }
}

// Names no brush: in logical units the path is filled with the brush selected at that moment, so
// nothing has to be saved or put back.
void EmfWriter::paintRegion(const MetafileRegion& region)
{
    if (region.device) {
        const QByteArray data = regionData(region);
        add(Record(74).box(emptyBounds()).u32(uint32_t(data.size())).bytes(data));
        return;
    }
    logicalRegionPath(region);
    fillPath();
}

// The string follows 76 bytes of fixed fields, and the optional spacing values follow the string.
// chars is taken before padding, so the padding is not counted as text.
void EmfWriter::textOut(const MetafileText& t)
{
    const uint32_t chars = uint32_t(t.ansi ? t.ansiText.size() : t.wideText.size());
    const uint32_t offString = 76;
    QByteArray text;
    if (t.ansi) {
        text = t.ansiText;
    } else {
        text.resize(qsizetype(chars) * 2);
        for (uint32_t i = 0; i < chars; ++i)
            qToLittleEndian<quint16>(t.wideText[qsizetype(i)].unicode(), text.data() + 2 * i);
    }
    // Padding keeps the spacing values on a 4-byte boundary. Five wide characters take 10 bytes,
    // padded to 12, so the spacing starts at 76 + 12 = 88; with no spacing the offset is 0.
    while (text.size() % 4)
        text.append('\0');
    const uint32_t offDx = t.dx.empty() ? 0 : offString + uint32_t(text.size());
    Record r(t.ansi ? 83 : 84);
    r.box(emptyBounds()).u32(1).f32(1).f32(1);
    r.point(t.reference).u32(chars).u32(offString).u32(t.options);
    if (t.hasRect)
        r.i32(t.rect.x()).i32(t.rect.y()).i32(t.rect.x() + t.rect.width()).i32(t.rect.y() + t.rect.height());
    else
        r.i32(0).i32(0).i32(-1).i32(-1);
    r.u32(offDx);
    r.bytes(text);
    for (int d : t.dx)
        r.i32(d);
    add(r);
}

// Picks one of three records: without an image only the destination and raster operation matter;
// an image with alpha or reduced opacity is blended, and b.rop is not used; any other image is
// stretched with b.rop.
void EmfWriter::blt(const MetafileBlt& b)
{
    if (b.image.isNull()) {
        Record r(76);
        r.box(emptyBounds()).i32(b.dest.x()).i32(b.dest.y()).i32(b.dest.width()).i32(b.dest.height()).u32(b.rop);
        r.i32(0).i32(0).f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
        add(r);
        return;
    }
    if (b.image.hasAlphaChannel() || b.opacity < 1) {
        // An alpha blend: the image's own alpha and a constant alpha, source rows top down.
        const MetafileDib::Encoded dib = MetafileDib::encode(b.image, true);
        const uint32_t offInfo = 108, offBits = offInfo + uint32_t(dib.info.size());
        // The constant alpha goes in the third byte and a 1 in the top byte. An opacity of 0.5
        // rounds to 128 and gives 0x01800000; values outside 0 to 1 are clamped so they cannot
        // spill into the neighbouring byte.
        const uint32_t blend = (uint32_t(qRound(std::clamp<qreal>(b.opacity, 0, 1) * 255)) << 16) | (1u << 24);
        Record r(114);
        r.box(emptyBounds()).i32(b.dest.x()).i32(b.dest.y()).i32(b.dest.width()).i32(b.dest.height()).u32(blend);
        r.i32(qRound(b.source.x())).i32(qRound(b.source.y())).f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0);
        r.u32(offInfo).u32(uint32_t(dib.info.size())).u32(offBits).u32(uint32_t(dib.bits.size()));
        r.i32(qRound(b.source.width())).i32(qRound(b.source.height()));
        r.bytes(dib.info).bytes(dib.bits);
        add(r);
        return;
    }
    const MetafileDib::Encoded dib = MetafileDib::encode(b.image);
    const int sx = qRound(b.source.x()), sw = qRound(b.source.width()), sh = qRound(b.source.height());
    // This record counts the source rows from the bottom of the image, while b.source counts from
    // the top. For an image 100 high, a source at y = 10 with height 30 starts at 100 - 10 - 30 =
    // 60.
    const int syBottom = b.image.height() - qRound(b.source.y()) - sh;
    // The fixed fields of this record take 80 bytes, against 108 for the blend above; each offset
    // must match the fields written before the bitmap.
    const uint32_t offInfo = 80, offBits = offInfo + uint32_t(dib.info.size());
    Record r(81);
    r.box(emptyBounds()).i32(b.dest.x()).i32(b.dest.y()).i32(sx).i32(syBottom).i32(sw).i32(sh);
    r.u32(offInfo).u32(uint32_t(dib.info.size())).u32(offBits).u32(uint32_t(dib.bits.size()));
    r.u32(0).u32(b.rop).i32(b.dest.width()).i32(b.dest.height());
    r.bytes(dib.info).bytes(dib.bits);
    add(r);
}

// Indices are grouped by three for triangles and by two otherwise, and an incomplete last group is
// dropped: 7 triangle indices give 2 shapes and 6 values written. Indices are not compared with
// the vertex count, so the caller must keep them in range.
void EmfWriter::gradientFill(const std::vector<MetafileVertex>& vertices, const std::vector<uint32_t>& indices, uint32_t mode)
{
    const size_t each = mode == GradientTriangle ? 3 : 2;
    const size_t shapes = indices.size() / each;
    Record r(118);
    r.box(emptyBounds()).u32(uint32_t(vertices.size())).u32(uint32_t(shapes)).u32(mode);
    for (const MetafileVertex& v : vertices) {
        r.point(v.point);
        r.i16(int16_t(v.red)).i16(int16_t(v.green)).i16(int16_t(v.blue)).i16(0);
    }
    for (size_t i = 0; i < shapes * each; ++i)
        r.u32(indices[i]);
    add(r);
}
