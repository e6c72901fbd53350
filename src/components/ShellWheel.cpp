/*
 * Hands a wheel turn to the nearest shell tree or list, found by walking from the widget under the
 * pointer up through its parents; meeting the receiving view first ends the walk with false.
 */
#include "components/ShellWheel.h"

#include "components/ShellList.h"
#include "components/ShellTree.h"

#include <QApplication>
#include <QWheelEvent>

bool HandWheelOver(QWidget* self, QWheelEvent* event)
{
    for (QWidget* w = QApplication::widgetAt(event->globalPosition().toPoint()); w; w = w->parentWidget()) {
        if (w == self)
            return false;
        if (auto* tree = qobject_cast<TPTCustomShellTree*>(w)) {
            tree->HandleWheel(event);
            return true;
        }
        if (auto* list = qobject_cast<TPTCustomShellList*>(w)) {
            list->HandleWheel(event);
            return true;
        }
    }
    return false;
}

bool WheelTakenBeforeScrolling(QWidget* self, QWheelEvent* event,
                               const std::function<void(QWheelEvent& event, bool& handled)>& handler)
{
    if (handler) {
        // A handler that leaves handled alone lets the turn go on to the hand-over.
        bool handled = false;
        handler(*event, handled);
        if (handled)
            return true;
    }
    return HandWheelOver(self, event);
}
