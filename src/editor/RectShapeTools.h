#pragma once
// The mouse tools of rectangle-shaped objects: the rubber-band creator from which each kind's
// creator derives, and the eight-handle resize modifier.

#include "editor/ObjModifiers.h"

namespace RectShapeTexts {
inline QString tooSmall() { return QStringLiteral("オブジェクトの範囲が小さすぎます。"); }
}

class TDrawRectShapeCreator : public TMouseOperator {
public:
    static constexpr int MinExtent = 9;  // pixels; a drag this small or smaller makes nothing

    bool MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    void Cancel() override;
    void DrawGhost() override;

    // Shows the message and answers true when the dragged area is too small.
    bool IsTooSmall() const;

protected:
    // Makes the kind's object from the press and current points.
    virtual void CreateObject() = 0;
    // Gives the object the dragged rectangle and adds it to the card (one undo step), unless
    // the area is too small.
    void PlaceCreated(std::unique_ptr<TDrawRectShape> object);

private:
    bool m_shown = false;
};

class TRectShapeModifier : public TDrawObjModifier {
public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    static int EdgesOf(int handle);

    TRectShapeModifier(TCardEditor* editor, TDrawObject* object);

    void UpdateHandles() override;
    void HandleEntered() override;
    bool MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    void Cancel() override;
    void DrawGhost() override;

    const TCoordRect& WorkingRect() const { return m_work; }

protected:
    TDrawRectShape& shape() const { return static_cast<TDrawRectShape&>(*m_object); }
    void putMarks();

    TCoordRect m_work;
    bool m_shown = false;
};
