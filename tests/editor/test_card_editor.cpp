// The card editor's hub: the selection store with its modifiers, lock states, the editor
// without a card, and the surface staying equal to a fresh render through selections, ghosts
// and partial repaints.

#include "EditorFixture.h"

#include "document/Operation.h"
#include "platform/Canvas.h"

namespace {

using CardEditorTest = EditorFixture;

// Answers no modifier: neither a group nor rectangle-shaped.
class TShapelessObject : public TDrawObject {
public:
    // Being a function-local static, the class record is built once on first call, so repeated
    // calls hand out the same object by reference.
    static const TDrawObjClass& ClassInfo()
    {
        static const TDrawObjClass info{"TShapelessObject", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TShapelessObject>(); }};
        return info;
    }
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }
};

// Selection and modifiers are two parallel lists. Adding, selecting everything and removing must
// each leave index i of one describing index i of the other.
TEST_F(CardEditorTest, SelectionIsNewestFirstWithItsModifiersAtTheSameIndex)
{
    TTestRect* a = add(500, 500, 2000, 2000);
    TTestRect* b = add(2500, 500, 4000, 2000);
    TTestRect* c = add(4500, 500, 6000, 2000);

    editor->AddSelection(a);
    editor->AddSelection(b);
    editor->AddSelection(c);
    // With a, b, c added in turn the order is c, b, a, so b sits at index 1. A repeated add
    // neither duplicates it nor moves it to the front.
    EXPECT_EQ(editor->AddSelection(b), 1) << "selecting again answers the index it has";
    EXPECT_EQ(items(editor->GetSelection()), (std::vector<TDrawObject*>{c, b, a}));
    TDrawObjModifierList& modifiers = editor->GetSelector()->Modifiers();
    ASSERT_EQ(modifiers.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(modifiers.GetItem(i)->GetObject(), editor->GetSelection()[i]);

    // The card's objects are a, b, c from the front: SelectAll ends with the last at index 0.
    editor->SelectAll();
    // This is a reference into the selector, not a snapshot, so it must not be relied on to keep
    // its contents once the selection changes.
    const TDrawObjList& all = editor->GetSelection();
    ASSERT_EQ(all.Count(), 3);
    EXPECT_EQ(all[0], card->GetObject(2));
    EXPECT_EQ(all[2], card->GetObject(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(modifiers.GetItem(i)->GetObject(), all[i]);

    // b is the middle entry, so its removal has to close the gap in both lists. Removing an end
    // entry could hide a shift made in only one of them.
    editor->RemoveSelection(b);
    ASSERT_EQ(modifiers.Count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(modifiers.GetItem(i)->GetObject(), editor->GetSelection()[i]);
}

TEST_F(CardEditorTest, HandleColoursFollowLockAndMultipleSelection)
{
    TTestRect* a = add(500, 500, 2000, 2000);
    TTestRect* b = add(2500, 500, 4000, 2000);
    TTestRect* locked = add(4500, 500, 6000, 2000, 0x3060C0, true);
    TDrawObjModifierList& modifiers = editor->GetSelector()->Modifiers();
    // Gathers the distinct states of one modifier's handles. A result with a single element
    // therefore proves that the handles agree, not merely that one of them has that state.
    const auto states = [&](int index) {
        std::set<int> s;
        TDrawObjModifier* m = modifiers.GetItem(index);
        for (int i = 0; i < m->HandleCount(); ++i)
            s.insert(m->GetHandle(i)->GetState());
        return s;
    };

    editor->AddSelection(a);
    EXPECT_EQ(states(0), std::set<int>{TGrabHandle::Active});
    editor->AddSelection(b);
    EXPECT_EQ(states(0), std::set<int>{TGrabHandle::Inactive});
    EXPECT_EQ(states(1), std::set<int>{TGrabHandle::Inactive});
    editor->RemoveSelection(b);
    EXPECT_EQ(states(0), std::set<int>{TGrabHandle::Active}) << "one object left: black handles again";
    // The newest object is at index 0, so this looks at the locked one. Two objects are selected,
    // yet its handles show Locked rather than Inactive: the lock outranks multiple selection.
    editor->AddSelection(locked);
    EXPECT_EQ(states(0), std::set<int>{TGrabHandle::Locked});
    // Alone again, a free object would turn Active; a locked one keeps its state.
    editor->RemoveSelection(a);
    EXPECT_EQ(states(0), std::set<int>{TGrabHandle::Locked});
}

TEST_F(CardEditorTest, LockStateOfTheSelection)
{
    TTestRect* free1 = add(500, 500, 2000, 2000);
    TTestRect* free2 = add(2500, 500, 4000, 2000);
    TTestRect* locked1 = add(4500, 500, 6000, 2000, 0x3060C0, true);
    TTestRect* locked2 = add(6500, 500, 8000, 2000, 0x3060C0, true);
    // The expected codes are 0 for an empty selection, 1 for free and locked objects mixed, 2 for
    // locked ones only and 3 for free ones only.
    const struct {
        std::vector<TDrawObject*> selected;
        int state;
    } cases[] = {
        {{}, 0}, {{free1}, 3}, {{free1, free2}, 3}, {{locked1}, 2}, {{locked1, locked2}, 2}, {{free1, locked2}, 1},
    };
    for (const auto& c : cases) {
        // AddSelection accumulates, so without this the objects of the previous row would count in
        // the next one's state.
        editor->ClearSelection();
        for (TDrawObject* o : c.selected)
            editor->AddSelection(o);
        EXPECT_EQ(editor->GetSelectionLockState(), c.state) << c.selected.size() << " selected";
    }
}

TEST_F(CardEditorTest, ObjectsWithoutAModifierAndSecondExtensionsAreRefused)
{
    TShapelessObject shapeless;
    // A try block is used instead of EXPECT_THROW because the message is checked too.
    try {
        editor->AddSelection(&shapeless);
        FAIL() << "selected";
    } catch (const ECardEditorException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TCardEditor.AddSelection"));
    }
    // The refusal must leave both lists untouched; an object stored before the throw would leave
    // them out of step and pointing at a local.
    EXPECT_TRUE(editor->GetSelection().IsEmpty());
    EXPECT_EQ(editor->GetSelector()->Modifiers().Count(), 0);

    // Extensions are told apart by type: one of each is accepted, and only the second TExtA
    // throws. The lookup then shows that TExtB survived the refusal.
    struct TExtA : TCardEdExtension {};
    struct TExtB : TCardEdExtension {};
    editor->addExtension(std::make_unique<TExtA>());
    editor->addExtension(std::make_unique<TExtB>());
    EXPECT_THROW(editor->addExtension(std::make_unique<TExtA>()), ECardEditorException);
    EXPECT_NE(editor->FindExtension<TExtB>(), nullptr);
}

TEST_F(CardEditorTest, WithoutACardThePlaneIsHiddenAndNothingUndoes)
{
    TTestRect* a = add(500, 500, 2000, 2000);
    // Moves the left edge from 500 to 600, which gives the card one undo step to lose and regain
    // below.
    card->MoveObjects({a}, 100, 100, false);
    ASSERT_TRUE(editor->CanUndo());
    editor->AddSelection(a);

    editor->ShowCard(nullptr);
    settle();
    EXPECT_EQ(editor->GetCardObjects(), nullptr);
    EXPECT_FALSE(editor->CanUndo());
    EXPECT_FALSE(editor->CanRedo());
    EXPECT_TRUE(editor->isHidden());
    EXPECT_TRUE(editor->GetSelection().IsEmpty());
    editor->Undo();  // nothing to undo without a card
    // Still 600: Undo without a card must not reach the history of the card that was shown before.
    EXPECT_EQ(a->Rect().GetLeft().GetValue(), 600);

    // The undo history stays with the card rather than the editor, so showing the card again
    // brings the step back and the left edge can return to 500.
    editor->ShowCard(card.get());
    settle();
    EXPECT_FALSE(editor->isHidden());
    EXPECT_TRUE(editor->CanUndo());
    editor->Undo();
    EXPECT_EQ(a->Rect().GetLeft().GetValue(), 500);
    EXPECT_TRUE(editor->CanRedo());
}

TEST_F(CardEditorTest, SurfaceEqualsAFreshRenderAfterSelectionGhostAndPartialRepaint)
{
    for (int i = 0; i < 6; ++i)
        add(500 + i * 1500, 800 + (i % 2) * 1000, 1700 + i * 1500, 3000 + (i % 3) * 800, 0x102030 * (i + 1));
    // Taken before anything is selected, this is the reference for both the difference during
    // feedback and the return to a bare card at the end.
    const QImage plain = fullRender();
    TDrawObject* first = card->GetObject(0);
    TDrawObject* second = card->GetObject(3);

    editor->AddSelection(first);
    editor->AddSelection(second);
    // A rubber band in progress: its ghost is in the surface.
    press(QPoint(5, 200));
    moveTo(QPoint(6, 200));
    moveTo(QPoint(150, 120));
    ASSERT_NE(editor->GetCurrentOperator(), nullptr);
    const QImage withFeedback = surface();
    EXPECT_NE(withFeedback, plain);

    // A partial repaint through the handles and the band leaves what a full repaint leaves.
    editor->InvalidateArea(QRect(20, 100, 90, 60));
    // Repaints the invalidated rectangle at once, so the comparison below sees the patched surface
    // and not one still waiting for a paint.
    editor->UpdateNow();
    EXPECT_EQ(surface(), withFeedback);
    EXPECT_EQ(fullRender(), withFeedback);

    // The band ends (selecting nothing new with Shift) and the selection goes: the card alone.
    release(QPoint(150, 120), Qt::ShiftModifier);
    settle();
    EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
    editor->ClearSelection();
    EXPECT_EQ(surface(), plain);
    EXPECT_EQ(fullRender(), plain);
}

TEST_F(CardEditorTest, UndoAndCardSwitchDuringAHandleDragEndTheDragFirst)
{
    TTestRect* a = add(2000, 1500, 5000, 4000);
    const struct {
        const char* name;
        std::function<void()> interrupt;
    } cases[] = {
        {"undo", [&] { editor->Undo(); }},
        {"card switch", [&] { editor->ShowCard(nullptr); }},
        {"clear selection", [&] { editor->ClearSelection(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs in every pass because the undo case needs a step to take back.
        card->MoveObjects({a}, 10, 0, false);  // something to undo
        settle();
        editor->ClearSelection();
        editor->AddSelection(a);
        TGrabHandle* handle = editor->GetSelector()->Modifiers().GetItem(0)->GetHandle(4);
        const QPoint at = handle->geometry().center();
        press(at);
        moveTo(at + QPoint(20, 10));
        ASSERT_NE(editor->GetCurrentOperator(), nullptr);
        c.interrupt();
        EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
        // Read after the interruption, not before: Undo may itself take back the move by 10, for
        // example from 5010 to 5000, and that must not be mistaken for an effect of the drag.
        const qint32 right = a->Rect().GetRight().GetValue();
        // The mouse button comes up after the drag has already ended; this late release must
        // neither resize the object nor start an operator.
        release(at + QPoint(20, 10));
        settle();  // the retired modifier and its handles are freed here
        EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
        EXPECT_EQ(a->Rect().GetRight().GetValue(), right) << "the interrupted drag changed nothing";
        // Puts the card back after the card switch case, so that the next pass has one to select
        // on.
        editor->ShowCard(card.get());
        settle();
    }
    editor->ClearSelection();
    editor->UpdateNow();
    const QImage last = surface();
    EXPECT_EQ(fullRender(), last) << "no trace of handles or ghosts";
}

// A listener that drops the selection when an object changes: the handle that ended the drag
// goes while its own release handler runs.
TEST_F(CardEditorTest, AHandleFreedInsideItsOwnReleaseHandlerIsFreedLater)
{
    TTestRect* a = add(2000, 1500, 5000, 4000);
    // The editor pointer has no initial value, so it must be set before the listener is registered
    // and can be called.
    struct Dropper : TCardAdapter {
        TCardEditor* editor;
        void ObjectChanged(TDrawObject*) override { editor->ClearSelection(); }
    } dropper;
    dropper.editor = editor;
    card->AddListener(&dropper);
    editor->AddSelection(a);
    // QPointer turns null when its object is destroyed, which lets the test observe the deletion
    // without touching a dangling pointer.
    QPointer<TGrabHandle> handle = editor->GetSelector()->Modifiers().GetItem(0)->GetHandle(4);
    // Computed once up front, since the handle may no longer be usable after the release.
    const QPoint at = handle->geometry().center();
    press(at);
    moveTo(at + QPoint(30, 20));
    release(at + QPoint(30, 20));
    EXPECT_TRUE(editor->GetSelection().IsEmpty());
    // The resize itself is kept, although the selection vanished while it was being reported.
    EXPECT_GT(a->Rect().GetRight().GetValue(), 5000);
    settle();
    // Qt delivers deferred deletions when control returns to an event loop, and none is running in
    // a test body, so they are sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(handle.isNull());
    // The listener is a local while the card belongs to the fixture, so it must be unregistered
    // before it goes out of scope.
    card->RemoveListener(&dropper);
}

} // namespace
