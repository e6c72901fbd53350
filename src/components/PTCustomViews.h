#pragma once
// Bases of the shell tree and list: item custom drawing through a handler that may change an
// item's font and colours or skip its default drawing, a context-menu event per node or item
// that may swap or suppress the pop-up menu, the keyboard's context-menu keys (the Menu key,
// Shift+F10), and for the list a header that draws the sort mark and view styles besides the
// report: large icons, small icons and a list in columns, shown by a list view on the same
// model and selection.

#include <QHeaderView>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

class QMenu;
class QScrollBar;

// What a custom-draw handler may change of one item before it is drawn.
struct TPTCustomDraw {
    QFont font;
    QColor textColor;
    QBrush background;
    bool fontChanged = false;
    bool colorChanged = false;
    bool brushChanged = false;
    bool skipDefault = false;

    void setFont(const QFont& f) { font = f; fontChanged = true; }
    void setTextColor(const QColor& c) { textColor = c; colorChanged = true; }
    void setBackground(const QBrush& b) { background = b; brushChanged = true; }
};

class TPTCustomDrawDelegate : public QStyledItemDelegate {
public:
    using Handler = std::function<void(TPTCustomDraw&, const QModelIndex&)>;
    TPTCustomDrawDelegate(QObject* parent, Handler handler) : QStyledItemDelegate(parent), m_handler(std::move(handler)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Handler m_handler;
};

// Where the list's header puts the sort mark.
enum class SortMarkPlacement { None = 0, BeforeText = 1, AfterText = 2, RightEdge = 3 };

class TPTSortHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TPTSortHeader(QWidget* parent = nullptr);
    // The mark's size; a column not more than twice as wide shows none.
    static constexpr int MarkWidth = 8;
    static constexpr int MarkHeight = 5;

    int SortColumn() const { return m_sortColumn; }
    void SetSortColumn(int column);
    // 1 ascending (the mark points up), anything else descending.
    int SortDirection() const { return m_direction; }
    void SetSortDirection(int direction);
    SortMarkPlacement Placement() const { return m_placement; }
    void SetPlacement(SortMarkPlacement placement);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int m_sortColumn = -1;
    int m_direction = 1;
    SortMarkPlacement m_placement = SortMarkPlacement::AfterText;
};

// Scrolls a bar by a wheel turn as the desktop asks: its wheel lines per notch as line steps.
// Parts of a notch add up in `remainder`.
void ScrollByWheel(QScrollBar* bar, const QWheelEvent& event, int& remainder);

// The context-menu protocol both views share.
class TPTContextMenuHost {
public:
    virtual ~TPTContextMenuHost() = default;
    // The menu popped up when a handler does not change it (not owned).
    QPointer<QMenu> PopupMenu;

protected:
    // Shows a menu at a screen point through the shell's menu runner; answers the id chosen.
    static int trackMenu(QMenu& menu, const QPoint& globalPos);
};

class TPTCustomTreeView : public QTreeWidget, public TPTContextMenuHost {
    Q_OBJECT
public:
    explicit TPTCustomTreeView(QWidget* parent = nullptr);

    std::function<void(TPTCustomDraw&, QTreeWidgetItem*)> OnCustomDrawItem;
    // May move the point or swap the menu; a null menu shows none.
    std::function<void(QTreeWidgetItem* node, QPoint& globalPos, QMenu*& menu)> OnNodeContextMenu;

    // The context menu of a node (null: none) at a screen point.
    virtual void DoNodeContextMenu(QTreeWidgetItem* node, QPoint globalPos);

protected:
    virtual void customDrawItem(TPTCustomDraw& cd, QTreeWidgetItem* node);
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardMenu();
};

class TPTCustomListView;

// How the list shows its items.
enum class TPTViewStyle { Icon = 0, SmallIcon = 1, List = 2, Report = 3 };

// The list's view for the styles other than the report. It hands keys, clicks, menus and the
// wheel to the list first, so both views behave alike.
class TPTIconListView : public QListView {
    Q_OBJECT
public:
    explicit TPTIconListView(TPTCustomListView* owner);
    bool Editing() const { return state() == QAbstractItemView::EditingState; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TPTCustomListView* m_owner;
};

class TPTCustomListView : public QTreeView, public TPTContextMenuHost {
    Q_OBJECT
public:
    explicit TPTCustomListView(QWidget* parent = nullptr);

    TPTViewStyle ViewStyle() const { return m_style; }
    void SetViewStyle(TPTViewStyle style);
    // The view that shows the items now (the list itself in the report style) and its
    // viewport.
    QAbstractItemView* ActiveView();
    const QAbstractItemView* ActiveView() const;
    QWidget* ActiveViewport() const;
    TPTIconListView* IconView() const { return m_iconView; }
    bool Editing() const;
    // Whether the item of a row is selected, in whichever view it was selected.
    bool IsRowSelected(int row) const;

    TPTSortHeader* SortHeader() const { return m_header; }
    std::function<void(TPTCustomDraw&, const QModelIndex&)> OnCustomDrawItem;
    std::function<void(const QModelIndex& item, QPoint& globalPos, QMenu*& menu)> OnItemContextMenu;

    virtual void DoItemContextMenu(const QModelIndex& item, QPoint globalPos);

protected:
    friend class TPTIconListView;
    virtual void customDrawItem(TPTCustomDraw& cd, const QModelIndex& index);
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyboardMenu();
    // What both views hand over; true when the event was taken. Points are in the active
    // view's viewport.
    virtual bool viewKey(QKeyEvent* event);
    virtual bool viewMousePress(QMouseEvent* event, const QPoint& point);
    virtual bool viewMouseMove(QMouseEvent* event, const QPoint& point);
    virtual bool viewDoubleClick(QMouseEvent* event, const QPoint& point);
    virtual void viewWheel(QWheelEvent* event);
    // After a change of the view style.
    virtual void viewStyleChanged() {}

private:
    void viewContextMenu(QContextMenuEvent* event, const QPoint& point);

    TPTSortHeader* m_header;
    TPTIconListView* m_iconView = nullptr;
    TPTViewStyle m_style = TPTViewStyle::Report;
    int m_wheelRemainder = 0;
};
