/*
 * Deletes and restores entries through the shell's context menu verbs, then checks the outcome on
 * disk and in the listing of the trash folder. The fixture lays out a temporary directory with one
 * scripted mount below it, so an entry belongs either to that volume or to the user's own. The
 * home trash is shared between the tests and has to be emptied before each one, or the listings
 * would show leftovers. The later tests cover which trash directory a volume gets, which names
 * count as trashed entries, and a volume where no trash can be set up.
 */
#include <gtest/gtest.h>

#include "platform/ShellUtils.h"
#include "platform/ShellVerbs.h"
#include "platform/SystemFolders.h"
#include "platform/TrashCan.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Part of the per-user directory names: for uid 1000 the volume's trash is ".Trash-1000" or
// ".Trash/1000".
const QString Uid = QString::number(::getuid());

class TrashCanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = testsupport::freshDir("trashcan");
        vol = base + "/vol";
        QDir().mkpath(vol + "/docs");
        mounts.mount(QFile::encodeName(vol), false);
        // Each test starts with an empty trash of its own.
        QDir(QFile::decodeName(TrashCan::homeDir())).removeRecursively();
    }

    // Goes through parsing, binding and the Delete verb. The results are dereferenced unchecked,
    // so the directory and the entry must exist before the call.
    bool trash(const QString& dir, const QString& name)
    {
        const ShellFolder f = *ShellNamespace::bind(*ShellNamespace::parse(dir));
        return ShellContextMenu::forItems(f, {*f.parse(name)})->invoke(ShellVerb::Delete);
    }

    ShellFolder trashFolder() { return *ShellNamespace::bind(*SpecialFolders::location(SpecialFolders::Trash)); }

    // The entries of ごみ箱 by the names they are shown with.
    QStringList shown()
    {
        QStringList names;
        const ShellFolder t = trashFolder();
        const auto items = t.enumerate(ShellEnum::Folders | ShellEnum::NonFolders);
        for (const ItemIdList& item : *items)
            names.append(*t.displayName(item, ShellName::InFolder));
        // Sorted so that expectations don't depend on the order of enumeration.
        names.sort();
        return names;
    }

    // Acts on the first entry shown under this name, so with duplicates the order of enumeration
    // decides which one. False means either that the verb failed or that no entry has the name.
    bool restore(const QString& shownName)
    {
        const ShellFolder t = trashFolder();
        const auto items = t.enumerate(ShellEnum::Folders | ShellEnum::NonFolders);
        for (const ItemIdList& item : *items)
            if (*t.displayName(item, ShellName::InFolder) == shownName)
                return ShellContextMenu::forItems(t, {item})->invoke(ShellVerb::Restore);
        return false;
    }

    QString base, vol;
    ScriptedMountTable mounts;
    ScriptedShellVerbs verbs;
};

} // namespace

TEST_F(TrashCanTest, EntriesOfAnotherVolumeGoToThatVolumesTrashAndComeBack)
{
    writeFile(vol + "/docs/card.txt", "card");
    ASSERT_TRUE(trash(vol + "/docs", "card.txt"));
    EXPECT_FALSE(QFileInfo::exists(vol + "/docs/card.txt"));
    const QString can = vol + "/.Trash-" + Uid;
    EXPECT_EQ(readFile(can + "/files/card.txt"), "card");
    // The place is kept relative to the volume's top.
    EXPECT_TRUE(readFile(can + "/info/card.txt.trashinfo").startsWith("[Trash Info]\nPath=docs/card.txt\nDeletionDate="));
    // lstat doesn't follow links, so the mode checked is that of the directory itself: open to its
    // owner alone.
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(can).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An entry of the user's own volume goes to the user's own trash; both show in ごみ箱.
    writeFile(base + "/home-file.txt", "home");
    ASSERT_TRUE(trash(base, "home-file.txt"));
    EXPECT_EQ(readFile(QFile::decodeName(TrashCan::homeDir()) + "/files/home-file.txt"), "home");
    EXPECT_EQ(shown(), (QStringList{"card.txt", "home-file.txt"}));

    // 元に戻す puts it back from the volume's trash and forgets its info.
    ASSERT_TRUE(restore("card.txt"));
    EXPECT_EQ(readFile(vol + "/docs/card.txt"), "card");
    EXPECT_FALSE(QFileInfo::exists(can + "/files/card.txt"));
    EXPECT_FALSE(QFileInfo::exists(can + "/info/card.txt.trashinfo"));
    EXPECT_EQ(shown(), QStringList{"home-file.txt"});
}

TEST_F(TrashCanTest, SameNamesAreKeptApartAndRestoredEach)
{
    writeFile(vol + "/a.txt", "first");
    ASSERT_TRUE(trash(vol, "a.txt"));
    // The first a.txt has left the volume by now, so this creates a new file instead of
    // overwriting it.
    writeFile(vol + "/a.txt", "second");
    ASSERT_TRUE(trash(vol, "a.txt"));
    EXPECT_EQ(shown(), (QStringList{"a.txt", "a.txt"}));
    // Restoring onto an entry that is back in its place is refused.
    ScriptedUserPrompts prompts;
    // Which of the two comes back first is left open. Either one occupies the original place and
    // so blocks the second, which must stay in the trash.
    ASSERT_TRUE(restore("a.txt"));
    EXPECT_FALSE(restore("a.txt"));
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("「a.txt」は元の場所に既にあるため元に戻せません")});
    EXPECT_EQ(shown(), QStringList{"a.txt"});
}

TEST_F(TrashCanTest, TheAdministratorsSharedTrashIsUsedOnlyWhenSticky)
{
    struct Case {
        const char* what;
        mode_t mode;  // of <top>/.Trash; 0: a link to a folder instead
        QString expectedDir;
    };
    const Case cases[] = {
        {"sticky", 01777, "/.Trash/" + Uid},
        {"not sticky", 0777, "/.Trash-" + Uid},
        {"a link", 0, "/.Trash-" + Uid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the trash directories of the previous case too, so each case starts from an empty
        // volume.
        QDir(vol).removeRecursively();
        QDir().mkpath(vol);
        if (c.mode) {
            // The mode is set by a separate chmod because the umask may take bits away from a
            // newly made directory.
            QDir().mkpath(vol + "/.Trash");
            ::chmod(QFile::encodeName(vol + "/.Trash").constData(), c.mode);
        } else {
            // The target gets the very mode that the sticky case accepts, so only the link itself
            // can be the reason for refusing it.
            QDir().mkpath(base + "/elsewhere");
            ::chmod(QFile::encodeName(base + "/elsewhere").constData(), 01777);
            QFile::remove(vol + "/.Trash");
            ASSERT_TRUE(QFile::link(base + "/elsewhere", vol + "/.Trash"));
        }
        writeFile(vol + "/x.txt", "x");
        ASSERT_TRUE(trash(vol, "x.txt"));
        EXPECT_EQ(readFile(vol + c.expectedDir + "/files/x.txt"), "x");
        EXPECT_EQ(shown(), QStringList{"x.txt"});
        ASSERT_TRUE(restore("x.txt"));
        EXPECT_EQ(readFile(vol + "/x.txt"), "x");
    }
}

TEST_F(TrashCanTest, NamesFromOutsideMustPointIntoATrashThereIs)
{
    writeFile(vol + "/secret.txt", "secret");
    ASSERT_TRUE(trash(vol, "secret.txt"));
    const QByteArray can = QFile::encodeName(vol + "/.Trash-" + Uid);
    // The well-formed path is accepted, which ties the refusals below to the form or place of each
    // name.
    EXPECT_TRUE(TrashCan::locate(can + "/files/secret.txt").has_value());
    const QByteArray refused[] = {
        QFile::encodeName(vol) + "/files/secret.txt",       // not a trash
        can + "/files/../info/secret.txt.trashinfo",         // not a plain name
        can + "/files/",                                     // no name
        "files/secret.txt",                                  // neither a name nor a path
        QByteArray("/etc/files/passwd"),
    };
    for (const QByteArray& name : refused) {
        SCOPED_TRACE(name.constData());
        EXPECT_FALSE(TrashCan::locate(name).has_value());
        ShellItem item;
        // Built by hand instead of enumerated, so the folder has to check the name itself when
        // asked for a path.
        item.kind = ShellItem::TrashedEntry;
        item.name = name;
        EXPECT_TRUE(trashFolder().itemNativePath(item.toList()).isEmpty());
    }
    // A forged info file cannot lead a restore out of the volume by "..".
    writeFile(QFile::decodeName(can) + "/info/secret.txt.trashinfo", "[Trash Info]\nPath=../../outside.txt\n");
    EXPECT_FALSE(restore("secret.txt"));
    EXPECT_FALSE(QFileInfo::exists(base + "/outside.txt"));
}

TEST_F(TrashCanTest, AVolumeWithoutAUsableTrashDeletesNothing)
{
    writeFile(vol + "/kept.txt", "kept");
    // Something that is not our folder sits where the trash would go.
    writeFile(vol + "/.Trash-" + Uid, "a file");
    ScriptedUserPrompts prompts;
    // The volume has no .Trash either, so no other place on it is left. The delete must fail as a
    // whole: the file is neither removed for good nor moved to the home trash.
    EXPECT_FALSE(trash(vol, "kept.txt"));
    EXPECT_EQ(readFile(vol + "/kept.txt"), "kept");
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("「kept.txt」をごみ箱に移動できません")});
}
