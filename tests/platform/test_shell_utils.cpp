/*
 * Exercises the shell layer on lists built in memory and on real folders: item-id lists and the
 * paths they convert to, a sorted list of them, device-change handlers, the streamed folder
 * locator, and the thread that watches folders. The list and locator tests compare returned values
 * and streamed bytes directly. The watch tests cross two threads: the worker posts an event with a
 * slot number, settle() runs this thread's event loop, and Receiver records the slot. A change on
 * disk therefore has to be followed by settle() before slotsSeen is looked at.
 */
#include <gtest/gtest.h>

#include "platform/ByteStream.h"
#include "platform/ChangeHandlerThread.h"
#include "platform/Exception.h"
#include "platform/ShellLocator.h"
#include "platform/ShellUtils.h"
#include "platform/SystemFolders.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

using testsupport::hex;

namespace {

// A failed conversion is recorded with EXPECT, because ASSERT cannot be used in a function that
// returns a value. The caller then gets the empty list, which stands for the desktop, and the test
// carries on with it.
ItemIdList listOfPath(const QString& path)
{
    const auto list = PathToPidl(path);
    EXPECT_TRUE(list.has_value()) << path.toStdString();
    return list.value_or(ItemIdList());
}

// Counts the change events posted to it, by slot.
class Receiver : public QObject {
public:
    QList<int> slotsSeen;

protected:
    // Qt calls this on the thread that runs the receiver's loop, so slotsSeen needs no lock. The
    // cast is valid only after the type test; wParam holds the slot number that AddWatch returned.
    void customEvent(QEvent* event) override
    {
        if (int(event->type()) == ShellEvents::ChangeNotify)
            slotsSeen.append(int(static_cast<ShellEvent*>(event)->wParam));
    }
};

// Lets the worker post, then delivers what it posted.
void settle(int ms = 150)
{
    // The full time is spent even when events arrive early, so a test that expects no event gives
    // the worker the same chance as one that does. Posted events are delivered on the receiver's
    // thread, which is why processEvents runs here.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
}

// Links in /proc/self/fd to pipes and sockets have no target on disk, and QDir lists such broken
// links only with the System filter. Reading the folder opens a descriptor of its own, which
// cancels out when two counts are compared.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

} // namespace

TEST(ShellUtils, ListArithmetic)
{
    const QString dir = testsupport::freshDir(QStringLiteral("arith"));
    const ItemIdList folder = listOfPath(dir);
    const ItemIdList one = folder.item(0);
    const ItemIdList desktop;

    // ComparePidls only tells equal from different: 0 for the same list, -1 for a difference in
    // either order, so its result cannot drive a sort. A missing list equals another missing one,
    // but not the empty desktop list.
    EXPECT_EQ(ComparePidls(std::nullopt, std::nullopt), 0);
    EXPECT_EQ(ComparePidls(desktop, desktop), 0);
    EXPECT_EQ(ComparePidls(std::nullopt, desktop), -1);
    EXPECT_EQ(ComparePidls(desktop, std::nullopt), -1);
    EXPECT_EQ(ComparePidls(desktop, folder), -1);
    EXPECT_EQ(ComparePidls(folder, desktop), -1);
    EXPECT_EQ(ComparePidls(folder, folder), 0);
    EXPECT_NE(ComparePidls(folder, *folder.ancestor(1)), 0);

    // The parent of one item is the desktop; the desktop has none.
    EXPECT_EQ(TPTIdListArray(one).GetAncestor(1), std::optional<ItemIdList>(ItemIdList()));
    EXPECT_EQ(TPTIdListArray(desktop).GetAncestor(1), std::nullopt);
    EXPECT_EQ(TPTIdListArray(std::nullopt).GetAncestor(1), std::nullopt);
    EXPECT_EQ(TPTIdListArray(std::nullopt).GetCount(), 0);
    // GetAncestor(n) drops the last n items. For a list of three, 0 gives the list itself, 3 the
    // empty desktop list and 4 nullopt; GetItem accepts 0 to 2.
    const TPTIdListArray view(folder);
    EXPECT_EQ(view.GetCount(), folder.count());
    EXPECT_EQ(view.GetItem(-1), std::nullopt);
    EXPECT_EQ(view.GetItem(folder.count()), std::nullopt);
    EXPECT_EQ(view.GetItem(folder.count() - 1), folder.last());
    EXPECT_EQ(view.GetAncestor(0), folder);
    EXPECT_EQ(view.GetAncestor(folder.count()), ItemIdList());
    EXPECT_EQ(view.GetAncestor(folder.count() + 1), std::nullopt);

    // A missing list still converts to a path, the desktop's, although ComparePidls keeps the two
    // apart.
    EXPECT_EQ(PidlToPath(std::nullopt), ShellNamespace::desktopPath());
    EXPECT_EQ(PidlToSpecialFolder(ItemIdList()), 0);
    EXPECT_EQ(PidlToSpecialFolder(*SpecialFolders::location(SpecialFolders::Computer)), 17);
    EXPECT_EQ(PidlToSpecialFolder(folder), 50);
}

TEST(ShellUtils, NamesThatAreNotUtf8RoundTrip)
{
    const QString dir = testsupport::freshDir(QStringLiteral("bytes"));
    // The hex escapes end where they should because '-' and '.' are not hex digits; a letter from
    // a to f there would be taken into the escape.
    const QByteArray name("caf\xe9-\xff\xfe.txt");  // Latin-1 bytes, not UTF-8
    const QByteArray path = QFile::encodeName(dir) + '/' + name;
    // The POSIX call takes the name's bytes as they are. A QString name would be decoded and
    // encoded again, which invalid UTF-8 does not survive.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const auto folder = ShellNamespace::bind(listOfPath(dir));
    ASSERT_TRUE(folder);
    const auto items = folder->enumerate(ShellEnum::NonFolders);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    // enumerate() yields items relative to the folder, so the folder's own list has to go in front
    // before a native path can be asked for.
    const ItemIdList absolute = folder->absolute() + items->first();
    EXPECT_EQ(ShellItem::fromList(items->first())->name, name);
    EXPECT_EQ(ShellNamespace::nativePath(absolute), path);
    // Through bytes and back, as a drop or a stored list would carry it.
    const auto again = ItemIdList::fromBytes(absolute.bytes());
    ASSERT_TRUE(again);
    EXPECT_EQ(ShellNamespace::nativePath(*again), path);
    EXPECT_EQ(::access(ShellNamespace::nativePath(*again).constData(), F_OK), 0);
}

TEST(ShellUtils, PidlListModes)
{
    const auto a = ItemIdList::fromPayload("aa"), b = ItemIdList::fromPayload("bb"), c = ItemIdList::fromPayload("cc");
    struct Case {
        quint8 mode;
        int count;
        bool throws;
    };
    for (const Case& k : {Case{TPTPidlList::Ignore, 3, false}, Case{TPTPidlList::Accept, 4, false},
                          Case{TPTPidlList::Error, 3, true}}) {
        TPTPidlList list;
        list.DuplicatesMode = k.mode;
        list.Add(*c);
        list.Add(*a);
        // The entries went in as cc, aa. Turning sorting on reorders what is already there, so aa
        // moves to 0 and bb is then inserted at 1.
        list.SetSorted(true);
        EXPECT_EQ(list.GetPidl(0), *a);
        int x = 1;
        EXPECT_EQ(list.AddObject(*b, &x), 1);
        if (k.throws) {
            // Spelled out instead of EXPECT_THROW so that the message can be compared too. Control
            // continues below, where a count of 3 shows that the refused entry was not added.
            try {
                list.Add(*b);
                ADD_FAILURE() << "no exception";
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), QStringLiteral("TPTPidlList: Duplicate PIDL"));
            }
        } else {
            // Both modes answer 1, for different reasons: Ignore gives the index of the entry
            // already there, Accept the place of the new one.
            EXPECT_EQ(list.Add(*b), 1);
        }
        EXPECT_EQ(list.GetCount(), k.count) << int(k.mode);
        // cc is last in either case: at 2 in [aa, bb, cc], at 3 in [aa, bb, bb, cc].
        EXPECT_EQ(list.IndexOf(*c), k.count - 1);
        // Mode 1 puts the duplicate before the first equal entry: the object moves on.
        EXPECT_EQ(list.GetObject(k.mode == TPTPidlList::Accept ? 2 : 1), &x);
        list.Delete(0);
        EXPECT_EQ(list.IndexOf(*a), -1);
    }
}

TEST(ShellUtils, DeviceChangesReachEveryHandlerFromTheLoop)
{
    ScriptedUserPrompts prompts;
    ScriptedMountTable table;
    const QString stick = testsupport::freshDir(QStringLiteral("stick"));
    QObject first, second;
    QList<QString> calls;
    DeviceChangeHandler().AddHandler(&first, [&](int code) {
        calls.append(QStringLiteral("first %1").arg(code, 0, 16));
        throw Exception(QStringLiteral("broken handler"));
    });
    DeviceChangeHandler().AddHandler(&second, [&](int code) { calls.append(QStringLiteral("second %1").arg(code, 0, 16)); });

    table.mount(QFile::encodeName(stick), true);
    table.unmount(QFile::encodeName(stick));
    EXPECT_TRUE(calls.isEmpty());  // nothing runs inside the change itself
    // Delivers at once what is queued for this one object, without running the event loop.
    QCoreApplication::sendPostedEvents(&DeviceChangeHandler());
    // Events arrive in the order of the changes, and within one event the handlers run in the
    // order they were added. The exception from the first handler stops neither the second handler
    // nor the next event; it becomes a prompt, once per event.
    EXPECT_EQ(calls, (QList<QString>{"first 8000", "second 8000", "first 8004", "second 8004"}));
    EXPECT_EQ(prompts.texts(), (QStringList{"broken handler", "broken handler"}));

    // The object given to AddHandler is the key for removal. The lambdas hold references to this
    // test's locals, so they have to be unregistered before those go out of scope.
    DeviceChangeHandler().RemoveHandler(&first);
    DeviceChangeHandler().RemoveHandler(&second);
    table.mount(QFile::encodeName(stick), false);
    QCoreApplication::sendPostedEvents(&DeviceChangeHandler());
    EXPECT_EQ(calls.size(), 4);
}

TEST(ShellLocator, StreamsItsFolder)
{
    struct Case {
        const char* name;
        std::function<void(TPTShellLocator&)> set;
        const char* bytes;
    };
    // The first byte tells a list (00) from a special folder (01). A list is followed by its size
    // in four little-endian bytes and then its own bytes: "ab" takes 2 for the item length, 2 for
    // the text and 2 for the terminator, so 6. The desktop is written as size 0, without a
    // terminator.
    const Case cases[] = {
        {"desktop by list", [](TPTShellLocator& l) { l.SetPidl(ItemIdList()); }, "00 00 00 00 00"},
        {"special folder 5", [](TPTShellLocator& l) { l.SetSpecialFolder(5); }, "01 05"},
        {"a one-item list", [](TPTShellLocator& l) { l.SetPidl(ItemIdList::fromPayload("ab")); },
         "00 06 00 00 00 04 00 61 62 00 00"},
    };
    for (const Case& c : cases) {
        TPTShellLocator locator;
        c.set(locator);
        MemoryStream out;
        locator.WriteData(out);
        EXPECT_EQ(out.data(), hex(c.bytes)) << c.name;
    }
    // Size 0 reads back as special folder 0, the desktop.
    TPTShellLocator read;
    MemoryStream in(hex("00 00 00 00 00"));
    read.ReadData(in);
    EXPECT_EQ(read.kind(), TPTShellLocator::BySpecialFolder);
    EXPECT_EQ(read.specialFolder(), 0);
    EXPECT_EQ(read.GetPidl(), ItemIdList());
    MemoryStream special(hex("01 05"));
    read.ReadData(special);
    EXPECT_EQ(read.specialFolder(), 5);
}

TEST(ShellLocator, DamagedPropertyIsAReadErrorAndChangesNothing)
{
    // Sizes against what follows: the first row claims 8 bytes where 6 are left, the second is
    // 0x10001 = 65537, one over 65536. In the fifth an item of length 2 is followed by the
    // terminator, so the list ends after 4 of its 6 bytes.
    const char* damaged[] = {
        "00 08 00 00 00 04 00 61 62 00 00",  // size past the stream
        "00 01 00 01 00",                    // over 64 KiB
        "00 ff ff ff ff",                    // far over
        "00 06 00 00 00 09 00 61 62 00 00",  // item count past its list
        "00 06 00 00 00 02 00 00 00 00 00",  // terminator before the size's end
        "00 00 00",                          // size cut short
        "01",                                // number missing
    };
    for (const char* bytes : damaged) {
        TPTShellLocator locator;
        // Set before OnChange is attached, so this change is not counted.
        locator.SetPidl(ItemIdList::fromPayload("xy"));
        int changes = 0;
        locator.OnChange = [&] { ++changes; };
        MemoryStream in(hex(bytes));
        EXPECT_THROW(locator.ReadData(in), EStreamError) << bytes;
        EXPECT_EQ(locator.kind(), TPTShellLocator::ByList) << bytes;
        // The old folder survives a failed read, so a new value may be stored only once the whole
        // property has been accepted.
        EXPECT_EQ(locator.GetPidl(), ItemIdList::fromPayload("xy")) << bytes;
        EXPECT_EQ(changes, 0);
    }
}

TEST(ShellLocator, ChangesAreReportedOnlyWhenTheFolderChanges)
{
    const QString dir = testsupport::freshDir(QStringLiteral("locator"));
    TPTShellLocator locator;
    int changes = 0;
    locator.OnChange = [&] { ++changes; };
    locator.SetPath(dir);
    EXPECT_EQ(changes, 1);
    // The same folder given as a list instead of a path is no change: what it names is compared,
    // not how it was set.
    locator.SetPidl(listOfPath(dir));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(locator.GetPath(), dir);
    // A path that is not there names the desktop.
    locator.SetPath(dir + QStringLiteral("/missing"));
    EXPECT_EQ(changes, 2);
    // A path that cannot be resolved leaves no list at all, which callers must tell apart from the
    // desktop's empty list.
    EXPECT_EQ(locator.GetPidl(), std::nullopt);

    TPTShellLocator other;
    other.SetSpecialFolder(5);
    TPTShellLocator target;
    target.SetSpecialFolder(40);
    int targetChanges = 0;
    target.OnChange = [&] { ++targetChanges; };
    target.Assign(&other);
    EXPECT_EQ(target.specialFolder(), 5);
    EXPECT_EQ(targetChanges, 1);
    target.Assign(&other);
    EXPECT_EQ(targetChanges, 1);
    EXPECT_TRUE(target.IsEqual(other));
}

TEST(ChangeHandlerThread, ABurstPostsPerBatchAndLaterChangesFireAgain)
{
    const QString dir = testsupport::freshDir(QStringLiteral("burst"));
    // Declared before the thread so that it is destroyed after it; otherwise the worker could post
    // to a dead receiver.
    Receiver receiver;
    TChangeHandlerThread thread(&receiver, ShellEvents::ChangeNotify);
    const auto other = thread.AddWatch(testsupport::freshDir(QStringLiteral("quiet")), TChangeHandlerThread::FileName, false);
    const auto slot = thread.AddWatch(dir, TChangeHandlerThread::FileName | TChangeHandlerThread::DirName, false);
    ASSERT_TRUE(slot && other);
    EXPECT_NE(*slot, *other);
    for (int i = 0; i < 200; ++i) {
        QFile f(dir + QStringLiteral("/f%1").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    settle();
    ASSERT_FALSE(receiver.slotsSeen.isEmpty());
    // Each read of the kernel's queue posts once: far fewer events than files.
    EXPECT_LT(receiver.slotsSeen.size(), 20);
    // Every recorded event carries the busy folder's slot, so the quiet watch stayed silent.
    EXPECT_EQ(receiver.slotsSeen.count(*slot), receiver.slotsSeen.size());

    receiver.slotsSeen.clear();
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("later")));
    settle();
    EXPECT_EQ(receiver.slotsSeen, QList<int>{*slot});
}

TEST(ChangeHandlerThread, FilterDecidesWhatCounts)
{
    const QString dir = testsupport::freshDir(QStringLiteral("filter"));
    Receiver receiver;
    TChangeHandlerThread thread(&receiver, ShellEvents::ChangeNotify);
    const auto slot = thread.AddWatch(dir, TChangeHandlerThread::DirName, false);
    ASSERT_TRUE(slot);
    QFile f(dir + QStringLiteral("/file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QFile::rename(dir + QStringLiteral("/file"), dir + QStringLiteral("/renamed")));
    settle();
    EXPECT_TRUE(receiver.slotsSeen.isEmpty());
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("sub")));
    settle();
    EXPECT_EQ(receiver.slotsSeen, QList<int>{*slot});

    // A subtree watch sees a folder made inside a folder made after it started.
    receiver.slotsSeen.clear();
    // The subtree watch is added next to the first one, which is still active on the same folder.
    const auto tree = thread.AddWatch(dir, TChangeHandlerThread::FileName, true);
    ASSERT_TRUE(tree);
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("new/deeper")));
    settle();
    // The settle() before this gives the worker time to start watching the new folders; a file
    // made earlier could go unseen.
    QFile deep(dir + QStringLiteral("/new/deeper/file"));
    ASSERT_TRUE(deep.open(QIODevice::WriteOnly));
    settle();
    // Tested with contains, because the folder-name watch also reports the making of "new" and
    // adds its own slot.
    EXPECT_TRUE(receiver.slotsSeen.contains(*tree));

    EXPECT_FALSE(thread.AddWatch(QString(), TChangeHandlerThread::FileName, false));
    EXPECT_FALSE(thread.AddWatch(dir + QStringLiteral("/missing"), TChangeHandlerThread::FileName, false));
}

TEST(ChangeHandlerThread, FullThreadRefusesAndDestructionClosesEverything)
{
    // Counted before the inner block; the thread is destroyed at the block's end, ahead of the
    // second count.
    const int before = openDescriptors();
    {
        const QString root = testsupport::freshDir(QStringLiteral("many"));
        TChangeHandlerThread thread(nullptr, ShellEvents::ChangeNotify);
        thread.RemoveAllWatches();  // an empty thread answers at once
        for (int i = 0; i < TChangeHandlerThread::SlotCount; ++i) {
            const QString dir = root + QStringLiteral("/d%1").arg(i);
            ASSERT_TRUE(QDir().mkdir(dir));
            const auto slot = thread.AddWatch(dir, TChangeHandlerThread::FileName, false);
            ASSERT_TRUE(slot) << i;
            // Slots are handed out upwards from 0 while none has been freed.
            EXPECT_EQ(*slot, i);
        }
        EXPECT_FALSE(thread.AddWatch(root, TChangeHandlerThread::FileName, false));
        EXPECT_EQ(thread.UsedSlots(), TChangeHandlerThread::SlotCount);
        thread.RemoveWatch(7);
        // With every other slot taken, the freed number 7 is given out again, so a slot number
        // identifies a watch only until it is removed.
        EXPECT_EQ(thread.AddWatch(root, TChangeHandlerThread::FileName, false), std::optional<int>(7));
        thread.RemoveAllWatches();
        EXPECT_EQ(thread.UsedSlots(), 0);
        // These subtree watches are left in place on purpose, so that the destructor has something
        // to close.
        for (int i = 0; i < 5; ++i)
            thread.AddWatch(root, TChangeHandlerThread::FileName, true);
    }
    EXPECT_EQ(openDescriptors(), before);
}
