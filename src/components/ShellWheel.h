#pragma once
// The wheel between the shell views: a turn that reaches one shell tree or list while the
// pointer is over another goes to the one under the pointer.

class QWheelEvent;
class QWidget;

// Hands the turn to the shell tree or list under the pointer when that is not `self`; true
// when it did.
bool HandWheelOver(QWidget* self, QWheelEvent* event);
