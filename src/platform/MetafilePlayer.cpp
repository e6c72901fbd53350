#include "platform/MetafilePlayer.h"

#include "platform/Canvas.h"
#include "platform/Cp932.h"
#include "platform/FaceNames.h"
#include "platform/MetafileCharset.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainterPathStroker>
#include <QtMath>
#include <algorithm>
#include <cmath>

using namespace MetafileConst;

namespace {

// The character as it is drawn: one no installed font has is drawn as the empty box a face
// shows for a character it lacks, without a search of every font for it.
QString drawable(const QString& character)
{
    QString out;
    for (const char32_t code : character.toUcs4()) {
        const QChar::Category category = QChar::category(code);
        const bool kept = category == QChar::Other_Control || category == QChar::Other_Format || AnyFaceCovers(code);
        if (kept)
            out += QString::fromUcs4(&code, 1);
        else
            out += QChar(0x25A1);
    }
    return out;
}

constexpr int kHuge = 1 << 24;

// Device coordinates are held at 2^29 pixels, well inside int range, before they become whole
// pixels: a point mapped far off the device (a damaged extent, a huge scale) stays a number
// that bounding boxes, pen reaches, region offsets and sizes can be computed with.
constexpr qreal kDeviceLimit = qreal(1 << 29);

int wholeDevicePixel(qreal v)
{
    if (std::isnan(v))
        return 0;
    return int(std::floor(std::clamp(v, -kDeviceLimit, kDeviceLimit) + 0.5));
}

// Everything a device region may reach: a region kept within it can be moved by any held
// offset without its coordinates leaving int range.
const QRect& deviceLimitRect()
{
    static const QRect limit(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30);
    return limit;
}

// Pen mixes whose result depends on what is below.
bool readsDestination(int rop2)
{
    return rop2 != R2Black && rop2 != R2NotCopyPen && rop2 != R2CopyPen && rop2 != R2White && rop2 != R2Nop;
}

// The pixels of a layer that were painted, as a region in bands of equal rows.
QRegion coverage(const QImage& layer)
{
    QList<QRect> rects;
    std::vector<std::pair<int, int>> runs, previous;
    qsizetype bandStart = 0;
    for (int y = 0; y < layer.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        runs.clear();
        for (int x = 0; x < layer.width();) {
            if (qAlpha(row[x]) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < layer.width() && qAlpha(row[x]) != 0)
                ++x;
            runs.emplace_back(start, x);
        }
        if (y > 0 && runs == previous && !runs.empty()) {
            for (qsizetype i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(y);
            continue;
        }
        bandStart = rects.size();
        for (auto [l, r] : runs)
            rects.append(QRect(l, y, r - l, 1));
        previous = runs;
    }
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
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

QColor MetafilePlayer::rgb(uint32_t c) const
{
    if ((c >> 24) != (PaletteIndexFlag >> 24))
        return colour(c);
    const uint32_t index = c & 0xFFFF;
    if (const Object* o = existing(m_state.palette, Object::Palette)) { // 0, the default palette, is never made
        const std::vector<uint32_t>& entries = o->palette;
        if (entries.empty())
            return colour(0);
        return colour(entries[index < entries.size() ? index : 0]);
    }
    return colour(DefaultPaletteColours[index < 20 ? index : 0]);
}

QFont MetafilePlayer::fontFamilyOf(const MetafileFont& f)
{
    // Pitch in the low bits, family in the high nibble. Japanese fonts keep the fallback of the
    // Japanese fonts: their family byte names the style of the kana and kanji, which the
    // Western generic families do not have.
    const uint8_t pitchAndFamily = MetafileCharset::isDoubleByte(f.charset) ? 0 : f.pitchAndFamily;
    const QString family = FamilyForFace(f.face, pitchAndFamily);
    QFont font(family);
    // Characters the face lacks (Japanese in a Latin face) come from the Japanese face.
    font.setFamilies({family, JapaneseFallbackFamily(f.face, pitchAndFamily)});
    return font;
}

MetafilePlayer::MetafilePlayer(QPainter& painter, const QTransform& device, QSizeF devicePerMm, uint32_t objectLimit)
    : m_painter(painter), m_device(device), m_devicePerMm(devicePerMm), m_objectLimit(objectLimit), m_target(&painter)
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
void MetafilePlayer::setTextCharExtra(int extra) { m_state.charExtra = std::clamp(extra, -kHuge, kHuge); }

void MetafilePlayer::setTextJustification(int breakExtra, int breakCount)
{
    m_state.breakExtra = breakCount > 0 ? std::clamp(breakExtra, -kHuge, kHuge) : 0;
    m_state.breakCount = breakCount > 0 ? std::min(breakCount, kHuge) : 0;
}

// ---- objects ----

MetafilePlayer::Object* MetafilePlayer::objectAt(uint32_t index)
{
    if (index == 0 || index >= m_objectLimit)
        return nullptr;
    return &m_objects[index];
}

MetafilePlayer::Object* MetafilePlayer::remake(uint32_t index)
{
    Object* o = objectAt(index);
    if (o) {
        m_paletteBudget.release(o->palette.size());
        *o = Object();
    }
    return o;
}

const MetafilePlayer::Object* MetafilePlayer::existing(uint32_t index, Object::Type type) const
{
    const auto it = m_objects.find(index);
    return it != m_objects.end() && it->second.type == type ? &it->second : nullptr;
}

void MetafilePlayer::createPen(uint32_t index, const MetafilePen& pen)
{
    if (Object* o = remake(index)) {
        o->type = Object::Pen;
        o->pen = pen;
    }
}

void MetafilePlayer::createBrush(uint32_t index, const MetafileBrush& brush)
{
    if (Object* o = remake(index)) {
        o->type = Object::Brush;
        o->brush = brush;
    }
}

void MetafilePlayer::createFont(uint32_t index, const MetafileFont& font)
{
    if (Object* o = remake(index)) {
        o->type = Object::Font;
        o->font = font;
    }
}

void MetafilePlayer::createPalette(uint32_t index, const std::vector<uint32_t>& entries)
{
    const size_t size = std::min(entries.size(), PaletteEntriesMax);
    if (Object* o = remake(index); o && m_paletteBudget.resize(0, size)) {
        o->type = Object::Palette;
        o->palette.assign(entries.begin(), entries.begin() + std::ptrdiff_t(size));
    }
}

void MetafilePlayer::selectPalette(uint32_t index)
{
    if (index == (Stock | DefaultPalette))
        m_state.palette = 0;
    else if (existing(index, Object::Palette))
        m_state.palette = index;
}

void MetafilePlayer::setPaletteEntries(uint32_t index, uint32_t start, const std::vector<uint32_t>& entries)
{
    const auto it = m_objects.find(index);
    if (it == m_objects.end() || it->second.type != Object::Palette)
        return;
    std::vector<uint32_t>& palette = it->second.palette;
    for (size_t i = 0; i < entries.size() && start + i < palette.size(); ++i)
        palette[start + i] = entries[i];
}

void MetafilePlayer::resizePalette(uint32_t index, uint32_t entries)
{
    const auto it = m_objects.find(index);
    if (it == m_objects.end() || it->second.type != Object::Palette || entries > PaletteEntriesMax)
        return;
    std::vector<uint32_t>& palette = it->second.palette;
    if (m_paletteBudget.resize(palette.size(), entries))
        palette.resize(entries, 0);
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
    const auto it = m_objects.find(index);
    if (it == m_objects.end())
        return;
    const Object& o = it->second;
    switch (o.type) {
    case Object::Pen: m_state.pen = o.pen; break;
    case Object::Brush: m_state.brush = o.brush; break;
    case Object::Font: m_state.font = o.font; break;
    default: break;
    }
}

void MetafilePlayer::deleteObject(uint32_t index)
{
    if (index & Stock)
        return;
    if (const auto it = m_objects.find(index); it != m_objects.end()) {
        m_paletteBudget.release(it->second.palette.size());
        m_objects.erase(it);
    }
}

// ---- pens, brushes, clipping ----

QPen MetafilePlayer::currentPen() const
{
    const MetafilePen& p = m_state.pen;
    const uint32_t style = p.style & PsStyleMask;
    if (style == PsNull)
        return QPen(Qt::NoPen);
    QPen pen(rgb(p.color));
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
    // A one-pixel pen takes the device's runs (pixels on, off, ...); a wider one the painter's.
    const auto styled = [&](Qt::PenStyle wider, const QList<qreal>& runs) {
        if (thin)
            pen.setDashPattern(runs);
        else
            pen.setStyle(wider);
    };
    switch (style) {
    case PsDash: styled(Qt::DashLine, {18, 6}); break;
    case PsDot: styled(Qt::DotLine, {3, 3}); break;
    case PsAlternate: pen.setStyle(Qt::DotLine); break;
    case PsDashDot: styled(Qt::DashDotLine, {9, 6, 3, 6}); break;
    case PsDashDotDot: styled(Qt::DashDotDotLine, {9, 3, 3, 3, 3, 3}); break;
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
    case BsSolid: return QBrush(rgb(b.color));
    case BsHatched: {
        static const Qt::BrushStyle styles[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        return QBrush(rgb(b.color), b.hatch <= HsDiagCross ? styles[b.hatch] : Qt::SolidPattern);
    }
    case BsPattern:
    case BsDibPattern:
    case BsDibPatternPt:
        if (!b.pattern.isNull())
            return QBrush(b.pattern);
        return QBrush(rgb(b.color));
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
    const int l = wholeDevicePixel(d.left()), t = wholeDevicePixel(d.top()), r = wholeDevicePixel(d.right()),
              b = wholeDevicePixel(d.bottom());
    return QRect(l, t, r - l, b - t);
}

QRegion MetafilePlayer::regionOf(const MetafileRegion& region) const
{
    QRegion out;
    const QTransform& t = region.device ? m_device : m_full;
    for (const QRect& r : region.rects) {
        const QRectF d = t.mapRect(QRectF(r).normalized());
        const int l = wholeDevicePixel(d.left()), tp = wholeDevicePixel(d.top()), rt = wholeDevicePixel(d.right()),
                  b = wholeDevicePixel(d.bottom());
        if (rt > l && b > tp)
            out += QRect(l, tp, rt - l, b - tp);
    }
    return out;
}

bool MetafilePlayer::skipForMix() const
{
    return m_state.rop2 == R2Nop;
}

// The mix of the pen is set before every drawing call, also when it is copy: a call never
// inherits the mode of the one before. Inside mixOnce the layer is painted in copy mode.
void MetafilePlayer::prepareMix()
{
    if (m_target != &m_painter)
        return;
    setMode(m_raster ? mixMode(m_state.rop2) : QPainter::CompositionMode_SourceOver);
}

// Changing the painter's composition mode costs a state change: it is set only when it differs.
void MetafilePlayer::setMode(QPainter::CompositionMode mode)
{
    if (m_painter.compositionMode() != mode)
        m_painter.setCompositionMode(mode);
}

QRect MetafilePlayer::deviceArea() const
{
    const QPaintDevice* device = m_painter.device();
    const int w = device && device->width() > 0 ? device->width() : 1 << 16;
    const int h = device && device->height() > 0 ? device->height() : 1 << 16;
    return QRect(0, 0, w, h);
}

// How far an outline reaches outside the shape it follows, in device pixels.
qreal MetafilePlayer::penReach() const
{
    const QPen pen = currentPen();
    return (pen.style() == Qt::NoPen ? 0 : std::max<qreal>(pen.widthF(), 1) * std::max<qreal>(m_state.miterLimit, 2)) + 2;
}

template <typename Bounds, typename Body>
void MetafilePlayer::mixOnce(const Bounds& deviceBounds, const Body& body)
{
    if (!m_raster || m_target != &m_painter || !readsDestination(m_state.rop2)) {
        body();
        return;
    }
    QRect area = deviceArea();
    if (m_painter.hasClipping())
        area &= m_painter.clipBoundingRect().toAlignedRect();
    const QRectF bounds = deviceBounds().adjusted(-2, -2, 2, 2);
    if (!(bounds.left() > -kHuge && bounds.right() < kHuge && bounds.top() > -kHuge && bounds.bottom() < kHuge))
        area &= QRect(-kHuge, -kHuge, 2 * kHuge, 2 * kHuge);
    else
        area &= bounds.toAlignedRect();
    if (area.isEmpty())
        return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.translate(-area.topLeft());
        lp.setRenderHints(m_painter.renderHints());
        m_target = &lp;
        // The layer painter dies with this block, also when the body throws.
        struct Restore {
            QPainter*& target;
            QPainter* painter;
            ~Restore() { target = painter; }
        } restore{m_target, &m_painter};
        body();
    }
    const QRegion covered = coverage(layer).translated(area.topLeft());
    if (covered.isEmpty())
        return;
    m_painter.save();
    m_painter.setClipRegion(covered, Qt::IntersectClip);
    m_painter.setCompositionMode(mixMode(m_state.rop2));
    m_painter.drawImage(area.topLeft(), layer);
    m_painter.restore();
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
    QPainter& p = *m_target;
    QBrush b = brush;
    if (m_state.rop2 == R2Black)
        b = QBrush(Qt::black);
    else if (m_state.rop2 == R2White)
        b = QBrush(Qt::white);
    p.setPen(Qt::NoPen);
    const bool hatch = b.style() >= Qt::HorPattern && b.style() <= Qt::DiagCrossPattern;
    if (hatch && m_state.bkMode == BkOpaque) {
        p.setBrush(rgb(m_state.bkColor));
        draw(p);
    }
    p.setBrush(b);
    draw(p);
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
    QPainter& p = *m_target;
    p.setBrush(Qt::NoBrush);
    if (pen.style() != Qt::SolidLine && m_state.bkMode == BkOpaque) {
        QPen bg = pen;
        bg.setStyle(Qt::SolidLine);
        bg.setColor(rgb(m_state.bkColor));
        p.setPen(bg);
        draw(p);
    }
    p.setPen(pen);
    draw(p);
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
    mixOnce([&] { return device.boundingRect(); }, [&] { fillWith(brush, [&](QPainter& p) { p.drawPath(device); }); });
}

void MetafilePlayer::strokeDevice(const QPainterPath& device)
{
    mixOnce([&] { const qreal reach = penReach(); return device.boundingRect().adjusted(-reach, -reach, reach, reach); },
            [&] { strokeWith([&](QPainter& p) { p.drawPath(device); }); });
}

void MetafilePlayer::shape(const QPainterPath& logical, bool closed)
{
    QPainterPath device = m_full.map(logical);
    if (m_inPath) {
        m_path.addPath(device);
        return;
    }
    device.setFillRule(m_state.polyFillMode == Winding ? Qt::WindingFill : Qt::OddEvenFill);
    mixOnce([&] { const qreal reach = penReach(); return device.boundingRect().adjusted(-reach, -reach, reach, reach); }, [&] {
        if (closed)
            fillDevice(device, brushOf(m_state.brush));
        strokeDevice(device.translated(0.5, 0.5));
    });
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
    if (!m_inPath && segmentBySegment()) {
        mixedSegments(devicePoints({m_state.position.toPoint(), p}));
        m_state.position = p;
        return;
    }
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
        poly.append(QPoint(wholeDevicePixel(d.x()), wholeDevicePixel(d.y())));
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
    if (segmentBySegment()) {
        mixedSegments(line);
        return;
    }
    mixOnce([&] { const qreal reach = penReach(); return QRectF(line.boundingRect()).adjusted(-reach, -reach, reach, reach); },
            [&] { strokeWith([&](QPainter& p) { p.drawPolyline(line); }); });
}

// A one-pixel pen under a mix that reads what is below draws the segments of a line one after
// the other, as the device does: each is stepped the device's way and mixed on its own, its
// last pixel left out, so that lines crossing one another cancel where they cross and a joint
// is mixed once. The dash pattern runs on along the whole line.
void MetafilePlayer::mixedSegments(const QPolygon& line)
{
    QRect window = deviceArea();
    if (m_painter.hasClipping())
        window &= m_painter.clipBoundingRect().toAlignedRect();
    window.adjust(-1, -1, 1, 1);
    PenStyle style = PenStyle::Solid;
    switch (m_state.pen.style & PsStyleMask) {
    case PsDash: style = PenStyle::Dash; break;
    case PsDot: case PsAlternate: style = PenStyle::Dot; break;
    case PsDashDot: style = PenStyle::DashDot; break;
    case PsDashDotDot: style = PenStyle::DashDotDot; break;
    default: break;
    }
    const std::vector<int> runs = dashRuns(style);
    long long phase = 0;
    for (qsizetype i = 1; i < line.size(); ++i) {
        QPolygon pixels;
        linePixels(line[i - 1].x(), line[i - 1].y(), line[i].x(), line[i].y(), window, runs, phase, pixels);
        if (pixels.isEmpty())
            continue;
        mixOnce([&] { return QRectF(pixels.boundingRect()); }, [&] {
            strokeWith([&](QPainter& p) {
                QPen pen = p.pen();
                pen.setStyle(Qt::SolidLine);
                p.setPen(pen);
                p.drawPoints(pixels);
            });
        });
    }
}

bool MetafilePlayer::segmentBySegment() const
{
    if (!m_raster || m_target != &m_painter || !readsDestination(m_state.rop2))
        return false;
    const QPen pen = currentPen();
    return pen.style() != Qt::NoPen && pen.widthF() <= 1;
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
        prepareMix();
        m_painter.setPen(pen);
        m_painter.setBrush(brush);
        m_painter.drawPolygon(poly, rule);
        return;
    }
    mixOnce([&] { const qreal reach = penReach(); return QRectF(poly.boundingRect()).adjusted(-reach, -reach, reach, reach); }, [&] {
        fillWith(brush, [&](QPainter& p) { p.drawPolygon(poly, rule); });
        strokeWith([&](QPainter& p) { p.drawPolygon(poly); });
    });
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
    if (!m_inPath && segmentBySegment()) {
        for (const auto& line : polylines)
            polyline(line);
        return;
    }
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
    const auto draw = [&](QPainter& p, const QRect& r) {
        if (ellipse)
            drawBoxEllipse(p, r);
        else
            p.drawRect(r);
    };
    const QBrush brush = brushOf(m_state.brush);
    QPen pen;
    if (oneCall(brush, pen)) {
        prepareMix();
        m_painter.setPen(pen);
        m_painter.setBrush(brush);
        draw(m_painter, outline);
        return;
    }
    mixOnce([&] { const qreal reach = penReach(); return QRectF(d).adjusted(-reach, -reach, reach, reach); }, [&] {
        fillWith(brush, [&](QPainter& p) { draw(p, d); });
        strokeWith([&](QPainter& p) { draw(p, outline); });
    });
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
    m_painter.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), rgb(color));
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
    mixOnce([&] { const qreal reach = penReach(); return p.boundingRect().adjusted(-reach, -reach, reach, reach); }, [&] {
        fillDevice(p, brushOf(m_state.brush));
        strokeDevice(p.translated(0.5, 0.5));
    });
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
    const QRectF bounds = QRectF(deviceArea()).adjusted(-2, -2, 2, 2);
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
// (so OR with no clip stays unclipped). The device's own bounds are that whole: a larger
// stand-in would make regions no painter can draw beyond, only costlier to keep and pass on.
void MetafilePlayer::combineClip(const QRegion& region, int mode)
{
    const QRegion base = m_state.clip ? *m_state.clip : QRegion(deviceArea());
    switch (mode) {
    case RgnAnd: setClip(base & region); break;
    case RgnOr: setClip(m_state.clip ? (*m_state.clip | region) : base); break;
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
    // The moved clip is cut back to the held range, so that offsets can follow one another.
    setClip(m_state.clip->translated(wholeDevicePixel(d.x()), wholeDevicePixel(d.y())) & deviceLimitRect());
}

void MetafilePlayer::selectClipRegion(const MetafileRegion& region, int mode)
{
    if (region.none) { // no region: only a copy means anything, and it ends the clip
        if (mode == RgnCopy)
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
    else if (const Object* o = existing(brush, Object::Brush))
        b = o->brush;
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
    const int w = std::clamp(wholeDevicePixel(std::abs(d.x())), 1, 4096),
              h = std::clamp(wholeDevicePixel(std::abs(d.y())), 1, 4096);
    const QRegion inner = r.translated(w, 0) & r.translated(-w, 0) & r.translated(0, h) & r.translated(0, -h);
    MetafileRegion frame;
    frame.device = true;
    MetafileBrush b;
    if (brush & Stock)
        b = stockBrush(brush & ~Stock);
    else if (const Object* o = existing(brush, Object::Brush))
        b = o->brush;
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
        const bool dbcs = MetafileCharset::isDoubleByte(f.charset, f.face);
        for (qsizetype i = 0; i < b.size();) {
            const qsizetype next = dbcs ? Cp932::nextChar(b, i) : i + 1;
            chars << drawable(MetafileCharset::decode(b.mid(i, next - i), f.charset, f.face));
            units.push_back(int(next - i));
            i = next;
        }
    } else {
        // Each character takes the advance entries of its own 16-bit units, also where the
        // symbol faces' mapping makes it a surrogate pair.
        const QString& s = text.wideText;
        for (qsizetype i = 0; i < s.size();) {
            const int n = (s[i].isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
            chars << drawable(MetafileCharset::mapWide(s.mid(i, n), f.charset, f.face));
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

    QFont font = fontFamilyOf(f);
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
        if (fm.averageCharWidth() > 0) // clamped before it becomes a whole number: the width may be anything
            font.setStretch(qRound(std::clamp<qreal>(100 * want / fm.averageCharWidth(), 1, 4000)));
    }
    const QFontMetricsF fm(font);

    // Advances in device pixels.
    std::vector<QPointF> advance;
    const bool pdy = (text.options & EtoPdy) != 0;
    const size_t step = pdy ? 2 : 1;
    size_t entry = 0;
    const bool haveDx = !text.dx.empty();
    // Without advances of its own, text takes the character extra after every character and
    // the justification's extra space shared among its spaces, the first ones taking the rest.
    const qreal charExtra = haveDx ? 0 : m_state.charExtra * xScale;
    int breaks = 0;
    if (!haveDx && m_state.breakCount > 0)
        for (const QString& c : chars)
            breaks += c == QLatin1String(" ");
    const int breakExtra = breaks > 0 ? m_state.breakExtra : 0;
    const bool perChar = haveDx || charExtra != 0 || breakExtra != 0;
    int breakIndex = 0;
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
            qreal x = fm.horizontalAdvance(chars[int(i)]) + charExtra;
            if (breakExtra != 0 && chars[int(i)] == QLatin1String(" ")) {
                const int share = breakExtra / m_state.breakCount + (breakIndex < std::abs(breakExtra % m_state.breakCount) ? (breakExtra < 0 ? -1 : 1) : 0);
                x += share * xScale;
                ++breakIndex;
            }
            advance.push_back(QPointF(x, 0));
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
            m_painter.fillRect(box, rgb(m_state.bkColor));
        if (text.options & EtoClipped) {
            m_painter.save();
            m_painter.setClipRect(box, Qt::IntersectClip);
        }
    }
    m_painter.save();
    m_painter.translate(ref);
    m_painter.rotate(angle);
    if (m_state.bkMode == BkOpaque)
        m_painter.fillRect(QRectF(x0, baseline - fm.ascent(), total, fm.ascent() + fm.descent()), rgb(m_state.bkColor));
    m_painter.setFont(font);
    m_painter.setPen(rgb(m_state.textColor));
    // Turned text is filled as glyph outlines: drawn as text, every glyph would be kept as an
    // image for each angle it is drawn at, which for large type costs far more than the picture.
    // So is type stretched over a thousand pixels wide: small type is kept as images whatever
    // its stretch, and the font library can fail to draw such an image (Qt then reads a glyph
    // image that is not there).
    const QTransform device = m_painter.combinedTransform();
    const bool outlines = device.type() >= QTransform::TxRotate
        || font.pixelSize() * std::hypot(device.m11(), device.m12()) * font.stretch() / 100 > 1024;
    QPainterPath path;
    QPointF pos(x0, baseline);
    for (size_t i = 0; i < size_t(chars.size()); ++i) {
        if (perChar && outlines)
            path.addText(pos, font, chars[int(i)]);
        else if (perChar)
            m_painter.drawText(pos, chars[int(i)]);
        pos += advance[i];
    }
    if (!perChar && outlines)
        path.addText(QPointF(x0, baseline), font, chars.join(QString()));
    else if (!perChar)
        m_painter.drawText(QPointF(x0, baseline), chars.join(QString()));
    if (outlines) {
        m_painter.setRenderHint(QPainter::Antialiasing, true);
        m_painter.fillPath(path, rgb(m_state.textColor));
    }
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

// Only an image's pixels are all there is to see; pages and recordings keep whole bitmaps.
const QPaintDevice* MetafilePlayer::imageDevice() const
{
    const QPaintEngine* engine = m_painter.paintEngine();
    const QPaintDevice* device = m_painter.device();
    return engine && engine->type() == QPaintEngine::Raster && device && device->devType() == QInternal::Image ? device
                                                                                                           : nullptr;
}

// Fills are made in device pixels with the brush laid from the device's origin (the layers
// of mixed fills lay it from there too), so no pixel of a pattern past the image's size shows.
QSize MetafilePlayer::shownPattern(QSize pattern) const
{
    const QPaintDevice* device = imageDevice();
    return device ? pattern.boundedTo(QSize(device->width(), device->height())) : pattern;
}

QRect MetafilePlayer::shownPart(const MetafileBlt& b, QSize bitmap) const
{
    const QRect whole(QPoint(0, 0), bitmap);
    switch (b.rop) {
    case Blackness: case Whiteness: case DstInvert: case PatCopy: case PatInvert: return whole; // the bitmap is not read
    default: break;
    }
    const QPaintDevice* device = imageDevice();
    const QRect& dest = b.dest;
    const QRectF& source = b.source;
    if (!device || dest.width() == 0 || dest.height() == 0 || source.width() == 0 || source.height() == 0)
        return whole;
    QRectF shown(0, 0, device->width(), device->height());
    for (const std::optional<QRegion>* clip : {&m_outer, &m_state.clip, &m_state.metaClip})
        if (*clip)
            shown &= QRectF((*clip)->boundingRect());
    // The transfer's mapping, as blt places the bitmap.
    const qreal sx = dest.width() / source.width(), sy = dest.height() / source.height();
    const QTransform place(sx, 0, 0, sy, dest.x() - source.x() * sx, dest.y() - source.y() * sy);
    bool invertible = false;
    const QTransform back = (place * m_full).inverted(&invertible);
    if (!invertible)
        return whole;
    // With a margin for the neighbours smooth scaling reads beside the pixels it shows.
    const QRectF inSource = back.mapRect(shown.adjusted(-2, -2, 2, 2)).adjusted(-2, -2, 2, 2);
    if (!std::isfinite(inSource.left()) || !std::isfinite(inSource.top()) || !std::isfinite(inSource.right())
        || !std::isfinite(inSource.bottom()))
        return whole;
    const QRectF within = inSource & QRectF(whole);
    return within.isEmpty() ? QRect() : within.toAlignedRect() & whole;
}

// ---- gradients ----

void MetafilePlayer::gradientFill(const std::vector<MetafileVertex>& vertices, const std::vector<uint32_t>& indices, uint32_t mode)
{
    auto colourOf = [](const MetafileVertex& v) { return QColor(v.red >> 8, v.green >> 8, v.blue >> 8); };
    setMode(QPainter::CompositionMode_SourceOver);
    if (mode == GradientRectH || mode == GradientRectV) {
        for (size_t k = 0; k + 1 < indices.size(); k += 2) {
            if (indices[k] >= vertices.size() || indices[k + 1] >= vertices.size())
                continue;
            const MetafileVertex& a = vertices[indices[k]];
            const MetafileVertex& b = vertices[indices[k + 1]];
            const QRectF box = QRectF(QPointF(a.point), QPointF(b.point)).normalized();
            if (box.isEmpty())
                continue;
            // The colours run from the first vertex's side to the second's.
            const bool across = mode == GradientRectH;
            const QPointF from = across ? QPointF(a.point.x(), box.top()) : QPointF(box.left(), a.point.y());
            const QPointF to = across ? QPointF(b.point.x(), box.top()) : QPointF(box.left(), b.point.y());
            QLinearGradient gradient(m_full.map(from), m_full.map(to));
            gradient.setColorAt(0, colourOf(a));
            gradient.setColorAt(1, colourOf(b));
            QPainterPath path;
            path.addRect(box);
            m_painter.fillPath(m_full.map(path), gradient);
        }
        return;
    }
    if (mode != GradientTriangle)
        return;
    // Shading is paid per pixel: one record shades no more than a bounded number of them in
    // all, later triangles at a coarser grain once the budget runs low.
    qreal budget = 16e6;
    for (size_t k = 0; k + 2 < indices.size(); k += 3) {
        if (indices[k] >= vertices.size() || indices[k + 1] >= vertices.size() || indices[k + 2] >= vertices.size())
            continue;
        const MetafileVertex* v[3] = {&vertices[indices[k]], &vertices[indices[k + 1]], &vertices[indices[k + 2]]};
        QPolygonF tri;
        for (const MetafileVertex* p : v) { // kept where whole pixel coordinates can be taken
            const QPointF d = m_full.map(QPointF(p->point));
            tri << QPointF(std::clamp<qreal>(d.x(), -kHuge, kHuge), std::clamp<qreal>(d.y(), -kHuge, kHuge));
        }
        // Shaded on an image of at most about a million pixels over the part that can show,
        // then drawn as a picture: every device kind takes it the same way.
        QRect area = tri.boundingRect().toAlignedRect() & deviceArea();
        if (m_painter.hasClipping())
            area &= m_painter.clipBoundingRect().toAlignedRect();
        if (area.isEmpty())
            continue;
        const qreal allowance = std::clamp<qreal>(budget, 64, 1e6);
        const qreal scale = std::min<qreal>(1.0, std::sqrt(allowance / (qreal(area.width()) * area.height())));
        const QSize size(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))));
        budget -= qreal(size.width()) * size.height();
        const qreal det = (tri[1].y() - tri[2].y()) * (tri[0].x() - tri[2].x()) + (tri[2].x() - tri[1].x()) * (tri[0].y() - tri[2].y());
        if (std::abs(det) < 1e-9)
            continue;
        QImage shade(size, QImage::Format_ARGB32_Premultiplied);
        shade.fill(Qt::transparent);
        for (int y = 0; y < size.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(shade.scanLine(y));
            const qreal py = area.top() + (y + 0.5) / scale;
            for (int x = 0; x < size.width(); ++x) {
                const qreal px = area.left() + (x + 0.5) / scale;
                const qreal w0 = ((tri[1].y() - tri[2].y()) * (px - tri[2].x()) + (tri[2].x() - tri[1].x()) * (py - tri[2].y())) / det;
                const qreal w1 = ((tri[2].y() - tri[0].y()) * (px - tri[2].x()) + (tri[0].x() - tri[2].x()) * (py - tri[2].y())) / det;
                const qreal w2 = 1 - w0 - w1;
                if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9)
                    continue;
                auto mix = [&](uint16_t MetafileVertex::*c) {
                    return std::clamp(int((w0 * (v[0]->*c) + w1 * (v[1]->*c) + w2 * (v[2]->*c)) / 256.0 + 0.5), 0, 255);
                };
                row[x] = qRgb(mix(&MetafileVertex::red), mix(&MetafileVertex::green), mix(&MetafileVertex::blue));
            }
        }
        m_painter.drawImage(QRectF(area), shade);
    }
}
