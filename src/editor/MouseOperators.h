#pragma once
// The gestures of the card editor: moving selected objects (which becomes a drag as soon as
// the mouse moves, so objects can be dragged out of the program and back in), the rubber band,
// the placeholder operator while foreign data is dragged over the editor, the mouse controller
// that picks the operator for a press and runs the auto-scroll, and the drop target.

#include "editor/CardEditor.h"

#include "controls/MouseController.h"
#include "platform/DragBridge.h"

#include <QMimeData>
#include <QPointer>

class TickTimer;

class TMouseMoveOperator : public TMouseOperator {
public:
    TMouseMoveOperator() { Snap = false; }

    bool MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    void Cancel() override;
    void DrawGhost() override;

    QPoint Offset() const { return m_offset; }
    bool IsDragRunning() const { return m_dragRunning; }

private:
    void runDragOut();

    bool m_noDrag = false;
    bool m_dragRunning = false;
    bool m_ghostShown = false;
    QRect m_deviceBox;       // union of the unlocked selected objects' device boxes
    TCoordRect m_cardBox;    // and of their boxes in 1/100 mm
    QPoint m_offset;         // card units
    QPoint m_ghostShift;     // device shift of the ghost drawn
    TDrawObject* m_inPlace = nullptr;
};

// The rubber band: selects the objects that meet it (mode 0) or lie inside it (mode 1).
class TMouseSelectionOperator : public TMouseOperator {
public:
    TMouseSelectionOperator() { Snap = false; }
    bool MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    void Cancel() override;
    void DrawGhost() override;

private:
    QRect band() const;
    bool m_shown = false;
};

// Keeps an operation current while foreign data is dragged over the editor, so that the
// auto-scroll runs and no pop-up menu shows.
class TMouseTargetOperator : public TMouseOperator {
public:
    bool MouseDown(Qt::MouseButton, TShiftState, int, int) override { return true; }
    bool MouseMove(TShiftState, int, int) override { return true; }
    bool MouseUp(Qt::MouseButton, TShiftState, int, int) override { return false; }
    void DrawGhost() override {}
};

class TCardEdMouseController : public TCardEdModule, public TMouseController {
public:
    static constexpr int FirstTickMs = 400;
    static constexpr int TickMs = 100;
    static constexpr int Step = 5;

    TCardEdMouseController();
    ~TCardEdMouseController() override;

    void SetEditor(TCardEditor* editor) override;

    // Stops the auto-scroll, ends the current operation, leaves any draw mode, refreshes.
    void Reset();
    bool IsGrabbing() const { return m_grab != nullptr; }
    TGrabScroller* GetGrabScroller() const { return m_grab.get(); }
    TMouseSelectionOperator* GetSelectionOperator() const { return m_selection.get(); }

    // Entry points of the editor's routing (editor coordinates).
    void RouteMove(TShiftState shift, int x, int y) { Move(shift, x, y); }
    void RouteUp(Qt::MouseButton button, TShiftState shift, int x, int y) { Up(button, shift, x, y); }

    void StopAutoScroll();
    // Runs the auto-scroll check for a point in editor coordinates.
    void CheckAutoScroll(int x, int y);
    bool IsAutoScrolling() const;
    int TickCount() const { return m_tickCount; }

protected:
    void Down(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    void Move(TShiftState shift, int x, int y) override;
    void Up(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    void DoubleClick(int x, int y) override;

private:
    void tick();

    std::unique_ptr<TGrabScroller> m_grab;
    std::unique_ptr<TickTimer> m_timer;
    unsigned m_timerSource = 0;
    int m_tickCount = 0;
    int m_stepX = 0;
    int m_stepY = 0;
    std::unique_ptr<TMouseSelectionOperator> m_selection;
};

// Drags over the owning form: our own objects dragged within the card are routed back to the
// move operator; data from elsewhere is placed on the card when dropped inside it.
class TCardDropTarget : public DropTarget {
public:
    explicit TCardDropTarget(TCardEditor* editor) : m_editor(editor) {}

    // Points are in the coordinates of the widget the binding sits on.
    void SetBoundWidget(QWidget* widget) { m_bound = widget; }

    Qt::DropAction dragEnter(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                             Qt::DropActions possible) override;
    Qt::DropAction dragOver(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                            Qt::DropActions possible) override;
    void dragLeave() override;
    Qt::DropAction drop(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                        Qt::DropActions possible) override;

    // The point in editor coordinates.
    QPoint ToEditor(const QPoint& point) const;
    bool IsInsideCard(const QPoint& editorPoint) const;

private:
    bool isInternal() const;
    Qt::DropAction foreignEffect(const QPoint& editorPoint, Qt::KeyboardModifiers modifiers) const;

    TCardEditor* m_editor;
    QPointer<QWidget> m_bound;
    const QMimeData* m_remembered = nullptr;
};
