// Pictures in the editor: they get the proportional modifier, which keeps the picture's
// proportions when the object asks for it or Shift is held.

#include "EditorFixture.h"
#include "EditorKinds.h"
#include "PictureKinds.h"
#include "editor/IllustObject.h"
#include "editor/ShapeTools.h"

namespace {

using ImageFrameTest = EditorFixture;

// Drags single handles of a picture frame in the editor and judges the rectangle each drag leaves.
// The frame is put on the card once; each case sets KeepAspect, presses, moves and releases on one
// handle, hands the result and the mouse position to its own check, and then undoes the drag. The
// cases share that frame, so each one relies on the undo before it having restored the start
// rectangle.
TEST_F(ImageFrameTest, HandlesKeepTheContentsProportions)
{
    // 40 x 30 mm; the content is 200 x 100.
    const TCoordRect start(2000, 1000, 6000, 4000);
    const struct {
        const char* what;
        bool keep;
        bool shift;
        int handle;  // 0 top left, clockwise to 7 left
        QPoint drag;
        std::function<void(const TCoordRect&, QPoint mouse)> check;
    } cases[] = {
        {"top handle: the height follows the width wherever the mouse is", true, false, 1, {7, -25},
         [](const TCoordRect& r, QPoint) {
             // The width stays 4000, and 4000 / 2 gives a height of 2000, so with the bottom fixed
             // at 4000 the top lands on 2000, although the mouse went up.
             EXPECT_TRUE(r.IsEqual(TCoordRect(2000, 2000, 6000, 4000))) << r.GetTop().GetValue();
         }},
        {"right handle: the width follows the height", true, false, 3, {40, 12},
         [](const TCoordRect& r, QPoint) { EXPECT_TRUE(r.IsEqual(TCoordRect(2000, 1000, 8000, 4000))) << r.GetRight().GetValue(); }},
        {"corner: fits inside the dragged corner", true, false, 4, {30, 10},
         [](const TCoordRect& r, QPoint mouse) {
             EXPECT_EQ(r.GetLeft().GetValue(), 2000);
             EXPECT_EQ(r.GetTop().GetValue(), 1000);
             const qint32 w = r.GetRight().GetValue() - 2000, h = r.GetBottom().GetValue() - 1000;
             EXPECT_NEAR(w, 2 * h, 1);
             EXPECT_LE(r.GetRight().GetValue(), mouse.x());
             EXPECT_LE(r.GetBottom().GetValue(), mouse.y());
             // One edge has to reach the mouse; together with the two upper limits this admits
             // just the largest 2:1 rectangle that fits, not any smaller one.
             EXPECT_TRUE(r.GetRight().GetValue() == mouse.x() || r.GetBottom().GetValue() == mouse.y());
         }},
        {"free frame: the corner goes to the mouse", false, false, 4, {30, 10},
         [](const TCoordRect& r, QPoint mouse) {
             EXPECT_EQ(r.GetRight().GetValue(), mouse.x());
             EXPECT_EQ(r.GetBottom().GetValue(), mouse.y());
         }},
        {"free frame with Shift: proportional", false, true, 1, {0, -30},
         [](const TCoordRect& r, QPoint) { EXPECT_TRUE(r.IsEqual(TCoordRect(2000, 2000, 6000, 4000))) << r.GetTop().GetValue(); }},
    };
    EnsureObjectKinds();
    auto owned = std::make_unique<TDrawIllust>();
    owned->Rect() = start;
    owned->IllustProperty().SetIllust(pictures::illust(pictures::bmp(pictures::sample(200, 100))));
    TDrawIllust* frame = owned.get();
    card->AddObject(std::move(owned));
    card->GetPerformer().Clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame->IllustProperty().KeepAspect = c.keep;
        editor->ClearSelection();
        // Selected anew for each case, so the modifier is fetched after KeepAspect has changed.
        editor->AddSelection(frame);
        settle();
        TDrawObjModifier* modifier = editor->GetSelector()->Modifiers().GetItem(0);
        ASSERT_NE(dynamic_cast<TImageModifier*>(modifier), nullptr);
        const QPoint at = modifier->GetHandle(c.handle)->geometry().center();
        const Qt::KeyboardModifiers mods = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        press(at, mods);
        // Two moves per drag, so the single undo step counted below also shows that intermediate
        // moves add none.
        moveTo(at + c.drag / 2, mods);
        moveTo(at + c.drag, mods);
        release(at + c.drag, mods);
        settle();
        c.check(frame->Rect(), editor->CoordSystem().DeviceToLogical(at + c.drag));
        EXPECT_EQ(card->GetPerformer().GetCount(), 1);
        editor->Undo();
        settle();
        EXPECT_TRUE(frame->Rect().IsEqual(start));
        card->GetPerformer().Clear();
    }
}

} // namespace
