#pragma once
// Between a control's mouse events and the program's handlers.
//
// TMouseController tells a single click from a double click: a left press is held back for the
// double-click time, so a double click never first starts a drag or a selection. A click
// becomes Down and Up when the time runs out or at the second mouse move, whichever comes
// first; a press followed by a drag is delivered at the second move; a second press within the
// time becomes DoubleClick, with no Down or Up for either click. Right and middle presses are
// delivered at once.
//
// The controller's state is shared by every controller: one gesture at a time exists in the
// whole program. Its click timer comes from the tick source in use.
//
// TGrabScroller scrolls a scroll area while the middle button is held (the user grabs the
// page and drags it) and defers the control's repaints until the grab ends, so the control
// repaints once afterwards instead of at every scroll step.

#include "platform/Exception.h"

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <Qt>
#include <vector>

class QAbstractScrollArea;
class QWidget;

using TShiftState = Qt::KeyboardModifiers;

class TMouseController {
public:
    TMouseController() = default;
    // A controller that goes while its press is held back takes the press with it.
    virtual ~TMouseController();
    TMouseController(const TMouseController&) = delete;
    TMouseController& operator=(const TMouseController&) = delete;

    // The entries a control's mouse events are bound to.
    void OnMouseDown(Qt::MouseButton button, TShiftState shift, int x, int y);
    void OnMouseMove(TShiftState shift, int x, int y);
    void OnMouseUp(Qt::MouseButton button, TShiftState shift, int x, int y);

    // Ends the press in progress from outside (an operation was aborted). A held press is
    // dropped too: nothing of it is delivered later.
    void CancelButtonDown();

    // True while a left press is held back.
    static bool IsPressPending();

protected:
    virtual void Down(Qt::MouseButton button, TShiftState shift, int x, int y) {}
    virtual void Move(TShiftState shift, int x, int y) {}
    virtual void Up(Qt::MouseButton button, TShiftState shift, int x, int y) {}
    virtual void DoubleClick(int x, int y) {}

private:
    void TimerTick();
    void DeliverHeldPress();
};

// A window whose repaints a grab scroller can defer; it is told the union of what was deferred
// once the grab ends. Other windows are simply updated.
class I_DeferredPaintTarget {
public:
    virtual ~I_DeferredPaintTarget() = default;
    virtual void RepaintDeferred(const QRegion& area) = 0;
};

class TGrabScroller {
public:
    // area: the scroll area that is scrolled; control: the widget that gets the mouse.
    TGrabScroller(QAbstractScrollArea* area, QWidget* control);
    ~TGrabScroller();
    TGrabScroller(const TGrabScroller&) = delete;
    TGrabScroller& operator=(const TGrabScroller&) = delete;

    // The press point (control coordinates) and both scroll positions are remembered.
    void BeginGrab(int x, int y);
    // Each scroll position := its position at the press + (press point - current point), both
    // taken on the screen.
    void GrabMove(int x, int y);
    void EndGrab() {}

    // Remembers a repaint of the window's rectangle for later instead of painting now.
    // Answers false when it cannot be remembered (the caller then paints normally).
    bool DeferPaint(QWidget* window, const QRect& rect);
    // Repaints every remembered rectangle, once per window, and forgets them.
    void InvalidateDeferred();
    int DeferredCount() const { return int(m_deferred.size()); }

private:
    struct Deferred {
        QWidget* window;
        QRect rect;
    };
    QAbstractScrollArea* m_area;
    QWidget* m_control;
    QPoint m_pressScreen;
    int m_pressH = 0;
    int m_pressV = 0;
    std::vector<Deferred> m_deferred;
};
