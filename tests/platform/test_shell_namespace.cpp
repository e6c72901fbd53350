/*
 * Tests how paths, item id lists and folders turn into each other. A path is parsed into an
 * ItemIdList, the list is bound to a ShellFolder, and the folder enumerates, names, compares and
 * renames its items and reports their attributes; most tests follow that course on real files in a
 * fresh folder. The first tests build lists from raw bytes to fix the binary layout on which the
 * rest depends. The root and special folder tests delete and rebuild folders at the standard
 * locations, so those locations must hold nothing worth keeping when the tests run.
 */
#include <gtest/gtest.h>

#include "platform/ShellNamespace.h"
#include "platform/SystemFolders.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::hex;

namespace {

// Creates a file, or empties one that exists, then stretches it to the wanted size. No data is
// written, so even a size of several gigabytes is quick to make.
void touch(const QString& path, qint64 size = 0)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (size > 0) {
        ASSERT_TRUE(f.resize(size));
    }
}

// The names of the items of a list of one-item lists.
QStringList names(const ShellFolder& folder, const QList<ItemIdList>& items)
{
    QStringList result;
    // An item without a name becomes "?", so the result keeps one entry for each item and the
    // failure shows up in the list comparison.
    for (const ItemIdList& item : items)
        result.append(folder.displayName(item, ShellName::InFolder).value_or(QStringLiteral("?")));
    return result;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure it
// marks the test as failed and hands back the root folder, so the caller still has something to
// work on.
ShellFolder bindPath(const QString& path)
{
    const auto list = ShellNamespace::parse(path);
    EXPECT_TRUE(list.has_value()) << path.toStdString();
    // An empty list stands for the root, so a failed parse binds the desktop here instead of
    // reading an absent value.
    const auto folder = ShellNamespace::bind(list.value_or(ItemIdList()));
    EXPECT_TRUE(folder.has_value()) << path.toStdString();
    return folder.value_or(ShellNamespace::desktop());
}

} // namespace

TEST(ItemIdList, UntrustedBytesAreCheckedBeforeUse)
{
    struct Case {
        const char* bytes;
        bool ok;
        int count;
    };
    // Each item starts with a two-byte count, low byte first, that includes itself; a count of
    // zero ends the list. "04 00 aa bb" is thus one item with two bytes of payload, and "02 00" is
    // an item with none. The refused cases would make a reader run past the buffer or, with a
    // count of 1, step back into the count itself.
    const Case cases[] = {
        {"00 00", true, 0},
        {"04 00 aa bb 00 00", true, 1},
        {"03 00 aa 02 00 00 00 ff ff", true, 2},  // an item of no payload; bytes after the end ignored
        {"", false, 0},
        {"00", false, 0},                         // half a terminator
        {"04 00 aa bb", false, 0},                // no terminator
        {"09 00 aa bb 00 00", false, 0},          // count past the end
        {"01 00 00 00", false, 0},                // a count below its own size
        {"ff ff 00 00", false, 0},
    };
    for (const Case& c : cases) {
        const auto list = ItemIdList::fromBytes(hex(c.bytes));
        EXPECT_EQ(list.has_value(), c.ok) << c.bytes;
        if (list && c.ok) {
            EXPECT_EQ(list->count(), c.count) << c.bytes;
        }
    }
}

TEST(ItemIdList, Arithmetic)
{
    const ItemIdList a = *ItemIdList::fromBytes(hex("03 00 aa 00 00"));
    const ItemIdList b = *ItemIdList::fromBytes(hex("04 00 bb cc 00 00"));
    const ItemIdList ab = a + b;
    EXPECT_EQ(ab.bytes(), hex("03 00 aa 04 00 bb cc 00 00"));
    // The terminator of the left list is dropped when joining: 5 + 6 - 2 = 9 bytes.
    EXPECT_EQ(ab.size(), 9);
    EXPECT_EQ(ab.count(), 2);
    // An item comes back as a list of its own, with a terminator, which is why it equals b.
    EXPECT_EQ(ab.item(1), b);
    EXPECT_EQ(ab.last(), b);
    // An index out of range gives an empty list, not a failure.
    EXPECT_TRUE(ab.item(2).isEmpty());
    EXPECT_TRUE(ab.item(-1).isEmpty());
    EXPECT_EQ(ab.payload(1), hex("bb cc"));
    EXPECT_EQ(ab.ancestor(1), a);
    // Going up by as many steps as there are items reaches the root, the empty list; one step more
    // has no answer. The two results must stay distinct.
    EXPECT_EQ(ab.ancestor(2), ItemIdList());
    EXPECT_FALSE(ab.ancestor(3).has_value());
    EXPECT_FALSE(ItemIdList().ancestor(1).has_value());
    EXPECT_EQ(ab.tail(1), b);
    EXPECT_EQ(ItemIdList() + a, a);
    EXPECT_EQ(a + ItemIdList(), a);
    // An empty list still has its two-byte terminator.
    EXPECT_EQ(ItemIdList().size(), 2);
}

TEST(ShellItem, PayloadLayout)
{
    ShellItem item;
    item.kind = ShellItem::Entry;
    item.flags = ShellItem::IsFolder | ShellItem::IsHidden;
    item.size = 0x0102030405060708ull;
    item.mtimeNs = -2;
    item.name = QByteArray("n\xff", 2);
    const ItemIdList list = item.toList();
    // The count 0x16 is 22: 2 for itself, 1 for the kind, 1 for the flags, 8 for the size, 8 for
    // the time and 2 for the name. Numbers are stored low byte first, so the size starts with 08
    // and -2 is fe followed by seven ff. The name is kept as raw bytes without a terminator of its
    // own.
    EXPECT_EQ(list.bytes(), hex("16 00 00 05 08 07 06 05 04 03 02 01 fe ff ff ff ff ff ff ff 6e ff 00 00"));
    const auto back = ShellItem::fromList(list);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size, item.size);
    EXPECT_EQ(back->mtimeNs, -2);
    EXPECT_EQ(back->name, item.name);
    // Too short for the header, or of an unknown kind.
    EXPECT_FALSE(ShellItem::fromList(*ItemIdList::fromBytes(hex("04 00 00 00 00 00"))));
    // Byte 2 is the kind, just after the count. The list itself stays well formed, so fromBytes
    // accepts it and only fromList refuses.
    QByteArray unknownKind = list.bytes();
    unknownKind[2] = 7;
    EXPECT_FALSE(ShellItem::fromList(*ItemIdList::fromBytes(unknownKind)));
}

TEST(ShellNamespace, RootHoldsVirtualFoldersThenTheDesktopEntries)
{
    const QString desktop = ShellNamespace::desktopPath();
    // Clears the desktop, because the lists below are compared whole and a stray entry would break
    // them.
    QDir(desktop).removeRecursively();
    QDir().mkpath(desktop + "/Projects");
    touch(desktop + "/note.txt");

    const ShellFolder root = ShellNamespace::desktop();
    EXPECT_EQ(root.path(), desktop);
    EXPECT_EQ(ShellNamespace::path(ItemIdList()), desktop);
    EXPECT_EQ(ShellNamespace::displayName(ItemIdList(), ShellName::InFolder), QStringLiteral("デスクトップ"));

    const auto all = root.enumerate(ShellEnum::Folders | ShellEnum::NonFolders);
    ASSERT_TRUE(all);
    // The checks below pick items by their position in this list: 0 to 3 are the virtual folders,
    // 4 is Projects and 5 is note.txt.
    EXPECT_EQ(names(root, *all), (QStringList{"ホーム", "ドキュメント", "コンピュータ", "ごみ箱", "Projects", "note.txt"}));
    const auto folders = root.enumerate(ShellEnum::Folders);
    EXPECT_EQ(names(root, *folders), (QStringList{"ホーム", "ドキュメント", "コンピュータ", "ごみ箱", "Projects"}));

    // The virtual folders lead where their names say, the entries to the desktop folder.
    EXPECT_EQ(ShellNamespace::path(all->at(0)), QDir::homePath());
    EXPECT_EQ(ShellNamespace::path(all->at(1)),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // コンピュータ matches no single directory, so its path is empty although it can be bound and
    // enumerated.
    EXPECT_EQ(ShellNamespace::path(all->at(2)), QString());
    EXPECT_EQ(ShellNamespace::path(all->at(3)), QString());  // ごみ箱 is virtual too
    EXPECT_EQ(ShellNamespace::path(all->at(4)), desktop + "/Projects");
    EXPECT_EQ(root.displayName(all->at(5), ShellName::ForParsing), desktop + "/note.txt");

    // コンピュータ holds the volumes, "/" among them.
    const auto computer = ShellNamespace::bind(all->at(2));
    ASSERT_TRUE(computer);
    const auto volumes = computer->enumerate(ShellEnum::Folders);
    ASSERT_TRUE(volumes);
    // Only "/" is looked for, since the other volumes depend on the machine.
    EXPECT_TRUE(names(*computer, *volumes).contains("/"));
    // Virtual folders and volumes keep their names.
    EXPECT_FALSE(root.setName(all->at(0), "x"));
    EXPECT_FALSE(computer->setName(volumes->at(0), "x"));
}

TEST(ShellNamespace, PathsRoundTripThroughComputerAndTheirVolume)
{
    const QString base = testsupport::freshDir("roundtrip");
    QDir().mkpath(base + "/a b/c");
    touch(base + "/a b/c/file.txt");

    for (const QString& path : {base, base + "/a b", base + "/a b/c", base + "/a b/c/file.txt"}) {
        const auto list = ShellNamespace::parse(path);
        ASSERT_TRUE(list) << path.toStdString();
        EXPECT_EQ(ShellNamespace::path(*list), path);
        EXPECT_EQ(ShellNamespace::displayName(*list, ShellName::ForParsing), path);
        // An absolute path becomes a list that begins with the computer folder, then the volume,
        // then the entries below it.
        const auto first = ShellItem::fromList(list->first());
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, ShellItem::VirtualFolder);
        EXPECT_EQ(first->name, "computer");
        EXPECT_EQ(ShellItem::fromList(list->item(1))->kind, ShellItem::Volume);
        // The bytes survive a trip through untrusted storage.
        EXPECT_EQ(ItemIdList::fromBytes(list->bytes()), list);
    }
    // Dot segments and the trailing slash are resolved while parsing, so the path that comes back
    // is the plain one.
    EXPECT_EQ(ShellNamespace::path(*ShellNamespace::parse(base + "/a b/./c/../c/")), base + "/a b/c");
    // A file is no folder to bind.
    EXPECT_FALSE(ShellNamespace::bind(*ShellNamespace::parse(base + "/a b/c/file.txt")));

    // In turn: a path that does not exist, a relative one, an empty one, an unknown virtual name,
    // and a virtual name with something after it.
    const QStringList refused = {base + "/missing", "relative/path", "", "::nothing", "::computer/x"};
    for (const QString& path : refused)
        EXPECT_FALSE(ShellNamespace::parse(path)) << path.toStdString();
    EXPECT_TRUE(ShellNamespace::parse("::computer"));

    // A folder relative to another.
    const ShellFolder folder = bindPath(base);
    const auto relative = folder.parse("a b/c/file.txt");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->count(), 3);
    // A relative list has meaning only for the folder that parsed it; joined to that folder's
    // absolute list it names the file from the root.
    EXPECT_EQ(ShellNamespace::path(folder.absolute() + *relative), base + "/a b/c/file.txt");
    // A folder refuses ".." even where the result would exist, while ShellNamespace::parse
    // resolves it in an absolute path.
    EXPECT_FALSE(folder.parse("a b/../a b"));
    EXPECT_FALSE(folder.parse("/etc"));
}

TEST(ShellNamespace, LongPathsAreRefusedNotCut)
{
    // A path that exists but is longer than 260 characters; its first 260 characters name an
    // existing folder too, so cutting would select the wrong one.
    QString path = testsupport::freshDir("long");
    // Each turn adds 41 characters, so the loop stops at the first length above 260.
    while (path.size() <= 260)
        path += QStringLiteral("/") + QString(40, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_GT(path.size(), 260);
    EXPECT_FALSE(ShellNamespace::parse(path));
    EXPECT_FALSE(ShellNamespace::desktop().parse(path));

    // Cuts off the last segment, which gives the path as it was before the final turn of the loop
    // and so still within the limit.
    QString at260 = path.left(path.lastIndexOf('/'));
    ASSERT_LE(at260.size(), 260);
    EXPECT_TRUE(ShellNamespace::parse(at260));
}

TEST(ShellNamespace, EnumerationFlags)
{
    const QString base = testsupport::freshDir("flags");
    QDir().mkpath(base + "/dir");
    QDir().mkpath(base + "/.hiddendir");
    touch(base + "/file");
    touch(base + "/.hiddenfile");
    // The link targets are relative and are resolved from the folder holding the link. "gone" is
    // never created, which leaves that link dangling.
    ASSERT_EQ(::symlink("dir", QFile::encodeName(base + "/linkdir").constData()), 0);
    ASSERT_EQ(::symlink("file", QFile::encodeName(base + "/linkfile").constData()), 0);
    ASSERT_EQ(::symlink("gone", QFile::encodeName(base + "/dangling").constData()), 0);

    const ShellFolder folder = bindPath(base);
    struct Case {
        quint32 flags;
        QStringList expected;
    };
    // A link to a folder is listed under both flags, but only once when both are set. A dangling
    // link counts as a non-folder. The expected lists are in order, so enumerate must return its
    // items sorted.
    const Case cases[] = {
        {ShellEnum::Folders, {"dir", "linkdir"}},
        {ShellEnum::NonFolders, {"dangling", "file", "linkdir", "linkfile"}},
        {ShellEnum::Folders | ShellEnum::IncludeHidden, {".hiddendir", "dir", "linkdir"}},
        {ShellEnum::Folders | ShellEnum::NonFolders | ShellEnum::IncludeHidden,
         {".hiddendir", ".hiddenfile", "dangling", "dir", "file", "linkdir", "linkfile"}},
    };
    for (const Case& c : cases) {
        const auto items = folder.enumerate(c.flags);
        ASSERT_TRUE(items);
        EXPECT_EQ(names(folder, *items), c.expected) << c.flags;
    }
    // The link itself exists and can be parsed, but there is no folder behind it to bind.
    EXPECT_FALSE(ShellNamespace::bind(*ShellNamespace::parse(base + "/dangling")));
}

TEST(ShellNamespace, AttributesOfEntries)
{
    const QString base = testsupport::freshDir("attrs");
    QDir().mkpath(base + "/parent/child");
    QDir().mkpath(base + "/leaf");
    QDir().mkpath(base + "/onlyfiles");
    touch(base + "/onlyfiles/x");
    touch(base + "/.hidden");
    ASSERT_EQ(::symlink("parent", QFile::encodeName(base + "/link").constData()), 0);

    const ShellFolder folder = bindPath(base);
    // Asks for every attribute bit. A failure reads as 0, which equals none of the expected sets.
    // The name must exist, because the parse result is used unchecked.
    const auto attr = [&](const char* name) {
        return folder.attributes(*folder.parse(name), 0xFFFFFFFF).value_or(0);
    };
    const quint32 entry = ShellAttr::FileSystem | ShellAttr::CanCopy | ShellAttr::CanMove | ShellAttr::CanLink
        | ShellAttr::CanRename | ShellAttr::CanDelete;
    const quint32 folderBits = ShellAttr::Folder | ShellAttr::FileSysAncestor;
    EXPECT_EQ(attr("parent"), entry | folderBits | ShellAttr::HasSubfolder);
    EXPECT_EQ(attr("leaf"), entry | folderBits);
    // The folder is not empty, but a file alone does not set HasSubfolder.
    EXPECT_EQ(attr("onlyfiles"), entry | folderBits);
    EXPECT_EQ(attr(".hidden"), entry | ShellAttr::Hidden);
    // A link takes the folder bits of its target, HasSubfolder included, and adds Link.
    EXPECT_EQ(attr("link"), entry | folderBits | ShellAttr::HasSubfolder | ShellAttr::Link);
    EXPECT_EQ(attr("parent") & ShellAttr::HasPropSheet, 0u);
    // Only what the mask asks for.
    EXPECT_EQ(folder.attributes(*folder.parse("parent"), ShellAttr::Folder), quint32(ShellAttr::Folder));

    // An item that went away has none.
    const ItemIdList leaf = *folder.parse("leaf");
    // The list taken before the removal is still well formed, so the refusal must come from
    // looking at the disk.
    QDir(base + "/leaf").removeRecursively();
    EXPECT_FALSE(folder.attributes(leaf, ShellAttr::Folder));
}

TEST(ShellNamespace, NameOrder)
{
    const QString base = testsupport::freshDir("order");
    // "a" and "A" are two files only on a file system that tells case apart.
    for (const char* name : {"b10", "b9", "a", "A", "zdir"})
        touch(base + "/" + name);
    QDir().mkpath(base + "/zdir2");
    const ShellFolder folder = bindPath(base);
    auto items = *folder.enumerate(ShellEnum::Folders | ShellEnum::NonFolders);
    std::sort(items.begin(), items.end(),
              [&](const ItemIdList& x, const ItemIdList& y) { return folder.compare(x, y) < 0; });
    // Folders first, numbers by value; names equal but for case still differ.
    const QStringList sorted = names(folder, items);
    EXPECT_EQ(sorted.first(), "zdir2");
    // Skips zdir2 and the pair "a" and "A", whose order is left open. Compared as text, b10 would
    // come before b9.
    EXPECT_EQ(sorted.mid(3), (QStringList{"b9", "b10", "zdir"}));
    EXPECT_NE(folder.compare(*folder.parse("a"), *folder.parse("A")), 0);

    // An item keeps comparing equal to itself after the file changed size and time.
    const ItemIdList before = *folder.parse("b9");
    // Rewriting the file with 5000 bytes changes the size stored in its item, so the two lists
    // differ in bytes. The order must ignore that, or an item could not be found again after its
    // file changed.
    touch(base + "/b9", 5000);
    const ItemIdList after = *folder.parse("b9");
    EXPECT_NE(before, after);
    EXPECT_EQ(folder.compare(before, after), 0);

    // The root: virtual folders in their order before the desktop's entries.
    const ShellFolder root = ShellNamespace::desktop();
    const ItemIdList home = *ShellNamespace::parse("::home");
    const ItemIdList computer = *ShellNamespace::parse("::computer");
    EXPECT_LT(root.compare(home, computer), 0);
    EXPECT_GT(root.compare(computer, home), 0);
    // Deeper lists compare step by step.
    const auto deep1 = ShellNamespace::parse(base + "/a");
    const auto deep2 = ShellNamespace::parse(base + "/b9");
    EXPECT_LT(root.compare(*deep1, *deep2), 0);
    EXPECT_EQ(root.compare(*deep1, *deep1), 0);
    // A list that is the beginning of another sorts before it, so a folder comes before its
    // contents.
    EXPECT_LT(root.compare(*deep1->ancestor(1), *deep1), 0);
}

TEST(ShellNamespace, RenameRefusals)
{
    const QString base = testsupport::freshDir("rename");
    touch(base + "/old.txt");
    touch(base + "/taken.txt");
    const ShellFolder folder = bindPath(base);
    const ItemIdList old = *folder.parse("old.txt");

    // The zero character would cut the native name short at "nul". The last name has few
    // characters, but each takes 3 bytes in UTF-8, and 258 bytes exceed the 255 that common Linux
    // file systems allow for a name.
    const QStringList refused = {
        "",
        ".",
        "..",
        "a/b",
        "/abs",
        QStringLiteral("nul") + QChar(0) + QStringLiteral("x"),
        "taken.txt",
        QString(261, QLatin1Char('x')),
        QString(86, QChar(0x3042)),  // 86 characters, 258 bytes
    };
    for (const QString& name : refused) {
        EXPECT_FALSE(folder.setName(old, name)) << name.toStdString();
        EXPECT_TRUE(QFile::exists(base + "/old.txt"));
    }
    QFile taken(base + "/taken.txt");
    EXPECT_EQ(taken.size(), 0);

    // The renamed item is returned as a new list. The old one still carries the old name, which is
    // what the last check of this test uses.
    const auto renamed = folder.setName(old, QStringLiteral("新しい.txt"));
    ASSERT_TRUE(renamed);
    EXPECT_FALSE(QFile::exists(base + "/old.txt"));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/新しい.txt")));
    EXPECT_EQ(folder.displayName(*renamed, ShellName::Normal), QStringLiteral("新しい.txt"));
    // The same name again is no change and no refusal.
    EXPECT_TRUE(folder.setName(*renamed, QStringLiteral("新しい.txt")));
    // An item that is gone cannot be renamed.
    EXPECT_FALSE(folder.setName(old, "again.txt"));
}

TEST(ShellNamespace, NamesKeepTheirBytesAndSizesTheirSixtyFourBits)
{
    const QString base = testsupport::freshDir("bytes");
    const QByteArray latin1Name("caf\xe9.txt");  // not UTF-8
    const QByteArray nativeBase = QFile::encodeName(base);
    // The file is made with the system call, because the byte e9 is not valid UTF-8 here and might
    // not survive a QString path.
    const int fd = ::open((nativeBase + '/' + latin1Name).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // 5 GiB, or 5368709120 bytes, does not fit in 32 bits; a size cut to 32 bits would read
    // 1073741824.
    const qint64 big = 5LL << 30;
    touch(base + "/big.bin", big);

    const ShellFolder folder = bindPath(base);
    const auto items = *folder.enumerate(ShellEnum::NonFolders);
    ASSERT_EQ(items.size(), 2);
    // The items come sorted by name, so big.bin is first and the odd name second.
    const auto bigItem = ShellItem::fromList(items[0]);
    const auto oddItem = ShellItem::fromList(items[1]);
    EXPECT_EQ(bigItem->size, quint64(big));
    EXPECT_EQ(oddItem->name, latin1Name);
    EXPECT_EQ(folder.itemNativePath(items[1]), nativeBase + '/' + latin1Name);
    EXPECT_TRUE(folder.attributes(items[1], ShellAttr::CanRename));

    // Renaming has to find the file by its stored bytes, as the name has no faithful text form.
    const auto renamed = folder.setName(items[1], "plain.txt");
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(QFile::exists(base + "/plain.txt"));
}

TEST(SpecialFolders, NumbersAndPaths)
{
    const QString sendTo = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vrel/SendTo";
    // Removed first, so that the next two checks meet a special folder whose directory is missing:
    // it has no location and an empty path.
    QDir(sendTo).removeRecursively();
    EXPECT_FALSE(SpecialFolders::location(SpecialFolders::SendTo));
    EXPECT_EQ(SpecialFolders::path(SpecialFolders::SendTo), QString());
    ASSERT_TRUE(QDir().mkpath(sendTo));
    QDir().mkpath(ShellNamespace::desktopPath());
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));

    struct Case {
        int number;
        QString path;
    };
    // Numbers 0 and 16 lead to the same path. Numbers 10 and 17 are virtual folders: their path is
    // empty, yet they have a location that binds.
    const Case cases[] = {
        {0, ShellNamespace::desktopPath()},
        {5, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)},
        {9, sendTo},
        {16, ShellNamespace::desktopPath()},
        {10, QString()},
        {17, QString()},
        {40, QDir::homePath()},
    };
    for (const Case& c : cases) {
        const auto list = SpecialFolders::location(c.number);
        ASSERT_TRUE(list) << c.number;
        EXPECT_EQ(SpecialFolders::path(c.number), c.path) << c.number;
        EXPECT_TRUE(ShellNamespace::bind(*list)) << c.number;
    }
    EXPECT_TRUE(SpecialFolders::location(0)->isEmpty());
    EXPECT_EQ(SpecialFolders::location(17)->count(), 1);
    // An unknown number has no location at all, unlike 10 and 17, which have one but no path.
    for (int unknown : {1, 11, 41, -1})
        EXPECT_FALSE(SpecialFolders::location(unknown)) << unknown;
}
