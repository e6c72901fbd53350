/*
 * Fills a list view with the items of one shell folder and keeps it up to date, with renaming,
 * menus, keys and drag and drop on top. A new folder reaches the locator, whose change callback
 * leads to Fill, which binds the folder, filters and sorts its items and hands them to the model.
 * Later changes on disk arrive as posted events that start a timer, and the timer leads to
 * Refresh, which compares a new enumeration with the rows held and touches just the differences.
 * Work that comes while the list is busy is noted in one flag and made up for later. Column widths
 * live in file-wide variables, so they pass from folder to folder and from one list to the next.
 */
#include "components/ShellList.h"

#include "base/Helpers.h"
#include "components/ShellDragDrop.h"
#include "components/ShellOverlays.h"
#include "components/ShellTree.h"
#include "components/ShellWheel.h"
#include "platform/Application.h"
#include "platform/ChangeHandlerThread.h"
#include "platform/Registry.h"
#include "platform/ShellUtils.h"
#include "platform/ShellVerbs.h"
#include "platform/SystemFolders.h"
#include "platform/TickSource.h"
#include "platform/TrashCan.h"
#include "platform/UserPrompts.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Column widths of the last file-system folder, carried to the next one, and the last
// "DirectoryCols" value read.
QList<int> g_lastWidths;
// Kept to notice a change: setupColumns reuses g_lastWidths as long as the value reads the same as
// last time, and lets a changed value win over them.
std::optional<QByteArray> g_lastDirectoryCols;

// The order fixes the column numbers used in data and sortRows; the list's m_sort is such a number
// plus 1.
const char* const ColumnNames[4] = {"Name", "Size", "Type", "Modified"};

// Puts virtual folders first, then volumes, then the rest. byName asks for it when at least one of
// two rows is not a plain entry.
int rank(const ShellItem& info)
{
    return info.kind == ShellItem::VirtualFolder ? 0 : (info.kind == ShellItem::Volume ? 1 : 2);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Model

ShellListModel::Row ShellListModel::makeRow(const ShellFolder& folder, const ItemIdList& item)
{
    Row row;
    row.item = item;
    // A list that cannot be read gives a default ShellItem instead of failing. Type, date and icon
    // stay unset here, so a large folder fills without looking them up; data fetches each on first
    // use.
    row.info = ShellItem::fromList(item).value_or(ShellItem());
    row.name = row.info.kind == ShellItem::Entry ? QFile::decodeName(row.info.name)
                                                  : folder.displayName(item, ShellName::InFolder).value_or(QString());
    return row;
}

// Looks the type up once and keeps it in the row, which is why a const method can write to it.
// Without a folder the empty text is kept just the same.
QString ShellListModel::typeText(const Row& row) const
{
    if (!row.type)
        row.type = m_folder ? ShellNamespace::typeName(m_folder->absolute() + row.item) : QString();
    return *row.type;
}

QVariant ShellListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole || (role == Qt::EditRole && index.column() == 0)) {
        switch (index.column()) {
        case 0: return r.name;
        case 1:
            // Folders, volumes and virtual folders show an empty size, and a file of 0 bytes shows
            // "0KB".
            return r.info.kind == ShellItem::Entry && !r.info.isFolder() ? TPTCustomShellList::SizeText(r.info.size)
                                                                         : QString();
        case 2: return typeText(r);
        case 3:
            if (!r.modified) {
                // A time of 0 counts as not known and gives an empty cell rather than a date in
                // 1970.
                if (r.info.mtimeNs == 0 || r.info.kind == ShellItem::VirtualFolder) {
                    r.modified = QString();
                } else {
                    // Nanoseconds are cut down to milliseconds: 1500000000 becomes 1500, one and a
                    // half seconds after the epoch. The text is then kept in the row, so a later
                    // change of locale does not reach rows already shown.
                    const QDateTime t = QDateTime::fromMSecsSinceEpoch(r.info.mtimeNs / 1000000).toLocalTime();
                    const QLocale locale;
                    r.modified = locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                        + locale.toString(t.time(), QLocale::ShortFormat);
                }
            }
            return *r.modified;
        default: return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        if (!r.icon) {
            // An empty icon is stored first, so a row without a folder is settled too and is not
            // looked up at every paint. Attributes that cannot be read count as 0, meaning no
            // share or link mark.
            r.icon = QIcon();
            if (m_folder) {
                const quint32 marks = m_folder->attributes(r.item, ShellAttr::Share | ShellAttr::Link).value_or(0);
                r.icon = WithOverlay(ShellNamespace::icon(m_folder->absolute() + r.item), OverlayOf(marks));
            }
        }
        return *r.icon;
    }
    if (role == Qt::TextAlignmentRole && index.column() == 1)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ShellListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > 3)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(ColumnNames[section]);
    if (role == Qt::TextAlignmentRole)
        return int((section == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ShellListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Row& r = m_rows[size_t(index.row())];
    // Only the name of an entry in a directory on disk can be edited. The context menu reads this
    // same flag of the focused row when it is filled, so both agree on what can be renamed.
    if (index.column() == 0 && r.info.kind == ShellItem::Entry && m_folder
        && m_folder->place() == ShellFolder::Place::Directory)
        f |= Qt::ItemIsEditable;
    return f;
}

// Passes the new name to the list's rename and emits nothing itself: on success rename calls
// replaceItem, which announces the change.
bool ShellListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0 || !OnRename)
        return false;
    return OnRename(index.row(), value.toString());
}

void ShellListModel::reset(std::optional<ShellFolder> folder, std::vector<Row> rows)
{
    // Folder and rows are exchanged within one reset, so a view does not see rows of one folder
    // paired with another. Indexes held from before are no longer valid afterwards.
    beginResetModel();
    m_folder = std::move(folder);
    m_rows = std::move(rows);
    endResetModel();
}

void ShellListModel::append(std::vector<Row> rows)
{
    if (rows.empty())
        return;
    // The last row is inclusive: 3 rows added to 5 are announced as 5 to 7. With no rows the last
    // would lie before the first, hence the return above.
    beginInsertRows({}, rowCount(), rowCount() + int(rows.size()) - 1);
    for (Row& r : rows)
        m_rows.push_back(std::move(r));
    endInsertRows();
}

void ShellListModel::removeRowsAt(QList<int> rows)
{
    // Highest row first, so a removal does not shift those still to come. For 1 and 3, row 3 goes
    // and row 1 is still row 1. The rows must be valid and free of duplicates.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows) {
        beginRemoveRows({}, r, r);
        m_rows.erase(m_rows.begin() + r);
        endRemoveRows();
    }
}

void ShellListModel::replaceItem(int i, const ItemIdList& item)
{
    if (!m_folder)
        return;
    // The row is built anew, which drops its kept type, date and icon. It stays at its place even
    // if the new name would sort elsewhere.
    m_rows[size_t(i)] = makeRow(*m_folder, item);
    emit dataChanged(index(i, 0), index(i, 3));
}

// Sorts by one column, with the name deciding between equals, and keeps selection and current row
// on their items by moving the persistent indexes along.
void ShellListModel::sortRows(int column, bool descending)
{
    if (m_rows.size() < 2)
        return;
    // Answers below 0, 0 or above 0. Plain entries put folders before files and then compare
    // names; as soon as one side is not a plain entry, rank decides, and within one rank the
    // folder's own comparison.
    const auto byName = [this](const Row& a, const Row& b) {
        if (a.info.kind != ShellItem::Entry || b.info.kind != ShellItem::Entry) {
            if (rank(a.info) != rank(b.info))
                return rank(a.info) < rank(b.info) ? -1 : 1;
            return m_folder ? m_folder->compare(a.item, b.item) : 0;
        }
        if (a.info.isFolder() != b.info.isFolder())
            return a.info.isFolder() ? -1 : 1;
        const int c = CompareShellNames(a.name, b.name);
        if (c != 0)
            return c;
        // Names that CompareShellNames takes as equal are told apart by their raw bytes, so their
        // order does not depend on the order of enumeration.
        return a.info.name < b.info.name ? -1 : (a.info.name == b.info.name ? 0 : 1);
    };
    const auto compare = [&](const Row& a, const Row& b) {
        int c = 0;
        switch (column) {
        case 1:
            if (a.info.isFolder() != b.info.isFolder())
                c = a.info.isFolder() ? -1 : 1;
            else if (a.info.size != b.info.size)
                c = a.info.size < b.info.size ? -1 : 1;
            break;
        // Fills the kept type of each row it compares, so sorting by type looks a type up at most
        // once per row and the painting afterwards finds it ready.
        case 2: c = typeText(a).compare(typeText(b), Qt::CaseInsensitive); break;
        case 3: c = a.info.mtimeNs < b.info.mtimeNs ? -1 : (a.info.mtimeNs > b.info.mtimeNs ? 1 : 0); break;
        default: break;
        }
        if (c == 0)
            c = byName(a, b);
        // Descending turns the whole comparison around, so folders then come after files. Equal
        // rows answer false both ways, which the sort needs for a valid ordering.
        return descending ? c > 0 : c < 0;
    };
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // Row numbers are sorted instead of rows, because the old places are needed to move the
    // persistent indexes. The rows themselves are moved once, afterwards.
    std::vector<int> order(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(m_rows[size_t(a)], m_rows[size_t(b)]); });
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newPlace(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // The reverse of order, from old row to new row. An order of 2, 0, 1 gives newPlace 1, 2,
        // 0: old row 0 now stands at 1, old row 2 at 0.
        newPlace[size_t(order[i])] = int(i);
        sorted.push_back(std::move(m_rows[size_t(order[i])]));
    }
    m_rows = std::move(sorted);
    QModelIndexList after;
    for (const QModelIndex& i : before)
        after.append(index(newPlace[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// ---------------------------------------------------------------------------------------------
// The list

QString TPTCustomShellList::SizeText(quint64 bytes)
{
    // Rounds up to whole KB: 0 stays 0, 1 byte gives 1 and 1025 bytes give 2. Adding the
    // remainder's KB separately cannot overflow for very large sizes.
    const quint64 kb = bytes / 1024 + (bytes % 1024 ? 1 : 0);
    QString digits = QString::number(kb);
    // Works from the right, so an inserted comma does not move the places still to come. 1234567
    // gets one at 4 and then at 1 and becomes 1,234,567; with three digits the loop does not run.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return QStringLiteral("%1KB").arg(digits);
}

TPTCustomShellList::TPTCustomShellList(QWidget* parent) : TPTCustomListView(parent)
{
    setModel(&m_model);
    // Editing and dragging are started by this class, from viewKey and DoItemContextMenu and from
    // viewMouseMove, so the view's own triggers for both are off.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    m_timer = TickSource::instance().createTimer();
    m_timer->setHandler([this] { timerFired(); });
    m_locator.OnChange = [this] { runGuarded([this] { folderChanged(); }); };
    m_model.OnRename = [this](int row, const QString& text) { return rename(row, text); };
    connect(SortHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { runGuarded([&] { ColumnClick(column); }); });
    DeviceChangeHandler().AddHandler(this, [this](int code) { deviceChanged(code); });
    SetOptions(DefaultOptions);
    setupColumns();
    // The first fill waits for the event loop, which gives the owner time to set options, mask and
    // folder after construction. customEvent skips it if a folder has been filled by then.
    QCoreApplication::postEvent(this, new ShellEvent(ShellEvents::FillLater));
}

TPTCustomShellList::~TPTCustomShellList()
{
    // The handler, the drop bindings and the watching thread were all given this list, so they go
    // before its members do. Widths are saved while the header can still be read.
    DeviceChangeHandler().RemoveHandler(this);
    keepWidths();
    m_dropBinding.reset();
    m_iconDropBinding.reset();
    m_thread.reset();
    // The tree may have been joined to another list meanwhile; its link is cleared only if it
    // still leads here.
    if (m_tree && m_tree->ShellList() == this)
        m_tree->SetShellList(nullptr);
}

// Can be repeated with the same options, as viewStyleChanged does: a binding is made only where
// one is missing, and the icon view may not exist until a later call. Switching DynamicRefresh off
// ends the watches at once, while switching it on takes effect with the next Fill.
void TPTCustomShellList::SetOptions(quint16 options)
{
    m_options = options;
    if (options & ShellListOption::OleDrop) {
        if (!m_dropBinding)
            m_dropBinding = std::make_unique<DropTargetBinding>(viewport(), static_cast<DropTarget*>(this));
        if (!m_iconDropBinding && IconView())
            m_iconDropBinding =
                std::make_unique<DropTargetBinding>(IconView()->viewport(), static_cast<DropTarget*>(this));
        // The list view turns drops off with every change of its mode.
        if (IconView())
            IconView()->viewport()->setAcceptDrops(true);
    } else {
        m_dropBinding.reset();
        m_iconDropBinding.reset();
    }
    if (!(options & ShellListOption::DynamicRefresh) && m_thread)
        m_thread->RemoveAllWatches();
}

TPTCustomShellTree* TPTCustomShellList::Tree() const
{
    return m_tree;
}

void TPTCustomShellList::SetTree(TPTCustomShellTree* tree)
{
    m_tree = tree;
}

void TPTCustomShellList::ShowFolder(const ItemIdList& absolute)
{
    m_locator.SetPidl(absolute);
}

void TPTCustomShellList::folderChanged()
{
    // Selecting in the tree can lead back here through the locator; the flag drops that inner
    // change, so the list is filled once. The small struct clears the flag even if something
    // throws.
    if (m_inFolderChange)
        return;
    m_inFolderChange = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inFolderChange};
    if (m_tree)
        m_tree->SelectPidl(m_locator.GetPidl().value_or(ItemIdList()));
    Fill();
    if (OnFolderChanged)
        OnFolderChanged();
}

// Takes masks parted by semicolons, such as "*.txt; *.cpp", and trims each. It only stores them:
// the rows change with the next Fill, since Refresh keeps rows it already has without testing them
// again.
void TPTCustomShellList::SetMask(const QString& mask)
{
    m_masks.clear();
    for (const QString& m : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        m_masks.append(m.trimmed());
}

void TPTCustomShellList::buildMasks()
{
    // No set means no filter, whereas an empty set lets no file through. The model must already
    // hold the new folder, so Fill resets it before coming here.
    m_maskNames.reset();
    const auto& folder = m_model.folder();
    if (!folder || folder->path().isEmpty() || m_masks.isEmpty())
        return;
    // Both forms mean every file. Left to the directory listing, "*.*" would leave out names
    // without a dot.
    if (m_masks.size() == 1 && (m_masks[0] == QLatin1String("*") || m_masks[0] == QLatin1String("*.*")))
        return;
    QSet<QString> names;
    const QDir dir(folder->path());
    for (const QString& mask : m_masks)
        for (const QString& name : dir.entryList({mask}, QDir::Files | QDir::Hidden | QDir::System))
            names.insert(name.toUpper());
    m_maskNames = std::move(names);
}

bool TPTCustomShellList::passes(const ShellListModel::Row& row) const
{
    // With a tree showing the folders, the list leaves them out, except the virtual folder
    // "computer". Masks are applied to files alone, so a folder is not lost to "*.txt".
    if ((m_options & ShellListOption::TreeShowsFolders) && m_tree && row.info.isFolder()
        && !(row.info.kind == ShellItem::VirtualFolder && row.info.name == "computer"))
        return false;
    if (m_maskNames && !row.info.isFolder() && !m_maskNames->contains(row.name.toUpper()))
        return false;
    return true;
}

void TPTCustomShellList::keepWidths()
{
    // The flag still describes the folder whose columns are on screen, so widths set for a virtual
    // folder are not carried over.
    if (!m_widthsWorthKeeping || !header())
        return;
    g_lastWidths.clear();
    for (int c = 0; c < header()->count(); ++c)
        g_lastWidths.append(header()->sectionSize(c));
}

void TPTCustomShellList::setupColumns()
{
    // Must come before m_widthsWorthKeeping is set anew below, or the old folder's widths would be
    // judged by the new folder's kind.
    keepWidths();
    // Widths start from 200, 60, 100, 120 (and a fifth, unused), over which the user's
    // "DirectoryCols" value may lie: at most the ten bytes of those five words.
    quint16 words[5] = {200, 60, 100, 120, 50};
    std::optional<QByteArray> value;
    {
        Registry registry;
        if (registry.OpenKeyReadOnly(QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer")))
            value = registry.binaryValue(QStringLiteral("DirectoryCols"));
    }
    if (value) {
        const QByteArray bytes = value->left(int(sizeof words));
        // Each pair is a 16-bit number, low byte first: 0x2C 0x01 gives 300. A short value
        // replaces only the words it covers, and a single byte left at the end is ignored.
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            words[i / 2] = quint16(uchar(bytes[i]) | uchar(bytes[i + 1]) << 8);
    }
    const bool sameValue = value == g_lastDirectoryCols;
    g_lastDirectoryCols = value;
    const auto& folder = m_model.folder();
    const bool fileSystem = !folder || folder->place() == ShellFolder::Place::Directory;
    for (int c = 0; c < 4; ++c) {
        int width = words[c];
        // Widths from the last folder count only if the user's value has not changed since it was
        // last read; otherwise the words just read apply.
        if (fileSystem && sameValue && c < g_lastWidths.size())
            width = g_lastWidths[c];
        header()->resizeSection(c, width);
    }
    m_widthsWorthKeeping = fileSystem;
    // m_sort is the column number plus 1, negative for descending: -2 is Size, largest first, and
    // 0 is unsorted. Beyond the four columns it falls back to the name.
    if (std::abs(m_sort) > 4)
        m_sort = 1;
    SortHeader()->SetSortColumn(m_sort ? std::abs(m_sort) - 1 : -1);
    SortHeader()->SetSortDirection(m_sort > 0 ? 1 : 2);
}

void TPTCustomShellList::Fill()
{
    // Filling while busy would pull rows away from work in progress, so the wish is noted and made
    // good by runWanted or at the end of startDrag.
    if (busy()) {
        m_refreshWanted = true;
        return;
    }
    TWaitCursor hourglass;
    if (OnFillStart)
        OnFillStart();
    // A refresh still waiting on the timer would only repeat what is read now.
    m_timer->stop();
    keepWidths();
    auto folder = ShellNamespace::bind(m_locator.GetPidl().value_or(ItemIdList()));
    // Empties the rows but sets the new folder already, because buildMasks and setupColumns read
    // it from the model. The rows follow in a second reset.
    m_model.reset(folder, {});
    buildMasks();
    setupColumns();
    std::vector<ShellListModel::Row> rows;
    if (folder) {
        quint32 flags = ShellEnum::Folders | ShellEnum::NonFolders;
        if (m_options & ShellListOption::ShowHidden)
            flags |= ShellEnum::IncludeHidden;
        if (const auto items = folder->enumerate(flags)) {
            rows.reserve(size_t(items->size()));
            for (const ItemIdList& item : *items) {
                ShellListModel::Row row = ShellListModel::makeRow(*folder, item);
                if (passes(row))
                    rows.push_back(std::move(row));
            }
        }
    }
    m_model.reset(folder, std::move(rows));
    resort();
    // Gives the keyboard a row to start from; the selection this brings is cleared right after, so
    // no verb can hit an item the user did not choose.
    if (m_model.rowCount())
        setCurrentIndex(m_model.index(0, 0));
    clearSelection();
    if ((m_options & ShellListOption::DynamicRefresh) && folder)
        watchFolder();
    if (OnFillComplete)
        OnFillComplete();
}

void TPTCustomShellList::resort()
{
    if (m_sort != 0)
        m_model.sortRows(std::abs(m_sort) - 1, m_sort < 0);
}

// Updates the rows in place, so items still present keep their selection and the scroll position
// is not reset as in Fill. New rows go to the end unsorted; a caller that wants them in order
// calls resort afterwards, as startDrag does.
void TPTCustomShellList::Refresh()
{
    if (busy()) {
        m_refreshWanted = true;
        return;
    }
    if (m_model.rowCount() == 0) {
        Fill();
        return;
    }
    ++m_refreshCount;
    TWaitCursor hourglass;
    if (OnFillStart)
        OnFillStart();
    const auto& folder = m_model.folder();
    buildMasks();
    std::optional<QList<ItemIdList>> fresh;
    if (folder) {
        quint32 flags = ShellEnum::Folders | ShellEnum::NonFolders;
        if (m_options & ShellListOption::ShowHidden)
            flags |= ShellEnum::IncludeHidden;
        fresh = folder->enumerate(flags);
    }
    // Items of a folder on disk compare by their bytes: a file replaced under the same name
    // has another size or time and counts as new.
    TPTPidlList current;
    if (folder && folder->path().isEmpty())
        current.CompareFolder = *folder;
    // Rows that compare equal each keep their own entry, so none drops out of the count.
    current.DuplicatesMode = TPTPidlList::Accept;
    current.SetSorted(true);
    for (int r = 0; r < m_model.rowCount(); ++r)
        current.AddObject(m_model.row(r).item, reinterpret_cast<void*>(qintptr(r)));
    std::vector<ShellListModel::Row> added;
    for (const ItemIdList& item : fresh.value_or(QList<ItemIdList>())) {
        const int at = current.IndexOf(item);
        if (at >= 0) {
            // Each match is struck off, so what is left at the end is gone from the folder. Rows
            // a, b, c against b, c, d: d is added, a remains and row 0 is removed. A failed
            // enumeration counts as an empty folder and removes all rows.
            current.Delete(at);
        } else if (folder) {
            ShellListModel::Row row = ShellListModel::makeRow(*folder, item);
            if (passes(row))
                added.push_back(std::move(row));
        }
    }
    QList<int> gone;
    for (int i = 0; i < current.GetCount(); ++i)
        gone.append(int(reinterpret_cast<qintptr>(current.GetObject(i))));
    m_model.removeRowsAt(gone);
    m_model.append(std::move(added));
    if (OnFillComplete)
        OnFillComplete();
}

void TPTCustomShellList::SetSort(int value)
{
    const bool changed = value != m_sort;
    m_sort = value;
    SortHeader()->SetSortColumn(value ? std::abs(value) - 1 : -1);
    SortHeader()->SetSortDirection(value > 0 ? 1 : 2);
    if (changed)
        resort();
}

void TPTCustomShellList::ColumnClick(int column)
{
    // A click on the sorted column turns the direction, another column starts ascending: from 2,
    // column 1 gives -2 and column 3 gives 4. From 0 no column matches, so the first click sorts
    // ascending.
    SetSort(column == std::abs(m_sort) - 1 ? -m_sort : column + 1);
}

ItemIdList TPTCustomShellList::AbsoluteList(int row) const
{
    const auto& folder = m_model.folder();
    if (!folder || row < 0 || row >= m_model.rowCount())
        return {};
    return folder->absolute() + m_model.row(row).item;
}

QList<int> TPTCustomShellList::SelectedRows() const
{
    QList<int> rows;
    // Rows selected in either view: the report selects whole rows, the icons their first
    // column.
    if (selectionModel())
        for (const QModelIndex& i : selectionModel()->selectedIndexes())
            if (i.column() == 0)
                rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TPTCustomShellList::OpenSelection()
{
    const QList<int> rows = SelectedRows();
    // A single item goes through OpenItem, which enters folders in this list. Several are handed
    // to the shell together, so folders among them are opened by its verb and the list stays where
    // it is.
    if (rows.size() < 2) {
        if (!rows.isEmpty())
            OpenItem(rows.first());
        return;
    }
    const auto& folder = m_model.folder();
    if (!folder)
        return;
    QList<ItemIdList> items;
    for (int r : rows)
        items.append(m_model.row(r).item);
    if (const auto menu = ShellContextMenu::forItems(*folder, items))
        menu->invoke(ShellVerb::Open);
}

void TPTCustomShellList::OpenItem(int row)
{
    const auto& folder = m_model.folder();
    if (!folder || row < 0 || row >= m_model.rowCount())
        return;
    const ShellListModel::Row& r = m_model.row(row);
    // Folders and links that lead to folders are entered.
    if (r.info.isFolder()) {
        NavigateTo(folder->absolute() + r.item);
        return;
    }
    const auto menu = ShellContextMenu::forItems(*folder, {r.item});
    if (!menu || !menu->invoke(ShellVerb::Open))
        UserPrompts::instance().error(QStringLiteral("「%1」を開くアプリケーションが見つかりません").arg(r.name));
}

void TPTCustomShellList::NavigateTo(const ItemIdList& absolute)
{
    if (m_options & ShellListOption::NoNavigation)
        return;
    auto target = absolute;
    // A link to a folder is entered at the folder it leads to.
    const QString path = ShellNamespace::path(absolute);
    // If the link's destination cannot be turned into a list, the link itself is entered under its
    // own path.
    if (!path.isEmpty() && QFileInfo(path).isSymLink())
        if (const auto resolved = PathToPidl(QFileInfo(path).canonicalFilePath()))
            target = *resolved;
    // With a tree attached the tree takes the selection and the list leaves its own locator alone,
    // so the two do not part ways.
    if (m_tree)
        m_tree->SelectPidl(target);
    else
        m_locator.SetPidl(target);
}

void TPTCustomShellList::GoUp(int levels)
{
    if (m_options & ShellListOption::NoNavigation)
        return;
    const auto& folder = m_model.folder();
    const ItemIdList current = folder ? folder->absolute() : m_locator.GetPidl().value_or(ItemIdList());
    if (current.isEmpty())
        return;
    // More levels than there are stop at the top: 5 levels from a depth of 3 become 3. The empty
    // list was turned away above, having nothing over it.
    const auto up = current.ancestor(std::min(levels, current.count()));
    if (!up)
        return;
    if (m_tree)
        m_tree->SelectPidl(*up);
    else
        m_locator.SetPidl(*up);
}

// ---------------------------------------------------------------------------------------------
// Watching

void TPTCustomShellList::watchFolder()
{
    m_timer->stop();
    if (!m_thread)
        m_thread = std::make_unique<TChangeHandlerThread>(this, ShellEvents::ChangeNotify);
    // Watches of the folder shown before are dropped first, or its changes would go on refreshing
    // this list. A folder with neither a path nor trash directories ends up without a watch.
    m_thread->RemoveAllWatches();
    const auto& folder = m_model.folder();
    const quint32 filter = TChangeHandlerThread::FileName | TChangeHandlerThread::DirName;
    if (folder && folder->place() == ShellFolder::Place::Trash) {
        // ごみ箱 shows the user's own trash and those of the other volumes.
        for (const TrashCan::Can& can : TrashCan::all())
            m_thread->AddWatch(QFile::decodeName(can.dir + "/files"), filter, false);
    } else if (folder && !folder->path().isEmpty()) {
        m_thread->AddWatch(folder->path(), filter, false);
    }
}

void TPTCustomShellList::customEvent(QEvent* event)
{
    const int type = int(event->type());
    if (type == ShellEvents::FillLater) {
        runGuarded([&] {
            // Does nothing if a folder was filled between construction and this event.
            if ((m_options & ShellListOption::AutoFill) && m_model.rowCount() == 0 && !m_model.folder())
                Fill();
        });
    } else if (type == ShellEvents::ChangeNotify) {
        // One notice is swallowed after the list's own rename, whose row is already up to date.
        // Those during a drag are dropped because startDrag refreshes once it is over.
        if (m_ignoreNext || m_dragging) {
            m_ignoreNext = false;
            return;
        }
        m_timer->start(hasFocus() ? RefreshDelayFocusedMs : RefreshDelayUnfocusedMs);
    }
}

void TPTCustomShellList::timerFired()
{
    m_timer->stop();
    runGuarded([this] { Refresh(); });
}

void TPTCustomShellList::deviceChanged(int code)
{
    if (code != DeviceChange::Arrival && code != DeviceChange::RemoveComplete)
        return;
    // Volumes are read afresh on every enumeration: nothing is cached to drop first.
    const auto& folder = m_model.folder();
    // Volumes coming and going matter only to the folder that lists them; with another folder
    // shown nothing is read.
    if (!folder || PidlToSpecialFolder(folder->absolute()) != SpecialFolders::Computer)
        return;
    Fill();
}

void TPTCustomShellList::runWanted()
{
    if (m_refreshWanted && !busy()) {
        // Cleared before the refresh, so a wish raised while it runs is not wiped out. While still
        // busy the flag stays for a later call.
        m_refreshWanted = false;
        Refresh();
    }
}

// ---------------------------------------------------------------------------------------------
// Rename, verbs, keys, menu

bool TPTCustomShellList::rename(int row, const QString& text)
{
    const auto& folder = m_model.folder();
    if (!folder || row < 0 || row >= m_model.rowCount())
        return false;
    // An unchanged name is no rename: the shell is not asked and no notice is left to be ignored.
    if (text == m_model.row(row).name)
        return false;
    TWaitCursor hourglass;
    // Set before the name changes, so that the watcher's notice finds it in place. On failure it
    // is taken back, or the next change made by someone else would be missed.
    m_ignoreNext = true;
    const auto renamed = folder->setName(m_model.row(row).item, text);
    if (!renamed) {
        m_ignoreNext = false;
        UserPrompts::instance().error(QStringLiteral("「%1」という名前は使えません").arg(text));
        return false;
    }
    m_model.replaceItem(row, *renamed);
    // The edit that called this is not finished yet, so a refresh put off by it is run once
    // control is back in the event loop.
    QTimer::singleShot(0, this, [this] { runGuarded([this] { runWanted(); }); });
    return true;
}

void TPTCustomShellList::verbOnSelection(const QString& verb)
{
    const auto& folder = m_model.folder();
    const QList<int> rows = SelectedRows();
    if (!folder || rows.isEmpty())
        return;
    QList<ItemIdList> items;
    for (int r : rows)
        items.append(m_model.row(r).item);
    if (const auto menu = ShellContextMenu::forItems(*folder, items))
        menu->invokeVerb(verb);
    // Runs whatever the verb did, since delete or a cut completed elsewhere shows only in a new
    // enumeration.
    Refresh();
}

bool TPTCustomShellList::viewKey(QKeyEvent* event)
{
    // During editing the keys belong to the editor: Delete must remove a character there, not the
    // file.
    if ((m_options & ShellListOption::DefaultKeys) && !Editing()) {
        bool consumed = true;
        switch (MatchDefaultKey(*event)) {
        case DefaultKey::SelectAll: selectAll(); break;
        // The key reads the folder from scratch with Fill, so the selection is lost, unlike a
        // Refresh.
        case DefaultKey::Refresh: Fill(); break;
        case DefaultKey::Copy: verbOnSelection(QStringLiteral("copy")); break;
        case DefaultKey::Cut: verbOnSelection(QStringLiteral("cut")); break;
        case DefaultKey::Delete: verbOnSelection(QStringLiteral("delete")); break;
        case DefaultKey::Paste: {
            // Paste goes to the folder itself, through its own verbs in its parent.
            const auto& folder = m_model.folder();
            // The topmost folder has an empty list and no parent to ask; the test also makes sure
            // there is an ancestor and a last item to take.
            if (folder && !folder->absolute().isEmpty()) {
                const auto parent = ShellNamespace::bind(*folder->absolute().ancestor(1));
                if (parent)
                    if (const auto menu = ShellContextMenu::forItems(*parent, {folder->absolute().last()}))
                        menu->invokeVerb(QStringLiteral("paste"));
            }
            Refresh();
            break;
        }
        case DefaultKey::Rename:
            if (currentIndex().isValid())
                ActiveView()->edit(currentIndex().siblingAtColumn(0));
            break;
        default: consumed = false; break;
        }
        // Tried only if no default key matched. Backspace with a modifier is left to the base
        // class, Enter opens with any modifier.
        if (!consumed && event->key() == Qt::Key_Backspace && !event->modifiers()) {
            GoUp(1);
            consumed = true;
        } else if (!consumed && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            OpenSelection();
            consumed = true;
        }
        if (consumed) {
            event->accept();
            return true;
        }
    }
    return TPTCustomListView::viewKey(event);
}

bool TPTCustomShellList::viewDoubleClick(QMouseEvent* event, const QPoint& point)
{
    if (event->button() == Qt::LeftButton && ActiveView()->indexAt(point).isValid()) {
        event->accept();
        OpenSelection();
        return true;
    }
    return false;
}

void TPTCustomShellList::viewWheel(QWheelEvent* event)
{
    HandleWheel(event);
}

void TPTCustomShellList::HandleWheel(QWheelEvent* event)
{
    // The base version is named outright, because a plain viewWheel call would come straight back
    // here.
    if (!WheelTakenBeforeScrolling(this, event, OnMouseWheel))
        TPTCustomListView::viewWheel(event);
}

void TPTCustomShellList::viewStyleChanged()
{
    // The icons take drops as the report does.
    SetOptions(m_options);
}

void TPTCustomShellList::DoItemContextMenu(const QModelIndex& item, QPoint globalPos)
{
    QMenu* menu = PopupMenu;
    if (OnItemContextMenu) {
        OnItemContextMenu(item, globalPos, menu);
        // With a handler set, a null menu afterwards ends it here, so the handler can show a menu
        // of its own or suppress it.
        if (!menu)
            return;
    }
    const auto& folder = m_model.folder();
    const QList<int> rows = SelectedRows();
    // The shell's menu needs items to work on; without any, or with the option off, the owner's
    // menu is all that appears.
    if (!(m_options & ShellListOption::ContextMenus) || m_dragging || !folder || rows.isEmpty()) {
        if (menu)
            trackMenu(*menu, globalPos);
        return;
    }
    // Items and paths are gathered before the menu opens, so the choice applies to them even if
    // rows change while it is up.
    QList<ItemIdList> items;
    QStringList paths;
    for (int r : rows) {
        items.append(m_model.row(r).item);
        paths.append(QFile::decodeName(folder->itemNativePath(m_model.row(r).item)));
    }
    const auto shellMenu = ShellContextMenu::forItems(*folder, items);
    if (!shellMenu)
        return;
    const QModelIndex focused = currentIndex();
    QMenu popup;
    // Verbs are numbered from 1000 and Send To entries from 1, which lets one number tell them
    // apart: 3 is the third entry, entries[2], and 1000 or more is a verb after taking 1000 off.
    shellMenu->fill(popup, 1000, focused.isValid() && (m_model.flags(focused.siblingAtColumn(0)) & Qt::ItemIsEditable));
    const QStringList entries = SendToEntries();
    FillSendToMenus(popup, entries);
    const int id = trackMenu(popup, globalPos);
    // Renaming is done by the list's own editor in the name column, so it does not go to the
    // shell's menu.
    if (id == 1000 + ShellVerb::Rename) {
        ActiveView()->edit(focused.siblingAtColumn(0));
    } else if (id >= 1000) {
        shellMenu->invoke(id - 1000);
        Refresh();
    } else if (id >= 1 && id <= entries.size()) {
        SendToEntry(entries[id - 1], paths);
    }
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

bool TPTCustomShellList::viewMousePress(QMouseEvent*, const QPoint& point)
{
    // Only remembers where the press was and whether it hit an item; the answer false leaves
    // selecting to the view.
    m_pressPos = point;
    m_pressOnItem = ActiveView()->indexAt(m_pressPos).isValid();
    return false;
}

bool TPTCustomShellList::viewMouseMove(QMouseEvent* event, const QPoint& point)
{
    if ((m_options & ShellListOption::OleDrag) && (event->buttons() & Qt::LeftButton) && m_pressOnItem
        && (point - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // One press starts one drag at most: further moves with the button held find this cleared.
        m_pressOnItem = false;
        startDrag();
        return true;
    }
    return false;
}

void TPTCustomShellList::startDrag()
{
    const auto& folder = m_model.folder();
    const QList<int> rows = SelectedRows();
    if (!folder || rows.isEmpty())
        return;
    QList<ItemIdList> items;
    quint32 common = ShellAttr::CanCopy | ShellAttr::CanMove | ShellAttr::CanLink;
    for (int r : rows) {
        items.append(m_model.row(r).item);
        // Keeps what all items allow: copy, move and link with a second item that allows copy and
        // link leave copy and link. An item whose attributes cannot be read allows nothing, and
        // then no drag starts.
        common &= folder->attributes(items.last(), common).value_or(0);
    }
    Qt::DropActions allowed;
    if (common & ShellAttr::CanCopy)
        allowed |= Qt::CopyAction;
    if (common & ShellAttr::CanMove)
        allowed |= Qt::MoveAction;
    if (common & ShellAttr::CanLink)
        allowed |= Qt::LinkAction;
    if (!allowed)
        return;
    // While set, change notices are dropped and dropFolder refuses the list's own folder, so
    // letting go over empty space does nothing.
    m_dragging = true;
    const Qt::DropAction result = DragBridge::instance().runDrag(
        this, ShellData::dataObject(*folder, items), allowed,
        (allowed & Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction);
    m_dragging = false;
    // Makes up for the dropped notices and for a Fill or Refresh put off meanwhile; resort then
    // moves the newly appended rows into place.
    if (result != Qt::IgnoreAction || m_refreshWanted) {
        m_refreshWanted = false;
        Refresh();
        resort();
    }
}

QString TPTCustomShellList::dropFolder(const QPoint& point, int& highlight) const
{
    highlight = -1;
    const auto& folder = m_model.folder();
    if (!folder)
        return {};
    const QModelIndex at = ActiveView()->indexAt(point);
    // A folder under the pointer becomes the target and is reported for highlighting. An empty
    // answer means that nothing can be dropped at this point.
    if (at.isValid() && m_model.row(at.row()).info.isFolder()) {
        highlight = at.row();
        return QFile::decodeName(folder->itemNativePath(m_model.row(at.row()).item));
    }
    // Over empty space (or a file) a drag from this list stays where it is.
    if (m_dragging)
        return {};
    return folder->path();
}

Qt::DropAction TPTCustomShellList::dragEnter(const QMimeData& data, const QPoint& point,
                                             Qt::KeyboardModifiers modifiers, Qt::DropActions possible)
{
    return dragOver(data, point, modifiers, possible);
}

Qt::DropAction TPTCustomShellList::dragOver(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                            Qt::DropActions possible)
{
    int highlight = -1;
    const QString target = dropFolder(point, highlight);
    const auto files = DroppedFiles(data);
    Qt::DropAction answer = Qt::IgnoreAction;
    // A folder that is itself among the dragged files cannot be the target, or it would be put
    // into itself.
    if (!target.isEmpty() && files && !files->contains(target))
        answer = ChooseDropAction(target, *files, modifiers, possible & DroppedItemsEffect(data));
    // The row lights up only if the drop would be taken, and the view is repainted only when that
    // changes, since this runs at every move.
    const int shown = answer != Qt::IgnoreAction ? highlight : -1;
    if (shown != m_dropHighlight) {
        m_dropHighlight = shown;
        ActiveViewport()->update();
    }
    QScrollBar* bar = ActiveView()->verticalScrollBar();
    // Within 20 pixels of the upper or lower edge each call scrolls one step: in a view 300 high,
    // above 20 or below 280. It does so even if the drop is refused here, so a target out of sight
    // can be reached.
    if (point.y() < 20)
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > ActiveViewport()->height() - 20)
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    return answer;
}

void TPTCustomShellList::dragLeave()
{
    m_dropHighlight = -1;
    ActiveViewport()->update();
}

Qt::DropAction TPTCustomShellList::drop(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                                        Qt::DropActions possible)
{
    int highlight = -1;
    // The target is worked out anew from the drop's own point, not taken from the last dragOver.
    const QString target = dropFolder(point, highlight);
    Qt::DropAction result = Qt::IgnoreAction;
    if (!target.isEmpty()) {
        result = DropFilesInto(target, data, modifiers, possible);
        Refresh();
    }
    // No separate leave is relied on after a drop, so the highlight is cleared here.
    dragLeave();
    return result;
}

void TPTCustomShellList::customDrawItem(TPTCustomDraw& cd, const QModelIndex& index)
{
    // The drop target comes before the greyed look of hidden items, so it stands out on those too.
    // Without a target the value is -1, which no valid row equals. Colours are set before the base
    // class is called with them.
    if (index.isValid() && index.row() == m_dropHighlight) {
        cd.setBackground(palette().highlight());
        cd.setTextColor(palette().color(QPalette::HighlightedText));
    } else if (index.isValid() && (m_model.row(index.row()).info.flags & ShellItem::IsHidden)) {
        cd.setTextColor(palette().color(QPalette::Disabled, QPalette::Text));
    }
    TPTCustomListView::customDrawItem(cd, index);
}
