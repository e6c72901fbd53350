/*
 * Draws and drives a tree and a list whose owners hook in through handlers. Painting goes from the
 * delegate through a virtual customDrawItem to the handler, and what the handler flags as changed
 * goes back into the style option before the item is drawn. Context menus from mouse and keyboard
 * meet in DoNodeContextMenu or DoItemContextMenu. For styles other than the report the list lays a
 * child icon view over itself; both share one model and one selection, and the child offers its
 * input to the list's view methods first, so an override there serves both.
 */
#include "components/PTCustomViews.h"

#include "platform/Application.h"
#include "platform/ShellVerbs.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

// The handler works on copies of the font, text colour and background, and just the values it
// flags are taken back. A handler that writes a field without its setter must raise the flag
// itself, or the change is lost.
void TPTCustomDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (m_handler) {
        TPTCustomDraw cd;
        cd.font = opt.font;
        cd.textColor = opt.palette.color(QPalette::Text);
        cd.background = opt.backgroundBrush;
        m_handler(cd, index);
        if (cd.skipDefault)
            return;
        if (cd.fontChanged)
            opt.font = cd.font;
        if (cd.colorChanged) {
            opt.palette.setColor(QPalette::Text, cd.textColor);
            // Selected items take their text colour from HighlightedText, so without this the
            // handler's colour would vanish on selection.
            opt.palette.setColor(QPalette::HighlightedText, cd.textColor);
        }
        if (cd.brushChanged)
            opt.backgroundBrush = cd.background;
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

// ---------------------------------------------------------------------------------------------

TPTSortHeader::TPTSortHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSortIndicatorShown(false);
    setHighlightSections(false);
}

void TPTSortHeader::SetSortColumn(int column)
{
    m_sortColumn = column;
    viewport()->update();
}

void TPTSortHeader::SetSortDirection(int direction)
{
    m_direction = direction;
    viewport()->update();
}

void TPTSortHeader::SetPlacement(SortMarkPlacement placement)
{
    m_placement = placement;
    viewport()->update();
}

// Lays out caption and mark by hand for the placements other than None. In a section from x 0 to
// 99 the caption may use 6 to 93: two pixels go to the edges and four more to padding on either
// side. The sorted column then gives up part of that room to its mark.
void TPTSortHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (m_placement == SortMarkPlacement::None) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->save();
    const QPalette& pal = palette();
    // The section's face, then its edges.
    painter->fillRect(rect, pal.button());
    painter->setPen(pal.color(QPalette::Light));
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(pal.color(QPalette::Dark));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    QRect inner = rect.adjusted(2, 2, -2, -2);
    QRect text = inner.adjusted(4, 0, -4, 0);

    const QString caption = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const QVariant alignValue = model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole) : QVariant();
    Qt::Alignment align = alignValue.isValid() ? Qt::Alignment(alignValue.toInt()) : Qt::AlignLeft;
    align &= Qt::AlignHorizontal_Mask;
    if (!align)
        align = Qt::AlignLeft;
    const bool sorted = logicalIndex == m_sortColumn;
    const bool markFits = sorted && 2 * MarkWidth < rect.width();
    QRect mark;
    const int markTop = inner.center().y() - MarkHeight / 2;
    const QFontMetrics fm(font());
    switch (m_placement) {
    case SortMarkPlacement::BeforeText:
        // With the caption's room starting at 6, the mark takes 6 to 13 and the caption starts at
        // 19.
        if (sorted && rect.width() > 15) {
            mark = QRect(text.left(), markTop, MarkWidth, MarkHeight);
            text.setLeft(mark.right() + 1 + 5);
        }
        break;
    case SortMarkPlacement::AfterText:
        if (sorted && (align & Qt::AlignRight)) {
            mark = QRect(text.left(), markTop, MarkWidth, MarkHeight);
            text.setLeft(mark.right() + 1 + 4);
        } else if (sorted) {
            // The mark follows the visible end of the caption, so a caption wider than its room
            // counts with the room's width. A left-aligned caption 40 wide starting at 6 puts the
            // mark at 51; a centred one is measured from the middle by half its width.
            const int width = std::min(fm.horizontalAdvance(caption), text.width());
            const int x = (align & Qt::AlignHCenter) ? text.center().x() + width / 2 : text.left() + width;
            mark = QRect(x + 5, markTop, MarkWidth, MarkHeight);
        }
        break;
    case SortMarkPlacement::RightEdge:
        mark = QRect(text.right() - MarkWidth + 1, markTop, MarkWidth, MarkHeight);
        if (sorted)
            text.setRight(mark.left() - 1 - 4);
        break;
    default:
        break;
    }
    painter->setPen(pal.color(QPalette::ButtonText));
    painter->drawText(text, int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                      fm.elidedText(caption, Qt::ElideRight, std::max(text.width(), 0)));
    // Drops a mark that would touch or pass the section's right edge at 99. A left-aligned caption
    // filling all 88 pixels would put it on 99 to 106, so none is drawn; one 80 wide puts it on 91
    // to 98 and keeps it.
    if (markFits && !mark.isNull() && mark.right() < rect.right()) {
        QPolygon triangle;
        if (m_direction == 1)
            triangle << QPoint(mark.center().x(), mark.top()) << mark.bottomRight() << mark.bottomLeft();
        else
            triangle << mark.topLeft() << mark.topRight() << QPoint(mark.center().x(), mark.bottom());
        painter->setBrush(pal.button());
        painter->setPen(pal.color(QPalette::Dark));
        painter->drawPolygon(triangle);
        painter->setPen(pal.color(QPalette::Light));
        painter->drawLine(triangle[1], triangle[2]);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------

int TPTContextMenuHost::trackMenu(QMenu& menu, const QPoint& globalPos)
{
    return ShellVerbBackend::instance().trackMenu(menu, globalPos);
}

namespace {

bool isMenuKey(const QKeyEvent* event)
{
    return (event->key() == Qt::Key_Menu && !(event->modifiers() & Qt::ShiftModifier))
        || (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
}

} // namespace

TPTCustomTreeView::TPTCustomTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setItemDelegate(new TPTCustomDrawDelegate(this, [this](TPTCustomDraw& cd, const QModelIndex& index) {
        customDrawItem(cd, itemFromIndex(index));
    }));
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void TPTCustomTreeView::customDrawItem(TPTCustomDraw& cd, QTreeWidgetItem* node)
{
    if (OnCustomDrawItem)
        OnCustomDrawItem(cd, node);
}

// The point and the menu are local copies: what the handler does to them holds for this one
// pop-up, and PopupMenu stays as it was for the next. A handler that sets the menu to null can act
// on its own instead.
void TPTCustomTreeView::DoNodeContextMenu(QTreeWidgetItem* node, QPoint globalPos)
{
    QMenu* menu = PopupMenu;
    if (OnNodeContextMenu)
        OnNodeContextMenu(node, globalPos, menu);
    if (menu)
        trackMenu(*menu, globalPos);
}

void TPTCustomTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    runGuarded([&] {
        event->accept();
        if (event->reason() == QContextMenuEvent::Keyboard) {
            keyboardMenu();
            return;
        }
        DoNodeContextMenu(itemAt(viewport()->mapFrom(this, event->pos())), event->globalPos());
    });
}

void TPTCustomTreeView::keyPressEvent(QKeyEvent* event)
{
    runGuarded([&] {
        if (isMenuKey(event)) {
            event->accept();
            keyboardMenu();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    });
}

// The menu opens at the middle of the current node when that node is selected. Otherwise PopupMenu
// is shown directly and OnNodeContextMenu is not called, so the handler cannot change it.
void TPTCustomTreeView::keyboardMenu()
{
    QTreeWidgetItem* node = currentItem();
    if (node && node->isSelected()) {
        const QRect r = visualItemRect(node);
        DoNodeContextMenu(node, viewport()->mapToGlobal(r.center()));
        return;
    }
    // Nothing selected: the control's own menu at its top-left corner.
    if (PopupMenu)
        trackMenu(*PopupMenu, mapToGlobal(QPoint(0, 0)));
}

// ---------------------------------------------------------------------------------------------

TPTCustomListView::TPTCustomListView(QWidget* parent) : QTreeView(parent), m_header(new TPTSortHeader(this))
{
    setHeader(m_header);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new TPTCustomDrawDelegate(this, [this](TPTCustomDraw& cd, const QModelIndex& index) {
        customDrawItem(cd, index);
    }));
}

// A full notch is 120 units. Three turns of 50 add up to 150, which scrolls one notch and leaves
// 30 for the next call; backward turns work the same with negative numbers, as the division rounds
// toward zero. The caller must pass the same remainder variable each time for this to work.
void ScrollByWheel(QScrollBar* bar, const QWheelEvent& event, int& remainder)
{
    if (!bar)
        return;
    const QPoint angle = event.angleDelta();
    remainder += angle.y() != 0 ? angle.y() : angle.x();
    const int notches = remainder / 120;
    remainder -= notches * 120;
    if (notches == 0)
        return;
    // The desktop gives at least one line per notch; it has no page-per-notch setting.
    const int lines = std::max(1, QApplication::wheelScrollLines());
    // A positive turn moves toward the start: one notch at three lines with a single step of 20
    // takes 60 off the value, and the bar keeps the result within its range.
    bar->setValue(bar->value() - notches * lines * bar->singleStep());
}

TPTIconListView::TPTIconListView(TPTCustomListView* owner) : QListView(owner), m_owner(owner)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void TPTIconListView::keyPressEvent(QKeyEvent* event)
{
    runGuarded([&] {
        if (!m_owner->viewKey(event))
            QListView::keyPressEvent(event);
    });
}

void TPTIconListView::contextMenuEvent(QContextMenuEvent* event)
{
    m_owner->viewContextMenu(event, viewport()->mapFrom(this, event->pos()));
}

void TPTIconListView::mousePressEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (!m_owner->viewMousePress(event, event->position().toPoint()))
            QListView::mousePressEvent(event);
    });
}

void TPTIconListView::mouseMoveEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (!m_owner->viewMouseMove(event, event->position().toPoint()))
            QListView::mouseMoveEvent(event);
    });
}

void TPTIconListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (!m_owner->viewDoubleClick(event, event->position().toPoint()))
            QListView::mouseDoubleClickEvent(event);
    });
}

void TPTIconListView::wheelEvent(QWheelEvent* event)
{
    // Accepted so that the turn does not travel on to the parent list, which would scroll a second
    // time.
    event->accept();
    runGuarded([&] { m_owner->viewWheel(event); });
}

// The style is stored before anything else, so ActiveView and the viewStyleChanged hook see the
// new one. Setting the present style again does nothing and skips the hook. The icon view is built
// on the first change away from the report and afterwards just hidden and shown.
void TPTCustomListView::SetViewStyle(TPTViewStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    if (style == TPTViewStyle::Report) {
        const bool hadFocus = m_iconView && m_iconView->hasFocus();
        if (m_iconView)
            m_iconView->hide();
        // The proxy is removed first, because setFocus would otherwise pass the focus on to the
        // hidden icon view.
        setFocusProxy(nullptr);
        if (hadFocus)
            setFocus();
        // The header with its sort mark shows again at once.
        header()->viewport()->update();
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        viewStyleChanged();
        return;
    }
    if (!m_iconView) {
        m_iconView = new TPTIconListView(this);
        // The model must precede the selection model, because setModel installs a selection model
        // of its own. Sharing the list's one carries the current item and the selection over
        // between styles.
        m_iconView->setModel(model());
        m_iconView->setSelectionModel(selectionModel());
        m_iconView->setItemDelegate(new TPTCustomDrawDelegate(
            m_iconView, [this](TPTCustomDraw& cd, const QModelIndex& index) { customDrawItem(cd, index); }));
    }
    const bool large = style == TPTViewStyle::Icon;
    // The view mode brings layout defaults of its own, so flow, wrapping, grid and movement are
    // set after it.
    m_iconView->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    m_iconView->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    // Icons and small icons fill rows; the list fills columns and scrolls sideways.
    m_iconView->setFlow(style == TPTViewStyle::List ? QListView::TopToBottom : QListView::LeftToRight);
    m_iconView->setWrapping(true);
    m_iconView->setWordWrap(large);
    m_iconView->setGridSize(large ? QSize(80, 64) : QSize());
    m_iconView->setMovement(QListView::Static);
    m_iconView->setGeometry(rect());
    // Read before the proxy is set, as hasFocus then answers for the proxy and no longer for the
    // list.
    const bool hadFocus = hasFocus();
    setFocusProxy(m_iconView);
    m_iconView->show();
    m_iconView->raise();
    if (hadFocus)
        m_iconView->setFocus();
    if (currentIndex().isValid())
        m_iconView->scrollTo(currentIndex());
    viewStyleChanged();
}

QAbstractItemView* TPTCustomListView::ActiveView()
{
    return m_style == TPTViewStyle::Report || !m_iconView ? static_cast<QAbstractItemView*>(this) : m_iconView;
}

const QAbstractItemView* TPTCustomListView::ActiveView() const
{
    return m_style == TPTViewStyle::Report || !m_iconView ? static_cast<const QAbstractItemView*>(this) : m_iconView;
}

QWidget* TPTCustomListView::ActiveViewport() const
{
    return ActiveView()->viewport();
}

bool TPTCustomListView::Editing() const
{
    return state() == QAbstractItemView::EditingState || (m_iconView && m_iconView->Editing());
}

// Column 0 stands for the row, because the icon view selects that column alone while the report
// selects whole rows. False without a model.
bool TPTCustomListView::IsRowSelected(int row) const
{
    return selectionModel() && model() && selectionModel()->isSelected(model()->index(row, 0));
}

void TPTCustomListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    if (m_iconView)
        m_iconView->setGeometry(rect());
}

void TPTCustomListView::mousePressEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (!viewMousePress(event, event->position().toPoint()))
            QTreeView::mousePressEvent(event);
    });
}

void TPTCustomListView::mouseMoveEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (!viewMouseMove(event, event->position().toPoint()))
            QTreeView::mouseMoveEvent(event);
    });
}

void TPTCustomListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (!viewDoubleClick(event, event->position().toPoint()))
            QTreeView::mouseDoubleClickEvent(event);
    });
}

void TPTCustomListView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    runGuarded([&] { viewWheel(event); });
}

// The default leaves the event alone, so whichever view received it runs its own Qt handling. An
// override that answers true takes the press from both.
bool TPTCustomListView::viewMousePress(QMouseEvent*, const QPoint&)
{
    return false;
}

bool TPTCustomListView::viewMouseMove(QMouseEvent*, const QPoint&)
{
    return false;
}

bool TPTCustomListView::viewDoubleClick(QMouseEvent*, const QPoint&)
{
    return false;
}

void TPTCustomListView::viewWheel(QWheelEvent* event)
{
    // Vertically, or sideways in the list style, whose columns run to the right.
    QAbstractItemView* view = ActiveView();
    ScrollByWheel(m_style == TPTViewStyle::List ? view->horizontalScrollBar() : view->verticalScrollBar(), *event,
                  m_wheelRemainder);
}

bool TPTCustomListView::viewKey(QKeyEvent* event)
{
    if (!isMenuKey(event))
        return false;
    event->accept();
    keyboardMenu();
    return true;
}

// Keyboard requests go to the selected item and ignore the point. A click beside the items gives
// an invalid index, which is still passed to DoItemContextMenu, so the handler can offer a menu
// for the empty area.
void TPTCustomListView::viewContextMenu(QContextMenuEvent* event, const QPoint& point)
{
    runGuarded([&] {
        event->accept();
        if (event->reason() == QContextMenuEvent::Keyboard) {
            keyboardMenu();
            return;
        }
        DoItemContextMenu(ActiveView()->indexAt(point), event->globalPos());
    });
}

void TPTCustomListView::customDrawItem(TPTCustomDraw& cd, const QModelIndex& index)
{
    if (OnCustomDrawItem)
        OnCustomDrawItem(cd, index);
}

void TPTCustomListView::DoItemContextMenu(const QModelIndex& item, QPoint globalPos)
{
    QMenu* menu = PopupMenu;
    if (OnItemContextMenu)
        OnItemContextMenu(item, globalPos, menu);
    if (menu)
        trackMenu(*menu, globalPos);
}

void TPTCustomListView::contextMenuEvent(QContextMenuEvent* event)
{
    viewContextMenu(event, viewport()->mapFrom(this, event->pos()));
}

void TPTCustomListView::keyPressEvent(QKeyEvent* event)
{
    runGuarded([&] {
        if (!viewKey(event))
            QTreeView::keyPressEvent(event);
    });
}

// The menu belongs to the current item if that is selected, else to the first selected row from
// the top: with rows 2 and 5 selected and the current row 0 not, row 2 gets it. With no selection
// PopupMenu opens without asking OnItemContextMenu.
void TPTCustomListView::keyboardMenu()
{
    QModelIndex item = currentIndex();
    if (!item.isValid() || !IsRowSelected(item.row())) {
        item = QModelIndex();
        for (int r = 0; model() && r < model()->rowCount() && !item.isValid(); ++r)
            if (IsRowSelected(r))
                item = model()->index(r, 0);
    }
    if (item.isValid()) {
        DoItemContextMenu(item, ActiveViewport()->mapToGlobal(ActiveView()->visualRect(item.siblingAtColumn(0)).center()));
        return;
    }
    if (PopupMenu)
        trackMenu(*PopupMenu, mapToGlobal(QPoint(0, 0)));
}
