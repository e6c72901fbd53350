#pragma once
// Graphics elements of the benchmarks' recorded pages.

#include "base/GraphicsOpe.h"
#include "platform/Canvas.h"

namespace benchsupport {

// A filled shape with an outline in the canvas's pen: an ellipse or a rectangle.
class BenchShape : public TRectGraphicsElement {
public:
    BenchShape(const TFloatRect& box, ColorRef color, bool ellipse)
        : TRectGraphicsElement(box), m_color(color), m_ellipse(ellipse)
    {
    }
    void drawOn(I_GraphicsContext& context) override
    {
        Canvas& canvas = context.getCanvas();
        CanvasBrush brush;
        brush.color = m_color;
        canvas.setBrush(brush);
        const TRect r = context.toDeviceRect(box);
        const DeviceRect d{r.left, r.top, r.right, r.bottom};
        if (m_ellipse)
            canvas.ellipse(d);
        else
            canvas.rectangle(d);
    }

private:
    ColorRef m_color;
    bool m_ellipse;
};

} // namespace benchsupport
