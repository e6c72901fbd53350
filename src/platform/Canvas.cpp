/*
 * Draws lines, shapes, text and images through a QPainter by the rules of a device context. The
 * drawing state sits in m_state, which save() and restore() stack. Pen, brush and composition are
 * set on the painter just before they are used, mostly by preparePen() and prepareBrush(), while
 * origin and clip are passed on by applyClip() when they change. Clips are kept in device pixels,
 * drawing coordinates relative to the origin. Thin lines are walked pixel by pixel in
 * linePixels(), so that dashes and end points come out exactly. The image and widget canvases own
 * their painter and end it on destruction.
 */
#include "platform/Canvas.h"

#include "platform/EmfPaintDevice.h"
#include "platform/FaceNames.h"
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>
#include <cmath>
#include <cstdlib>

// --- colours and rectangles ----------------------------------------------------------------

QColor colorRefToQColor(ColorRef color)
{
    // The top bit marks a system colour, whose index is in the low byte: 0x8000000F has index 15
    // and answers the palette's Button colour. An index outside the table gives black.
    if (color & 0x80000000u) {
        // System colours, by the index of the system colour table.
        const QPalette pal = QApplication::palette();
        switch (color & 0xFF) {
        case 0: return pal.color(QPalette::Button);                               // scroll bar
        case 1: return pal.color(QPalette::Window);                               // desktop
        case 2: return pal.color(QPalette::Active, QPalette::Highlight);          // active caption
        case 3: return pal.color(QPalette::Inactive, QPalette::Highlight);        // inactive caption
        case 4: return pal.color(QPalette::Window);                               // menu
        case 5: return pal.color(QPalette::Base);                                 // window
        case 6: return pal.color(QPalette::Shadow);                               // window frame
        case 7: return pal.color(QPalette::WindowText);                           // menu text
        case 8: return pal.color(QPalette::Text);                                 // window text
        case 9: return pal.color(QPalette::Active, QPalette::HighlightedText);    // caption text
        case 10: return pal.color(QPalette::Window);                              // active border
        case 11: return pal.color(QPalette::Window);                              // inactive border
        case 12: return pal.color(QPalette::Dark);                                // application workspace
        case 13: return pal.color(QPalette::Highlight);                           // highlight
        case 14: return pal.color(QPalette::HighlightedText);                     // highlight text
        case 15: return pal.color(QPalette::Button);                              // button face
        case 16: return pal.color(QPalette::Dark);                                // button shadow
        case 17: return pal.color(QPalette::Disabled, QPalette::Text);            // grey text
        case 18: return pal.color(QPalette::ButtonText);                          // button text
        case 19: return pal.color(QPalette::Inactive, QPalette::HighlightedText); // inactive caption text
        case 20: return pal.color(QPalette::Light);                               // button highlight
        case 21: return pal.color(QPalette::Shadow);                              // 3-D dark shadow
        case 22: return pal.color(QPalette::Midlight);                            // 3-D light
        case 23: return pal.color(QPalette::ToolTipText);                         // info text
        case 24: return pal.color(QPalette::ToolTipBase);                         // info background
        default: return QColor(0, 0, 0);
        }
    }
    return QColor(colorRefRed(color), colorRefGreen(color), colorRefBlue(color));
}

ColorRef qColorToColorRef(const QColor& color)
{
    return makeColorRef(color.red(), color.green(), color.blue());
}

DeviceRect DeviceRect::intersected(const DeviceRect& other) const
{
    DeviceRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                 std::min(bottom, other.bottom)};
    // Rectangles that do not meet leave crossed edges here, and a default rectangle is answered in
    // their place.
    if (r.isEmpty())
        return {};
    return r;
}

// --- geometry helpers ------------------------------------------------------------------------

namespace {

// Coordinates are kept within this range, far beyond any device, so that widths and heights
// never overflow.
constexpr qint32 kCoordLimit = 1 << 29;

qint32 clampCoord(qint32 v)
{
    // With both edges within 2^29 of zero, their difference is at most 2^30, which fits 32 bits.
    return std::clamp(v, -kCoordLimit, kCoordLimit);
}

// Sorts the edges after clamping: {30, 5, 10, 25} becomes {10, 5, 30, 25}. The direction is lost,
// so drawImage() looks at the original rectangle to see whether it has to mirror.
DeviceRect normalised(const DeviceRect& r)
{
    const qint32 l = clampCoord(r.left), t = clampCoord(r.top), rr = clampCoord(r.right), b = clampCoord(r.bottom);
    return {std::min(l, rr), std::min(t, b), std::max(l, rr), std::max(t, b)};
}

QPainter::CompositionMode compositionOf(PenMode mode)
{
    switch (mode) {
    case PenMode::Black: return QPainter::RasterOp_ClearDestination;
    case PenMode::White: return QPainter::RasterOp_SetDestination;
    case PenMode::Not: return QPainter::RasterOp_NotDestination;
    case PenMode::NotCopy: return QPainter::RasterOp_NotSource;
    case PenMode::MergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case PenMode::MaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case PenMode::MergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case PenMode::MaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case PenMode::Merge: return QPainter::RasterOp_SourceOrDestination;
    case PenMode::NotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
    case PenMode::Mask: return QPainter::RasterOp_SourceAndDestination;
    case PenMode::NotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
    case PenMode::Xor: return QPainter::RasterOp_SourceXorDestination;
    case PenMode::NotXor: return QPainter::RasterOp_NotSourceXorDestination;
    // Nop is listed only to complete the switch: preparePen() and prepareBrush() turn it away
    // before a composition is set.
    case PenMode::Copy:
    case PenMode::Nop:
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// The composition of an image transfer, or nothing when it cannot be reproduced.
std::optional<QPainter::CompositionMode> compositionOfRop(quint32 rop)
{
    switch (rop) {
    case RasterOp::SrcCopy: return QPainter::CompositionMode_SourceOver;
    case RasterOp::SrcPaint: return QPainter::RasterOp_SourceOrDestination;
    case RasterOp::SrcAnd: return QPainter::RasterOp_SourceAndDestination;
    case RasterOp::SrcInvert: return QPainter::RasterOp_SourceXorDestination;
    case RasterOp::SrcErase: return QPainter::RasterOp_SourceAndNotDestination;
    case RasterOp::NotSrcCopy: return QPainter::RasterOp_NotSource;
    case RasterOp::NotSrcErase: return QPainter::RasterOp_NotSourceAndNotDestination;
    case RasterOp::MergePaint: return QPainter::RasterOp_NotSourceOrDestination;
    // drawImage() takes this as the sign to try patBlt(), which knows the operations that need no
    // picture.
    default: return std::nullopt;
    }
}

// Makes the tile that repeats over a hatched fill. Pixels off the lines stay transparent, so what
// was there before shows between them.
QImage hatchImage(BrushStyle style, const QColor& color)
{
    QImage img(8, 8, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const QRgb c = color.rgb();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (style) {
            case BrushStyle::Horizontal: on = y == 7; break;
            case BrushStyle::Vertical: on = x == 7; break;
            // In row y = 2 this sets x = 2, so the line falls to the right; the next case sets x =
            // 5 there, and its line rises.
            case BrushStyle::FDiagonal: on = x == y; break;
            case BrushStyle::BDiagonal: on = x == 7 - y; break;
            case BrushStyle::Cross: on = x == 7 || y == 7; break;
            case BrushStyle::DiagCross: on = x == y || x == 7 - y; break;
            default: break;
            }
            if (on)
                img.setPixel(x, y, c);
        }
    }
    return img;
}

QBrush qbrushOf(const CanvasBrush& brush)
{
    // A pattern wins over style and colour. brushVisible() keeps to the same order, so a pattern
    // shows even with the Clear style.
    if (!brush.pattern.isNull())
        return QBrush(brush.pattern);
    const QColor color = colorRefToQColor(brush.color);
    switch (brush.style) {
    case BrushStyle::Clear: return QBrush();
    case BrushStyle::Solid: return QBrush(color);
    default: return QBrush(hatchImage(brush.style, color));
    }
}

bool brushVisible(const CanvasBrush& brush)
{
    return !brush.pattern.isNull() || brush.style != BrushStyle::Clear;
}

bool penVisible(const CanvasPen& pen)
{
    return pen.style != PenStyle::Clear && pen.mode != PenMode::Nop;
}

// The pixels a solid pen of the given width covers along the frame of r (right and bottom
// outside): a one-pixel pen lies on the outermost pixels; a wider pen is centred on them,
// or lies wholly inside for an inside-frame pen.
QRegion frameRegion(const DeviceRect& r, int width, bool insideFrame)
{
    // For a box 10 wide at left 0 and w = 3, before is 1. The outer box covers -1 to 10 and the
    // inner one 2 to 7, which leaves three pixels on each side, centred on 0 and 9.
    const int w = std::max(1, width);
    const int before = insideFrame ? 0 : w / 2;     // pixels outside the outermost ring
    QRect outer(r.left - before, r.top - before, r.width() + 2 * before, r.height() + 2 * before);
    QRect inner = outer.adjusted(w, w, -w, -w);
    QRegion region(outer);
    // A pen too thick for the box leaves no hole, and the frame is then the whole outer box.
    if (inner.width() > 0 && inner.height() > 0)
        region -= QRegion(inner);
    return region;
}

} // namespace

// Works with the pen and brush already set on the painter and only chooses the route to the same
// shape.
void drawBoxEllipse(QPainter& painter, const QRect& box)
{
    // 16,384 pixels: 35 cm at 1,200 dpi.
    constexpr int walkLimit = 1 << 14;
    // The device walks aliased ellipses with no pen or a solid one a pixel wide (it draws the
    // others as paths itself); past the limit such an ellipse goes through a path here.
    const QPen& pen = painter.pen();
    const bool walksFar = std::max(box.width(), box.height()) > walkLimit
                        && !painter.testRenderHint(QPainter::Antialiasing)
                        && (pen.style() == Qt::NoPen
                            || (pen.style() == Qt::SolidLine && (pen.isCosmetic() || pen.widthF() <= 1)));
    if (!walksFar) {
        painter.drawEllipse(box);
        return;
    }
    // A pen runs through the centres of the box's outer pixels, as the device's own outline
    // does; a fill alone covers the pixels whose centres lie inside.
    const qreal half = pen.style() == Qt::NoPen ? 0 : 0.5;
    QPainterPath path;
    path.addEllipse(QRectF(box).translated(half, half));
    painter.drawPath(path);
}

// The runs are pixel counts, drawn and skipped by turns and starting with a drawn one. An empty
// list means an unbroken line, and strokeAndFill() uses that to tell dashed pens from plain ones.
std::vector<int> dashRuns(PenStyle style)
{
    switch (style) {
    case PenStyle::Dash: return {18, 6};
    case PenStyle::Dot: return {3, 3};
    case PenStyle::DashDot: return {9, 6, 3, 6};
    case PenStyle::DashDotDot: return {9, 3, 3, 3, 3, 3};
    default: return {};
    }
}

// Only steps whose major coordinate lies within [lo, hi] of the window are walked, so a line
// far larger than the device costs no more than one across it.
void linePixels(int x0, int y0, int x1, int y1, const QRect& window, const std::vector<int>& runs,
                long long& phase, QPolygon& out)
{
    // Widened before subtracting, since two int coordinates can lie further apart than an int can
    // hold.
    const long long dx = std::llabs((long long)x1 - x0);
    const long long dy = std::llabs((long long)y1 - y0);
    const long long sx = x0 < x1 ? 1 : -1;
    const long long sy = y0 < y1 ? 1 : -1;
    // The walk takes one pixel per step along the longer axis and works out the other coordinate
    // from the step number. A tie goes to x.
    const bool xMajor = dx >= dy;
    const long long major = xMajor ? dx : dy;
    const long long minor = xMajor ? dy : dx;
    const long long start = xMajor ? x0 : y0;
    const long long step = xMajor ? sx : sy;
    const long long lo = xMajor ? window.left() : window.top();
    const long long hi = xMajor ? window.right() : window.bottom();
    long long period = 0;
    for (int r : runs)
        period += r;
    // Steps i with start + step * i within [lo, hi].
    long long first = 0;
    // The end point is left out, so a joint between two segments is put in once, by the segment
    // that starts there. A segment of no length gives no pixel at all.
    long long last = major - 1;
    if (step > 0) {
        // With start = 100 and a window from 150 to 199, first becomes 50 and last at most 99.
        first = std::max(first, lo - start);
        last = std::min(last, hi - start);
    } else {
        // Walking down from start = 100 through a window from 20 to 80, steps 20 to 80 remain,
        // which are the coordinates 80 down to 20.
        first = std::max(first, start - hi);
        last = std::min(last, start - lo);
    }
    for (long long i = first; i <= last; ++i) {
        if (period > 0) {
            // i counts from the segment's real start, not from the window's edge, so the dashes
            // stay in place when a different part of the line is exposed.
            long long p = (phase + i) % period;
            bool on = false;
            for (size_t k = 0; k < runs.size(); ++k) {
                if (p < runs[k]) {
                    // Runs with an even index are drawn. With runs {3, 3} and p = 4, the first run
                    // takes off 3, the rest falls in run 1, and the pixel is a gap.
                    on = (k % 2) == 0;
                    break;
                }
                p -= runs[k];
            }
            if (!on)
                continue;
        }
        const long long minorSteps =
            major == 0 ? 0 : (long long)(((__int128)2 * i * minor + major) / ((__int128)2 * major));
        const long long a = start + step * i;
        const long long b = (xMajor ? y0 : x0) + (xMajor ? sy : sx) * minorSteps;
        const long long x = xMajor ? a : b;
        const long long y = xMajor ? b : a;
        // The step range bounds the major axis only, so the minor coordinate is checked for each
        // pixel.
        if (x < window.left() || x > window.right() || y < window.top() || y > window.bottom())
            continue;
        out.append(QPoint(int(x), int(y)));
    }
    // Counts the whole length, with the steps outside the window, so that the pattern runs on
    // correctly into the next segment.
    phase += major;
}

// --- Canvas ----------------------------------------------------------------------------------

Canvas::Canvas(QPainter* painter, QSize deviceSize, int dpiX, int dpiY)
    : m_deviceSize(deviceSize), m_dpiX(dpiX), m_dpiY(dpiY)
{
    // A null painter is accepted: the image and widget canvases start with none and supply theirs
    // from their own constructors.
    setPainter(painter);
}

Canvas::~Canvas() = default;

void Canvas::setPainter(QPainter* painter)
{
    m_painter = painter;
    if (m_painter) {
        m_painter->setRenderHint(QPainter::Antialiasing, false);
        m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Forgets the transform read from an earlier painter, so that applyClip() reads the new
        // painter's own before it adds the origin.
        m_baseTransformSet = false;
        applyClip();
    }
}

void Canvas::applyTransform()
{
    if (!m_painter)
        return;
    // Read once, before the first change. A later reading would already contain the origin, which
    // would then be added twice.
    if (!m_baseTransformSet) {
        m_baseTransform = m_painter->transform();
        m_baseTransformSet = true;
    }
    // The left factor is applied first: points are moved by the origin and then go through the
    // painter's own transform.
    QTransform t = QTransform::fromTranslate(m_state.origin.x(), m_state.origin.y()) * m_baseTransform;
    m_painter->setTransform(t);
    // The brush origin is given in the moved coordinates, so taking the origin off again keeps
    // patterns and hatches in place on the surface when the origin changes.
    m_painter->setBrushOrigin(-m_state.origin);
}

void Canvas::applyClip()
{
    if (!m_painter)
        return;
    applyTransform();
    // The painter reads a clip in its current coordinates. The transform therefore has to be set
    // first, and the origin is taken off the device-pixel region so that the transform brings it
    // back.
    m_painter->setClipRegion(effectiveClip().toQRegion().translated(-m_state.origin));
}

void Canvas::setOrigin(const QPoint& origin)
{
    m_state.origin = origin;
    // One call serves for both, since applyClip() sets the transform as well.
    applyClip();
}

int Canvas::save()
{
    m_saved.push_back(m_state);
    // The answer is the depth after the push, so the first save gives 1.
    return int(m_saved.size());
}

bool Canvas::restore()
{
    if (m_saved.empty())
        return false;
    // The painter's clip and transform are set again only when they change: a save and restore
    // around drawing that moved neither leaves the painter (and a printer's page) alone.
    const bool moved = m_saved.back().origin != m_state.origin || m_saved.back().clip != m_state.clip;
    // The comparison above has to come before this move, after which the stacked copy can no
    // longer be relied on.
    m_state = std::move(m_saved.back());
    m_saved.pop_back();
    if (moved)
        applyClip();
    return true;
}

// Needs a painter; preparePen() and prepareBrush() have checked for one before they call this.
void Canvas::setComposition(PenMode mode)
{
    m_painter->setCompositionMode(compositionOf(mode));
}

// Readies the painter for outlines, with the pen set and the brush off. False means that there is
// nothing to draw, for want of a painter or of a visible pen.
bool Canvas::preparePen(bool /*insideFrame*/)
{
    if (!m_painter || !penVisible(m_state.pen))
        return false;
    const CanvasPen& p = m_state.pen;
    QPen pen(colorRefToQColor(p.color));
    if (p.width <= 1) {
        // Width 0 is Qt's cosmetic pen, one device pixel wide whatever the transform.
        pen.setWidth(0);
        pen.setCapStyle(Qt::FlatCap);
    } else {
        pen.setWidth(p.width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    m_painter->setPen(pen);
    m_painter->setBrush(Qt::NoBrush);
    setComposition(p.mode);
    return true;
}

bool Canvas::prepareBrush()
{
    if (!m_painter || !brushVisible(m_state.brush) || m_state.pen.mode == PenMode::Nop)
        return false;
    m_painter->setPen(Qt::NoPen);
    m_painter->setBrush(qbrushOf(m_state.brush));
    // The fill follows the pen's mode, as the outline does. That is also why a pen mode of Nop
    // stops the filling above.
    setComposition(m_state.pen.mode);
    return true;
}

void Canvas::lineTo(int x, int y)
{
    polylineFrom({m_state.penPos, QPoint(x, y)});
    // The position moves on even when the pen draws nothing, so the next lineTo() starts from
    // here.
    m_state.penPos = QPoint(x, y);
}

void Canvas::polyline(const std::vector<QPoint>& points)
{
    // Unlike lineTo(), this leaves the pen position where it was.
    polylineFrom(points);
}

void Canvas::polylineFrom(const std::vector<QPoint>& points)
{
    if (points.size() < 2 || !preparePen(false))
        return;
    const CanvasPen& p = m_state.pen;
    if (p.width <= 1 && isRecordingPainter(*m_painter)) {
        // A recording keeps the line a line: one polyline record with a one-pixel pen of the
        // style, which the player steps the device's way. Walking its pixels here would make a
        // record of every pixel.
        QPen pen = m_painter->pen();
        switch (p.style) {
        case PenStyle::Dash: pen.setStyle(Qt::DashLine); break;
        case PenStyle::Dot: pen.setStyle(Qt::DotLine); break;
        case PenStyle::DashDot: pen.setStyle(Qt::DashDotLine); break;
        case PenStyle::DashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
        default: break;
        }
        m_painter->setPen(pen);
        QPolygon poly;
        for (const QPoint& pt : points)
            poly.append(pt);
        m_painter->drawPolyline(poly);
    } else if (p.width <= 1) {
        const std::vector<int> runs = dashRuns(p.style);
        // Shared by all the segments, so the dash pattern carries on around corners instead of
        // starting afresh at each point.
        long long phase = 0;
        QPolygon pixels;
        // Only the part of the line that can show is walked: the clip box, relative to the
        // origin, with a pixel to spare.
        DeviceRect box;
        clipBox(box);
        const QRect window = box.toQRect().adjusted(-1, -1, 1, 1);
        for (size_t i = 1; i < points.size(); ++i)
            linePixels(points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y(), window, runs, phase,
                       pixels);
        if (!pixels.isEmpty())
            m_painter->drawPoints(pixels);
    } else {
        // A wide pen is left to the painter and comes out unbroken, since preparePen() sets no
        // dash style.
        QPolygon poly;
        for (const QPoint& pt : points)
            poly.append(pt);
        m_painter->drawPolyline(poly);
    }
}

void Canvas::polygon(const std::vector<QPoint>& points)
{
    if (!m_painter || points.size() < 2)
        return;
    QPolygon poly;
    for (const QPoint& pt : points)
        poly.append(pt);
    // The inside is filled first so that the outline lies on top. Two points enclose nothing and
    // get the outline alone.
    if (points.size() >= 3 && prepareBrush())
        m_painter->drawPolygon(poly, m_state.fillMode == Region::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    // Repeating the first point closes the walked outline: linePixels() leaves each segment's end
    // out, and here each end is the start of another segment.
    std::vector<QPoint> closed = points;
    closed.push_back(points.front());
    if (m_state.pen.width <= 1) {
        polylineFrom(closed);
    } else if (preparePen(false)) {
        // Drawn as a polygon so that the last corner is joined like the others. preparePen() has
        // switched the brush off, so nothing is filled a second time.
        m_painter->drawPolygon(poly);
    }
}

void Canvas::rectangle(const DeviceRect& rect)
{
    strokeAndFill(rect, 0, 0, 0);
}

void Canvas::ellipse(const DeviceRect& rect)
{
    strokeAndFill(rect, 1, 0, 0);
}

void Canvas::roundRect(const DeviceRect& rect, int cornerWidth, int cornerHeight)
{
    strokeAndFill(rect, 2, cornerWidth, cornerHeight);
}

// Draws a rectangle (kind 0), an ellipse (1) or a rounded rectangle (2): first the brush over
// the inside (one pixel short on the right and bottom), then the pen along the edge.
void Canvas::strokeAndFill(const DeviceRect& rectIn, int kind, int cornerWidth, int cornerHeight)
{
    if (!m_painter)
        return;
    const DeviceRect r = normalised(rectIn);
    // Tested after sorting, so only a rectangle with no extent is dropped, not one given right to
    // left.
    if (r.width() < 1 || r.height() < 1)
        return;
    const CanvasPen& p = m_state.pen;
    const bool insideFrame = p.style == PenStyle::InsideFrame;
    const int penWidth = std::max(1, p.width);
    const bool pen = penVisible(p);
    // Dashes apply to pens up to one pixel wide; a wider pen of the same style is drawn solid.
    const bool styled = p.width <= 1 && !dashRuns(p.style).empty();
    // The corners' ellipse cannot exceed the rectangle: a corner width of 40 in a rectangle 30
    // wide gives rx = 15. A corner size of 0 makes the shape a plain rectangle further down.
    const qreal rx = std::min<qreal>(std::abs(cornerWidth), r.width()) / 2.0;
    const qreal ry = std::min<qreal>(std::abs(cornerHeight), r.height()) / 2.0;

    // The path the pen follows, through the centres of the edge pixels (inset for an
    // inside-frame pen so that its whole width stays within the rectangle).
    const qreal inset = (insideFrame && penWidth > 1) ? (penWidth - 1) / 2.0 : 0.0;
    // For edges 0 and 10 and an inside-frame pen of 3, inset is 1 and the path runs from 1.5 to
    // 8.5. Half the pen's width on either side then reaches exactly 0 and 10.
    const QRectF penPath(r.left + 0.5 + inset, r.top + 0.5 + inset, r.width() - 1 - 2 * inset,
                         r.height() - 1 - 2 * inset);

    if (prepareBrush()) {
        const QRectF area(r.left, r.top, r.width() - 1, r.height() - 1);
        if (kind == 0) {
            QRegion fill(area.toRect());
            // The frame is cut out of the fill because a mode such as Xor would otherwise combine
            // both brush and pen with those pixels. Under a dashed pen nothing is cut out, since
            // the fill has to show in the gaps.
            if (pen && !styled)
                fill -= frameRegion(r, penWidth, insideFrame);
            for (const QRect& part : fill)
                m_painter->fillRect(part, m_painter->brush());
        } else if (kind == 1) {
            // prepareBrush() has set no pen, so this fills the inside only.
            drawBoxEllipse(*m_painter, area.toRect());
        } else if (rx > 0 && ry > 0) {
            m_painter->drawRoundedRect(area, rx, ry);
        } else {
            m_painter->fillRect(area.toRect(), m_painter->brush());
        }
    }
    if (!pen)
        return;
    if (kind == 0 || (kind == 2 && (rx <= 0 || ry <= 0))) {
        if (styled || r.width() < 2 || r.height() < 2) {
            // The last column and row inside the rectangle: with edges 0 and 10 the outline runs
            // along 0 and 9.
            const int right = r.right - 1;
            const int bottom = r.bottom - 1;
            polylineFrom({QPoint(r.left, r.top), QPoint(right, r.top), QPoint(right, bottom), QPoint(r.left, bottom),
                          QPoint(r.left, r.top)});
            if (r.width() < 2 || r.height() < 2) {
                // A one-pixel-thin rectangle: the closing point is part of the frame too.
                if (preparePen(false))
                    m_painter->drawPoint(QPoint(r.left, r.top));
            }
        } else {
            // The result is known here, as painter and visible pen were checked above. The call is
            // made for the composition mode, which the fills below use.
            preparePen(insideFrame);
            const QColor color = colorRefToQColor(p.color);
            // The rectangles of a region do not overlap, so each pixel of the frame is combined
            // once, at the corners too.
            for (const QRect& part : frameRegion(r, penWidth, insideFrame))
                m_painter->fillRect(part, color);
        }
        return;
    }
    if (!preparePen(insideFrame))
        return;
    if (styled) {
        QPen qp = m_painter->pen();
        std::vector<int> runs = dashRuns(p.style);
        QList<qreal> pattern;
        // Qt measures dash patterns in pen widths. This pen is one pixel wide, so the runs can be
        // passed on as they are.
        for (int run : runs)
            pattern.append(run);
        qp.setDashPattern(pattern);
        m_painter->setPen(qp);
    }
    if (kind == 1)
        m_painter->drawEllipse(penPath);
    else
        m_painter->drawRoundedRect(penPath, rx, ry);
}

void Canvas::fillRect(const DeviceRect& rectIn)
{
    if (!m_painter || !brushVisible(m_state.brush))
        return;
    const DeviceRect r = normalised(rectIn);
    if (r.isEmpty())
        return;
    // Only the brush counts here: the pen's mode, which rectangle() would apply to its fill, is
    // left aside, and no outline follows.
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter->fillRect(r.toQRect(), qbrushOf(m_state.brush));
}

void Canvas::frameRect(const DeviceRect& rectIn)
{
    if (!m_painter || !brushVisible(m_state.brush))
        return;
    const DeviceRect r = normalised(rectIn);
    if (r.isEmpty())
        return;
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QBrush b = qbrushOf(m_state.brush);
    // The frame is painted with the brush, not the pen, and lies on the outermost pixels inside
    // the rectangle.
    for (const QRect& part : frameRegion(r, 1, true))
        m_painter->fillRect(part, b);
}

void Canvas::fillRegion(const Region& region)
{
    if (!m_painter || !brushVisible(m_state.brush))
        return;
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QBrush b = qbrushOf(m_state.brush);
    // Regions are in device pixels, as clips are, so the origin is taken off before the painter's
    // transform adds it again.
    for (const QRect& part : region.toQRegion().translated(-m_state.origin))
        m_painter->fillRect(part, b);
}

void Canvas::setPixel(int x, int y, ColorRef color)
{
    if (!m_painter)
        return;
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Filling a one-pixel square needs no pen, so the one set on the painter stays as it is.
    m_painter->fillRect(QRect(x, y, 1, 1), colorRefToQColor(color));
}

QFont Canvas::qfont() const
{
    const CanvasFont& f = m_state.font;
    QFont font(FamilyForFace(f.name));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    // A negative height is the character height itself, so -16 gives 16 pixels, and 0 stands for a
    // default of 12.
    int pixels = f.height == 0 ? 12 : std::abs(f.height);
    font.setPixelSize(std::max(1, pixels));
    if (f.height > 0) {
        // A positive height is the height of the whole cell; scale the character height so
        // that ascent and descent together make it.
        const QFontMetrics fm(font);
        const int cell = fm.ascent() + fm.descent();
        // If a height of 20 gives a cell of 25, the size becomes 20 * 20 / 25 = 16, whose cell is
        // then about 20. The lower bound of 1 keeps the pixel size valid.
        if (cell > 0)
            font.setPixelSize(std::max(1, int(std::lround(double(pixels) * pixels / cell))));
    }
    return font;
}

void Canvas::textOut(int x, int y, const QString& text)
{
    if (!m_painter || text.isEmpty())
        return;
    const QFont font = qfont();
    // Measured for the device drawn on, so that the background box and the baseline fit the text
    // there.
    const QFontMetrics fm(font, m_painter->device());
    // Brings back the painter's transform, font and pen at the end, so the text's shift and
    // rotation do not reach later drawing.
    m_painter->save();
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter->translate(x, y);
    // The escapement is in tenths of a degree anticlockwise, while rotate() turns clockwise: 900
    // becomes -90 and the text runs upwards. As the shift comes first, the text turns about (x,
    // y).
    if (m_state.font.escapement != 0)
        m_painter->rotate(-m_state.font.escapement / 10.0);
    // A plain solid brush paints the box behind the text. This comes after the rotation, so the
    // box turns with it; with other brushes the background stays visible.
    if (m_state.brush.style == BrushStyle::Solid && m_state.brush.pattern.isNull())
        m_painter->fillRect(QRect(0, 0, fm.horizontalAdvance(text), fm.ascent() + fm.descent()),
                            colorRefToQColor(m_state.brush.color));
    m_painter->setFont(font);
    m_painter->setPen(colorRefToQColor(m_state.font.color));
    // The given point is the top left of the text cell, but drawText() wants the baseline, which
    // is one ascent lower.
    m_painter->drawText(QPoint(0, fm.ascent()), text);
    m_painter->restore();
}

QSize Canvas::textExtent(const QString& text) const
{
    const QFont font = qfont();
    const QFontMetrics fm = m_painter ? QFontMetrics(font, m_painter->device()) : QFontMetrics(font);
    // The size of the text as if unrotated: the escapement is not taken into account.
    return QSize(fm.horizontalAdvance(text), fm.ascent() + fm.descent());
}

bool Canvas::drawImage(const DeviceRect& dest, const QImage& image, const QRect& source, quint32 rasterOp)
{
    const auto mode = compositionOfRop(rasterOp);
    if (!mode)
        return patBlt(dest, rasterOp);
    // Having nothing to draw counts as success. False is left for an operation that neither this
    // method nor patBlt() can do.
    if (!m_painter || image.isNull())
        return true;
    QRect src = source.intersected(image.rect());
    const DeviceRect d = normalised(dest);
    if (src.isEmpty() || d.isEmpty())
        return true;
    // The whole picture is drawn as it is (shared, not copied).
    QImage part = src == image.rect() ? image : image.copy(src);
    // A destination given right to left or bottom to top mirrors the picture.
    part = part.mirrored(dest.right < dest.left, dest.bottom < dest.top);
    // Raster operations work on the colour bits, so the picture is first brought to a format
    // without alpha.
    if (rasterOp != RasterOp::SrcCopy && part.format() != QImage::Format_RGB32)
        part = part.convertToFormat(QImage::Format_RGB32);
    m_painter->setCompositionMode(*mode);
    m_painter->drawImage(d.toQRect(), part);
    // Put back so that the operation does not carry over into later drawing on this painter.
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return true;
}

bool Canvas::stretchDraw(const DeviceRect& dest, const QImage& image)
{
    return drawImage(dest, image, image.rect(), m_state.copyMode);
}

bool Canvas::draw(int x, int y, const QImage& image)
{
    return drawImage({x, y, x + image.width(), y + image.height()}, image, image.rect(), m_state.copyMode);
}

bool Canvas::patBlt(const DeviceRect& rectIn, quint32 rasterOp)
{
    const DeviceRect r = normalised(rectIn);
    QPainter::CompositionMode mode;
    QBrush brush;
    switch (rasterOp) {
    // The brush is only there to cover the area: this operation inverts what is on the surface and
    // ignores the source.
    case RasterOp::DstInvert: mode = QPainter::RasterOp_NotDestination; brush = QBrush(Qt::black); break;
    case RasterOp::Blackness: mode = QPainter::CompositionMode_Source; brush = QBrush(Qt::black); break;
    case RasterOp::Whiteness: mode = QPainter::CompositionMode_Source; brush = QBrush(Qt::white); break;
    case RasterOp::PatCopy: mode = QPainter::CompositionMode_SourceOver; brush = qbrushOf(m_state.brush); break;
    case RasterOp::PatInvert: mode = QPainter::RasterOp_SourceXorDestination; brush = qbrushOf(m_state.brush); break;
    // An unknown operation is refused before painter and rectangle are looked at, so the answer
    // does not depend on whether anything would be drawn.
    default: return false;
    }
    if (!m_painter || r.isEmpty())
        return true;
    m_painter->setCompositionMode(mode);
    m_painter->fillRect(r.toQRect(), brush);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return true;
}

// --- clipping --------------------------------------------------------------------------------

void Canvas::setBaseClip(const std::optional<Region>& clip)
{
    // Not part of m_state, so save() and restore() leave it alone, and it goes on limiting the
    // clips selected afterwards.
    m_baseClip = clip;
    applyClip();
}

// Intersects the surface with the base clip and the selected clip, all in device pixels. A clip
// that is not set takes no part, so with neither set the whole surface is open.
Region Canvas::effectiveClip() const
{
    Region r = Region::rect({0, 0, m_deviceSize.width(), m_deviceSize.height()});
    if (m_baseClip)
        r.combineWith(*m_baseClip, Region::And);
    if (m_state.clip)
        r.combineWith(*m_state.clip, Region::And);
    return r;
}

int Canvas::clipResult() const
{
    return effectiveClip().type();
}

int Canvas::selectClipRegion(const Region* region)
{
    // Null takes away the selected clip only; the surface and the base clip still limit the
    // drawing.
    if (region)
        m_state.clip = *region;
    else
        m_state.clip.reset();
    applyClip();
    return clipResult();
}

int Canvas::extSelectClipRegion(const Region* region, Region::CombineMode mode)
{
    if (!region) {
        // Without a region there is nothing to combine, so only Copy has a meaning: it removes the
        // selected clip.
        if (mode != Region::Copy)
            return RegionType::Error;
        return selectClipRegion(nullptr);
    }
    if (mode == Region::Copy)
        return selectClipRegion(region);
    // With no clip selected, the whole surface stands in for it. The base clip is left out, so
    // that it does not become a lasting part of the selected clip.
    const Region current = m_state.clip ? *m_state.clip : Region::rect({0, 0, m_deviceSize.width(), m_deviceSize.height()});
    Region result;
    // The result is built aside, so a failed combination leaves the old clip in force.
    if (result.combine(current, *region, mode) == RegionType::Error)
        return RegionType::Error;
    m_state.clip = result;
    applyClip();
    return clipResult();
}

int Canvas::intersectClipRect(const DeviceRect& rect)
{
    // The rectangle comes relative to the origin and the clip is kept in device pixels: at origin
    // (10, 0), edges 0 and 50 become 10 and 60.
    const Region r = Region::rect(normalised(rect).translated(m_state.origin.x(), m_state.origin.y()));
    return extSelectClipRegion(&r, Region::And);
}

int Canvas::clipBox(DeviceRect& rect) const
{
    const Region clip = effectiveClip();
    const int type = clip.bounds(rect);
    // The reverse of the shift in intersectClipRect(), so the box is in drawing coordinates. For
    // an empty clip the rectangle stays as bounds() gave it.
    if (!clip.isEmpty())
        rect = rect.translated(-m_state.origin.x(), -m_state.origin.y());
    return type;
}

// --- kinds -----------------------------------------------------------------------------------

namespace {
// Replaces the caller's own image by a 32-bit one when it is of a palette or one-bit format.
// QPainter cannot paint on indexed images, and two colours could not hold what is drawn.
QImage& paintableImage(QImage& image)
{
    switch (image.format()) {
    case QImage::Format_Invalid:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        // A null image has the invalid format and is passed through unchanged.
        if (!image.isNull())
            image = image.convertToFormat(QImage::Format_RGB32);
        break;
    default:
        break;
    }
    return image;
}
} // namespace

// The conversion happens while the base class is being initialised, so it is over before a painter
// is opened on the image. A null image gets no painter, and the drawing methods then do nothing.
ImageCanvas::ImageCanvas(QImage& image, int dpiX, int dpiY)
    : Canvas(nullptr, paintableImage(image).size(), dpiX, dpiY), m_image(image)
{
    if (!m_image.isNull()) {
        m_ownPainter = std::make_unique<QPainter>(&m_image);
        setPainter(m_ownPainter.get());
    }
}

ImageCanvas::~ImageCanvas()
{
    // Painting is finished here, while the base class still holds its plain pointer to this
    // painter.
    if (m_ownPainter)
        m_ownPainter->end();
}

// Has to be created while the widget handles a paint event, since Qt lets a painter open on a
// widget only then.
WidgetCanvas::WidgetCanvas(QWidget* widget, const QRegion& exposed)
    : Canvas(nullptr, widget->size(), widget->logicalDpiX(), widget->logicalDpiY())
{
    // No painter is set yet, so this only stores the clip; setPainter() applies it below.
    setBaseClip(Region(exposed));
    m_ownPainter = std::make_unique<QPainter>(widget);
    setPainter(m_ownPainter.get());
}

WidgetCanvas::~WidgetCanvas()
{
    if (m_ownPainter)
        m_ownPainter->end();
}

// Borrows the caller's painter without taking ownership. The base constructor changes that
// painter's render hints, transform and clip.
PainterCanvas::PainterCanvas(QPainter& painter, QSize deviceSize, int dpiX, int dpiY)
    : Canvas(&painter, deviceSize, dpiX, dpiY)
{
}
