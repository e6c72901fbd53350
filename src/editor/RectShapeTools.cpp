/*
 * Turns mouse drags into rectangles, both for drawing a new rectangular shape and for resizing an
 * existing one by its eight handles. The outline is drawn by inversion, so a second DrawGhost with
 * the same coordinates takes it off; m_shown records whether one is on screen. Each move therefore
 * removes the old outline, updates the coordinates and draws again. The shape is untouched while
 * dragging: the creator fills it in PlaceCreated, and the modifier works on m_work and hands the
 * result to the editor in MouseUp.
 */
#include "editor/RectShapeTools.h"

#include "platform/UserPrompts.h"

namespace {
int sign(qint64 v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Accepts crossed edges, as when a handle is dragged past the opposite side. Sizes are plain
// differences, so left 30 and right 10 give x 10 and width 20.
QRect normalisedDevice(const TRect& r)
{
    return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                 QSize(std::abs(r.right - r.left), std::abs(r.bottom - r.top)));
}
} // namespace

// --- creator -----------------------------------------------------------------------------------

bool TDrawRectShapeCreator::MouseDown(Qt::MouseButton, TShiftState, int x, int y)
{
    StartTracking(x, y);
    m_shown = true;
    DrawGhost();
    return true;
}

bool TDrawRectShapeCreator::MouseMove(TShiftState shift, int x, int y)
{
    // Must come before TrackPoint: the outline is computed from the current point, and a changed
    // point would leave the old frame on screen.
    if (m_shown)
        DrawGhost();
    TrackPoint(x, y);
    if (shift & Qt::ShiftModifier) {
        // Square in card units: the longer side is cut to the shorter one, each keeping its
        // direction.
        const qint64 w = qint64(m_currentCard.x()) - m_startCard.x();
        const qint64 h = qint64(m_currentCard.y()) - m_startCard.y();
        // From (100, 100) to (400, -100), w is 300 and h is -200, so side is 200 and the corner
        // becomes (300, -100).
        const qint64 side = std::min(std::abs(w), std::abs(h));
        m_currentCard = QPoint(int(m_startCard.x() + (w < 0 ? -side : side)), int(m_startCard.y() + (h < 0 ? -side : side)));
        // The outline and the size test both read the device point, so it has to follow the
        // corrected card point.
        m_currentDevice = m_editor->CoordSystem().LogicalToDevice(m_currentCard);
    }
    m_editor->SetCursorMark(m_currentCard, TDrawingEditor::MarkTop | TDrawingEditor::MarkLeft);
    m_shown = true;
    DrawGhost();
    return true;
}

bool TDrawRectShapeCreator::MouseUp(Qt::MouseButton, TShiftState, int, int)
{
    CreateObject();
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
    return false;
}

void TDrawRectShapeCreator::Cancel()
{
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
}

void TDrawRectShapeCreator::DrawGhost()
{
    // A QRect built from two points includes both, so dragging from x 10 to x 30 gives width 21;
    // taking off 1 leaves the distance of 20.
    const QRect r = QRect(m_startDevice, m_currentDevice).normalized();
    // From the press point to the current point, end excluded.
    m_editor->InvertFrame(QRect(r.topLeft(), QSize(r.width() - 1, r.height() - 1)), true);
}

bool TDrawRectShapeCreator::IsTooSmall() const
{
    // Both extents must exceed MinExtent, measured on the device and not on the card; an extent
    // equal to it is still refused. A refusal also shows the warning.
    if (std::abs(m_currentDevice.x() - m_startDevice.x()) > MinExtent &&
        std::abs(m_currentDevice.y() - m_startDevice.y()) > MinExtent)
        return false;
    UserPrompts::instance().warning(RectShapeTexts::tooSmall());
    return true;
}

void TDrawRectShapeCreator::PlaceCreated(std::unique_ptr<TDrawRectShape> object)
{
    // The card is tested first, so no size warning appears without one. On either early return the
    // new object is destroyed with its pointer.
    TCardObject* card = m_editor->GetCard();
    if (!card || IsTooSmall())
        return;
    object->Rect().SetCorners(m_startCard, m_currentCard);
    card->AddObject(std::move(object));
}

// --- rectangle modifier ----------------------------------------------------------------------------

int TRectShapeModifier::EdgesOf(int handle)
{
    // Bit sets of the edges each handle moves, clockwise from the top left: 1 left, 2 top, 4
    // right, 8 bottom. Handle 2, the top right corner, is 2 + 4 = 6. An index outside 0 to 7 moves
    // nothing.
    static constexpr int Edges[8] = {3, 2, 6, 4, 12, 8, 9, 1};
    return handle >= 0 && handle < 8 ? Edges[handle] : 0;
}

TRectShapeModifier::TRectShapeModifier(TCardEditor* editor, TDrawObject* object) : TDrawObjModifier(editor, object)
{
    static constexpr Qt::CursorShape Cursors[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                   Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                   Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    AllocateHandles(8, [](int i) { return Cursors[i]; });
    UpdateHandles();
    SetHandlesVisible(true);
}

void TRectShapeModifier::UpdateHandles()
{
    TDrawObjModifier::UpdateHandles();
    if (HandleCount() < 8)
        return;
    const TRect b = m_object->GetBoundingBox(m_editor->CoordSystem());
    const int mx = b.left + (b.right - b.left) / 2;
    const int my = b.top + (b.bottom - b.top) / 2;
    // Same clockwise order as the tables in EdgesOf and the constructor; the three must stay in
    // step.
    const QPoint places[8] = {{b.left, b.top},     {mx, b.top},       {b.right, b.top}, {b.right, my},
                              {b.right, b.bottom}, {mx, b.bottom}, {b.left, b.bottom}, {b.left, my}};
    for (int i = 0; i < 8; ++i)
        GetHandle(i)->CenterAt(places[i].x(), places[i].y());
}

void TRectShapeModifier::putMarks()
{
    const int edges = EdgesOf(m_activeHandle);
    // An axis the handle does not move falls back to right or bottom, but its mark flag stays off.
    // The top handle gives only MarkLeft, at the top edge's height.
    const int x = (edges & Left) ? m_work.GetLeft().GetValue() : m_work.GetRight().GetValue();
    const int y = (edges & Top) ? m_work.GetTop().GetValue() : m_work.GetBottom().GetValue();
    const int flags = ((edges & (Left | Right)) ? TDrawingEditor::MarkTop : 0) |
                      ((edges & (Top | Bottom)) ? TDrawingEditor::MarkLeft : 0);
    m_editor->SetCursorMark(QPoint(x, y), flags);
}

void TRectShapeModifier::HandleEntered()
{
    m_work = shape().Rect();
    putMarks();
}

bool TRectShapeModifier::MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y)
{
    TMouseOperator::MouseDown(button, shift, x, y);
    m_work = shape().Rect();
    m_shown = true;
    DrawGhost();
    return true;
}

bool TRectShapeModifier::MouseMove(TShiftState shift, int x, int y)
{
    if (m_shown)
        DrawGhost();
    TrackPoint(x, y);
    const int edges = EdgesOf(m_activeHandle);
    // Every move starts from the shape's own rectangle, not from m_work, so corrections do not
    // build up during the drag.
    const TCoordRect& r = shape().Rect();
    qint64 left = r.GetLeft().GetValue(), top = r.GetTop().GetValue();
    qint64 right = r.GetRight().GetValue(), bottom = r.GetBottom().GetValue();
    const qint64 cx = m_currentCard.x(), cy = m_currentCard.y();
    const bool movesX = edges & (Left | Right);
    const bool movesY = edges & (Top | Bottom);
    if (!(shift & Qt::ShiftModifier)) {
        if (edges & Left)
            left = cx;
        if (edges & Right)
            right = cx;
        if (edges & Top)
            top = cy;
        if (edges & Bottom)
            bottom = cy;
    } else {
        // The moved edge is placed from the fixed opposite edge, in the direction dragged.
        const qint64 fixedX = (edges & Left) ? right : left;
        const qint64 fixedY = (edges & Top) ? bottom : top;
        const qint64 movedX = (edges & Left) ? left : right;
        const qint64 movedY = (edges & Top) ? top : bottom;
        // With the pointer exactly on the fixed edge there is no dragged direction; the side the
        // edge was on before decides, or the positive one if the extent was zero.
        const auto direction = [](qint64 dragged, qint64 before) {
            const int s = sign(dragged);
            return s != 0 ? s : (sign(before) != 0 ? sign(before) : 1);
        };
        qint64 newX = movedX, newY = movedY;
        if (movesX && movesY) {
            const qint64 w = cx - fixedX, h = cy - fixedY;
            // With the fixed corner at (0, 0) and the pointer at (80, -30), side is 30 and the
            // moved corner lands on (30, -30).
            const qint64 side = std::min(std::abs(w), std::abs(h));
            newX = fixedX + direction(w, movedX - fixedX) * side;
            newY = fixedY + direction(h, movedY - fixedY) * side;
        } else if (movesX) {
            // A side handle takes the other dimension as its length, so the pointer only chooses
            // the side: at height 40, dragging the right edge to 70 from a left edge of 0 puts it
            // at 40.
            newX = fixedX + direction(cx - fixedX, movedX - fixedX) * std::abs(bottom - top);
        } else {
            newY = fixedY + direction(cy - fixedY, movedY - fixedY) * std::abs(right - left);
        }
        if (edges & Left)
            left = newX;
        if (edges & Right)
            right = newX;
        if (edges & Top)
            top = newY;
        if (edges & Bottom)
            bottom = newY;
    }
    m_work = TCoordRect(qint32(left), qint32(top), qint32(right), qint32(bottom));
    putMarks();
    m_shown = true;
    DrawGhost();
    return true;
}

bool TRectShapeModifier::MouseUp(Qt::MouseButton, TShiftState, int, int)
{
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
    const QPoint a(m_work.GetLeft().GetValue(), m_work.GetTop().GetValue());
    const QPoint b(m_work.GetRight().GetValue(), m_work.GetBottom().GetValue());
    TCoordRect normalised;
    normalised.SetCorners(a, b);
    // Compared after normalising, so a press and release that leaves the rectangle as it was
    // changes no property.
    if (!normalised.IsEqual(shape().Rect())) {
        TRectProperty property;
        // The whole property is copied first, so that only the rectangle differs in what the
        // editor receives.
        property.Assign(shape().RectProperty());
        property.Rect = normalised;
        m_editor->ChangeObjectProperty(m_object, property);
    }
    return false;
}

void TRectShapeModifier::Cancel()
{
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
}

void TRectShapeModifier::DrawGhost()
{
    const QRect r = normalisedDevice(m_work.ToDeviceRect(m_editor->CoordSystem()));
    m_editor->InvertFrame(QRect(r.topLeft(), QSize(r.width(), r.height())), true);
}
