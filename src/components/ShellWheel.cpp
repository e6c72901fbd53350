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
