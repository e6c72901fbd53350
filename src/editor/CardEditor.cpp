/*
 * Runs the plane on which one card is edited, handing the work to replaceable modules for
 * painting, selection, mouse handling, snapping, guides and the menu. Qt events go in through the
 * mouse controller, while changes of the card and the editing unit come back through two listener
 * adapters. A running gesture is held in m_current, and code that changes the card or takes away
 * what the gesture uses aborts it first. Discarded modifiers wait in m_retired until the event
 * loop runs again. Points exist both in device pixels and in card units, and FrameResize rebuilds
 * the scale between them.
 */
#include "editor/CardEditor.h"

#include "document/Operation.h"
#include "document/SheetObject.h"
#include "editor/CardEdDrawModes.h"
#include "editor/CardEdPopupMenu.h"
#include "editor/CardEdGuides.h"
#include "editor/GuideDialogs.h"
#include "editor/MouseOperators.h"
#include "editor/ObjModifiers.h"
#include "platform/Application.h"
#include "platform/Canvas.h"
#include "platform/DragBridge.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <cmath>

// --- mouse operator base -------------------------------------------------------------------

TMouseOperator::~TMouseOperator() = default;

// Limits the point to the plane, then stores it snapped in both card and device units. The far
// edge itself is allowed: on a plane 400 pixels wide, 450 becomes 400 and -5 becomes 0.
void TMouseOperator::TrackPoint(int x, int y)
{
    const int w = m_editor->width();
    const int h = m_editor->height();
    x = std::clamp(x, 0, std::max(0, w));
    y = std::clamp(y, 0, std::max(0, h));
    m_editor->SnapPoint(QPoint(x, y), Snap, m_currentCard, m_currentDevice);
}

// Start and current point begin as the same snapped point, so a click without movement has a
// travel of zero.
void TMouseOperator::StartTracking(int x, int y)
{
    TrackPoint(x, y);
    m_startDevice = m_currentDevice;
    m_startCard = m_currentCard;
}

void TMouseOperator::TrackTo(int x, int y)
{
    TrackPoint(x, y);
    if (!NoRulerMark)
        m_editor->SetCursorMark(m_currentCard, TDrawingEditor::MarkTop | TDrawingEditor::MarkLeft);
}

// True keeps the gesture going; on false BeginMouseOperation resets the mouse controller at once.
// A derived operator that declines a press returns false.
bool TMouseOperator::MouseDown(Qt::MouseButton, TShiftState, int x, int y)
{
    StartTracking(x, y);
    return true;
}

bool TMouseOperator::MouseMove(TShiftState, int x, int y)
{
    TrackTo(x, y);
    return true;
}

// The end point is clamped and snapped like the others, but the ruler mark is left where the last
// move put it.
bool TMouseOperator::MouseUp(Qt::MouseButton, TShiftState, int x, int y)
{
    TrackPoint(x, y);
    return false;
}

// --- painter ---------------------------------------------------------------------------------

void TCardEdPainter::Paint(Canvas& canvas, const QRect& area, TDrawingContext& context)
{
    TCardObject* card = m_editor->GetCard();
    if (!card)
        return;
    const TCoordSystem& system = m_editor->CoordSystem();
    // The background is given the whole editor rectangle, while the objects are clipped to the
    // area being redrawn. The guides come last and so lie over the objects.
    card->PaintBackground(system, canvas, false, TRect{}, DeviceRect::fromQRect(m_editor->rect()));
    const TRect clip = DeviceRect::fromQRect(area);
    card->PaintObjects(system, canvas, &context, &clip, QPoint(0, 0));
    PaintGuides(canvas);
}

// Guides belong to the sheet, not the card, so the cards of one sheet share them. Without a sheet,
// or with its guides hidden, nothing is drawn.
void TCardEdPainter::PaintGuides(Canvas& canvas)
{
    TCardObject* card = m_editor->GetCard();
    auto* sheet = card ? dynamic_cast<TSheetObject*>(card->GetSheet()) : nullptr;
    if (!sheet || sheet->GuideBarsHidden)
        return;
    const TCoordSystem& system = m_editor->CoordSystem();
    const int w = m_editor->width(), h = m_editor->height();
    canvas.save();
    canvas.setPen(CanvasPen{0x0000FF, 1, PenStyle::Solid, PenMode::Copy});
    canvas.setBrush(CanvasBrush{0, BrushStyle::Clear, {}});
    for (const TCoordValue& g : sheet->XGuides()) {
        // Only the guide's own coordinate is converted from card units; the other end points are
        // device pixels, so the line spans the whole plane at any zoom.
        const int x = system.LogicalToDevice(QPoint(g.GetValue(), 0)).x();
        canvas.moveTo(x, 0);
        canvas.lineTo(x, h);
    }
    for (const TCoordValue& g : sheet->YGuides()) {
        const int y = system.LogicalToDevice(QPoint(0, g.GetValue())).y();
        canvas.moveTo(0, y);
        canvas.lineTo(w, y);
    }
    canvas.restore();
}

// The canvas here is in the coordinates of the editor's parent, as geometry() is. The frame lies
// just outside the plane: with left 10 and width 100 its corners are at 9 and 111, around pixels
// 10 to 109.
void TCardEdPainter::PaintCardFrame(Canvas& canvas)
{
    if (m_editor->isHidden())
        return;
    const QRect g = m_editor->geometry();
    canvas.setPen(CanvasPen{0, 1, PenStyle::Solid, PenMode::Copy});
    canvas.setBrush(CanvasBrush{0, BrushStyle::Clear, {}});
    canvas.rectangle({g.left() - 1, g.top() - 1, g.left() + g.width() + 1, g.top() + g.height() + 1});
}

// --- selector --------------------------------------------------------------------------------

TCardEdSelector::TCardEdSelector() : m_modifiers(std::make_unique<TDrawObjModifierList>()) {}

TCardEdSelector::~TCardEdSelector()
{
    // Each modifier leaves the list before it is destroyed, so the list never holds one that is
    // already going.
    while (m_modifiers->Count() > 0)
        m_modifiers->Extract(0).reset();
}

// Handles that change while drawn are first all hidden and then all shown again, so that a
// handle never saves or restores pixels that another handle covers.
int TCardEdSelector::AddSelection(TDrawObject* object)
{
    // Selecting an object twice keeps its modifier and its place, and returns its present index.
    const int at = m_objects.IndexOf(object);
    if (at >= 0)
        return at;
    TModifierFactory factory = GetModifierClass(*object);
    if (!factory)
        throw ECardEditorException(QStringLiteral("TCardEditor.AddSelection"));
    m_modifiers->SetHandlesVisible(false);
    std::unique_ptr<TDrawObjModifier> modifier;
    try {
        // If the factory throws, neither list has changed yet; showing the handles again restores
        // the state before the call.
        modifier = factory(m_editor, object);
    } catch (...) {
        m_modifiers->SetHandlesVisible(true);
        throw;
    }
    // The new modifier's handles are hidden too, so that they come up together with the others
    // below.
    modifier->SetHandlesVisible(false);
    // Both lists insert at the front, so the same index means an object and its modifier.
    // RemoveSelection relies on this pairing.
    m_objects.Insert(0, object);
    m_modifiers->Insert(0, std::move(modifier));
    // Two items are enough. Adding B to [A] gives [B, A], and A has to stop looking like a single
    // selection; adding C gives [C, B, A], where A was marked before.
    if (m_objects.Count() > 1) {
        m_modifiers->GetItem(0)->SetMultiSelected(true);
        m_modifiers->GetItem(1)->SetMultiSelected(true);
    }
    m_modifiers->SetHandlesVisible(true);
    m_editor->Refresh();
    return 0;
}

void TCardEdSelector::RemoveSelection(TDrawObject* object)
{
    const int at = m_objects.IndexOf(object);
    if (at < 0)
        return;
    m_modifiers->SetHandlesVisible(false);
    m_objects.Delete(at);
    // Retired, not destroyed, because the call may come from a handler of this very modifier.
    m_editor->RetireOperator(m_modifiers->Extract(at));
    // The one object left is a single selection again and its modifier is told so.
    if (m_objects.Count() == 1)
        m_modifiers->GetItem(0)->SetMultiSelected(false);
    m_modifiers->SetHandlesVisible(true);
}

void TCardEdSelector::Clear()
{
    // Hidden from the first to the last, so overlapping handles restore what lay beneath.
    m_modifiers->SetHandlesVisible(false);
    while (m_modifiers->Count() > 0)
        m_editor->RetireOperator(m_modifiers->Extract(0));
    m_objects.Clear();
    m_editor->Refresh();
}

// Each object goes to the front, so the selection ends up in reverse card order: A, B, C on the
// card are selected as C, B, A. Locked objects are taken as well.
void TCardEdSelector::SelectAll()
{
    Clear();
    if (const TOwnedDrawObjList* objects = m_editor->GetCardObjects())
        for (int i = 0; i < objects->Count(); ++i)
            AddSelection(objects->GetItem(i));
}

void TCardEdSelector::UpdateModifiers()
{
    // During a repaint the pixels under the handles are being redrawn, so hiding and showing,
    // which restore and save those pixels, are left out and only the positions are updated.
    const bool repainting = m_editor->Surface().isRepainting();
    if (!repainting)
        m_modifiers->SetHandlesVisible(false);
    for (int i = m_modifiers->Count() - 1; i >= 0; --i)
        m_modifiers->GetItem(i)->UpdateHandles();
    if (!repainting)
        m_modifiers->SetHandlesVisible(true);
}

void TCardEdSelector::SetHandlesVisible(bool visible) { m_modifiers->SetHandlesVisible(visible); }

// Returns 0 for an empty selection, 1 for a mixture, 2 when all are locked and 3 when none is. One
// locked object among three gives 1.
int TCardEdSelector::GetLockState() const
{
    if (m_objects.IsEmpty())
        return 0;
    int locked = 0;
    for (TDrawObject* o : m_objects)
        locked += o->IsLocked() ? 1 : 0;
    if (locked == 0)
        return 3;
    return locked == m_objects.Count() ? 2 : 1;
}

// --- listener adapters -------------------------------------------------------------------------

class TCardEditor::CardAdapter : public I_CardListener {
public:
    // The adapter listens to the shown card alone: ShowCard takes it off the old card and puts it
    // on the new one.
    explicit CardAdapter(TCardEditor* editor) : m_editor(editor) {}
    void CardChanged() override { m_editor->InvalidateAll(); }
    void ObjectChanged(TDrawObject* object) override
    {
        // A pixel of room: objects are drawn from millimetres and may round one pixel past
        // their device box.
        if (object)
            m_editor->InvalidateArea(object->GetInvalidateRect(m_editor->CoordSystem()).toQRect().adjusted(-1, -1, 1, 1));
    }
    void ClearSelection() override { m_editor->ClearSelection(); }
    void AddSelection(TDrawObject* object) override { m_editor->AddSelection(object); }
    void UpdateSelection() override { m_editor->RefreshModifiers(); }
    void Refresh() override { m_editor->Refresh(); }

private:
    TCardEditor* m_editor;
};

class TCardEditor::UnitAdapter : public I_EditingUnitListener {
public:
    explicit UnitAdapter(TCardEditor* editor) : m_editor(editor) {}
    // The unit is going, so it is only forgotten; the destructor then finds null and does not try
    // to unregister from it.
    void UnitDestroying() override { m_editor->m_unit = nullptr; }
    void SheetChanged(TSheetObject*) override {}
    // This is how the unit's choice of card reaches the editor; SetEditingUnit itself shows no
    // card.
    void CardChanged(TCardObject* card) override { m_editor->ShowCard(card); }

private:
    TCardEditor* m_editor;
};

// --- editor ------------------------------------------------------------------------------------

TCardEditor::TCardEditor(QWidget* owner)
    : TDrawingEditor(owner, PageColour),
      m_moveOperator(std::make_unique<TMouseMoveOperator>()),
      m_targetOperator(std::make_unique<TMouseTargetOperator>())
{
    m_moveOperator->SetEditor(this);
    m_targetOperator->SetEditor(this);
    // The modules go in through their setters, which tie each to this editor. No draw modes are
    // installed here, so code using m_drawModes has to expect null.
    SetPainter(std::make_unique<TCardEdPainter>());
    SetSelector(std::make_unique<TCardEdSelector>());
    SetPopupMenu(std::make_unique<TCardEdPopupMenu>());
    SetGuideSnapper(std::make_unique<TCardEdGuideSnapper>());
    SetMouseController(std::make_unique<TCardEdMouseController>());
    SetGuideManager(std::make_unique<TCardEdGuideManager>());
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt would send moves only while a button is held.
    setMouseTracking(true);
    m_cardAdapter = std::make_unique<CardAdapter>(this);
    m_unitAdapter = std::make_unique<UnitAdapter>(this);
    m_dropTarget = std::make_unique<TCardDropTarget>(this);
}

TCardEditor::~TCardEditor()
{
    // Set first: from here on RetireOperator no longer queues a call on an editor that will be
    // gone.
    m_destroying = true;
    // Aborted while the modules still exist, since cancelling may use them through the editor.
    if (m_current)
        AbortMouseOperation();
    // The binding sits on the form's window and refers to m_dropTarget, so it has to go before
    // that member does.
    if (m_dropBinding)
        delete m_dropBinding.data();
    if (m_card)
        m_card->RemoveListener(m_cardAdapter.get());
    m_card = nullptr;
    SetDrawModes(nullptr);
    SetPainter(nullptr);
    SetSelector(nullptr);
    SetMouseController(nullptr);
    SetGuideManager(nullptr);
    SetGuideSnapper(nullptr);
    SetPopupMenu(nullptr);
    // SetSelector(nullptr) above has moved the modifiers here; with no queued call to free them,
    // they are released now.
    m_retired.clear();
    m_moveOperator.reset();
    m_targetOperator.reset();
    for (auto& e : m_extensions)
        e->SetEditor(nullptr);
    m_extensions.clear();
    if (m_unit)
        m_unit->RemoveListener(m_unitAdapter.get());
    m_unit = nullptr;
}

namespace {
// Detaches the old module before it is destroyed by the assignment and attaches the new one only
// once it is in its slot. A null module just empties the slot.
template <class M>
void install(std::unique_ptr<M>& slot, std::unique_ptr<M> module, TCardEditor* editor)
{
    if (slot)
        slot->SetEditor(nullptr);
    slot = std::move(module);
    if (slot)
        slot->SetEditor(editor);
}
} // namespace

void TCardEditor::SetPainter(std::unique_ptr<TCardEdPainter> module) { install(m_painter, std::move(module), this); }

void TCardEditor::SetSelector(std::unique_ptr<TCardEdSelector> module)
{
    // The modifiers must not die with the old selector, as one of them may be in the middle of a
    // handler; they are retired instead.
    if (m_selector) {
        m_selector->Modifiers().SetHandlesVisible(false);
        while (m_selector->Modifiers().Count() > 0)
            RetireOperator(m_selector->Modifiers().Extract(0));
    }
    install(m_selector, std::move(module), this);
}

void TCardEditor::SetMouseController(std::unique_ptr<TCardEdMouseController> module)
{
    // The abort goes through m_mouse, so it has to happen while the old controller is still
    // installed.
    if (m_mouse && m_current)
        AbortMouseOperation();
    install(m_mouse, std::move(module), this);
}

void TCardEditor::SetDrawModes(std::unique_ptr<TCardEdDrawModes> module) { install(m_drawModes, std::move(module), this); }

void TCardEditor::SetPopupMenu(std::unique_ptr<TCardEdPopupMenu> module)
{
    install(m_popupMenu, std::move(module), this);
}

// Null while a gesture runs, which keeps a right click or the menu key from opening the menu in
// the middle of a drag.
QMenu* TCardEditor::GetPopupMenu() const { return m_current || !m_popupMenu ? nullptr : m_popupMenu->GetMenu(); }

void TCardEditor::SetSelectMode()
{
    if (m_drawModes)
        m_drawModes->SelectMode();
}

void TCardEditor::SetGuideSnapper(std::unique_ptr<TCardEdGuideSnapper> module)
{
    install(m_snapper, std::move(module), this);
}

void TCardEditor::SetGuideManager(std::unique_ptr<TCardEdGuideManager> module)
{
    install(m_guides, std::move(module), this);
    // A manager installed while a card is shown needs its handles now; otherwise ShowCard loads
    // them with the next card.
    if (m_guides && m_card)
        m_guides->LoadHandles();
}

// Allows one extension per exact class; a class derived from one already present counts as
// different. The check comes before SetEditor, so a refused extension was never attached.
void TCardEditor::addExtension(std::unique_ptr<TCardEdExtension> extension)
{
    const std::type_info& added = typeid(*extension);
    for (const auto& e : m_extensions)
        if (typeid(*e) == added)
            throw ECardEditorException(QStringLiteral("addExtension"));
    extension->SetEditor(this);
    m_extensions.push_back(std::move(extension));
}

// Moves only the listener and leaves the shown card as it is. The unit is not owned, and null
// detaches the editor.
void TCardEditor::SetEditingUnit(TEditingUnit* unit)
{
    if (m_unit)
        m_unit->RemoveListener(m_unitAdapter.get());
    m_unit = unit;
    if (m_unit)
        m_unit->AddListener(m_unitAdapter.get());
}

void TCardEditor::ShowCard(TCardObject* card)
{
    // The running gesture may belong to a modifier of the card that goes.
    if (m_current)
        AbortMouseOperation();
    if (m_card)
        m_card->RemoveListener(m_cardAdapter.get());
    m_card = card;
    // The selected objects belong to the old card, so both lists are emptied before the new card
    // is used. Unlike the selector's Clear, this does not report through Refresh.
    if (m_selector) {
        m_selector->Modifiers().SetHandlesVisible(false);
        while (m_selector->Modifiers().Count() > 0)
            RetireOperator(m_selector->Modifiers().Extract(0));
        const_cast<TDrawObjList&>(m_selector->Objects()).Clear();
    }
    if (m_guides)
        m_guides->ClearHandles();
    if (m_card) {
        m_card->AddListener(m_cardAdapter.get());
        if (m_guides)
            m_guides->LoadHandles();
    }
    // Comes before the invalidation, because the new card may differ in size and the repaint needs
    // its scale.
    FrameResize();
    InvalidateAll();
}

const TOwnedDrawObjList* TCardEditor::GetCardObjects() const { return m_card ? &m_card->Objects() : nullptr; }

TDrawingContext& TCardEditor::GetDrawingContext() { return m_unit ? m_unit->GetDrawingContext() : m_ownContext; }

void TCardEditor::Undo()
{
    if (!m_card)
        return;
    // A gesture may hold on to objects that the step is about to change or remove, so it ends
    // first. The history belongs to the card and not to the editor.
    if (m_current)
        AbortMouseOperation();
    m_card->GetPerformer().Undo();
    Refresh();
}

void TCardEditor::Redo()
{
    if (!m_card)
        return;
    if (m_current)
        AbortMouseOperation();
    m_card->GetPerformer().Redo();
    Refresh();
}

bool TCardEditor::CanUndo() const { return m_card && m_card->GetPerformer().CanUndo(); }

bool TCardEditor::CanRedo() const { return m_card && m_card->GetPerformer().CanRedo(); }

void TCardEditor::SetTouchSelectMode()
{
    if (m_drawModes)
        m_drawModes->SelectMode();
    m_selectionMode = 0;
}

void TCardEditor::SetEncloseSelectMode()
{
    if (m_drawModes)
        m_drawModes->SelectMode();
    m_selectionMode = 1;
}

void TCardEditor::ChangeObjectProperty(TDrawObject* object, const TObjProperty& property)
{
    if (m_card)
        m_card->ChangeProperties(object, property);
}

void TCardEditor::SelectAll()
{
    if (m_selector)
        m_selector->SelectAll();
}

void TCardEditor::ClearSelection()
{
    if (m_selector)
        m_selector->Clear();
}

int TCardEditor::AddSelection(TDrawObject* object) { return m_selector ? m_selector->AddSelection(object) : -1; }

void TCardEditor::RemoveSelection(TDrawObject* object)
{
    if (m_selector)
        m_selector->RemoveSelection(object);
}

void TCardEditor::RefreshModifiers()
{
    if (m_selector)
        m_selector->UpdateModifiers();
}

const TDrawObjList& TCardEditor::GetSelection() const
{
    // One shared empty list, so that callers always get a valid reference, even without a
    // selector.
    static const TDrawObjList none;
    return m_selector ? m_selector->Objects() : none;
}

int TCardEditor::GetSelectionLockState() const { return m_selector ? m_selector->GetLockState() : 0; }

std::vector<std::unique_ptr<TDrawObject>> TCardEditor::CloneSelection() const
{
    std::vector<std::unique_ptr<TDrawObject>> copies;
    if (!m_card)
        return copies;
    const TDrawObjList& selection = GetSelection();
    // Walks the card and not the selection, so the copies keep the card's order. If A is selected
    // and then C, the selection reads C, A, but the copies come out as A, C.
    for (int i = 0; i < m_card->ObjectCount(); ++i)
        if (selection.Contains(m_card->GetObject(i)))
            copies.push_back(m_card->GetObject(i)->Clone());
    return copies;
}

// A single locked object in the selection blocks the deletion of all of it.
bool TCardEditor::CanClear() const
{
    const TDrawObjList& selection = GetSelection();
    if (!m_card || selection.IsEmpty())
        return false;
    for (TDrawObject* o : selection)
        if (o->IsLocked())
            return false;
    return true;
}

void TCardEditor::Clear()
{
    // An empty selection is an error of the caller and throws, whereas a locked object only makes
    // the call do nothing.
    if (!m_card || GetSelection().IsEmpty())
        throw ECardEditorException(QStringLiteral("TCardEditor.Clear"));
    if (!CanClear())
        return;
    if (m_current)
        AbortMouseOperation();
    // A copy, since GetSelection returns the live list, which can change while the card deletes
    // the objects.
    const TDrawObjList list = GetSelection();
    m_card->DeleteObjects(list);
    Refresh();
}

// --- mouse operations ----------------------------------------------------------------------------

void TCardEditor::BeginMouseOperation(TMouseOperator* op, Qt::MouseButton button, TShiftState shift, int x, int y)
{
    // Set before MouseDown, so that code called from the operator's handler already sees it as the
    // running gesture.
    m_current = op;
    if (!op->MouseDown(button, shift, x, y) && m_mouse)
        m_mouse->Reset();
}

void TCardEditor::RouteMouseMove(TShiftState shift, int x, int y)
{
    if (m_mouse)
        m_mouse->RouteMove(shift, x, y);
}

void TCardEditor::RouteMouseUp(Qt::MouseButton button, TShiftState shift, int x, int y)
{
    if (m_mouse)
        m_mouse->RouteUp(button, shift, x, y);
}

void TCardEditor::AbortMouseOperation()
{
    // The operator cancels first, while it is still the current one; only then is the controller's
    // state reset.
    if (TMouseOperator* op = m_current)
        op->Cancel();
    if (m_mouse) {
        m_mouse->Reset();
        m_mouse->CancelButtonDown();
    } else {
        // With no controller to reset, the editor drops the operator itself.
        m_current = nullptr;
    }
}

void TCardEditor::RetireOperator(std::unique_ptr<TMouseOperator> op)
{
    if (!op)
        return;
    // An operator about to be freed must not remain the current one, or later moves would reach a
    // dead object.
    if (m_current == op.get())
        AbortMouseOperation();
    // Its handles stop taking the mouse at once; the operator itself may still be running
    // one of its own handlers.
    if (auto* modifier = dynamic_cast<TDrawObjModifier*>(op.get()))
        modifier->DisposeHandles();
    m_retired.push_back(std::move(op));
    // The queued call runs only when control is back in the event loop, after the handler now on
    // the stack has returned.
    if (!m_destroying)
        QMetaObject::invokeMethod(this, [this] { freeRetired(); }, Qt::QueuedConnection);
}

void TCardEditor::freeRetired()
{
    // The list is swapped out first, so an operator retired during this clean-up goes into a fresh
    // list. If several calls were queued, the first frees everything and the others find nothing.
    std::vector<std::unique_ptr<TMouseOperator>> retired;
    retired.swap(m_retired);
}

void TCardEditor::SnapPoint(const QPoint& device, bool snap, QPoint& card, QPoint& snappedDevice)
{
    if (snap && m_snapper) {
        m_snapper->SnapPoint(device, false, card, snappedDevice);
        return;
    }
    // Without snapping the device point stays as it is and the card point is its plain conversion,
    // so the two still describe the same place.
    card = CoordSystem().DeviceToLogical(device);
    snappedDevice = device;
}

// The result is an offset in card units, not a position. If the box starts at 1000 and the moved
// rectangle's left converts to 1250, x is 250.
QPoint TCardEditor::SnapRect(const TCoordRect& box, const TRect& moved)
{
    if (m_snapper)
        return m_snapper->SnapRect(box, moved);
    const QPoint p = CoordSystem().DeviceToLogical(QPoint(moved.left, moved.top));
    return QPoint(p.x() - box.GetLeft().GetValue(), p.y() - box.GetTop().GetValue());
}

bool TCardEditor::IsSnapping() const { return m_snapper && m_snapper->IsSnapping(); }

TSheetObject* TCardEditor::GetSheet() const { return m_card ? dynamic_cast<TSheetObject*>(m_card->GetSheet()) : nullptr; }

void TCardEditor::EditGrid()
{
    TSheetObject* sheet = GetSheet();
    if (!sheet)
        return;
    TGridSetDlg dialog(window());
    if (dialog.Execute(*sheet)) {
        InvalidateAll();
        Refresh();
    }
}

void TCardEditor::EditGuides()
{
    TSheetObject* sheet = GetSheet();
    if (!sheet)
        return;
    // The gesture may be dragging a guide marker, and the markers are loaded anew after the
    // dialog.
    if (m_current)
        AbortMouseOperation();
    if (ExecuteGuideSetDlg(*sheet, GetDocumentSize(), GetOrigin(), window())) {
        if (m_guides)
            m_guides->LoadHandles();
        InvalidateAll();
        Refresh();
    }
}

void TCardEditor::SetFocusKeepScroll()
{
    QScrollBar* h = ScrollBox()->horizontalScrollBar();
    QScrollBar* v = ScrollBox()->verticalScrollBar();
    // Taking the focus can make the scroll box shift to show the widget, so both positions are
    // noted and put back.
    const int hv = h->value(), vv = v->value();
    setFocus(Qt::MouseFocusReason);
    h->setValue(hv);
    v->setValue(vv);
}

// --- placing ------------------------------------------------------------------------------------

QRect TCardEditor::VisibleArea() const
{
    QWidget* viewport = ScrollBox()->viewport();
    // The viewport in the editor's own coordinates. If the plane starts 20 pixels inside the
    // viewport, its origin maps to -20 and the intersection brings that back to 0.
    const QRect view(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    return view.intersected(rect());
}

void TCardEditor::PlaceObject(std::unique_ptr<TDrawObject> object, const QPoint& point)
{
    // Only shapes with a rectangle can be sized here; anything else, or a missing card, throws and
    // the object is destroyed with its pointer.
    auto* shape = dynamic_cast<TDrawRectShape*>(object.get());
    if (!shape || !m_card)
        throw ECardEditorException(QStringLiteral("Invalid class typecast"));
    const QRect visible = VisibleArea();
    // The object may take up to two thirds of what is visible each way, so its size on the card
    // depends on the zoom.
    const QPoint size = CoordSystem().DeviceToLogical(QPoint(visible.width() * 2 / 3, visible.height() * 2 / 3));
    qint64 width = size.x(), height = size.y();
    int w = 0, h = 0;
    // An object whose natural size is zero either way has no natural size.
    if (shape->GetAspectSize(w, h) && w > 0 && h > 0) {
        // Fits the natural proportions into that box. In a box of 600 by 400, a 300 by 100 object
        // becomes 600 by 200, while a square one becomes 400 by 400.
        if (height >= width * h / (long double)w)
            height = RoundToInt32(width * (long double)h / w);
        else
            width = RoundToInt32(height * (long double)w / h);
    }
    const TLabelGeometry g = m_card->GetGeometry();
    const QPoint at = CoordSystem().DeviceToLogical(point);
    qint64 left = at.x() - width / 2, top = at.y() - height / 2;
    // Pushes the object back from the far edges. On a card 900 wide, an object 600 wide centred at
    // 800 would start at 500 and end at 1100, so it starts at 300.
    if (left + width > g.width)
        left = g.width - width;
    if (top + height > g.height)
        top = g.height - height;
    // Must follow the far-edge step: an object wider than the card got a negative left there and
    // now starts at 0, overhanging on the right.
    left = std::max<qint64>(left, 0);
    top = std::max<qint64>(top, 0);
    shape->Rect() = TCoordRect(qint32(left), qint32(top), qint32(left + width), qint32(top + height));
    m_card->AddObject(std::move(object));
}

void TCardEditor::PlaceObjects(std::vector<std::unique_ptr<TDrawObject>> objects, const QPoint& point)
{
    if (!m_card || objects.empty())
        return;
    TDrawObjList list;
    // Borrowed pointers, used only to find the common box; the vector keeps the ownership until
    // AddObjects takes it.
    for (const auto& o : objects)
        list.Add(o.get());
    const TCoordRect box = list.GetCoordBox();
    const qint64 bl = box.GetLeft().GetValue(), bt = box.GetTop().GetValue();
    const qint64 bw = qint64(box.GetRight().GetValue()) - bl, bh = qint64(box.GetBottom().GetValue()) - bt;
    const TLabelGeometry g = m_card->GetGeometry();
    const QPoint at = CoordSystem().DeviceToLogical(point);
    qint64 left = at.x() - bw / 2, top = at.y() - bh / 2;
    if (left + bw > g.width)
        left = g.width - bw;
    if (top + bh > g.height)
        top = g.height - bh;
    left = std::max<qint64>(left, 0);
    top = std::max<qint64>(top, 0);
    // One offset serves all the objects, so their arrangement is kept. If the common box starts at
    // 200 and is to start at 500, each moves by 300 before its own adjustment to the card.
    for (const auto& o : objects) {
        o->MoveBy(qint32(left - bl), qint32(top - bt));
        o->AdjustInCard(m_card);
    }
    m_card->AddObjects(std::move(objects));
}

// --- drawing --------------------------------------------------------------------------------------

void TCardEditor::InvertFrame(const QRect& r, bool dotted)
{
    // Inverting the same pixels a second time restores them, so a frame is removed by drawing it
    // again with the same rectangle and style.
    Surface().invertRect(DeviceRect::fromQRect(r), dotted ? PixelSurface::LineStyle::Dotted : PixelSurface::LineStyle::Solid);
    FlushSurface(r.adjusted(0, 0, 1, 1));
}

void TCardEditor::FlushSurface(const QRect& r)
{
    // During a repaint the surface reaches the screen with the repaint itself, so nothing is
    // flushed here.
    if (!Surface().isRepainting())
        Surface().flush(r.intersected(rect()));
}

void TCardEditor::PaintSurface(Canvas& canvas, const QRegion& area)
{
    if (!m_card || !m_painter) {
        TDrawingPlane::PaintSurface(canvas, area);
        return;
    }
    // The painter gets the bounding rectangle, so a region of scattered pieces also redraws what
    // lies between them.
    m_painter->Paint(canvas, area.boundingRect(), GetDrawingContext());
}

void TCardEditor::HideHandles()
{
    if (m_selector)
        m_selector->SetHandlesVisible(false);
}

void TCardEditor::ShowHandles()
{
    if (m_selector)
        m_selector->SetHandlesVisible(true);
}

void TCardEditor::DrawCurrentGhost()
{
    if (m_current)
        m_current->DrawGhost();
}

void TCardEditor::DrawPlaneFrame(Canvas& canvas)
{
    if (m_painter)
        m_painter->PaintCardFrame(canvas);
}

void TCardEditor::InvalidateRulers()
{
    TDrawingEditor::InvalidateRulers();
    // The markers follow the rulers whenever these move or are laid out again.
    if (m_guides)
        m_guides->PlaceHandles();
}

// Draws nothing: it tells the unit that the editing state has changed. Pixels are renewed through
// the invalidating calls.
void TCardEditor::Refresh()
{
    if (m_unit)
        m_unit->EditingStateChanged();
}

void TCardEditor::FrameResize()
{
    TDrawingEditor::FrameResize();
    if (m_card) {
        const TLabelGeometry g = m_card->GetGeometry();
        // The base has just given the plane its new size, so width() and height() are current. The
        // handles are placed afterwards, because their positions come from this scale.
        CoordSystem() = TCoordSystem(g.width, g.height, width(), height());
        RefreshModifiers();
        // The rulers' markers were placed while the base laid the plane out, on the old scale.
        if (m_guides)
            m_guides->PlaceHandles();
    }
}

void TCardEditor::ScrollLines(int lines)
{
    // Scrolling now would move the card under a grabbed mouse.
    if (m_mouse && m_mouse->IsGrabbing())
        return;
    TDrawingEditor::ScrollLines(lines);
}

QSize TCardEditor::GetDocumentSize() const
{
    if (!m_card)
        return QSize(0, 0);
    const TLabelGeometry g = m_card->GetGeometry();
    return QSize(g.width, g.height);
}

QPoint TCardEditor::GetOrigin() const
{
    if (!m_card)
        return QPoint(0, 0);
    const TLabelGeometry g = m_card->GetGeometry();
    // The origin is the card's inset in card units; without a card it is 0, 0.
    return QPoint(g.insetX, g.insetY);
}

// --- Qt events ----------------------------------------------------------------------------------

void TCardEditor::mousePressEvent(QMouseEvent* event)
{
    // Accepted before the handler runs, so the event does not travel on to the parent widget
    // whatever the handler does.
    event->accept();
    runGuarded([&] {
        if (m_mouse)
            m_mouse->OnMouseDown(event->button(), event->modifiers(), event->position().toPoint().x(),
                                 event->position().toPoint().y());
    });
}

void TCardEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The mouse controller tells double clicks itself.
    mousePressEvent(event);
}

void TCardEditor::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    runGuarded([&] {
        if (m_mouse)
            m_mouse->OnMouseMove(event->modifiers(), event->position().toPoint().x(), event->position().toPoint().y());
    });
}

void TCardEditor::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    runGuarded([&] {
        // The menu belongs to a right click on an idle editor: it shows after the release
        // has reached the mouse controller.
        const bool menu = event->button() == Qt::RightButton && GetPopupMenu();
        // The choice about the menu has to be made before this call. If the release ends a
        // gesture, m_current may be clear afterwards and the menu would open at the end of a drag.
        if (m_mouse)
            m_mouse->OnMouseUp(event->button(), event->modifiers(), event->position().toPoint().x(),
                               event->position().toPoint().y());
        if (menu)
            showPopupMenu(event->globalPosition().toPoint());
    });
}

void TCardEditor::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // A right click opens the menu at its release (above); the keyboard's menu key opens it
    // at the top left of the visible part of the editor.
    if (event->reason() != QContextMenuEvent::Keyboard)
        return;
    runGuarded([&] {
        if (GetPopupMenu())
            showPopupMenu(mapToGlobal(VisibleArea().topLeft()));
    });
}

void TCardEditor::showPopupMenu(const QPoint& globalPoint)
{
    if (m_popupMenu)
        m_popupMenu->Popup(globalPoint);
}

void TCardEditor::leaveEvent(QEvent* event)
{
    TDrawingEditor::leaveEvent(event);
    runGuarded([&] {
        // During a drag the pointer may leave the plane with the button held; the operator still
        // moves the ruler mark, so it stays.
        if (!m_current)
            HideCursorMark();
    });
}

// Binding waits until the editor is shown, when window() gives the form it has been placed in.
void TCardEditor::showEvent(QShowEvent* event)
{
    TDrawingEditor::showEvent(event);
    runGuarded([this] { bindDropTarget(); });
}

void TCardEditor::bindDropTarget()
{
    // Drags are taken on the owning form's window, so that a drag of objects out of the card
    // keeps reaching the editor while it crosses the rulers and the page around the card.
    if (m_dropBinding)
        return;
    // Done once: showing the editor again keeps the existing binding and its window.
    QWidget* form = window();
    m_dropTarget->SetBoundWidget(form);
    m_dropBinding = new DropTargetBinding(form, m_dropTarget.get());
}
