#include "platform/MetafilePlayer.h"

#include "platform/Cp932.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainterPathStroker>
#include <QtMath>
#include <cmath>

using namespace MetafileConst;

namespace {

constexpr int kHuge = 1 << 24;
const QRegion& universe()
{
    static const QRegion r(QRect(-kHuge, -kHuge, 2 * kHuge, 2 * kHuge));
    return r;
}

MetafilePen stockPen(uint32_t n)
{
    MetafilePen p;
    if (n == WhitePen)
        p.color = 0xFFFFFF;
    else if (n == NullPen)
        p.style = PsNull;
    return p;
}

MetafileBrush stockBrush(uint32_t n)
{
    MetafileBrush b;
    switch (n) {
    case WhiteBrush: b.color = 0xFFFFFF; break;
    case LtGrayBrush: b.color = 0xC0C0C0; break;
    case GrayBrush: b.color = 0x808080; break;
    case DkGrayBrush: b.color = 0x404040; break;
    case BlackBrush: b.color = 0; break;
    case NullBrush: b.style = BsNull; break;
    default: b.color = 0xFFFFFF; break;
    }
    return b;
}

QPainter::CompositionMode mixMode(int rop2)
{
    switch (rop2) {
    case R2NotMergePen: return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2MaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case R2NotCopyPen: return QPainter::RasterOp_NotSource;
    case R2MaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case R2Not: return QPainter::RasterOp_NotDestination;
    case R2XorPen: return QPainter::RasterOp_SourceXorDestination;
    case R2NotMaskPen: return QPainter::RasterOp_NotSourceOrNotDestination;
    case R2MaskPen: return QPainter::RasterOp_SourceAndDestination;
    case R2NotXorPen: return QPainter::RasterOp_NotSourceXorDestination;
    case R2MergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case R2MergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case R2MergePen: return QPainter::RasterOp_SourceOrDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

QColor MetafilePlayer::colour(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

MetafilePlayer::MetafilePlayer(QPainter& painter, const QTransform& device, QSizeF devicePerMm, uint32_t objectLimit)
    : m_painter(painter), m_device(device), m_devicePerMm(devicePerMm), m_objectLimit(objectLimit)
{
    m_painter.save();
    if (m_painter.hasClipping())
        m_outer = m_painter.worldTransform().map(m_painter.clipRegion());
    // Raster operations reach pixels on raster engines and are kept by engines that record
    // (pictures, the metafile recorder); page engines (PDF, printers) drop them silently.
    if (const QPaintEngine* engine = m_painter.paintEngine()) {
        const QPaintEngine::Type t = engine->type();
        m_raster = t == QPaintEngine::Raster || t == QPaintEngine::OpenGL2 || t == QPaintEngine::Picture
            || t == QPaintEngine::User;
    }
    m_painter.resetTransform();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setBackgroundMode(Qt::TransparentMode);
    m_state.pen = stockPen(BlackPen);
    m_state.brush = stockBrush(WhiteBrush);
    updateTransform();
    applyClip();
}

MetafilePlayer::~MetafilePlayer()
{
    m_painter.restore();
}

void MetafilePlayer::startWindowsMetafile(const QRect& window, const QRectF& device)
{
    m_state.mapMode = MmAnisotropic;
    m_state.windowOrg = window.topLeft();
    m_state.windowExt = QSizeF(window.width() ? window.width() : 1, window.height() ? window.height() : 1);
    m_state.viewportOrg = device.topLeft();
    m_state.viewportExt = QSizeF(device.width(), device.height());
    m_wmfWindow = true;
    updateTransform();
}

// ---- mapping ----

void MetafilePlayer::updateTransform()
{
    const State& s = m_state;
    qreal sx = 1, sy = 1;
    auto fixed = [&](qreal mmPerUnit, bool) {
        sx = m_devicePerMm.width() * mmPerUnit;
        sy = -m_devicePerMm.height() * mmPerUnit;
    };
    switch (s.mapMode) {
    case MmLoMetric: fixed(0.1, true); break;
    case MmHiMetric: fixed(0.01, true); break;
    case MmLoEnglish: fixed(0.254, true); break;
    case MmHiEnglish: fixed(0.0254, true); break;
    case MmTwips: fixed(25.4 / 1440.0, true); break;
    case MmIsotropic:
    case MmAnisotropic:
        sx = s.windowExt.width() ? s.viewportExt.width() / s.windowExt.width() : 1;
        sy = s.windowExt.height() ? s.viewportExt.height() / s.windowExt.height() : 1;
        if (s.mapMode == MmIsotropic) {
            const qreal m = std::min(std::abs(sx), std::abs(sy));
            sx = sx < 0 ? -m : m;
            sy = sy < 0 ? -m : m;
        }
        break;
    default: break;
    }
    const QTransform page(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx, s.viewportOrg.y() - s.windowOrg.y() * sy);
    m_full = s.world * page * m_device;
}

qreal MetafilePlayer::lineScale() const
{
    return std::sqrt(std::abs(m_full.determinant()));
}

void MetafilePlayer::setMapMode(int mode)
{
    if (mode < MmText || mode > MmAnisotropic)
        return;
    if (m_wmfWindow && mode != MmIsotropic && mode != MmAnisotropic)
        return; // a Windows metafile is always played through its window
    m_state.mapMode = mode;
    updateTransform();
}

void MetafilePlayer::setWindowOrg(int x, int y)
{
    m_state.windowOrg = QPointF(x, y);
    updateTransform();
}

void MetafilePlayer::setWindowExt(int cx, int cy)
{
    if (cx == 0 || cy == 0)
        return;
    m_state.windowExt = QSizeF(cx, cy);
    updateTransform();
}

void MetafilePlayer::setViewportOrg(int x, int y)
{
    if (m_wmfWindow)
        return;
    m_state.viewportOrg = QPointF(x, y);
    updateTransform();
}

void MetafilePlayer::setViewportExt(int cx, int cy)
{
    if (m_wmfWindow || cx == 0 || cy == 0)
        return;
    m_state.viewportExt = QSizeF(cx, cy);
    updateTransform();
}

void MetafilePlayer::scaleWindowExt(int xNum, int xDenom, int yNum, int yDenom)
{
    if (xNum == 0 || xDenom == 0 || yNum == 0 || yDenom == 0)
        return;
    m_state.windowExt = QSizeF(m_state.windowExt.width() * xNum / xDenom, m_state.windowExt.height() * yNum / yDenom);
    updateTransform();
}

void MetafilePlayer::scaleViewportExt(int xNum, int xDenom, int yNum, int yDenom)
{
    if (m_wmfWindow || xNum == 0 || xDenom == 0 || yNum == 0 || yDenom == 0)
        return;
    m_state.viewportExt = QSizeF(m_state.viewportExt.width() * xNum / xDenom, m_state.viewportExt.height() * yNum / yDenom);
    updateTransform();
}

void MetafilePlayer::setWorldTransform(const QTransform& t)
{
    if (!t.isInvertible())
        return;
    m_state.world = t;
    updateTransform();
}

void MetafilePlayer::modifyWorldTransform(const QTransform& t, int mode)
{
    switch (mode) {
    case 1: m_state.world = QTransform(); break;
    case 2: if (t.isInvertible()) m_state.world = t * m_state.world; break;
    case 3: if (t.isInvertible()) m_state.world = m_state.world * t; break;
    case 4: if (t.isInvertible()) m_state.world = t; break;
    default: return;
    }
    updateTransform();
}

void MetafilePlayer::saveDC()
{
    if (m_saved.size() < 4096)
        m_saved.push_back(m_state);
}

void MetafilePlayer::restoreDC(int relative)
{
    qint64 target;
    if (relative < 0)
        target = qint64(m_saved.size()) + relative;
    else if (relative > 0)
        target = qint64(relative) - 1;
    else
        return;
    if (target < 0 || target >= qint64(m_saved.size()))
        return;
    m_state = m_saved[size_t(target)];
    m_saved.resize(size_t(target));
    updateTransform();
    applyClip();
}

// ---- attributes ----

void MetafilePlayer::setBkMode(int mode) { if (mode == BkTransparent || mode == BkOpaque) m_state.bkMode = mode; }
void MetafilePlayer::setBkColor(uint32_t color) { m_state.bkColor = color; }
void MetafilePlayer::setTextColor(uint32_t color) { m_state.textColor = color; }
void MetafilePlayer::setTextAlign(uint32_t align) { m_state.textAlign = align; }
void MetafilePlayer::setPolyFillMode(int mode) { if (mode == Alternate || mode == Winding) m_state.polyFillMode = mode; }
void MetafilePlayer::setRop2(int rop) { if (rop >= R2Black && rop <= R2White) m_state.rop2 = rop; }
void MetafilePlayer::setStretchBltMode(int mode) { m_state.stretchMode = mode; }
void MetafilePlayer::setArcDirection(int direction) { if (direction == 1 || direction == 2) m_state.arcDirection = direction; }
void MetafilePlayer::setMiterLimit(float limit) { if (limit >= 1 && limit < 1000) m_state.miterLimit = limit; }

// ---- objects ----

MetafilePlayer::Object* MetafilePlayer::objectAt(uint32_t index)
{
    if (index == 0 || index >= m_objectLimit)
        return nullptr;
    if (index >= m_objects.size())
        m_objects.resize(index + 1);
    return &m_objects[index];
}

void MetafilePlayer::createPen(uint32_t index, const MetafilePen& pen)
{
    if (Object* o = objectAt(index)) {
        *o = Object();
        o->type = Object::Pen;
        o->pen = pen;
    }
}

void MetafilePlayer::createBrush(uint32_t index, const MetafileBrush& brush)
{
    if (Object* o = objectAt(index)) {
        *o = Object();
        o->type = Object::Brush;
        o->brush = brush;
    }
}

void MetafilePlayer::createFont(uint32_t index, const MetafileFont& font)
{
    if (Object* o = objectAt(index)) {
        *o = Object();
        o->type = Object::Font;
        o->font = font;
    }
}

void MetafilePlayer::selectObject(uint32_t index)
{
    if (index & Stock) {
        const uint32_t n = index & ~Stock;
        if (n <= NullBrush || n == DcBrush)
            m_state.brush = stockBrush(n == DcBrush ? WhiteBrush : n);
        else if (n <= NullPen || n == DcPen)
            m_state.pen = stockPen(n == DcPen ? BlackPen : n);
        else if (n >= OemFixedFont && n <= DefaultGuiFont && n != DefaultPalette)
            m_state.font = MetafileFont();
        return;
    }
    if (index >= m_objects.size())
        return;
    const Object& o = m_objects[index];
    switch (o.type) {
    case Object::Pen: m_state.pen = o.pen; break;
    case Object::Brush: m_state.brush = o.brush; break;
    case Object::Font: m_state.font = o.font; break;
    default: break;
    }
}

void MetafilePlayer::deleteObject(uint32_t index)
{
    if (!(index & Stock) && index < m_objects.size())
        m_objects[index] = Object();
}

// ---- pens, brushes, clipping ----

QPen MetafilePlayer::currentPen() const
{
    const MetafilePen& p = m_state.pen;
    const uint32_t style = p.style & PsStyleMask;
    if (style == PsNull)
        return QPen(Qt::NoPen);
    QPen pen(colour(p.color));
    // Like the device, a pen is a whole number of pixels wide: a one-unit pen played at a
    // scale a hair above 1 stays a one-pixel line.
    const qreal w = std::round(std::min<qreal>(std::abs(qreal(p.width)) * lineScale(), 16384));
    const bool thin = w <= 1.0;
    if (thin) {
        pen.setWidth(0);
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        pen.setWidthF(w);
        switch (p.style & PsEndcapMask) {
        case PsEndcapSquare: pen.setCapStyle(Qt::SquareCap); break;
        case PsEndcapFlat: pen.setCapStyle(Qt::FlatCap); break;
        default: pen.setCapStyle(Qt::RoundCap); break;
        }
        switch (p.style & PsJoinMask) {
        case PsJoinBevel: pen.setJoinStyle(Qt::BevelJoin); break;
        case PsJoinMiter: pen.setJoinStyle(Qt::MiterJoin); pen.setMiterLimit(m_state.miterLimit); break;
        default: pen.setJoinStyle(Qt::RoundJoin); break;
        }
    }
    switch (style) {
    case PsDash: pen.setStyle(Qt::DashLine); break;
    case PsDot: case PsAlternate: pen.setStyle(Qt::DotLine); break;
    case PsDashDot: pen.setStyle(Qt::DashDotLine); break;
    case PsDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    case PsUserStyle: {
        QList<qreal> dashes;
        const qreal unit = thin ? 1.0 : w;
        for (size_t i = 0; i < p.dashes.size() && i < 32; ++i)
            dashes << std::max<qreal>(0.1, p.dashes[i] * (thin ? 1.0 : lineScale()) / unit);
        if (dashes.size() >= 2 && dashes.size() % 2 == 0)
            pen.setDashPattern(dashes);
        break;
    }
    default: break;
    }
    return pen;
}

QBrush MetafilePlayer::brushOf(const MetafileBrush& b) const
{
    switch (b.style) {
    case BsSolid: return QBrush(colour(b.color));
    case BsHatched: {
        static const Qt::BrushStyle styles[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        return QBrush(colour(b.color), b.hatch <= HsDiagCross ? styles[b.hatch] : Qt::SolidPattern);
    }
    case BsPattern:
    case BsDibPattern:
    case BsDibPatternPt:
        if (!b.pattern.isNull())
            return QBrush(b.pattern);
        return QBrush(colour(b.color));
    default: return QBrush(Qt::NoBrush);
    }
}

void MetafilePlayer::applyClip()
{
    std::optional<QRegion> effective = m_outer;
    for (const std::optional<QRegion>* r : {&m_state.metaClip, &m_state.clip}) {
        if (*r)
            effective = effective ? (*effective & **r) : **r;
    }
    if (effective)
        m_painter.setClipRegion(*effective);
    else
        m_painter.setClipping(false);
}

void MetafilePlayer::setClip(std::optional<QRegion> clip)
{
    m_state.clip = std::move(clip);
    applyClip();
}

QRect MetafilePlayer::deviceRect(const QRectF& logical) const
{
    const QRectF d = m_full.mapRect(logical.normalized());
    auto whole = [](qreal v) { return int(std::floor(std::clamp<qreal>(v, -kHuge, kHuge) + 0.5)); };
    const int l = whole(d.left()), t = whole(d.top()), r = whole(d.right()), b = whole(d.bottom());
    return QRect(l, t, r - l, b - t);
}

QRegion MetafilePlayer::regionOf(const MetafileRegion& region) const
{
    QRegion out;
    const QTransform& t = region.device ? m_device : m_full;
    for (const QRect& r : region.rects) {
        const QRectF d = t.mapRect(QRectF(r).normalized());
        const int l = qRound(d.left()), tp = qRound(d.top()), rt = qRound(d.right()), b = qRound(d.bottom());
        if (rt > l && b > tp)
            out += QRect(l, tp, rt - l, b - tp);
    }
    return out;
}

bool MetafilePlayer::skipForMix() const
{
    return m_state.rop2 == R2Nop;
}

void MetafilePlayer::prepareMix()
{
    setMode(m_raster ? mixMode(m_state.rop2) : QPainter::CompositionMode_SourceOver);
}

// Changing the painter's composition mode costs a state change: it is set only when it differs.
void MetafilePlayer::setMode(QPainter::CompositionMode mode)
{
    if (m_painter.compositionMode() != mode)
        m_painter.setCompositionMode(mode);
}

// ---- shapes ----

// Fills through a drawing call of the painter with the brush and no pen; the pen mix and,
// for hatches, the opaque background apply.
template <typename Draw>
void MetafilePlayer::fillWith(const QBrush& brush, const Draw& draw)
{
    if (brush.style() == Qt::NoBrush || skipForMix())
        return;
    prepareMix();
    QBrush b = brush;
    if (m_state.rop2 == R2Black)
        b = QBrush(Qt::black);
    else if (m_state.rop2 == R2White)
        b = QBrush(Qt::white);
    m_painter.setPen(Qt::NoPen);
    const bool hatch = b.style() >= Qt::HorPattern && b.style() <= Qt::DiagCrossPattern;
    if (hatch && m_state.bkMode == BkOpaque) {
        m_painter.setBrush(colour(m_state.bkColor));
        draw();
    }
    m_painter.setBrush(b);
    draw();
}

// Strokes through a drawing call of the painter with the pen and no brush; the gaps of a
// styled pen take the background colour in opaque mode.
template <typename Draw>
void MetafilePlayer::strokeWith(const Draw& draw)
{
    QPen pen = currentPen();
    if (pen.style() == Qt::NoPen || skipForMix())
        return;
    if (m_state.rop2 == R2Black)
        pen.setColor(Qt::black);
    else if (m_state.rop2 == R2White)
        pen.setColor(Qt::white);
    prepareMix();
    m_painter.setBrush(Qt::NoBrush);
    if (pen.style() != Qt::SolidLine && m_state.bkMode == BkOpaque) {
        QPen bg = pen;
        bg.setStyle(Qt::SolidLine);
        bg.setColor(colour(m_state.bkColor));
        m_painter.setPen(bg);
        draw();
    }
    m_painter.setPen(pen);
    draw();
}

// A solid pen over a plain fill in copy mode: one drawing call gives the same pixels as a
// fill followed by the outline, because the outline covers the edge the fill leaves.
bool MetafilePlayer::oneCall(const QBrush& brush, QPen& pen) const
{
    if (m_state.rop2 != R2CopyPen)
        return false;
    const bool hatch = brush.style() >= Qt::HorPattern && brush.style() <= Qt::DiagCrossPattern;
    if (hatch && m_state.bkMode == BkOpaque)
        return false;
    pen = currentPen();
    return pen.style() == Qt::SolidLine;
}

void MetafilePlayer::fillDevice(const QPainterPath& device, const QBrush& brush)
{
    fillWith(brush, [&] { m_painter.drawPath(device); });
}

void MetafilePlayer::strokeDevice(const QPainterPath& device)
{
    strokeWith([&] { m_painter.drawPath(device); });
}

void MetafilePlayer::shape(const QPainterPath& logical, bool closed)
{
    QPainterPath device = m_full.map(logical);
    if (m_inPath) {
        m_path.addPath(device);
        return;
    }
    device.setFillRule(m_state.polyFillMode == Winding ? Qt::WindingFill : Qt::OddEvenFill);
    if (closed)
        fillDevice(device, brushOf(m_state.brush));
    strokeDevice(device.translated(0.5, 0.5));
}

void MetafilePlayer::strokeOnly(const QPainterPath& logical)
{
    const QPainterPath device = m_full.map(logical);
    if (m_inPath) {
        m_path.addPath(device);
        return;
    }
    strokeDevice(device.translated(0.5, 0.5));
}

static QPainterPath polyPath(const std::vector<QPoint>& points, bool close)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (close)
        path.closeSubpath();
    return path;
}

void MetafilePlayer::moveTo(QPoint p)
{
    m_state.position = p;
    if (m_inPath)
        m_path.moveTo(m_full.map(QPointF(p)));
}

void MetafilePlayer::lineTo(QPoint p)
{
    QPainterPath path;
    path.moveTo(m_state.position);
    path.lineTo(p);
    if (m_inPath) {
        if (m_path.elementCount() == 0)
            m_path.moveTo(m_full.map(m_state.position));
        m_path.lineTo(m_full.map(QPointF(p)));
    } else {
        strokeOnly(path);
    }
    m_state.position = p;
}

// Device points rounded to whole pixels, as the device calls place them; aliased drawing at
// whole coordinates covers the pixel to the right of and below each point.
QPolygon MetafilePlayer::devicePoints(const std::vector<QPoint>& points) const
{
    QPolygon poly;
    poly.reserve(qsizetype(points.size()));
    for (QPoint p : points) {
        const QPointF d = m_full.map(QPointF(p));
        poly.append(QPoint(int(std::floor(d.x() + 0.5)), int(std::floor(d.y() + 0.5))));
    }
    return poly;
}

void MetafilePlayer::polyline(const std::vector<QPoint>& points)
{
    if (points.size() < 2)
        return;
    if (m_inPath) {
        strokeOnly(polyPath(points, false));
        return;
    }
    const QPolygon line = devicePoints(points);
    strokeWith([&] { m_painter.drawPolyline(line); });
}

void MetafilePlayer::polylineTo(const std::vector<QPoint>& points)
{
    for (QPoint p : points)
        lineTo(p);
}

void MetafilePlayer::polyBezier(const std::vector<QPoint>& points)
{
    if (points.size() < 4)
        return;
    QPainterPath path;
    path.moveTo(points[0]);
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    strokeOnly(path);
}

void MetafilePlayer::polyBezierTo(const std::vector<QPoint>& points)
{
    if (points.size() < 3)
        return;
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        if (m_inPath) {
            if (m_path.elementCount() == 0)
                m_path.moveTo(m_full.map(m_state.position));
            m_path.cubicTo(m_full.map(QPointF(points[i])), m_full.map(QPointF(points[i + 1])), m_full.map(QPointF(points[i + 2])));
        } else {
            QPainterPath path;
            path.moveTo(m_state.position);
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            strokeOnly(path);
        }
        m_state.position = points[i + 2];
    }
}

void MetafilePlayer::polyDraw(const std::vector<QPoint>& points, const std::vector<uint8_t>& types)
{
    QPainterPath path;
    path.moveTo(m_state.position);
    QPointF figureStart = m_state.position;
    for (size_t i = 0; i < points.size() && i < types.size(); ++i) {
        const uint8_t t = types[i] & ~PtCloseFigure;
        if (t == PtMoveTo) {
            path.moveTo(points[i]);
            figureStart = points[i];
        } else if (t == PtLineTo) {
            path.lineTo(points[i]);
        } else if (t == PtBezierTo && i + 2 < points.size() && i + 2 < types.size()) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        } else {
            return; // a malformed type list draws nothing, as the call would fail
        }
        if (types[i] & PtCloseFigure) {
            path.closeSubpath();
            path.moveTo(figureStart);
        }
        m_state.position = path.currentPosition();
    }
    strokeOnly(path);
}

void MetafilePlayer::polygon(const std::vector<QPoint>& points)
{
    if (points.size() < 2)
        return;
    if (m_inPath) {
        shape(polyPath(points, true), true);
        return;
    }
    const QPolygon poly = devicePoints(points);
    const Qt::FillRule rule = m_state.polyFillMode == Winding ? Qt::WindingFill : Qt::OddEvenFill;
    const QBrush brush = brushOf(m_state.brush);
    QPen pen;
    if (oneCall(brush, pen)) {
        m_painter.setPen(pen);
        m_painter.setBrush(brush);
        m_painter.drawPolygon(poly, rule);
        return;
    }
    fillWith(brush, [&] { m_painter.drawPolygon(poly, rule); });
    strokeWith([&] { m_painter.drawPolygon(poly); });
}

void MetafilePlayer::polyPolygon(const std::vector<std::vector<QPoint>>& polygons)
{
    QPainterPath path;
    for (const auto& poly : polygons)
        if (poly.size() >= 2)
            path.addPath(polyPath(poly, true));
    shape(path, true);
}

void MetafilePlayer::polyPolyline(const std::vector<std::vector<QPoint>>& polylines)
{
    QPainterPath path;
    for (const auto& line : polylines)
        if (line.size() >= 2)
            path.addPath(polyPath(line, false));
    strokeOnly(path);
}

// Rectangle-like shapes are filled over the box without its right and bottom edges, and
// their outline runs along the pixels just inside those edges.
QRectF MetafilePlayer::boxBounds(const QRect& box)
{
    return QRectF(QPointF(box.left(), box.top()), QPointF(box.right(), box.bottom())).normalized();
}

QPainterPath MetafilePlayer::boxPath(const QRect& box, int kind, QSize corner) const
{
    const QRectF r = boxBounds(box);
    QPainterPath path;
    if (kind == 0)
        path.addRect(r);
    else if (kind == 1)
        path.addEllipse(r);
    else
        path.addRoundedRect(r, std::abs(qreal(corner.width())) / 2.0, std::abs(qreal(corner.height())) / 2.0);
    return path;
}

void MetafilePlayer::boxShape(const QRect& box, bool ellipse)
{
    if (m_inPath || m_full.type() > QTransform::TxScale) {
        shape(boxPath(box, ellipse ? 1 : 0, {}), true);
        return;
    }
    // Whole device pixels: the fill covers the box without its right and bottom edges, the
    // outline runs on the pixels just inside them. The shape's bounds are the box itself, so
    // no path is built for them.
    const QRect d = deviceRect(boxBounds(box));
    if (d.isEmpty())
        return;
    const QRect outline(d.x(), d.y(), d.width() - 1, d.height() - 1);
    const auto draw = [&](const QRect& r) {
        if (ellipse)
            m_painter.drawEllipse(r);
        else
            m_painter.drawRect(r);
    };
    const QBrush brush = brushOf(m_state.brush);
    QPen pen;
    if (oneCall(brush, pen)) {
        m_painter.setPen(pen);
        m_painter.setBrush(brush);
        draw(outline);
        return;
    }
    fillWith(brush, [&] { draw(d); });
    strokeWith([&] { draw(outline); });
}

void MetafilePlayer::rectangle(const QRect& box) { boxShape(box, false); }

void MetafilePlayer::ellipse(const QRect& box) { boxShape(box, true); }

void MetafilePlayer::roundRect(const QRect& box, QSize corner)
{
    shape(boxPath(box, 2, corner), true);
}

QPainterPath MetafilePlayer::arcPath(ArcKind kind, const QRect& box, QPoint start, QPoint end, QPointF* arcEnd) const
{
    const QRectF r = QRectF(QPointF(box.left(), box.top()), QPointF(box.right(), box.bottom())).normalized();
    QPainterPath path;
    if (r.width() <= 0 || r.height() <= 0)
        return path;
    const QPointF c = r.center();
    const qreal rx = r.width() / 2, ry = r.height() / 2;
    auto angle = [&](QPoint p) { return qRadiansToDegrees(std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx)); };
    const qreal a1 = angle(start), a2 = angle(end);
    qreal sweep = a2 - a1;
    if (m_state.arcDirection == 2) { // clockwise
        while (sweep >= 0) sweep -= 360;
    } else {
        while (sweep <= 0) sweep += 360;
    }
    if (kind == ArcKind::Pie) {
        path.moveTo(c);
        path.arcTo(r, a1, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(r, a1);
        if (kind == ArcKind::ArcTo) {
            QPainterPath withLine;
            withLine.moveTo(m_state.position);
            withLine.lineTo(path.currentPosition());
            path = withLine;
        }
        path.arcTo(r, a1, sweep);
        if (kind == ArcKind::Chord)
            path.closeSubpath();
    }
    if (arcEnd) {
        QPainterPath endPoint;
        endPoint.arcMoveTo(r, a1 + sweep);
        *arcEnd = endPoint.currentPosition();
    }
    return path;
}

void MetafilePlayer::arc(ArcKind kind, const QRect& box, QPoint start, QPoint end)
{
    QPointF arcEnd;
    const QPainterPath path = arcPath(kind, box, start, end, &arcEnd);
    if (path.isEmpty())
        return;
    if (kind == ArcKind::Chord || kind == ArcKind::Pie)
        shape(path, true);
    else
        strokeOnly(path);
    if (kind == ArcKind::ArcTo)
        m_state.position = arcEnd;
}

void MetafilePlayer::angleArc(QPoint center, uint32_t radius, float startAngle, float sweepAngle)
{
    if (radius > uint32_t(kHuge) || !std::isfinite(startAngle) || !std::isfinite(sweepAngle))
        return;
    const QRectF r(center.x() - qreal(radius), center.y() - qreal(radius), 2.0 * radius, 2.0 * radius);
    QPainterPath path;
    path.moveTo(m_state.position);
    QPainterPath probe;
    probe.arcMoveTo(r, startAngle);
    path.lineTo(probe.currentPosition());
    path.arcTo(r, startAngle, std::clamp<qreal>(sweepAngle, -3600, 3600));
    m_state.position = path.currentPosition();
    strokeOnly(path);
}

void MetafilePlayer::setPixel(QPoint p, uint32_t color)
{
    const QPointF d = m_full.map(QPointF(p));
    setMode(QPainter::CompositionMode_SourceOver);
    m_painter.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), colour(color));
}

// ---- paths ----

void MetafilePlayer::beginPath()
{
    m_path = QPainterPath();
    m_inPath = true;
}

void MetafilePlayer::endPath() { m_inPath = false; }
void MetafilePlayer::closeFigure() { if (m_inPath) m_path.closeSubpath(); }

void MetafilePlayer::abortPath()
{
    m_path = QPainterPath();
    m_inPath = false;
}

void MetafilePlayer::fillPath()
{
    if (m_inPath)
        return;
    QPainterPath p = m_path;
    p.setFillRule(m_state.polyFillMode == Winding ? Qt::WindingFill : Qt::OddEvenFill);
    fillDevice(p, brushOf(m_state.brush));
    m_path = QPainterPath();
}

void MetafilePlayer::strokePath()
{
    if (m_inPath)
        return;
    strokeDevice(m_path.translated(0.5, 0.5));
    m_path = QPainterPath();
}

void MetafilePlayer::strokeAndFillPath()
{
    if (m_inPath)
        return;
    QPainterPath p = m_path;
    p.setFillRule(m_state.polyFillMode == Winding ? Qt::WindingFill : Qt::OddEvenFill);
    fillDevice(p, brushOf(m_state.brush));
    strokeDevice(p.translated(0.5, 0.5));
    m_path = QPainterPath();
}

void MetafilePlayer::flattenPath()
{
    if (m_inPath)
        return;
    QPainterPath flat;
    for (const QPolygonF& poly : m_path.toSubpathPolygons())
        flat.addPolygon(poly);
    m_path = flat;
}

void MetafilePlayer::widenPath()
{
    if (m_inPath)
        return;
    const QPen pen = currentPen();
    QPainterPathStroker stroker;
    stroker.setWidth(pen.widthF() > 0 ? pen.widthF() : 1.0);
    stroker.setCapStyle(pen.capStyle());
    stroker.setJoinStyle(pen.joinStyle());
    m_path = stroker.createStroke(m_path);
}

void MetafilePlayer::selectClipPath(int mode)
{
    if (m_inPath)
        return;
    QPainterPath p = m_path;
    p.setFillRule(m_state.polyFillMode == Winding ? Qt::WindingFill : Qt::OddEvenFill);
    // Only the part on the device matters; a path reaching far beyond it is cut first, so
    // that turning it into a region stays cheap.
    const QPaintDevice* device = m_painter.device();
    const int w = device && device->width() > 0 ? device->width() : 1 << 16;
    const int h = device && device->height() > 0 ? device->height() : 1 << 16;
    const QRectF bounds(-2, -2, qreal(w) + 4, qreal(h) + 4);
    if (!bounds.contains(p.boundingRect())) {
        QPainterPath box;
        box.addRect(bounds);
        p = p.intersected(box);
    }
    const QRegion region(p.toFillPolygon().toPolygon(), p.fillRule());
    m_path = QPainterPath();
    combineClip(region, mode);
}

// ---- clipping ----

// Combines the clip with a device region; without a clip the whole device stands in for it
// (so OR with no clip stays unclipped).
void MetafilePlayer::combineClip(const QRegion& region, int mode)
{
    const QRegion base = m_state.clip ? *m_state.clip : universe();
    switch (mode) {
    case RgnAnd: setClip(base & region); break;
    case RgnOr: setClip(m_state.clip ? (*m_state.clip | region) : universe()); break;
    case RgnXor: setClip(base ^ region); break;
    case RgnDiff: setClip(base - region); break;
    case RgnCopy: setClip(region); break;
    default: break;
    }
}

void MetafilePlayer::intersectClipRect(const QRect& box)
{
    combineClip(QRegion(deviceRect(QRectF(QPointF(box.left(), box.top()), QPointF(box.right(), box.bottom())))), RgnAnd);
}

void MetafilePlayer::excludeClipRect(const QRect& box)
{
    combineClip(QRegion(deviceRect(QRectF(QPointF(box.left(), box.top()), QPointF(box.right(), box.bottom())))), RgnDiff);
}

void MetafilePlayer::offsetClipRgn(int dx, int dy)
{
    if (!m_state.clip)
        return;
    const QPointF d = m_full.map(QPointF(dx, dy)) - m_full.map(QPointF(0, 0));
    setClip(m_state.clip->translated(qRound(d.x()), qRound(d.y())));
}

void MetafilePlayer::selectClipRegion(const MetafileRegion& region, int mode)
{
    if (mode == RgnCopy && region.rects.empty()) {
        setClip(std::nullopt);
        return;
    }
    combineClip(regionOf(region), mode);
}

void MetafilePlayer::setMetaRgn()
{
    if (m_state.clip)
        m_state.metaClip = m_state.metaClip ? (*m_state.metaClip & *m_state.clip) : *m_state.clip;
    setClip(std::nullopt);
}

void MetafilePlayer::fillRegion(const MetafileRegion& region, uint32_t brush)
{
    MetafileBrush b;
    if (brush & Stock)
        b = stockBrush(brush & ~Stock);
    else if (brush < m_objects.size() && m_objects[brush].type == Object::Brush)
        b = m_objects[brush].brush;
    else
        return;
    QPainterPath path;
    path.addRegion(regionOf(region));
    fillDevice(path, brushOf(b));
}

void MetafilePlayer::frameRegion(const MetafileRegion& region, uint32_t brush, int width, int height)
{
    const QRegion r = regionOf(region);
    const QPointF d = m_full.map(QPointF(width, height)) - m_full.map(QPointF(0, 0));
    const int w = std::clamp(qRound(std::abs(d.x())), 1, 4096), h = std::clamp(qRound(std::abs(d.y())), 1, 4096);
    const QRegion inner = r.translated(w, 0) & r.translated(-w, 0) & r.translated(0, h) & r.translated(0, -h);
    MetafileRegion frame;
    frame.device = true;
    MetafileBrush b;
    if (brush & Stock)
        b = stockBrush(brush & ~Stock);
    else if (brush < m_objects.size() && m_objects[brush].type == Object::Brush)
        b = m_objects[brush].brush;
    else
        return;
    QPainterPath path;
    path.addRegion(r - inner);
    fillDevice(path, brushOf(b));
}

void MetafilePlayer::invertRegion(const MetafileRegion& region)
{
    if (!m_raster)
        return;
    QPainterPath path;
    path.addRegion(regionOf(region));
    m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    m_painter.fillPath(path, Qt::black);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MetafilePlayer::paintRegion(const MetafileRegion& region)
{
    QPainterPath path;
    path.addRegion(regionOf(region));
    fillDevice(path, brushOf(m_state.brush));
}

// ---- text ----

void MetafilePlayer::textOut(const MetafileText& text)
{
    const MetafileFont& f = m_state.font;
    // Characters and the number of advance entries each one takes.
    QStringList chars;
    std::vector<int> units;
    if (text.ansi) {
        const QByteArray& b = text.ansiText;
        const bool dbcs = f.charset == 128 || f.charset == 1;
        for (qsizetype i = 0; i < b.size();) {
            const qsizetype next = dbcs ? Cp932::nextChar(b, i) : i + 1;
            const QByteArray one = b.mid(i, next - i);
            chars << (dbcs ? Cp932::decode(one) : QString::fromLatin1(one));
            units.push_back(int(next - i));
            i = next;
        }
    } else {
        const QString& s = text.wideText;
        for (qsizetype i = 0; i < s.size();) {
            const int n = (s[i].isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
            chars << s.mid(i, n);
            units.push_back(n);
            i += n;
        }
    }

    // The axes of the logical space in device pixels.
    const QPointF origin = m_full.map(QPointF(0, 0));
    const QPointF xAxis = m_full.map(QPointF(1, 0)) - origin;
    const QPointF yAxis = m_full.map(QPointF(0, 1)) - origin;
    const qreal xScale = std::hypot(xAxis.x(), xAxis.y());
    const qreal yScale = std::hypot(yAxis.x(), yAxis.y());

    QFont font(f.face.isEmpty() ? QStringLiteral("IPAGothic") : f.face);
    qreal pixels = f.height == 0 ? 16.0 : std::abs(qreal(f.height)) * yScale;
    pixels = std::clamp<qreal>(pixels, 1.0, 4096.0);
    font.setPixelSize(std::max(1, qRound(pixels)));
    if (f.height > 0) { // cell height: take the internal leading off
        const QFontMetricsF fm(font);
        if (fm.height() > 0)
            font.setPixelSize(std::max(1, qRound(pixels * pixels / fm.height())));
    }
    font.setWeight(QFont::Weight(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    if (f.width != 0) {
        const QFontMetricsF fm(font);
        const qreal want = std::abs(qreal(f.width)) * xScale;
        if (fm.averageCharWidth() > 0)
            font.setStretch(std::clamp(qRound(100 * want / fm.averageCharWidth()), 1, 4000));
    }
    const QFontMetricsF fm(font);

    // Advances in device pixels.
    std::vector<QPointF> advance;
    const bool pdy = (text.options & EtoPdy) != 0;
    const size_t step = pdy ? 2 : 1;
    size_t entry = 0;
    const bool haveDx = !text.dx.empty();
    for (size_t i = 0; i < size_t(chars.size()); ++i) {
        qreal dx = 0, dy = 0;
        if (haveDx) {
            for (int k = 0; k < units[i]; ++k, entry += step) {
                if (entry < text.dx.size())
                    dx += text.dx[entry];
                if (pdy && entry + 1 < text.dx.size())
                    dy += text.dx[entry + 1];
            }
            advance.push_back(QPointF(dx * xScale, -dy * yScale));
        } else {
            advance.push_back(QPointF(fm.horizontalAdvance(chars[int(i)]), 0));
        }
    }
    qreal total = 0;
    for (const QPointF& a : advance)
        total += a.x();

    const bool updateCp = (m_state.textAlign & TaUpdateCp) != 0;
    const QPointF refLogical = updateCp ? m_state.position : QPointF(text.reference);
    const QPointF ref = m_full.map(refLogical);
    qreal angle = qRadiansToDegrees(std::atan2(xAxis.y(), xAxis.x())) - f.escapement / 10.0;
    if (xAxis.x() < 0 && std::abs(xAxis.y()) < 1e-9)
        angle = -f.escapement / 10.0; // a mirrored x axis does not mirror the text

    qreal x0 = 0;
    switch (m_state.textAlign & TaHorzMask) {
    case TaRight: x0 = -total; break;
    case TaCenter: x0 = -total / 2; break;
    default: break;
    }
    qreal baseline = 0;
    switch (m_state.textAlign & TaVertMask) {
    case TaBaseline: baseline = 0; break;
    case TaBottom: baseline = -fm.descent(); break;
    default: baseline = fm.ascent(); break;
    }

    setMode(QPainter::CompositionMode_SourceOver); // pen mixes do not apply to text
    if (text.hasRect && (text.options & (EtoOpaque | EtoClipped))) {
        const QRect box = deviceRect(QRectF(text.rect));
        if (text.options & EtoOpaque)
            m_painter.fillRect(box, colour(m_state.bkColor));
        if (text.options & EtoClipped) {
            m_painter.save();
            m_painter.setClipRect(box, Qt::IntersectClip);
        }
    }
    m_painter.save();
    m_painter.translate(ref);
    m_painter.rotate(angle);
    if (m_state.bkMode == BkOpaque)
        m_painter.fillRect(QRectF(x0, baseline - fm.ascent(), total, fm.ascent() + fm.descent()), colour(m_state.bkColor));
    m_painter.setFont(font);
    m_painter.setPen(colour(m_state.textColor));
    QPointF pos(x0, baseline);
    for (size_t i = 0; i < size_t(chars.size()); ++i) {
        if (haveDx)
            m_painter.drawText(pos, chars[int(i)]);
        pos += advance[i];
    }
    if (!haveDx)
        m_painter.drawText(QPointF(x0, baseline), chars.join(QString()));
    m_painter.restore();
    if (text.hasRect && (text.options & EtoClipped))
        m_painter.restore();
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (updateCp) {
        const QTransform inverse = m_full.inverted();
        QTransform along;
        along.rotate(angle);
        m_state.position = inverse.map(ref + along.map(QPointF(total, 0)));
    }
}

// ---- bit-block transfers ----

void MetafilePlayer::blt(const MetafileBlt& b)
{
    if (b.dest.width() == 0 || b.dest.height() == 0)
        return;
    QPainterPath destLogical;
    destLogical.addRect(QRectF(b.dest.x(), b.dest.y(), b.dest.width(), b.dest.height()).normalized());
    const QPainterPath dest = m_full.map(destLogical);
    auto fillWith = [&](const QBrush& brush, QPainter::CompositionMode mode) {
        if (!m_raster && mode != QPainter::CompositionMode_SourceOver)
            return;
        setMode(mode);
        m_painter.fillPath(dest, brush);
    };
    switch (b.rop) {
    case Blackness: fillWith(Qt::black, QPainter::CompositionMode_SourceOver); return;
    case Whiteness: fillWith(Qt::white, QPainter::CompositionMode_SourceOver); return;
    case DstInvert: fillWith(Qt::black, QPainter::RasterOp_NotDestination); return;
    case PatCopy: fillWith(brushOf(m_state.brush), QPainter::CompositionMode_SourceOver); return;
    case PatInvert: fillWith(brushOf(m_state.brush), QPainter::RasterOp_SourceXorDestination); return;
    default: break;
    }
    if (b.image.isNull() || b.source.width() == 0 || b.source.height() == 0)
        return;

    QImage image = b.image;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (b.rop) {
    case SrcCopy: break;
    case NotSrcCopy: image.invertPixels(); break;
    case SrcPaint: mode = QPainter::RasterOp_SourceOrDestination; break;
    case SrcAnd: mode = QPainter::RasterOp_SourceAndDestination; break;
    case SrcInvert: mode = QPainter::RasterOp_SourceXorDestination; break;
    case SrcErase: mode = QPainter::RasterOp_SourceAndNotDestination; break;
    case NotSrcErase: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case MergePaint: mode = QPainter::RasterOp_NotSourceOrDestination; break;
    case MergeCopy: mode = QPainter::RasterOp_SourceAndDestination; break;
    default: break;
    }
    if (!m_raster && mode != QPainter::CompositionMode_SourceOver) {
        // Devices without raster operations: black adds nothing to OR, white nothing to AND,
        // so those pixels are left out and the rest is copied.
        if (b.rop != SrcPaint && b.rop != SrcAnd && b.rop != SrcInvert)
            return;
        const QRgb skip = b.rop == SrcAnd ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((row[x] & 0xFFFFFF) == (skip & 0xFFFFFF))
                    row[x] = 0;
        }
        mode = QPainter::CompositionMode_SourceOver;
    }
    const qreal sx = b.dest.width() / b.source.width(), sy = b.dest.height() / b.source.height();
    const QTransform place(sx, 0, 0, sy, b.dest.x() - b.source.x() * sx, b.dest.y() - b.source.y() * sy);
    m_painter.save();
    m_painter.setWorldTransform(place * m_full);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, m_state.stretchMode == 4);
    m_painter.setCompositionMode(mode);
    if (b.opacity < 1)
        m_painter.setOpacity(std::max<qreal>(0, b.opacity));
    m_painter.drawImage(b.source, image, b.source);
    m_painter.restore();
}
