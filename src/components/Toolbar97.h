#pragma once
// Docks and dockable toolbars.
//
// A TDock97 is a strip along one edge of a form's central area that lays its toolbars out in
// rows and sizes itself to them. A TToolbar97 lies in a dock or floats in a small frameless
// window of its own (TFloatParent) above the form; the user drags it between docks and the
// floating state by its grip or caption, or double-clicks it. No layout is stored anywhere:
// the form sets each toolbar's dock, row and position when it starts.

#include "components/ToolbarButton97.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

enum TDockPosition { dpTop, dpBottom, dpLeft, dpRight };
enum TDockBoundLine { blTop = 1, blBottom = 2, blLeft = 4, blRight = 8 };

class TToolbar97;
class TFloatParent;
class TDragOutline;

// --- dock rows -------------------------------------------------------------------------------

// One toolbar of a dock, in the dock's own terms: along the rows and across them.
struct TDockRowItem {
    int row = 0;        // in: the toolbar's row; out: the row after empty rows were closed
    int pos = 0;        // the toolbar's wanted offset along its row
    int length = 0;     // the toolbar's size along the row
    int thickness = 0;  // the toolbar's size across
    bool shown = true;  // a hidden toolbar keeps its row but takes no room
    int along = 0;      // out: offset along the row
    int across = 0;     // out: offset of the toolbar's row
};

// Lays the toolbars out in rows within a client area clientLength long. Answers the total
// thickness of the rows (0 without toolbars); rowStarts gets the offset of each row and, last,
// the end of the last row.
int ArrangeDockRows(std::vector<TDockRowItem>& items, int clientLength, std::vector<int>* rowStarts = nullptr);

// --- toolbar contents ------------------------------------------------------------------------

struct TBarControl {
    QSize size;          // a control's size; a separator's size along is its gap
    bool separator = false;
};

struct TBarLayout {
    std::vector<QRect> rects;  // one per control, relative to the contents' top-left
    std::vector<bool> shown;   // separators at a line break are hidden
    std::vector<int> breaks;   // the y of each gap between wrapped lines
    QSize size;                // the contents' size
};

// The gap between wrapped lines of a floating toolbar; a line is drawn in its middle.
constexpr int WrapGap = 4;

// Lays the controls out in one line (vertical: top to bottom), or, with a width limit, in
// lines that wrap before a control that would pass the limit.
TBarLayout LayoutBarControls(const std::vector<TBarControl>& controls, bool vertical, int widthLimit = -1);

// Every distinct contents size that some width limit produces, narrowest first.
std::vector<std::pair<int, QSize>> WrapSizes(const std::vector<TBarControl>& controls);

// --- dock --------------------------------------------------------------------------------------

class TDock97 : public QWidget {
    Q_OBJECT
public:
    // The owner must be a form (a top-level window); the dock is its child.
    explicit TDock97(QWidget* owner, TDockPosition position = dpTop);
    ~TDock97() override;

    TDockPosition Position() const { return m_position; }
    void SetPosition(TDockPosition position);
    bool IsVertical() const { return m_position == dpLeft || m_position == dpRight; }
    bool AllowDrag() const { return m_allowDrag; }
    void SetAllowDrag(bool value);
    int BoundLines() const { return m_boundLines; }
    void SetBoundLines(int lines);
    bool FixAlign() const { return m_fixAlign; }
    void SetFixAlign(bool value);
    bool LimitToOneRow() const { return m_limitToOneRow; }
    void SetLimitToOneRow(bool value) { m_limitToOneRow = value; }
    void SetBackground(const QImage& image);
    void SetBackgroundTransparent(bool value);
    void SetColor(const QColor& colour);
    QColor Color() const { return m_colour; }

    // Moves the dock onto another parent; never a toolbar or a dock.
    void SetParent(QWidget* parent);
    // A dock cannot be hidden.
    void SetVisible(bool visible);

    const std::vector<TToolbar97*>& Toolbars() const { return m_bars; }
    // Lays the toolbars out again and sizes the dock to its rows.
    void ArrangeToolbars();
    // Offsets of the rows across the dock (client coordinates), the end of the last one last.
    const std::vector<int>& RowStarts() const { return m_rowStarts; }
    int Thickness() const { return m_thickness; }
    // The client area: the dock less its bound lines.
    QRect ClientRect() const;
    // Paints the dock's background into a rectangle of a widget lying on the dock.
    void PaintBackground(QPainter& painter, const QWidget* on, const QRect& rect) const;

signals:
    void insertRemoveBar(TDock97* dock, bool inserting, TToolbar97* toolbar);
    void dockResized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TToolbar97;
    void AddBar(TToolbar97* bar);
    void RemoveBar(TToolbar97* bar);

    TDockPosition m_position;
    bool m_allowDrag = true, m_fixAlign = false, m_limitToOneRow = false, m_transparent = false;
    int m_boundLines = 0;
    QColor m_colour;
    QImage m_background, m_backgroundCache;
    std::vector<TToolbar97*> m_bars;
    std::vector<int> m_rowStarts;
    int m_thickness = -1;
    bool m_arranging = false;
};

// --- toolbar ---------------------------------------------------------------------------------

class TToolbar97 : public QWidget {
    Q_OBJECT
public:
    // The owner must be a form. The toolbar starts hidden-floating until it is docked.
    explicit TToolbar97(QWidget* owner);
    ~TToolbar97() override;

    QWidget* OwnerForm() const { return m_form; }
    TFloatParent* FloatParent() const { return m_floatParent; }

    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    bool CloseButton() const { return m_closeButton; }
    void SetCloseButton(bool value);
    bool CanDockLeftRight() const { return m_canDockLeftRight; }
    void SetCanDockLeftRight(bool value) { m_canDockLeftRight = value; }
    TDock97* DefaultDock() const { return m_defaultDock; }
    void SetDefaultDock(TDock97* dock);

    // The dock the toolbar lies in; null when floating (or placed on the form).
    TDock97* DockedTo() const;
    void SetDockedTo(TDock97* dock);
    int DockRow() const { return m_dockRow; }
    void SetDockRow(int row);
    int DockPos() const { return m_dockPos; }
    void SetDockPos(int pos);
    bool IsFloating() const;
    bool IsVertical() const;

    // The toolbar's own visibility (a floating one also hides while its form is away).
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    // True while a floating toolbar is hidden because its form is minimised, hidden or the
    // application inactive.
    bool IsHiddenFloating() const;

    // Moves the toolbar onto a dock or directly onto the form; nothing else.
    void SetParent(QWidget* parent);

    // Shows one of two controls depending on the orientation (vertical in a left or right dock).
    void AddSlaveControl(QWidget* horizontal, QWidget* vertical);

    // Places the controls and sizes the toolbar for its dock or floating window.
    void ArrangeControls();
    // The toolbar's size in a dock of the given orientation (frame and grip included).
    QSize DockedSize(bool vertical, bool grip) const;
    // The floating window's size for a width limit of the contents (-1: one line).
    QSize FloatingWindowSize(int widthLimit) const;
    int FloatWidthLimit() const { return m_floatWidthLimit; }
    void SetFloatWidthLimit(int limit);
    // Every size a floating window can take, narrowest first, with its width limit.
    std::vector<std::pair<int, QSize>> FloatingWindowSizes() const;
    // The floating window's rectangle (screen coordinates), remembered while docked.
    QRect FloatingRect() const { return m_floatRect; }
    void SetFloatingRect(const QRect& rect);

    // Dragging: the grip of a docked toolbar, or the caption or body of a floating one.
    bool IsDragging() const { return m_drag.active; }
    void BeginDrag(const QPoint& globalPos, QWidget* grabber);
    void DragMove(const QPoint& globalPos, Qt::KeyboardModifiers modifiers);
    void EndDrag(const QPoint& globalPos, bool apply);
    // The dock the outline is over (null: the toolbar floats) and the outline's rectangle.
    TDock97* DragTarget() const { return m_drag.target; }
    QRect DragOutlineRect() const { return m_drag.outline; }
    // Routes a mouse or key event of the grabbing widget during a drag; true when taken.
    bool HandleDragEvent(QEvent* event);
    // A double click on the toolbar: a docked one floats, a floating one goes to its default dock.
    void DoubleClickToggle();

    // Frame constants of the docked and floating states.
    static constexpr int DockedFrame = 2;
    static constexpr int GripSize = 10;
    static constexpr int FloatFrame = 3;
    static int SmallCaptionHeight();

signals:
    void dockChanging();
    void dockChanged();
    void closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    friend class TDock97;
    friend class TFloatParent;
    std::vector<QWidget*> OrderedControls() const;
    std::vector<TBarControl> ControlItems(bool vertical, std::vector<QWidget*>* controls) const;
    void UpdateFloatingVisibility();
    QRect OutlineFor(TDock97* target, const QPoint& pointer) const;
    bool IsTarget(TDock97* dock, const QPoint& pointer) const;
    TDock97* ChooseTarget(const QPoint& pointer, bool ctrl) const;
    void PlaceFloating();

    QWidget* m_form;
    TFloatParent* m_floatParent;
    TDock97* m_dock = nullptr;
    QPointer<TDock97> m_defaultDock;
    QString m_caption;
    bool m_closeButton = true, m_canDockLeftRight = true, m_visible = true;
    int m_dockRow = 0, m_dockPos = -1;
    int m_floatWidthLimit = -1;
    QRect m_floatRect;
    bool m_hasFloatRect = false;
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> m_slaves;
    std::vector<int> m_breaks;  // wrapped lines' gaps while floating
    bool m_arrangePosted = false;

    struct DragState {
        bool active = false;
        bool moved = false;
        QPointF grab;              // the grab point as a fraction of the toolbar's size
        QPoint press;
        QPoint last;               // the pointer's last position seen
        QSize floatSize;
        std::map<TDock97*, QSize> dockSizes;
        TDock97* target = nullptr;
        QRect outline;
        QPointer<QWidget> grabber;
        TDragOutline* window = nullptr;
    } m_drag;
};

// The floating window of a toolbar: a frameless tool window of the form that paints its own
// frame, caption and close box, and moves and resizes itself.
class TFloatParent : public QWidget {
    Q_OBJECT
public:
    TFloatParent(QWidget* form, TToolbar97* bar);
    ~TFloatParent() override;

    QRect CaptionRect() const;
    QRect CloseBoxRect() const;
    bool ClosePressed() const { return m_closePressed && m_overClose; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    friend class TToolbar97;
    int EdgeAt(const QPoint& pos) const;
    void ResizeTo(const QPoint& globalPos);

    TToolbar97* m_bar;
    bool m_closePressed = false, m_overClose = false;
    int m_resizeEdge = 0;  // a combination of the TDockBoundLine flags for the edge pulled
    std::vector<std::pair<int, QSize>> m_sizes;
    QRect m_resizeStart;
};
