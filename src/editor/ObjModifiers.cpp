/*
 * Marks selected objects with small square handles and turns a drag on a handle into a mouse
 * operation of its modifier. The handles are child widgets of the editor that catch the mouse, but
 * their pixels are painted into the editor's surface over a saved patch of background. A modifier
 * allocates the handles, gives them state and position, and shows them. Because handles may
 * overlap, patches have to be put back in the reverse of the order in which they were saved, and
 * the loops here keep to that. A factory lookup chooses the modifier for an object.
 */
#include "editor/ObjModifiers.h"

#include "editor/RectShapeTools.h"
#include "editor/ShapeTools.h"
#include "platform/Application.h"
#include "platform/Canvas.h"

#include <QMouseEvent>
#include <map>

// --- grab handle ---------------------------------------------------------------------------------

TGrabHandle::TGrabHandle(TCardEditor* editor, Qt::CursorShape cursor, int index, TDrawObjModifier* modifier)
    : QWidget(editor), m_editor(editor), m_modifier(modifier), m_index(index), m_cursor(cursor)
{
    // The handle's pixels live in the editor's surface; the widget shows the editor through.
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(Size, Size);
    move(m_pos);
    setCursor(cursor);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    show();
}

TGrabHandle::~TGrabHandle() = default;

// Must run before draw() at the current place, or the patch would hold the handle's own pixels.
void TGrabHandle::saveBackground() { m_editor->Surface().savePatch(m_saved, Bounds()); }

void TGrabHandle::restoreBackground()
{
    if (m_saved.isValid())
        m_editor->Surface().restorePatch(m_saved);
    m_editor->FlushSurface(Bounds());
}

void TGrabHandle::draw()
{
    // The state indexes the fill colours; the clamp keeps a value outside 0 to 2 from reading past
    // the table.
    static constexpr ColorRef Colours[] = {0x808080, 0x000000, 0x0000FF};
    std::unique_ptr<Canvas> canvas = m_editor->Surface().canvas();
    canvas->setPen(CanvasPen{0xFFFFFF, 1, PenStyle::Solid, PenMode::Copy});
    canvas->setBrush(CanvasBrush{Colours[std::clamp(m_state, 0, 2)], BrushStyle::Solid, {}});
    canvas->rectangle({m_pos.x(), m_pos.y(), m_pos.x() + Size, m_pos.y() + Size});
    // The canvas is released first so that painting has ended before the surface is flushed.
    canvas.reset();
    m_editor->FlushSurface(Bounds());
}

// Moves the handle so that the given editor point lies 3 pixels in from its left and top edges:
// (100, 50) puts the corner at (97, 47). A drawn handle gives back its old background before the
// position changes, then saves the new one and paints; an undrawn one just moves.
void TGrabHandle::CenterAt(int x, int y)
{
    if (m_drawn)
        restoreBackground();
    m_pos = QPoint(x - 3, y - 3);
    move(m_pos);
    if (m_drawn) {
        saveBackground();
        draw();
    }
}

void TGrabHandle::SetState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    setCursor(state == Active ? m_cursor : Qt::ArrowCursor);
    // Repaints the same rectangle with a solid pen and brush, so the patch saved earlier remains
    // the true background and is not taken again.
    if (m_drawn)
        draw();
}

void TGrabHandle::SetDrawn(bool drawn)
{
    // Without this check a second call with true would save the painted handle as its own
    // background.
    if (drawn == m_drawn)
        return;
    m_drawn = drawn;
    if (drawn) {
        saveBackground();
        draw();
    } else {
        restoreBackground();
    }
}

// Deletion is deferred because this can be reached from the handle's own mouse release. Until then
// the cleared modifier and drag flag make any late event do nothing.
void TGrabHandle::Dispose()
{
    SetDrawn(false);
    m_modifier = nullptr;
    m_dragging = false;
    hide();
    deleteLater();
}

// The editor is the handle's parent, so this yields editor coordinates: local (3, 3) in a handle
// at (97, 47) becomes (100, 50).
QPoint TGrabHandle::toEditor(const QPointF& local) const { return mapToParent(local.toPoint()); }

void TGrabHandle::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    runGuarded([&] {
        // During a drag the active handle must stay the one that was pressed.
        if (!m_dragging && m_modifier) {
            m_modifier->SetActiveHandle(m_index);
            m_modifier->HandleEntered();
        }
    });
}

void TGrabHandle::mousePressEvent(QMouseEvent* event)
{
    // Taken also when nothing starts: a press on an inert handle must not reach the editor.
    event->accept();
    runGuarded([&] {
        if (event->button() != Qt::LeftButton || m_state != Active || !m_modifier || m_dragging)
            return;
        // The handle index goes in beforehand, since the call below passes only the modifier and
        // the point.
        m_modifier->SetActiveHandle(m_index);
        m_dragging = true;
        const QPoint p = toEditor(event->position());
        m_editor->BeginMouseOperation(m_modifier, event->button(), event->modifiers(), p.x(), p.y());
    });
}

// Qt keeps sending moves to the widget that was pressed while the button is held, even outside its
// bounds, so the editor gets them only by this forwarding.
void TGrabHandle::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    runGuarded([&] {
        if (!m_dragging)
            return;
        const QPoint p = toEditor(event->position());
        m_editor->RouteMouseMove(event->modifiers(), p.x(), p.y());
    });
}

void TGrabHandle::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    runGuarded([&] {
        // Releasing another button leaves the drag running.
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        const QPoint p = toEditor(event->position());
        // The release may end the selection and with it this handle: nothing of the handle is
        // used after this call.
        m_editor->RouteMouseUp(event->button(), event->modifiers(), p.x(), p.y());
    });
}

// --- modifier -------------------------------------------------------------------------------------

TDrawObjModifier::TDrawObjModifier(TCardEditor* editor, TDrawObject* object) : m_object(object) { SetEditor(editor); }

TDrawObjModifier::~TDrawObjModifier() { DisposeHandles(); }

// Works from the last handle to the first. If two overlap, the later one's patch contains pixels
// of the earlier one, and restoring it last would paint a piece of the removed handle back.
void TDrawObjModifier::DisposeHandles()
{
    for (int i = int(m_handles.size()) - 1; i >= 0; --i)
        m_handles[size_t(i)]->Dispose();
    m_handles.clear();
    // Lets a later SetHandlesVisible(true) reach newly allocated handles instead of returning
    // early.
    m_handlesDrawn = false;
}

// Replaces any existing handles. The new ones belong to the editor as Qt children, and each
// carries its place in the list as the index it reports to the modifier.
void TDrawObjModifier::AllocateHandles(int count, const std::function<Qt::CursorShape(int)>& cursorOf)
{
    DisposeHandles();
    m_handles.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_handles.push_back(new TGrabHandle(m_editor, cursorOf(i), i, this));
}

// Draws first to last and erases last to first, so that overlapping patches unwind correctly.
void TDrawObjModifier::SetHandlesVisible(bool visible)
{
    if (visible == m_handlesDrawn)
        return;
    m_handlesDrawn = visible;
    if (visible) {
        for (TGrabHandle* h : m_handles)
            h->SetDrawn(true);
    } else {
        for (int i = int(m_handles.size()) - 1; i >= 0; --i)
            m_handles[size_t(i)]->SetDrawn(false);
    }
}

void TDrawObjModifier::SetMultiSelected(bool multi)
{
    if (multi == m_multiSelected)
        return;
    m_multiSelected = multi;
    UpdateHandles();
}

void TDrawObjModifier::UpdateHandles()
{
    // A lock outranks multiple selection: a locked object among several selected ones shows as
    // Locked, not Inactive.
    const int state = m_object->IsLocked() ? TGrabHandle::Locked : m_multiSelected ? TGrabHandle::Inactive : TGrabHandle::Active;
    for (TGrabHandle* h : m_handles)
        h->SetState(state);
}

// --- group modifier --------------------------------------------------------------------------------

TGroupModifier::TGroupModifier(TCardEditor* editor, TDrawObject* object) : TDrawObjModifier(editor, object)
{
    AllocateHandles(4, [](int) { return Qt::ArrowCursor; });
    // Places the handles before they are drawn, so their backgrounds are saved at the corners
    // straight away.
    UpdateHandles();
    SetHandlesVisible(true);
}

// Puts the handles on the box corners, clockwise from the top left. The state is set again at the
// end because the base call makes the handles Active for an unlocked group selected alone.
void TGroupModifier::UpdateHandles()
{
    TDrawObjModifier::UpdateHandles();
    if (HandleCount() < 4)
        return;
    const TRect box = m_object->GetBoundingBox(m_editor->CoordSystem());
    GetHandle(0)->CenterAt(box.left, box.top);
    GetHandle(1)->CenterAt(box.right, box.top);
    GetHandle(2)->CenterAt(box.right, box.bottom);
    GetHandle(3)->CenterAt(box.left, box.bottom);
    // A group is never reshaped: its handles only show that it is selected.
    if (!m_object->IsLocked())
        for (int i = 0; i < 4; ++i)
            GetHandle(i)->SetState(TGrabHandle::Inactive);
}

// --- modifier list ------------------------------------------------------------------------------------

TDrawObjModifierList::~TDrawObjModifierList() = default;

// Takes ownership; the index may run from 0 to the current count, the latter appending.
void TDrawObjModifierList::Insert(int index, std::unique_ptr<TDrawObjModifier> modifier)
{
    m_items.insert(m_items.begin() + index, std::move(modifier));
}

// Hands ownership to the caller and closes the gap. An index outside the list throws from at()
// before anything is changed.
std::unique_ptr<TDrawObjModifier> TDrawObjModifierList::Extract(int index)
{
    std::unique_ptr<TDrawObjModifier> m = std::move(m_items.at(size_t(index)));
    m_items.erase(m_items.begin() + index);
    return m;
}

// Shows from last to first and hides from first to last. With modifiers A and B, B is drawn and
// then A, so A must be erased before B.
void TDrawObjModifierList::SetHandlesVisible(bool visible)
{
    if (visible) {
        for (int i = Count() - 1; i >= 0; --i)
            m_items[size_t(i)]->SetHandlesVisible(true);
    } else {
        for (const auto& m : m_items)
            m->SetHandlesVisible(false);
    }
}

// --- modifier classes ----------------------------------------------------------------------------------

namespace {
std::map<const TDrawObjClass*, TModifierFactory>& registered()
{
    // Created on the first call, so registering works even during static initialisation elsewhere.
    static std::map<const TDrawObjClass*, TModifierFactory> map;
    return map;
}
} // namespace

// Registering a class again replaces its earlier factory.
void RegisterModifierClass(const TDrawObjClass& cls, TModifierFactory factory) { registered()[&cls] = std::move(factory); }

// A factory registered for the object's exact class wins; a registration for a base class is not
// considered. Otherwise the C++ type decides. The result is empty when nothing matches, so callers
// must test it before calling it.
TModifierFactory GetModifierClass(const TDrawObject& object)
{
    const auto it = registered().find(&object.GetClass());
    if (it != registered().end())
        return it->second;
    if (dynamic_cast<const TDrawGroup*>(&object))
        return [](TCardEditor* e, TDrawObject* o) -> std::unique_ptr<TDrawObjModifier> { return std::make_unique<TGroupModifier>(e, o); };
    // Picture-like kinds keep their content's proportions while they are resized.
    if (dynamic_cast<const TDrawImage*>(&object))
        return [](TCardEditor* e, TDrawObject* o) -> std::unique_ptr<TDrawObjModifier> { return std::make_unique<TImageModifier>(e, o); };
    // Tested last, so an object that also passes the image test gets the image modifier.
    if (dynamic_cast<const TDrawRectShape*>(&object))
        return [](TCardEditor* e, TDrawObject* o) -> std::unique_ptr<TDrawObjModifier> { return std::make_unique<TRectShapeModifier>(e, o); };
    return nullptr;
}
