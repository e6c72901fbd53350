#pragma once
// The canvas that objects draw their move ghosts on. Outlines in the inverting pen mode
// (rectangles without fill and straight lines, one pixel wide) go straight to the surface's
// inverted pixel loops, so a ghost costs about what a rubber band costs; anything else is drawn
// through an ordinary canvas of the surface.

#include "platform/Canvas.h"
#include "platform/PixelSurface.h"

class TGhostCanvas : public Canvas {
public:
    TGhostCanvas(PixelSurface& surface, QSize size);
    ~TGhostCanvas() override;

    void lineTo(int x, int y) override;
    void rectangle(const DeviceRect& rect) override;
    void polyline(const std::vector<QPoint>& points) override;
    void polygon(const std::vector<QPoint>& points) override;
    void ellipse(const DeviceRect& rect) override;
    void roundRect(const DeviceRect& rect, int cornerWidth, int cornerHeight) override;

private:
    bool inverting() const;
    PixelSurface::LineStyle lineStyle() const;
    // The surface canvas, with this canvas's pen, brush, origin and position.
    Canvas& fallback();

    PixelSurface& m_surface;
    std::unique_ptr<Canvas> m_fallback;
};
