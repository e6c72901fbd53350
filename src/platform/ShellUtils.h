#pragma once
// Tools the shell tree and list stand on: arithmetic of item identifier lists, an ordered list
// of item lists, names and paths of lists, special folders by list, the drive-cache refresh
// with its lock, the mount table, and the process-wide listener for device changes (volumes
// mounted and unmounted).

#include "platform/ShellNamespace.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <optional>
#include <vector>


// Event types of the shell controls, numbered as their window messages were.
namespace ShellEvents {
enum : int {
    DeviceChange = 1124,  // a volume came or went (also the list's header update)
    ChangeNotify = 1125,  // a watched folder changed; carries the watch slot
    FillLater = 1127,     // fill once the window exists
};
}

// A posted event of the shell controls carrying two numbers.
class ShellEvent : public QEvent {
public:
    ShellEvent(int type, qintptr wParam = 0, qintptr lParam = 0)
        : QEvent(QEvent::Type(type)), wParam(wParam), lParam(lParam)
    {
    }
    qintptr wParam;
    qintptr lParam;
};

// Device-change codes carried as wParam.
namespace DeviceChange {
enum : int { Arrival = 0x8000, RemoveComplete = 0x8004 };
}

// 0 when both are nil or both the desktop; -1 when exactly one is; else the desktop's
// comparison of the two absolute lists (-1, 0, 1).
int ComparePidls(const std::optional<ItemIdList>& a, const std::optional<ItemIdList>& b);
// Nothing when the path does not parse (or is over 260 characters).
std::optional<ItemIdList> PathToPidl(const QString& path);
// Empty when the item has no file-system path; nil is read as the desktop.
QString PidlToPath(const std::optional<ItemIdList>& list);
// The first special-folder number from 0 to 50 whose list equals this one; 50 when none does.
int PidlToSpecialFolder(const ItemIdList& list);
// The name of the last item in its folder; the desktop's name for the empty list.
QString GetAbsPidlDisplayName(const ItemIdList& absolute);

// A view of one list's items.
class TPTIdListArray {
public:
    explicit TPTIdListArray(std::optional<ItemIdList> list) : m_list(std::move(list)) {}
    int GetCount() const { return m_list ? m_list->count() : 0; }
    // Item i as a one-item list; nothing for i below 0 or past the items.
    std::optional<ItemIdList> GetItem(int i) const;
    // The first count − n items (n = 1: the parent); nothing when count − n is below 0.
    std::optional<ItemIdList> GetAncestor(int n) const;

private:
    std::optional<ItemIdList> m_list;
};

// An ordered list of item lists, each with an object. Sorted, it keeps its order by the
// comparison folder's order of the items (by their bytes without a folder).
class TPTPidlList {
public:
    enum Duplicates : quint8 { Ignore = 0, Accept = 1, Error = 2 };

    int Add(const ItemIdList& list) { return AddObject(list, nullptr); }
    // Throws Exception "TPTPidlList: Duplicate PIDL" for a duplicate in mode Error.
    int AddObject(const ItemIdList& list, void* object);
    int IndexOf(const ItemIdList& list) const;
    void Delete(int i);
    void Clear() { m_entries.clear(); }
    const ItemIdList& GetPidl(int i) const { return m_entries.at(size_t(i)).list; }
    void* GetObject(int i) const { return m_entries.at(size_t(i)).object; }
    int GetCount() const { return int(m_entries.size()); }
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);

    std::optional<ShellFolder> CompareFolder;
    quint8 DuplicatesMode = Error;

    int compare(const ItemIdList& a, const ItemIdList& b) const;

private:
    // The first index whose entry is not below the list, and whether it is equal.
    int lowerBound(const ItemIdList& list, bool& equal) const;

    struct Entry {
        ItemIdList list;
        void* object;
    };
    std::vector<Entry> m_entries;
    bool m_sorted = false;
};

// The mounted volumes. The system's table is read from the kernel and watched through
// /proc/self/mountinfo; tests install a scripted one and mount and unmount by hand. Either
// announces each change to DeviceChangeHandler().
class MountTable {
public:
    virtual ~MountTable() = default;
    // Mount points, "/" always among them, sorted by their bytes.
    virtual QList<QByteArray> mountPoints() const = 0;
    // Whether the volume is removable (a USB stick, a card, a disc).
    virtual bool isRemovable(const QByteArray& mountPoint) const = 0;

    static MountTable& instance();
    // Installs a table (not owned); nullptr returns to the system's.
    static void setInstance(MountTable* table);
};

class SystemMountTable : public MountTable {
public:
    SystemMountTable();
    ~SystemMountTable() override;
    QList<QByteArray> mountPoints() const override;
    bool isRemovable(const QByteArray& mountPoint) const override;

private:
    void reread();
    int m_fd = -1;
    // Belongs to the application object, which may go first.
    QPointer<QSocketNotifier> m_notifier;
    QList<QByteArray> m_known;
};

class ScriptedMountTable : public MountTable {
public:
    ScriptedMountTable();            // installs itself
    ~ScriptedMountTable() override;  // restores the previous table
    QList<QByteArray> mountPoints() const override;
    bool isRemovable(const QByteArray& mountPoint) const override { return m_removable.contains(mountPoint); }

    void mount(const QByteArray& mountPoint, bool removable);
    void unmount(const QByteArray& mountPoint);

private:
    QList<QByteArray> m_mounts{QByteArrayLiteral("/")};
    QList<QByteArray> m_removable;
    MountTable* m_previous = nullptr;
};

// Tells registered receivers of device changes. A change of the mount table is posted to the
// listener's own object and handed to the handlers later, from the event loop, in
// registration order; an exception of one handler is shown and the next still runs.
class TPTDeviceChangeHandler : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int code)>;

    TPTDeviceChangeHandler() = default;

    // The receiver names the pair for RemoveHandler.
    void AddHandler(const QObject* receiver, Handler handler);
    void RemoveHandler(const QObject* receiver);
    // Posts a change; the handlers run from the event loop.
    void announce(int code);
    bool Enabled = true;

protected:
    void customEvent(QEvent* event) override;

private:
    struct Pair {
        const QObject* receiver;
        Handler handler;
    };
    std::vector<Pair> m_pairs;
};

TPTDeviceChangeHandler& DeviceChangeHandler();
