/*
 * Runs drags through QDrag or from a queued script, and passes a widget's drag events to a
 * DropTarget. One file-wide pointer decides which bridge instance() answers; while it is null, the
 * QDrag bridge is used. On the receiving side an event filter asks the target for an action and
 * accepts the event only if the source offers that action.
 */
#include "platform/DragBridge.h"

#include "platform/Application.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

namespace {
DragBridge* g_installed = nullptr;
}

DragBridge& DragBridge::instance()
{
    if (g_installed)
        return *g_installed;
    // Created on the first call that finds no installed bridge, and kept until the program ends.
    static QtDragBridge bridge;
    return bridge;
}

void DragBridge::setInstance(DragBridge* bridge)
{
    g_installed = bridge;
}

Qt::DropAction QtDragBridge::runDrag(QWidget* source, QMimeData* data, Qt::DropActions allowed,
                                     Qt::DropAction defaultAction, const QPixmap& pixmap)
{
    auto* drag = new QDrag(source); // deleted by Qt when the drag is over
    drag->setMimeData(data);
    if (!pixmap.isNull())
        drag->setPixmap(pixmap);
    return drag->exec(allowed, defaultAction);
}

// The previous pointer is saved before it is replaced, and may be null. Scripted bridges can
// therefore be nested, but must be destroyed in the reverse order of their creation.
ScriptedDragBridge::ScriptedDragBridge() : m_previous(g_installed)
{
    g_installed = this;
}

ScriptedDragBridge::~ScriptedDragBridge()
{
    g_installed = m_previous;
}

void ScriptedDragBridge::queueResult(Qt::DropAction result)
{
    m_steps.push_back([result](const QMimeData&, Qt::DropActions) { return result; });
}

Qt::DropAction ScriptedDragBridge::runDrag(QWidget*, QMimeData* data, Qt::DropActions allowed,
                                           Qt::DropAction defaultAction, const QPixmap&)
{
    // Owns the data on every way out, so it is deleted when the drag returns and a step must not
    // keep a reference to it.
    std::unique_ptr<QMimeData> owned(data);
    m_log.push_back({data ? data->formats() : QStringList(), allowed, defaultAction});
    if (m_steps.empty() || !data)
        return Qt::IgnoreAction;
    // The step leaves the queue before it runs, so it may itself queue steps or start another drag
    // without being run twice.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    const Qt::DropAction result = step(*data, allowed);
    // A drop target can only choose among the actions the source allows.
    return (allowed & result) ? result : Qt::IgnoreAction;
}

// The widget is also the QObject parent, so the binding is deleted with it at the latest.
DropTargetBinding::DropTargetBinding(QWidget* widget, DropTarget* target)
    : QObject(widget), m_widget(widget), m_target(target)
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

DropTargetBinding::~DropTargetBinding()
{
    m_widget->removeEventFilter(this);
}

bool DropTargetBinding::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Enter and move events derive from QDropEvent, so one cast serves all three types.
        auto* e = static_cast<QDropEvent*>(event);
        Qt::DropAction action = Qt::IgnoreAction;
        const bool ok = runGuarded([&] {
            const QMimeData* data = e->mimeData();
            if (!data)
                return;
            const QPoint point = e->position().toPoint();
            const auto modifiers = e->modifiers();
            const auto possible = e->possibleActions();
            if (event->type() == QEvent::DragEnter)
                action = m_target->dragEnter(*data, point, modifiers, possible);
            else if (event->type() == QEvent::DragMove)
                action = m_target->dragOver(*data, point, modifiers, possible);
            else
                action = m_target->drop(*data, point, modifiers, possible);
        });
        // An action outside the offered set counts as a refusal: a target that answers move when
        // only copy is possible gets the event ignored. The action is set explicitly because the
        // target's choice may differ from the proposed one.
        if (ok && action != Qt::IgnoreAction && (e->possibleActions() & action)) {
            e->setDropAction(action);
            e->accept();
        } else {
            e->ignore();
        }
        // Refused events are consumed as well, so the widget's own drag handlers do not see them.
        return true;
    }
    case QEvent::DragLeave:
        runGuarded([&] { m_target->dragLeave(); });
        event->accept();
        return true;
    default:
        return false;
    }
}
