#pragma once
// A worker thread that watches up to 63 folders for changes and posts one event to its owner
// per watch that fired in a batch of changes (the watch's slot number as wParam). The owner
// adds and removes watches through a request handed over on an event descriptor; the worker
// polls that descriptor and one inotify descriptor.
//
// A watch is one folder, or with `subtree` the folder and its subfolders (at most 1,000
// folders; subfolders made later are watched as they appear). The filter says which changes
// count: names of files, names of folders, or both. Changes on network file systems made by
// other machines are not reported by the kernel.

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <optional>
#include <vector>

class QObject;

class TChangeHandlerThread : public QThread {
public:
    enum Filter : quint32 { FileName = 0x1, DirName = 0x2 };
    static constexpr int SlotCount = 63;
    static constexpr int MaxSubtreeFolders = 1000;
    // How long a request waits for the worker.
    static constexpr int RequestTimeoutMs = 2000;
    // How long after the first change of a batch the worker reads the rest.
    static constexpr int BatchDelayMs = 20;

    // Posts ShellEvent(message, slot) to the owner (none when owner is null).
    TChangeHandlerThread(QObject* owner, int message);
    // Stops the worker, waits for it and closes every watch.
    ~TChangeHandlerThread() override;

    // The slot of the new watch; nothing when the path is empty or cannot be watched, no slot
    // is free, or the worker did not answer in time (the watch is then undone).
    std::optional<int> AddWatch(const QString& path, quint32 filter, bool subtree);
    void RemoveWatch(int slot);
    void RemoveAllWatches();
    // Slots in use (read under the lock, for tests and diagnostics).
    int UsedSlots() const;

protected:
    void run() override;

private:
    enum Action : quint8 { Add = 0, RemoveOne = 1, RemoveAll = 2, Stop = 3, None = 255 };
    struct Slot {
        bool used = false;
        quint32 filter = 0;
        bool subtree = false;
        std::vector<int> watches;  // inotify watch descriptors
    };

    bool request(Action action);
    void carryOut();
    void readChanges();
    int addFolder(const QByteArray& path, int slot, int& budget);
    void closeSlot(Slot& slot);

    QObject* m_owner;
    int m_message;
    int m_actionFd = -1;
    int m_inotifyFd = -1;

    mutable QMutex m_lock;
    QWaitCondition m_done;
    Action m_action = None;
    quint64 m_requestSerial = 0;
    quint64 m_doneSerial = 0;
    std::vector<Slot> m_slots;
    QHash<int, QByteArray> m_paths;  // folder of each watch descriptor
    // The request's data.
    QByteArray m_pendingPath;
    quint32 m_pendingFilter = 0;
    bool m_pendingSubtree = false;
    int m_newSlot = -1;
    int m_removeSlot = -1;
};
