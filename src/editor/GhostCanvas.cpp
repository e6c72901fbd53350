/*
 * Takes the drawing calls for a ghost and picks a path for each. Straight lines and unfilled
 * rectangles are inverted directly in the surface's pixels when the pen allows it; the other
 * shapes, and other pens, go to a surface canvas kept by fallback(). Pen, brush, origin and
 * position live in this object's Canvas base and are copied over before the surface canvas draws.
 */
#include "editor/GhostCanvas.h"

TGhostCanvas::TGhostCanvas(PixelSurface& surface, QSize size) : Canvas(nullptr, size, 96, 96), m_surface(surface) {}

TGhostCanvas::~TGhostCanvas() = default;

// A clip region rules out the direct path, because the inverting calls are given no clip to
// respect.
bool TGhostCanvas::inverting() const
{
    const CanvasPen& p = pen();
    return p.mode == PenMode::Not && p.width <= 1 && p.style != PenStyle::Clear && !hasClipRegion();
}

PixelSurface::LineStyle TGhostCanvas::lineStyle() const
{
    return pen().style == PenStyle::Solid || pen().style == PenStyle::InsideFrame ? PixelSurface::LineStyle::Solid
                                                                                  : PixelSurface::LineStyle::Dotted;
}

Canvas& TGhostCanvas::fallback()
{
    // Made on first need, so a ghost of plain outlines never creates it.
    if (!m_fallback)
        m_fallback = m_surface.canvas();
    m_fallback->setPen(pen());
    m_fallback->setBrush(brush());
    m_fallback->setOrigin(origin());
    m_fallback->moveTo(penPos().x(), penPos().y());
    return *m_fallback;
}

void TGhostCanvas::lineTo(int x, int y)
{
    if (inverting()) {
        // The surface is given coordinates with the origin already added, while the pen position
        // stays without it.
        m_surface.invertLine(penPos() + origin(), QPoint(x, y) + origin(), lineStyle());
        Canvas::moveTo(x, y);
        return;
    }
    fallback().lineTo(x, y);
    Canvas::moveTo(x, y);
}

void TGhostCanvas::rectangle(const DeviceRect& rect)
{
    if (inverting() && brush().style == BrushStyle::Clear) {
        // Corners may come in either order: left 50, right 20 with origin x 5 inverts from 25 to
        // 55.
        const QPoint o = origin();
        m_surface.invertRect({std::min(rect.left, rect.right) + o.x(), std::min(rect.top, rect.bottom) + o.y(),
                              std::max(rect.left, rect.right) + o.x(), std::max(rect.top, rect.bottom) + o.y()},
                             lineStyle());
        return;
    }
    fallback().rectangle(rect);
}

void TGhostCanvas::polyline(const std::vector<QPoint>& points) { fallback().polyline(points); }

void TGhostCanvas::polygon(const std::vector<QPoint>& points) { fallback().polygon(points); }

void TGhostCanvas::ellipse(const DeviceRect& rect) { fallback().ellipse(rect); }

void TGhostCanvas::roundRect(const DeviceRect& rect, int cornerWidth, int cornerHeight)
{
    fallback().roundRect(rect, cornerWidth, cornerHeight);
}
