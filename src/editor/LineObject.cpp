/*
 * Computes, draws and hit-tests a straight line with optional open arrow heads. The barb geometry
 * works in whatever unit its points have: the element uses it in millimetres for drawing and for
 * its box, the object in 1/100 mm for the area to repaint. PrintOn hands the canvas an element
 * with its own properties, filled from those of the object. Hit tests, the bounding box and the
 * ghost work on device points and regard the bare segment without its heads.
 */
#include "editor/LineObject.h"

#include <algorithm>
#include <cmath>

// Turns the vector from tip to other by plus and minus the angle and scales it to size. With tip
// (0, 0), other (10, 0), size 2 and 30 degrees, k is 0.2 and the barbs end at about (1.73, 1) and
// (1.73, -1). Size is not limited by the length of the line.
std::vector<QPointF> ArrowBarbs(const QPointF& tip, const QPointF& other, double size, double angleDegrees)
{
    const double dx = other.x() - tip.x();
    const double dy = other.y() - tip.y();
    // Without a direction there is no head, and the division by length below would be by zero.
    if (dx == 0 && dy == 0)
        return {};
    const double length = std::hypot(dx, dy);
    const double a = angleDegrees * M_PI / 180.0;
    const double k = size / length;
    std::vector<QPointF> barbs;
    for (const double angle : {a, -a}) {
        const double c = std::cos(angle), s = std::sin(angle);
        barbs.emplace_back(tip.x() + k * (dx * c - dy * s), tip.y() + k * (dx * s + dy * c));
    }
    return barbs;
}

// Barbs of the start come before those of the end, giving none, two or four points.
std::vector<QPointF> LineBarbs(const QPointF& start, const QPointF& end, const TArrowProperty& arrow, double size)
{
    std::vector<QPointF> barbs;
    if (arrow.AtStart())
        barbs = ArrowBarbs(start, end, size, arrow.ArrowAngle);
    if (arrow.AtEnd()) {
        const auto more = ArrowBarbs(end, start, size, arrow.ArrowAngle);
        barbs.insert(barbs.end(), more.begin(), more.end());
    }
    return barbs;
}

// Within a slope of 1:3 of an axis the point falls onto that axis, otherwise onto the diagonal,
// where the longer side is cut to the shorter. From anchor (0, 0), (100, 30) becomes (100, 0)
// since 100 >= 90, while (100, 40) becomes (40, 40) and (-100, 40) becomes (-40, 40).
QPoint ConstrainLinePoint(const QPoint& anchor, const QPoint& point)
{
    // 64 bits, because the difference of two ints and its triple can exceed 32 bits.
    const qint64 dx = qint64(point.x()) - anchor.x();
    const qint64 dy = qint64(point.y()) - anchor.y();
    const qint64 ax = std::llabs(dx), ay = std::llabs(dy);
    QPoint result = point;
    // A point equal to the anchor also lands here and stays where it is.
    if (ax >= 3 * ay)
        result.setY(anchor.y());
    else if (ay >= 3 * ax)
        result.setX(anchor.x());
    else if (ay < ax)
        result.setX(int(anchor.x() + (dx > 0 ? ay : -ay)));
    else
        result.setY(int(anchor.y() + (dy > 0 ? ax : -ax)));
    return result;
}

// ---------------------------------------------------------------------------------------
// Element

TLineElement::TLineElement(const TFloatPoint& origin, const TLineProperty& line, const TArrowProperty& arrow,
                           const TStEdProperty& points)
    : Origin(origin)
{
    Line.Assign(line);
    Arrow.Assign(arrow);
    Points.Assign(points);
}

namespace {

QPointF millimetres(const TCoordPoint& point, const TFloatPoint& origin)
{
    // The origin is added after the conversion, so it has to be in millimetres.
    const TFloatPoint mm = point.GetMillimeters();
    return {double(mm.x + origin.x), double(mm.y + origin.y)};
}

} // namespace

void TLineElement::drawOn(I_GraphicsContext& context)
{
    Canvas& canvas = context.getCanvas();
    canvas.save();
    Line.SetupPen(context);
    const QPointF start = millimetres(Points.StartPoint, Origin);
    const QPointF end = millimetres(Points.EndPoint, Origin);
    auto segment = [&](const QPointF& from, const QPointF& to) {
        canvas.moveTo(context.toDeviceX(float(from.x())), context.toDeviceY(float(from.y())));
        canvas.lineTo(context.toDeviceX(float(to.x())), context.toDeviceY(float(to.y())));
    };
    segment(start, end);
    // From 1/100 mm to the millimetres of the points: 350 becomes 3.5. The barbs are computed in
    // millimetres and converted to device units stroke by stroke.
    const double size = Arrow.ArrowSize.GetValue() / 100.0;
    if (Arrow.AtStart())
        for (const QPointF& barb : ArrowBarbs(start, end, size, Arrow.ArrowAngle))
            segment(start, barb);
    if (Arrow.AtEnd())
        for (const QPointF& barb : ArrowBarbs(end, start, size, Arrow.ArrowAngle))
            segment(end, barb);
    canvas.restore();
}

void TLineElement::getDrawingBox(TFloatRect& box) const
{
    const QPointF start = millimetres(Points.StartPoint, Origin);
    const QPointF end = millimetres(Points.EndPoint, Origin);
    double left = std::min(start.x(), end.x()), right = std::max(start.x(), end.x());
    double top = std::min(start.y(), end.y()), bottom = std::max(start.y(), end.y());
    for (const QPointF& barb : LineBarbs(start, end, Arrow, Arrow.ArrowSize.GetValue() / 100.0)) {
        left = std::min(left, barb.x());
        right = std::max(right, barb.x());
        top = std::min(top, barb.y());
        bottom = std::max(bottom, barb.y());
    }
    // Half the pen lies on each side of the line, so a Width of 50 (0.5 mm) widens the box by 0.25
    // mm all round.
    const double h = Line.Width.GetValue() / 100.0 / 2;
    box = {float(left - h), float(top - h), float(right + h), float(bottom + h)};
}

// ---------------------------------------------------------------------------------------
// Object

TDrawLine::TDrawLine()
    : m_points(Publish<TStEdProperty>()), m_line(Publish<TLineProperty>()), m_arrow(Publish<TArrowProperty>())
{
    TakeDefaultAttributes(ClassInfo());
}

const TDrawObjClass& TDrawLine::ClassInfo()
{
    static const TDrawObjClass info{"TDrawLine", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TDrawLine>(); }};
    return info;
}

void TDrawLine::devicePoints(const TCoordSystem& system, QPoint& a, QPoint& b) const
{
    const TStEdProperty& points = StEdProperty();
    a = QPoint(points.StartPoint.GetDeviceX(system), points.StartPoint.GetDeviceY(system));
    b = QPoint(points.EndPoint.GetDeviceX(system), points.EndPoint.GetDeviceY(system));
}

// Covers just the two end points, in either order; pen width and heads are left to
// GetInvalidateRect. A horizontal line has a box of height zero.
TRect TDrawLine::GetBoundingBox(const TCoordSystem& system) const
{
    QPoint a, b;
    devicePoints(system, a, b);
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

TRect TDrawLine::GetInvalidateRect(const TCoordSystem& system) const
{
    TRect rect = GetBoundingBox(system);
    const TStEdProperty& points = StEdProperty();
    const QPointF start(points.StartPoint.GetX().GetValue(), points.StartPoint.GetY().GetValue());
    const QPointF end(points.EndPoint.GetX().GetValue(), points.EndPoint.GetY().GetValue());
    // The points are in 1/100 mm here, so the arrow size goes in undivided, unlike in the element.
    for (const QPointF& barb : LineBarbs(start, end, ArrowProperty(), ArrowProperty().ArrowSize.GetValue())) {
        const QPoint logical(TruncHalfUpToInt32(barb.x()), TruncHalfUpToInt32(barb.y()));
        const QPoint device = system.LogicalToDevice(logical);
        rect.left = std::min(rect.left, device.x());
        rect.top = std::min(rect.top, device.y());
        rect.right = std::max(rect.right, device.x());
        rect.bottom = std::max(rect.bottom, device.y());
    }
    // Half the pen width and one pixel more for rounding: 5 pixels give 5 / 2 + 1 = 3.
    const int grow = system.LengthToDevice(LineProperty().Width) / 2 + 1;
    return {rect.left - grow, rect.top - grow, rect.right + grow, rect.bottom + grow};
}

bool TDrawLine::ContainsPoint(const TCoordSystem& system, const QPoint& point) const
{
    QPoint a, b;
    devicePoints(system, a, b);
    // Half the pen width, but at least 10 device pixels, so that thin lines can still be picked.
    const qint64 t = std::max(system.LengthToDevice(LineProperty().Width) / 2, 10);
    qint64 dx = qint64(b.x()) - a.x(), dy = qint64(b.y()) - a.y();
    const qint64 px = point.x(), py = point.y();
    // A line of no length is hit within the tolerance square around its point (the band
    // tests below would leave one direction unbounded).
    if (dx == 0 && dy == 0)
        return std::llabs(px - a.x()) <= t && std::llabs(py - a.y()) <= t;
    // For a flatter line the band reaches t above and below it. The comparison is multiplied out
    // by dx to avoid dividing. From (0, 0) to (100, 50) with t = 10, the point (40, 25) gives
    // along = 2000, between 1500 and 3500, and is hit; (40, 35) gives a lower bound of 2500 and is
    // missed.
    if (std::llabs(dy) < std::llabs(dx)) {
        // dx must be positive, or multiplying by it would reverse the inequalities.
        if (dx < 0) {
            std::swap(a, b);
            dx = -dx;
            dy = -dy;
        }
        const qint64 along = (px - a.x()) * dy;
        return a.x() - t <= px && px <= b.x() + t && (py - t - a.y()) * dx <= along && along <= (py + t - a.y()) * dx;
    }
    // Steeper lines and exact diagonals use the same test with the axes exchanged; dy cannot be
    // zero here.
    if (dy < 0) {
        std::swap(a, b);
        dx = -dx;
        dy = -dy;
    }
    const qint64 along = (py - a.y()) * dx;
    return a.y() - t <= py && py <= b.y() + t && (px - t - a.x()) * dy <= along && along <= (px + t - a.x()) * dy;
}

bool TDrawLine::IntersectsRect(const TCoordSystem& system, const TRect& rect) const
{
    QPoint a, b;
    devicePoints(system, a, b);
    const double dx = double(b.x()) - a.x(), dy = double(b.y()) - a.y();
    // Skipped for a vertical line, where the division by dx would fail; the block on dy handles
    // it.
    if (dx != 0) {
        if (rect.right < std::min(a.x(), b.x()) || std::max(a.x(), b.x()) < rect.left)
            return false;
        for (const int x : {rect.left, rect.right}) {
            // The height of the straight line at this vertical edge: from (0, 0) to (100, 50), an
            // edge at x = 40 gives 20.
            const double y = a.y() + (x - a.x()) * dy / dx;
            if (rect.top <= y && y <= rect.bottom)
                return true;
        }
    }
    if (dy != 0) {
        if (!(rect.bottom >= std::min(a.y(), b.y()) && std::max(a.y(), b.y()) >= rect.top))
            return false;
        for (const int y : {rect.top, rect.bottom}) {
            const double x = a.x() + (y - a.y()) * dx / dy;
            if (rect.left <= x && x <= rect.right)
                return true;
        }
    }
    return false;
}

TCoordRect TDrawLine::GetCoordBox() const
{
    const TStEdProperty& p = StEdProperty();
    const qint32 x1 = p.StartPoint.GetX().GetValue(), y1 = p.StartPoint.GetY().GetValue();
    const qint32 x2 = p.EndPoint.GetX().GetValue(), y2 = p.EndPoint.GetY().GetValue();
    return TCoordRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

void TDrawLine::MoveBy(qint32 dx, qint32 dy)
{
    StEdProperty().StartPoint.Offset(dx, dy);
    StEdProperty().EndPoint.Offset(dx, dy);
}

// The offset is in device pixels, and the pen is whatever the caller has set on the canvas.
void TDrawLine::DrawGhost(const TCoordSystem& system, Canvas& canvas, const QPoint& offset)
{
    QPoint a, b;
    devicePoints(system, a, b);
    canvas.moveTo(a.x() + offset.x(), a.y() + offset.y());
    canvas.lineTo(b.x() + offset.x(), b.y() + offset.y());
}

void TDrawLine::PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext*)
{
    canvas.addElement(std::make_unique<TLineElement>(TFloatPoint{placement.left, placement.top}, LineProperty(),
                                                     ArrowProperty(), StEdProperty()));
}

std::unique_ptr<TColorMemento> TDrawLine::ChangeColor(quint32 colour, int which)
{
    if (which != 0)
        return nullptr;
    return LineProperty().SetColor(colour);
}

void TDrawLine::RestoreColor(const TColorMemento& memento, int which)
{
    // The cast to a reference throws std::bad_cast when the memento is of another type.
    if (which == 0)
        LineProperty().RestoreColor(dynamic_cast<const TLineColorUndoInfo&>(memento));
}
