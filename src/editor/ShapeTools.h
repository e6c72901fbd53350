#pragma once
// Mouse tools of the shape and line kinds: the creators that make them from a drag, the
// ellipse's and pictures' resize modifiers and the line's two-handle modifier.

#include "editor/LineObject.h"
#include "editor/RectShapeTools.h"
#include "editor/ShapeObjects.h"

class TDrawRectangleCreator : public TDrawRectShapeCreator {
protected:
    void CreateObject() override { PlaceCreated(std::make_unique<TDrawRectangle>()); }
};

class TDrawEllipseCreator : public TDrawRectShapeCreator {
protected:
    void CreateObject() override { PlaceCreated(std::make_unique<TDrawEllipse>()); }
};

// Drags out a line from the press point; Shift keeps it horizontal, vertical or at 45
// degrees. Any length is accepted.
class TDrawLineCreator : public TMouseOperator {
public:
    bool MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    void Cancel() override;
    void DrawGhost() override;

private:
    bool m_shown = false;
};

// The ellipse resizes as a rectangle does.
class TEllipseModifier : public TRectShapeModifier {
public:
    using TRectShapeModifier::TRectShapeModifier;
};

// Resizes a picture-like object keeping the picture's proportions when it asks for that or
// Shift is held.
class TImageModifier : public TRectShapeModifier {
public:
    using TRectShapeModifier::TRectShapeModifier;
    bool MouseMove(TShiftState shift, int x, int y) override;
};

// Two handles, on the start and the end point; dragging one moves that end.
class TLineModifier : public TDrawObjModifier {
public:
    TLineModifier(TCardEditor* editor, TDrawObject* object);

    void UpdateHandles() override;
    void HandleEntered() override;
    bool MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    void Cancel() override;
    void DrawGhost() override;

    QPoint WorkingStart() const { return m_start; }
    QPoint WorkingEnd() const { return m_end; }

private:
    TDrawLine& line() const { return static_cast<TDrawLine&>(*m_object); }
    void takePoints();

    QPoint m_start, m_end;
    bool m_shown = false;
};

// Gives the kinds their modifiers in the editor.
void RegisterShapeModifiers();
