#pragma once
// Pieces shared by the graphics element and recorder tests.

#include "base/GraphicsOpe.h"

#include <QImage>

namespace graphicstest {

inline QImage whiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// Fills its box with a colour through the context.
class FillElement : public TRectGraphicsElement {
public:
    FillElement(const TFloatRect& box, ColorRef color) : TRectGraphicsElement(box), color(color) {}
    void drawOn(I_GraphicsContext& context) override
    {
        Canvas& canvas = context.getCanvas();
        CanvasBrush b;
        b.color = color;
        canvas.setBrush(b);
        canvas.fillRect(context.toDeviceRect(box));
    }

private:
    ColorRef color;
};

} // namespace graphicstest
