/*
 * Turns mouse input and drags over the card editor into selecting, moving, rubber-band selection,
 * scrolling and dropping. On a press the controller picks an operator, passes it the moves and the
 * release, and resets the editor when the operator answers false. The move operator starts a
 * system drag at the first movement; while it runs, the drop target recognises the drag as
 * internal and routes its events back as mouse moves and the final release. Ghosts and the band
 * are drawn by inverting pixels, so a second identical drawing erases the first and the shown
 * flags must follow each drawing.
 */
#include "editor/MouseOperators.h"

#include "document/OleTransfer.h"
#include "editor/CardEdDrawModes.h"
#include "editor/GhostCanvas.h"
#include "editor/ObjModifiers.h"
#include "platform/Canvas.h"
#include "platform/TickSource.h"

#include <QPointer>
#include <QScrollBar>

namespace {
// Right and bottom are taken as exclusive edges: {10, 20, 30, 50} becomes a rectangle at (10, 20)
// of 20 by 30.
QRect deviceRect(const TRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The selected objects that are not Locked.
TDrawObjList unlockedSelection(const TCardEditor& editor)
{
    TDrawObjList list;
    for (TDrawObject* o : editor.GetSelection())
        if (!o->IsLocked())
            list.Add(o);
    return list;
}

// The front-most card object under the device point.
TDrawObject* hitTest(TCardEditor& editor, const QPoint& p)
{
    const TOwnedDrawObjList* objects = editor.GetCardObjects();
    if (!objects)
        return nullptr;
    // The first match wins, so index 0 counts as the front.
    for (int i = 0; i < objects->Count(); ++i)
        if (objects->GetItem(i)->ContainsPoint(editor.CoordSystem(), p))
            return objects->GetItem(i);
    return nullptr;
}
} // namespace

// --- move operator --------------------------------------------------------------------------------

bool TMouseMoveOperator::MouseDown(Qt::MouseButton, TShiftState shift, int x, int y)
{
    StartTracking(x, y);
    m_noDrag = false;
    m_inPlace = nullptr;
    m_ghostShown = false;
    TDrawObject* hit = hitTest(*m_editor, m_startDevice);
    // False makes the controller fall back to the rubber band.
    if (!hit)
        return false;
    const bool selected = m_editor->GetSelection().Contains(hit);
    if (shift & Qt::ControlModifier) {
        if (selected) {
            m_editor->RemoveSelection(hit);
            // The object has just been deselected, so nothing may be dragged; true still keeps the
            // operator current until the release.
            m_noDrag = true;
            return true;
        }
        m_editor->AddSelection(hit);
    } else if (shift & Qt::ShiftModifier) {
        if (!selected)
            m_editor->AddSelection(hit);
    } else if (!selected) {
        m_editor->ClearSelection();
        m_editor->AddSelection(hit);
    } else if (m_editor->GetSelection().Count() == 1 && hit->CanEditInPlace()) {
        // Just a plain press on the single selected object is a candidate for editing; MouseUp
        // decides, once it is clear that nothing was moved.
        m_inPlace = hit;
    }

    const TDrawObjList movable = unlockedSelection(*m_editor);
    // Everything selected is Locked: the selection stands but there is nothing to drag.
    if (movable.IsEmpty()) {
        m_noDrag = true;
        return true;
    }
    // Starts as a null rectangle, which united() ignores, so the first object sets the box.
    m_deviceBox = QRect();
    for (TDrawObject* o : movable)
        m_deviceBox = m_deviceBox.united(deviceRect(o->GetBoundingBox(m_editor->CoordSystem())));
    // The same objects measured in card units. The two boxes must describe the same set, since
    // MouseMove converts the device box and subtracts this one.
    m_cardBox = movable.GetCoordBox();
    m_offset = QPoint(0, 0);
    m_ghostShown = true;
    DrawGhost();
    return true;
}

bool TMouseMoveOperator::MouseMove(TShiftState, int x, int y)
{
    TrackTo(x, y);
    if (m_noDrag)
        return true;
    // Erases the ghost at its old place; this must happen before m_offset changes, because
    // DrawGhost computes the position from it.
    if (m_ghostShown)
        DrawGhost();
    int dx = x - m_startDevice.x();
    int dy = y - m_startDevice.y();
    // The box stays inside the client area.
    const int right = m_deviceBox.x() + m_deviceBox.width();
    const int bottom = m_deviceBox.y() + m_deviceBox.height();
    // With the box at x = 20 and 100 wide in an editor 300 wide, dx = -50 is cut to -20 and dx =
    // 250 to 300 - 120 = 180.
    if (dx < 0) {
        if (m_deviceBox.x() + dx < 0)
            dx = -m_deviceBox.x();
    } else if (m_editor->width() < right + dx) {
        dx = m_editor->width() - right;
    }
    if (dy < 0) {
        if (m_deviceBox.y() + dy < 0)
            dy = -m_deviceBox.y();
    } else if (m_editor->height() < bottom + dy) {
        dy = m_editor->height() - bottom;
    }
    // The device box moved by (dx, dy), converted back to the card. An axis along which the
    // box did not move keeps its offset at zero: converting the box back would otherwise shift
    // the objects by the rounding of their edges.
    const QPoint moved = m_editor->CoordSystem().DeviceToLogical(m_deviceBox.topLeft() + QPoint(dx, dy));
    // The offset is in card units: the moved corner converted back, less the corner of the card
    // box.
    m_offset = QPoint(dx == 0 ? 0 : moved.x() - m_cardBox.GetLeft().GetValue(),
                      dy == 0 ? 0 : moved.y() - m_cardBox.GetTop().GetValue());
    if ((dx != 0 || dy != 0) && m_editor->IsSnapping()) {
        // The moved box snaps to the grid or the guides. An axis along which it did not move
        // and did not snap keeps its zero offset, as above.
        const TRect movedBox{m_deviceBox.x() + dx, m_deviceBox.y() + dy, right + dx, bottom + dy};
        const QPoint snapped = m_editor->SnapRect(m_cardBox, movedBox);
        // The offset without snapping. Where the snapped one equals it, that axis did not snap.
        const QPoint plain(moved.x() - m_cardBox.GetLeft().GetValue(), moved.y() - m_cardBox.GetTop().GetValue());
        m_offset = QPoint(dx == 0 && snapped.x() == plain.x() ? 0 : snapped.x(),
                          dy == 0 && snapped.y() == plain.y() ? 0 : snapped.y());
    }
    m_ghostShown = true;
    DrawGhost();
    // Moves arriving from inside the running drag find the flag set and do not start a second one.
    // Nothing of the operator may be used after this call, as it may be gone by then.
    if (!m_dragRunning)
        runDragOut();
    return true;
}

void TMouseMoveOperator::runDragOut()
{
    // The drag runs from the first movement: moving within the card happens inside it, the drop
    // target routing the drag back here as mouse moves and the final release.
    m_dragRunning = true;
    // The drag runs a nested event loop in which the window, and with it the editor and this
    // operator, may be closed: nothing of either is touched once the editor is gone.
    QPointer<TCardEditor> editor = m_editor;
    // Clears the flag on every way out, including an exception. The flag lives in the operator, so
    // it is written just while the editor exists; being declared after the pointer, the guard is
    // destroyed before it.
    struct Done {
        const QPointer<TCardEditor>& editor;
        bool& flag;
        ~Done()
        {
            if (editor)
                flag = false;
        }
    } done{editor, m_dragRunning};
    // The drag carries clones, so the objects on the card stay usable while it runs.
    OfferedMimeData* data = OleTransferManager().MakeSendData(editor->CloneSelection(), editor->CoordSystem());
    const Qt::DropAction result =
        DragBridge::instance().runDrag(editor, data, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (!editor)
        return;
    // Whatever the drag did, the gesture is over.
    editor->AbortMouseOperation();
    if (result == Qt::MoveAction && !editor->GetSelection().IsEmpty()) {
        // Moved out of the program: the objects leave the card, unless some are Locked; then
        // the drag counts as a copy, as cut and delete refuse Locked objects.
        if (editor->CanClear())
            editor->Clear();
    }
}

bool TMouseMoveOperator::MouseUp(Qt::MouseButton, TShiftState, int x, int y)
{
    TrackPoint(x, y);
    if (m_noDrag)
        return false;
    // The ghost is erased before the objects move: DrawGhost draws them from their present
    // positions and would otherwise invert different pixels.
    if (m_ghostShown) {
        DrawGhost();
        m_ghostShown = false;
    }
    // Both parts zero means a click, or a drag that came back to its start. The move itself leaves
    // Locked objects out, as the ghost did.
    if (m_offset != QPoint(0, 0)) {
        if (TCardObject* card = m_editor->GetCard())
            card->MoveObjects(unlockedSelection(*m_editor), m_offset.x(), m_offset.y(), false);
    } else if (TDrawObject* candidate = std::exchange(m_inPlace, nullptr)) {
        // A click without movement on the only selected object edits it where it lies.
        candidate->EditInPlace(*m_editor);
    }
    return false;
}

// Objects and selection stay as they are, since the card is not changed before the release.
void TMouseMoveOperator::Cancel()
{
    if (m_ghostShown) {
        DrawGhost();
        m_ghostShown = false;
    }
}

void TMouseMoveOperator::DrawGhost()
{
    const TCoordSystem& system = m_editor->CoordSystem();
    const QPoint moved = system.LogicalToDevice(
        QPoint(m_cardBox.GetLeft().GetValue() + m_offset.x(), m_cardBox.GetTop().GetValue() + m_offset.y()));
    // An axis with no offset gets no shift at all; converting the card position back could differ
    // from the device box by a pixel of rounding.
    const QPoint shift(m_offset.x() == 0 ? 0 : moved.x() - m_deviceBox.x(), m_offset.y() == 0 ? 0 : moved.y() - m_deviceBox.y());
    TGhostCanvas canvas(m_editor->Surface(), m_editor->size());
    canvas.setBrush(CanvasBrush{0, BrushStyle::Clear, {}});
    // Inverts the pixels under the pen, which is what lets a second call remove the ghost.
    canvas.setPen(CanvasPen{0x0000FF, 1, PenStyle::Dot, PenMode::Not});
    for (TDrawObject* o : unlockedSelection(*m_editor))
        o->DrawGhost(system, canvas, shift);
    // Two pixels more on each side take in strokes that lie on the edge of the box.
    m_editor->FlushSurface(m_deviceBox.translated(shift).adjusted(-2, -2, 2, 2));
}

// --- rubber band -----------------------------------------------------------------------------------

QRect TMouseSelectionOperator::band() const
{
    // Puts the corners in order for a drag in any direction: pressed at (50, 40) and now at (20,
    // 60) gives (20, 40) with a size of 30 by 20.
    return QRect(QPoint(std::min(m_startDevice.x(), m_currentDevice.x()), std::min(m_startDevice.y(), m_currentDevice.y())),
                 QSize(std::abs(m_currentDevice.x() - m_startDevice.x()), std::abs(m_currentDevice.y() - m_startDevice.y())));
}

bool TMouseSelectionOperator::MouseDown(Qt::MouseButton, TShiftState, int x, int y)
{
    StartTracking(x, y);
    m_shown = true;
    DrawGhost();
    return true;
}

bool TMouseSelectionOperator::MouseMove(TShiftState, int x, int y)
{
    // Erased before TrackTo, because band() reads the tracked point and would then give another
    // frame.
    if (m_shown)
        DrawGhost();
    TrackTo(x, y);
    m_shown = true;
    DrawGhost();
    return true;
}

bool TMouseSelectionOperator::MouseUp(Qt::MouseButton, TShiftState shift, int x, int y)
{
    TrackPoint(x, y);
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
    // With Shift the objects caught are added to the present selection.
    if (!(shift & Qt::ShiftModifier))
        m_editor->ClearSelection();
    const QRect b = band();
    // Built from left plus width, since QRect::right() is one less than that.
    const TRect r{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
    if (const TOwnedDrawObjList* objects = m_editor->GetCardObjects()) {
        const TDrawObjList list = objects->View();
        // Mode 1 takes objects that lie wholly inside the band; any other mode takes those it
        // touches.
        const bool enclose = m_editor->GetSelectionMode() == 1;
        for (TDrawObject* o : list) {
            const bool take = enclose ? o->IsInsideRect(m_editor->CoordSystem(), r) : o->IntersectsRect(m_editor->CoordSystem(), r);
            if (take)
                m_editor->AddSelection(o);
        }
    }
    return false;
}

void TMouseSelectionOperator::Cancel()
{
    if (m_shown) {
        DrawGhost();
        m_shown = false;
    }
}

void TMouseSelectionOperator::DrawGhost() { m_editor->InvertFrame(band(), true); }

// --- mouse controller -------------------------------------------------------------------------------

TCardEdMouseController::TCardEdMouseController() : m_selection(std::make_unique<TMouseSelectionOperator>()) {}

TCardEdMouseController::~TCardEdMouseController()
{
    // The handler captures this, so the timer must not fire once the controller is destroyed.
    if (m_timer)
        m_timer->stop();
}

void TCardEdMouseController::SetEditor(TCardEditor* editor)
{
    // The old editor is released before the base class replaces m_editor. The deferral hook holds
    // a bare pointer to the grab scroller and is therefore removed before the scroller is
    // destroyed.
    if (!editor) {
        StopAutoScroll();
        if (m_grab && m_editor)
            m_editor->SetPaintDeferral(nullptr);
        m_grab.reset();
    }
    TCardEdModule::SetEditor(editor);
    // The band operator belongs to the controller and has to be given the editor here.
    m_selection->SetEditor(editor);
}

// Ends the gesture: no operator is current, the draw modes are back to selecting and the editor is
// repainted.
void TCardEdMouseController::Reset()
{
    StopAutoScroll();
    if (!m_editor)
        return;
    m_editor->SetCurrentOperator(nullptr);
    if (TCardEdDrawModes* modes = m_editor->GetDrawModes())
        modes->SelectMode();
    m_editor->Refresh();
}

void TCardEdMouseController::StopAutoScroll()
{
    if (m_timer)
        m_timer->stop();
    // The next scroll begins at the slowest speed again.
    m_tickCount = 0;
}

bool TCardEdMouseController::IsAutoScrolling() const
{
    // A timer made by an earlier tick source does not count as running.
    return m_timer && m_timerSource == TickSource::instance().serial() && m_timer->isActive();
}

void TCardEdMouseController::CheckAutoScroll(int x, int y)
{
    QWidget* viewport = m_editor->ScrollBox()->viewport();
    const QPoint p = m_editor->mapTo(viewport, QPoint(x, y));
    // The pointer is compared with the visible part, not with the whole card: beyond the left or
    // top edge the step is negative, within the edges zero.
    m_stepX = p.x() < 0 ? -Step : p.x() > viewport->width() ? Step : 0;
    m_stepY = p.y() < 0 ? -Step : p.y() > viewport->height() ? Step : 0;
    if (m_stepX == 0 && m_stepY == 0) {
        StopAutoScroll();
        return;
    }
    // A running timer goes on with the steps just set, so a change of direction neither restarts
    // the first delay nor loses the speed reached.
    if (IsAutoScrolling())
        return;
    TickSource& source = TickSource::instance();
    if (!m_timer || m_timerSource != source.serial()) {
        m_timer = source.createTimer();
        m_timerSource = source.serial();
    }
    m_timer->setHandler([this] { tick(); });
    m_timer->start(FirstTickMs);
}

void TCardEdMouseController::tick()
{
    // The first tick comes after FirstTickMs; from then on the timer runs at TickMs.
    if (m_timer->interval() != TickMs)
        m_timer->start(TickMs);
    if (!m_editor || !m_editor->GetCurrentOperator())
        return;
    // Integer division speeds the scrolling up every five ticks: counts 0 to 4 give 1, 5 to 9 give
    // 2.
    const int factor = (m_tickCount + 5) / 5;
    QScrollBar* h = m_editor->ScrollBox()->horizontalScrollBar();
    QScrollBar* v = m_editor->ScrollBox()->verticalScrollBar();
    // The scroll bar limits the value to its own range, so no check for the end is needed.
    h->setValue(h->value() + factor * m_stepX);
    v->setValue(v->value() + factor * m_stepY);
    ++m_tickCount;
}

void TCardEdMouseController::Down(Qt::MouseButton button, TShiftState shift, int x, int y)
{
    // While the middle button drags the view, other presses are ignored.
    if (!m_editor || m_grab)
        return;
    if (button == Qt::MiddleButton) {
        m_grab = std::make_unique<TGrabScroller>(m_editor->ScrollBox(), m_editor);
        m_grab->BeginGrab(x, y);
        TGrabScroller* grab = m_grab.get();
        m_editor->SetPaintDeferral([grab](QWidget* w, const QRect& r) { return grab->DeferPaint(w, r); });
        return;
    }
    m_editor->SetFocusKeepScroll();
    m_tickCount = 0;
    // An operator that is still current takes further presses too, which allows gestures of
    // several clicks. When it refuses one it is dropped without the full Reset, so the draw mode
    // stays.
    if (TMouseOperator* current = m_editor->GetCurrentOperator()) {
        if (!current->MouseDown(button, shift, x, y))
            m_editor->SetCurrentOperator(nullptr);
        return;
    }
    if (button == Qt::LeftButton) {
        TMouseOperator* creator = m_editor->GetDrawModes() ? m_editor->GetDrawModes()->GetCurrentCreator() : nullptr;
        if (creator) {
            m_editor->SetCurrentOperator(creator);
        } else {
            TMouseMoveOperator* move = m_editor->GetMoveOperator();
            // Made current before its MouseDown and replaced by the rubber band when no object was
            // hit.
            m_editor->SetCurrentOperator(move);
            if (move->MouseDown(button, shift, x, y))
                return;
            m_editor->SetCurrentOperator(m_selection.get());
        }
    }
    // Reached with a creator or the band after a left press. Other buttons set no operator, so
    // nothing happens for them.
    if (TMouseOperator* current = m_editor->GetCurrentOperator())
        if (!current->MouseDown(button, shift, x, y))
            Reset();
}

void TCardEdMouseController::Move(TShiftState shift, int x, int y)
{
    if (!m_editor)
        return;
    if (m_grab) {
        m_grab->GrabMove(x, y);
        return;
    }
    if (TMouseOperator* current = m_editor->GetCurrentOperator()) {
        // Scrolling at the edge is considered just while an operator is at work.
        CheckAutoScroll(x, y);
        if (!current->MouseMove(shift, x, y))
            Reset();
        return;
    }
    if (!m_editor->GetCard())
        return;
    QPoint card, device;
    const bool drawing = m_editor->GetDrawModes() && m_editor->GetDrawModes()->GetCurrentCreator();
    // Without a gesture the move just marks the pointer's position, snapped as it would be for the
    // present mode.
    m_editor->SnapPoint(QPoint(x, y), drawing, card, device);
    m_editor->SetCursorMark(card, TDrawingEditor::MarkTop | TDrawingEditor::MarkLeft);
}

void TCardEdMouseController::Up(Qt::MouseButton button, TShiftState shift, int x, int y)
{
    if (!m_editor)
        return;
    if (m_grab) {
        if (button != Qt::MiddleButton)
            return;
        m_grab->EndGrab();
        // Order matters: the scroller is taken out of m_grab and the deferral removed before the
        // held-back areas are repainted, as these paints would otherwise be deferred again.
        std::unique_ptr<TGrabScroller> grab = std::move(m_grab);
        m_editor->SetPaintDeferral(nullptr);
        grab->InvalidateDeferred();
        return;
    }
    StopAutoScroll();
    TMouseOperator* current = m_editor->GetCurrentOperator();
    // An operator answering true stays current and waits for more input; otherwise, or without an
    // operator, the editor is reset.
    if (!current || !current->MouseUp(button, shift, x, y))
        Reset();
}

void TCardEdMouseController::DoubleClick(int x, int y)
{
    if (!m_editor)
        return;
    TDrawObject* hit = hitTest(*m_editor, QPoint(x, y));
    if (!hit)
        return;
    // A selection that already contains the object is kept whole.
    if (!m_editor->GetSelection().Contains(hit)) {
        m_editor->ClearSelection();
        m_editor->AddSelection(hit);
    }
    EditProperties(*hit);
}

// --- drop target --------------------------------------------------------------------------------------

QPoint TCardDropTarget::ToEditor(const QPoint& point) const
{
    // The point is relative to the bound widget when there is one, and goes through global
    // coordinates to the editor.
    QWidget* from = m_bound ? m_bound.data() : m_editor;
    return m_editor->mapFromGlobal(from->mapToGlobal(point));
}

bool TCardDropTarget::IsInsideCard(const QPoint& p) const
{
    return p.x() >= 0 && p.y() >= 0 && p.x() < m_editor->width() && p.y() < m_editor->height() &&
           m_editor->VisibleArea().contains(p);
}

bool TCardDropTarget::isInternal() const
{
    // The first test rules out null, which could otherwise equal a missing move operator.
    return m_editor->GetCurrentOperator() && m_editor->GetCurrentOperator() == m_editor->GetMoveOperator();
}

Qt::DropAction TCardDropTarget::foreignEffect(const QPoint& p, Qt::KeyboardModifiers modifiers) const
{
    if (!IsInsideCard(p))
        return Qt::IgnoreAction;
    // Shift asks for a move; the default for foreign data is a copy.
    return (modifiers & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction;
}

Qt::DropAction TCardDropTarget::dragEnter(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                          Qt::DropActions)
{
    m_remembered = nullptr;
    const QPoint p = ToEditor(point);
    if (isInternal()) {
        m_editor->RouteMouseMove(modifiers, p.x(), p.y());
        return Qt::MoveAction;
    }
    if (!m_editor->GetCard() || !OleTransferManager().CanAccept(data))
        return Qt::IgnoreAction;
    // Kept to recognise the same drag in dragOver and drop, where the pointer is just compared.
    m_remembered = &data;
    m_editor->BeginMouseOperation(m_editor->GetTargetOperator(), Qt::LeftButton, modifiers, p.x(), p.y());
    return foreignEffect(p, modifiers);
}

Qt::DropAction TCardDropTarget::dragOver(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                         Qt::DropActions)
{
    const QPoint p = ToEditor(point);
    if (isInternal()) {
        m_editor->RouteMouseMove(modifiers, p.x(), p.y());
        return Qt::MoveAction;
    }
    if (m_remembered && m_remembered == &data) {
        m_editor->RouteMouseMove(modifiers, p.x(), p.y());
        return foreignEffect(p, modifiers);
    }
    return Qt::IgnoreAction;
}

void TCardDropTarget::dragLeave()
{
    if (TCardEdMouseController* mouse = m_editor->GetMouseController())
        mouse->StopAutoScroll();
    // An internal drag goes on outside the editor, so its operator stays; for foreign data the
    // target operator is ended.
    if (!isInternal() && m_remembered) {
        m_editor->AbortMouseOperation();
        m_remembered = nullptr;
    }
}

Qt::DropAction TCardDropTarget::drop(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                     Qt::DropActions)
{
    const QPoint p = ToEditor(point);
    if (isInternal()) {
        // The move itself is done by the move operator's release.
        m_editor->RouteMouseUp(Qt::LeftButton, modifiers, p.x(), p.y());
        // Answering IgnoreAction keeps this drop from being reported as a move, on which
        // runDragOut would clear the selection.
        return Qt::IgnoreAction;
    }
    // The target operator is ended before anything is placed on the card.
    if (m_editor->GetCurrentOperator() && m_editor->GetCurrentOperator() == m_editor->GetTargetOperator())
        m_editor->AbortMouseOperation();
    // Compared before the pointer is cleared; data that dragEnter did not accept is refused below.
    const bool ours = m_remembered && m_remembered == &data;
    m_remembered = nullptr;
    if (!ours || !IsInsideCard(p) || !m_editor->GetCard())
        return Qt::IgnoreAction;
    m_editor->window()->activateWindow();
    std::optional<TTransferResult> result = OleTransferManager().ReadDataObject(data);
    if (!result || result->objects.empty())
        return Qt::IgnoreAction;
    const Qt::DropAction effect = foreignEffect(p, modifiers);
    // A single rectangle-based object from a foreign format goes through PlaceObject; several
    // objects, other kinds and the program's own format go through PlaceObjects. In both cases the
    // editor takes over the objects.
    if (!result->fromPrivateFormat && result->objects.size() == 1 &&
        dynamic_cast<TDrawRectShape*>(result->objects.front().get()))
        m_editor->PlaceObject(std::move(result->objects.front()), p);
    else
        m_editor->PlaceObjects(std::move(result->objects), p);
    return effect;
}
