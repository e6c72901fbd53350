#pragma once
// The wheel between the shell views: a turn that reaches one shell tree or list while the
// pointer is over another goes to the one under the pointer.

#include <functional>

class QWheelEvent;
class QWidget;

// Hands the turn to the shell tree or list under the pointer when that is not `self`; true
// when it did.
bool HandWheelOver(QWidget* self, QWheelEvent* event);

// The view's own wheel handler first (it may mark the turn handled), then the hand-over above;
// true when either took the turn, so that the view does not scroll itself.
bool WheelTakenBeforeScrolling(QWidget* self, QWheelEvent* event,
                               const std::function<void(QWheelEvent& event, bool& handled)>& handler);
