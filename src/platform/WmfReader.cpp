/*
 * Plays the records of a 16-bit Windows metafile into a MetafileSink. play checks the header,
 * walks the records by their sizes and passes each to a Reader, which turns the function number
 * and parameter words into sink calls. The Reader keeps a table of object slots that must number
 * objects as the recording program did, since records name them by slot; the sink knows slot i as
 * object i + 1, while regions stay in the table. It also tracks the window origin and the selected
 * palette. A placeable header has its own function and must be skipped before play.
 */
#include "platform/WmfReader.h"

#include "platform/Cp932.h"
#include "platform/MetafileDib.h"

#include <QtEndian>
#include <optional>

using namespace MetafileConst;

namespace {

// The parameters of one record (the words after the size and function).
struct Params {
    // Points into the caller's bytes, which must outlive the record's handling; size is in bytes.
    const char* data;
    qint64 size;
    // Must be asked before the readers below, which test nothing themselves. Their argument is a
    // word index, also for 32-bit values: u32(3) reads bytes 6 to 9, so it needs 10.
    bool need(qint64 bytes) const { return bytes >= 0 && bytes <= size; }
    qint16 s(qint64 word) const { return qFromLittleEndian<qint16>(data + 2 * word); }
    quint16 u(qint64 word) const { return qFromLittleEndian<quint16>(data + 2 * word); }
    quint32 u32(qint64 word) const { return qFromLittleEndian<quint32>(data + 2 * word); }
    // A box stored as bottom, right, top, left starting at the given word.
    QRect box(qint64 word) const { return QRect(QPoint(s(word + 3), s(word + 2)), QPoint(s(word + 1), s(word))); }
};

class Reader {
public:
    Reader(MetafileSink& sink, int objects) : m_sink(sink), m_capacity(size_t(std::clamp(objects, 0, 65535))) {}

    void record(quint16 function, const Params& p);

private:
    // Object stands for pens, brushes and fonts, whose contents only the sink keeps. A region is
    // held here alone; a palette is held here for decoding bitmaps and handed to the sink as well.
    enum class Slot { Free, Object, Region, Palette };
    struct SlotData {
        Slot kind = Slot::Free;
        MetafileRegion region;
        std::vector<uint32_t> palette;
    };

    // The selected palette's colours, for bitmaps whose colour table holds palette indices.
    const std::vector<uint32_t>* palette() const
    {
        static const std::vector<uint32_t> standard(std::begin(DefaultPaletteColours), std::end(DefaultPaletteColours));
        // The standard colours serve while no palette is selected. The pointer leads into the slot
        // table, so it must not be kept across an allocation, which can move the slots.
        return m_palette >= 0 ? &m_slots[size_t(m_palette)].palette : &standard;
    }

    // The lowest free slot, or -1 when the table is full. The table grows as objects are made,
    // up to the number the header declares: a header may declare thousands and the records
    // make a few, and a picture is played once for each tile of its mask.
    int allocate(Slot kind)
    {
        // Taking the lowest free slot is what keeps the numbers in step with the file: if slots 0
        // to 2 are in use and 1 is deleted, the next object must become 1.
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].kind == Slot::Free) {
                // Starts from an empty slot, so no region or palette of an earlier object remains.
                m_slots[i] = SlotData();
                m_slots[i].kind = kind;
                return int(i);
            }
        if (m_slots.size() == m_capacity)
            return -1;
        m_slots.emplace_back().kind = kind;
        return int(m_slots.size() - 1);
    }
    const SlotData* slot(quint16 index) const
    {
        // Null for an index past the end as well as for a freed slot, so callers need one test.
        // The pointer is good until the table changes.
        return index < m_slots.size() && m_slots[index].kind != Slot::Free ? &m_slots[index] : nullptr;
    }
    bool points(const Params& p, qint64 countWord, std::vector<QPoint>& out) const;
    void text(const Params& p, bool extended);
    void dibBlt(quint16 function, const Params& p);
    MetafileRegion region(const Params& p) const;
    // The entries of a palette object: start, count, then red, green, blue and flags each.
    static bool paletteEntries(const Params& p, std::vector<uint32_t>& out)
    {
        if (!p.need(4))
            return false;
        const qint64 n = p.u(1);
        // Four bytes of start and count, then four for each entry. Testing this before the resize
        // keeps the list no longer than the record can fill.
        if (!p.need(4 + 4 * n))
            return false;
        out.resize(size_t(n));
        // Entry k starts at word 2 + 2k. The mask drops the flags in the top byte: the bytes 10 20
        // 30 04 in hexadecimal read as 0x04302010 and become 0x302010.
        for (qint64 k = 0; k < n; ++k)
            out[size_t(k)] = p.u32(2 + 2 * k) & 0xFFFFFF;
        return true;
    }

    MetafileSink& m_sink;
    size_t m_capacity; // the header's number of objects
    std::vector<SlotData> m_slots; // the slots used so far; those past its end are free
    // Kept beside the sink's own origin because offset records are relative, while the sink is
    // given absolute values.
    QPoint m_windowOrg;
    std::vector<QPoint> m_savedOrg;
    int m_palette = -1; // slot of the selected palette
    PaletteEntryBudget m_paletteBudget; // of the slots' palettes
};

bool Reader::points(const Params& p, qint64 countWord, std::vector<QPoint>& out) const
{
    // countWord is the index of the word with the number of points; the points follow it, x before
    // y. Three points with the count in word 0 need 2 + 12 = 14 bytes. A negative count or a short
    // record gives false, and the caller draws nothing.
    if (!p.need(2 * countWord + 2))
        return false;
    const qint64 n = p.s(countWord);
    if (n < 0 || !p.need(2 * (countWord + 1) + 4 * n))
        return false;
    out.resize(size_t(n));
    for (qint64 i = 0; i < n; ++i)
        out[size_t(i)] = QPoint(p.s(countWord + 1 + 2 * i), p.s(countWord + 2 + 2 * i));
    return true;
}

void Reader::text(const Params& p, bool extended)
{
    MetafileText t;
    t.ansi = true;
    if (!extended) {
        if (!p.need(2))
            return;
        const qint64 n = p.s(0);
        // The string is filled up to a whole word, with y and x after it. Five characters take six
        // bytes, so w is 4 and the record needs 12 bytes.
        const qint64 padded = (n + 1) & ~qint64(1);
        if (n < 0 || !p.need(2 + padded + 4))
            return;
        // The bytes are passed on undecoded, marked as ansi; their character set belongs to the
        // font, which the sink holds.
        t.ansiText = QByteArray(p.data + 2, qsizetype(n));
        const qint64 w = 1 + padded / 2;
        t.reference = QPoint(p.s(w + 1), p.s(w));
    } else {
        if (!p.need(8))
            return;
        t.reference = QPoint(p.s(1), p.s(0));
        const qint64 n = p.s(2);
        t.options = p.u(3);
        qint64 at = 8;
        // The rectangle is stored only when one of these options is set. It moves the string from
        // byte 8 to byte 16, so reading it wrongly would shift all that follows.
        if (t.options & (EtoOpaque | EtoClipped)) {
            if (!p.need(16))
                return;
            const int l = p.s(4), tp = p.s(5), r = p.s(6), b = p.s(7);
            t.rect = QRect(l, tp, r - l, b - tp);
            // An empty or reversed rectangle counts as none, though the options are still passed
            // on.
            t.hasRect = r > l && b > tp;
            at = 16;
        }
        if (n < 0 || !p.need(at + n))
            return;
        t.ansiText = QByteArray(p.data + at, qsizetype(n));
        const qint64 dxAt = at + ((n + 1) & ~qint64(1));
        // The advances start at the next whole word: five characters at byte 8 put them at byte
        // 14. They are optional, and a list too short for all characters is left out whole while
        // the text is still drawn.
        if (n > 0 && p.need(dxAt + 2 * n)) {
            t.dx.resize(size_t(n));
            for (qint64 i = 0; i < n; ++i)
                t.dx[size_t(i)] = qFromLittleEndian<qint16>(p.data + dxAt + 2 * i);
        }
        // One advance for each character was read, not pairs of x and y, so the option that
        // announces pairs must not reach the sink.
        t.options &= ~EtoPdy;
    }
    m_sink.textOut(t);
}

void Reader::dibBlt(quint16 function, const Params& p)
{
    MetafileBlt b;
    qint64 dibAt = 0;
    bool fromBottom = false;
    const qint64 words = p.size / 2;
    switch (function) {
    case 0x0F43: // StretchDIB
        if (!p.need(22))
            return;
        b.rop = p.u32(0);
        // The parameters are stored in reverse, each height before its width and y before x, hence
        // the falling indices. This is the order in which WmfPaintEngine::drawImage writes them.
        b.source = QRectF(p.s(6), p.s(5), p.s(4), p.s(3));
        b.dest = QRect(p.s(10), p.s(9), p.s(8), p.s(7));
        dibAt = 22;
        fromBottom = true;
        break;
    case 0x0B41: // DIBStretchBlt
        if (words == 10) { // no bitmap: a pattern operation
            b.rop = p.u32(0);
            b.dest = QRect(p.s(9), p.s(8), p.s(7), p.s(6));
            m_sink.blt(b);
            return;
        }
        if (!p.need(20))
            return;
        b.rop = p.u32(0);
        b.source = QRectF(p.s(5), p.s(4), p.s(3), p.s(2));
        b.dest = QRect(p.s(9), p.s(8), p.s(7), p.s(6));
        dibAt = 20;
        break;
    case 0x0940: // DIBBitBlt
        if (words == 8) {
            b.rop = p.u32(0);
            b.dest = QRect(p.s(7), p.s(6), p.s(5), p.s(4));
            m_sink.blt(b);
            return;
        }
        if (!p.need(16))
            return;
        b.rop = p.u32(0);
        b.dest = QRect(p.s(7), p.s(6), p.s(5), p.s(4));
        // This operation does not stretch, so the source takes its size from the destination.
        b.source = QRectF(p.s(3), p.s(2), p.s(5), p.s(4));
        dibAt = 16;
        break;
    case 0x0D33: // SetDIBitsToDevice
        if (!p.need(18))
            return;
        // The record has no raster operation of its own; it is a plain copy.
        b.rop = SrcCopy;
        b.source = QRectF(p.s(4), p.s(3), p.s(6), p.s(5));
        b.dest = QRect(p.s(8), p.s(7), p.s(6), p.s(5));
        dibAt = 18;
        fromBottom = true;
        break;
    default: return;
    }
    // Two of the functions carry a colour usage word, at different places; for the others it is 0.
    const quint32 usage = function == 0x0F43 ? p.u(2) : function == 0x0D33 ? p.u(0) : 0;
    bool bottomUp = true;
    // The size and direction are found before any pixels are decoded, so a bitmap without a usable
    // size ends here.
    const QSize bitmap = MetafileDib::sizePacked(p.data + dibAt, p.size - dibAt, usage, &bottomUp);
    if (bitmap.isEmpty())
        return;
    // These two functions count the source's y from the bottom of a bottom-up bitmap, while the
    // decoded image counts from the top. With 100 rows, y 10 and height 30, the top becomes 100 -
    // 10 - 30 = 60.
    if (fromBottom && bottomUp)
        b.source.moveTop(bitmap.height() - b.source.y() - b.source.height());
    // The callback decodes the part it is asked for with the selected palette; nothing is drawn
    // when this fails.
    if (decodeShownPart(m_sink, b, bitmap, [&](const QRect& part) {
            return MetafileDib::decodePacked(p.data + dibAt, p.size - dibAt, usage, nullptr, palette(), part);
        }))
        m_sink.blt(b);
}

MetafileRegion Reader::region(const Params& p) const
{
    MetafileRegion r;
    if (!p.need(22))
        return r;
    // Word 5 is the number of scans, words 7 to 10 the box, and the scans start at word 11. A
    // record too short for this header gives an empty region.
    const qint64 scans = p.s(5);
    const QRect bbox(QPoint(p.s(7), p.s(8)), QPoint(p.s(9), p.s(10)));
    qint64 at = 11;
    for (qint64 k = 0; k < scans; ++k) {
        // A scan cut off by the record's end stops the reading, but the rectangles found so far
        // are kept.
        if (!p.need(2 * at + 6))
            break;
        const qint64 count = p.u(at);
        const int top = p.s(at + 1), bottom = p.s(at + 2);
        // Covers the x values and the count repeated behind them.
        if (!p.need(2 * (at + 3 + count) + 2))
            break;
        // The x values are pairs of left and right edges; an odd last one has no partner and is
        // ignored.
        for (qint64 i = 0; i + 1 < count; i += 2) {
            const int left = p.s(at + 3 + i), right = p.s(at + 4 + i);
            if (right > left && bottom > top)
                r.rects.push_back(QRect(left, top, right - left, bottom - top));
        }
        // Three leading words, the x values and the closing count: a scan of one rectangle
        // advances by 6.
        at += 3 + count + 1;
    }
    // Without scans the box itself is the region. A negative number of scans gives an empty
    // region.
    if (scans == 0 && bbox.right() > bbox.left() && bbox.bottom() > bbox.top())
        r.rects.push_back(QRect(bbox.left(), bbox.top(), bbox.right() - bbox.left(), bbox.bottom() - bbox.top()));
    return r;
}

void Reader::record(quint16 function, const Params& p)
{
    MetafileSink& s = m_sink;
    std::vector<QPoint> pts;
    // Each case asks for the bytes it reads, so a record that is too short is passed over and
    // playing goes on with the next.
    auto need = [&](qint64 bytes) { return p.need(bytes); };
    switch (function) {
    case 0x0102: if (need(2)) s.setBkMode(p.s(0)); break;
    case 0x0103: // the records are played through their window: only its two kinds are taken
        if (need(2) && (p.s(0) == MmIsotropic || p.s(0) == MmAnisotropic))
            s.setMapMode(p.s(0));
        break;
    case 0x0104: if (need(2)) s.setRop2(p.s(0)); break;
    case 0x0105: break; // relative or absolute coordinates: every record here is absolute
    case 0x0106: if (need(2)) s.setPolyFillMode(p.s(0)); break;
    case 0x0107: if (need(2)) s.setStretchBltMode(p.s(0)); break;
    case 0x0108: if (need(2)) s.setTextCharExtra(p.s(0)); break;
    case 0x020A: if (need(4)) s.setTextJustification(p.u(1), p.u(0)); break;
    case 0x012E: if (need(2)) s.setTextAlign(p.u(0)); break;
    case 0x0201: if (need(4)) s.setBkColor(p.u32(0)); break;
    case 0x0209: if (need(4)) s.setTextColor(p.u32(0)); break;
    case 0x020B:
        if (need(4)) {
            // Stored y first, so the word indices are swapped here and in most cases below.
            m_windowOrg = QPoint(p.s(1), p.s(0));
            s.setWindowOrg(m_windowOrg.x(), m_windowOrg.y());
        }
        break;
    case 0x020F:
        if (need(4)) {
            // An origin of 100, 50 and an offset of 20, 10 are sent to the sink as 120, 60.
            m_windowOrg += QPoint(p.s(1), p.s(0));
            s.setWindowOrg(m_windowOrg.x(), m_windowOrg.y());
        }
        break;
    case 0x020C: if (need(4)) s.setWindowExt(p.s(1), p.s(0)); break;
    // The words are stored in reverse: y divisor, y factor, x divisor, x factor.
    case 0x0410: if (need(8)) s.scaleWindowExt(p.s(3), p.s(2), p.s(1), p.s(0)); break;
    case 0x0213: if (need(4)) s.lineTo(QPoint(p.s(1), p.s(0))); break;
    case 0x0214: if (need(4)) s.moveTo(QPoint(p.s(1), p.s(0))); break;
    case 0x0220: if (need(4)) s.offsetClipRgn(p.s(1), p.s(0)); break;
    case 0x0415: if (need(8)) s.excludeClipRect(p.box(0)); break;
    case 0x0416: if (need(8)) s.intersectClipRect(p.box(0)); break;
    case 0x041F: if (need(8)) s.setPixel(QPoint(p.s(3), p.s(2)), p.u32(0)); break;
    case 0x0418: if (need(8)) s.ellipse(p.box(0)); break;
    case 0x041B: if (need(8)) s.rectangle(p.box(0)); break;
    // The corner ellipse's height and width come before the box, which therefore starts at word 2.
    case 0x061C: if (need(12)) s.roundRect(p.box(2), QSize(p.s(1), p.s(0))); break;
    case 0x0817: case 0x081A: case 0x0830:
        // The end point is stored first, then the start point, then the box from word 4; the sink
        // is given start before end.
        if (need(16)) {
            const ArcKind k = function == 0x0817 ? ArcKind::Arc : function == 0x081A ? ArcKind::Pie : ArcKind::Chord;
            s.arc(k, p.box(4), QPoint(p.s(3), p.s(2)), QPoint(p.s(1), p.s(0)));
        }
        break;
    case 0x0324: if (points(p, 0, pts)) s.polygon(pts); break;
    case 0x0325: if (points(p, 0, pts)) s.polyline(pts); break;
    case 0x0538: {
        if (!need(2))
            break;
        const qint64 n = p.s(0);
        if (n < 0 || !need(2 + 2 * n))
            break;
        // The points begin behind the list of counts. For polygons of 3 and 4 points, at starts at
        // 3, moves to 9 and ends at 17.
        qint64 at = 1 + n;
        std::vector<std::vector<QPoint>> polys(static_cast<size_t>(n));
        bool ok = true;
        for (qint64 k = 0; k < n && ok; ++k) {
            const qint64 c = p.s(1 + k);
            // One count that is negative or runs past the record drops the whole shape, so no
            // partial set of polygons is drawn.
            if (c < 0 || !need(2 * at + 4 * c)) {
                ok = false;
                break;
            }
            for (qint64 i = 0; i < c; ++i)
                polys[size_t(k)].push_back(QPoint(p.s(at + 2 * i), p.s(at + 2 * i + 1)));
            at += 2 * c;
        }
        if (ok)
            s.polyPolygon(polys);
        break;
    }
    case 0x001E:
        s.saveDC();
        // Saved in step with the sink's saveDC, so that later offsets start from the origin the
        // sink has restored.
        m_savedOrg.push_back(m_windowOrg);
        break;
    case 0x0127:
        if (need(2)) {
            const int n = p.s(0);
            s.restoreDC(n);
            // A negative number counts back from the latest save, a positive one is the level
            // counted from 1. With three saves, -1 means index 2 and 1 means index 0. The saves
            // from the target on are dropped; 0 or a level that does not exist leaves the origin
            // as it is.
            const qint64 target = n < 0 ? qint64(m_savedOrg.size()) + n : qint64(n) - 1;
            if (n != 0 && target >= 0 && target < qint64(m_savedOrg.size())) {
                m_windowOrg = m_savedOrg[size_t(target)];
                m_savedOrg.resize(size_t(target));
            }
        }
        break;
    case 0x0521: text(p, false); break;
    case 0x0A32: text(p, true); break;
    case 0x061D: // PatBlt
        if (need(12)) {
            MetafileBlt b;
            b.rop = p.u32(0);
            b.dest = QRect(p.s(5), p.s(4), p.s(3), p.s(2));
            s.blt(b);
        }
        break;
    case 0x0F43: case 0x0B41: case 0x0940: case 0x0D33: dibBlt(function, p); break;

    // Objects: each creation takes the lowest free slot, also when it cannot be used.
    case 0x02FA: {
        const int i = allocate(Slot::Object);
        if (i >= 0 && need(10)) {
            MetafilePen pen;
            pen.style = p.u(0);
            pen.width = p.s(1);
            // The width is stored as a point in words 1 and 2. Its y is not used, so the colour
            // starts at word 3.
            pen.color = p.u32(3);
            // The sink's number is the slot plus one, here and in the select and delete records;
            // they must agree.
            s.createPen(quint32(i) + 1, pen);
        }
        break;
    }
    case 0x02FC: {
        const int i = allocate(Slot::Object);
        if (i >= 0 && need(8)) {
            MetafileBrush b;
            b.style = p.u(0);
            b.color = p.u32(1);
            b.hatch = p.u(3);
            s.createBrush(quint32(i) + 1, b);
        }
        break;
    }
    case 0x0142: {
        const int i = allocate(Slot::Object);
        if (i >= 0 && need(4)) {
            MetafileBrush b;
            b.style = BsDibPatternPt;
            // The sink answers how much of the pattern it needs, from the size alone, and no more
            // than that is decoded.
            const QSize shown = s.shownPattern(MetafileDib::sizePacked(p.data + 4, p.size - 4, p.u(1)));
            if (!shown.isEmpty())
                b.pattern = MetafileDib::decodePacked(p.data + 4, p.size - 4, p.u(1), nullptr, palette(),
                                                      QRect(QPoint(0, 0), shown));
            // A pattern that gives no image becomes a solid black brush, so that selecting the
            // slot still finds a brush.
            if (b.pattern.isNull()) {
                b.style = BsSolid;
                b.color = 0;
            }
            s.createBrush(quint32(i) + 1, b);
        }
        break;
    }
    case 0x01F9: { // pattern brush from a device-dependent bitmap: drawn as mid grey
        const int i = allocate(Slot::Object);
        if (i >= 0) {
            MetafileBrush b;
            b.color = 0x808080;
            s.createBrush(quint32(i) + 1, b);
        }
        break;
    }
    case 0x02FB: {
        const int i = allocate(Slot::Object);
        if (i >= 0 && need(18)) {
            MetafileFont f;
            f.height = p.s(0);
            f.width = p.s(1);
            f.escapement = p.s(2);
            f.orientation = p.s(3);
            f.weight = p.s(4);
            f.readStyleBytes(p.data + 10);
            // The face name starts after five words and eight style bytes. It takes at most 32
            // bytes and may lack a closing zero, so its length comes from the record and is then
            // cut at the first zero.
            QByteArray face(p.data + 18, qsizetype(std::min<qint64>(32, p.size - 18)));
            const qsizetype nul = face.indexOf('\0');
            if (nul >= 0)
                face.truncate(nul);
            // Faces of character sets 128 and 1 are decoded as code page 932, the others as
            // Latin-1.
            f.face = (f.charset == 128 || f.charset == 1) ? Cp932::decode(face) : QString::fromLatin1(face);
            s.createFont(quint32(i) + 1, f);
        }
        break;
    }
    case 0x00F7: {
        const int i = allocate(Slot::Palette);
        std::vector<uint32_t> entries;
        // If the entries are cut short or the budget refuses them, the slot stays taken with an
        // empty palette, so later objects keep their numbers.
        if (i >= 0 && paletteEntries(p, entries) && m_paletteBudget.resize(0, entries.size())) {
            m_slots[size_t(i)].palette = entries;
            s.createPalette(quint32(i) + 1, entries);
        }
        break;
    }
    case 0x0234:
        if (need(2)) {
            const quint16 i = p.u(0);
            // A slot that holds something else leaves the selected palette unchanged.
            if (const SlotData* d = slot(i); d && d->kind == Slot::Palette) {
                m_palette = i;
                s.selectPalette(quint32(i) + 1);
            }
        }
        break;
    case 0x0037: case 0x0436: { // entries of the selected palette set (or animated)
        std::vector<uint32_t> entries;
        if (m_palette >= 0 && paletteEntries(p, entries)) {
            std::vector<uint32_t>& own = m_slots[size_t(m_palette)].palette;
            // Entries past the palette's end are not stored: four entries from 14 on change two in
            // a palette of 16. The palette keeps its size.
            for (size_t k = 0; k < entries.size() && p.u(0) + k < own.size(); ++k)
                own[p.u(0) + k] = entries[k];
            s.setPaletteEntries(quint32(m_palette) + 1, p.u(0), entries);
        }
        break;
    }
    case 0x0139:
        if (need(2) && m_palette >= 0) {
            std::vector<uint32_t>& own = m_slots[size_t(m_palette)].palette;
            const size_t size = p.u(0);
            // The budget is asked before the palette grows. Entries gained by resizing are black
            // until they are set.
            if (m_paletteBudget.resize(own.size(), size)) {
                own.resize(size, 0);
                s.resizePalette(quint32(m_palette) + 1, p.u(0));
            }
        }
        break;
    case 0x06FF: {
        const int i = allocate(Slot::Region);
        if (i >= 0) {
            m_slots[size_t(i)].region = region(p);
            // Selecting a region that covers nothing returns to no clip, as it always has here.
            m_slots[size_t(i)].region.none = m_slots[size_t(i)].region.rects.empty();
        }
        break;
    }
    case 0x012D:
        if (need(2)) {
            const quint16 i = p.u(0);
            if (const SlotData* d = slot(i)) {
                // A region can be selected by this record too and then replaces the clip. Palettes
                // are left to their own record.
                if (d->kind == Slot::Region)
                    s.selectClipRegion(d->region, RgnCopy);
                else if (d->kind == Slot::Object)
                    s.selectObject(quint32(i) + 1);
            }
        }
        break;
    case 0x012C:
        if (need(2)) {
            if (const SlotData* d = slot(p.u(0)); d && d->kind == Slot::Region)
                s.selectClipRegion(d->region, RgnCopy);
        }
        break;
    case 0x01F0:
        if (need(2)) {
            const quint16 i = p.u(0);
            if (i < m_slots.size() && m_slots[i].kind != Slot::Free) {
                // The sink was never told of regions, so it is asked to delete only the other
                // kinds.
                if (m_slots[i].kind == Slot::Object || m_slots[i].kind == Slot::Palette)
                    s.deleteObject(quint32(i) + 1);
                // Later bitmaps must not use the palette of a freed slot, so they go back to the
                // standard colours.
                if (m_palette == int(i))
                    m_palette = -1;
                m_paletteBudget.release(m_slots[i].palette.size());
                m_slots[i] = SlotData();
            }
        }
        break;
    case 0x0228:
        if (need(4)) {
            const SlotData* r = slot(p.u(0));
            const SlotData* b = slot(p.u(1));
            // Both slots must hold the right kind, or nothing is drawn. The region goes to the
            // sink as data, the brush by its number.
            if (r && b && r->kind == Slot::Region && b->kind == Slot::Object)
                s.fillRegion(r->region, quint32(p.u(1)) + 1);
        }
        break;
    case 0x0429:
        if (need(8)) {
            const SlotData* r = slot(p.u(0));
            const SlotData* b = slot(p.u(1));
            // The last two words are the frame's height and then its width.
            if (r && b && r->kind == Slot::Region && b->kind == Slot::Object)
                s.frameRegion(r->region, quint32(p.u(1)) + 1, p.s(3), p.s(2));
        }
        break;
    case 0x012A: case 0x012B:
        if (need(2)) {
            if (const SlotData* r = slot(p.u(0)); r && r->kind == Slot::Region) {
                if (function == 0x012A)
                    s.invertRegion(r->region);
                else
                    s.paintRegion(r->region);
            }
        }
        break;
    default: break; // escapes, palettes and records this player does not know are skipped
    }
}

} // namespace

namespace WmfReader {

bool readPlaceable(const char* data, qint64 size, WmfPlaceable& placeable)
{
    // The size is tested first, so that the key is not read past the end of the data.
    if (size < PlaceableSize || qFromLittleEndian<quint32>(data) != PlaceableKey)
        return false;
    const int l = qFromLittleEndian<qint16>(data + 6), t = qFromLittleEndian<qint16>(data + 8);
    const int r = qFromLittleEndian<qint16>(data + 10), b = qFromLittleEndian<qint16>(data + 12);
    // The box is given by its edges and may have a negative size when they are reversed. The units
    // per inch are passed on as stored, also when zero.
    placeable.box = QRect(l, t, r - l, b - t);
    placeable.unitsPerInch = qFromLittleEndian<quint16>(data + 14);
    return true;
}

bool readHeader(const char* data, qint64 size, qint64& declaredBytes, int& objects)
{
    if (size < HeaderSize)
        return false;
    const quint16 type = qFromLittleEndian<quint16>(data);
    const quint16 headerWords = qFromLittleEndian<quint16>(data + 2);
    if ((type != 1 && type != 2) || headerWords != 9)
        return false;
    // The header counts words. The value is widened before it is doubled, so a large count cannot
    // overflow 32 bits.
    declaredBytes = qint64(qFromLittleEndian<quint32>(data + 6)) * 2;
    objects = qFromLittleEndian<quint16>(data + 10);
    return declaredBytes >= HeaderSize;
}

void play(const QByteArray& records, MetafileSink& sink)
{
    const char* data = records.constData();
    const qint64 n = records.size();
    qint64 declared = 0;
    int objects = 0;
    // The declared length only has to pass the header's test; the loop below is bounded by the
    // bytes really present.
    if (!readHeader(data, n, declared, objects))
        return;
    Reader reader(sink, objects);
    qint64 offset = HeaderSize;
    while (offset + 6 <= n) {
        const qint64 size = qint64(qFromLittleEndian<quint32>(data + offset)) * 2;
        const quint16 function = qFromLittleEndian<quint16>(data + offset + 4);
        // A size under 6 bytes could not hold its own head, and 0 would keep the loop in place for
        // ever. A record longer than the rest of the data ends the playing, as does function 0,
        // the end record; what was drawn before stays.
        if (size < 6 || size > n - offset || function == 0)
            return;
        // The parameters begin after the 4 bytes of size and 2 of function, so their size may be
        // 0.
        reader.record(function, Params{data + offset + 6, size - 6});
        offset += size;
    }
}

} // namespace WmfReader
