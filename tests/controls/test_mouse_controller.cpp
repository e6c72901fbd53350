// Clicks, double clicks, drags and cancels through the mouse controller against the manual
// clock, and the grab scroller following the pointer.

#include "controls/MouseController.h"
#include "platform/TickSource.h"

#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Feeds presses, moves and releases to a TMouseController subclass that writes down the events it
// gets back, and compares that log with the expected one. A left press is held until the
// double-click time runs out, a second press makes it a double click, or two moves settle it, so
// time comes from a manual clock that a test moves forward itself. The held press is shared by the
// controllers and outlives a single call, so it has to be cleared between runs. The last test
// checks the scroll positions and deferred repaints of the grab scroller.
class Recorder : public TMouseController {
public:
    QStringList log;

protected:
    // Every button other than left and right is written as M.
    static QString name(Qt::MouseButton b) { return b == Qt::LeftButton ? "L" : b == Qt::RightButton ? "R" : "M"; }
    void Down(Qt::MouseButton b, TShiftState s, int x, int y) override
    {
        // Shift is logged for presses alone, as the last part of the text, so an entry without it
        // also shows that the key was not reported.
        log << QStringLiteral("Down %1 %2,%3%4").arg(name(b)).arg(x).arg(y).arg(s & Qt::ShiftModifier ? " shift" : "");
    }
    void Move(TShiftState, int x, int y) override { log << QStringLiteral("Move %1,%2").arg(x).arg(y); }
    void Up(Qt::MouseButton b, TShiftState, int x, int y) override
    {
        log << QStringLiteral("Up %1 %2,%3").arg(name(b)).arg(x).arg(y);
    }
    void DoubleClick(int x, int y) override { log << QStringLiteral("DoubleClick %1,%2").arg(x).arg(y); }
};

// One step of a script: D/U button x y, M x y, T milliseconds, C (cancel); after each step
// the log so far is compared when `expect` is given.
struct Step {
    char kind;
    // The meaning depends on the kind: button, x and y for D and U; x and y for M; milliseconds in
    // the first for T.
    int a = 0, b = 0, c = 0;
    // Left out means no check at this step, while an empty list demands that nothing has been
    // delivered yet.
    std::optional<QStringList> expect = std::nullopt;
};

struct Script {
    const char* name;
    // The steps share one recorder and the log is not cleared between them, so each expected list
    // holds everything since the start of the script.
    std::vector<Step> steps;
};

constexpr int L = 1, R = 2, Mid = 4;
Qt::MouseButton button(int b) { return b == L ? Qt::LeftButton : b == R ? Qt::RightButton : Qt::MiddleButton; }

TEST(MouseController, ScriptsGiveTheirEvents)
{
    using QL = QStringList;
    // The double-click time is 500. After a release, 499 passes silently and 1 more delivers press
    // and release together, each at its own point. While a left press is held, the first move is
    // swallowed and the second settles it: a drag from 5,6 over 6,6 to 7,7 logs the press at 5,6
    // and then just the move to 7,7. If the button is already up, that second move is not logged
    // either. Once nothing is held, each move is delivered at once.
    const std::vector<Script> scripts = {
        {"quick click waits for the double-click time",
         {{'D', L, 5, 6}, {'U', L, 7, 8, QL{}}, {'T', 499, 0, 0, QL{}}, {'T', 1, 0, 0, QL{"Down L 5,6", "Up L 7,8"}}}},
        {"double click gives only DoubleClick at the first point",
         {{'D', L, 5, 6}, {'U', L, 5, 6}, {'T', 200}, {'D', L, 9, 9, QL{"DoubleClick 5,6"}}, {'U', L, 9, 9},
          {'T', 2000}, {'M', 10, 10, 0, QL{"DoubleClick 5,6", "Move 10,10"}}}},
        {"press and two moves start a drag",
         {{'D', L, 5, 6}, {'M', 6, 6, 0, QL{}}, {'M', 7, 7, 0, QL{"Down L 5,6", "Move 7,7"}}, {'M', 8, 8},
          {'U', L, 9, 9, QL{"Down L 5,6", "Move 7,7", "Move 8,8", "Up L 9,9"}}, {'T', 2000}}},
        {"click then two moves delivers the click at the second move",
         {{'D', L, 5, 6}, {'U', L, 5, 6}, {'M', 6, 6, 0, QL{}}, {'M', 7, 7, 0, QL{"Down L 5,6", "Up L 5,6"}},
          {'T', 2000, 0, 0, QL{"Down L 5,6", "Up L 5,6"}}}},
        {"held press is delivered when the time runs out",
         {{'D', L, 5, 6}, {'T', 500, 0, 0, QL{"Down L 5,6"}}, {'M', 6, 6}, {'U', L, 6, 6, QL{"Down L 5,6", "Move 6,6", "Up L 6,6"}}}},
        {"right button is immediate and no half of a double click",
         {{'D', R, 5, 6, QL{"Down R 5,6"}}, {'U', R, 5, 6, QL{"Down R 5,6", "Up R 5,6"}},
          {'D', L, 5, 6}, {'U', L, 5, 6}, {'T', 500, 0, 0, QL{"Down R 5,6", "Up R 5,6", "Down L 5,6", "Up L 5,6"}}}},
        {"presses during a press are ignored",
         {{'D', Mid, 1, 1}, {'D', L, 2, 2}, {'U', L, 2, 2}, {'M', 3, 3}, {'U', Mid, 4, 4},
          {'T', 1000, 0, 0, QL{"Down M 1,1", "Move 3,3", "Up M 4,4"}}}},
        {"cancel while the press is held delivers nothing later",
         {{'D', L, 5, 6}, {'C'}, {'M', 6, 6}, {'M', 7, 7, 0, QL{"Move 6,6", "Move 7,7"}},
          {'T', 2000, 0, 0, QL{"Move 6,6", "Move 7,7"}}, {'D', L, 1, 1}, {'U', L, 1, 1},
          {'T', 500, 0, 0, QL{"Move 6,6", "Move 7,7", "Down L 1,1", "Up L 1,1"}}}},
        {"cancel after the release delivers nothing later",
         {{'D', L, 5, 6}, {'U', L, 5, 6}, {'C'}, {'M', 6, 6}, {'M', 7, 7}, {'T', 2000, 0, 0, QL{"Move 6,6", "Move 7,7"}}}},
    };
    for (const Script& script : scripts) {
        // The clock is declared before the recorder and so destroyed after it, as a held press may
        // still have a timer on it.
        ManualTickSource clock;
        clock.setDoubleClickInterval(500);
        Recorder recorder;
        // A press can be pending from another controller, so each script starts by dropping it.
        recorder.CancelButtonDown();
        int index = 0;
        for (const Step& step : script.steps) {
            switch (step.kind) {
            case 'D': recorder.OnMouseDown(button(step.a), {}, step.b, step.c); break;
            case 'U': recorder.OnMouseUp(button(step.a), {}, step.b, step.c); break;
            case 'M': recorder.OnMouseMove({}, step.a, step.b); break;
            case 'T': clock.advance(step.a); break;
            case 'C': recorder.CancelButtonDown(); break;
            }
            if (step.expect) {
                EXPECT_EQ(recorder.log, *step.expect) << script.name << ", step " << index;
            }
            ++index;
        }
        // A script that leaves a timer running has a press that was neither delivered nor dropped.
        EXPECT_EQ(clock.activeTimers(), 0) << script.name;
    }
}

TEST(MouseController, HeldPressKeepsItsShiftState)
{
    ManualTickSource clock;
    Recorder recorder;
    recorder.OnMouseDown(Qt::LeftButton, Qt::ShiftModifier, 3, 4);
    recorder.OnMouseUp(Qt::LeftButton, {}, 3, 4);
    // Moves exactly the whole interval, whatever its default is, which is enough to deliver the
    // click.
    clock.advance(clock.doubleClickInterval());
    // The press is delivered after Shift was released, so its state must have been stored with it
    // at the time of the press.
    EXPECT_EQ(recorder.log, (QStringList{"Down L 3,4 shift", "Up L 3,4"}));
}

TEST(MouseController, ControllerGoingAwayDropsItsHeldPress)
{
    ManualTickSource clock;
    {
        // The inner block destroys the recorder while its press is still held.
        Recorder recorder;
        recorder.OnMouseDown(Qt::LeftButton, {}, 3, 4);
        EXPECT_TRUE(TMouseController::IsPressPending());
    }
    EXPECT_FALSE(TMouseController::IsPressPending());
    // Runs past the time at which the held press would have been delivered. A timer left behind
    // would call into the destroyed recorder here.
    EXPECT_NO_THROW(clock.advance(1000));
    // A new controller must get its own click and nothing of the dropped one at 3,4.
    Recorder next;
    next.OnMouseDown(Qt::LeftButton, {}, 1, 1);
    next.OnMouseUp(Qt::LeftButton, {}, 1, 1);
    clock.advance(1000);
    EXPECT_EQ(next.log, (QStringList{"Down L 1,1", "Up L 1,1"}));
}

TEST(GrabScroller, ScrollPositionsFollowThePointer)
{
    QScrollArea area;
    area.resize(200, 150);
    // The scroll area takes ownership of the content in setWidget, so it is not deleted here.
    auto* content = new QWidget;
    content->resize(1000, 800);
    area.setWidget(content);
    // Showing the area lays it out and gives the scroll bars their ranges. Before that, the values
    // set below could be cut down to a smaller range.
    area.show();
    area.horizontalScrollBar()->setValue(100);
    area.verticalScrollBar()->setValue(50);

    TGrabScroller grab(&area, area.viewport());
    grab.BeginGrab(120, 80);
    // The position is the starting value plus the grab point minus the pointer: at 100,70 that is
    // 100+120-100=120 and 50+80-70=60. At 500,300 both results are negative and stop at 0; far to
    // the upper left they stop at the content size less the viewport.
    const struct {
        QPoint pointer;
        int h, v;
    } moves[] = {{{100, 70}, 120, 60}, {{150, 100}, 70, 30}, {{500, 300}, 0, 0}, {{-2000, -2000}, 1000 - area.viewport()->width(), 800 - area.viewport()->height()}};
    for (const auto& m : moves) {
        grab.GrabMove(m.pointer.x(), m.pointer.y());
        EXPECT_EQ(area.horizontalScrollBar()->value(), m.h) << m.pointer.x();
        EXPECT_EQ(area.verticalScrollBar()->value(), m.v) << m.pointer.y();
    }
    grab.EndGrab();

    // Deferred repaints are handed back once per window.
    EXPECT_TRUE(grab.DeferPaint(content, QRect(0, 0, 10, 10)));
    EXPECT_TRUE(grab.DeferPaint(content, QRect(50, 50, 10, 10)));
    // The count is of requests, so two rectangles of the same widget make two.
    EXPECT_EQ(grab.DeferredCount(), 2);
    grab.InvalidateDeferred();
    EXPECT_EQ(grab.DeferredCount(), 0);
}

} // namespace
