/*
 * Keeps the pixels of a plane in an RGB32 image, the backing, which covers the whole plane or,
 * past a byte limit, its visible part. Callers work in plane pixels, and the backing's corner is
 * subtracted on access. A new visible area or limit moves the backing and keeps the overlap, while
 * a new size starts afresh; what is newly covered becomes dirty. repaintDirty takes the dirty
 * area, sets it as m_clip and runs the paint hooks. While m_clip is set, line, frame and patch
 * writes stay inside it and leave flushing to repaintDirty; otherwise they change the image and
 * flush at once.
 */
#include "platform/PixelSurface.h"

#include "platform/Canvas.h"

#include <QPainter>
#include <cstdlib>

namespace {
constexpr QRgb White = 0xFFFFFFFF;
constexpr int DotRun = 3;  // dotted lines: three pixels on, three off, as the canvas's dotted pen

// Accepts corners in either order. The right and bottom edges lie outside a DeviceRect but inside
// a QRect's corner points, hence the - 1: left 10 and right 4 give columns 4 to 9, width 6. Equal
// edges give an empty rectangle.
QRect normalised(const DeviceRect& r)
{
    return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                 QPoint(std::max(r.left, r.right) - 1, std::max(r.top, r.bottom) - 1));
}

// The painter of a surface canvas, made before the canvas that draws through it: it paints
// on the backing image with the backing's offset applied, so the canvas works in plane pixels.
struct SurfacePainter {
    SurfacePainter(QImage& image, QPoint offset)
    {
        if (image.isNull())
            scratch = QImage(1, 1, QImage::Format_RGB32);
        // QPainter cannot begin on a null image, so the scratch pixel takes its place.
        painter.begin(image.isNull() ? &scratch : &image);
        painter.translate(-offset);
    }
    // Declared before the painter so that it is destroyed after it: a painter must end before the
    // image it draws on goes.
    QImage scratch;  // drawn on when the surface holds no pixels, so drawing goes nowhere
    QPainter painter;
};

// SurfacePainter has to stay the first base: bases are built in the order listed, and
// PainterCanvas is handed a painter that must already be running.
class SurfaceCanvas : private SurfacePainter, public PainterCanvas {
public:
    SurfaceCanvas(QImage& image, QPoint offset, QSize planeSize)
        : SurfacePainter(image, offset), PainterCanvas(SurfacePainter::painter, planeSize, 96, 96)
    {
    }
};
} // namespace

PixelSurface::PixelSurface() = default;
PixelSurface::~PixelSurface() = default;

// --- geometry ------------------------------------------------------------------------------

void PixelSurface::resize(QSize size)
{
    // A plane without width or height has no pixels, so both sides become 0 and wantedBacking
    // returns an empty rectangle.
    if (size.width() < 1 || size.height() < 1)
        size = QSize(0, 0);
    m_size = size;
    // The old backing is dropped first, so placeBacking finds no overlap to copy and marks all of
    // the new one dirty, even when the size is unchanged. While placement is held the surface
    // stays without pixels until the hold ends.
    m_backing = QRect();
    m_image = QImage();
    m_dirty = QRegion();
    placeBacking(wantedBacking());
}

void PixelSurface::setVisibleArea(const QRect& area)
{
    m_visible = area;
    placeBacking(wantedBacking());
}

void PixelSurface::setWholePlaneLimit(qint64 bytes)
{
    m_limit = bytes;
    placeBacking(wantedBacking());
}

// During a hold, changes of size, visible area and limit are only recorded; ending it places the
// backing once, for the last values set.
void PixelSurface::holdPlacement(bool hold)
{
    m_held = hold;
    if (!hold)
        placeBacking(wantedBacking());
}

QRect PixelSurface::wantedBacking() const
{
    const QRect plane(QPoint(0, 0), m_size);
    if (plane.isEmpty())
        return QRect();
    // Four bytes a pixel, counted in 64 bits so that large sides do not overflow: 2000 by 1500
    // needs 12,000,000 bytes and is held whole if the limit is at least that. Then scrolling moves
    // nothing, as the visible area plays no part.
    if (qint64(m_size.width()) * m_size.height() * 4 <= m_limit)
        return plane;
    return m_visible.intersected(plane);
}

void PixelSurface::placeBacking(const QRect& backing)
{
    if (m_held || backing == m_backing)
        return;
    QImage image;
    if (!backing.isEmpty()) {
        image = QImage(backing.size(), QImage::Format_RGB32);
        // Newly covered pixels show white until the next repaint reaches them.
        image.fill(White);
        // The pixels shown before and still shown are copied, not painted again.
        const QRect kept = backing.intersected(m_backing);
        if (!kept.isEmpty()) {
            QPainter painter(&image);
            // Source mode replaces the target pixels instead of blending with the white beneath.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(kept.topLeft() - backing.topLeft(), m_image, kept.translated(-m_backing.topLeft()));
        }
    }
    // Old dirt still covered stays dirty, and what the old backing lacked is added. Moving from
    // rows 0-99 to rows 20-119 copies rows 20-99 and dirties rows 100-119. This needs the old
    // m_backing, so it must come before the assignment below.
    m_dirty = (m_dirty.intersected(backing)).united(QRegion(backing).subtracted(QRegion(m_backing)));
    m_image = std::move(image);
    m_backing = backing;
    if (!m_dirty.isEmpty() && m_hooks.scheduleRepaint)
        m_hooks.scheduleRepaint();
}

// --- dirty areas ---------------------------------------------------------------------------

void PixelSurface::invalidate(const QRect& rect)
{
    // Areas off the backing can be dropped: placeBacking marks them dirty when they come to be
    // covered.
    const QRect part = rect.normalized().intersected(m_backing);
    if (part.isEmpty())
        return;
    m_dirty += part;
    if (m_hooks.scheduleRepaint)
        m_hooks.scheduleRepaint();
}

void PixelSurface::invalidateAll() { invalidate(m_backing); }

// Paints what is dirty and returns whether it painted. A call from inside one of the paint hooks
// returns false at once, because m_clip is already set.
bool PixelSurface::repaintDirty()
{
    if (m_clip)
        return false;
    const QRegion area = m_dirty.intersected(m_backing);
    // Emptied before the hooks run, so that an area invalidated while painting is kept for the
    // next pass.
    m_dirty = QRegion();
    if (area.isEmpty())
        return false;
    m_clip = area;
    struct ClipReset {
        PixelSurface* surface;
        // A destructor clears the clip even if a hook throws; left set, it would block later
        // repaints and keep line and patch calls from flushing.
        ~ClipReset() { surface->m_clip.reset(); }
    };
    {
        ClipReset reset{this};
        if (m_hooks.hideHandles)
            m_hooks.hideHandles();
        if (m_hooks.paint) {
            // The canvas lives only for this block, so its painter has ended before the handle and
            // ghost hooks touch the image.
            std::unique_ptr<Canvas> c = canvas();
            m_hooks.paint(*c, area);
        }
        if (m_hooks.showHandles)
            m_hooks.showHandles();
        if (m_hooks.drawGhost)
            m_hooks.drawGhost();
    }
    // The clip is gone by now, so a flush hook that draws is not confined to the finished area.
    for (const QRect& r : area)
        flush(r);
    return true;
}

// --- drawing -------------------------------------------------------------------------------

std::unique_ptr<Canvas> PixelSurface::canvas()
{
    // The offset is fixed here, so a canvas must not be kept across a move of the backing. What is
    // drawn through it outside a repaint reaches the screen only when the caller flushes it.
    auto c = std::make_unique<SurfaceCanvas>(m_image, m_backing.topLeft(), m_size);
    if (m_clip)
        c->setBaseClip(Region(*m_clip));
    return c;
}

bool PixelSurface::writable(int x, int y) const
{
    return m_backing.contains(x, y) && (!m_clip || m_clip->contains(QPoint(x, y)));
}

// Applies op to the pixels from a up to but not including b, so joined lines touch a shared corner
// once. That matters because an inverting op applied twice cancels itself. The phase, 0 to 5, is
// handed back so that dots run on into the next line.
template <class Op>
void PixelSurface::linePixels(QPoint a, QPoint b, LineStyle style, int& phase, Op op)
{
    // A line wholly beside the backing touches nothing; skipping it also keeps absurd
    // coordinates from walking billions of pixels.
    const QRect& k = m_backing;
    const qint64 dx = std::llabs(qint64(b.x()) - a.x());
    const qint64 dy = -std::llabs(qint64(b.y()) - a.y());
    // Longer than any plane can be: coordinates out of all reason are not walked.
    constexpr qint64 LongestLine = qint64(1) << 25;
    if (k.isEmpty() || std::max(dx, -dy) > LongestLine || (a.x() < k.left() && b.x() < k.left()) ||
        (a.x() > k.right() && b.x() > k.right()) ||
        (a.y() < k.top() && b.y() < k.top()) || (a.y() > k.bottom() && b.y() > k.bottom())) {
        // The dots of the following lines keep their places: the pattern moves on by the
        // pixels this line would have had.
        phase = int((phase + std::max(dx, -dy)) % (2 * DotRun));
        return;
    }
    const int sx = a.x() < b.x() ? 1 : -1;
    const int sy = a.y() < b.y() ? 1 : -1;
    // The pixels are reached through one pointer: asking the image for each row would check
    // its sharing at every pixel.
    uchar* const bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    if (style == LineStyle::Solid && !m_clip && (a.x() == b.x() || a.y() == b.y())) {
        // A straight solid line outside a repaint: only the part on the backing is walked.
        if (a.x() == b.x()) {
            // Both ends are cut to the backing, and the end pixel is left out in either direction:
            // from y 9 up to y 2 covers rows 3 to 9. The column needs no check, since a line
            // beside the backing has already returned. If nothing remains, first and last are in
            // the wrong order for the direction and the loop does not run.
            const int first = sy > 0 ? std::max(a.y(), k.top()) : std::min(a.y(), k.bottom());
            const int last = sy > 0 ? std::min(b.y() - 1, k.bottom()) : std::max(b.y() + 1, k.top());
            for (int y = std::min(first, last); y <= std::max(first, last) && (sy > 0 ? first <= last : first >= last); ++y) {
                QRgb* p = reinterpret_cast<QRgb*>(bits + (y - k.top()) * stride) + (a.x() - k.left());
                *p = op(*p);
            }
        } else {
            const int first = sx > 0 ? std::max(a.x(), k.left()) : std::min(a.x(), k.right());
            const int last = sx > 0 ? std::min(b.x() - 1, k.right()) : std::max(b.x() + 1, k.left());
            QRgb* row = reinterpret_cast<QRgb*>(bits + (a.y() - k.top()) * stride);
            for (int x = std::min(first, last); x <= std::max(first, last) && (sx > 0 ? first <= last : first >= last); ++x)
                row[x - k.left()] = op(row[x - k.left()]);
        }
        phase = int((phase + std::max(dx, -dy)) % (2 * DotRun));
        return;
    }
    // Bresenham's algorithm for all directions, with dy held negative. From (0,0) to (3,1), err
    // starts at 2 and the pixels are (0,0), (1,0) and (2,1); the loop stops on reaching (3,1).
    qint64 err = dx + dy;
    int x = a.x();
    int y = a.y();
    while (x != b.x() || y != b.y()) {
        const bool on = style == LineStyle::Solid || phase < DotRun;
        phase = (phase + 1) % (2 * DotRun);
        if (on && writable(x, y)) {
            QRgb* row = reinterpret_cast<QRgb*>(bits + (y - k.top()) * stride);
            row[x - k.left()] = op(row[x - k.left()]);
        }
        const qint64 e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void PixelSurface::flushLine(QPoint a, QPoint b)
{
    if (!m_clip)
        flush(QRect(a, b).normalized());
}

// Flips the colour bits and leaves the top byte, so white becomes black. The dots start at phase 0
// each time, so the same call again restores the pixels.
void PixelSurface::invertLine(QPoint a, QPoint b, LineStyle style)
{
    int phase = 0;
    linePixels(a, b, style, phase, [](QRgb p) { return p ^ 0x00FFFFFFu; });
    flushLine(a, b);
}

void PixelSurface::xorLine(QPoint a, QPoint b, ColorRef pen)
{
    // The pen's channels are put in QRgb order: a pure red pen gives 0x00FF0000, which turns white
    // into cyan. A black pen gives 0 and changes nothing. Drawing the line again removes it.
    const QRgb mask = QRgb(colorRefRed(pen) << 16 | colorRefGreen(pen) << 8 | colorRefBlue(pen));
    int phase = 0;
    linePixels(a, b, LineStyle::Solid, phase, [mask](QRgb p) { return p ^ mask; });
    flushLine(a, b);
}

// Removes one XOR line and draws another. When both are upright or both level, over the same span,
// they share one walk and usually one flush, which spares the screen a state with neither line.
void PixelSurface::moveXorLine(QPoint fromA, QPoint fromB, QPoint toA, QPoint toB, ColorRef pen)
{
    const bool vertical = fromA.x() == fromB.x() && toA.x() == toB.x() && fromA.y() == toA.y() && fromB.y() == toB.y();
    const bool horizontal = fromA.y() == fromB.y() && toA.y() == toB.y() && fromA.x() == toA.x() && fromB.x() == toB.x();
    // While repainting every write goes through the clip test of the general loop.
    if (m_clip || fromA == fromB || !(vertical || horizontal)) {
        xorLine(fromA, fromB, pen);
        xorLine(toA, toB, pen);
        return;
    }
    const QRgb mask = QRgb(colorRefRed(pen) << 16 | colorRefGreen(pen) << 8 | colorRefBlue(pen));
    const QRect& k = m_backing;
    if (!k.isEmpty()) {
        uchar* const bits = m_image.bits();
        const qsizetype stride = m_image.bytesPerLine();
        // The span along the lines, end point left out, within the backing.
        const int a = vertical ? fromA.y() : fromA.x();
        const int b = vertical ? fromB.y() : fromB.x();
        // Widened before adding 1 so that the sum cannot overflow. With a = 10 and b = 5 the span
        // is 6 to 10. A span off the backing gives lo above hi, and nothing is drawn.
        const qint64 first = a < b ? qint64(a) : qint64(b) + 1;
        const qint64 last = a < b ? qint64(b) - 1 : qint64(a);
        const qint64 lo = std::max<qint64>(first, vertical ? k.top() : k.left());
        const qint64 hi = std::min<qint64>(last, vertical ? k.bottom() : k.right());
        if (vertical) {
            const int x1 = fromA.x() - k.left(), x2 = toA.x() - k.left();
            // Each line is tested by itself, as one may lie on the backing while the other does
            // not.
            const bool in1 = x1 >= 0 && x1 < k.width(), in2 = x2 >= 0 && x2 < k.width();
            for (qint64 y = lo; y <= hi; ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(bits + (y - k.top()) * stride);
                if (in1)
                    row[x1] ^= mask;
                if (in2)
                    row[x2] ^= mask;
            }
        } else {
            for (const int y : {fromA.y(), toA.y()}) {
                if (y < k.top() || y > k.bottom())
                    continue;
                QRgb* row = reinterpret_cast<QRgb*>(bits + (y - k.top()) * stride);
                for (qint64 x = lo; x <= hi; ++x)
                    row[x - k.left()] ^= mask;
            }
        }
    }
    // The boxes of both lines, end points included (QRect::normalized would drop a row or a
    // column of a line drawn upwards or leftwards).
    const auto boxOf = [](QPoint p, QPoint q) {
        return QRect(QPoint(std::min(p.x(), q.x()), std::min(p.y(), q.y())),
                     QPoint(std::max(p.x(), q.x()), std::max(p.y(), q.y())));
    };
    const QRect before = boxOf(fromA, fromB);
    const QRect after = boxOf(toA, toB);
    const QRect box = before | after;
    const qint64 parts = qint64(before.width()) * before.height() + qint64(after.width()) * after.height();
    if (qint64(box.width()) * box.height() <= 4 * parts + 4096) {
        flush(box);
    } else {
        flush(before);
        flush(after);
    }
}

void PixelSurface::invertRect(const DeviceRect& rect, LineStyle style)
{
    const QRect r = normalised(rect);
    if (r.isEmpty())
        return;
    const auto invert = [](QRgb p) { return p ^ 0x00FFFFFFu; };
    int phase = 0;
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    // Walked as four sides, such a frame would go over the same pixels there and back, and the
    // second inversion would undo the first. The end is set one pixel further because linePixels
    // leaves it out.
    if (r.width() == 1 || r.height() == 1) {
        // A one-pixel wide frame is a single line of pixels, each inverted once.
        linePixels(QPoint(l, t), r.width() == 1 ? QPoint(l, b + 1) : QPoint(rr + 1, t), style, phase, invert);
    } else {
        // Corner to corner around the frame, each side leaving out its end corner.
        linePixels(QPoint(l, t), QPoint(rr, t), style, phase, invert);
        // The phase carries over from side to side, so the dots run on around the corners. A 4 by
        // 3 frame takes 3 + 2 + 3 + 2 = 10 pixels, each inverted once.
        linePixels(QPoint(rr, t), QPoint(rr, b), style, phase, invert);
        linePixels(QPoint(rr, b), QPoint(l, b), style, phase, invert);
        linePixels(QPoint(l, b), QPoint(l, t), style, phase, invert);
    }
    if (!m_clip)
        flush(r);
}

PixelPatch PixelSurface::savePatch(const QRect& rect) const
{
    PixelPatch patch;
    savePatch(patch, rect);
    return patch;
}

void PixelSurface::savePatch(PixelPatch& patch, const QRect& rect) const
{
    const QRect r = rect.normalized();
    if (r.isEmpty()) {
        patch = PixelPatch{};
        return;
    }
    // During a repaint, a patch of the same rectangle is updated only inside the clip; elsewhere
    // it keeps its saved pixels, since the pass does not paint there.
    const bool refresh = m_clip && patch.isValid() && patch.rect == r;
    if (!refresh) {
        patch.rect = r;
        patch.pixels = QImage(r.size(), QImage::Format_RGB32);
        patch.pixels.fill(White);
    }
    // With no overlap this is a null rectangle, whose bottom is -1, so the loop does not run.
    // Pixels of a new patch off the backing stay white.
    const QRect part = r.intersected(m_backing);
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(m_image.constScanLine(y - m_backing.top()));
        QRgb* dst = reinterpret_cast<QRgb*>(patch.pixels.scanLine(y - r.top()));
        for (int x = part.left(); x <= part.right(); ++x)
            if (!refresh || m_clip->contains(QPoint(x, y)))
                dst[x - r.left()] = src[x - m_backing.left()];
    }
}

void PixelSurface::restorePatch(const PixelPatch& patch)
{
    // Rows and columns are reached through the rectangle, so an image of another size would be
    // read out of bounds.
    if (!patch.isValid() || patch.pixels.size() != patch.rect.size())
        return;
    const QRect part = patch.rect.intersected(m_backing);
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(patch.pixels.constScanLine(y - patch.rect.top()));
        QRgb* dst = reinterpret_cast<QRgb*>(m_image.scanLine(y - m_backing.top()));
        for (int x = part.left(); x <= part.right(); ++x)
            if (!m_clip || m_clip->contains(QPoint(x, y)))
                dst[x - m_backing.left()] = src[x - patch.rect.left()];
    }
    if (!m_clip)
        flush(patch.rect);
}

// Hands the hook the part on the backing, in plane pixels. It does not look at m_clip; the drawing
// calls test that themselves.
void PixelSurface::flush(const QRect& rect)
{
    const QRect part = rect.normalized().intersected(m_backing);
    if (!part.isEmpty() && m_hooks.flush)
        m_hooks.flush(part);
}

// --- screen --------------------------------------------------------------------------------

void PixelSurface::copyTo(QPainter& painter, const QRegion& exposed) const
{
    for (const QRect& r : exposed) {
        const QRect held = r.intersected(m_backing);
        if (!held.isEmpty())
            painter.drawImage(held.topLeft(), m_image, held.translated(-m_backing.topLeft()));
        // What the backing does not hold is filled white, so no stale pixels are left on the
        // target.
        for (const QRect& rest : QRegion(r).subtracted(QRegion(held)))
            painter.fillRect(rest, Qt::white);
    }
}
