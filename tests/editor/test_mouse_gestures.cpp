// Gestures on the card editor driven through its window: moving objects (as a drag routed
// back through the drop target), Ctrl-click, the rubber band, dragging out of the program,
// the client edge, auto-scroll timing and placing dropped objects.

#include "EditorFixture.h"

#include "base/ProgramIdentity.h"
#include "document/OleTransfer.h"
#include "document/Operation.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace {

using GestureTest = EditorFixture;

QPoint topLeftOf(const TTestRect* o) { return QPoint(o->Rect().GetLeft().GetValue(), o->Rect().GetTop().GetValue()); }

TEST_F(GestureTest, PressTwoMovesAndReleaseMoveByTheConvertedOffsetInOneUndoStep)
{
    TTestRect* a = add(2000, 1500, 4000, 3000);
    TTestRect* b = add(6000, 1500, 8000, 3000);
    const QPoint from = centre(a);
    const QPoint to = from + QPoint(30, 12);
    const QPoint boxBefore = deviceBox(a).topLeft();
    const QImage plain = fullRender();

    dragWithin(from, from + QPoint(10, 5), to);

    // The object's device box moved by the drag, converted back to the card.
    EXPECT_EQ(topLeftOf(a), editor->CoordSystem().DeviceToLogical(boxBefore + QPoint(30, 12)));
    EXPECT_EQ(topLeftOf(b), QPoint(6000, 1500)) << "an unselected object stays";
    EXPECT_EQ(items(editor->GetSelection()), std::vector<TDrawObject*>{a});
    EXPECT_EQ(card->GetPerformer().GetCount(), 1);
    EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
    ASSERT_EQ(drags.log().size(), 1u);
    EXPECT_EQ(drags.log()[0].allowed, Qt::CopyAction | Qt::MoveAction);

    editor->Undo();
    settle();
    EXPECT_EQ(topLeftOf(a), QPoint(2000, 1500));
    editor->ClearSelection();
    EXPECT_EQ(fullRender(), plain);
}

TEST_F(GestureTest, ModifierClicksSelectAndCtrlClickDeselectsWithoutMoving)
{
    TTestRect* a = add(1000, 1000, 3000, 3000);
    TTestRect* b = add(5000, 1000, 7000, 3000);
    TTestRect* c = add(5000, 3500, 7000, 5500);

    click(centre(a));
    EXPECT_EQ(items(editor->GetSelection()), std::vector<TDrawObject*>{a});
    click(centre(b), Qt::ShiftModifier);
    EXPECT_EQ(items(editor->GetSelection()), (std::vector<TDrawObject*>{b, a}));
    click(centre(c), Qt::ControlModifier);
    EXPECT_EQ(items(editor->GetSelection()), (std::vector<TDrawObject*>{c, b, a}));
    click(centre(a));  // a selected object pressed without keys keeps the selection
    EXPECT_EQ(editor->GetSelection().Count(), 3);

    // Ctrl on a selected object deselects it, and a drag after it moves nothing.
    press(centre(b), Qt::ControlModifier);
    moveTo(centre(b) + QPoint(1, 0), Qt::ControlModifier);
    moveTo(centre(b) + QPoint(40, 20), Qt::ControlModifier);
    release(centre(b) + QPoint(40, 20), Qt::ControlModifier);
    settle();
    EXPECT_EQ(items(editor->GetSelection()), (std::vector<TDrawObject*>{c, a}));
    EXPECT_EQ(topLeftOf(b), QPoint(5000, 1000));
    EXPECT_TRUE(drags.log().empty());
    EXPECT_EQ(card->GetPerformer().GetCount(), 0);

    click(QPoint(2, 2));  // empty place: a band that meets nothing clears the selection
    EXPECT_TRUE(editor->GetSelection().IsEmpty());
}

TEST_F(GestureTest, RubberBandTouchAndEncloseWithAndWithoutShift)
{
    TTestRect* a = add(1000, 1000, 3000, 3000);
    TTestRect* b = add(4000, 1000, 6000, 3000);
    TTestRect* c = add(7000, 4000, 9000, 5500);
    const TCoordSystem& s = editor->CoordSystem();
    // A band from the empty top-left corner across all of a and half of b.
    const QPoint start = s.LogicalToDevice(QPoint(300, 300));
    const QPoint end = s.LogicalToDevice(QPoint(5000, 3500));
    const struct {
        int mode;
        bool shift;
        std::vector<TDrawObject*> expected;
    } cases[] = {
        // Card order is c, b, a from the front; the band adds in card order, newest first.
        {0, false, {a, b}},
        {1, false, {a}},
        {0, true, {a, b, c}},
        {1, true, {a, c}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " shift " << k.shift);
        if (k.mode == 0)
            editor->SetTouchSelectMode();
        else
            editor->SetEncloseSelectMode();
        editor->ClearSelection();
        editor->AddSelection(c);
        const Qt::KeyboardModifiers mods = k.shift ? Qt::ShiftModifier : Qt::NoModifier;
        press(start, mods);
        moveTo(start + QPoint(1, 1), mods);
        moveTo(end, mods);
        release(end, mods);
        settle();
        EXPECT_EQ(items(editor->GetSelection()), k.expected);
    }
    // A band of no size in enclose mode takes nothing.
    editor->SetEncloseSelectMode();
    editor->ClearSelection();
    press(start);
    moveTo(start + QPoint(1, 0));
    moveTo(start);
    release(start);
    settle();
    EXPECT_TRUE(editor->GetSelection().IsEmpty());
}

TEST_F(GestureTest, ADragStopsAtTheClientEdge)
{
    TTestRect* a = add(1500, 1500, 3000, 3000);
    const QPoint from = centre(a);
    dragWithin(from, from + QPoint(-5, 0), QPoint(-200, -300));
    EXPECT_EQ(topLeftOf(a), QPoint(0, 0));
    const QRect box = deviceBox(a);
    EXPECT_EQ(box.topLeft(), QPoint(0, 0));

    dragWithin(centre(a), centre(a) + QPoint(5, 0), QPoint(editor->width() + 300, editor->height() + 300));
    const QRect moved = deviceBox(a);
    EXPECT_EQ(moved.right() + 1, editor->width());
    EXPECT_EQ(moved.bottom() + 1, editor->height());
    EXPECT_LE(a->Rect().GetRight().GetValue(), 10000 + 30);
    EXPECT_EQ(card->GetPerformer().GetCount(), 2);
}

TEST_F(GestureTest, DragOutOfTheProgram)
{
    const struct {
        const char* name;
        Qt::DropAction result;
        bool lockSecond;
        bool deleted;
    } cases[] = {
        {"moved out", Qt::MoveAction, false, true},
        {"copied out", Qt::CopyAction, false, false},
        {"refused", Qt::IgnoreAction, false, false},
        {"moved out with a Locked object selected", Qt::MoveAction, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestRect* a = add(1000, 1000, 3000, 3000);
        TTestRect* b = add(5000, 1000, 7000, 3000, 0x3060C0, c.lockSecond);
        const int undoBefore = card->GetPerformer().GetCount();
        editor->AddSelection(a);
        editor->AddSelection(b);
        drags.queueResult(c.result);
        press(centre(a));
        moveTo(centre(a) + QPoint(1, 0));
        moveTo(centre(a) + QPoint(8, 8));
        release(centre(a) + QPoint(8, 8));
        settle();
        EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
        EXPECT_EQ(card->IndexOfObject(a) < 0, c.deleted);
        EXPECT_EQ(card->IndexOfObject(b) < 0, c.deleted);
        EXPECT_EQ(card->GetPerformer().GetCount(), undoBefore + (c.deleted ? 1 : 0));
        if (c.deleted) {
            editor->Undo();
            EXPECT_EQ(card->ObjectCount(), 2) << "one undo step brings both back";
        } else {
            EXPECT_EQ(topLeftOf(a), QPoint(1000, 1000));
        }
        // The drag offered the objects in the program's private formats.
        ASSERT_FALSE(drags.log().empty());
        EXPECT_FALSE(drags.log().back().formats.isEmpty());
        editor->ShowCard(nullptr);
        card = std::make_unique<TCardObject>(&sheet);
        editor->ShowCard(card.get());
        settle();
    }
}

TEST_F(GestureTest, WindowClosedDuringADragOutLeavesTheCardAlone)
{
    // The drag's own event loop may close the window; the gesture ends without touching the
    // freed editor and the card keeps its objects.
    TTestRect* a = add(1000, 1000, 3000, 3000);
    editor->AddSelection(a);
    QPointer<TCardEditor> watched = editor;
    drags.queueStep([this](const QMimeData&, Qt::DropActions) {
        editor->ShowCard(nullptr);
        host.reset();
        return Qt::MoveAction;
    });
    const QPoint from = centre(a);
    press(from);
    moveTo(from + QPoint(1, 0));
    QPointer<QWindow> win = window();
    QTest::mouseEvent(QTest::MouseMove, win, Qt::NoButton, {}, onWindow(from + QPoint(8, 8)));
    EXPECT_TRUE(watched.isNull());
    editor = nullptr;
    EXPECT_EQ(card->ObjectCount(), 1);
    EXPECT_EQ(card->GetPerformer().GetCount(), 0);
}

TEST_F(GestureTest, AutoScrollWaits400MsThenSpeedsUpEveryFiveTicks)
{
    editor->SetZoom(300);
    settle();
    QScrollBar* h = editor->ScrollBox()->horizontalScrollBar();
    QScrollBar* v = editor->ScrollBox()->verticalScrollBar();
    h->setValue(0);
    v->setValue(0);
    settle();
    ASSERT_GT(h->maximum(), 500);
    QWidget* viewport = editor->ScrollBox()->viewport();
    // A band started on the card, then the pointer right of the view.
    const QPoint start = editor->mapFrom(viewport, QPoint(40, 40));
    const QPoint outside = editor->mapFrom(viewport, QPoint(viewport->width() + 20, 60));
    press(start);
    moveTo(start + QPoint(1, 0));
    moveTo(outside);
    ASSERT_NE(editor->GetCurrentOperator(), nullptr);

    std::vector<int> positions;
    clock.advance(399);
    positions.push_back(h->value());
    for (int t = 0; t < 12; ++t) {
        clock.advance(t == 0 ? 1 : 100);
        positions.push_back(h->value());
    }
    EXPECT_EQ(positions, (std::vector<int>{0, 5, 10, 15, 20, 25, 35, 45, 55, 65, 75, 90, 105}));
    EXPECT_EQ(v->value(), 0);

    // Back inside: the timer stops.
    const QPoint inside = editor->mapFrom(viewport, QPoint(40, 40));
    moveTo(inside);
    const int stopped = h->value();
    clock.advance(1000);
    EXPECT_EQ(h->value(), stopped);
    release(inside);
    settle();
    EXPECT_FALSE(editor->GetMouseController()->IsAutoScrolling());
}

TEST_F(GestureTest, TheWheelScrollsNothingWhileThePageIsGrabbed)
{
    editor->SetZoom(300);
    settle();
    QScrollBar* h = editor->ScrollBox()->horizontalScrollBar();
    QScrollBar* v = editor->ScrollBox()->verticalScrollBar();
    h->setValue(100);
    v->setValue(100);
    settle();
    ASSERT_GT(v->maximum(), 140 + v->singleStep() * QApplication::wheelScrollLines());
    QWidget* viewport = editor->ScrollBox()->viewport();
    const auto turn = [&](int delta) {
        const QPointF at(viewport->width() / 2, viewport->height() / 2);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        settle();
    };
    const int line = v->singleStep() * QApplication::wheelScrollLines();

    // The page grabbed with the middle button and dragged: only the grab moves it. The pointer
    // moves over the window, under which the plane moves.
    const QPoint start = viewport->mapTo(host.get(), QPoint(100, 100));
    QTest::mousePress(window(), Qt::MiddleButton, {}, start);
    ASSERT_TRUE(editor->GetMouseController()->IsGrabbing());
    QTest::mouseEvent(QTest::MouseMove, window(), Qt::NoButton, {}, start + QPoint(-20, -30));
    settle();
    EXPECT_EQ(h->value(), 120);
    EXPECT_EQ(v->value(), 130);
    for (int delta : {-120, 120, -240}) {
        turn(delta);
        EXPECT_EQ(v->value(), 130) << delta;
        EXPECT_EQ(h->value(), 120) << delta;
    }
    editor->ScrollLines(3);
    EXPECT_EQ(v->value(), 130);
    // The grab goes on from where it was: the wheel left no trace in its positions.
    QTest::mouseEvent(QTest::MouseMove, window(), Qt::NoButton, {}, start + QPoint(-20, -40));
    settle();
    EXPECT_EQ(v->value(), 140);
    QTest::mouseRelease(window(), Qt::MiddleButton, {}, start + QPoint(-20, -40));
    settle();
    ASSERT_FALSE(editor->GetMouseController()->IsGrabbing());

    // Once the grab has ended the wheel scrolls again, a line step per notch.
    turn(-120);
    EXPECT_EQ(v->value(), 140 + line);
    turn(120);
    EXPECT_EQ(v->value(), 140);

    // A left-button gesture that auto-scrolls is no grab: the wheel still scrolls.
    const QPoint band = editor->mapFrom(viewport, QPoint(40, 40));
    press(band);
    moveTo(band + QPoint(1, 0));
    moveTo(band + QPoint(30, 20));
    ASSERT_NE(editor->GetCurrentOperator(), nullptr);
    turn(-120);
    EXPECT_EQ(v->value(), 140 + line);
    release(band + QPoint(30, 20));
    settle();
}

// A rectangle shape that reports a natural size.
class TAspectRect : public TTestRect {
public:
    int w = 0, h = 0;
    bool GetAspectSize(int& width, int& height) const override
    {
        width = w;
        height = h;
        return true;
    }
};

TEST_F(GestureTest, PlacingKeepsTheNaturalAspectAndStaysInsideTheCard)
{
    const QRect visible = editor->VisibleArea();
    const QPoint full = editor->CoordSystem().DeviceToLogical(QPoint(visible.width() * 2 / 3, visible.height() * 2 / 3));
    const QPoint middle = visible.center();
    const struct {
        int w, h;
        QPoint at;
        qint32 width, height;  // expected; -1: the full two-thirds size
    } cases[] = {
        {0, 0, middle, -1, -1},  // no natural size: no division by zero
        {0, 50, middle, -1, -1},
        {50, 0, middle, -1, -1},
        {4000, 1000, middle, full.x(), qint32(std::nearbyint(full.x() * 1000.0 / 4000))},
        {1000, 4000, middle, qint32(std::nearbyint(full.y() * 1000.0 / 4000)), full.y()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto object = std::make_unique<TAspectRect>();
        object->w = c.w;
        object->h = c.h;
        TAspectRect* raw = object.get();
        editor->PlaceObject(std::move(object), c.at);
        const TCoordRect& r = raw->Rect();
        const qint32 width = r.GetRight().GetValue() - r.GetLeft().GetValue();
        const qint32 height = r.GetBottom().GetValue() - r.GetTop().GetValue();
        EXPECT_EQ(width, c.width < 0 ? full.x() : c.width);
        EXPECT_EQ(height, c.height < 0 ? full.y() : c.height);
        EXPECT_GE(r.GetLeft().GetValue(), 0);
        EXPECT_GE(r.GetTop().GetValue(), 0);
    }
    // Near the right edge the object is pushed back inside the card.
    auto object = std::make_unique<TAspectRect>();
    TAspectRect* raw = object.get();
    editor->PlaceObject(std::move(object), QPoint(editor->width() - 2, 2));
    EXPECT_EQ(raw->Rect().GetRight().GetValue(), 10000);
    EXPECT_EQ(raw->Rect().GetTop().GetValue(), 0);
}

} // namespace

namespace {

// Objects dragged in from elsewhere are placed centred on the drop point, inside the card, as
// one undo step; outside the card nothing is taken.
TEST_F(GestureTest, ForeignDropsPlaceTheObjectsOnTheCard)
{
    SetProgramIdentity();
    std::vector<std::unique_ptr<TDrawObject>> copies;
    copies.push_back(MakeObject(0, 0, 2000, 1000));
    copies.push_back(MakeObject(3000, 2000, 4000, 3000));
    std::unique_ptr<QMimeData> data(OleTransferManager().MakeSendData(std::move(copies), editor->CoordSystem()));
    TCardDropTarget* target = editor->GetDropTarget();
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    const QPoint inside = editor->CoordSystem().LogicalToDevice(QPoint(5000, 3000));

    EXPECT_EQ(target->dragEnter(*data, editorToBound(QPoint(5, 5)), {}, both), Qt::CopyAction);
    EXPECT_EQ(editor->GetCurrentOperator(), editor->GetTargetOperator()) << "a gesture runs while data is over the card";
    EXPECT_EQ(target->dragOver(*data, editorToBound(inside), Qt::ShiftModifier, both), Qt::MoveAction);
    EXPECT_EQ(target->dragOver(*data, editorToBound(QPoint(-20, 10)), {}, both), Qt::IgnoreAction) << "over the ruler";
    target->dragLeave();
    EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
    EXPECT_EQ(target->drop(*data, editorToBound(inside), {}, both), Qt::IgnoreAction) << "left before the drop";
    EXPECT_EQ(card->ObjectCount(), 0);

    target->dragEnter(*data, editorToBound(inside), {}, both);
    EXPECT_EQ(target->drop(*data, editorToBound(inside), {}, both), Qt::CopyAction);
    EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
    ASSERT_EQ(card->ObjectCount(), 2);
    EXPECT_EQ(card->GetPerformer().GetCount(), 1);
    TDrawObjList placed = card->Objects().View();
    const TCoordRect box = placed.GetCoordBox();
    const QPoint at = editor->CoordSystem().DeviceToLogical(inside);
    EXPECT_EQ(box.GetLeft().GetValue(), at.x() - 2000);
    EXPECT_EQ(box.GetTop().GetValue(), at.y() - 1500);
    EXPECT_EQ(box.GetRight().GetValue() - box.GetLeft().GetValue(), 4000);

    // Near the card's corner the group is pushed inside.
    target->dragEnter(*data, editorToBound(QPoint(editor->width() - 1, editor->height() - 1)), {}, both);
    target->drop(*data, editorToBound(QPoint(editor->width() - 1, editor->height() - 1)), {}, both);
    ASSERT_EQ(card->ObjectCount(), 4);
    TDrawObjList corner{card->GetObject(0), card->GetObject(1)};
    EXPECT_EQ(corner.GetCoordBox().GetRight().GetValue(), 10000);
    EXPECT_EQ(corner.GetCoordBox().GetBottom().GetValue(), 6000);
    editor->Undo();
    EXPECT_EQ(card->ObjectCount(), 2);
}

} // namespace
