/*
 * Turns the drawing of a painter into the records of a 16-bit Windows metafile. State changes are
 * stored in updateState and written later: a shape first brings the clip, mix mode, pen and brush
 * of the metafile up to date, then appends its own record. The last values written are remembered,
 * so unchanged state adds no records. Fills and wide outlines end in one polygon record, thin
 * outlines in polylines, images in a bitmap record. The headers hold totals known only at the end,
 * so finish puts them in front of the collected records and must come last.
 */
#include "platform/WmfPaintDevice.h"

#include "platform/EmfPaintDevice.h"
#include "platform/MetafileDib.h"
#include "platform/MetafileSink.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

using namespace MetafileConst;

namespace {

// The largest signed 16-bit value. It bounds coordinates and bitmap sides, and the choice of scale
// starts from it.
constexpr int kLimit = 32767;




// The parameters of one record, in 16-bit words.
class Params {
public:
    // Keeps the low 16 bits, so a negative coordinate is stored in two's complement: -1 becomes
    // 0xFFFF.
    Params& w(int v) { m_words.push_back(quint16(v)); return *this; }
    // The low word goes first, which makes the two words a little-endian 32-bit value once rec has
    // written them.
    Params& u32(uint32_t v) { return w(int(v & 0xFFFF)).w(int(v >> 16)); }
    Params& bytes(const QByteArray& b)
    {
        // Pairs the bytes low byte first, so that rec writes them out in their original order. An
        // odd last byte is filled up with a zero, since records are whole words.
        for (qsizetype i = 0; i < b.size(); i += 2)
            w(quint8(b[i]) | (i + 1 < b.size() ? quint8(b[i + 1]) << 8 : 0));
        return *this;
    }
    const std::vector<quint16>& words() const { return m_words; }

private:
    std::vector<quint16> m_words;
};

} // namespace

class WmfPaintEngine : public QPaintEngine {
public:
    explicit WmfPaintEngine(QSize pixels)
        : QPaintEngine(QPaintEngine::PrimitiveTransform | QPaintEngine::PatternTransform | QPaintEngine::PixmapTransform
                       | QPaintEngine::PainterPaths | QPaintEngine::RasterOpModes | QPaintEngine::PatternBrush
                       | QPaintEngine::ConstantOpacity | QPaintEngine::BrushStroke)
        , m_pixels(pixels)
    {
        // Units per inch: as many as the 16-bit range allows for the picture's longer side, at
        // most sixteen to the pixel, at least one to the inch.
        const qint64 side = std::max(pixels.width(), pixels.height());
        // Examples: a side of 1000 pixels would allow 3145 units per inch and is held at 1536,
        // sixteen to the pixel. A side of 4000 gives 786, or 8.1875 units to the pixel, and the
        // far edge lands on 32750, still inside the range.
        m_unitsPerInch = int(std::clamp<qint64>(qint64(kLimit) * 96 / std::max<qint64>(side, 1), 1, 16 * 96));
        m_scale = m_unitsPerInch / 96.0;
        // These records are written at construction so that they precede all drawing. Here, as in
        // the other records with coordinate pairs outside point lists, y is stored before x.
        rec(0x020B, Params().w(0).w(0));                                            // window origin
        rec(0x020C, Params().w(units(pixels.height())).w(units(pixels.width())));   // window extent
        rec(0x0102, Params().w(BkTransparent));
    }

    bool begin(QPaintDevice*) override
    {
        // A new painter starts without a clip, but the records may still have the last painter's
        // region selected; the dirty flag makes the next shape write a fresh one. Records, slots
        // and the selected pen and brush carry on, so several painters can add to one picture.
        m_clip.reset();
        m_clipEnabled = false;
        m_dirtyClip = true;
        return true;
    }

    bool end() override { return true; }

    Type type() const override { return EmfPaintDevice::EngineType; }

    void updateState(const QPaintEngineState& state) override
    {
        const DirtyFlags f = state.state();
        if (f & DirtyPen) m_pen = state.pen();
        if (f & DirtyBrush) m_brush = state.brush();
        if (f & DirtyTransform) m_transform = state.transform();
        if (f & DirtyCompositionMode) m_mode = state.compositionMode();
        // Clips are mapped to device pixels with the transform in force when they are set, so a
        // later change of transform does not move them.
        if (f & DirtyClipRegion)
            CombineClip(m_clip, state.transform().map(state.clipRegion()), state.clipOperation());
        if (f & DirtyClipPath)
            CombineClip(m_clip, ClipPathRegion(state.transform().map(state.clipPath()), m_pixels), state.clipOperation());
        if (f & DirtyClipEnabled)
            m_clipEnabled = state.isClipEnabled();
        // The region record itself waits for prepareClip, so several clip changes between two
        // shapes cost one record.
        if (f & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled))
            m_dirtyClip = true;
    }

    void drawPath(const QPainterPath& path) override
    {
        // The fill comes first, so that the outline lies on top of it.
        if (m_brush.style() != Qt::NoBrush)
            fill(m_transform.map(path), m_brush);
        if (m_pen.style() == Qt::NoPen)
            return;
        // The pen's width in device pixels. The root of the determinant is the mean scale of the
        // transform: scaling by 4 and 9 gives 36, so a pen 0.5 wide becomes 3 pixels wide. A
        // cosmetic pen keeps its width.
        const qreal width = m_pen.isCosmetic() ? m_pen.widthF() : m_pen.widthF() * std::sqrt(std::abs(m_transform.determinant()));
        if (width <= 1) {
            // As in an enhanced metafile, a line of the painter covers the pixels from its
            // coordinates on, which the player's pen is centred on: half a pixel up and left.
            const QTransform shifted = m_transform * QTransform::fromTranslate(-0.5, -0.5);
            for (const QPolygonF& line : path.toSubpathPolygons(shifted))
                polyline(line);
        } else {
            // The path is mapped before it is stroked, so the copied pen has to carry the width
            // already scaled to device pixels.
            QPen pen = m_pen;
            pen.setCosmetic(false);
            pen.setWidthF(width);
            QPainterPath outline = QPainterPathStroker(pen).createStroke(m_transform.map(path));
            // A stroke's outline overlaps itself where the line crosses or turns; the odd-even
            // rule would leave holes there.
            outline.setFillRule(Qt::WindingFill);
            fill(outline, m_pen.brush());
        }
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QPainterPath path;
        path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        for (int i = 0; i < count; ++i)
            i == 0 ? path.moveTo(points[i]) : path.lineTo(points[i]);
        if (mode != PolylineMode) {
            path.closeSubpath();
            drawPath(path);
            return;
        }
        // An open line must not be filled, so the brush is put aside while drawPath runs. It has
        // to be put back, because updateState sets it again only when the painter's brush changes.
        const QBrush brush = m_brush;
        m_brush = Qt::NoBrush;
        drawPath(path);
        m_brush = brush;
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        const QRect source = sr.toAlignedRect().intersected(image.rect());
        if (source.isEmpty())
            return;
        const QRectF device = m_transform.mapRect(r);
        const QPoint tl = point(device.topLeft()), br = point(device.bottomRight());
        // An image that rounds to no width or height in units is skipped. The clip is tested last,
        // so a skipped image writes no region record.
        if (tl.x() == br.x() || tl.y() == br.y() || !prepareClip())
            return;
        // The part of the image drawn, in 32 bits, as the device-independent bitmap; one
        // larger than the records' sizes can say is reduced to fit them.
        QImage part = image.copy(source).convertToFormat(QImage::Format_RGB32);
        if (part.width() > kLimit || part.height() > kLimit)
            part = part.scaled(QSize(kLimit, kLimit), Qt::KeepAspectRatio, Qt::FastTransformation);
        const MetafileDib::Encoded dib = MetafileDib::encode(part);
        // The words run in the order operation, colour usage, source height, width, y and x, then
        // destination height, width, y and x, followed by the bitmap's header and pixels.
        rec(0x0F43, Params().u32(MetafileRopOf(m_mode)).w(0).w(part.height()).w(part.width()).w(0).w(0)
                        .w(br.y() - tl.y()).w(br.x() - tl.x()).w(tl.y()).w(tl.x()).bytes(dib.info).bytes(dib.bits));
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The glyphs' outlines, filled with the pen's colour, through drawPath.
        QPaintEngine::drawTextItem(p, item);
    }

    // Call it once: it appends the end record to the collected ones, and a second call would
    // append another.
    QByteArray finish(QSize pixels)
    {
        // Function 0 without parameters marks the end; a player stops there.
        rec(0x0000, Params());
        QByteArray out;
        const auto put16 = [&out](int v) { char b[2]; qToLittleEndian<quint16>(quint16(v), b); out.append(b, 2); };
        const auto put32 = [&out](uint32_t v) { char b[4]; qToLittleEndian<quint32>(v, b); out.append(b, 4); };
        // The placeable header: key, no handle, the box in units, units per inch, checksum.
        put32(0x9AC6CDD7u);
        put16(0);
        put16(0);
        put16(0);
        put16(units(pixels.width()));
        put16(units(pixels.height()));
        put16(m_unitsPerInch);
        put32(0);
        quint16 sum = 0;
        // The checksum is the exclusive or of the ten words before it: two of the key, one handle,
        // four of the box, one of units and two of zero.
        for (int i = 0; i < 10; ++i)
            sum ^= qFromLittleEndian<quint16>(out.constData() + 2 * i);
        put16(sum);
        // The metafile header: in memory, nine words, version 3.
        put16(1);
        put16(9);
        put16(0x0300);
        // Sizes are in words: nine of this header and the records after it. The placeable header
        // is not counted.
        put32(uint32_t(9 + m_records.size() / 2));
        // Slots are reused, so the length of the table is the largest number of objects that exist
        // at one time.
        put16(int(m_slots.size()));
        put32(m_largest);
        put16(0);
        return out + m_records;
    }

private:
    int units(qreal pixels) const
    {
        const qreal u = pixels * m_scale;
        // NaN passes through clamp unchanged and has no integer value, so it is caught first.
        // Clamping precedes rounding, to keep lround within its range.
        if (std::isnan(u))
            return 0;
        return int(std::lround(std::clamp<qreal>(u, -kLimit, kLimit)));
    }
    QPoint point(const QPointF& device) const { return QPoint(units(device.x()), units(device.y())); }

    void rec(quint16 function, const Params& params)
    {
        // The size counts words, including its own two and the function's one: the end record has
        // size 3, a window origin 5.
        const uint32_t size = uint32_t(3 + params.words().size());
        char head[6];
        qToLittleEndian<quint32>(size, head);
        qToLittleEndian<quint16>(function, head + 4);
        m_records.append(head, 6);
        for (quint16 w : params.words()) {
            char b[2];
            qToLittleEndian<quint16>(w, b);
            m_records.append(b, 2);
        }
        m_largest = std::max(m_largest, size);
    }

    // Objects take the lowest free slot of the table, as players assign them.
    int create(quint16 function, const Params& params)
    {
        const auto free = std::find(m_slots.begin(), m_slots.end(), false);
        // With no free slot, the search ends at the table's end, and the distance is the index of
        // the slot about to be added.
        const int slot = int(free - m_slots.begin());
        if (free == m_slots.end())
            m_slots.push_back(true);
        else
            *free = true;
        rec(function, params);
        return slot;
    }
    void remove(int slot)
    {
        rec(0x01F0, Params().w(slot));
        m_slots[size_t(slot)] = false;
    }

    // Selects a new object in place of the one in *current, which is deleted then.
    void replace(int& current, quint16 function, const Params& params)
    {
        // The new object is made while the old one still holds its slot, because an object should
        // not be deleted while selected. With the pen in slot 0 and the brush in slot 1, a new pen
        // takes slot 2, and slot 0 is free afterwards.
        const int slot = create(function, params);
        rec(0x012D, Params().w(slot));
        if (current >= 0)
            remove(current);
        current = slot;
    }

    void selectPen(bool none)
    {
        uint32_t style = PsNull;
        if (!none) {
            switch (m_pen.style()) {
            case Qt::DashLine: style = PsDash; break;
            case Qt::DotLine: style = PsDot; break;
            case Qt::DashDotLine: style = PsDashDot; break;
            case Qt::DashDotDotLine: style = PsDashDotDot; break;
            default: style = PsSolid; break;
            }
        }
        // A null pen gets colour 0 whatever the painter's pen is, so successive fills find it
        // unchanged and write no new pen.
        const uint32_t color = none ? 0 : MetafileColorRef(m_pen.color());
        if (m_penSlot >= 0 && style == m_penStyle && color == m_penColor)
            return;
        // Width 0 asks Windows for a line one device pixel wide, however the units are scaled.
        replace(m_penSlot, 0x02FA, Params().w(int(style)).w(0).w(0).u32(color));
        m_penStyle = style;
        m_penColor = color;
    }

    void selectBrush(const QBrush& brush)
    {
        const Qt::BrushStyle s = brush.style();
        if (s == Qt::TexturePattern && !brush.textureImage().isNull()) {
            const QImage pattern = brush.textureImage();
            // The image's cache key stands for its contents, so filling again with the same image
            // does not encode it again.
            if (m_brushSlot >= 0 && m_brushKey == pattern.cacheKey())
                return;
            const MetafileDib::Encoded dib = MetafileDib::encode(pattern.convertToFormat(QImage::Format_RGB32));
            replace(m_brushSlot, 0x0142, Params().w(int(BsDibPatternPt)).w(0).bytes(dib.info).bytes(dib.bits));
            m_brushKey = pattern.cacheKey();
            return;
        }
        // Styles not singled out below, such as the dense patterns, are recorded as solid in the
        // brush's colour.
        uint32_t style = BsSolid, hatch = 0;
        QColor color = brush.color();
        if (s >= Qt::HorPattern && s <= Qt::DiagCrossPattern) {
            static const uint32_t hatches[] = {HsHorizontal, HsVertical, HsCross, HsBDiagonal, HsFDiagonal, HsDiagCross};
            style = BsHatched;
            // The table follows the order of Qt's styles: CrossPattern lies two after HorPattern
            // and picks HsCross.
            hatch = hatches[s - Qt::HorPattern];
        } else if (s >= Qt::LinearGradientPattern && s <= Qt::ConicalGradientPattern && brush.gradient()
                   && !brush.gradient()->stops().isEmpty()) {
            // The format has no gradient brush, so the colour of the first stop stands in for the
            // gradient.
            color = brush.gradient()->stops().first().second;
        }
        // Style, hatch and colour are packed into separate bits and the sum is turned negative,
        // which keeps it apart from the image keys that share m_brushKey.
        const qint64 key = -1 - (qint64(style) << 40 | qint64(hatch) << 32 | MetafileColorRef(color));
        if (m_brushSlot >= 0 && m_brushKey == key)
            return;
        replace(m_brushSlot, 0x02FC, Params().w(int(style)).u32(MetafileColorRef(color)).w(int(hatch)));
        m_brushKey = key;
    }

    void prepareMix()
    {
        const int rop = MetafileRop2Of(m_mode);
        if (rop != m_rop2) {
            rec(0x0104, Params().w(rop).w(0));
            m_rop2 = rop;
        }
    }

    void fill(const QPainterPath& device, const QBrush& brush)
    {
        const QPainterPath p = CutToNearDevice(device, m_pixels);
        const QList<QPolygonF> polygons = p.toSubpathPolygons();
        // These tests come before any state record, so a fill that draws nothing leaves the
        // metafile unchanged.
        if (polygons.isEmpty() || !prepareClip())
            return;
        prepareMix();
        selectPen(true);
        selectBrush(brush);
        const int mode = p.fillRule() == Qt::WindingFill ? Winding : Alternate;
        if (mode != m_fillMode) {
            rec(0x0106, Params().w(mode).w(0));
            m_fillMode = mode;
        }
        // The record holds the number of polygons, the point count of each, then all points. Two
        // closed triangles of four points make 1 + 2 + 16 = 19 words.
        Params params;
        params.w(int(polygons.size()));
        for (const QPolygonF& polygon : polygons)
            params.w(int(polygon.size()));
        for (const QPolygonF& polygon : polygons)
            for (const QPointF& pt : polygon) {
                const QPoint u = point(pt);
                params.w(u.x()).w(u.y());
            }
        // A null pen draws nothing round the polygons; their right and bottom edges stay
        // outside the fill as they would for the painter.
        rec(0x0538, params);
    }

    void polyline(const QPolygonF& device)
    {
        if (device.size() < 2 || !prepareClip())
            return;
        prepareMix();
        selectPen(false);
        // Long lines are split into records that share an end point, so no segment is lost. With
        // 20000 points they cover 0 to 8000, 8000 to 16000 and 16000 to 19999. The loop's
        // condition avoids a last record of a single point.
        for (qsizetype start = 0; start + 1 < device.size(); start += 8000) {
            const qsizetype n = std::min<qsizetype>(device.size() - start, 8001);
            Params params;
            params.w(int(n));
            for (qsizetype i = start; i < start + n; ++i) {
                const QPoint u = point(device[i]);
                params.w(u.x()).w(u.y());
            }
            rec(0x0325, params);
        }
    }

    // The clip as a region object, selected and deleted again (the device keeps a copy):
    // bands of rectangles in units, or the whole picture and its surroundings for no clip.
    // False when the clip leaves nothing to draw on.
    bool prepareClip()
    {
        if (!m_dirtyClip)
            return m_visible;
        m_dirtyClip = false;
        // For a picture of 100 by 50 the region without a clip runs from -100, -50 over 300 by 150
        // pixels.
        QRegion clip = m_clipEnabled && m_clip ? *m_clip : QRegion(-m_pixels.width(), -m_pixels.height(), 3 * m_pixels.width(), 3 * m_pixels.height());
        clip &= QRect(-m_pixels.width(), -m_pixels.height(), 3 * m_pixels.width(), 3 * m_pixels.height());
        // Bands of equal top and bottom, in units.
        std::vector<std::pair<std::pair<int, int>, std::vector<int>>> bands;
        // QRegion gives its rectangles from top to bottom and left to right, so those of one band
        // follow each other and comparing with the last band is enough.
        for (const QRect& r : clip) {
            const int top = units(r.top()), bottom = units(r.top() + r.height());
            const int left = units(r.left()), right = units(r.left() + r.width());
            // A thin rectangle can round to nothing where a unit is larger than a pixel.
            if (bottom <= top || right <= left)
                continue;
            if (bands.empty() || bands.back().first != std::make_pair(top, bottom))
                bands.push_back({{top, bottom}, {}});
            bands.back().second.push_back(left);
            bands.back().second.push_back(right);
        }
        // An empty clip writes no region. The one selected before stays in force, which does no
        // harm because callers draw nothing until the clip changes.
        m_visible = !bands.empty();
        if (!m_visible)
            return false;
        QRect bounds;
        for (const auto& band : bands)
            bounds |= QRect(QPoint(band.second.front(), band.first.first), QPoint(band.second.back(), band.first.second));
        Params scans;
        int maxScan = 0;
        for (const auto& [span, xs] : bands) {
            // A scan is its number of x values, top, bottom, the x values and the number again:
            // one rectangle takes six words.
            scans.w(int(xs.size())).w(span.first).w(span.second);
            for (int x : xs)
                scans.w(x);
            scans.w(int(xs.size()));
            maxScan = std::max(maxScan, int(xs.size()));
        }
        // In bytes: eleven words of region header and box, then the scans. One rectangle gives 22
        // + 12 = 34.
        const int size = 22 + 2 * int(scans.words().size());
        Params region;
        region.w(0).w(6).u32(0).w(size).w(int(bands.size())).w(maxScan);
        region.w(bounds.left()).w(bounds.top()).w(bounds.right()).w(bounds.bottom());
        for (quint16 w : scans.words())
            region.w(w);
        const int slot = create(0x06FF, region);
        rec(0x012C, Params().w(slot));
        remove(slot);
        return true;
    }

    QSize m_pixels;
    int m_unitsPerInch = 96;
    qreal m_scale = 1;
    QByteArray m_records;
    uint32_t m_largest = 0;
    // True for a slot in use; the index is the object number in the records.
    std::vector<bool> m_slots;
    int m_penSlot = -1, m_brushSlot = -1;
    uint32_t m_penStyle = 0, m_penColor = 0;
    qint64 m_brushKey = 0;
    // These start as the defaults of a fresh device context, so a picture that keeps to them needs
    // no record for either.
    int m_rop2 = R2CopyPen, m_fillMode = Alternate;
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    QPainter::CompositionMode m_mode = QPainter::CompositionMode_SourceOver;
    std::optional<QRegion> m_clip;   // device pixels
    bool m_clipEnabled = false;
    bool m_dirtyClip = true;
    bool m_visible = true;
};

// At least one pixel each way, so the window extent and the region without a clip are not empty.
// The engine is built from m_size, which the class declares first.
WmfPaintDevice::WmfPaintDevice(QSize pixels)
    : m_size(pixels.expandedTo(QSize(1, 1)))
    , m_engine(std::make_unique<WmfPaintEngine>(m_size))
{
}

// Defined here because destroying the engine needs its complete type, which the header only
// declares.
WmfPaintDevice::~WmfPaintDevice() = default;

QPaintEngine* WmfPaintDevice::paintEngine() const { return m_engine.get(); }

QByteArray WmfPaintDevice::finish() { return m_engine->finish(m_size); }

int WmfPaintDevice::metric(PaintDeviceMetric metric) const
{
    return MetafileDeviceMetric(metric, m_size);
}
