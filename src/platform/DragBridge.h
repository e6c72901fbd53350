#pragma once
// Drag and drop as the program uses it. DragBridge runs a drag of some data from a widget and
// answers how it ended: in the program through QDrag, in tests from a script (the offscreen
// platform ends every drag at once). DropTarget is the receiving side of a widget (the card
// editor): it is told about drags that enter, move over and leave it and about the drop, each
// time with the data, the point in the widget and the keyboard modifiers; DropTargetBinding
// connects a widget's drag events to one.
//
// DragBridge::instance() is the QDrag bridge unless a test installs a ScriptedDragBridge.

#include <QMimeData>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

class DragBridge {
public:
    virtual ~DragBridge() = default;

    // The bridge in use: QDrag unless setInstance installed another.
    static DragBridge& instance();
    // Installs a bridge (not owned); nullptr returns to QDrag.
    static void setInstance(DragBridge* bridge);

    // Drags the data (taken over) from the source widget. Answers the action the drop target
    // chose, or Qt::IgnoreAction when the drag was cancelled or nobody took it.
    virtual Qt::DropAction runDrag(QWidget* source, QMimeData* data, Qt::DropActions allowed,
                                   Qt::DropAction defaultAction, const QPixmap& pixmap = QPixmap()) = 0;
};

class QtDragBridge : public DragBridge {
public:
    Qt::DropAction runDrag(QWidget* source, QMimeData* data, Qt::DropActions allowed, Qt::DropAction defaultAction,
                           const QPixmap& pixmap = QPixmap()) override;
};

// Answers drags from a script. Each drag is logged with the formats it offered. A scripted
// step may hand the data to a drop target before the drag ends, as a real drop would.
class ScriptedDragBridge : public DragBridge {
public:
    struct Drag {
        QStringList formats;
        Qt::DropActions allowed;
        Qt::DropAction defaultAction = Qt::IgnoreAction;
    };
    // Runs while the drag is in progress with the data dragged; answers how the drag ends.
    using Step = std::function<Qt::DropAction(const QMimeData& data, Qt::DropActions allowed)>;

    ScriptedDragBridge();            // installs itself
    ~ScriptedDragBridge() override;  // restores the previous bridge

    void queueResult(Qt::DropAction result);
    void queueStep(Step step) { m_steps.push_back(std::move(step)); }
    const std::vector<Drag>& log() const { return m_log; }

    // With an empty script a drag is cancelled (Qt::IgnoreAction).
    Qt::DropAction runDrag(QWidget* source, QMimeData* data, Qt::DropActions allowed, Qt::DropAction defaultAction,
                           const QPixmap& pixmap = QPixmap()) override;

private:
    std::deque<Step> m_steps;
    std::vector<Drag> m_log;
    DragBridge* m_previous = nullptr;
};

// The receiving side of drag and drop. The answers are the action the target would take
// (Qt::IgnoreAction: not accepted here).
class DropTarget {
public:
    virtual ~DropTarget() = default;
    virtual Qt::DropAction dragEnter(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                     Qt::DropActions possible) = 0;
    virtual Qt::DropAction dragOver(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                    Qt::DropActions possible) = 0;
    virtual void dragLeave() = 0;
    virtual Qt::DropAction drop(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                Qt::DropActions possible) = 0;
};

// Makes a widget accept drops and hands its drag events to the target (an event filter on the
// widget; the target is not owned and must outlive the binding). Errors of the target are
// shown and refuse the drop; nothing is thrown into Qt's event dispatch.
class DropTargetBinding : public QObject {
public:
    DropTargetBinding(QWidget* widget, DropTarget* target);
    ~DropTargetBinding() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    DropTarget* m_target;
};
