/*
 * Runs the shell context menu's verbs on a small real folder tree and checks the files, the
 * clipboard, the trash and the prompts afterwards. Each test starts from the tree that SetUp
 * builds, gets a menu for some items through menuFor, and either fills a QMenu with it or invokes
 * a verb directly. Copy and Cut put files on the clipboard, and a later Paste on a folder's menu
 * picks them up, so the order of those calls matters. The scripted back end logs the operations it
 * is asked for and can be told to refuse one. A last test checks the byte layout of an id-list
 * array.
 */
#include <gtest/gtest.h>

#include "platform/ShellVerbs.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"
#include "ScopedXdgDirs.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

using testsupport::hex;

using testsupport::readFile;
using testsupport::writeFile;

namespace {

class ShellVerbsTest : public ::testing::Test {
protected:
    // The clipboard belongs to the process, so files left by an earlier test would enable Paste in
    // the next one; it is cleared along with building the tree.
    void SetUp() override
    {
        base = testsupport::freshDir("verbs");
        QDir().mkpath(base + "/src/sub");
        QDir().mkpath(base + "/dest");
        writeFile(base + "/src/a.txt", "alpha");
        writeFile(base + "/src/sub/b.txt", "beta");
        QGuiApplication::clipboard()->clear();
    }

    // Both optionals are dereferenced unchecked, so the path has to exist already.
    ShellFolder folder(const QString& path) { return *ShellNamespace::bind(*ShellNamespace::parse(path)); }
    ItemIdList item(const ShellFolder& f, const QString& name) { return *f.parse(name); }

    // The items are parsed relative to the folder, and forItems gets them together with that
    // folder. The result stays optional, as a menu may be refused; callers here that use it
    // directly rely on having one.
    std::optional<ShellContextMenu> menuFor(const QString& dir, const QStringList& names)
    {
        const ShellFolder f = folder(dir);
        QList<ItemIdList> items;
        for (const QString& n : names)
            items.append(item(f, n));
        return ShellContextMenu::forItems(f, items);
    }

    QString base;
    ScriptedShellVerbs verbs;
    // No application of the machine's joins the menus.
    ScopedXdgDirs xdg{testsupport::freshDir("verbs-xdg")};
};

} // namespace

TEST_F(ShellVerbsTest, MenuEntriesIdsAndStates)
{
    auto verbsOfFile = menuFor(base + "/src", {"a.txt"});
    ASSERT_TRUE(verbsOfFile);
    QMenu menu;
    verbsOfFile->fill(menu, 1000);
    QStringList lines;
    QList<int> ids;
    for (QAction* action : menu.actions()) {
        lines.append(action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "" : " (off)"));
        ids.append(action->data().toInt());
    }
    // Nothing on the clipboard and a file as target: no paste.
    EXPECT_EQ(lines, (QStringList{"開く", "-", "送る(&N)", "-", "切り取り", "コピー", "貼り付け(&P) (off)", "-",
                                  "ショートカットの作成", "削除"}));
    // An id is the first id plus the verb's offset: 1000 + 24 for cut, + 25 for copy, + 26 for
    // paste. Separators and the submenu entry carry no data, which toInt() turns into 0.
    EXPECT_EQ(ids, (QList<int>{1000, 0, 0, 0, 1024, 1025, 1026, 0, 1016, 1017}));
    ASSERT_TRUE(menu.actions()[2]->menu());
    // The send-to submenu still has one entry, a disabled one, when there is nowhere to send to.
    EXPECT_EQ(menu.actions()[2]->menu()->actions().size(), 1);
    EXPECT_FALSE(menu.actions()[2]->menu()->actions()[0]->isEnabled());

    // With files on the clipboard a folder takes a paste.
    ASSERT_TRUE(menuFor(base + "/src", {"a.txt"})->invoke(ShellVerb::Copy));
    QMenu folderMenu;
    menuFor(base, {"dest"})->fill(folderMenu, 1);
    EXPECT_TRUE(folderMenu.actions()[6]->isEnabled());
    // The same paste offset from another first id: 1 + 26 = 27.
    EXPECT_EQ(folderMenu.actions()[6]->data().toInt(), 27);
}

TEST_F(ShellVerbsTest, CopyPasteNeverOverwrites)
{
    ASSERT_TRUE(menuFor(base + "/src", {"a.txt", "sub"})->invoke(ShellVerb::Copy));
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip->hasUrls());
    // The clipboard holds the source paths as URLs, not the contents, in the order the items were
    // selected.
    EXPECT_EQ(clip->urls(), (QList<QUrl>{QUrl::fromLocalFile(base + "/src/a.txt"),
                                         QUrl::fromLocalFile(base + "/src/sub")}));

    ASSERT_TRUE(menuFor(base, {"dest"})->invoke(ShellVerb::Paste));
    EXPECT_EQ(readFile(base + "/dest/a.txt"), "alpha");
    EXPECT_EQ(readFile(base + "/dest/sub/b.txt"), "beta");
    EXPECT_EQ(readFile(base + "/src/a.txt"), "alpha");

    // Pasting again finds the names taken: refused, and what is there stays.
    writeFile(base + "/dest/a.txt", "changed");
    EXPECT_FALSE(menuFor(base, {"dest"})->invoke(ShellVerb::Paste));
    EXPECT_EQ(readFile(base + "/dest/a.txt"), "changed");

    // A folder is not pasted into itself.
    ASSERT_TRUE(menuFor(base + "/src", {"sub"})->invoke(ShellVerb::Copy));
    EXPECT_FALSE(menuFor(base + "/src", {"sub"})->invoke(ShellVerb::Paste));
    EXPECT_FALSE(QFileInfo::exists(base + "/src/sub/sub"));
}

TEST_F(ShellVerbsTest, CutPasteMovesAndLinksAreCopiedAsLinks)
{
    // The target is relative to the link's folder: src/sub/link leads to src/a.txt.
    ASSERT_EQ(::symlink("../a.txt", QFile::encodeName(base + "/src/sub/link").constData()), 0);
    ASSERT_TRUE(menuFor(base + "/src", {"sub"})->invoke(ShellVerb::Copy));
    ASSERT_TRUE(menuFor(base, {"dest"})->invoke(ShellVerb::Paste));
    EXPECT_TRUE(QFileInfo(base + "/dest/sub/link").isSymLink());
    // The copied link keeps its text "../a.txt" and so now points to dest/a.txt, which does not
    // exist yet. Following the link while copying would have made a plain file instead.
    EXPECT_EQ(QFile::symLinkTarget(base + "/dest/sub/link"), QFileInfo(base + "/dest/a.txt").absoluteFilePath());

    ASSERT_TRUE(menuFor(base + "/src", {"a.txt"})->invoke(ShellVerb::Cut));
    ASSERT_TRUE(menuFor(base + "/dest", {"sub"})->invoke(ShellVerb::Paste));
    EXPECT_FALSE(QFileInfo::exists(base + "/src/a.txt"));
    EXPECT_EQ(readFile(base + "/dest/sub/a.txt"), "alpha");
    // The log shows that a paste after Cut reaches the back end as one move into the target
    // folder.
    EXPECT_EQ(verbs.log().last(), "moveInto " + base + "/src/a.txt " + base + "/dest/sub");
}

TEST_F(ShellVerbsTest, OpenLinkDeleteAndRefusals)
{
    auto fileVerbs = menuFor(base + "/src", {"a.txt"});
    EXPECT_TRUE(fileVerbs->invoke(ShellVerb::Open));
    EXPECT_EQ(verbs.log().last(), "open " + base + "/src/a.txt");

    EXPECT_TRUE(fileVerbs->invoke(ShellVerb::CreateLink));
    const QString link = base + QStringLiteral("/src/a.txt - ショートカット");
    EXPECT_EQ(QFile::symLinkTarget(link), base + "/src/a.txt");
    // The first link's name is taken now, so the second gets " (2)" rather than replacing it.
    EXPECT_TRUE(fileVerbs->invoke(ShellVerb::CreateLink));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/src/a.txt - ショートカット (2)")).isSymLink());

    // Deleting moves to the trash.
    EXPECT_TRUE(fileVerbs->invoke(ShellVerb::Delete));
    EXPECT_FALSE(QFileInfo::exists(base + "/src/a.txt"));
    // The trash sits under the user's data folder and keeps the file's name under "files".
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_EQ(readFile(trash + "/a.txt"), "alpha");

    // The back end refuses (a volume without a trash): the verb fails, says so, and nothing
    // is deleted.
    ScriptedUserPrompts prompts;
    verbs.refuse("trash");
    EXPECT_FALSE(menuFor(base + "/src", {"sub"})->invoke(ShellVerb::Delete));
    EXPECT_TRUE(QFileInfo::exists(base + "/src/sub"));
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("「sub」をごみ箱に移動できません")});
    // Verbs the menu does not offer run nothing.
    const int logged = int(verbs.log().size());
    EXPECT_FALSE(menuFor(base + "/src", {"sub"})->invoke(19));
    // Nothing was copied in this test, so Paste is not on offer; the unchanged log size shows that
    // the back end was not asked.
    EXPECT_FALSE(menuFor(base + "/src", {"sub"})->invoke(ShellVerb::Paste));
    EXPECT_EQ(verbs.log().size(), logged);
    // コンピュータ has no path to open.
    EXPECT_FALSE(ShellContextMenu::forItems(ShellNamespace::desktop(), {*ShellNamespace::parse("::computer")})
                     ->invoke(ShellVerb::Open));
}

TEST_F(ShellVerbsTest, ClipboardFromOutsideIsChecked)
{
    struct Case {
        QList<QUrl> urls;
        bool taken;
    };
    const Case cases[] = {
        {{QUrl::fromLocalFile(base + "/src/a.txt")}, true},
        {{QUrl::fromLocalFile(base + "/src/missing")}, false},
        {{QUrl("https://example.com/a.txt")}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        // The clipboard takes ownership of the data, so each case needs a new object that is not
        // deleted here.
        auto* data = new QMimeData;
        data->setUrls(c.urls);
        QGuiApplication::clipboard()->setMimeData(data);
        EXPECT_EQ(verbs.clipboardFiles().has_value(), c.taken);
        // Only the first case writes into dest, so no later one fails merely because a name is
        // taken.
        EXPECT_EQ(menuFor(base, {"dest"})->invoke(ShellVerb::Paste), c.taken);
    }
}

TEST(ShellData, IdListArrayLayout)
{
    const ItemIdList parent = *ItemIdList::fromBytes(hex("03 00 aa 00 00"));
    const ItemIdList one = *ItemIdList::fromBytes(hex("04 00 b1 b2 00 00"));
    const ItemIdList two = *ItemIdList::fromBytes(hex("03 00 c1 00 00"));
    // The block starts with the number of items, without the parent, then one offset for the
    // parent and one for each item, counted from the block's start. Here 4 + 3 * 4 = 16 = 0x10 for
    // the parent; its 5 bytes lead to 0x15, and the 6 of the next list to 0x1b.
    EXPECT_EQ(ShellData::idListArray(parent, {one, two}),
              hex("02 00 00 00"
                  "10 00 00 00 15 00 00 00 1b 00 00 00"
                  "03 00 aa 00 00"
                  "04 00 b1 b2 00 00"
                  "03 00 c1 00 00"));
    // Without items there is still one offset, 4 + 4 = 8, and the empty parent is written as its
    // two-byte terminator.
    EXPECT_EQ(ShellData::idListArray(ItemIdList(), {}), hex("00 00 00 00 08 00 00 00 00 00"));
}
