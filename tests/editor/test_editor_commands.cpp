// The card editor's commands on rectangles, ellipses and lines in a real editor window: arrow
// nudges, the enable rules, centring, align and distribute, grouping, locking, layer order,
// delete and the clipboard; and the creators and modifiers of the kinds driven by the mouse.

#include "KindsEditorFixture.h"
#include "editor/CardEdDrawModes.h"

namespace {

// Adds two helpers to the shared editor fixture: a key press that settles before returning, so a
// test can read positions on its next line, and a lookup from an object to the group that holds
// it.
class ObjectsEditorTest : public KindsEditorFixture {
public:
    void key(int k, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyClick(editor, Qt::Key(k), mods);
        settle();
    }

    // Searches the card's top-level objects for a group that lists the object among its members.
    // The result is a borrowed pointer, or nullptr when no such group is found, so callers assert
    // on it before use.
    TDrawGroup* findGroup(const TDrawObject* containing) const
    {
        for (int i = 0; i < card->ObjectCount(); ++i)
            if (auto* g = dynamic_cast<TDrawGroup*>(card->GetObject(i)))
                if (g->Members().Contains(containing))
                    return g;
        return nullptr;
    }

};

// An object being edited in place.
class TActiveRectangle : public TDrawRectangle {
public:
    // Reporting an active in-place edit is enough to make Cut refuse the object; no real edit has
    // to be started.
    bool IsInPlaceActive() const override { return true; }
};

} // namespace

TEST_F(ObjectsEditorTest, ArrowKeysNudgeOntoTheMillimetreRaster)
{
    // Lengths are in hundredths of a millimetre, so the card is 100 mm wide. The right-edge checks
    // further down depend on this 10000.
    sheet.geometry.width = 10000;
    TDrawRectangle* r = rectangle(1234, 2000, 3000, 3000);
    select({r});
    // The first press goes to the next lower multiple of 100 rather than a full step: 1234 becomes
    // 1200, then 1100. The right edge follows by the same total, 1234 - 1100 = 134.
    key(Qt::Key_Left);
    EXPECT_EQ(r->Rect().GetLeft().GetValue(), 1200);
    key(Qt::Key_Left);
    EXPECT_EQ(r->Rect().GetLeft().GetValue(), 1100);
    EXPECT_EQ(r->Rect().GetRight().GetValue(), 3000 - 134) << "the whole object moves";
    // Five presses in a row undo in one step.
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Left);
    EXPECT_EQ(r->Rect().GetLeft().GetValue(), 800);
    editor->Undo();
    EXPECT_EQ(r->Rect().GetLeft().GetValue(), 1234);

    // Shift steps by 0.1 mm.
    key(Qt::Key_Left, Qt::ShiftModifier);
    // The undo put the left edge back at 1234, so the fine raster of 10 gives 1230. The top starts
    // on that raster at 2000 and therefore moves a full step to 1990.
    EXPECT_EQ(r->Rect().GetLeft().GetValue(), 1230);
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(r->Rect().GetTop().GetValue(), 1990);

    // An edge 0.5 mm inside the card's right edge goes onto it; then nothing moves.
    TDrawRectangle* near = rectangle(8000, 100, 9950, 500);
    select({near});
    key(Qt::Key_Right);
    EXPECT_EQ(near->Rect().GetRight().GetValue(), 10000);
    // The count is taken after the press that reached the edge, so the comparison below shows that
    // a nudge with no room left adds no undo step.
    const int steps = card->GetPerformer().GetCount();
    key(Qt::Key_Right);
    EXPECT_EQ(near->Rect().GetRight().GetValue(), 10000);
    EXPECT_EQ(card->GetPerformer().GetCount(), steps);
    // Left and top stop at the card's origin.
    TDrawRectangle* corner = rectangle(40, 0, 500, 500);
    select({corner});
    key(Qt::Key_Left);
    EXPECT_EQ(corner->Rect().GetLeft().GetValue(), 0);
    key(Qt::Key_Up);
    EXPECT_EQ(corner->Rect().GetTop().GetValue(), 0);
}

TEST_F(ObjectsEditorTest, NudgeFromANegativeEdgeStopsAtTheNextStep)
{
    // A line left of the card: its right edge at -0.5 mm moves to 0, not past it.
    auto owned = std::make_unique<TDrawLine>();
    // The box runs from -300 to -50. Dividing -50 by 100 towards zero and then adding a step would
    // land on 100; the next raster line is 0, a shift of 50 that takes the left edge to -250.
    owned->StEdProperty().StartPoint = TCoordPoint(-300, 1000);
    owned->StEdProperty().EndPoint = TCoordPoint(-50, 1200);
    // The raw pointer is taken before the move because the card owns the line afterwards.
    TDrawLine* line = owned.get();
    card->AddObject(std::move(owned));
    select({line});
    key(Qt::Key_Right);
    EXPECT_EQ(line->GetCoordBox().GetRight().GetValue(), 0);
    EXPECT_EQ(line->GetCoordBox().GetLeft().GetValue(), -250);
}

TEST_F(ObjectsEditorTest, EnableRules)
{
    TDrawRectangle* a = rectangle(100, 100, 1000, 1000);
    TDrawRectangle* b = rectangle(2000, 100, 3000, 1000);
    TDrawRectangle* locked = rectangle(4000, 100, 5000, 1000, true);
    // Builds two groups, one locked rectangle and one free one. Each new group is looked up
    // through a former selection member, which also proves that the grouping took place.
    select({a, b});
    commands->Grouping();
    TDrawGroup* group = findGroup(a);
    ASSERT_NE(group, nullptr);
    TDrawRectangle* c = rectangle(100, 2000, 1000, 3000);
    TDrawRectangle* d = rectangle(2000, 2000, 3000, 3000);
    select({c, d});
    commands->Grouping();
    TDrawGroup* group2 = findGroup(c);
    ASSERT_NE(group2, nullptr);
    TDrawRectangle* e = rectangle(6000, 100, 7000, 1000);

    //                 Cut Copy Clear Up Down Lock Unlock Arrange Center Group UnGroup
    const struct {
        // The flags follow the column heading above and must stay in the order of the queries in
        // got. One locked object is enough to block Cut, Clear, Arrange and Center, while Copy,
        // the layer moves and Group still work. Lock needs an unlocked object in the selection and
        // Unlock a locked one. UnGroup is on for a single selected group, not for two.
        const char* name;
        std::vector<TDrawObject*> selection;
        bool expected[11];
    } cases[] = {
        {"nothing", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"one", {e}, {1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0}},
        {"one locked", {locked}, {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0}},
        {"locked and not", {locked, e}, {0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0}},
        {"two", {e, group}, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0}},
        {"one group", {group}, {1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1}},
        {"two groups", {group, group2}, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // AddSelection adds to what is already selected, so the previous case has to be cleared
        // first.
        editor->ClearSelection();
        for (TDrawObject* o : c.selection)
            editor->AddSelection(o);
        const bool got[11] = {commands->CanCut(),    commands->CanCopy(),    commands->CanClear(),
                              commands->CanUpObject(), commands->CanDownObject(), commands->CanLock(),
                              commands->CanUnlock(), commands->CanArrange(), commands->CanCenter(),
                              commands->CanGroup(),  commands->CanUnGroup()};
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(got[i], c.expected[i]) << "query " << i;
    }

    // Commands run with nothing selected are refused by name.
    editor->ClearSelection();
    // The expected text names the routine that refuses, which several commands can share: Cut and
    // Copy both report SendToClipBoard, and AlignLeft reports Arrange.
    const struct {
        std::function<void()> run;
        const char* text;
    } refused[] = {
        {[&] { commands->Cut(); }, "TCardEditor.SendToClipBoard"},
        {[&] { commands->Copy(); }, "TCardEditor.SendToClipBoard"},
        {[&] { commands->Clear(); }, "TCardEditor.Clear"},
        {[&] { commands->UpObject(); }, "TCardEditor.UpObject"},
        {[&] { commands->DownObject(); }, "TCardEditor.DownObject"},
        {[&] { commands->Lock(); }, "TCardEditor.Lock"},
        {[&] { commands->Unlock(); }, "TCardEditor.Unlock"},
        {[&] { commands->AlignLeft(); }, "TCardEditor.Arrange"},
        {[&] { commands->CenterInCard(); }, "TCardEditor.Centering"},
        {[&] { commands->Grouping(); }, "TCardEditor.Grouping"},
        {[&] { commands->UnGrouping(); }, "TCardEditor.UnGrouping"},
    };
    for (const auto& r : refused) {
        // A try block is used because the message is compared as well as the type. Reaching
        // ADD_FAILURE means the command accepted an empty selection.
        try {
            r.run();
            ADD_FAILURE() << r.text << " ran";
        } catch (const ECardEditorException& x) {
            EXPECT_EQ(x.message(), QString::fromLatin1(r.text));
        }
    }
    editor->AddSelection(e);
    EXPECT_THROW(commands->Grouping(), ECardEditorException) << "one object is not a group";
}

TEST_F(ObjectsEditorTest, CentringArrangingAndLayers)
{
    sheet.geometry.width = 8600;
    sheet.geometry.height = 5400;
    TDrawRectangle* a = rectangle(1000, 500, 3000, 1500);
    select({a});
    // The rectangle is 2000 wide and 1000 high, so centring gives (8600 - 2000) / 2 = 3300 and
    // (5400 - 1000) / 2 = 2200. The horizontal command must leave the top at 500.
    commands->CenterHorizontally();
    EXPECT_EQ(a->Rect().GetLeft().GetValue(), 3300);
    EXPECT_EQ(a->Rect().GetTop().GetValue(), 500);
    commands->CenterInCard();
    EXPECT_EQ(a->Rect().GetTop().GetValue(), 2200);
    // Each centring is its own undo step.
    editor->Undo();
    EXPECT_EQ(a->Rect().GetTop().GetValue(), 500);
    EXPECT_EQ(a->Rect().GetLeft().GetValue(), 3300);

    TDrawRectangle* b = rectangle(5000, 3000, 6000, 4000);
    auto ownedLine = std::make_unique<TDrawLine>();
    // The line's box begins at 200, left of both rectangles, so it sets the edge that the others
    // move to and stays in place itself.
    ownedLine->StEdProperty().StartPoint = TCoordPoint(200, 4000);
    ownedLine->StEdProperty().EndPoint = TCoordPoint(1200, 4500);
    TDrawLine* line = ownedLine.get();
    card->AddObject(std::move(ownedLine));
    select({a, b, line});
    commands->AlignLeft();
    EXPECT_EQ(b->Rect().GetLeft().GetValue(), 200);
    EXPECT_EQ(a->Rect().GetLeft().GetValue(), 200);
    EXPECT_EQ(line->GetCoordBox().GetLeft().GetValue(), 200);
    editor->Undo();
    EXPECT_EQ(b->Rect().GetLeft().GetValue(), 5000);

    // Layer order: the line (front-most) goes one step back.
    ASSERT_EQ(card->IndexOfObject(line), 0);
    // Index 0 is the front, so going back raises the index. The two layer commands are separate
    // undo steps, which is why two undos follow.
    select({line});
    commands->DownObject();
    const int back = card->IndexOfObject(line);
    EXPECT_GT(back, 0);
    commands->UpObject();
    EXPECT_LT(card->IndexOfObject(line), back);
    editor->Undo();
    editor->Undo();
    EXPECT_EQ(card->IndexOfObject(line), 0);

    // Lock, unlock; grouping and ungrouping.
    select({a, b});
    commands->Lock();
    EXPECT_TRUE(a->IsLocked() && b->IsLocked());
    commands->Unlock();
    EXPECT_FALSE(a->IsLocked() || b->IsLocked());
    // The selection of a and b has survived Lock and Unlock. Grouping replaces the two with one
    // group, so three top-level objects become two. Ungrouping must bring back the same objects,
    // since the test goes on using a.
    commands->Grouping();
    ASSERT_EQ(card->ObjectCount(), 2);
    TDrawGroup* group = findGroup(a);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->Members().Contains(b));
    select({group});
    commands->UnGrouping();
    EXPECT_EQ(card->ObjectCount(), 3);

    // Colour of the selection: nothing when every selected object is locked.
    select({a});
    commands->Lock();
    commands->SetSelectionColor(0x00FF00, 0);
    EXPECT_EQ(a->FillProperty().Style, fsClear);
    // Here a is still locked, but the line is not: a mixed selection is coloured where a fully
    // locked one was left alone.
    select({a, line});
    commands->SetSelectionColor(0x00FF00, 0);
    EXPECT_EQ(line->LineProperty().Color, 0x00FF00);
}

// After an arrangement and its undo the screen shows the objects only where they are now:
// what repainting the whole card gives.
TEST_F(ObjectsEditorTest, ArrangedObjectsLeaveNothingBehind)
{
    sheet.geometry.width = 8600;
    sheet.geometry.height = 5400;
    TDrawRectangle* a = rectangle(1000, 500, 3000, 1500);
    TDrawRectangle* b = rectangle(5000, 3000, 6000, 4000);
    // Paints the starting positions first; without them on screen there would be no old image for
    // the arrangement to leave behind.
    editor->UpdateNow();
    select({a, b});
    commands->AlignTop();
    editor->UpdateNow();
    // Stops the test if nothing moved, as the image comparison would then prove nothing.
    ASSERT_EQ(b->Rect().GetTop().GetValue(), 500);
    // The surface is captured before fullRender() is called, so the comparison sees what the
    // ordinary update left on screen.
    const QImage arranged = surface();
    EXPECT_EQ(arranged, fullRender());
    editor->Undo();
    editor->UpdateNow();
    const QImage undone = surface();
    EXPECT_EQ(undone, fullRender());
}

TEST_F(ObjectsEditorTest, DeleteCutCopyPaste)
{
    TDrawRectangle* a = rectangle(1000, 1000, 3000, 2000);
    // Gives the rectangle a fill style and line width of its own before its bytes are recorded, so
    // a copy that lost either one would differ.
    a->FillProperty().Style = fsCross;
    a->LineProperty().Width = TCoordValue(40);
    const QByteArray stored = objectBytes(*a);
    select({a});
    commands->Copy();
    ASSERT_TRUE(commands->CanPaste());
    commands->Paste();
    ASSERT_EQ(card->ObjectCount(), 2);
    auto* pasted = dynamic_cast<TDrawRectangle*>(card->GetObject(0));
    ASSERT_NE(pasted, nullptr);
    ASSERT_NE(pasted, a);
    // The copy keeps every property; only its place may differ.
    pasted->Rect() = a->Rect();
    EXPECT_EQ(objectBytes(*pasted), stored);

    select({a});
    commands->Cut();
    EXPECT_EQ(card->ObjectCount(), 1);
    // Undo has to restore the very object that was cut, because the test selects it again through
    // the same pointer.
    editor->Undo();
    EXPECT_EQ(card->ObjectCount(), 2);
    select({a});
    commands->Clear();
    EXPECT_EQ(card->ObjectCount(), 1);

    // Cut of an object being edited in place: refused with the message, nothing deleted.
    auto active = std::make_unique<TActiveRectangle>();
    active->Rect() = TCoordRect(100, 100, 500, 500);
    TDrawObject* raw = active.get();
    card->AddObject(std::move(active));
    select({raw});
    // Empties the log so that the exact comparison below covers the message from this Cut alone.
    prompts.clearLog();
    commands->Cut();
    EXPECT_EQ(prompts.texts(), QStringList{CardEdOperatorTexts::inPlaceCopy()});
    EXPECT_TRUE(card->Objects().Contains(raw));
}

TEST_F(ObjectsEditorTest, DrawingLinesEllipsesAndMovingLineEnds)
{
    // Hands the editor whichever creator the test has put in it, without tool buttons. The editor
    // owns the object after SetDrawModes, and the raw pointer may be used until the modes are
    // replaced.
    struct Modes : TCardEdDrawModes {
        std::unique_ptr<TMouseOperator> creator;
        TMouseOperator* GetCurrentCreator() override { return creator.get(); }
        void SelectMode() override {}
    };
    auto owned = std::make_unique<Modes>();
    Modes* modes = owned.get();
    editor->SetDrawModes(std::move(owned));
    // Sends a one-pixel move before the jump to the target, so the operator sees a drag under way.
    // The modifiers go with each mouse event, which makes Shift count as held from press to
    // release.
    const auto drag = [&](QPoint from, QPoint to, Qt::KeyboardModifiers mods) {
        press(from, mods);
        moveTo(from + QPoint(1, 1), mods);
        moveTo(to, mods);
        release(to, mods);
        settle();
    };
    const TCoordSystem& system = editor->CoordSystem();

    // A line with Shift held: nearly flat becomes flat.
    modes->creator = std::make_unique<TDrawLineCreator>();
    modes->creator->SetEditor(editor);
    drag({60, 60}, {160, 70}, Qt::ShiftModifier);
    ASSERT_EQ(card->ObjectCount(), 1);
    auto* line = dynamic_cast<TDrawLine*>(card->GetObject(0));
    ASSERT_NE(line, nullptr);
    // The expected start goes through the editor's own coordinate system, so the check does not
    // depend on a fixed scale.
    const QPoint start = system.DeviceToLogical({60, 60});
    EXPECT_EQ(line->StEdProperty().StartPoint.GetX().GetValue(), start.x());
    EXPECT_EQ(line->StEdProperty().EndPoint.GetY().GetValue(), line->StEdProperty().StartPoint.GetY().GetValue());
    // A line of no length is made too.
    drag({200, 200}, {200, 200}, {});
    EXPECT_EQ(card->ObjectCount(), 2);
    // Removes the zero-length line again, so the ellipse below brings the count to 2.
    editor->Undo();

    // An ellipse; too small a drag makes none.
    modes->creator = std::make_unique<TDrawEllipseCreator>();
    modes->creator->SetEditor(editor);
    drag({60, 120}, {140, 180}, {});
    ASSERT_EQ(card->ObjectCount(), 2);
    EXPECT_NE(dynamic_cast<TDrawEllipse*>(card->GetObject(0)), nullptr);
    // Only 5 pixels wide but 60 high: being too narrow in one direction is enough to make no
    // ellipse.
    drag({60, 120}, {65, 180}, {});
    EXPECT_EQ(card->ObjectCount(), 2);
    modes->creator.reset();

    // The line's end handle dragged with Shift: the end moves to 45 degrees from the start.
    editor->SetDrawModes(nullptr);
    select({line});
    auto* modifier = editor->GetSelector()->Modifiers().GetItem(0);
    ASSERT_EQ(modifier->HandleCount(), 2);
    TGrabHandle* end = modifier->GetHandle(1);
    const QPoint handleCentre = end->geometry().center();
    // The flat line spans about 100 pixels, so this target lies about 40 right and 55 below its
    // start, roughly 54 degrees. It is off the diagonal on purpose: without the Shift rule dx and
    // dy would differ.
    const QPoint target = handleCentre + QPoint(-60, 55);
    press(handleCentre, Qt::ShiftModifier);
    moveTo(handleCentre + QPoint(-1, 1), Qt::ShiftModifier);
    moveTo(target, Qt::ShiftModifier);
    release(target, Qt::ShiftModifier);
    settle();
    const TStEdProperty& p = line->StEdProperty();
    const qint32 dx = p.EndPoint.GetX().GetValue() - p.StartPoint.GetX().GetValue();
    const qint32 dy = p.EndPoint.GetY().GetValue() - p.StartPoint.GetY().GetValue();
    EXPECT_EQ(std::abs(dx), std::abs(dy));
    // A line shrunk to a point would also have equal dx and dy; a positive dy rules that out.
    EXPECT_GT(dy, 0);
    editor->Undo();
    EXPECT_EQ(line->StEdProperty().EndPoint.GetY().GetValue(), line->StEdProperty().StartPoint.GetY().GetValue());
}
