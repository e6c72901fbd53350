/*
 * Shows the shell's folders as a tree and one folder's contents as a list, and keeps the two in
 * step. Each node or row stores its item relative to its parent folder, and a node's absolute list
 * is joined from its chain of parents when needed. A selection in the tree binds the folder in the
 * list and fills it; opening a folder in the list selects the child in the tree, which fills the
 * list in turn. The flags m_filling and m_settingText mark changes made by the code, so that they
 * are not taken for the user's selections or renames.
 */
#include "components/ShView.h"
#include "components/ShellOverlays.h"

#include "base/Helpers.h"
#include "components/DrpComEx.h"
#include "platform/Application.h"
#include "platform/ShellVerbs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

constexpr int ItemRole = Qt::UserRole;
// Set on a node once its children have been read; a node without it is read when first expanded or
// searched.
constexpr int FilledRole = Qt::UserRole + 1;

// One update bracket: the view repaints once at the end.
class UpdateBracket {
public:
    explicit UpdateBracket(QWidget* widget) : m_widget(widget), m_was(widget->updatesEnabled())
    {
        widget->setUpdatesEnabled(false);
    }
    // Puts back the earlier state instead of plainly enabling updates, so brackets may nest.
    ~UpdateBracket() { m_widget->setUpdatesEnabled(m_was); }

private:
    QWidget* m_widget;
    bool m_was;
};

ItemIdList listFrom(const QVariant& value)
{
    return ItemIdList::fromBytes(value.toByteArray()).value_or(ItemIdList());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Folder tree

TFolderView::TFolderView(QWidget* parent) : QTreeWidget(parent)
{
    resize(200, 200);
    setHeaderHidden(true);
    setColumnCount(1);
    // The one column is as wide as its widest name, so deep folders scroll into view sideways
    // instead of being cut off at the view's edge.
    header()->setStretchLastSection(false);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        runGuarded([&] {
            ensureFilled(node);
            resizeColumnToContents(0);
        });
    });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { runGuarded([&] { selectionChanged(current); }); });
    connect(this, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* node, int column) { runGuarded([&] { renamed(node, column); }); });
    fillRoot();
}

TFolderView::~TFolderView()
{
    if (m_fileView)
        m_fileView->m_folderView = nullptr;
    // The owner may be half gone by now: no more calls into it.
    m_change = nullptr;
    OnDeleting = nullptr;
}

ItemIdList TFolderView::itemOf(const QTreeWidgetItem* node)
{
    return node ? listFrom(node->data(0, ItemRole)) : ItemIdList();
}

void TFolderView::setItemOf(QTreeWidgetItem* node, const ItemIdList& item)
{
    // Every change of an item's data is reported like an edit of its label; this one is not.
    const bool was = m_settingText;
    m_settingText = true;
    node->setData(0, ItemRole, item.bytes());
    m_settingText = was;
}

// Joins the items from the top node down. The root's own item is empty, so a node B under A under
// the root gives A + B, and the root or a null node gives the empty list, which stands for the
// desktop.
ItemIdList TFolderView::AbsoluteList(const QTreeWidgetItem* node) const
{
    QList<const QTreeWidgetItem*> chain;
    for (; node; node = node->parent())
        chain.prepend(node);
    ItemIdList result;
    for (const QTreeWidgetItem* n : chain)
        result = result + itemOf(n);
    return result;
}

std::optional<ShellFolder> TFolderView::folderOf(const QTreeWidgetItem* node) const
{
    if (!node || !node->parent())
        return ShellNamespace::desktop();
    return ShellNamespace::bind(AbsoluteList(node));
}

void TFolderView::setNodeText(QTreeWidgetItem* node, const QString& text)
{
    m_settingText = true;
    node->setText(0, text);
    m_settingText = false;
}

void TFolderView::deleteAllNodes()
{
    m_current = m_previous = nullptr;
    const bool filling = m_filling;
    // Taking the root out changes the current item; the raised flag keeps that from being reported
    // as a selection.
    m_filling = true;
    while (QTreeWidgetItem* top = takeTopLevelItem(0)) {
        // Children first, each told about as it goes.
        const std::function<void(QTreeWidgetItem*)> drop = [&](QTreeWidgetItem* node) {
            // Deleting a child takes it out of its parent, so child 0 is another node on each turn
            // and the loop ends.
            while (node->childCount() > 0)
                drop(node->child(0));
            node->setData(0, ItemRole, QVariant());
            if (OnDeleting)
                OnDeleting(node);
            delete node;
        };
        drop(top);
    }
    m_filling = filling;
}

// The root is selected silently while m_filling is raised, and a single report follows once the
// tree is complete. The flag also stops a second fill from starting inside the first.
void TFolderView::fillRoot()
{
    if (m_filling)
        return;
    m_filling = true;
    deleteAllNodes();
    auto* root = new QTreeWidgetItem;
    m_settingText = true;
    root->setText(0, ShellNamespace::displayName(ItemIdList(), ShellName::InFolder));
    root->setIcon(0, ShellNamespace::icon(ItemIdList()));
    setItemOf(root, ItemIdList());
    m_settingText = false;
    addTopLevelItem(root);
    setCurrentItem(root);
    m_current = root;
    fillChildren(root);
    root->setExpanded(true);
    m_filling = false;
    reportSelection();
}

void TFolderView::ensureFilled(QTreeWidgetItem* node)
{
    if (node && !node->data(0, FilledRole).toBool())
        fillChildren(node);
}

// Builds the subfolder nodes detached from the tree, sorts them by the folder's own order and adds
// them in one go. A folder that cannot be bound or read sends the selection back to the previous
// node and stays unmarked, so a later expansion tries again.
void TFolderView::fillChildren(QTreeWidgetItem* node)
{
    const auto folder = folderOf(node);
    const auto items = folder ? folder->enumerate(ShellEnum::Folders | ShellEnum::IncludeHidden) : std::nullopt;
    if (!items) {
        SelectPrevious();
        return;
    }
    TWaitCursor busy;
    UpdateBracket bracket(this);
    const bool filling = m_filling, settingText = m_settingText;
    m_filling = true;
    m_settingText = true;
    node->setData(0, FilledRole, true);
    QList<QTreeWidgetItem*> children;
    for (const ItemIdList& item : *items) {
        auto* child = new QTreeWidgetItem;
        child->setFlags(child->flags() | Qt::ItemIsEditable);
        child->setText(0, folder->displayName(item, ShellName::InFolder).value_or(QString()));
        child->setIcon(0, ShellNamespace::icon(folder->absolute() + item));
        setItemOf(child, item);
        const quint32 attributes = folder->attributes(item, ShellAttr::HasSubfolder).value_or(0);
        // The expansion mark comes from an attribute, so the child's own folder need not be read
        // yet. If the attribute cannot be had, the child shows no mark.
        child->setChildIndicatorPolicy((attributes & ShellAttr::HasSubfolder)
                                           ? QTreeWidgetItem::ShowIndicator
                                           : QTreeWidgetItem::DontShowIndicator);
        children.append(child);
    }
    std::stable_sort(children.begin(), children.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return folder->compare(itemOf(a), itemOf(b)) < 0;
    });
    node->addChildren(children);
    if (children.isEmpty())
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    m_settingText = settingText;
    m_filling = filling;
}

// Reads the parent's children first if needed, so a match is found even under a node that was
// never expanded. Items are matched by the folder's comparison, not by their bytes.
QTreeWidgetItem* TFolderView::childMatching(QTreeWidgetItem* parent, const ItemIdList& item)
{
    if (!parent)
        return nullptr;
    ensureFilled(parent);
    const auto folder = folderOf(parent);
    if (!folder)
        return nullptr;
    for (int i = 0; i < parent->childCount(); ++i)
        if (folder->compare(itemOf(parent->child(i)), item) == 0)
            return parent->child(i);
    return nullptr;
}

// Walks down one item per level: a list of three items asks the root, then its child, then its
// grandchild, and an empty list gives the root. The answer is null as soon as a level has no
// match, though the nodes expanded so far stay open.
QTreeWidgetItem* TFolderView::FindNode(const ItemIdList& absolute)
{
    QTreeWidgetItem* node = topLevelItem(0);
    if (!node)
        return nullptr;
    node->setExpanded(true);
    const int n = absolute.count();
    for (int i = 0; i < n && node; ++i) {
        ensureFilled(node);
        node->setExpanded(true);
        node = childMatching(node, absolute.item(i));
    }
    return node;
}

void TFolderView::SetSelectedPath(const QString& path)
{
    // Longer paths are refused whole: a path cut short could name another folder.
    if (path.size() > ShellNamespace::MaxPathChars)
        return;
    const auto list = ShellNamespace::parse(path);
    if (!list)
        return;
    if (QTreeWidgetItem* node = FindNode(*list)) {
        setCurrentItem(node);
        scrollTo(indexFromItem(node));
    }
}

void TFolderView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Column width and scroll range must be up to date first, or the bar would hold the new value
    // within an old range.
    resizeColumnToContents(0);
    updateGeometries();
    QTreeWidget::scrollTo(index, hint);
    // Qt scrolls a column wider than the view to its start: the name of a deep folder would
    // stay off to the right. Its branch mark and name come into view instead.
    const QRect item = visualRect(index);
    if (!item.isValid())
        return;
    const int room = viewport()->width();
    if (item.left() < indentation() || item.left() > room / 2) {
        QScrollBar* bar = horizontalScrollBar();
        // Puts the name one indentation from the left edge. In a view 200 wide with an indentation
        // of 20, a name at 300 is past the middle, so the bar moves by 280 and the name lands on
        // 20; a name at 5 moves it back by 15.
        bar->setValue(bar->value() + item.left() - indentation());
    }
}

QString TFolderView::GetSelectedPath() const
{
    const QTreeWidgetItem* node = currentItem();
    if (!node)
        return {};
    if (!node->parent())
        return ShellNamespace::desktopPath();
    return ShellNamespace::displayName(AbsoluteList(node), ShellName::ForParsing);
}

// Keeps the link one to one from both ends: the old list forgets this tree, and a list taken from
// another tree makes that tree forget it. The destructors rely on this to clear the right pointer.
// The list is not filled here but at the next reported selection.
void TFolderView::SetFileView(TFileView* view)
{
    if (m_fileView == view)
        return;
    if (m_fileView)
        m_fileView->m_folderView = nullptr;
    m_fileView = view;
    if (view) {
        if (view->m_folderView && view->m_folderView != this)
            view->m_folderView->m_fileView = nullptr;
        view->m_folderView = this;
    }
}

void TFolderView::selectionChanged(QTreeWidgetItem* current)
{
    m_previous = m_current;
    m_current = current;
    if (!m_filling)
        reportSelection();
}

void TFolderView::reportSelection()
{
    if (m_current && m_fileView)
        m_fileView->SetFolder(AbsoluteList(m_current));
    if (m_change)
        m_change();
}

void TFolderView::SelectPrevious()
{
    if (m_previous && m_previous != currentItem())
        setCurrentItem(m_previous);
}

// Asks the parent folder to rename the item after its label was edited. The name shown afterwards
// is read back from the folder, as it may differ from what was typed. Nodes below need no change:
// their items are relative, so their absolute lists pick up the new one.
void TFolderView::renamed(QTreeWidgetItem* node, int column)
{
    if (m_settingText || column != 0 || !node || !node->parent())
        return;
    const auto folder = folderOf(node->parent());
    const ItemIdList old = itemOf(node);
    const auto renamedItem = folder ? folder->setName(old, node->text(0)) : std::nullopt;
    if (!renamedItem) {
        // Refused: the old name comes back.
        setNodeText(node, folder ? folder->displayName(old, ShellName::Normal).value_or(QString()) : QString());
        return;
    }
    setItemOf(node, *renamedItem);
    setNodeText(node, folder->displayName(*renamedItem, ShellName::Normal).value_or(QString()));
}

// Setting the current item fills the linked file list at once, so the rows that list held before
// are gone when this returns.
void TFolderView::SelectChild(const ItemIdList& item)
{
    UpdateBracket bracket(this);
    if (QTreeWidgetItem* child = childMatching(currentItem(), item)) {
        currentItem()->setExpanded(true);
        setCurrentItem(child);
    }
}

// Follows a rename the file list has already carried out. Item and text are both set under
// m_settingText, so the folder is not asked to rename a second time.
void TFolderView::RenameChild(const ItemIdList& oldItem, const ItemIdList& newItem)
{
    QTreeWidgetItem* child = childMatching(currentItem(), oldItem);
    if (!child)
        return;
    const auto folder = folderOf(currentItem());
    setItemOf(child, newItem);
    if (folder)
        setNodeText(child, folder->displayName(newItem, ShellName::Normal).value_or(QString()));
}

void TFolderView::mousePressEvent(QMouseEvent* event)
{
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !m_dropSource)
        return;
    runGuarded([&] {
        QTreeWidgetItem* node = itemAt(event->position().toPoint());
        if (!node || !node->parent())
            return;
        const auto folder = folderOf(node->parent());
        if (folder)
            m_dropSource->DoDrag(window(), &*folder, 1, itemOf(node));
    });
}

// The menu is for the node under the pointer, which need not be the current one. The root has no
// parent folder to take it from and gets none.
void TFolderView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::RightButton || !m_contextMenu)
        return;
    runGuarded([&] {
        const QPoint at = event->position().toPoint();
        QTreeWidgetItem* node = itemAt(at);
        if (!node || !node->parent())
            return;
        const auto folder = folderOf(node->parent());
        if (folder)
            m_contextMenu->Popup(window(), &*folder, viewport()->mapToGlobal(at), 1, itemOf(node));
    });
}

// ---------------------------------------------------------------------------------------------
// File list

TFileView::TFileView(QWidget* parent) : QTreeWidget(parent)
{
    resize(200, 200);
    setRootIsDecorated(false);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setHeaderLabels({QStringLiteral("名前"), QStringLiteral("ｻｲｽﾞ"), QStringLiteral("ﾌｧｲﾙの種類"),
                     QStringLiteral("更新日時")});
    static constexpr int Widths[] = {120, 60, 120, 120};
    for (int c = 0; c < 4; ++c)
        setColumnWidth(c, Widths[c]);
    headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this,
            [this](int column) { runGuarded([&] { ColumnClick(column); }); });
    // Opening a folder refills this list, so it runs after Qt is done with the click.
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) {
        // The item is copied now, since the row may be deleted before the queued call runs.
        const ItemIdList item = ItemOf(row);
        QMetaObject::invokeMethod(
            this, [this, item] { runGuarded([&] { OpenItem(item); }); }, Qt::QueuedConnection);
    });
    connect(this, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* row, int column) { runGuarded([&] { renamed(row, column); }); });
}

TFileView::~TFileView()
{
    if (m_folderView)
        m_folderView->m_fileView = nullptr;
}

// An empty mask is ignored and the earlier one stays. A new mask counts from the next fill.
void TFileView::SetMask(const QStringList& mask)
{
    if (!mask.isEmpty())
        m_mask = mask;
}

ItemIdList TFileView::ItemOf(const QTreeWidgetItem* row)
{
    return row ? listFrom(row->data(0, ItemRole)) : ItemIdList();
}

void TFileView::SetFolder(const ItemIdList& absolute)
{
    m_absolute = absolute;
    m_folder = ShellNamespace::bind(absolute);
    if (!m_folder)
        m_folder = ShellNamespace::desktop();
    Fill();
}

// Folders pass whatever the mask. A file passes when its name from the last dot on equals a mask
// entry, regardless of case: a.tar.gz is looked up as .GZ, so entries need their dot. With a mask
// set, a file without a dot is left out. The folder must be bound before this is called.
bool TFileView::listed(const ItemIdList& item, quint32 attributes) const
{
    if ((attributes & ShellAttr::Folder) || m_mask.isEmpty())
        return true;
    const QString parsing = m_folder->displayName(item, ShellName::ForParsing).value_or(QString());
    const QString name = parsing.mid(parsing.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString extension = name.mid(dot).toUpper();
    for (const QString& accepted : m_mask)
        if (accepted.toUpper() == extension)
            return true;
    return false;
}

void TFileView::Fill()
{
    if (!m_folder)
        return;
    // The folder is read before the old rows are cleared, so a failure does not empty the list;
    // the tree, if there is one, steps back to the node selected before.
    const auto items = m_folder->enumerate(ShellEnum::Folders | ShellEnum::NonFolders | ShellEnum::IncludeHidden);
    if (!items) {
        if (m_folderView)
            m_folderView->SelectPrevious();
        return;
    }
    std::fill(std::begin(m_direction), std::end(m_direction), 1);
    TWaitCursor busy;
    UpdateBracket bracket(this);
    m_settingText = true;
    clear();
    for (const ItemIdList& item : *items) {
        const quint32 attributes = m_folder->attributes(item, ShellAttr::Folder | ShellAttr::Link).value_or(0);
        if (!listed(item, attributes))
            continue;
        auto* row = new QTreeWidgetItem;
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        row->setText(0, m_folder->displayName(item, ShellName::InFolder).value_or(QString()));
        row->setData(0, ItemRole, item.bytes());
        const QIcon icon = ShellNamespace::icon(m_absolute + item);
        row->setIcon(0, (attributes & ShellAttr::Link) ? WithOverlay(icon, ShellOverlay::Link) : icon);
        // Size and time of entries on disk; other items have none.
        QString size, date;
        const auto data = ShellItem::fromList(item);
        if (data && data->kind == ShellItem::Entry) {
            // Whole kilobytes plus one, so that even an empty file shows 1KB; 64-bit, so
            // files past 4 GiB show their size.
            size = QString::asprintf("%8lld%s", qlonglong(data->size / 1024 + 1), "KB");
            date = QDateTime::fromMSecsSinceEpoch(data->mtimeNs / 1000000)
                       .toLocalTime()
                       .toString(QStringLiteral("yy/MM/dd hh:mm"));
        }
        row->setText(1, size);
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(2, ShellNamespace::typeName(m_absolute + item));
        row->setText(3, date);
        addTopLevelItem(row);
    }
    m_settingText = false;
    sortBy(0);
}

// Takes all rows out, sorts them and adds them back, which also drops the selection. Equal rows
// keep their earlier order in either direction.
void TFileView::sortBy(int column)
{
    if (column < 0 || column > 3 || !m_folder)
        return;
    const int direction = m_direction[column];
    QList<QTreeWidgetItem*> rows;
    while (topLevelItemCount() > 0)
        rows.append(takeTopLevelItem(0));
    std::stable_sort(rows.begin(), rows.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        // Sizes and dates are compared as text. Sizes are padded to eight places, so 9KB starts
        // with one more space than 10KB and sorts before it; dates run from year to minute, which
        // orders them within one century. Rows without a size or date have empty text and come
        // first when ascending.
        const int c = column == 0 ? m_folder->compare(ItemOf(a), ItemOf(b))
                                  : QString::compare(a->text(column), b->text(column));
        return c * direction < 0;
    });
    addTopLevelItems(rows);
}

// Flips the direction before sorting. A fill sets every direction to 1 and sorts by name, so the
// first click on a column gives descending order and the second ascending.
void TFileView::ColumnClick(int column)
{
    if (column < 0 || column > 3)
        return;
    m_direction[column] = -m_direction[column];
    sortBy(column);
}

void TFileView::OpenRow(QTreeWidgetItem* row)
{
    if (row)
        OpenItem(ItemOf(row));
}

// A folder goes to the linked tree, whose new selection comes back to fill this list. Without a
// tree, or when the attributes cannot be read, the item is opened like a file, provided
// FileExecute is set.
void TFileView::OpenItem(const ItemIdList& item)
{
    if (item.isEmpty() || !m_folder)
        return;
    const quint32 attributes =
        m_folder->attributes(item, ShellAttr::Folder | ShellAttr::FileSysAncestor).value_or(0);
    if (attributes && m_folderView) {
        m_folderView->SelectChild(item);
    } else if (FileExecute) {
        const QByteArray path = m_folder->itemNativePath(item);
        if (!path.isEmpty())
            ShellVerbBackend::instance().open(QFile::decodeName(path));
    }
}

void TFileView::setRowText(QTreeWidgetItem* row, const QString& text)
{
    m_settingText = true;
    row->setText(0, text);
    m_settingText = false;
}

void TFileView::renamed(QTreeWidgetItem* row, int column)
{
    if (m_settingText || column != 0 || !row || !m_folder)
        return;
    const ItemIdList old = ItemOf(row);
    // Asked before the rename, as the old item may not name anything afterwards.
    const quint32 attributes = m_folder->attributes(old, ShellAttr::Folder | ShellAttr::FileSysAncestor).value_or(0);
    const auto renamedItem = m_folder->setName(old, row->text(0));
    if (!renamedItem) {
        setRowText(row, m_folder->displayName(old, ShellName::Normal).value_or(QString()));
        return;
    }
    if (attributes && m_folderView)
        m_folderView->RenameChild(old, *renamedItem);
    // Without the flag, storing the new item would come back here as another rename.
    m_settingText = true;
    row->setData(0, ItemRole, renamedItem->bytes());
    m_settingText = false;
    setRowText(row, m_folder->displayName(*renamedItem, ShellName::Normal).value_or(QString()));
}

// Each selected row is put in front of the earlier ones, so rows A, B and C come out as C, B, A
// with a count of 3. With nothing selected the list is empty and the count 0.
ItemIdList TFileView::selectedItems(int& count) const
{
    ItemIdList joined;
    count = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = topLevelItem(i);
        if (row->isSelected()) {
            joined = ItemOf(row) + joined;
            ++count;
        }
    }
    return joined;
}

void TFileView::mousePressEvent(QMouseEvent* event)
{
    // Qt goes first, so that the selection is already updated for this press when it is collected;
    // the whole selection is dragged.
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !m_dropSource || !m_folder)
        return;
    runGuarded([&] {
        int count = 0;
        const ItemIdList items = selectedItems(count);
        if (count > 0)
            m_dropSource->DoDrag(window(), &*m_folder, count, items);
    });
}

void TFileView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::RightButton || !m_contextMenu || !m_folder)
        return;
    runGuarded([&] {
        int count = 0;
        const ItemIdList items = selectedItems(count);
        // The menu serves the whole selection, not just the row under the pointer.
        if (count > 0)
            m_contextMenu->Popup(window(), &*m_folder, viewport()->mapToGlobal(event->position().toPoint()), count,
                                 items);
    });
}
