/*
 * Handles the mouse for drawing new lines, moving the ends of existing ones and resizing pictures
 * in proportion, and registers the modifiers of the basic shapes. A drag runs from MouseDown
 * through MouseMove to MouseUp or Cancel, and shows an inverted ghost meanwhile. Drawing the ghost
 * a second time at the same place removes it, so m_shown records whether one is on screen, and it
 * must be erased before the points it is drawn from change.
 */
#include "editor/ShapeTools.h"

#include "editor/CardEditor.h"
#include "editor/CharObject.h"

// --- line creator --------------------------------------------------------------------------

bool TDrawLineCreator::MouseDown(Qt::MouseButton, TShiftState, int x, int y)
{
    // Tracking has to start first, because DrawGhost reads the start and current device points.
    StartTracking(x, y);
    m_shown = true;
    DrawGhost();
    return true;
}

bool TDrawLineCreator::MouseMove(TShiftState shift, int x, int y)
{
    // Erase before TrackPoint: DrawGhost uses m_currentDevice, and with the new point it would
    // leave the old line on the surface.
    if (m_shown)
        DrawGhost();
    TrackPoint(x, y);
    if (shift & Qt::ShiftModifier) {
        m_currentCard = ConstrainLinePoint(m_startCard, m_currentCard);
        // The constraint works in card coordinates, so the device point is derived again;
        // otherwise the ghost would not match the line that gets created.
        m_currentDevice = m_editor->CoordSystem().LogicalToDevice(m_currentCard);
    }
    m_editor->SetCursorMark(m_currentCard, TDrawingEditor::MarkTop | TDrawingEditor::MarkLeft);
    m_shown = true;
    DrawGhost();
    return true;
}

bool TDrawLineCreator::MouseUp(Qt::MouseButton, TShiftState, int, int)
{
    // The release position is ignored: the line ends at the last tracked point, which keeps a
    // Shift constraint in force. The ghost goes first, so it is also gone when there is no card.
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
    TCardObject* card = m_editor->GetCard();
    if (!card)
        return false;
    auto line = std::make_unique<TDrawLine>();
    line->StEdProperty().StartPoint = TCoordPoint(m_startCard.x(), m_startCard.y());
    line->StEdProperty().EndPoint = TCoordPoint(m_currentCard.x(), m_currentCard.y());
    card->AddObject(std::move(line));
    return false;
}

void TDrawLineCreator::Cancel()
{
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
}

void TDrawLineCreator::DrawGhost()
{
    m_editor->Surface().invertLine(m_startDevice, m_currentDevice, PixelSurface::LineStyle::Dotted);
    // The line may run up or to the left, so the rectangle is normalized, then widened by a pixel
    // on each side to cover the line's edge.
    m_editor->FlushSurface(QRect(m_startDevice, m_currentDevice).normalized().adjusted(-1, -1, 1, 1));
}

// --- picture modifier ------------------------------------------------------------------------

bool TImageModifier::MouseMove(TShiftState shift, int x, int y)
{
    // The cast gives null for an object that is not a TDrawImage; such an object keeps its
    // proportions only while Shift is held.
    const auto* image = dynamic_cast<const TDrawImage*>(m_object);
    if (!(shift & Qt::ShiftModifier) && !(image && image->KeepAspect()))
        return TRectShapeModifier::MouseMove(shift, x, y);
    if (m_shown)
        DrawGhost();
    TrackPoint(x, y);
    int width = 0, height = 0;
    // Without a known ratio the size is set to zero, which makes ProportionalResize follow the
    // mouse freely.
    if (!shape().GetAspectSize(width, height))
        width = height = 0;
    // Each move starts again from the object's own rectangle, so rounding does not add up and the
    // fixed edges stay at their original place.
    m_work = shape().Rect();
    // EdgesOf answers in Edge bits while the function reads TEdgeMask bits; the two enums must
    // keep equal values.
    ProportionalResize(m_work, EdgesOf(m_activeHandle), m_currentCard, width, height);
    putMarks();
    m_shown = true;
    DrawGhost();
    return true;
}

// --- line modifier ---------------------------------------------------------------------------

TLineModifier::TLineModifier(TCardEditor* editor, TDrawObject* object) : TDrawObjModifier(editor, object)
{
    // Handle 0 is the start point and handle 1 the end point; the rest of the class relies on this
    // order. They must exist before UpdateHandles can place them.
    AllocateHandles(2, [](int) { return Qt::SizeHorCursor; });
    UpdateHandles();
    SetHandlesVisible(true);
}

void TLineModifier::UpdateHandles()
{
    TDrawObjModifier::UpdateHandles();
    if (HandleCount() < 2)
        return;
    const TCoordSystem& system = m_editor->CoordSystem();
    const TStEdProperty& points = line().StEdProperty();
    GetHandle(0)->CenterAt(points.StartPoint.GetDeviceX(system), points.StartPoint.GetDeviceY(system));
    GetHandle(1)->CenterAt(points.EndPoint.GetDeviceX(system), points.EndPoint.GetDeviceY(system));
}

// Copies the end points into working points. A drag changes only these copies, and the object
// keeps its line until MouseUp.
void TLineModifier::takePoints()
{
    const TStEdProperty& points = line().StEdProperty();
    m_start = QPoint(points.StartPoint.GetX().GetValue(), points.StartPoint.GetY().GetValue());
    m_end = QPoint(points.EndPoint.GetX().GetValue(), points.EndPoint.GetY().GetValue());
}

void TLineModifier::HandleEntered()
{
    takePoints();
    m_editor->SetCursorMark(m_activeHandle == 0 ? m_start : m_end, TDrawingEditor::MarkTop | TDrawingEditor::MarkLeft);
}

bool TLineModifier::MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y)
{
    TMouseOperator::MouseDown(button, shift, x, y);
    takePoints();
    m_shown = true;
    DrawGhost();
    return true;
}

bool TLineModifier::MouseMove(TShiftState shift, int x, int y)
{
    if (m_shown)
        DrawGhost();
    TrackPoint(x, y);
    // The other end is the anchor, and with Shift the dragged end is constrained relative to it.
    QPoint& dragged = m_activeHandle == 0 ? m_start : m_end;
    const QPoint& anchor = m_activeHandle == 0 ? m_end : m_start;
    dragged = (shift & Qt::ShiftModifier) ? ConstrainLinePoint(anchor, m_currentCard) : m_currentCard;
    m_editor->SetCursorMark(dragged, TDrawingEditor::MarkTop | TDrawingEditor::MarkLeft);
    m_shown = true;
    DrawGhost();
    return true;
}

bool TLineModifier::MouseUp(Qt::MouseButton, TShiftState, int, int)
{
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
    // The new points go to the editor as a complete property, including the end that did not move;
    // the object is not written to here.
    TStEdProperty property;
    property.StartPoint = TCoordPoint(m_start.x(), m_start.y());
    property.EndPoint = TCoordPoint(m_end.x(), m_end.y());
    m_editor->ChangeObjectProperty(m_object, property);
    return false;
}

// The working points keep their dragged values, which does no harm because HandleEntered and
// MouseDown read them afresh from the object.
void TLineModifier::Cancel()
{
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
}

void TLineModifier::DrawGhost()
{
    const TCoordSystem& system = m_editor->CoordSystem();
    // Device points are computed on each call, so erasing works only while m_start and m_end are
    // the same as when the ghost was drawn.
    const QPoint a = system.LogicalToDevice(m_start);
    const QPoint b = system.LogicalToDevice(m_end);
    m_editor->Surface().invertLine(a, b, PixelSurface::LineStyle::Dotted);
    m_editor->FlushSurface(QRect(a, b).normalized().adjusted(-1, -1, 1, 1));
}

void RegisterShapeModifiers()
{
    // A class registered with TRectShapeModifier must derive from TDrawRectShape, since shape()
    // casts the object without a check.
    RegisterModifierClass(TDrawRectangle::ClassInfo(), [](TCardEditor* e, TDrawObject* o) -> std::unique_ptr<TDrawObjModifier> {
        return std::make_unique<TRectShapeModifier>(e, o);
    });
    RegisterModifierClass(TDrawCharacter::ClassInfo(), [](TCardEditor* e, TDrawObject* o) -> std::unique_ptr<TDrawObjModifier> {
        return std::make_unique<TRectShapeModifier>(e, o);
    });
    RegisterModifierClass(TDrawEllipse::ClassInfo(), [](TCardEditor* e, TDrawObject* o) -> std::unique_ptr<TDrawObjModifier> {
        return std::make_unique<TEllipseModifier>(e, o);
    });
    RegisterModifierClass(TDrawLine::ClassInfo(), [](TCardEditor* e, TDrawObject* o) -> std::unique_ptr<TDrawObjModifier> {
        return std::make_unique<TLineModifier>(e, o);
    });
}
