/*
 * Shows the shell namespace as a tree whose nodes read their children when first opened, and
 * passes the chosen folder on to a linked list. Each node stores just its own item; AbsoluteList
 * joins these to the base folder, and binding, comparing, renaming and dropping start from the
 * result. A selection runs from currentChanged, at once or through the timer, to deliverSelection,
 * which updates m_current and the list. Changes on disk come back as events, wait on the same
 * timer and end in RefreshTree, which matches the filled nodes with the folders. While m_fillLock
 * is above zero, selection changes are neither announced nor delivered, and m_settingText tells
 * the program's own text changes from a user's edit.
 */
#include "components/ShellTree.h"

#include "base/Helpers.h"
#include "components/ShellDragDrop.h"
#include "components/ShellOverlays.h"
#include "components/ShellList.h"
#include "components/ShellWheel.h"
#include "platform/Application.h"
#include "platform/ChangeHandlerThread.h"
#include "platform/ShellUtils.h"
#include "platform/ShellVerbs.h"
#include "platform/TickSource.h"
#include "platform/UserPrompts.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

constexpr int ItemRole = Qt::UserRole;       // the node's item, relative to its parent's folder
constexpr int ShellRole = Qt::UserRole + 1;  // a node of the namespace
constexpr int FilledRole = Qt::UserRole + 2; // its children were read
constexpr int NameRole = Qt::UserRole + 3;   // the name shown before an edit
constexpr int HiddenRole = Qt::UserRole + 4; // shown ghosted

// The clock starts with the first call, so a value has meaning only when compared with another one
// from here.
long long monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Bytes that can't be read as an item give an empty list, so callers have no error to handle.
ItemIdList itemOf(const QTreeWidgetItem* node)
{
    return ItemIdList::fromBytes(node->data(0, ItemRole).toByteArray()).value_or(ItemIdList());
}

} // namespace

TPTCustomShellTree::TPTCustomShellTree(QWidget* parent) : TPTCustomTreeView(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    m_timer = TickSource::instance().createTimer();
    m_timer->setHandler([this] { timerFired(); });
    // The old selection belonged to the old base, so it is dropped before the nodes are built
    // again.
    m_base.OnChange = [this] {
        m_current.Clear();
        if (m_options & ptstoAutoFill)
            Rebuild();
    };
    // The tree also sets m_current itself, with m_fillLock raised; the test keeps that from coming
    // back as a new selection. Before the first fill there is nothing to select in, and Rebuild
    // picks up m_current later.
    m_current.OnChange = [this] {
        if (m_fillLock == 0 && topLevelItemCount())
            SelectPidl(m_current.GetPidl().value_or(ItemIdList()));
    };
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { runGuarded([&] { currentChanged(node); }); });
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* node) { runGuarded([&] { ensureFilled(node); }); });
    // Qt sends itemChanged for program changes as well as for edits, so text set by the tree is
    // screened out here and the rest in itemEdited.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) {
        if (!m_settingText)
            runGuarded([&] { itemEdited(node); });
    });
    DeviceChangeHandler().AddHandler(this, [this](int code) { deviceChanged(code); });
    SetOptions(DefaultOptions);
    // The first fill waits for the event loop, so the program can still set the base, options and
    // handlers after construction.
    QCoreApplication::postEvent(this, new ShellEvent(ShellEvents::FillLater));
}

TPTCustomShellTree::~TPTCustomShellTree()
{
    DeviceChangeHandler().RemoveHandler(this);
    m_dropBinding.reset();
    m_thread.reset();
    // With the lock raised, a selection change during teardown can't start the timer or reach the
    // list.
    ++m_fillLock;
    if (m_list)
        m_list->SetTree(nullptr);
}

void TPTCustomShellTree::SetOptions(quint32 options)
{
    const quint32 old = m_options;
    m_options = options;
    if (options & ptstoOleDrop) {
        if (!m_dropBinding)
            m_dropBinding = std::make_unique<DropTargetBinding>(viewport(), static_cast<DropTarget*>(this));
    } else {
        m_dropBinding.reset();
    }
    // Watches change only when this bit flips. Options that decide which items appear, such as
    // ptstoShowHidden, are read while folders are enumerated, so they show at the next fill or
    // refresh and not here.
    if ((old ^ options) & ptstoDynamicRefresh) {
        if (options & ptstoDynamicRefresh)
            watchFolders();
        else if (m_thread)
            m_thread->RemoveAllWatches();
    }
}

void TPTCustomShellTree::SetShellList(TPTCustomShellList* list)
{
    if (m_list == list)
        return;
    if (m_list)
        m_list->SetTree(nullptr);
    m_list = list;
    if (list) {
        list->SetTree(this);
        // A list linked late gets the current folder now instead of waiting for the next
        // selection.
        if (QTreeWidgetItem* node = currentItem(); node && IsShellNode(node))
            list->ShowFolder(AbsoluteList(node));
    }
}

bool TPTCustomShellTree::IsShellNode(const QTreeWidgetItem* node)
{
    return node && node->data(0, ShellRole).toBool();
}

quint32 TPTCustomShellTree::enumFlags() const
{
    quint32 flags = ShellEnum::Folders;
    if (m_options & ptstoShowHidden)
        flags |= ShellEnum::IncludeHidden;
    if (m_options & ptstoIncludeNonFolders)
        flags |= ShellEnum::NonFolders;
    return flags;
}

// Climbs from the node to just below the root, then appends the items to the base folder's list in
// top-down order. For a node two levels below the root that is base + parent's item + own item;
// for the root the chain is empty and the base list comes back. Since nothing absolute is stored,
// renaming a node also corrects the lists of all nodes below it.
ItemIdList TPTCustomShellTree::AbsoluteList(const QTreeWidgetItem* node) const
{
    QList<const QTreeWidgetItem*> chain;
    for (const QTreeWidgetItem* n = node; n && n->parent(); n = n->parent())
        chain.prepend(n);
    ItemIdList result = const_cast<TPTShellLocator&>(m_base).GetPidl().value_or(ItemIdList());
    for (const QTreeWidgetItem* n : chain)
        result = result + itemOf(n);
    return result;
}

std::optional<ShellFolder> TPTCustomShellTree::NodeFolder(const QTreeWidgetItem* node) const
{
    if (!IsShellNode(node))
        return std::nullopt;
    return ShellNamespace::bind(AbsoluteList(node));
}

// The root has no parent node, so its parent folder is found by dropping the last step of its
// absolute list. There is no result when that list has no ancestor.
std::optional<ShellFolder> TPTCustomShellTree::ParentFolder(const QTreeWidgetItem* node) const
{
    if (!IsShellNode(node))
        return std::nullopt;
    if (node->parent())
        return NodeFolder(node->parent());
    const auto parent = AbsoluteList(node).ancestor(1);
    return parent ? ShellNamespace::bind(*parent) : std::nullopt;
}

// Keeps the text and NameRole equal, which itemEdited relies on to tell a real edit and to restore
// the old name. The flag is put back to its former value and not simply cleared, so calls may nest
// inside a guarded stretch.
void TPTCustomShellTree::setText(QTreeWidgetItem* node, const QString& text)
{
    const bool was = m_settingText;
    m_settingText = true;
    node->setText(0, text);
    node->setData(0, NameRole, text);
    m_settingText = was;
}

// ---------------------------------------------------------------------------------------------
// Filling

void TPTCustomShellTree::Rebuild()
{
    if (busy()) {
        m_refreshWanted = true;
        return;
    }
    TWaitCursor hourglass;
    // clear() can change the current node; under the lock that neither calls OnChange nor reaches
    // the list.
    ++m_fillLock;
    m_timer->stop();
    m_timerTag = 0;
    clear();
    --m_fillLock;
    const auto folder = ShellNamespace::bind(m_base.GetPidl().value_or(ItemIdList()));
    fillNode(folder ? *folder : ShellNamespace::desktop(), nullptr);
    const auto current = m_current.GetPidl();
    if (current && !current->isEmpty()) {
        SelectPidl(*current);
    } else if (QTreeWidgetItem* root = RootNode()) {
        // Without this the root's folder would reach a linked list only after the selection delay.
        m_immediate = true;
        setCurrentItem(root);
    }
    // A selection still waiting on the timer is delivered now, so m_current and the list are up to
    // date when Rebuild returns.
    if (m_timerTag == 1)
        timerFired();
    if (m_options & ptstoDynamicRefresh)
        watchFolders();
}

// Reads a folder's items into a node, or first creates the root when node is null. The caller must
// pass the folder that belongs to the node, as the children's items are stored relative to it.
void TPTCustomShellTree::fillNode(const ShellFolder& folder, QTreeWidgetItem* node)
{
    if (OnFillStart)
        OnFillStart();
    // The destructor calls OnFillComplete on each way out, so it follows OnFillStart even when the
    // folder can't be read.
    struct Complete {
        TPTCustomShellTree* tree;
        ~Complete()
        {
            if (tree->OnFillComplete)
                tree->OnFillComplete();
        }
    } complete{this};
    const bool isRoot = !node;
    if (isRoot) {
        node = new QTreeWidgetItem;
        const ItemIdList absolute = folder.absolute();
        node->setData(0, ShellRole, true);
        node->setIcon(0, ShellNamespace::icon(absolute));
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        m_settingText = true;
        addTopLevelItem(node);
        m_settingText = false;
        setText(node, GetAbsPidlDisplayName(absolute));
        if (OnInsertItem)
            OnInsertItem(node);
    }
    // FilledRole is set only after a successful read; after a failed one the next expansion tries
    // again.
    const auto items = folder.enumerate(enumFlags());
    if (!items)
        return;  // the node keeps its button
    node->setData(0, FilledRole, true);
    for (const ItemIdList& item : *items)
        addShellItem(folder, item, node);
    // The button was a guess from the attributes; once the folder is read and has nothing to show,
    // it goes.
    if (node->childCount() == 0)
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    sortChildren(node);
    // FilledRole is already set, so the expansion signal does not read the folder a second time.
    if (isRoot)
        node->setExpanded(true);
}

// Adds one item under a parent, or returns null if its attributes can't be read, it is virtual and
// such items are off, or OnAddItem refuses it. The node goes to the end; callers that need order
// run sortChildren afterwards.
QTreeWidgetItem* TPTCustomShellTree::addShellItem(const ShellFolder& folder, const ItemIdList& item,
                                                  QTreeWidgetItem* parent)
{
    const quint32 asked = ShellAttr::HasSubfolder | ShellAttr::FileSystem | ShellAttr::Folder
        | ShellAttr::FileSysAncestor | ShellAttr::Hidden | ShellAttr::Link | ShellAttr::Share | ShellAttr::CanRename;
    const auto attributes = folder.attributes(item, asked);
    if (!attributes)
        return nullptr;
    const quint32 a = *attributes;
    if (!(m_options & ptstoVirtualFolders) && !(a & (ShellAttr::FileSystem | ShellAttr::FileSysAncestor)))
        return nullptr;
    bool allow = true;
    if (OnAddItem)
        OnAddItem(folder, item, a, allow);
    if (!allow)
        return nullptr;
    auto* node = new QTreeWidgetItem;
    node->setData(0, ShellRole, true);
    node->setData(0, ItemRole, item.bytes());
    node->setData(0, HiddenRole, bool(a & ShellAttr::Hidden));
    // With folders only, a button needs both bits: a folder holding nothing but files would open
    // to nothing. With files shown, either bit will do, since any folder may have something to
    // list.
    const bool button = (m_options & ptstoIncludeNonFolders)
        ? (a & (ShellAttr::Folder | ShellAttr::HasSubfolder)) != 0
        : ((a & ShellAttr::Folder) && (a & ShellAttr::HasSubfolder));
    node->setChildIndicatorPolicy(button ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
    // Nodes whose item can't be renamed lack the editable flag; the rename key and the context
    // menu both test it.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (a & ShellAttr::CanRename)
        flags |= Qt::ItemIsEditable;
    node->setFlags(flags);
    m_settingText = true;
    parent->addChild(node);
    m_settingText = false;
    setText(node, folder.displayName(item, ShellName::InFolder).value_or(QString()));
    node->setIcon(0, WithOverlay(ShellNamespace::icon(folder.absolute() + item), OverlayOf(a)));
    if (OnInsertItem)
        OnInsertItem(node);
    return node;
}

void TPTCustomShellTree::sortChildren(QTreeWidgetItem* node)
{
    const auto folder = NodeFolder(node);
    if (!folder || node->childCount() < 2)
        return;
    const bool was = m_settingText;
    m_settingText = true;
    QList<QTreeWidgetItem*> children = node->takeChildren();
    // The order is the folder's own comparison of items, not that of the shown texts. The sort is
    // stable, so items that compare equal stay in the order they were added.
    std::stable_sort(children.begin(), children.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        if (!IsShellNode(a) || !IsShellNode(b))
            return false;
        return folder->compare(itemOf(a), itemOf(b)) < 0;
    });
    node->addChildren(children);
    m_settingText = was;
}

// Reads a node's children once. Both expansion and SelectPidl come through here, and a filled node
// returns at once, so calling it again costs little.
void TPTCustomShellTree::ensureFilled(QTreeWidgetItem* node)
{
    if (!IsShellNode(node) || node->data(0, FilledRole).toBool())
        return;
    const auto folder = NodeFolder(node);
    if (!folder)
        return;
    TWaitCursor hourglass;
    fillNode(*folder, node);
    // Watches cover filled nodes only, so a newly read folder needs the set built anew.
    if ((m_options & ptstoDynamicRefresh) && m_fillLock == 0)
        watchFolders();
}

// ---------------------------------------------------------------------------------------------
// Selection

void TPTCustomShellTree::mousePressEvent(QMouseEvent* event)
{
    // A click delivers the folder at once.
    m_immediate = true;
    m_pressPos = event->position().toPoint();
    m_pressNode = itemAt(m_pressPos);
    // The base handler may change the current node, so m_immediate has to be set before it for
    // currentChanged to see it.
    TPTCustomTreeView::mousePressEvent(event);
}

// Handles a new current node in one of three ways. Under the lock just m_current follows, without
// OnChange. With m_immediate set or no list linked, the folder is delivered at once. Otherwise, as
// when moving by keys, it waits on the timer, so a list need not be filled for nodes merely passed
// over.
void TPTCustomShellTree::currentChanged(QTreeWidgetItem* node)
{
    if (m_fillLock > 0) {
        if (IsShellNode(node)) {
            ++m_fillLock;
            m_current.SetPidl(AbsoluteList(node));
            --m_fillLock;
        }
        return;
    }
    if (OnChange)
        OnChange();
    if (!IsShellNode(node))
        return;
    if (m_immediate || !m_list) {
        deliverSelection();
    } else {
        m_timerTag = 1;
        m_timer->start(SelectionDelayMs);
    }
}

// Delivers whichever node is current now, which may not be the one that started the timer.
// m_immediate counts for one delivery and is used up here.
void TPTCustomShellTree::deliverSelection()
{
    m_immediate = false;
    QTreeWidgetItem* node = currentItem();
    if (!IsShellNode(node))
        return;
    const ItemIdList absolute = AbsoluteList(node);
    // Setting m_current and the list's folder can call back into the tree; the lock makes
    // SelectPidl return at once then.
    ++m_fillLock;
    m_current.SetPidl(absolute);
    if (m_list)
        m_list->ShowFolder(absolute);
    --m_fillLock;
}

// Walks down from the root one item at a time, reading and opening folders on the way. With a base
// of 1 item and a target of 3, the loop runs for i = 1 and 2: the first child is opened, the
// second is just selected. A target no longer than the base selects the root.
void TPTCustomShellTree::SelectPidl(const ItemIdList& absolute)
{
    if (m_fillLock > 0)
        return;
    QTreeWidgetItem* node = RootNode();
    if (!node)
        return;
    m_immediate = true;
    const int baseCount = m_base.GetPidl().value_or(ItemIdList()).count();
    ensureFilled(node);
    node->setExpanded(true);
    const int count = absolute.count();
    for (int i = baseCount; i < count; ++i) {
        const auto folder = NodeFolder(node);
        // On failure the walk stops, and the deepest node reached is selected.
        if (!folder) {
            QApplication::beep();
            break;
        }
        ensureFilled(node);
        const ItemIdList item = absolute.item(i);
        QTreeWidgetItem* child = nullptr;
        for (int c = 0; c < node->childCount() && !child; ++c)
            if (IsShellNode(node->child(c)) && folder->compare(itemOf(node->child(c)), item) == 0)
                child = node->child(c);
        // The enumeration may have left the item out, a hidden one for example, so it is added on
        // demand. The filters in addShellItem still apply and may refuse it.
        if (!child)
            child = addShellItem(*folder, item, node);
        if (!child) {
            QApplication::beep();
            break;
        }
        node = child;
        if (i + 1 < count)
            node->setExpanded(true);
    }
    // If this changes the current node, currentChanged delivers it and clears m_immediate. A flag
    // still set afterwards means the node was current already.
    setCurrentItem(node);
    scrollToItem(node);
    // The same node again still reaches the list.
    if (m_immediate)
        deliverSelection();
}

// Sets only m_current; the node is then found through its OnChange handler, which calls
// SelectPidl.
void TPTCustomShellTree::SetSelectedPath(const QString& path)
{
    if (m_fillLock == 0)
        m_current.SetPath(path);
}

QString TPTCustomShellTree::GetSelectedPath() const
{
    QTreeWidgetItem* node = currentItem();
    return IsShellNode(node) ? ShellNamespace::path(AbsoluteList(node)) : QString();
}

void TPTCustomShellTree::SelectParentFolder(int levels)
{
    QTreeWidgetItem* node = currentItem();
    if (!node || !node->parent())
        return;
    // The climb ends at the root however many levels are asked for: 5 levels from a node at depth
    // 2 give the root.
    for (int i = 0; i < levels && node->parent(); ++i)
        node = node->parent();
    m_immediate = true;
    setCurrentItem(node);
}

// One timer serves two jobs: tag 1 delivers a selection, tag 2 refreshes the tree. The tag is
// taken and cleared before the work starts, because that work may set a tag of its own.
void TPTCustomShellTree::timerFired()
{
    const int tag = m_timerTag;
    m_timer->stop();
    m_timerTag = 0;
    runGuarded([&] {
        if (tag == 1)
            deliverSelection();
        else if (tag == 2)
            RefreshTree();
    });
}

// ---------------------------------------------------------------------------------------------
// Watching and refreshing

bool TPTCustomShellTree::event(QEvent* e)
{
    return TPTCustomTreeView::event(e);
}

bool TPTCustomShellTree::RefreshWaiting() const
{
    return m_timer && m_timer->isActive();
}

void TPTCustomShellTree::customEvent(QEvent* event)
{
    const int type = int(event->type());
    if (type == ShellEvents::FillLater) {
        runGuarded([&] {
            // The program may have filled the tree before this event arrived; it is not built
            // twice.
            if ((m_options & ptstoAutoFill) && topLevelItemCount() == 0)
                Rebuild();
        });
    } else if (type == ShellEvents::ChangeNotify) {
        // The tree's own rename is reported back as a change too. m_ignoreNext swallows one such
        // notice, as the node is already up to date.
        if (m_ignoreNext || busy()) {
            m_ignoreNext = false;
            return;
        }
        m_timerTag = 2;
        // The wait lets changes that come close together share one refresh.
        m_timer->start(hasFocus() ? RefreshDelayFocusedMs : RefreshDelayUnfocusedMs);
    }
}

// Builds the whole set of watches anew from the filled nodes. It goes level by level from the
// root, so if the slots run out, the upper folders have theirs and the deepest go without. Call it
// after nodes were filled, added or removed.
void TPTCustomShellTree::watchFolders()
{
    if (!m_thread)
        m_thread = std::make_unique<TChangeHandlerThread>(this, ShellEvents::ChangeNotify);
    m_thread->RemoveAllWatches();
    const QList<QByteArray> mounts = MountTable::instance().mountPoints();
    // File names matter only when the tree shows files; otherwise changes to directories are
    // enough.
    const quint32 filter = TChangeHandlerThread::DirName
        | ((m_options & ptstoIncludeNonFolders) ? quint32(TChangeHandlerThread::FileName) : 0u);
    QList<QTreeWidgetItem*> pending;
    if (QTreeWidgetItem* root = RootNode())
        pending.append(root);
    while (!pending.isEmpty()) {
        QTreeWidgetItem* node = pending.takeFirst();
        if (!node->data(0, FilledRole).toBool())
            continue;
        for (int c = 0; c < node->childCount(); ++c)
            pending.append(node->child(c));
        const QByteArray path = ShellNamespace::nativePath(AbsoluteList(node));
        // Items without a place in the file system have no path to watch, but their children are
        // still visited.
        if (path.isEmpty())
            continue;
        // Removable volumes are not watched: a watch would keep them busy.
        QByteArray volume;
        // The longest matching mount point is the volume: for /media/usb/a both / and /media/usb
        // match, and the second wins. The added slash keeps /media/usb from matching /media/usb2.
        for (const QByteArray& m : mounts)
            if ((path == m || path.startsWith(m.endsWith('/') ? m : m + '/')) && m.size() > volume.size())
                volume = m;
        if (!volume.isEmpty() && MountTable::instance().isRemovable(volume))
            continue;
        // One folder that can't be watched is skipped; the loop ends only when all slots are in
        // use.
        if (!m_thread->AddWatch(QFile::decodeName(path), filter, false))
            if (m_thread->UsedSlots() >= TChangeHandlerThread::SlotCount)
                break;
    }
}

void TPTCustomShellTree::deviceChanged(int code)
{
    if (code != DeviceChange::Arrival && code != DeviceChange::RemoveComplete)
        return;
    // Volumes are read afresh on every enumeration: nothing is cached to drop first.
    RefreshTree();
}

// Brings the filled nodes in line with the folders while keeping the nodes that still exist. The
// current node is set aside first, because nodes are deleted on the way, and is chosen again
// afterwards. Node pointers held by a caller may be invalid after this call.
void TPTCustomShellTree::RefreshTree()
{
    if (busy()) {
        m_refreshWanted = true;
        return;
    }
    if (topLevelItemCount() == 0) {
        Rebuild();
        return;
    }
    ++m_refreshCount;
    TWaitCursor hourglass;
    if (OnFillStart)
        OnFillStart();
    QTreeWidgetItem* remembered = currentItem();
    ++m_fillLock;
    setCurrentItem(nullptr);
    // remembered goes in by reference: if its node is deleted, it comes back as the nearest node
    // that was kept.
    syncNode(RootNode(), remembered);
    --m_fillLock;
    // Choosing the node outside the lock makes a normal selection, so OnChange is called and the
    // linked list is shown its folder again.
    m_immediate = true;
    if (remembered)
        setCurrentItem(remembered);
    m_immediate = false;
    if (m_options & ptstoDynamicRefresh)
        watchFolders();
    if (OnFillComplete)
        OnFillComplete();
}

// Matches one filled node with its folder, then does the same for its children. With nodes A, B, C
// and items A, C, D, the first two matches are struck off the list, D is added and B is deleted.
// Unfilled nodes are left alone, since expanding them reads the folder anyway. If the folder can't
// be read, nothing is struck off and all its shell nodes go.
void TPTCustomShellTree::syncNode(QTreeWidgetItem* node, QTreeWidgetItem*& remembered)
{
    if (!IsShellNode(node) || !node->data(0, FilledRole).toBool())
        return;
    const auto folder = NodeFolder(node);
    const auto items = folder ? folder->enumerate(enumFlags()) : std::nullopt;
    TPTPidlList existing;
    if (folder)
        existing.CompareFolder = *folder;
    existing.DuplicatesMode = TPTPidlList::Accept;
    existing.SetSorted(true);
    for (int c = 0; c < node->childCount(); ++c)
        if (IsShellNode(node->child(c)))
            existing.AddObject(itemOf(node->child(c)), node->child(c));
    QList<ItemIdList> added;
    if (items) {
        for (const ItemIdList& item : *items) {
            const int at = existing.IndexOf(item);
            if (at >= 0)
                existing.Delete(at);
            else
                added.append(item);
        }
    }
    // What is left has gone.
    for (int i = existing.GetCount() - 1; i >= 0; --i) {
        auto* gone = static_cast<QTreeWidgetItem*>(existing.GetObject(i));
        // Deleting a node takes its whole subtree along, so the remembered node's ancestors are
        // checked too, and before the delete, while their pointers still hold.
        for (QTreeWidgetItem* n = remembered; n; n = n->parent())
            if (n == gone) {
                remembered = node;
                break;
            }
        delete gone;
    }
    if (folder) {
        // Items that addShellItem turned down earlier have no node, so they count as new at each
        // refresh and OnAddItem is asked about them again.
        for (const ItemIdList& item : added)
            addShellItem(*folder, item, node);
        if (!added.isEmpty())
            sortChildren(node);
    }
    node->setChildIndicatorPolicy(node->childCount() ? QTreeWidgetItem::ShowIndicator
                                                     : QTreeWidgetItem::DontShowIndicator);
    for (int c = 0; c < node->childCount(); ++c)
        syncNode(node->child(c), remembered);
}

void TPTCustomShellTree::runWanted()
{
    if (m_refreshWanted && !busy()) {
        m_refreshWanted = false;
        RefreshTree();
    }
}

// ---------------------------------------------------------------------------------------------
// Rename, verbs, keys, menu

void TPTCustomShellTree::itemEdited(QTreeWidgetItem* node)
{
    if (!IsShellNode(node) || !node->parent())
        return;
    // Changes of icon, flags or roles arrive here as well; with the text equal to NameRole there
    // is nothing to rename.
    const QString old = node->data(0, NameRole).toString();
    const QString text = node->text(0);
    if (text == old)
        return;
    const auto folder = ParentFolder(node);
    TWaitCursor hourglass;
    ++m_fillLock;
    // Set before the rename, since the notice it causes is meant to be ignored.
    m_ignoreNext = true;
    const auto renamed = folder ? folder->setName(itemOf(node), text) : std::nullopt;
    if (!renamed) {
        // Nothing changed on disk, so no notification is coming to be ignored.
        m_ignoreNext = false;
        setText(node, old);
        --m_fillLock;
        UserPrompts::instance().error(QStringLiteral("「%1」という名前は使えません").arg(text));
    } else {
        // The renamed item has a new identity. It must be stored before AbsoluteList is called
        // below, or m_current and the list would get the old name.
        node->setData(0, ItemRole, renamed->bytes());
        // The folder is asked for the name to show, which may differ from the text typed.
        setText(node, folder->displayName(*renamed, ShellName::InFolder).value_or(text));
        if (node == currentItem()) {
            m_current.SetPidl(AbsoluteList(node));
            if (m_list)
                m_list->ShowFolder(AbsoluteList(node));
        }
        --m_fillLock;
    }
    // A refresh may delete the node that is still being edited, so one that was put off runs only
    // after this signal has returned.
    QTimer::singleShot(0, this, [this] { runGuarded([this] { runWanted(); }); });
}

// Returns 0 when the verb ran, -1 when it failed and 1 when there is no node or it is the root.
// The tree is refreshed after success and failure alike, so node may be gone when this returns.
int TPTCustomShellTree::InvokeVerb(QTreeWidgetItem* node, const QString& verb)
{
    if (!IsShellNode(node) || !node->parent())
        return 1;
    const auto folder = ParentFolder(node);
    const auto menu = folder ? ShellContextMenu::forItems(*folder, {itemOf(node)}) : std::nullopt;
    const bool ok = menu && menu->invokeVerb(verb);
    RefreshTree();
    return ok ? 0 : -1;
}

void TPTCustomShellTree::keyPressEvent(QKeyEvent* event)
{
    runGuarded([&] {
        // While a name is being edited, the keys go to the base class, so Delete or Copy act on
        // the text and not on the item.
        if ((m_options & ptstoDefaultKeyHandling) && state() != QAbstractItemView::EditingState) {
            QTreeWidgetItem* node = currentItem();
            bool consumed = true;
            switch (MatchDefaultKey(*event)) {
            case DefaultKey::Rename:
                // The rename key counts as handled even if the node can't be renamed.
                if (node && (node->flags() & Qt::ItemIsEditable))
                    editItem(node, 0);
                break;
            case DefaultKey::Refresh: RefreshTree(); break;
            case DefaultKey::Cut: InvokeVerb(node, QStringLiteral("cut")); break;
            case DefaultKey::Copy: InvokeVerb(node, QStringLiteral("copy")); break;
            case DefaultKey::Paste: InvokeVerb(node, QStringLiteral("paste")); break;
            case DefaultKey::Delete: InvokeVerb(node, QStringLiteral("delete")); break;
            default: consumed = false; break;
            }
            if (consumed) {
                event->accept();
                return;
            }
        }
        TPTCustomTreeView::keyPressEvent(event);
    });
}

void TPTCustomShellTree::DoNodeContextMenu(QTreeWidgetItem* node, QPoint globalPos)
{
    QMenu* menu = PopupMenu;
    if (OnNodeContextMenu) {
        // The handler may put another menu in place of PopupMenu, or set it to null to show none.
        OnNodeContextMenu(node, globalPos, menu);
        if (!menu)
            return;
    }
    const auto folder = ParentFolder(node);
    // The root, and nodes whose parent folder can't be bound, get no shell menu, just the
    // program's own if there is one.
    if (!(m_options & ptstoContextMenus) || !node || !node->parent() || !folder) {
        if (menu)
            trackMenu(*menu, globalPos);
        return;
    }
    const ItemIdList item = itemOf(node);
    const auto shellMenu = ShellContextMenu::forItems(*folder, {item});
    if (!shellMenu)
        return;
    QMenu popup;
    // Ids from 1000 are shell verbs and those from 1 are Send To entries: 1000 + v invokes verb v,
    // and 3 means entries[2]. A closed menu without a choice falls through both ranges.
    shellMenu->fill(popup, 1000, (node->flags() & Qt::ItemIsEditable) != 0);
    const QStringList entries = SendToEntries();
    FillSendToMenus(popup, entries);
    // The node and the shell menu are still needed after the popup closes; a refresh asked for
    // meanwhile is made up by runWanted at the end.
    m_busy = true;
    const int id = trackMenu(popup, globalPos);
    m_busy = false;
    if (id == 1000 + ShellVerb::Rename) {
        editItem(node, 0);
    } else if (id >= 1000) {
        shellMenu->invoke(id - 1000);
        RefreshTree();
    } else if (id >= 1 && id <= entries.size()) {
        SendToEntry(entries[id - 1], QStringList{QFile::decodeName(folder->itemNativePath(item))});
    }
    runWanted();
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

void TPTCustomShellTree::mouseMoveEvent(QMouseEvent* event)
{
    if ((m_options & ptstoOleDrag) && (event->buttons() & Qt::LeftButton) && m_pressNode
        && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        QTreeWidgetItem* node = m_pressNode;
        // Cleared so that one press starts no more than one drag.
        m_pressNode = nullptr;
        runGuarded([&] { startDrag(node); });
        return;
    }
    TPTCustomTreeView::mouseMoveEvent(event);
}

void TPTCustomShellTree::startDrag(QTreeWidgetItem* node)
{
    if (!IsShellNode(node) || !node->parent())
        return;
    const auto folder = ParentFolder(node);
    if (!folder)
        return;
    const ItemIdList item = itemOf(node);
    const auto a = folder->attributes(item, ShellAttr::CanCopy | ShellAttr::CanMove | ShellAttr::CanLink);
    // If the attributes can't be read, all three actions are offered; otherwise just those the
    // item permits.
    Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    if (a) {
        allowed = {};
        if (*a & ShellAttr::CanCopy)
            allowed |= Qt::CopyAction;
        if (*a & ShellAttr::CanMove)
            allowed |= Qt::MoveAction;
        if (*a & ShellAttr::CanLink)
            allowed |= Qt::LinkAction;
    }
    m_dropHighlight = node;
    m_busy = true;
    const Qt::DropAction result = DragBridge::instance().runDrag(
        this, ShellData::dataObject(*folder, {item}), allowed,
        (allowed & Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction);
    m_busy = false;
    m_dropHighlight = nullptr;
    viewport()->update();
    // A drop that did something has probably changed the folders. The same refresh also settles
    // one put off during the drag, so its flag is cleared first.
    if (result != Qt::IgnoreAction || m_refreshWanted) {
        m_refreshWanted = false;
        RefreshTree();
    }
}

// Decides what a drop at the point would do, for dragOver and drop alike. node is set even when
// the answer is no, because dragOver also needs it to open closed nodes.
Qt::DropAction TPTCustomShellTree::dropAnswer(const QMimeData& data, const QPoint& point,
                                              Qt::KeyboardModifiers modifiers, Qt::DropActions possible,
                                              QTreeWidgetItem*& node)
{
    node = itemAt(point);
    if (!IsShellNode(node) || !node->parent())
        return Qt::IgnoreAction;
    const QString path = ShellNamespace::path(AbsoluteList(node));
    const auto files = DroppedFiles(data);
    // The target must be an existing directory and not one of the dragged files, as a folder can't
    // be dropped into itself.
    if (path.isEmpty() || !files || !QFileInfo(path).isDir() || files->contains(path))
        return Qt::IgnoreAction;
    return ChooseDropAction(path, *files, modifiers, possible & DroppedItemsEffect(data));
}

Qt::DropAction TPTCustomShellTree::dragEnter(const QMimeData& data, const QPoint& point,
                                             Qt::KeyboardModifiers modifiers, Qt::DropActions possible)
{
    // Forgets the last hover, so time spent on a node in an earlier drag doesn't count.
    m_hoverNode = nullptr;
    return dragOver(data, point, modifiers, possible);
}

Qt::DropAction TPTCustomShellTree::dragOver(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                            Qt::DropActions possible)
{
    QTreeWidgetItem* node = nullptr;
    const Qt::DropAction answer = dropAnswer(data, point, modifiers, possible, node);
    QTreeWidgetItem* highlight = answer != Qt::IgnoreAction ? node : nullptr;
    if (highlight != m_dropHighlight) {
        m_dropHighlight = highlight;
        viewport()->update();
    }
    // Resting over a closed node opens it.
    const long long now = monotonicMs();
    // The time runs from the first event over a node, and moving within it doesn't restart it.
    // Entered at 1000 ms, a node stays closed at 1399 and opens with the first event from 1400 on.
    if (node != m_hoverNode) {
        m_hoverNode = node;
        m_hoverStart = now;
    } else if (node && !node->isExpanded() && now - m_hoverStart >= 400) {
        runGuarded([&] { node->setExpanded(true); });
    }
    // Near the top or bottom edge the tree scrolls.
    if (point.y() < 20)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height() - 20)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    return answer;
}

void TPTCustomShellTree::dragLeave()
{
    m_dropHighlight = nullptr;
    m_hoverNode = nullptr;
    viewport()->update();
}

Qt::DropAction TPTCustomShellTree::drop(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                        Qt::DropActions possible)
{
    QTreeWidgetItem* node = nullptr;
    Qt::DropAction result = Qt::IgnoreAction;
    // The answer is worked out again for the final point and keys, not taken from the last
    // dragOver.
    if (dropAnswer(data, point, modifiers, possible, node) != Qt::IgnoreAction) {
        // The path is read before RefreshTree, which may delete the node.
        result = DropFilesInto(ShellNamespace::path(AbsoluteList(node)), data, modifiers, possible);
        RefreshTree();
    }
    dragLeave();
    return result;
}

void TPTCustomShellTree::customDrawItem(TPTCustomDraw& cd, QTreeWidgetItem* node)
{
    // The drop highlight comes before ghosting, so a hidden folder under the pointer is drawn as a
    // target.
    if (node && node == m_dropHighlight) {
        cd.setBackground(palette().highlight());
        cd.setTextColor(palette().color(QPalette::HighlightedText));
    } else if (node && node->data(0, HiddenRole).toBool()) {
        cd.setTextColor(palette().color(QPalette::Disabled, QPalette::Text));
    }
    TPTCustomTreeView::customDrawItem(cd, node);
}

// ---------------------------------------------------------------------------------------------
// Wheel

void TPTCustomShellTree::wheelEvent(QWheelEvent* event)
{
    // Accepted even if nothing scrolls, so the event doesn't travel on to the parent widget.
    event->accept();
    runGuarded([&] { HandleWheel(event); });
}

void TPTCustomShellTree::HandleWheel(QWheelEvent* event)
{
    // Scrolling comes last, when neither the handler nor another view has taken the event.
    // m_wheelRemainder is a member because it has to last from one event to the next.
    if (!WheelTakenBeforeScrolling(this, event, OnMouseWheel))
        ScrollByWheel(verticalScrollBar(), *event, m_wheelRemainder);
}
