/*
 * Paints, recolours and resizes box-shaped objects. PrintOn converts the object's box to
 * millimetres, shifts it by the placement and hands the canvas an element with its own copies of
 * line and fill; the element's drawOn then converts to device units and paints. Colour changes of
 * both kinds go through two shared helpers, which pick fill or line by number and exchange
 * mementos for undo. ProportionalResize stands apart from painting and works in 1/100 mm on a
 * rectangle and an edge mask.
 */
#include "editor/ShapeObjects.h"

#include "base/GradientPaint.h"

#include <cmath>
#include <typeinfo>

namespace {

// The object's box in millimetres at the placement's left-top.
TFloatRect placedBox(const TCoordRect& rect, const TFloatRect& placement)
{
    TFloatRect box = rect.GetMillimeters();
    OffsetFloatRect(box, placement.left, placement.top);
    return box;
}

// The device rectangle of box less half the line width on every side, so that the stroke
// stays inside the box.
TRect strokeRect(I_GraphicsContext& context, const TFloatRect& box, const TLineProperty& line)
{
    // Width is in 1/100 mm, so a width of 50 gives an inset of 0.25 mm. The inset follows Width
    // even when the line style is clear or dashed.
    const float h = float(line.Width.GetValue() / 100.0L / 2);
    return context.toDeviceRect({box.left + h, box.top + h, box.right - h, box.bottom - h});
}

// Returns the state before the change, or null when which is neither 0 nor 1; nothing is altered
// then. The restore must get the same which, because it decides the memento type expected there.
std::unique_ptr<TColorMemento> changeShapeColor(TLineProperty& line, TFillProperty& fill, quint32 colour, int which)
{
    switch (which) {
    case 0: return fill.SetColor(colour);
    case 1: return line.SetColor(colour);
    default: return nullptr;
    }
}

void restoreShapeColor(TLineProperty& line, TFillProperty& fill, const TColorMemento& memento, int which)
{
    // A memento of another kind raises std::bad_cast.
    switch (which) {
    case 0: fill.RestoreColor(dynamic_cast<const TFillColorUndoInfo&>(memento)); break;
    case 1: line.RestoreColor(dynamic_cast<const TLineColorUndoInfo&>(memento)); break;
    default: break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Elements

TRectangleElement::TRectangleElement(const TFloatRect& box, float roundX, float roundY, const TLineProperty& line,
                                     const TFillProperty& fill, bool recording)
    : Box(box), RoundX(roundX), RoundY(roundY), Recording(recording)
{
    // These are copies, so later edits of the object's properties do not reach an element already
    // made.
    Line.Assign(line);
    Fill.Assign(fill);
}

void TRectangleElement::drawOn(I_GraphicsContext& context)
{
    Canvas& canvas = context.getCanvas();
    canvas.save();
    Line.SetupPen(context);
    // The brush has to follow the pen: SetupPen also sets a clear brush and would wipe out the
    // fill.
    Fill.SetupBrush(context);
    const TRect rect = strokeRect(context, Box, Line);
    const int cornerWidth = context.toDeviceWidth(RoundX);
    const int cornerHeight = context.toDeviceHeight(RoundY);
    const bool line = Line.IsPresent();
    const bool fill = Fill.StyleForUse() != fsClear;
    if (Fill.IsGradient()) {
        // A gradient takes its colours and pattern from the arguments, not from the brush, and it
        // is tested first, so it is painted even when Style is fsClear.
        GradientRoundRect(Fill.PatternForUse(), canvas, rect, nullptr, Recording, ColorRef(Fill.Color),
                          ColorRef(Fill.EndColor), cornerWidth, cornerHeight);
    } else if (line && fill) {
        // With both present the shape is painted twice on the same rectangle: first the fill with
        // the pen off, then the outline with a clear brush, so that the outline lies on top.
        CanvasPen pen = canvas.pen();
        pen.style = PenStyle::Clear;
        canvas.setPen(pen);
        canvas.roundRect(rect, cornerWidth, cornerHeight);
        Line.SetupPen(context);  // also clears the brush
        canvas.roundRect(rect, cornerWidth, cornerHeight);
    } else if (line || fill) {
        // The absent one of the two was already made clear by the setup above, so one call is
        // enough. With neither present nothing is drawn.
        canvas.roundRect(rect, cornerWidth, cornerHeight);
    }
    canvas.restore();
}

TEllipseElement::TEllipseElement(const TFloatRect& box, const TLineProperty& line, const TFillProperty& fill,
                                 bool recording)
    : Box(box), Recording(recording)
{
    Line.Assign(line);
    Fill.Assign(fill);
}

void TEllipseElement::drawOn(I_GraphicsContext& context)
{
    Canvas& canvas = context.getCanvas();
    canvas.save();
    // Pen before brush, as for the rectangle. Here a plain fill and the outline are painted by a
    // single ellipse call.
    Line.SetupPen(context);
    Fill.SetupBrush(context);
    const TRect rect = strokeRect(context, Box, Line);
    if (Fill.IsGradient())
        GradientEllipse(Fill.PatternForUse(), canvas, rect, nullptr, Recording, ColorRef(Fill.Color),
                        ColorRef(Fill.EndColor));
    else if (Line.IsPresent() || Fill.StyleForUse() != fsClear)
        canvas.ellipse(rect);
    canvas.restore();
}

// ---------------------------------------------------------------------------------------
// Rectangle

TDrawRectangle_Template::TDrawRectangle_Template()
    : m_line(Publish<TLineProperty>()), m_fill(Publish<TFillProperty>()), m_round(Publish<TRoundProperty>())
{
}

void TDrawRectangle_Template::PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext*)
{
    const TRoundProperty& round = RoundProperty();
    canvas.addElement(std::make_unique<TRectangleElement>(placedBox(Rect(), placement), round.Radius.GetX().GetMillimeters(),
                                                          round.Radius.GetY().GetMillimeters(), LineProperty(),
                                                          FillProperty(), canvas.isRecording()));
}

std::unique_ptr<TColorMemento> TDrawRectangle_Template::ChangeColor(quint32 colour, int which)
{
    return changeShapeColor(LineProperty(), FillProperty(), colour, which);
}

void TDrawRectangle_Template::RestoreColor(const TColorMemento& memento, int which)
{
    restoreShapeColor(LineProperty(), FillProperty(), memento, which);
}

// The template base takes no defaults, so each concrete class does it here, after the base
// constructor has published the properties.
TDrawRectangle::TDrawRectangle() { TakeDefaultAttributes(ClassInfo()); }

const TDrawObjClass& TDrawRectangle::ClassInfo()
{
    // Built on the first call and shared from then on, so callers may keep the reference. The
    // lambda is the factory for new objects of this class.
    static const TDrawObjClass info{"TDrawRectangle", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TDrawRectangle>(); }};
    return info;
}

// ---------------------------------------------------------------------------------------
// Ellipse

TDrawEllipse::TDrawEllipse() : m_line(Publish<TLineProperty>()), m_fill(Publish<TFillProperty>())
{
    TakeDefaultAttributes(ClassInfo());
}

const TDrawObjClass& TDrawEllipse::ClassInfo()
{
    static const TDrawObjClass info{"TDrawEllipse", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TDrawEllipse>(); }};
    return info;
}

void TDrawEllipse::PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext*)
{
    canvas.addElement(std::make_unique<TEllipseElement>(placedBox(Rect(), placement), LineProperty(), FillProperty(),
                                                        canvas.isRecording()));
}

std::unique_ptr<TColorMemento> TDrawEllipse::ChangeColor(quint32 colour, int which)
{
    return changeShapeColor(LineProperty(), FillProperty(), colour, which);
}

void TDrawEllipse::RestoreColor(const TColorMemento& memento, int which)
{
    restoreShapeColor(LineProperty(), FillProperty(), memento, which);
}

// ---------------------------------------------------------------------------------------
// Picture-like base

bool TDrawImage::GetAspectSize(int& width, int& height) const
{
    // Answers true even for a size of zero; ProportionalResize copes with that by letting the
    // edges follow the mouse freely.
    GetImageSize(width, height);
    return true;
}

void ProportionalResize(TCoordRect& rect, int edges, const QPoint& mouse, int imageWidth, int imageHeight)
{
    // The original edges are saved in 64 bits first: they serve as anchors below, and the
    // differences with the mouse cannot overflow.
    const qint64 left = rect.GetLeft().GetValue(), top = rect.GetTop().GetValue();
    const qint64 right = rect.GetRight().GetValue(), bottom = rect.GetBottom().GetValue();
    const bool horizontal = edges & (emLeft | emRight);
    const bool vertical = edges & (emTop | emBottom);
    if (imageWidth <= 0 || imageHeight <= 0) {
        // No proportions to keep: the dragged edges follow the mouse.
        if (edges & emLeft) rect.GetLeft().SetValue(mouse.x());
        if (edges & emRight) rect.GetRight().SetValue(mouse.x());
        if (edges & emTop) rect.GetTop().SetValue(mouse.y());
        if (edges & emBottom) rect.GetBottom().SetValue(mouse.y());
        return;
    }
    const long double W0 = imageWidth, H0 = imageHeight;
    // A dragged extent is measured from the opposite, fixed edge and turns negative once the mouse
    // crosses it. An extent that is not dragged is the absolute size of the box.
    qint64 w = (edges & emLeft) ? right - mouse.x() : (edges & emRight) ? mouse.x() - left : std::llabs(right - left);
    qint64 h = (edges & emTop) ? bottom - mouse.y() : (edges & emBottom) ? mouse.y() - top : std::llabs(bottom - top);
    if (!horizontal) {
        // With only a top or bottom edge dragged, the height comes from the unchanged width and
        // the mouse position has no effect.
        h = RoundToInt32(w * H0 / W0);
    } else if (vertical) {
        // Cross-multiplying compares the proportions without dividing. Image 200 x 100, box at
        // 0,0, bottom right corner dragged to 300,100: a = 30000, b = 20000, so the width is cut
        // to 200 and the height stays 100. The result fits inside the area dragged.
        const long double a = std::llabs(w) * H0;
        const long double b = std::llabs(h) * W0;
        if (a < b) {
            const qint64 value = RoundToInt32(a / W0);
            // The value was computed from absolute sizes, so the sign is put back to keep the box
            // on the mouse's side of the anchor.
            h = h < 1 ? -value : value;
        } else {
            const qint64 value = RoundToInt32(b / H0);
            w = w < 1 ? -value : value;
        }
    } else {
        // With only a side edge dragged, the height fixes the width and the mouse decides just the
        // direction: height 300 with a 200 x 100 image gives 600.
        const qint64 value = RoundToInt32(h * W0 / H0);
        w = w < 0 ? -value : value;
    }
    if (edges & emLeft) rect.GetLeft().SetValue(qint32(right - w));
    if (edges & emRight) rect.GetRight().SetValue(qint32(left + w));
    if (edges & emTop) rect.GetTop().SetValue(qint32(bottom - h));
    if (edges & emBottom) rect.GetBottom().SetValue(qint32(top + h));
}
