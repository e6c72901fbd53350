/*
 * Records QPainter drawing as enhanced metafile records. The painter reports state changes to
 * updateState, which only stores them; prepare() writes the changed ones just before a drawing
 * record, so state that nothing is drawn with costs no records. Coordinates are written in
 * sixteenths of a pixel, while the clip is kept in device pixels. The functions at the end
 * translate metrics, colours, raster operations and clips into metafile terms.
 */
#include "platform/EmfPaintDevice.h"

#include <QPainterPath>
#include <optional>
#include <QTextItem>

#include <algorithm>
#include <cmath>

using namespace MetafileConst;

namespace {

// Coordinates are written in sixteenths of a pixel; the world transform scales them back.
constexpr qreal kSub = 16;

// Fixed object slots, one for each kind. A new pen, brush or font reuses its slot, so the old
// object is deselected and deleted before the next is created.
constexpr uint32_t kPen = 1, kBrush = 2, kFont = 3;


// A length in sixteenths. Whatever lies farther out than any page could (a metafile played
// with absurd extents, a NaN from a degenerate transform) is held at 2^29 either way, which
// the records' 32-bit fields take, and where differences of two values still fit.
int toSub(qreal v)
{
    constexpr qreal limit = qreal(1 << 29);
    const qreal scaled = v * kSub;
    // NaN passes through clamp unchanged, and converting it to int is undefined, so it is caught
    // first.
    if (std::isnan(scaled))
        return 0;
    return int(std::round(std::clamp(scaled, -limit, limit)));
}

QPoint sub(const QPointF& p) { return QPoint(toSub(p.x()), toSub(p.y())); }



} // namespace

class EmfPaintEngine : public QPaintEngine {
public:
    // The transform features tell QPainter that this engine applies the transform itself:
    // coordinates arrive untransformed and the world transform record does the rest.
    explicit EmfPaintEngine(EmfWriter& writer)
        : QPaintEngine(QPaintEngine::PrimitiveTransform | QPaintEngine::PatternTransform | QPaintEngine::PixmapTransform
                       | QPaintEngine::PainterPaths | QPaintEngine::RasterOpModes | QPaintEngine::PatternBrush
                       | QPaintEngine::ConstantOpacity | QPaintEngine::BrushStroke)
        , m_w(writer)
    {
    }

    bool begin(QPaintDevice*) override
    {
        // Paired with restoreDC(-1) in end(), so playing the records leaves the target's state as
        // it was.
        m_w.saveDC();
        m_w.setBkMode(BkTransparent);
        // Painter text positions lie on the baseline, so the text reference point must mean the
        // same.
        m_w.setTextAlign(TaBaseline);
        m_dirtyPen = m_dirtyBrush = m_dirtyTransform = true;
        m_clip.reset();
        // The clip alone starts clean: a new recording has none, so no clip record is needed until
        // the painter sets one.
        m_clipEnabled = m_dirtyClip = false;
        return true;
    }

    bool end() override
    {
        // A selected object cannot be deleted, so stock objects take the place of all three first.
        m_w.selectObject(Stock | BlackPen);
        m_w.selectObject(Stock | WhiteBrush);
        m_w.selectObject(Stock | SystemFont);
        m_w.deleteObject(kPen);
        m_w.deleteObject(kBrush);
        m_w.deleteObject(kFont);
        m_w.restoreDC(-1);
        return true;
    }

    Type type() const override { return EmfPaintDevice::EngineType; }

    void updateState(const QPaintEngineState& state) override
    {
        const DirtyFlags f = state.state();
        if (f & DirtyPen) { m_pen = state.pen(); m_dirtyPen = true; }
        if (f & DirtyBrush) { m_brush = state.brush(); m_dirtyBrush = true; }
        if (f & DirtyTransform) { m_transform = state.transform(); m_dirtyTransform = true; }
        // Mode and opacity need no dirty flag: prepare() writes the mode each time, and opacity
        // goes out with each image.
        if (f & DirtyCompositionMode) m_mode = state.compositionMode();
        if (f & DirtyOpacity) m_opacity = state.opacity();
        // The painter hands over each clip as it is set, in the coordinates of its transform
        // at that time; the engine keeps the result in device pixels.
        if (f & DirtyClipRegion)
            CombineClip(m_clip, state.transform().map(state.clipRegion()), state.clipOperation());
        if (f & DirtyClipPath)
            CombineClip(m_clip, ClipPathRegion(state.transform().map(state.clipPath()), deviceSize()), state.clipOperation());
        if (f & DirtyClipEnabled)
            m_clipEnabled = state.isClipEnabled();
        if (f & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled))
            m_dirtyClip = true;
    }

    void drawPath(const QPainterPath& path) override
    {
        prepare();
        const bool fill = m_brush.style() != Qt::NoBrush, stroke = m_pen.style() != Qt::NoPen;
        // Fill and outline are recorded as two paths, because filling uses up the current path and
        // only the outline is shifted. The fill comes first so that the outline lies on top.
        if (fill) {
            m_w.setPolyFillMode(path.fillRule() == Qt::WindingFill ? Winding : Alternate);
            writePath(path, QPointF());
            m_w.fillPath();
        }
        if (stroke) {
            writePath(path, strokeShift());
            m_w.strokePath();
        }
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (mode != PolylineMode) {
            QPainterPath path;
            path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
            for (int i = 0; i < count; ++i)
                i == 0 ? path.moveTo(points[i]) : path.lineTo(points[i]);
            // Adds the line back to the first point when it is missing; writePath records it as an
            // ordinary line.
            path.closeSubpath();
            drawPath(path);
            return;
        }
        prepare();
        const QPointF shift = strokeShift();
        std::vector<QPoint> pts;
        pts.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            pts.push_back(sub(points[i] + shift));
        m_w.polyline(pts);
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        prepare();
        MetafileBlt b;
        // Both corners are rounded and the size is their difference, so images that share an edge
        // still meet. From 1.04 to 2.08 gives 17 to 33, a width of 16, where rounding the width
        // 1.04 alone would give 17.
        const QPoint tl = sub(r.topLeft()), br = sub(r.bottomRight());
        b.dest = QRect(tl.x(), tl.y(), br.x() - tl.x(), br.y() - tl.y());
        b.source = sr;
        b.rop = MetafileRopOf(m_mode);
        b.image = image;
        b.opacity = m_opacity;
        m_w.blt(b);
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // Glyphs placed one by one (glyph runs, vertical text) come without their characters:
        // they are recorded as their outlines, filled with the pen's colour.
        if (item.text().isEmpty()) {
            QPaintEngine::drawTextItem(p, item);
            return;
        }
        prepare();
        const QFont f = item.font();
        MetafileFont font;
        // pixelSize() is -1 for a font set in points, which is then converted at 96 per inch: 12
        // points are 16 pixels, written as -256. The negative sign asks for a character height
        // rather than a cell height.
        const qreal pixels = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96 / 72;
        font.height = -toSub(pixels);
        font.weight = int(f.weight());
        font.italic = f.italic();
        font.underline = f.underline();
        font.strikeOut = f.strikeOut();
        font.charset = 1;
        font.face = f.family();
        // The font has no dirty flag; it is created anew for each text item.
        m_w.selectObject(Stock | SystemFont);
        m_w.deleteObject(kFont);
        m_w.createFont(kFont, font);
        m_w.selectObject(kFont);
        m_w.setTextColor(MetafileColorRef(m_pen.color()));
        MetafileText t;
        t.reference = sub(p);
        t.wideText = item.text();
        m_w.textOut(t);
    }

private:
    // Must run before each drawing record, and outside a path, since it selects objects and sets
    // the clip.
    void prepare()
    {
        if (m_dirtyTransform) {
            // The scale comes first in the product, so it is applied first. With a translation of
            // 5, x = 10 is recorded as 160, scaled back to 10 and moved to 15; the other order
            // would shrink the translation too.
            m_w.setWorldTransform(QTransform::fromScale(1 / kSub, 1 / kSub) * m_transform);
            m_dirtyTransform = false;
        }
        if (m_dirtyPen) {
            MetafilePen p;
            switch (m_pen.style()) {
            case Qt::NoPen: p.style = PsNull; break;
            case Qt::DashLine: p.style = PsDash; break;
            case Qt::DotLine: p.style = PsDot; break;
            case Qt::DashDotLine: p.style = PsDashDot; break;
            case Qt::DashDotDotLine: p.style = PsDashDotDot; break;
            default: p.style = PsSolid; break;
            }
            // Only a pen with a real width becomes geometric, its width in sixteenths like the
            // coordinates, so the world transform scales it: 2 becomes 32. Round caps and joins
            // add no bits.
            if (!m_pen.isCosmetic() && m_pen.widthF() > 0) {
                p.style |= PsGeometric;
                p.style |= m_pen.capStyle() == Qt::FlatCap ? uint32_t(PsEndcapFlat) : m_pen.capStyle() == Qt::SquareCap ? uint32_t(PsEndcapSquare) : 0u;
                p.style |= m_pen.joinStyle() == Qt::BevelJoin ? uint32_t(PsJoinBevel) : m_pen.joinStyle() == Qt::MiterJoin ? uint32_t(PsJoinMiter) : 0u;
                p.width = toSub(m_pen.widthF());
            }
            p.color = MetafileColorRef(m_pen.color());
            m_w.selectObject(Stock | BlackPen);
            m_w.deleteObject(kPen);
            m_w.createPen(kPen, p);
            m_w.selectObject(kPen);
            m_dirtyPen = false;
        }
        if (m_dirtyBrush) {
            MetafileBrush b;
            const Qt::BrushStyle s = m_brush.style();
            b.color = MetafileColorRef(m_brush.color());
            if (s == Qt::NoBrush) {
                b.style = BsNull;
            } else if (s >= Qt::HorPattern && s <= Qt::DiagCrossPattern) {
                // The order follows Qt's pattern values from HorPattern on: CrossPattern is two
                // further, so it takes hatches[2], HsCross.
                static const uint32_t hatches[] = {HsHorizontal, HsVertical, HsCross, HsBDiagonal, HsFDiagonal, HsDiagCross};
                b.style = BsHatched;
                b.hatch = hatches[s - Qt::HorPattern];
            } else if (s == Qt::TexturePattern) {
                b.style = BsDibPatternPt;
                b.pattern = m_brush.textureImage();
            } else if (s >= Qt::LinearGradientPattern && s <= Qt::ConicalGradientPattern && m_brush.gradient()
                       && !m_brush.gradient()->stops().isEmpty()) {
                // A gradient is reduced to the colour of its first stop.
                b.color = MetafileColorRef(m_brush.gradient()->stops().first().second);
            }
            m_w.selectObject(Stock | WhiteBrush);
            m_w.deleteObject(kBrush);
            m_w.createBrush(kBrush, b);
            m_w.selectObject(kBrush);
            m_dirtyBrush = false;
        }
        if (m_dirtyClip) {
            MetafileRegion r;
            // The rectangles are already in device pixels, so they must not go through the world
            // transform.
            r.device = true;
            if (m_clipEnabled && m_clip) {
                for (const QRect& q : *m_clip) // a clip that covers nothing stays a region of no rectangles
                    r.rects.push_back(q);
            } else {
                r.none = true;
            }
            // Replaces the recorded clip outright, because m_clip already holds the combined
            // result.
            m_w.selectClipRegion(r, RgnCopy);
            m_dirtyClip = false;
        }
        m_w.setRop2(MetafileRop2Of(m_mode));
    }

    QSize deviceSize() const
    {
        const QPaintDevice* d = paintDevice();
        return d ? QSize(d->width(), d->height()) : QSize(65536, 65536);
    }

    void writePath(const QPainterPath& path, QPointF shift)
    {
        m_w.beginPath();
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.isMoveTo()) {
                m_w.moveTo(sub(QPointF(e) + shift));
            } else if (e.isLineTo()) {
                // A curve is three successive elements, two control points and the end point. A
                // curve at index 1 takes 1, 2 and 3; i moves to 3 and the loop goes on at 4.
                m_w.lineTo(sub(QPointF(e) + shift));
            } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                m_w.polyBezierTo({sub(QPointF(e) + shift), sub(QPointF(path.elementAt(i + 1)) + shift),
                                  sub(QPointF(path.elementAt(i + 2)) + shift)});
                i += 2;
            }
        }
        m_w.endPath();
    }

    // Where a painter's pen lies relative to the coordinates differs from the metafile's: a
    // line along x covers the pixels from x on, while the player, as the device does, centres
    // it on the pixel x stands for (x + 0.5). Outlines are recorded half a device pixel up and
    // to the left, in the painter's coordinates, so that they cover the pixels they covered;
    // fills need nothing.
    QPointF strokeShift() const
    {
        bool invertible = false;
        const QTransform inverse = m_transform.inverted(&invertible);
        // A singular transform has no inverse to express the half pixel in, so the outline stays
        // where it is.
        if (!invertible)
            return {};
        // Subtracting the mapped origin cancels the translation and leaves a pure offset. At scale
        // 2 with a translation of 10 this is -5.25 - (-5) = -0.25.
        return inverse.map(QPointF(-0.5, -0.5)) - inverse.map(QPointF(0, 0));
    }

    EmfWriter& m_w;
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    QPainter::CompositionMode m_mode = QPainter::CompositionMode_SourceOver;
    qreal m_opacity = 1;
    // No value means no clip at all, while an empty region means that nothing may be drawn.
    std::optional<QRegion> m_clip;   // device pixels
    bool m_clipEnabled = false;
    bool m_dirtyPen = true, m_dirtyBrush = true, m_dirtyTransform = true, m_dirtyClip = false;
};

// The size is at least 1 by 1. The writer's frame is in hundredths of a millimetre, so 96 pixels
// become 2540. The engine holds a reference to the writer, which must exist before it.
EmfPaintDevice::EmfPaintDevice(QSize pixels)
    : m_size(pixels.expandedTo(QSize(1, 1)))
    , m_writer(std::make_unique<EmfWriter>(QRect(QPoint(0, 0), QPoint(qRound(m_size.width() * 2540.0 / 96), qRound(m_size.height() * 2540.0 / 96)))))
    , m_engine(std::make_unique<EmfPaintEngine>(*m_writer))
{
}

EmfPaintDevice::~EmfPaintDevice() = default;

QPaintEngine* EmfPaintDevice::paintEngine() const { return m_engine.get(); }

// The painter must have ended before this call, or the records of the engine's end() would be
// lacking.
QByteArray EmfPaintDevice::finish() { return m_writer->finish(); }

int MetafileDeviceMetric(QPaintDevice::PaintDeviceMetric metric, QSize size)
{
    switch (metric) {
    case QPaintDevice::PdmWidth: return size.width();
    case QPaintDevice::PdmHeight: return size.height();
    // Whole millimetres only: 96 pixels are 25.4 mm and answer 25.
    case QPaintDevice::PdmWidthMM: return qRound(size.width() * 25.4 / 96);
    case QPaintDevice::PdmHeightMM: return qRound(size.height() * 25.4 / 96);
    case QPaintDevice::PdmNumColors: return INT_MAX;
    case QPaintDevice::PdmDepth: return 32;
    case QPaintDevice::PdmDpiX: case QPaintDevice::PdmDpiY:
    case QPaintDevice::PdmPhysicalDpiX: case QPaintDevice::PdmPhysicalDpiY: return 96;
    case QPaintDevice::PdmDevicePixelRatio: return 1;
    case QPaintDevice::PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    default: return 0;
    }
}

int EmfPaintDevice::metric(PaintDeviceMetric metric) const
{
    return MetafileDeviceMetric(metric, m_size);
}

bool isRecordingPainter(const QPainter& painter)
{
    // An inactive painter has no engine and answers false.
    return painter.paintEngine() && painter.paintEngine()->type() == EmfPaintDevice::EngineType;
}

// Red takes the lowest byte, the reverse of Qt's own order, and alpha is dropped: red 255, green
// 128, blue 0 gives 0x0080FF.
uint32_t MetafileColorRef(const QColor& c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

int MetafileRop2Of(QPainter::CompositionMode mode)
{
    switch (mode) {
    case QPainter::RasterOp_SourceXorDestination: return R2XorPen;
    case QPainter::RasterOp_NotDestination: return R2Not;
    case QPainter::RasterOp_SourceAndDestination: return R2MaskPen;
    case QPainter::RasterOp_SourceOrDestination: return R2MergePen;
    case QPainter::RasterOp_NotSource: return R2NotCopyPen;
    case QPainter::RasterOp_NotSourceAndDestination: return R2MaskNotPen;
    case QPainter::RasterOp_SourceAndNotDestination: return R2MaskPenNot;
    case QPainter::RasterOp_NotSourceOrDestination: return R2MergeNotPen;
    case QPainter::RasterOp_SourceOrNotDestination: return R2MergePenNot;
    case QPainter::RasterOp_NotSourceXorDestination: return R2NotXorPen;
    case QPainter::RasterOp_NotSourceAndNotDestination: return R2NotMergePen;
    case QPainter::RasterOp_NotSourceOrNotDestination: return R2NotMaskPen;
    // Modes without a raster operation of their own, such as ordinary source-over, are recorded as
    // a plain copy.
    default: return R2CopyPen;
    }
}

// The counterpart of MetafileRop2Of for images, which take ternary raster operations; a mode
// without a case here becomes SrcCopy.
uint32_t MetafileRopOf(QPainter::CompositionMode mode)
{
    switch (mode) {
    case QPainter::RasterOp_SourceAndDestination: return SrcAnd;
    case QPainter::RasterOp_SourceOrDestination: return SrcPaint;
    case QPainter::RasterOp_SourceXorDestination: return SrcInvert;
    case QPainter::RasterOp_NotSource: return NotSrcCopy;
    case QPainter::RasterOp_SourceAndNotDestination: return SrcErase;
    case QPainter::RasterOp_NotSourceAndNotDestination: return NotSrcErase;
    case QPainter::RasterOp_NotSourceOrDestination: return MergePaint;
    default: return SrcCopy;
    }
}

// Limits a path to the device and one device size around it on each side: for 100 by 50 that is x
// from -100 to 200 and y from -50 to 100. A path already inside is returned unchanged, which
// spares the costly intersection.
QPainterPath CutToNearDevice(const QPainterPath& device, QSize size)
{
    const QRectF near(-size.width(), -size.height(), 3.0 * size.width(), 3.0 * size.height());
    if (near.contains(device.boundingRect()))
        return device;
    QPainterPath box;
    box.addRect(near);
    return device.intersected(box);
}

QRegion ClipPathRegion(const QPainterPath& device, QSize size)
{
    const QPainterPath p = CutToNearDevice(device, size);
    // Curves are flattened and points rounded to whole pixels, so the path is cut beforehand to
    // keep the region's coordinates small.
    return QRegion(p.toFillPolygon().toPolygon(), p.fillRule());
}

void CombineClip(std::optional<QRegion>& clip, const QRegion& region, Qt::ClipOperation op)
{
    switch (op) {
    case Qt::NoClip: clip.reset(); break;
    case Qt::ReplaceClip: clip = region; break;
    // Without an earlier clip the new region stands alone. Regions that do not overlap leave an
    // empty region, not an absent clip, so drawing stays shut out.
    case Qt::IntersectClip: clip = clip ? (*clip & region) : region; break;
    }
}
