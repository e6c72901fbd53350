/*
 * Carries out the editor's clipboard, layer, lock, arrange, grouping, colour and nudge commands on
 * the current selection. The Can queries answer false when there is no editor or card, while
 * commands that go through requireSelection() or card() throw ECardEditorException instead. The
 * changes themselves are made by the card or the editor; what is worked out here is the distance
 * for centring and nudging. Arrow keys arrive through an event filter that SetEditor() moves from
 * the old editor to the new one.
 */
#include "editor/CardEdOperator.h"

#include "document/OleTransfer.h"
#include "platform/Application.h"
#include "platform/UserPrompts.h"

#include <QKeyEvent>

namespace {

// The remainder that is never negative, so that an edge left of or above the card's origin
// still moves to the next step and no further.
qint64 floorMod(qint64 value, qint64 step)
{
    // The % of C++ takes the sign of the dividend: -30 % 100 is -30, which becomes 70 here. The
    // step must be positive.
    const qint64 r = value % step;
    return r < 0 ? r + step : r;
}

bool anyLocked(const TDrawObjList& list)
{
    for (const TDrawObject* o : list)
        if (o->IsLocked())
            return true;
    return false;
}

} // namespace

void TCardEdOperator::SetEditor(TCardEditor* editor)
{
    // The filter must come off while m_editor still names the old editor; otherwise that editor
    // would go on sending its keys here.
    if (m_editor)
        m_editor->removeEventFilter(this);
    TCardEdExtension::SetEditor(editor);
    if (m_editor)
        m_editor->installEventFilter(this);
}

// Dereferences m_editor without a test, so callers check the editor first, often earlier in the
// same && or || chain.
const TDrawObjList& TCardEdOperator::selection() const { return m_editor->GetSelection(); }

TCardObject& TCardEdOperator::card() const
{
    TCardObject* card = m_editor ? m_editor->GetCard() : nullptr;
    if (!card)
        throw ECardEditorException(QStringLiteral("TCardEdOperator.GetCard"));
    return *card;
}

void TCardEdOperator::requireSelection(const char* name) const
{
    // The order matters: selection() may be reached only once the editor is known to exist.
    if (!m_editor || !m_editor->GetCard() || selection().IsEmpty())
        throw ECardEditorException(QString::fromLatin1(name));
}

// --- queries -----------------------------------------------------------------------------------

bool TCardEdOperator::CanCut() const { return CanCopy() && !anyLocked(selection()); }
bool TCardEdOperator::CanCopy() const { return m_editor && m_editor->GetCard() && !selection().IsEmpty(); }
bool TCardEdOperator::CanPaste() const { return m_editor && m_editor->GetCard() && OleTransferManager().CanPaste(); }
bool TCardEdOperator::CanClear() const { return CanCut(); }
bool TCardEdOperator::CanUpObject() const { return CanCopy(); }
bool TCardEdOperator::CanDownObject() const { return CanCopy(); }

bool TCardEdOperator::CanLock() const
{
    // State 1 enables both Lock and Unlock, 3 only Lock and 2 only Unlock. Without a card the
    // state counts as 0, which enables neither.
    const int state = m_editor && m_editor->GetCard() ? m_editor->GetSelectionLockState() : 0;
    return state == 1 || state == 3;
}

bool TCardEdOperator::CanUnlock() const
{
    const int state = m_editor && m_editor->GetCard() ? m_editor->GetSelectionLockState() : 0;
    return state == 1 || state == 2;
}

bool TCardEdOperator::CanArrange() const { return CanCopy() && selection().Count() >= 2 && !anyLocked(selection()); }
bool TCardEdOperator::CanCenter() const { return CanCut(); }
bool TCardEdOperator::CanGroup() const { return CanCopy() && selection().Count() >= 2; }

bool TCardEdOperator::CanUnGroup() const
{
    return CanCopy() && selection().Count() == 1 && dynamic_cast<TDrawGroup*>(selection().GetItem(0));
}

// --- commands ----------------------------------------------------------------------------------

bool TCardEdOperator::SendToClipBoard()
{
    requireSelection("TCardEditor.SendToClipBoard");
    // The whole selection is checked before the clipboard is touched, so one object being edited
    // in place refuses the entire copy.
    for (const TDrawObject* o : selection())
        if (o->IsInPlaceActive()) {
            UserPrompts::instance().information(CardEdOperatorTexts::inPlaceCopy());
            return false;
        }
    OleTransferManager().CopyToClipboard(m_editor->CloneSelection(), m_editor->CoordSystem());
    return true;
}

void TCardEdOperator::Cut()
{
    // Nothing is deleted when the copy was refused: the objects would be lost.
    if (!SendToClipBoard())
        return;
    // Works on its own list, because selection() returns a reference to the editor's list, which
    // may change as the objects are deleted.
    const TDrawObjList list = selection();
    card().DeleteObjects(list);
    m_editor->Refresh();
}

void TCardEdOperator::Copy()
{
    SendToClipBoard();
    m_editor->Refresh();
}

void TCardEdOperator::place(std::optional<TTransferResult> result)
{
    // No result or an empty one ends the paste quietly, without an exception.
    if (!result || result->objects.empty())
        return;
    const QPoint centre = m_editor->VisibleArea().center();
    if (result->fromPrivateFormat) {
        m_editor->PlaceObjects(std::move(result->objects), centre);
        return;
    }
    // Data from any other format must be exactly one TDrawRectShape; only the private format may
    // bring several objects or other kinds.
    if (result->objects.size() != 1 || !dynamic_cast<TDrawRectShape*>(result->objects.front().get()))
        throw ECardEditorException(QStringLiteral("PasteSpcial"));
    m_editor->PlaceObject(std::move(result->objects.front()), centre);
}

void TCardEdOperator::Paste()
{
    // Called only for its check: it throws before the clipboard is read when there is no card to
    // paste on.
    card();
    place(OleTransferManager().Paste());
}

void TCardEdOperator::PasteSpecial()
{
    card();
    place(OleTransferManager().PasteSpecial());
}

void TCardEdOperator::Clear() { m_editor->Clear(); }

void TCardEdOperator::UpObject()
{
    requireSelection("TCardEditor.UpObject");
    card().UpObjects(selection());
}

void TCardEdOperator::DownObject()
{
    requireSelection("TCardEditor.DownObject");
    card().DownObjects(selection());
}

void TCardEdOperator::Lock()
{
    requireSelection("TCardEditor.Lock");
    card().LockObjects(selection());
}

void TCardEdOperator::Unlock()
{
    requireSelection("TCardEditor.Unlock");
    card().UnlockObjects(selection());
}

void TCardEdOperator::Arrange(int kind)
{
    requireSelection("TCardEditor.Arrange");
    card().ArrangeObjects(selection(), kind);
}

void TCardEdOperator::Centering(int flags)
{
    requireSelection("TCardEditor.Centering");
    const TCoordRect box = selection().GetCoordBox();
    const TLabelGeometry g = card().GetGeometry();
    const qint64 left = box.GetLeft().GetValue(), top = box.GetTop().GetValue();
    const qint64 width = qint64(box.GetRight().GetValue()) - left;
    const qint64 height = qint64(box.GetBottom().GetValue()) - top;
    // The selection moves as one box, so its objects keep their distances. On a card 9100 wide, a
    // box from 1000 to 4000 gives (9100 - 3000) / 2 - 1000 = 2050. A box wider than the card gets
    // a negative margin and sticks out evenly on both sides.
    const qint64 dx = (flags & 2) ? (g.width - width) / 2 - left : 0;
    const qint64 dy = (flags & 1) ? (g.height - height) / 2 - top : 0;
    card().MoveObjects(selection(), qint32(dx), qint32(dy), false);
}

void TCardEdOperator::Grouping()
{
    if (!m_editor || !m_editor->GetCard() || selection().Count() < 2)
        throw ECardEditorException(QStringLiteral("TCardEditor.Grouping"));
    card().GroupObjects(selection());
}

void TCardEdOperator::UnGrouping()
{
    if (!m_editor || !m_editor->GetCard() || selection().Count() != 1)
        throw ECardEditorException(QStringLiteral("TCardEditor.UnGrouping"));
    // A single object that is not a group is left as it is, without an exception.
    if (auto* group = dynamic_cast<TDrawGroup*>(selection().GetItem(0)))
        card().UnGroupObject(group);
}

void TCardEdOperator::SetSelectionColor(quint32 colour, int which)
{
    if (!m_editor || !m_editor->GetCard())
        return;
    // The loop only looks for a first unlocked object. One ChangeColor() call then takes the whole
    // selection, and the return keeps it from being repeated. If all are locked, nothing happens.
    for (const TDrawObject* o : selection())
        if (!o->IsLocked()) {
            card().ChangeColor(selection(), colour, which);
            return;
        }
}

bool TCardEdOperator::Nudge(int key, bool shift)
{
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    if (!m_editor || !m_editor->GetCard() || selection().IsEmpty())
        return false;
    const qint64 step = shift ? 10 : 100;
    const TCoordRect box = selection().GetCoordBox();
    const TLabelGeometry g = card().GetGeometry();
    // With step 100 an edge at 250 moves by -50 to 200, and one already on a step, at 200, moves a
    // full -100. An edge at or beyond the origin stays put.
    const auto towardsOrigin = [&](qint64 edge) -> qint64 {
        if (edge < 1)
            return 0;
        const qint64 r = floorMod(edge, step);
        qint64 d = r == 0 ? -step : -r;
        if (edge + d < 0)
            d = -edge;
        return d;
    };
    // With step 100 an edge at 250 moves by 50 to 300, and one at -30 by 30 to 0. The card's edge
    // cuts the last step short: from 9100 with a limit of 9130 the move is 30.
    const auto awayFromOrigin = [&](qint64 edge, qint64 limit) -> qint64 {
        if (edge >= limit)
            return 0;
        qint64 d = step - floorMod(edge, step);
        if (edge + d > limit)
            d = limit - edge;
        return d;
    };
    qint64 dx = 0, dy = 0;
    // The edge facing the direction of travel is the one aligned; the opposite edge follows and
    // may lie between steps.
    switch (key) {
    case Qt::Key_Left: dx = towardsOrigin(box.GetLeft().GetValue()); break;
    case Qt::Key_Up: dy = towardsOrigin(box.GetTop().GetValue()); break;
    case Qt::Key_Right: dx = awayFromOrigin(box.GetRight().GetValue(), g.width); break;
    default: dy = awayFromOrigin(box.GetBottom().GetValue(), g.height); break;
    }
    // At the card's edge the distance is zero and the card is not asked to move anything, yet the
    // key still counts as taken.
    if (dx != 0 || dy != 0)
        card().MoveObjects(selection(), qint32(dx), qint32(dy), true);
    m_editor->Refresh();
    return true;
}

bool TCardEdOperator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_editor || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    bool taken = false;
    // Nudge() answers through the captured variable, which stays false unless it returns. True
    // stops the key from reaching the editor; false lets it through, as with other keys or an
    // empty selection.
    runGuarded([&] { taken = Nudge(key->key(), key->modifiers() & Qt::ShiftModifier); });
    return taken;
}
