/*
 * Converts between paths and item lists through ShellNamespace, keeps lists with attached objects
 * in insertion or sorted order, and reports volumes that come and go. A mount table, either the
 * system's or a scripted one installed over it, updates its mount points first and then announces
 * a code. The announcement is posted as an event, so the registered handlers run later, from the
 * event loop, and already see the new table. The system table watches for changes only if the
 * QCoreApplication exists when MountTable::instance() is first called.
 */
#include "platform/ShellUtils.h"

#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/SystemFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStorageInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Zero means equal, counting two missing or two empty lists as equal. When just one side is
// missing or empty the result is -1 whichever side it is, so the sign gives an order only between
// two non-empty lists.
int ComparePidls(const std::optional<ItemIdList>& a, const std::optional<ItemIdList>& b)
{
    if (!a || !b)
        return !a && !b ? 0 : -1;
    if (a->isEmpty() || b->isEmpty())
        return a->isEmpty() && b->isEmpty() ? 0 : -1;
    const int c = ShellNamespace::desktop().compare(*a, *b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::optional<ItemIdList> PathToPidl(const QString& path)
{
    return ShellNamespace::parse(path);
}

QString PidlToPath(const std::optional<ItemIdList>& list)
{
    // A missing list is treated as the desktop, so it yields the desktop folder's path, not an
    // empty string.
    return ShellNamespace::path(list.value_or(ItemIdList()));
}

// Tries the numbers 0 to 49 in turn and answers the lowest whose location equals the list; 50
// means no match.
int PidlToSpecialFolder(const ItemIdList& list)
{
    for (int n = 0; n < 50; ++n) {
        const auto location = SpecialFolders::location(n);
        if (location && ComparePidls(*location, list) == 0)
            return n;
    }
    return 50;
}

QString GetAbsPidlDisplayName(const ItemIdList& absolute)
{
    return ShellNamespace::displayName(absolute, ShellName::InFolder);
}

// ---------------------------------------------------------------------------------------------

std::optional<ItemIdList> TPTIdListArray::GetItem(int i) const
{
    // Out of range gives nothing here, whereas ItemIdList::item would give the empty list, which
    // is the desktop.
    if (i < 0 || i >= GetCount())
        return std::nullopt;
    return m_list->item(i);
}

std::optional<ItemIdList> TPTIdListArray::GetAncestor(int n) const
{
    if (!m_list)
        return std::nullopt;
    // For a list of three items, n = 1 keeps the first two, n = 3 gives the desktop and n = 4
    // gives nothing.
    return m_list->ancestor(n);
}

// Without a CompareFolder the order is that of the raw bytes, a shorter list before a longer one
// it begins. The binary search relies on this order, so CompareFolder must not change while the
// list is sorted.
int TPTPidlList::compare(const ItemIdList& a, const ItemIdList& b) const
{
    if (CompareFolder)
        return CompareFolder->compare(a, b);
    const QByteArray& x = a.bytes();
    const QByteArray& y = b.bytes();
    const qsizetype n = std::min(x.size(), y.size());
    const int c = n ? std::memcmp(x.constData(), y.constData(), size_t(n)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

// Finds the first entry not less than the list, which is also where it would be inserted. With
// entries A, C, C, searching C gives 1 with equal set, and searching B gives 1 with equal clear.
int TPTPidlList::lowerBound(const ItemIdList& list, bool& equal) const
{
    int lo = 0, hi = GetCount();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (compare(m_entries[size_t(mid)].list, list) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    equal = lo < GetCount() && compare(m_entries[size_t(lo)].list, list) == 0;
    return lo;
}

int TPTPidlList::AddObject(const ItemIdList& list, void* object)
{
    // DuplicatesMode has no effect on an unsorted list: entries are appended unchecked.
    if (!m_sorted) {
        m_entries.push_back({list, object});
        return GetCount() - 1;
    }
    bool equal = false;
    const int at = lowerBound(list, equal);
    if (equal) {
        // The entry already there keeps its own object; the one passed in is not stored.
        if (DuplicatesMode == Ignore)
            return at;
        if (DuplicatesMode == Error)
            throw Exception(QStringLiteral("TPTPidlList: Duplicate PIDL"));
    }
    // An accepted duplicate lands before the entries equal to it, because the position is the
    // first of them.
    m_entries.insert(m_entries.begin() + at, Entry{list, object});
    return at;
}

int TPTPidlList::IndexOf(const ItemIdList& list) const
{
    if (m_sorted) {
        bool equal = false;
        const int at = lowerBound(list, equal);
        return equal ? at : -1;
    }
    for (int i = 0; i < GetCount(); ++i)
        if (compare(m_entries[size_t(i)].list, list) == 0)
            return i;
    return -1;
}

void TPTPidlList::Delete(int i)
{
    if (i >= 0 && i < GetCount())
        m_entries.erase(m_entries.begin() + i);
}

void TPTPidlList::SetSorted(bool sorted)
{
    // The stable sort keeps equal entries in the order they were added, and duplicates already
    // present stay. Turning sorting off leaves the order as it is.
    if (sorted && !m_sorted)
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [this](const Entry& a, const Entry& b) { return compare(a.list, b.list) < 0; });
    m_sorted = sorted;
}

// ---------------------------------------------------------------------------------------------
// Mount table

namespace {

// Overrides the system table while set; not owned here.
MountTable* g_mountTable = nullptr;

bool isDirectory(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QByteArray readSmallFile(const QString& path)
{
    QFile f(path);
    // Trimming drops the newline, so a flag file holding "1" and a line end compares equal to "1".
    return f.open(QIODevice::ReadOnly) ? f.read(64).trimmed() : QByteArray();
}

} // namespace

MountTable& MountTable::instance()
{
    // Built on the first call even when a scripted table is in place.
    static SystemMountTable system;
    return g_mountTable ? *g_mountTable : system;
}

void MountTable::setInstance(MountTable* table)
{
    g_mountTable = table;
}

SystemMountTable::SystemMountTable()
{
    reread();
    // The kernel marks the mount table readable with priority when it changes.
    m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0 && QCoreApplication::instance()) {
        auto* notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Exception, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
            char buffer[4096];
            ::lseek(m_fd, 0, SEEK_SET);
            while (::read(m_fd, buffer, sizeof buffer) > 0) {
            }
            reread();
        });
        m_notifier = notifier;
    }
}

SystemMountTable::~SystemMountTable()
{
    // The notifier goes before its descriptor is closed and before the object its lambda captured
    // is gone. The pointer is null if the application has already deleted it as its child.
    delete m_notifier.data();
    if (m_fd >= 0)
        ::close(m_fd);
}

void SystemMountTable::reread()
{
    // Seeding "/" keeps the root listed even if the system does not report it, and leaves m_known
    // empty only before the first run.
    QList<QByteArray> now{QByteArrayLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QByteArray mount = QFile::encodeName(volume.rootPath());
        // Files mounted over files (as containers do) are no volumes to browse.
        if (mount.startsWith('/') && !now.contains(mount) && isDirectory(mount))
            now.append(mount);
    }
    std::sort(now.begin(), now.end());
    // The first run only sets the baseline, so volumes present at start are not announced as
    // arrivals.
    const bool first = m_known.isEmpty();
    const QList<QByteArray> before = m_known;
    m_known = now;
    if (first)
        return;
    // One announcement per direction, however many volumes changed: going from /, /a to /, /b, /c
    // posts one arrival and one removal.
    bool arrived = false, removed = false;
    for (const QByteArray& m : now)
        arrived |= !before.contains(m);
    for (const QByteArray& m : before)
        removed |= !now.contains(m);
    if (arrived)
        DeviceChangeHandler().announce(DeviceChange::Arrival);
    if (removed)
        DeviceChangeHandler().announce(DeviceChange::RemoveComplete);
}

QList<QByteArray> SystemMountTable::mountPoints() const
{
    return m_known;
}

bool SystemMountTable::isRemovable(const QByteArray& mountPoint) const
{
    const QStorageInfo info(QFile::decodeName(mountPoint));
    const QByteArray device = info.device();
    if (!device.startsWith("/dev/"))
        return false;
    // Resolving links turns an alias under /dev into the kernel's device name, which
    // /sys/class/block uses.
    const QString name = QFileInfo(QFile::decodeName(device)).canonicalFilePath().section(QLatin1Char('/'), -1);
    const QString block = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (block.isEmpty())
        return false;
    // A partition's flag sits on the disk that holds it.
    const QByteArray own = readSmallFile(block + QStringLiteral("/removable"));
    if (!own.isEmpty())
        return own == "1";
    // For sdb1 the resolved path ends in sdb/sdb1, so the parent directory is the disk sdb.
    return readSmallFile(block + QStringLiteral("/../removable")) == "1";
}

// Remembers the table it replaces, so nested scripted tables must be destroyed in reverse order of
// creation.
ScriptedMountTable::ScriptedMountTable() : m_previous(g_mountTable)
{
    setInstance(this);
}

ScriptedMountTable::~ScriptedMountTable()
{
    setInstance(m_previous);
}

QList<QByteArray> ScriptedMountTable::mountPoints() const
{
    QList<QByteArray> result = m_mounts;
    std::sort(result.begin(), result.end());
    return result;
}

void ScriptedMountTable::mount(const QByteArray& mountPoint, bool removable)
{
    if (!m_mounts.contains(mountPoint))
        m_mounts.append(mountPoint);
    if (removable && !m_removable.contains(mountPoint))
        m_removable.append(mountPoint);
    DeviceChangeHandler().announce(DeviceChange::Arrival);
}

void ScriptedMountTable::unmount(const QByteArray& mountPoint)
{
    m_mounts.removeAll(mountPoint);
    m_removable.removeAll(mountPoint);
    DeviceChangeHandler().announce(DeviceChange::RemoveComplete);
}

// ---------------------------------------------------------------------------------------------
// Device changes

void TPTDeviceChangeHandler::AddHandler(const QObject* receiver, Handler handler)
{
    // The receiver is only a key for removal, so it must call RemoveHandler before it is
    // destroyed, once for each time it was added.
    m_pairs.push_back({receiver, std::move(handler)});
}

void TPTDeviceChangeHandler::RemoveHandler(const QObject* receiver)
{
    for (auto it = m_pairs.begin(); it != m_pairs.end(); ++it) {
        if (it->receiver == receiver) {
            m_pairs.erase(it);
            return;
        }
    }
}

void TPTDeviceChangeHandler::announce(int code)
{
    QCoreApplication::postEvent(this, new ShellEvent(ShellEvents::DeviceChange, code));
}

void TPTDeviceChangeHandler::customEvent(QEvent* event)
{
    // Enabled is checked on delivery, so a change announced earlier is dropped if handlers are
    // disabled by then.
    if (int(event->type()) != ShellEvents::DeviceChange || !Enabled)
        return;
    const int code = int(static_cast<ShellEvent*>(event)->wParam);
    // A handler may remove itself or others; only pairs still registered are called.
    const std::vector<Pair> pairs = m_pairs;
    for (const Pair& pair : pairs) {
        const bool still = std::any_of(m_pairs.begin(), m_pairs.end(),
                                       [&](const Pair& p) { return p.receiver == pair.receiver; });
        if (still)
            runGuarded([&] { pair.handler(code); });
    }
}

TPTDeviceChangeHandler& DeviceChangeHandler()
{
    static TPTDeviceChangeHandler handler;
    return handler;
}
