#pragma once
// The line object: a straight segment between two points with optional open arrow heads.

#include "base/GraphicsOpe.h"
#include "editor/ShapeProperties.h"

#include <QPointF>
#include <vector>

// The two barb ends of an arrow head at tip whose line comes from other, in the unit of the
// points; none when the two points coincide.
std::vector<QPointF> ArrowBarbs(const QPointF& tip, const QPointF& other, double size, double angleDegrees);

// Every barb end the arrow property asks for, for a line from start to end.
std::vector<QPointF> LineBarbs(const QPointF& start, const QPointF& end, const TArrowProperty& arrow, double size);

// The point reached from anchor towards point, made horizontal, vertical or diagonal at 45
// degrees (the constraint of a Shift drag), in 1/100 mm.
QPoint ConstrainLinePoint(const QPoint& anchor, const QPoint& point);

class TLineElement : public TGraphicsElement {
public:
    TLineElement(const TFloatPoint& origin, const TLineProperty& line, const TArrowProperty& arrow,
                 const TStEdProperty& points);
    void drawOn(I_GraphicsContext& context) override;
    void getDrawingBox(TFloatRect& box) const override;

    TFloatPoint Origin;
    TLineProperty Line;
    TArrowProperty Arrow;
    TStEdProperty Points;
};

// Flag, StEd, Line, Arrow.
class TDrawLine : public TDrawObject {
public:
    TDrawLine();
    static const TDrawObjClass& ClassInfo();
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }

    TStEdProperty& StEdProperty() const { return static_cast<TStEdProperty&>(GetProperty(m_points)); }
    TLineProperty& LineProperty() const { return static_cast<TLineProperty&>(GetProperty(m_line)); }
    TArrowProperty& ArrowProperty() const { return static_cast<TArrowProperty&>(GetProperty(m_arrow)); }

    TRect GetBoundingBox(const TCoordSystem& system) const override;
    TRect GetInvalidateRect(const TCoordSystem& system) const override;
    bool ContainsPoint(const TCoordSystem& system, const QPoint& point) const override;
    bool IntersectsRect(const TCoordSystem& system, const TRect& rect) const override;
    TCoordRect GetCoordBox() const override;
    void MoveBy(qint32 dx, qint32 dy) override;
    void DrawGhost(const TCoordSystem& system, Canvas& canvas, const QPoint& offset) override;
    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context) override;
    // which 0: the line (a line's only colour).
    std::unique_ptr<TColorMemento> ChangeColor(quint32 colour, int which) override;
    void RestoreColor(const TColorMemento& memento, int which) override;

private:
    void devicePoints(const TCoordSystem& system, QPoint& a, QPoint& b) const;

    int m_points;
    int m_line;
    int m_arrow;
};
