// Grab handles over a patterned card: shown, moved and hidden they leave the card's pixels as
// they were; inert handles start nothing. The rectangle tools: the creator's minimum size and
// square, the eight-handle modifier with and without Shift, and undo.

#include "EditorFixture.h"
#include "editor/CardEdDrawModes.h"

#include "document/Operation.h"
#include "editor/RectShapeTools.h"

namespace {

using ModifierTest = EditorFixture;


// A checkerboard of 5 mm squares in four colours.
void addPattern(EditorFixture& f, std::vector<TTestRect*>* made = nullptr)
{
    // Neighbours across differ by 1 in the index and neighbours down by 2, so no two squares that
    // share a side have the same colour. A stray or shifted strip of pixels therefore shows up in
    // a comparison.
    static constexpr quint32 Colours[] = {0x2040C0, 0xC04020, 0x20A040, 0x808000};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // The 20 by 12 squares cover 10000 by 6000 card units. For x = 3, y = 1 the index is
            // (3 + 2) % 4 = 1, the second colour.
            TTestRect* r = f.add(x * 500, y * 500, x * 500 + 500, y * 500 + 500, Colours[(x + 2 * y) % 4]);
            if (made)
                made->push_back(r);
        }
}

// Each comparison sets the surface, as the editor left it after a change of selection or position,
// against a full render. The checks that the surface differs come first, because without them the
// test would also pass if handles were never drawn.
TEST_F(ModifierTest, HandlesShownMovedAndHiddenLeaveThePatternIntact)
{
    addPattern(*this);
    TTestRect* a = add(2000, 1500, 4500, 3500, 0xFFFFFF);
    TTestRect* b = add(4500, 3500, 7000, 5000, 0x000000);  // b's top-left handle lies on a's bottom-right one
    const QImage plain = fullRender();

    editor->AddSelection(a);
    const QImage oneSelected = surface();
    EXPECT_NE(oneSelected, plain);
    editor->AddSelection(b);  // overlapping handles of two modifiers
    EXPECT_NE(surface(), oneSelected);

    // Handles follow objects moved behind them: no trace of their old squares stays.
    card->MoveObjects({a}, -300, 200, false);
    // The move has to be settled and painted before the surface is taken, or the picture could
    // still show the old position.
    settle();
    editor->UpdateNow();
    const QImage moved = surface();
    EXPECT_EQ(fullRender(), moved) << qPrintable(QDebug::toString(diffBox(moved, surface())))
        << qPrintable(QDebug::toString(deviceBox(a))) << qPrintable(QDebug::toString(deviceBox(b)));

    // The move changed the card itself, so it must be undone before the surface can equal the
    // plain picture again. The handles then go in the reverse of the order they came, b before a,
    // while they still share a corner.
    editor->Undo();
    settle();
    editor->UpdateNow();
    editor->RemoveSelection(b);
    editor->RemoveSelection(a);
    EXPECT_EQ(surface(), plain) << qPrintable(QDebug::toString(diffBox(plain, surface())));

    // Shown again in the other order and cleared at once.
    editor->AddSelection(b);
    editor->AddSelection(a);
    editor->ClearSelection();
    EXPECT_EQ(surface(), plain);
    EXPECT_EQ(fullRender(), plain);
}

// Handle 4 of the first modifier is dragged in each case, and whether an operator runs is read in
// the middle of the drag, since after the release there is none either way.
TEST_F(ModifierTest, GreyAndRedHandlesStartNothingBlackOnesDo)
{
    TTestRect* a = add(1000, 1000, 3000, 3000);
    TTestRect* b = add(5000, 1000, 7000, 3000);
    TTestRect* locked = add(5000, 3500, 7000, 5500, 0x3060C0, true);
    // The case that starts a drag stands last. The operation count is not cleared between cases,
    // so the inert ones can expect 0 only while nothing has been recorded before them.
    const struct {
        const char* name;
        std::vector<TTestRect*> selected;
        bool starts;
    } cases[] = {
        {"grey: two selected", {a, b}, false},
        {"red: Locked", {locked}, false},
        {"black: one selected", {a}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->ClearSelection();
        for (TTestRect* o : c.selected)
            editor->AddSelection(o);
        TDrawObjModifier* m = editor->GetSelector()->Modifiers().GetItem(0);
        const QPoint at = m->GetHandle(4)->geometry().center();
        press(at);
        moveTo(at + QPoint(15, 15));
        EXPECT_EQ(editor->GetCurrentOperator() != nullptr, c.starts);
        release(at + QPoint(15, 15));
        settle();
        EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
        EXPECT_EQ(card->GetPerformer().GetCount(), c.starts ? 1 : 0);
        EXPECT_EQ(drags.log().size(), 0u) << "the press did not reach the card under the handle";
        // A press on an inert handle must also leave the selection as it was, neither clearing it
        // nor picking an object below.
        EXPECT_EQ(items(editor->GetSelection()).size(), c.selected.size());
        if (c.starts)
            editor->Undo();
    }
    // The one drag that started was undone, so the right edge is back at 3000.
    EXPECT_EQ(a->Rect().GetRight().GetValue(), 3000);
}

// A group's handles are grey even when it is the only selection.
TEST_F(ModifierTest, AGroupsFourCornerHandlesAreGrey)
{
    auto group = std::make_unique<TDrawGroup>();
    group->AddMember(MakeObject(1000, 1000, 3000, 2000));
    group->AddMember(MakeObject(2000, 2500, 4000, 4000));
    // The plain pointer is taken before the group is moved into the card and is used for the
    // selection and the box afterwards.
    TDrawGroup* g = group.get();
    card->AddObject(std::move(group));
    editor->ClearSelection();
    editor->AddSelection(g);
    TDrawObjModifier* m = editor->GetSelector()->Modifiers().GetItem(0);
    ASSERT_EQ(m->HandleCount(), 4);
    const QRect box = g->GetBoundingBox(editor->CoordSystem()).toQRect();
    // The corners run clockwise from the top left. They are built from x + width and y + height
    // because QRect's own right and bottom lie one pixel short: a box at x = 10 with width 100 has
    // right() 109, while the handle is centred on 110.
    const QPoint corners[] = {box.topLeft(), QPoint(box.x() + box.width(), box.y()),
                              QPoint(box.x() + box.width(), box.y() + box.height()), QPoint(box.x(), box.y() + box.height())};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m->GetHandle(i)->GetState(), TGrabHandle::Inactive);
        EXPECT_EQ(m->GetHandle(i)->geometry().center(), corners[i]);
    }
}

// A creator of test rectangles, chosen as the drawing tool.
class TTestRectCreator : public TDrawRectShapeCreator {
protected:
    void CreateObject() override { PlaceCreated(std::make_unique<TTestRect>()); }
};

// Hands the editor the test creator as its current tool. The creator is a member, so it lives as
// long as the modes object, and SetEditor must pass the editor on to it as well as to the base
// class.
class TTestDrawModes : public TCardEdDrawModes {
public:
    TTestRectCreator creator;
    bool drawing = true;
    void SetEditor(TCardEditor* editor) override
    {
        TCardEdDrawModes::SetEditor(editor);
        creator.SetEditor(editor);
    }
    TMouseOperator* GetCurrentCreator() override { return drawing ? &creator : nullptr; }
    // Each drawing is one gesture: the tool stays chosen in these tests.
    void SelectMode() override {}
};

// The cases straddle the minimum of 10 pixels a side: 9 by 40 and 40 by 9 are refused with a
// prompt, 10 by 40 is accepted, and the sign of the drag does not matter.
TEST_F(ModifierTest, DraggingOutARectangle)
{
    editor->SetDrawModes(std::make_unique<TTestDrawModes>());
    const QImage plain = fullRender();
    const QPoint start(60, 50);
    const struct {
        QPoint drag;
        Qt::KeyboardModifiers mods;
        bool made;
        bool square;
    } cases[] = {
        {{9, 40}, {}, false, false},
        {{40, -9}, {}, false, false},
        {{10, 40}, {}, true, false},
        {{-40, 10}, {}, true, false},
        {{70, 30}, Qt::ShiftModifier, true, true},
        {{-30, -45}, Qt::ShiftModifier, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drag.x() << "," << c.drag.y() << (c.square ? " shift" : ""));
        prompts.clearLog();
        const int before = card->ObjectCount();
        press(start, c.mods);
        moveTo(start + QPoint(1, 1), c.mods);
        moveTo(start + c.drag, c.mods);
        release(start + c.drag, c.mods);
        settle();
        EXPECT_EQ(card->ObjectCount(), before + (c.made ? 1 : 0));
        EXPECT_EQ(prompts.texts(), c.made ? QStringList{} : QStringList{RectShapeTexts::tooSmall()});
        if (!c.made)
            continue;
        // The new object is found at index 0, and the cast holds because the test creator makes
        // nothing but TTestRect.
        auto* made = static_cast<TTestRect*>(card->GetObject(0));
        const TCoordRect& r = made->Rect();
        const qint32 w = r.GetRight().GetValue() - r.GetLeft().GetValue();
        const qint32 h = r.GetBottom().GetValue() - r.GetTop().GetValue();
        const QPoint pressCard = editor->CoordSystem().DeviceToLogical(start);
        // With a drag of (-30, -45) the square lies left of and above the press point, so its
        // right and bottom edges must stay there; with (70, 30) it is the left and top edges.
        if (c.square) {
            EXPECT_EQ(w, h);
            // The square grows from the press point in the direction dragged.
            EXPECT_EQ(c.drag.x() < 0 ? r.GetRight().GetValue() : r.GetLeft().GetValue(), pressCard.x());
            EXPECT_EQ(c.drag.y() < 0 ? r.GetBottom().GetValue() : r.GetTop().GetValue(), pressCard.y());
        } else {
            // Both ends are converted to card units before subtracting, so the expected width
            // carries the same rounding as the object's edges.
            EXPECT_EQ(w, std::abs(editor->CoordSystem().DeviceToLogical(start + c.drag).x() - pressCard.x()));
        }
        editor->Undo();
        settle();
        EXPECT_EQ(card->ObjectCount(), before) << "undo takes the new object away";
    }
    // Handles of any remaining selection would appear in the render and spoil the comparison with
    // the plain card.
    editor->ClearSelection();
    EXPECT_EQ(fullRender(), plain);
}

// Every case starts from the same rectangle, 2000..6000 by 1000..4000. With Shift an edge handle
// ignores how far it was dragged and takes the other side's length: handle 7 moves the left edge
// to 6000 - 3000 = 3000, handle 1 the top edge to 4000 - 4000 = 0.
TEST_F(ModifierTest, HandleDragsWithAndWithoutShift)
{
    // 40 mm wide, 30 mm high.
    const struct {
        int handle;
        QPoint drag;  // device pixels
        bool shift;
        std::function<void(const TCoordRect&, const TCoordSystem&, QPoint dragged)> check;
    } cases[] = {
        {7, {-20, 5}, true,
         [](const TCoordRect& r, const TCoordSystem&, QPoint) {
             EXPECT_EQ(r.GetRight().GetValue(), 6000) << "right edge fixed";
             EXPECT_EQ(r.GetRight().GetValue() - r.GetLeft().GetValue(), 3000) << "as wide as high";
             EXPECT_EQ(r.GetTop().GetValue(), 1000);
             EXPECT_EQ(r.GetBottom().GetValue(), 4000);
         }},
        {1, {3, -10}, true,
         [](const TCoordRect& r, const TCoordSystem&, QPoint) {
             EXPECT_EQ(r.GetBottom().GetValue(), 4000) << "bottom edge fixed";
             EXPECT_EQ(r.GetBottom().GetValue() - r.GetTop().GetValue(), 4000) << "as high as wide";
         }},
        {4, {30, 10}, true,
         [](const TCoordRect& r, const TCoordSystem&, QPoint) {
             EXPECT_EQ(r.GetLeft().GetValue(), 2000);
             EXPECT_EQ(r.GetTop().GetValue(), 1000);
             EXPECT_EQ(r.GetRight().GetValue() - 2000, r.GetBottom().GetValue() - 1000) << "square from the fixed corner";
         }},
        {4, {30, 10}, false,
         [](const TCoordRect& r, const TCoordSystem& s, QPoint dragged) {
             const QPoint corner = s.DeviceToLogical(dragged);
             EXPECT_EQ(r.GetRight().GetValue(), corner.x());
             EXPECT_EQ(r.GetBottom().GetValue(), corner.y());
         }},
        {3, {-200, 40}, false,  // past the left edge: the rectangle turns over and is normalised
         [](const TCoordRect& r, const TCoordSystem& s, QPoint dragged) {
             // The old left edge, 2000, becomes the right one once the dragged edge has passed it,
             // and the new left edge stops at 0, the card's border.
             EXPECT_EQ(r.GetRight().GetValue(), 2000);
             EXPECT_EQ(r.GetLeft().GetValue(), std::max(0, s.DeviceToLogical(dragged).x()));
             EXPECT_EQ(r.GetTop().GetValue(), 1000);
             EXPECT_EQ(r.GetBottom().GetValue(), 4000);
         }},
    };
    TTestRect* a = add(2000, 1000, 6000, 4000);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "handle " << c.handle << (c.shift ? " shift" : ""));
        editor->ClearSelection();
        editor->AddSelection(a);
        const QImage before = surface();
        // The handle is looked up anew in each case, after the selection has been cleared and made
        // again.
        TGrabHandle* handle = editor->GetSelector()->Modifiers().GetItem(0)->GetHandle(c.handle);
        const QPoint at = handle->geometry().center();
        const Qt::KeyboardModifiers mods = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        press(at, mods);
        moveTo(at + c.drag / 2, mods);
        moveTo(at + c.drag, mods);
        EXPECT_NE(surface(), before) << "the ghost shows";
        release(at + c.drag, mods);
        settle();
        // The check gets the release point in device pixels with x held at 0 or above, as the long
        // drag to the left can end outside the surface.
        c.check(a->Rect(), editor->CoordSystem(), QPoint(std::max(0, at.x() + c.drag.x()), at.y() + c.drag.y()));
        EXPECT_EQ(card->GetPerformer().GetCount(), 1);
        editor->Undo();
        settle();
        EXPECT_TRUE(a->Rect().IsEqual(TCoordRect(2000, 1000, 6000, 4000)));
        // Clearing the performer lets the next case expect a count of exactly 1 again: one
        // operation for a whole drag, however many moves it had.
        card->GetPerformer().Clear();
    }
}

} // namespace
