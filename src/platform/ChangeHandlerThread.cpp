/*
 * Keeps folder watches on one inotify descriptor and turns their events into posts to the owner.
 * Callers and the worker share the slots, the path table and one request record, all guarded by
 * m_lock. A caller stores its request's data, then request() sets the action, wakes run() through
 * the event descriptor and waits until carryOut() reports it done. Kernel events take the other
 * route: run() calls readChanges(), which maps each descriptor to the slots holding it. The thread
 * must end before the descriptors are closed.
 */
#include "platform/ChangeHandlerThread.h"

#include "platform/ShellUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 NameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// IN_ONLYDIR makes the kernel refuse a path that is no directory, even if it was replaced after
// AddWatch() checked it.
constexpr quint32 WatchMask = NameEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

TChangeHandlerThread::TChangeHandlerThread(QObject* owner, int message)
    : m_owner(owner), m_message(message), m_slots(SlotCount)
{
    // Both descriptors must exist before start(), because run() polls them at once. They are
    // non-blocking, so a read with nothing queued cannot hold up the worker.
    m_actionFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    start();
}

TChangeHandlerThread::~TChangeHandlerThread()
{
    {
        QMutexLocker locker(&m_lock);
        m_action = Stop;
        ++m_requestSerial;
    }
    const quint64 one = 1;
    if (m_actionFd >= 0)
        (void)!::write(m_actionFd, &one, sizeof one);
    // The worker reads nothing of this object after it saw the stop, so waiting for it to end
    // is always safe; it never blocks for long (its poll wakes on the action descriptor).
    wait();
    // Closing the inotify descriptor drops every watch with it.
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
    // Closed only after wait(), because the worker polls this descriptor until it ends.
    if (m_actionFd >= 0)
        ::close(m_actionFd);
}

int TChangeHandlerThread::UsedSlots() const
{
    QMutexLocker locker(&m_lock);
    int n = 0;
    for (const Slot& s : m_slots)
        n += s.used;
    return n;
}

// Hands one action to the worker and blocks until it is done or the time is up. The caller must
// not hold m_lock; the wait below releases it, which lets the worker in to run carryOut(). With
// m_doneSerial at 4, a new request gets serial 5 and succeeds once carryOut() has copied 5 across.
bool TChangeHandlerThread::request(Action action)
{
    // Without both descriptors and a running worker nobody would answer, so this fails now instead
    // of after the timeout.
    if (m_actionFd < 0 || m_inotifyFd < 0 || !isRunning())
        return false;
    QMutexLocker locker(&m_lock);
    m_action = action;
    const quint64 serial = ++m_requestSerial;
    const quint64 one = 1;
    (void)!::write(m_actionFd, &one, sizeof one);
    QDeadlineTimer deadline(RequestTimeoutMs);
    // A wake-up may come before this serial is done, hence the loop; the deadline is set once, so
    // such wake-ups do not extend the wait.
    while (m_doneSerial < serial) {
        if (!m_done.wait(&m_lock, deadline))
            break;
    }
    if (m_doneSerial >= serial)
        return true;
    // Not answered in time: the request is withdrawn under the lock, so the worker will not
    // carry it out later.
    m_action = None;
    return false;
}

std::optional<int> TChangeHandlerThread::AddWatch(const QString& path, quint32 filter, bool subtree)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    {
        // The data must be in place before request() wakes the worker. The lock ends with this
        // block because request() takes it again.
        QMutexLocker locker(&m_lock);
        m_pendingPath = native;
        m_pendingFilter = filter;
        m_pendingSubtree = subtree;
        m_newSlot = -1;
    }
    if (!request(Add))
        return std::nullopt;
    QMutexLocker locker(&m_lock);
    if (m_newSlot < 0)
        return std::nullopt;
    return m_newSlot;
}

void TChangeHandlerThread::RemoveWatch(int slot)
{
    {
        QMutexLocker locker(&m_lock);
        m_removeSlot = slot;
    }
    request(RemoveOne);
}

void TChangeHandlerThread::RemoveAllWatches()
{
    request(RemoveAll);
}

// Watches one folder for a slot and, for a subtree slot, its subfolders by recursion. The budget
// is shared by the whole recursion: with 3 left, a folder with five childless subfolders gets
// itself and two of them watched. Failures in subfolders are ignored, so the rest stays watched.
int TChangeHandlerThread::addFolder(const QByteArray& path, int slot, int& budget)
{
    if (budget <= 0)
        return -1;
    const int wd = ::inotify_add_watch(m_inotifyFd, path.constData(), WatchMask);
    if (wd < 0)
        return -1;
    --budget;
    m_paths.insert(wd, path);
    Slot& s = m_slots[size_t(slot)];
    // The kernel returns the same descriptor for a folder it already watches, and a slot must list
    // it only once.
    if (std::find(s.watches.begin(), s.watches.end(), wd) == s.watches.end())
        s.watches.push_back(wd);
    if (s.subtree) {
        // The folder is listed after its watch is in place, so a subfolder made meanwhile is found
        // in the listing, through an event, or both.
        if (DIR* d = ::opendir(path.constData())) {
            QList<QByteArray> subfolders;
            while (dirent* e = ::readdir(d)) {
                const QByteArray name(e->d_name);
                if (name == "." || name == "..")
                    continue;
                const QByteArray sub = path + '/' + name;
                // Some file systems leave the entry's type unknown: ask for it then.
                struct stat st;
                // Neither test follows symbolic links, so a link back to a parent folder cannot
                // make the recursion endless.
                if (e->d_type == DT_DIR
                    || (e->d_type == DT_UNKNOWN && ::lstat(sub.constData(), &st) == 0 && S_ISDIR(st.st_mode)))
                    subfolders.append(sub);
            }
            ::closedir(d);
            for (const QByteArray& sub : subfolders)
                addFolder(sub, slot, budget);
        }
    }
    return wd;
}

void TChangeHandlerThread::closeSlot(Slot& slot)
{
    // One folder may be watched by two slots; the kernel keeps one descriptor for both, so
    // a descriptor is removed only when no other slot holds it.
    for (int wd : slot.watches) {
        bool shared = false;
        for (const Slot& other : m_slots)
            if (&other != &slot && other.used
                && std::find(other.watches.begin(), other.watches.end(), wd) != other.watches.end())
                shared = true;
        if (!shared) {
            ::inotify_rm_watch(m_inotifyFd, wd);
            m_paths.remove(wd);
        }
    }
    slot = Slot();
}

// Runs under the lock.
void TChangeHandlerThread::carryOut()
{
    switch (m_action) {
    case Add: {
        m_newSlot = -1;
        for (int i = 0; i < SlotCount; ++i) {
            if (m_slots[size_t(i)].used)
                continue;
            Slot& s = m_slots[size_t(i)];
            s.filter = m_pendingFilter;
            s.subtree = m_pendingSubtree;
            // A plain watch may open just its own folder.
            int budget = m_pendingSubtree ? MaxSubtreeFolders : 1;
            if (addFolder(m_pendingPath, i, budget) >= 0) {
                s.used = true;
                m_newSlot = i;
            } else {
                closeSlot(s);
            }
            break;
        }
        break;
    }
    case RemoveOne:
        if (m_removeSlot >= 0 && m_removeSlot < SlotCount && m_slots[size_t(m_removeSlot)].used)
            closeSlot(m_slots[size_t(m_removeSlot)]);
        break;
    case RemoveAll:
        for (Slot& s : m_slots)
            if (s.used)
                closeSlot(s);
        break;
    default:
        break;
    }
    m_action = None;
    // Answers a failed Add as well; m_newSlot stays -1 then, and AddWatch() reads that.
    m_doneSerial = m_requestSerial;
    m_done.wakeAll();
}

void TChangeHandlerThread::readChanges()
{
    // Changes come in bursts (a copy, an unpacked archive): the batch read is everything
    // queued a moment after the first change, so a burst posts once per watch.
    QThread::msleep(BatchDelayMs);
    // A set, so a slot fires once however many of its changes are in the batch.
    QSet<int> fired;
    QMutexLocker locker(&m_lock);
    alignas(inotify_event) char buffer[16384];
    ssize_t n;
    // Once the queue is empty the non-blocking read fails, which ends the loop.
    while ((n = ::read(m_inotifyFd, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // The name after the header is counted in len: a 16-byte header with len 16 moves on by
        // 32.
        at += ssize_t(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) {
            // The kernel dropped changes: every watch may have missed some.
            for (int i = 0; i < SlotCount; ++i)
                if (m_slots[size_t(i)].used)
                    fired.insert(i);
            continue;
        }
        if (e->mask & IN_IGNORED)
            m_paths.remove(e->wd);
        // One descriptor can belong to several slots, so the search goes on after a match.
        for (int i = 0; i < SlotCount; ++i) {
            Slot& s = m_slots[size_t(i)];
            if (!s.used || std::find(s.watches.begin(), s.watches.end(), e->wd) == s.watches.end())
                continue;
            // The kernel has ended this watch, for instance because the folder was deleted. A slot
            // that loses its last folder becomes free.
            if (e->mask & IN_IGNORED) {
                s.watches.erase(std::find(s.watches.begin(), s.watches.end(), e->wd));
                if (s.watches.empty())
                    s = Slot();
                continue;
            }
            // With only FileName set, a new subfolder does not fire the slot, yet a subtree slot
            // still starts watching it below.
            const bool folder = e->mask & IN_ISDIR;
            const bool counts = (e->mask & NameEvents)
                && ((folder && (s.filter & DirName)) || (!folder && (s.filter & FileName)));
            if (counts)
                fired.insert(i);
            if (s.subtree && folder && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0) {
                // Watch the new subfolder too, within the slot's budget.
                const auto parent = m_paths.constFind(e->wd);
                // A slot already holding 990 folders can take 10 more.
                int budget = MaxSubtreeFolders - int(s.watches.size());
                if (parent != m_paths.constEnd())
                    addFolder(*parent + '/' + QByteArray(e->name), i, budget);
            }
        }
      }
    }
    if (m_owner) {
        QList<int> firedSlots(fired.begin(), fired.end());
        // A QSet has no fixed order; sorting posts the events by ascending slot number.
        std::sort(firedSlots.begin(), firedSlots.end());
        for (int slot : firedSlots)
            QCoreApplication::postEvent(m_owner, new ShellEvent(m_message, slot));
    }
}

void TChangeHandlerThread::run()
{
    while (true) {
        pollfd fds[2] = {{m_actionFd, POLLIN, 0}, {m_inotifyFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            // After this the thread has ended, and request() refuses further work.
            return;
        }
        // Reading resets the event counter; otherwise poll() would return again at once.
        if (fds[0].revents & POLLIN) {
            quint64 value;
            (void)!::read(m_actionFd, &value, sizeof value);
            QMutexLocker locker(&m_lock);
            if (m_action == Stop)
                return;
            // A request withdrawn after its timeout leaves None here, and the wake-up does
            // nothing.
            if (m_action != None)
                carryOut();
        }
        if (fds[1].revents & POLLIN)
            readChanges();
    }
}
