/*
 * Drives the shell tree, the shell list, their drawing bases and the drop helpers against real
 * files in a fresh folder per test. The usual path is to make the folder, point a tree (through
 * TreeAt) or a list at it, then change the disk or send keys, mouse and wheel events, and compare
 * both the view and the disk. Scripted verbs, prompts, drags, mounts and clocks are locals
 * declared ahead of the control they steer. Two kinds of time run side by side: refresh delays
 * pass when the manual clock is advanced, while the watch thread needs real time and event
 * processing, which the settle helpers give it.
 */
#include <gtest/gtest.h>

#include "components/PTCustomViews.h"
#include "components/ShellDragDrop.h"
#include "components/ShellList.h"
#include "components/ShellTree.h"
#include "platform/ChangeHandlerThread.h"
#include "platform/DragBridge.h"
#include "platform/Registry.h"
#include "platform/ShellUtils.h"
#include "platform/SharedFolders.h"
#include "platform/ShellVerbs.h"
#include "platform/SystemFolders.h"
#include "platform/TickSource.h"
#include "platform/TrashCan.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::hex;

namespace {

// The ASSERT macros leave just this function, so a file that cannot be made is reported but the
// calling test goes on. WriteOnly empties a file that is already there, and resize then sets the
// length without writing any data, so huge sizes cost nothing.
void touch(const QString& path, qint64 size = 0)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (size > 0) {
        ASSERT_TRUE(f.resize(size));
    }
}

// Reports a path that has no id list but still returns, because ASSERT cannot be used in a
// function with a result. The caller then goes on with an empty list, which ShowFolder takes as
// the desktop.
ItemIdList listOf(const QString& path)
{
    const auto list = PathToPidl(path);
    EXPECT_TRUE(list.has_value()) << path.toStdString();
    return list.value_or(ItemIdList());
}

// Lets the watch thread see the disk and post, then delivers what it posted.
void settle(int ms = 200)
{
    QElapsedTimer t;
    t.start();
    // Runs for the full time, since nothing tells that the last notification has come. The sleep
    // leaves the processor to the watch thread, and processEvents delivers what it queued for this
    // thread.
    while (t.elapsed() < ms) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
}

// Delivers what the watch thread posts until the tree has a refresh waiting (at most ten
// seconds: a loaded machine may be slow to see the disk).
bool settleUntilRefreshWaits(const TPTCustomShellTree& tree)
{
    QElapsedTimer t;
    t.start();
    // Leaves as soon as a refresh is waiting. The limit is measured in real time, so it also ends
    // the loop in tests whose own clock stands still; the result is then false, and callers assert
    // on it.
    while (!tree.RefreshWaiting() && t.elapsed() < 10000) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    return tree.RefreshWaiting();
}

// Gives the direct children in their shown order, so a comparison checks the sorting as well as
// the contents. A null node gives an empty list.
QStringList childTexts(const QTreeWidgetItem* node)
{
    QStringList texts;
    for (int i = 0; node && i < node->childCount(); ++i)
        texts.append(node->child(i)->text(0));
    return texts;
}

// Looks among direct children for the exact text, case included, and returns the first match. Null
// means that the node is null or has no such child, so it serves to check that a node is gone,
// too.
QTreeWidgetItem* child(const QTreeWidgetItem* node, const QString& text)
{
    for (int i = 0; node && i < node->childCount(); ++i)
        if (node->child(i)->text(0) == text)
            return node->child(i);
    return nullptr;
}

// Reads the column in row order, so comparing with a list also checks the sorting. Column 0 holds
// the names, 1 the sizes, 2 the types and 3 the dates.
QStringList names(TPTCustomShellList& list, int column = 0)
{
    QStringList texts;
    for (int r = 0; r < list.Model().rowCount(); ++r)
        texts.append(list.Model().index(r, column).data().toString());
    return texts;
}

// Counts exact matches, so pixels blended at the edge of a letter do not count. Callers therefore
// use a lower bound for a filled background and the full area for an empty one.
int countColor(const QImage& image, const QColor& color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

// A tree rooted at a folder of the test's own, built now.
struct TreeAt {
    TPTShellTree tree;
    explicit TreeAt(const QString& dir, quint32 options = TPTCustomShellTree::DefaultOptions)
    {
        // The options go in before Rebuild, so that the nodes it makes follow them. The overlay
        // test depends on it to get files into the tree.
        tree.SetOptions(options);
        tree.resize(300, 400);
        tree.BaseFolder().SetPath(dir);
        tree.Rebuild();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Custom-draw bases

TEST(CustomViews, HandlerColoursShowInTheDrawing)
{
    TPTCustomTreeView tree;
    tree.resize(200, 100);
    auto* a = new QTreeWidgetItem(QStringList{QStringLiteral("red")});
    auto* b = new QTreeWidgetItem(QStringList{QStringLiteral("plain")});
    tree.addTopLevelItems({a, b});
    tree.OnCustomDrawItem = [&](TPTCustomDraw& cd, QTreeWidgetItem* node) {
        if (node == a)
            cd.setBackground(QColor(255, 0, 0));
        if (node == b)
            cd.skipDefault = true;
    };
    const QImage image = tree.grab().toImage();
    // The text is painted over the red, so a minimum is asked for and not the whole row.
    EXPECT_GT(countColor(image, QColor(255, 0, 0)), 50);
    // The skipped item draws nothing, not even its text.
    const QRect rb = tree.visualItemRect(b).translated(tree.viewport()->pos());
    // visualItemRect counts from the viewport while grab pictures the whole widget with its frame;
    // the shift by the viewport's position brings the two together.
    const QImage plainRow = image.copy(rb);
    // A row without drawing has one colour, that of its top left pixel, so the count equals width
    // times height. A single letter would bring it below that.
    EXPECT_EQ(countColor(plainRow, plainRow.pixelColor(0, 0)), plainRow.width() * plainRow.height());
}

TEST(CustomViews, KeyboardMenuWithoutSelectionPopsAtTheTopLeftCorner)
{
    ScriptedShellVerbs verbs;
    TPTCustomTreeView tree;
    tree.resize(200, 100);
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("node")}));
    tree.setCurrentItem(nullptr);
    QMenu menu;
    menu.addAction(QStringLiteral("own"));
    tree.PopupMenu = &menu;
    QTest::keyClick(&tree, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(verbs.menuPoints().size(), 1);
    // The corner meant is that of the tree widget itself, not that of the viewport inside its
    // frame.
    EXPECT_EQ(verbs.menuPoints().first(), tree.mapToGlobal(QPoint(0, 0)));

    // With a selected node the menu goes to the node; a handler that drops the menu shows none.
    tree.setCurrentItem(tree.topLevelItem(0));
    QTreeWidgetItem* seen = nullptr;
    tree.OnNodeContextMenu = [&](QTreeWidgetItem* node, QPoint&, QMenu*& m) {
        seen = node;
        m = nullptr;
    };
    QTest::keyClick(&tree, Qt::Key_Menu);
    EXPECT_EQ(seen, tree.topLevelItem(0));
    // The count is still 1 from the first menu: the handler did run, as seen shows, and setting
    // the menu pointer to null kept the second one from popping up.
    EXPECT_EQ(verbs.menuPoints().size(), 1);
}

TEST(CustomViews, SortMarkOnlyWhereItFits)
{
    QStandardItemModel model(1, 2);
    // With empty labels the sort mark is the one thing that can make two pictures of the same
    // width differ.
    model.setHorizontalHeaderLabels({QString(), QString()});
    QTreeView view;
    auto* header = new TPTSortHeader(&view);
    view.setHeader(header);
    view.setModel(&model);
    view.resize(300, 100);
    // Pictures column 0 at the given width. Sort column -1 means no mark, so comparing against it
    // tells whether the mark was drawn at that width.
    const auto section = [&](int width, int sortColumn) {
        header->resizeSection(0, width);
        header->SetSortColumn(sortColumn);
        const QImage image = header->grab().toImage();
        return image.copy(0, 0, width, image.height());
    };
    // Placement at the right edge: the mark sits inside the column when it is shown.
    header->SetPlacement(SortMarkPlacement::RightEdge);
    EXPECT_NE(section(60, 0), section(60, -1));
    // The limit is tested from both sides: at exactly twice MarkWidth the column stays without a
    // mark, and one pixel more brings it.
    EXPECT_EQ(section(2 * TPTSortHeader::MarkWidth, 0), section(2 * TPTSortHeader::MarkWidth, -1));
    EXPECT_NE(section(2 * TPTSortHeader::MarkWidth + 1, 0), section(2 * TPTSortHeader::MarkWidth + 1, -1));
    // Up for ascending, down for descending.
    header->SetSortDirection(1);
    const QImage up = section(60, 0);
    header->SetSortDirection(2);
    EXPECT_NE(section(60, 0), up);
}

// ---------------------------------------------------------------------------------------------
// Drag and drop data, keys

TEST(ShellDragDrop, IdListArrayBlock)
{
    const auto parent = ItemIdList::fromPayload("P");
    const auto a = ItemIdList::fromPayload("ab");
    const QByteArray block = ShellData::idListArray(*parent, {*a});
    // The block starts with the count 1 and two offsets, 4 + 2 * 4 = 12 bytes, so the parent lies
    // at 0x0c. Its list takes 5 bytes, 3 for the item and 2 for the terminator, which puts the
    // first item at 12 + 5 = 17 = 0x11. An item's own count includes its two count bytes: "ab"
    // gives 4.
    EXPECT_EQ(block, hex("01 00 00 00  0c 00 00 00  11 00 00 00  03 00 50 00 00  04 00 61 62 00 00"));
    const auto parsed = ParseIdListArray(block);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->parent, *parent);
    EXPECT_EQ(parsed->items, QList<ItemIdList>{*a});

    // Each block is the good one altered or cut short, and each must be refused as a whole. In the
    // second, a count of 2 needs a header of 4 + 3 * 4 = 16 bytes, but the first offset still says
    // 12.
    const char* damaged[] = {
        "ff ff ff 7f  0c 00 00 00  11 00 00 00  03 00 50 00 00  04 00 61 62 00 00",  // huge count
        "02 00 00 00  0c 00 00 00  11 00 00 00  03 00 50 00 00  04 00 61 62 00 00",  // offsets run into the lists
        "01 00 00 00  0c 00 00 00  40 00 00 00  03 00 50 00 00  04 00 61 62 00 00",  // offset past the end
        "01 00 00 00  0c 00 00 00  11 00 00 00  03 00 50 00 00  01 00 61 62 00 00",  // item count below 2
        "01 00 00 00  0c 00 00 00  11 00 00 00  03 00 50 00 00  04 00 61 62 00",     // no terminator
        "01 00 00 00  0c 00 00 00  11 00 00 00  03 00 50 00 00  00 00",              // empty item
        "01 00 00",
    };
    for (const char* bytes : damaged)
        EXPECT_FALSE(ParseIdListArray(hex(bytes))) << bytes;
}

TEST(ShellDragDrop, ReadOnlySourceAllowsCopyAndLinkOnly)
{
    const QString dir = testsupport::freshDir(QStringLiteral("writable"));
    touch(dir + QStringLiteral("/file"));
    struct Case {
        QString folder;
        QString name;
        Qt::DropActions expected;
    };
    // A process's own folder under /proc takes no new entries, not even from root.
    const Case cases[] = {
        {dir, QStringLiteral("file"), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction},
        {QStringLiteral("/proc/self"), QStringLiteral("status"), Qt::CopyAction | Qt::LinkAction},
    };
    for (const Case& c : cases) {
        const auto folder = ShellNamespace::bind(listOf(c.folder));
        ASSERT_TRUE(folder);
        const auto item = folder->parse(c.name);
        ASSERT_TRUE(item);
        // dataObject hands over a raw pointer, which is freed here at the end of the round.
        std::unique_ptr<QMimeData> data(ShellData::dataObject(*folder, {*item}));
        // A move takes the entry out of its folder, so it is offered where the folder can be
        // written to and left out elsewhere.
        EXPECT_EQ(DroppedItemsEffect(*data), c.expected) << c.folder.toStdString();
        // The same file as a plain URI list from another program.
        QMimeData urls;
        urls.setUrls({QUrl::fromLocalFile(c.folder + QLatin1Char('/') + c.name)});
        EXPECT_EQ(DroppedItemsEffect(urls), c.expected) << c.folder.toStdString();
    }
}

TEST(ShellDragDrop, DropActionFollowsTheKeys)
{
    const QString from = testsupport::freshDir(QStringLiteral("keys-from"));
    const QString to = testsupport::freshDir(QStringLiteral("keys-to"));
    const QStringList files{from + QStringLiteral("/f")};
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    struct Case {
        Qt::KeyboardModifiers keys;
        Qt::DropActions allowed;
        Qt::DropAction expected;
    };
    // The keys pick the action and the allowed set limits it. Without a key a forbidden move falls
    // back to copying, but Shift asks for a move outright, so the answer is to ignore the drop and
    // not to do something else.
    const Case cases[] = {
        {Qt::NoModifier, all, Qt::MoveAction},  // within one file system
        {Qt::ControlModifier, all, Qt::CopyAction},
        {Qt::ShiftModifier, all, Qt::MoveAction},
        {Qt::ControlModifier | Qt::ShiftModifier, all, Qt::LinkAction},
        {Qt::NoModifier, Qt::CopyAction | Qt::LinkAction, Qt::CopyAction},
        {Qt::ShiftModifier, Qt::CopyAction | Qt::LinkAction, Qt::IgnoreAction},
    };
    touch(files.first());
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDropAction(to, files, c.keys, c.allowed), c.expected) << int(c.keys);
}

TEST(ShellDragDrop, DropNeverOverwritesWithoutAsking)
{
    ScriptedUserPrompts prompts;
    const QString from = testsupport::freshDir(QStringLiteral("ow-from"));
    const QString to = testsupport::freshDir(QStringLiteral("ow-to"));
    // The sizes 3 and 7 tell later which of the two files lies at the target.
    touch(from + QStringLiteral("/same"), 3);
    touch(to + QStringLiteral("/same"), 7);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(from + QStringLiteral("/same"))});
    // Answers are queued before the call that asks, since the question comes up inside
    // DropFilesInto. After No the result is IgnoreAction, so the drop counts as not done, and the
    // target keeps its 7 bytes.
    prompts.queueAnswer(UserPrompts::IdNo);
    EXPECT_EQ(DropFilesInto(to, data, Qt::ControlModifier, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_EQ(QFileInfo(to + QStringLiteral("/same")).size(), 7);
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("「same」は既に存在します。置き換えますか？")});
    prompts.queueAnswer(UserPrompts::IdYes);
    EXPECT_EQ(DropFilesInto(to, data, Qt::ControlModifier, Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(QFileInfo(to + QStringLiteral("/same")).size(), 3);
    // The old one went to the trash, not away.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    EXPECT_FALSE(QDir(trash).entryList({QStringLiteral("same*")}, QDir::Files).isEmpty());
}

TEST(ShellDragDrop, ShortcutTexts)
{
    EXPECT_EQ(TextToShortCut(QStringLiteral("^C")), TextToShortCut(QStringLiteral("Ctrl+C")));
    // The key code sits in the low bits and Ctrl adds 0x4000, so 'C' (0x43) gives 0x4043. The case
    // of the text makes no difference.
    EXPECT_EQ(TextToShortCut(QStringLiteral("ctrl+c")), 0x4000 + 'C');
    struct Case {
        const char* text;
        quint16 shortcut;
    };
    // These must survive the way there and back, so each text is written exactly as ShortCutToText
    // writes it: modifiers in the order Shift, Ctrl, Alt, and a key without a name as # and its
    // number. 0xE000 is Shift 0x2000 + Ctrl 0x4000 + Alt 0x8000.
    const Case cases[] = {{"Del", 46}, {"F5", 116}, {"F2", 113}, {"Ctrl+A", 0x4000 + 'A'},
                          {"Shift+Ctrl+Alt+Del", 0xE000 + 46}, {"BkSp", 8}, {"#200", 200}};
    for (const Case& c : cases) {
        EXPECT_EQ(TextToShortCut(QLatin1String(c.text)), c.shortcut) << c.text;
        EXPECT_EQ(ShortCutToText(c.shortcut), QLatin1String(c.text)) << c.text;
    }
    // Zero stands for no shortcut. A text with a modifier but no key and an unknown name both give
    // it, and zero turns back into an empty text.
    EXPECT_EQ(TextToShortCut(QStringLiteral("Ctrl+")), 0);
    EXPECT_EQ(TextToShortCut(QStringLiteral("Nothing")), 0);
    EXPECT_EQ(ShortCutToText(0), QString());
}

// ---------------------------------------------------------------------------------------------
// Shell tree

TEST(ShellTree, FillsFromItsBaseAndSelectsPaths)
{
    const QString dir = testsupport::freshDir(QStringLiteral("tree-fill"));
    QDir().mkpath(dir + QStringLiteral("/b10/inner"));
    QDir().mkpath(dir + QStringLiteral("/b9"));
    QDir().mkpath(dir + QStringLiteral("/empty"));
    touch(dir + QStringLiteral("/file.txt"));
    TreeAt t(dir);
    QTreeWidgetItem* root = t.tree.RootNode();
    ASSERT_TRUE(root);
    // Numbers inside names are compared by value, so b9 comes before b10, where plain text order
    // would put b10 first. The file is missing because the default options show folders.
    EXPECT_EQ(childTexts(root), (QStringList{"b9", "b10", "empty"}));
    // A folder without subfolders has no button.
    EXPECT_EQ(child(root, QStringLiteral("empty"))->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    EXPECT_EQ(child(root, QStringLiteral("b10"))->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    // The target lies two levels down, below a node the test has not expanded, so selecting by
    // path has to fill the levels on the way.
    t.tree.SetSelectedPath(dir + QStringLiteral("/b10/inner"));
    EXPECT_EQ(t.tree.GetSelectedPath(), dir + QStringLiteral("/b10/inner"));
    // Five steps are asked for, but inner is just two below the root; the walk stops at the root
    // instead of leaving the tree.
    t.tree.SelectParentFolder(5);
    EXPECT_EQ(t.tree.currentItem(), root);
}

TEST(ShellTree, BurstOfChangesRefreshesOnceAfterTheLast)
{
    // Declared before the tree, so it is in place when the tree sets up its delays. From then on
    // the delays pass by advance and not by waiting.
    ManualTickSource clock;
    const QString dir = testsupport::freshDir(QStringLiteral("tree-burst"));
    QDir().mkpath(dir + QStringLiteral("/a"));
    TreeAt t(dir);
    // Without a watch thread no notification would come, and the wait below would run its full ten
    // seconds before failing.
    ASSERT_TRUE(t.tree.ChangeThread());
    const int before = t.tree.RefreshCount();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("n%1").arg(i)));
    ASSERT_TRUE(settleUntilRefreshWaits(t.tree));
    settle();  // the rest of the burst
    // Unfocused: 2000 ms after the last notification.
    clock.advance(1999);
    // One millisecond short of the delay nothing may have happened; the next one completes the
    // 2000. Any earlier refresh would mean that the delay had not been counted from the last
    // change.
    EXPECT_EQ(t.tree.RefreshCount(), before);
    clock.advance(1);
    EXPECT_EQ(t.tree.RefreshCount(), before + 1);
    // The folder a and the twenty from n0 to n19.
    EXPECT_EQ(t.tree.RootNode()->childCount(), 21);
    // More than twice the delay passes without another refresh, so the burst left no second one
    // waiting.
    clock.advance(5000);
    EXPECT_EQ(t.tree.RefreshCount(), before + 1);

    // Focused: 400 ms.
    t.tree.show();
    QApplication::setActiveWindow(&t.tree);
    t.tree.setFocus();
    // Whether the window gets the focus depends on the platform the tests run on. Where it does
    // not, the part with the short delay is skipped and does not fail.
    if (t.tree.hasFocus()) {
        ASSERT_TRUE(QDir(dir).rmdir(QStringLiteral("n3")));
        ASSERT_TRUE(settleUntilRefreshWaits(t.tree));
        clock.advance(399);
        EXPECT_EQ(t.tree.RefreshCount(), before + 1);
        clock.advance(1);
        EXPECT_EQ(t.tree.RefreshCount(), before + 2);
        EXPECT_EQ(child(t.tree.RootNode(), QStringLiteral("n3")), nullptr);
    }
}

TEST(ShellTree, OwnRenameTriggersNoRefresh)
{
    ManualTickSource clock;
    ScriptedUserPrompts prompts;
    const QString dir = testsupport::freshDir(QStringLiteral("tree-rename"));
    QDir().mkpath(dir + QStringLiteral("/old"));
    TreeAt t(dir);
    QTreeWidgetItem* node = child(t.tree.RootNode(), QStringLiteral("old"));
    ASSERT_TRUE(node);
    node->setText(0, QStringLiteral("new"));  // as the editor ends
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/new")).isDir());
    // Gives the watch thread time to report the rename that the tree itself made.
    settle();
    // The clock has stood still so far, so a refresh set off by the rename would still be waiting.
    // The 5000 ms that follow are well beyond the 2000 ms delay and would bring it out.
    const int before = t.tree.RefreshCount();
    clock.advance(5000);
    EXPECT_EQ(t.tree.RefreshCount(), before);
    EXPECT_TRUE(prompts.texts().isEmpty());
    // The node names the renamed folder.
    t.tree.setCurrentItem(node);
    EXPECT_EQ(t.tree.GetSelectedPath(), dir + QStringLiteral("/new"));
}

TEST(ShellTree, RefusedNamesKeepTheOldText)
{
    ScriptedUserPrompts prompts;
    const QString dir = testsupport::freshDir(QStringLiteral("tree-names"));
    QDir().mkpath(dir + QStringLiteral("/keep"));
    QDir().mkpath(dir + QStringLiteral("/taken"));
    TreeAt t(dir);
    QTreeWidgetItem* node = child(t.tree.RootNode(), QStringLiteral("keep"));
    ASSERT_TRUE(node);
    // Besides the empty name, the two dot entries, the slash and the name already in use, there is
    // a null character, which would end the name early in system calls, and two names over the 255
    // bytes a Linux file name may have: 256 letters of one byte, and 261 characters of three bytes
    // each in UTF-8, 783 in all.
    const QString refused[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString(256, QLatin1Char('x')),
                               QString(261, QChar(0x3042)), QStringLiteral("taken")};
    for (const QString& name : refused) {
        // Empties the log, so that the comparison below sees this round's message alone.
        prompts.clearLog();
        node->setText(0, name);
        // The old text must be back as soon as setText returns. A failure prints the length of the
        // name, as some of these names are empty or hundreds of characters long.
        EXPECT_EQ(node->text(0), QStringLiteral("keep")) << name.size();
        EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("「%1」という名前は使えません").arg(name)});
    }
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/keep")).isDir());
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/taken")).isDir());
}

TEST(ShellTree, KeyboardSelectionReachesTheListLaterAClickAtOnce)
{
    ManualTickSource clock;
    const QString dir = testsupport::freshDir(QStringLiteral("tree-link"));
    QDir().mkpath(dir + QStringLiteral("/one"));
    QDir().mkpath(dir + QStringLiteral("/two"));
    touch(dir + QStringLiteral("/two/inside"));
    TreeAt t(dir);
    TPTShellList list;
    t.tree.SetShellList(&list);
    t.tree.show();
    QTreeWidgetItem* root = t.tree.RootNode();
    t.tree.setCurrentItem(child(root, QStringLiteral("one")));
    // Puts the list on the starting folder directly, so it does not depend on the delay whether
    // the tree's first selection has arrived there.
    list.ShowFolder(listOf(dir + QStringLiteral("/one")));
    t.tree.setFocus();
    QTest::keyClick(&t.tree, Qt::Key_Down);
    ASSERT_EQ(t.tree.currentItem(), child(root, QStringLiteral("two")));
    // A selection by key waits 500 ms, so that holding an arrow key does not fill the list for
    // each folder passed. 499 ms leave the old folder showing and the last one switches it.
    clock.advance(499);
    EXPECT_EQ(list.Folder().GetPath(), dir + QStringLiteral("/one"));
    clock.advance(1);
    EXPECT_EQ(list.Folder().GetPath(), dir + QStringLiteral("/two"));
    EXPECT_EQ(names(list), QStringList{QStringLiteral("inside")});

    const QRect r = t.tree.visualItemRect(child(root, QStringLiteral("one")));
    // The clock is not advanced after the click, so the list has to follow without any delay.
    QTest::mouseClick(t.tree.viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(list.Folder().GetPath(), dir + QStringLiteral("/one"));
    EXPECT_EQ(clock.activeTimers() > 0 && list.Folder().GetPath() != dir + QStringLiteral("/one"), false);
}

TEST(ShellTree, RefreshDuringADragRunsAfterIt)
{
    ScriptedDragBridge bridge;
    const QString dir = testsupport::freshDir(QStringLiteral("tree-drag"));
    QDir().mkpath(dir + QStringLiteral("/dragged"));
    TreeAt t(dir);
    const int before = t.tree.RefreshCount();
    // No count can be -1, so the comparison below also fails if the step did not run.
    int during = -1;
    // The step runs in the middle of the drag, with the data the tree offers. It makes a folder
    // and asks for a refresh, which must leave the count as it was: rebuilding nodes now would
    // pull them away from under the drag. IgnoreAction ends the drag without a drop.
    bridge.queueStep([&](const QMimeData& data, Qt::DropActions) {
        EXPECT_TRUE(data.hasFormat(QString::fromLatin1(ShellData::IdListArrayMime)));
        EXPECT_TRUE(data.hasUrls());
        QDir().mkpath(dir + QStringLiteral("/made-during"));
        t.tree.RefreshTree();
        during = t.tree.RefreshCount();
        return Qt::IgnoreAction;
    });
    t.tree.show();
    const QRect r = t.tree.visualItemRect(child(t.tree.RootNode(), QStringLiteral("dragged")));
    QTest::mousePress(t.tree.viewport(), Qt::LeftButton, {}, r.center());
    // Built by hand, so that the left button is reported as held during the move. The 30 pixels
    // each way are beyond Qt's usual distance for starting a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(r.center() + QPoint(30, 30)), t.tree.viewport()->mapToGlobal(QPointF(r.center() + QPoint(30, 30))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t.tree.viewport(), &move);
    QTest::mouseRelease(t.tree.viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(bridge.log().size(), 1u);
    EXPECT_EQ(during, before);
    // The refresh put off during the drag is made up for exactly once, and it finds the folder
    // made meanwhile.
    EXPECT_EQ(t.tree.RefreshCount(), before + 1);
    EXPECT_TRUE(child(t.tree.RootNode(), QStringLiteral("made-during")));
}

TEST(ShellTree, DeleteTrashesAndUnknownVerbsRunNothing)
{
    ScriptedShellVerbs verbs;
    const QString dir = testsupport::freshDir(QStringLiteral("tree-del"));
    QDir().mkpath(dir + QStringLiteral("/victim/sub"));
    touch(dir + QStringLiteral("/victim/sub/file"));
    TreeAt t(dir);
    QTreeWidgetItem* node = child(t.tree.RootNode(), QStringLiteral("victim"));
    ASSERT_TRUE(node);
    // The two refusals have different codes: -1 for a verb that is not carried out for the node,
    // and 1 for deleting the root of the tree. The empty log shows that neither reached the shell
    // verbs.
    EXPECT_EQ(t.tree.InvokeVerb(node, QStringLiteral("properties")), -1);
    EXPECT_EQ(t.tree.InvokeVerb(t.tree.RootNode(), QStringLiteral("delete")), 1);
    EXPECT_TRUE(verbs.log().isEmpty());

    t.tree.setCurrentItem(node);
    QTest::keyClick(&t.tree, Qt::Key_Delete);
    // The scripted verbs keep a log, yet the folder really goes to the trash, so the checks below
    // look at the disk as well.
    EXPECT_EQ(verbs.log(), QStringList{QStringLiteral("trash ") + dir + QStringLiteral("/victim")});
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/victim")));
    // There is no waiting and no refresh by the test here: the node has to be gone by the time the
    // key has been handled.
    EXPECT_EQ(child(t.tree.RootNode(), QStringLiteral("victim")), nullptr);
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/victim/sub/file")));
}

TEST(ShellTree, NewRemovableVolumeRefreshesComputerAndIsNotWatched)
{
    ScriptedMountTable table;
    const QString stick = testsupport::freshDir(QStringLiteral("stick-volume"));
    TPTShellTree tree;
    tree.Rebuild();
    tree.SelectPidl(*SpecialFolders::location(SpecialFolders::Computer));
    QTreeWidgetItem* computer = tree.currentItem();
    ASSERT_TRUE(computer);
    ASSERT_EQ(computer->text(0), QStringLiteral("コンピュータ"));
    // Expanded first, so that the node has children that the mount below can change.
    computer->setExpanded(true);
    EXPECT_EQ(childTexts(computer), QStringList{QStringLiteral("/")});
    const int watchesBefore = tree.ChangeThread()->UsedSlots();

    table.mount(QFile::encodeName(stick), true);
    // The mount is reported through an event queued for this handler. Sending its posted events
    // delivers the news at once, without running the whole event loop.
    QCoreApplication::sendPostedEvents(&DeviceChangeHandler());
    EXPECT_EQ(childTexts(computer), (QStringList{QStringLiteral("/"), stick}));
    QTreeWidgetItem* volume = child(computer, stick);
    ASSERT_TRUE(volume);
    volume->setExpanded(true);
    // Opening the removable volume's node must take no watch slot; the number is compared with
    // that from before the mount.
    EXPECT_EQ(tree.ChangeThread()->UsedSlots(), watchesBefore);

    table.unmount(QFile::encodeName(stick));
    QCoreApplication::sendPostedEvents(&DeviceChangeHandler());
    EXPECT_EQ(childTexts(computer), QStringList{QStringLiteral("/")});
}

// ---------------------------------------------------------------------------------------------
// Shell list

TEST(ShellList, ColumnsSizesAndMasks)
{
    const QString dir = testsupport::freshDir(QStringLiteral("list-cols"));
    QDir().mkpath(dir + QStringLiteral("/folder.bmp"));
    QDir().mkpath(dir + QStringLiteral("/sub"));
    touch(dir + QStringLiteral("/empty.txt"), 0);
    touch(dir + QStringLiteral("/one.BMP"), 1);
    touch(dir + QStringLiteral("/kilo.txt"), 1025);
    touch(dir + QStringLiteral("/huge.bmp"), 5LL << 30);  // sparse
    TPTShellList list;
    list.ShowFolder(listOf(dir));
    // Folders come first and files after them, each group by name. The capital letters in one.BMP
    // do not affect its place.
    EXPECT_EQ(names(list), (QStringList{"folder.bmp", "sub", "empty.txt", "huge.bmp", "kilo.txt", "one.BMP"}));
    // Folders show no size. File sizes are rounded up to whole KB, so 1 byte gives 1KB and 1025
    // bytes give 2KB; the huge file has 5 * 1024 * 1024 = 5,242,880 of them.
    EXPECT_EQ(names(list, 1), (QStringList{"", "", "0KB", "5,242,880KB", "2KB", "1KB"}));
    QStringList captions;
    QList<int> widths;
    for (int c = 0; c < 4; ++c) {
        captions.append(list.Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        widths.append(list.header()->sectionSize(c));
    }
    EXPECT_EQ(captions, (QStringList{"Name", "Size", "Type", "Modified"}));
    EXPECT_EQ(widths, (QList<int>{200, 60, 100, 120}));
    EXPECT_EQ(names(list, 2).at(1), QStringLiteral("ファイル フォルダ"));
    EXPECT_FALSE(names(list, 3).at(2).isEmpty());

    // The mask ignores case, so it keeps huge.bmp as well as one.BMP, and it applies to files
    // alone: the folder sub stays though its name does not match. Fill has to follow for the new
    // mask to show.
    list.SetMask(QStringLiteral("*.BMP"));
    list.Fill();
    EXPECT_EQ(names(list), (QStringList{"folder.bmp", "sub", "huge.bmp", "one.BMP"}));
}

TEST(ShellList, SizeTexts)
{
    // Covers both sides of two steps: 1024 and 1025 bytes for the rounding up, 999 and 1000 KB for
    // the thousands separator.
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {{0, "0KB"}, {1, "1KB"}, {1024, "1KB"}, {1025, "2KB"}, {999ULL * 1024, "999KB"},
                 {1000ULL * 1024, "1,000KB"}, {5ULL << 30, "5,242,880KB"}};
    for (const auto& c : cases)
        EXPECT_EQ(TPTCustomShellList::SizeText(c.bytes), QLatin1String(c.text)) << c.bytes;
}

TEST(ShellList, UserWidthsCarryOverAndDirectoryColsIsReadToTenBytes)
{
    {
        // The inner block destroys the registry object before the list is made, which then reads
        // the stored value.
        Registry registry;
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer"), true));
        QByteArray value = hex("2c 01 46 00 6e 00 82 00 32 00");  // 300, 70, 110, 130, 50
        // The filler follows the five 16-bit widths. Taken as a width it would be 0x7f7f = 32639
        // pixels, so reading too far would be easy to see. The fifth width has no column here and
        // goes unused.
        value += QByteArray(12, '\x7f');                           // 22 bytes in all
        registry.WriteBinaryData(QStringLiteral("DirectoryCols"), value);
    }
    const QString a = testsupport::freshDir(QStringLiteral("widths-a"));
    const QString b = testsupport::freshDir(QStringLiteral("widths-b"));
    TPTShellList list;
    list.ShowFolder(listOf(a));
    QList<int> widths;
    for (int c = 0; c < 4; ++c)
        widths.append(list.header()->sectionSize(c));
    EXPECT_EQ(widths, (QList<int>{300, 70, 110, 130}));
    list.header()->resizeSection(0, 222);
    list.ShowFolder(listOf(b));
    // The width set by hand in the first folder wins over the stored 300 when the second is shown.
    EXPECT_EQ(list.header()->sectionSize(0), 222);
    Registry registry;
    registry.OpenKey(QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer"), false);
    // The value outlives this test. Left behind, it would replace the default widths of 200, 60,
    // 100 and 120 that another test expects.
    registry.DeleteValue(QStringLiteral("DirectoryCols"));
}

TEST(ShellList, RefreshSeesNewAndReplacedFiles)
{
    const QString dir = testsupport::freshDir(QStringLiteral("list-refresh"));
    touch(dir + QStringLiteral("/stays"), 1);
    touch(dir + QStringLiteral("/replaced"), 1);
    touch(dir + QStringLiteral("/goes"), 1);
    TPTShellList list;
    list.ShowFolder(listOf(dir));
    ASSERT_EQ(names(list), (QStringList{"goes", "replaced", "stays"}));
    QFile::remove(dir + QStringLiteral("/goes"));
    // Removed and made again under the same name, so a refresh that compares names alone would go
    // on showing the old 1KB. 5000 bytes round up to 5KB.
    QFile::remove(dir + QStringLiteral("/replaced"));
    touch(dir + QStringLiteral("/replaced"), 5000);
    touch(dir + QStringLiteral("/new"), 1);
    list.Refresh();
    QStringList shown = names(list);
    // The order of the rows is left open here; count and contents are what matter.
    EXPECT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown.contains(QStringLiteral("new")));
    const int replaced = int(shown.indexOf(QStringLiteral("replaced")));
    ASSERT_GE(replaced, 0);
    EXPECT_EQ(list.Model().index(replaced, 1).data().toString(), QStringLiteral("5KB"));
}

TEST(ShellList, SortingAndNavigation)
{
    const QString dir = testsupport::freshDir(QStringLiteral("list-sort"));
    QDir().mkpath(dir + QStringLiteral("/sub"));
    touch(dir + QStringLiteral("/a"), 3000);
    touch(dir + QStringLiteral("/b"), 1);
    TPTShellList list;
    list.ShowFolder(listOf(dir));
    EXPECT_EQ(names(list), (QStringList{"sub", "a", "b"}));
    // The first click on a column sorts upwards: the folder stays ahead, then b with 1 byte and a
    // with 3000. A second click turns the whole order round, the folder included, so sub ends up
    // last.
    list.ColumnClick(1);
    EXPECT_EQ(names(list), (QStringList{"sub", "b", "a"}));
    EXPECT_EQ(list.SortHeader()->SortColumn(), 1);
    list.ColumnClick(1);
    EXPECT_EQ(names(list), (QStringList{"a", "b", "sub"}));
    EXPECT_EQ(list.SortHeader()->SortDirection(), 2);
    list.ColumnClick(1);
    // Sort counts the columns from 1 while SortColumn counts from 0, so the size column is 2 here.
    // The third click has brought the upward order back.
    EXPECT_EQ(list.Sort(), 2);
    list.ColumnClick(0);
    EXPECT_EQ(names(list), (QStringList{"sub", "a", "b"}));

    // Enter on a folder goes in, Backspace comes back.
    list.setCurrentIndex(list.Model().index(0, 0));
    // Makes the folder's row the one selected, so that Return acts on it and on nothing else.
    list.selectionModel()->select(list.currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.Folder().GetPath(), dir + QStringLiteral("/sub"));
    QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_EQ(list.Folder().GetPath(), dir);

    // Backspace at the desktop stays there.
    list.ShowFolder(ItemIdList());
    // An empty id list is the desktop, for which GetPidl has no value. As there is no parent,
    // Backspace must leave both the folder and the number of rows alone.
    ASSERT_EQ(list.Folder().GetPidl(), std::nullopt);
    const int rows = list.Model().rowCount();
    QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_EQ(list.Folder().GetPidl(), std::nullopt);
    EXPECT_EQ(list.Model().rowCount(), rows);
}

TEST(ShellList, RenameRefusesBadNames)
{
    ScriptedUserPrompts prompts;
    const QString dir = testsupport::freshDir(QStringLiteral("list-rename"));
    touch(dir + QStringLiteral("/file"));
    touch(dir + QStringLiteral("/other"));
    TPTShellList list;
    list.ShowFolder(listOf(dir));
    const QModelIndex first = list.Model().index(0, 0);
    // The model has to refuse each name by returning false, keep the old text and ask or tell the
    // user once, which makes five messages in all.
    for (const QString& name : {QString(), QStringLiteral(".."), QStringLiteral("x/y"), QStringLiteral("other"),
                                QString(300, QLatin1Char('z'))}) {
        EXPECT_FALSE(list.Model().setData(first, name, Qt::EditRole));
        EXPECT_EQ(first.data().toString(), QStringLiteral("file"));
    }
    EXPECT_EQ(prompts.texts().size(), 5);
    EXPECT_TRUE(list.Model().setData(first, QStringLiteral("renamed"), Qt::EditRole));
    EXPECT_EQ(list.Model().index(0, 0).data().toString(), QStringLiteral("renamed"));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/renamed")));
}

TEST(ShellTree, DeletedFolderComesBackFromTheTrash)
{
    ScriptedUserPrompts prompts;
    const QString dir = testsupport::freshDir(QStringLiteral("trash-round"));
    QDir().mkpath(dir + QStringLiteral("/precious/inner"));
    touch(dir + QStringLiteral("/precious/inner/file"), 10);
    TreeAt t(dir);
    QTreeWidgetItem* node = child(t.tree.RootNode(), QStringLiteral("precious"));
    ASSERT_TRUE(node);
    t.tree.setCurrentItem(node);
    QTest::keyClick(&t.tree, Qt::Key_Delete);
    ASSERT_FALSE(QFileInfo::exists(dir + QStringLiteral("/precious")));
    EXPECT_EQ(childTexts(t.tree.RootNode()), QStringList());

    // ごみ箱 lists it by its own name and offers 元に戻す.
    const auto trash = ShellNamespace::bind(*SpecialFolders::location(SpecialFolders::Trash));
    ASSERT_TRUE(trash);
    EXPECT_EQ(ShellNamespace::displayName(*SpecialFolders::location(SpecialFolders::Trash), ShellName::InFolder),
              QStringLiteral("ごみ箱"));
    const auto items = trash->enumerate(ShellEnum::Folders | ShellEnum::NonFolders);
    ASSERT_TRUE(items);
    std::optional<ItemIdList> trashed;
    // The trash may hold items from other tests, so the item is searched for by its shown name. If
    // several match, the last one is taken.
    for (const ItemIdList& item : *items)
        if (trash->displayName(item, ShellName::InFolder) == QStringLiteral("precious"))
            trashed = item;
    ASSERT_TRUE(trashed);
    const auto menu = ShellContextMenu::forItems(*trash, {*trashed});
    ASSERT_TRUE(menu);
    QMenu shown;
    menu->fill(shown, 1000);
    QStringList texts;
    // Separators and disabled entries are left out, so the comparison covers what the user can
    // choose, in menu order.
    for (QAction* a : shown.actions())
        if (!a->isSeparator() && a->isEnabled())
            texts.append(a->text());
    EXPECT_EQ(texts, (QStringList{"開く", "送る(&N)", "元に戻す", "コピー", "削除"}));
    EXPECT_TRUE(menu->invokeVerb(QStringLiteral("undelete")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/precious/inner/file")));
    // The tree is refreshed by hand, so the check does not depend on the watch thread or on a
    // delay.
    t.tree.RefreshTree();
    EXPECT_EQ(childTexts(t.tree.RootNode()), QStringList{QStringLiteral("precious")});
    EXPECT_TRUE(prompts.texts().isEmpty());
}

TEST(ShellTree, TrashRefusesToRestoreOverAnItemAndAsksBeforeDeletingForGood)
{
    ScriptedUserPrompts prompts;
    const QString dir = testsupport::freshDir(QStringLiteral("trash-twice"));
    touch(dir + QStringLiteral("/twin"), 1);
    ASSERT_TRUE(QFile::moveToTrash(dir + QStringLiteral("/twin")));
    // A new file now holds the place of the trashed one. It has 2 bytes and the old one 1, so its
    // size tells below that the refused undelete did not replace it.
    touch(dir + QStringLiteral("/twin"), 2);
    const auto trash = ShellNamespace::bind(*SpecialFolders::location(SpecialFolders::Trash));
    ASSERT_TRUE(trash);
    std::optional<ItemIdList> trashed;
    // A failed listing counts as an empty one; the assertion after the loop then reports that the
    // item was not found.
    for (const ItemIdList& item : trash->enumerate(ShellEnum::NonFolders).value_or(QList<ItemIdList>()))
        if (trash->displayName(item, ShellName::InFolder) == QStringLiteral("twin"))
            trashed = item;
    ASSERT_TRUE(trashed);
    const auto menu = ShellContextMenu::forItems(*trash, {*trashed});
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->invokeVerb(QStringLiteral("undelete")));
    EXPECT_EQ(QFileInfo(dir + QStringLiteral("/twin")).size(), 2);
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("「twin」は元の場所に既にあるため元に戻せません")});

    const QString inTrash = QFile::decodeName(trash->itemNativePath(*trashed));
    ASSERT_TRUE(QFileInfo::exists(inTrash));
    // Deleting from within the trash cannot be undone, hence the question. No makes the verb
    // return false and leaves the file there, Yes removes it from the disk.
    prompts.queueAnswer(UserPrompts::IdNo);
    EXPECT_FALSE(menu->invokeVerb(QStringLiteral("delete")));
    EXPECT_TRUE(QFileInfo::exists(inTrash));
    prompts.queueAnswer(UserPrompts::IdYes);
    EXPECT_TRUE(menu->invokeVerb(QStringLiteral("delete")));
    EXPECT_FALSE(QFileInfo::exists(inTrash));
}

// ---------------------------------------------------------------------------------------------
// Overlays

namespace {

// The mark's colours at two points of the icon's lower left corner (16 pixels).
struct Mark {
    QColor inBox;   // where the link's white box is
    QColor onCuff;  // where the share's blue cuff is
};

Mark markOf(const QIcon& icon)
{
    // Both points are given for a picture of 16 by 16 pixels, so the icon has to be asked for in
    // that size.
    const QImage image = icon.pixmap(16, 16).toImage();
    return {image.pixelColor(1, 13), image.pixelColor(2, 14)};
}

} // namespace

// Links get the arrow, folders this machine shares (NFS exports, Samba user shares) the hand,
// which wins when a link is shared; other items no mark. The tree and the list alike.
TEST(ShellOverlays, LinksAndSharedFoldersAreMarkedInTreeAndList)
{
    const QString dir = testsupport::freshDir("overlays");
    for (const char* name : {"plain", "exported dir", "usershare", "target"})
        QDir().mkpath(dir + "/" + name);
    touch(dir + "/file.txt");
    ASSERT_TRUE(QFile::link(dir + "/file.txt", dir + "/file link"));
    ASSERT_TRUE(QFile::link(dir + "/target", dir + "/folder link"));
    ASSERT_TRUE(QFile::link(dir + "/usershare", dir + "/shared link"));
    QDir().mkpath(dir + "/samba");
    QFile exports(dir + "/exports");
    ASSERT_TRUE(exports.open(QIODevice::WriteOnly));
    // The first line names plain inside a comment and must not share it. The other two hold a
    // space in the path, once within quotes and once as the octal escape \040, which are the two
    // ways an exports file can write it.
    exports.write("# comment " + QFile::encodeName(dir) + "/plain\n\"" + QFile::encodeName(dir)
                  + "/exported dir\" host(rw)\n" + QFile::encodeName(dir) + "/shared\\040link *(ro)\n");
    exports.close();
    QFile share(dir + "/samba/mine");
    ASSERT_TRUE(share.open(QIODevice::WriteOnly));
    // The path ends with a slash, yet it has to match the folder usershare, whose path has none.
    share.write("#VERSION 2\npath=" + QFile::encodeName(dir) + "/usershare/\ncomment=\n");
    share.close();
    // Set before the list and the tree are filled, as the marks are part of the icons they read
    // below.
    SharedFolders::setSources(dir + "/exports", dir + "/samba");

    const QColor white(Qt::white), blue(0x20, 0x40, 0xC0);
    struct Case {
        const char* name;
        bool link, shared;
    };
    const Case cases[] = {
        {"plain", false, false},         {"exported dir", false, true}, {"usershare", false, true},
        {"file.txt", false, false},      {"file link", true, false},    {"folder link", true, false},
        {"shared link", false, true},
    };
    TPTShellList list;
    list.ShowFolder(listOf(dir));
    // Files and links to files have to appear in the tree as well, so that each case can be looked
    // up in both views.
    TreeAt at(dir, TPTCustomShellTree::DefaultOptions | ptstoIncludeNonFolders);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Collects every row with the name, so the assertion below catches a doubled item as well
        // as a missing one.
        const QList<int> rows = [&] {
            QList<int> found;
            for (int r = 0; r < list.Model().rowCount(); ++r)
                if (list.Model().index(r, 0).data().toString() == QLatin1String(c.name))
                    found.append(r);
            return found;
        }();
        ASSERT_EQ(rows.size(), 1);
        const Mark inList = markOf(list.Model().index(rows[0], 0).data(Qt::DecorationRole).value<QIcon>());
        QTreeWidgetItem* node = child(at.tree.RootNode(), QLatin1String(c.name));
        ASSERT_TRUE(node);
        const Mark inTree = markOf(node->icon(0));
        for (const Mark& m : {inList, inTree}) {
            // White at both points means the arrow, blue at the second the hand, anything else no
            // mark. The shared link is listed with link false, since its hand takes the place of
            // the arrow.
            EXPECT_EQ(m.inBox == white && m.onCuff == white, c.link);
            EXPECT_EQ(m.onCuff == blue, c.shared);
        }
    }
    // The sources are not tied to an object of this test, so they are replaced before its folder
    // is out of use.
    SharedFolders::setSources({}, {});
}

// ---------------------------------------------------------------------------------------------
// View styles

namespace {

// Returns -1 for a name that is not listed, which the tests use to check that an item is gone.
int rowOf(TPTCustomShellList& list, const QString& name)
{
    for (int r = 0; r < list.Model().rowCount(); ++r)
        if (list.Model().index(r, 0).data().toString() == name)
            return r;
    return -1;
}

// Scrolls first, because the rectangle is given in viewport coordinates and changes with
// scrolling. The name must be in the list, and the point holds until the style or the contents
// change, so callers ask again after that.
QPoint centreIn(TPTCustomShellList& list, const QString& name)
{
    const QModelIndex index = list.Model().index(rowOf(list, name), 0);
    list.ActiveView()->scrollTo(index);
    return list.ActiveView()->visualRect(index).center();
}

} // namespace

// The icon styles show the list's own items and selection in a list view over the whole
// control; clicks, keys, menus, renames, opening and drops work there as in the report.
TEST(ShellList, IconStylesWorkAsTheReportDoes)
{
    ScriptedShellVerbs verbs;
    ScriptedUserPrompts prompts;
    const QString dir = testsupport::freshDir(QStringLiteral("list-icons"));
    QDir().mkpath(dir + QStringLiteral("/sub"));
    for (const char* name : {"a.txt", "b.txt", "drop.txt"})
        touch(dir + QLatin1Char('/') + QLatin1String(name));
    TPTShellList list;
    list.resize(400, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.ShowFolder(listOf(dir));
    EXPECT_EQ(list.ActiveView(), &list);

    struct Case {
        TPTViewStyle style;
        QListView::ViewMode mode;
        QListView::Flow flow;
        int icon;
    };
    const Case cases[] = {
        {TPTViewStyle::Icon, QListView::IconMode, QListView::LeftToRight, 32},
        {TPTViewStyle::SmallIcon, QListView::ListMode, QListView::LeftToRight, 16},
        {TPTViewStyle::List, QListView::ListMode, QListView::TopToBottom, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        list.SetViewStyle(c.style);
        TPTIconListView* view = list.IconView();
        ASSERT_TRUE(view);
        EXPECT_EQ(list.ActiveView(), view);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->geometry(), list.rect());
        EXPECT_EQ(view->model(), &list.Model());
        EXPECT_EQ(view->viewMode(), c.mode);
        EXPECT_EQ(view->flow(), c.flow);
        EXPECT_EQ(view->iconSize(), QSize(c.icon, c.icon));
        const QPoint a = centreIn(list, QStringLiteral("a.txt"));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, a);
        // The click went to the icon view but the rows are read from the list, which shows that
        // the two share one selection.
        EXPECT_EQ(list.SelectedRows(), QList<int>{rowOf(list, QStringLiteral("a.txt"))});
        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_FALSE(verbs.menuPoints().isEmpty());
        // With an item selected, the keyboard menu opens at the centre of its rectangle, the very
        // point that was clicked.
        EXPECT_EQ(verbs.menuPoints().last(), view->viewport()->mapToGlobal(a));
        EXPECT_TRUE(verbs.menusShown().last().contains(QStringLiteral("開く")));
    }

    // Keys: Del trashes the selection, F2 edits the name in the icons.
    TPTIconListView* view = list.IconView();
    // The loop has left the list in the List style, so the keys, the rename and the drop below are
    // tried there.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreIn(list, QStringLiteral("a.txt")));
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/a.txt")));
    EXPECT_EQ(verbs.log().last(), QStringLiteral("trash ") + dir + QStringLiteral("/a.txt"));
    EXPECT_EQ(rowOf(list, QStringLiteral("a.txt")), -1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreIn(list, QStringLiteral("b.txt")));
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_TRUE(view->Editing());
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("c.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt closes an item editor on Return through a queued call, so the new name reaches the model
    // only once events are processed.
    QApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/c.txt")));
    EXPECT_FALSE(view->Editing());

    // A file dropped on a folder's icon goes into it.
    const QString outside = testsupport::freshDir(QStringLiteral("list-icons-out")) + QStringLiteral("/in.txt");
    touch(outside);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(outside)});
    const QPoint sub = centreIn(list, QStringLiteral("sub"));
    // The enter event comes before the drop, as in a real drag. Ctrl asks for a copy, which is why
    // the file outside must still exist at the end.
    QDragEnterEvent enter(sub, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(sub), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(view->viewport(), &dropped);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/sub/in.txt")));
    EXPECT_TRUE(QFileInfo::exists(outside));

    // A double click on the folder opens it.
    const QPoint subAgain = centreIn(list, QStringLiteral("sub"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, subAgain);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, subAgain);
    EXPECT_EQ(list.Folder().GetPath(), dir + QStringLiteral("/sub"));
    EXPECT_EQ(names(list), QStringList{QStringLiteral("in.txt")});

    // Back to the report: the list shows itself again.
    list.SetViewStyle(TPTViewStyle::Report);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(list.ActiveView(), &list);
    // Trashing, renaming, dropping and opening all went through without a single question.
    EXPECT_TRUE(prompts.texts().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Wheel

namespace {

// Sends the turn straight to target while the position may lie over another widget, the way a
// wheel event can reach a focused control away from the pointer. Qt counts 120 for one notch, and
// negative values scroll down.
void turnWheel(QWidget* target, const QPoint& globalPos, int delta, bool horizontalWheel = false)
{
    const QPoint local = target->mapFromGlobal(globalPos);
    QWheelEvent event(QPointF(local), QPointF(globalPos), QPoint(),
                      horizontalWheel ? QPoint(delta, 0) : QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// A turn reaching the tree while the pointer is over the list goes to the list (and the other
// way round); a handler may take it first; the desktop's lines per notch.
TEST(ShellWheel, TheControlUnderThePointerScrolls)
{
    const QString dir = testsupport::freshDir(QStringLiteral("wheel"));
    for (int i = 0; i < 120; ++i) {
        QDir().mkpath(dir + QStringLiteral("/folder %1").arg(i, 3, 10, QLatin1Char('0')));
        touch(dir + QStringLiteral("/file %1").arg(i, 3, 10, QLatin1Char('0')));
    }
    QWidget window;
    window.resize(600, 300);
    TreeAt at(dir);
    at.tree.setParent(&window);
    at.tree.setGeometry(0, 0, 300, 300);
    TPTShellList list(&window);
    list.setGeometry(300, 0, 300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    list.ShowFolder(listOf(dir));
    QApplication::processEvents();
    QScrollBar* treeBar = at.tree.verticalScrollBar();
    QScrollBar* listBar = list.verticalScrollBar();
    ASSERT_GT(treeBar->maximum(), 10);
    ASSERT_GT(listBar->maximum(), 10);
    const QPoint overTree = at.tree.viewport()->mapToGlobal(QPoint(50, 50));
    const QPoint overList = list.viewport()->mapToGlobal(QPoint(50, 50));
    // The setting holds for the whole application, so it is kept here and put back at the end.
    const int oldLines = QApplication::wheelScrollLines();
    QApplication::setWheelScrollLines(3);

    // One notch of three lines moves the list by three single steps, although the event went to
    // the tree, which stays at 0.
    turnWheel(at.tree.viewport(), overList, -120);
    EXPECT_EQ(treeBar->value(), 0);
    EXPECT_EQ(listBar->value(), 3 * listBar->singleStep());
    turnWheel(list.viewport(), overTree, -240);
    // Two notches make 2 * 3 = 6 steps, this time sent to the list with the pointer over the tree.
    EXPECT_EQ(treeBar->value(), 6 * treeBar->singleStep());
    // Half notches add up.
    turnWheel(list.viewport(), overList, 60);
    // Half a notch moves nothing yet; it is remembered, and the second half completes the notch
    // and takes the bar from 3 steps back to 0.
    EXPECT_EQ(listBar->value(), 3 * listBar->singleStep());
    turnWheel(list.viewport(), overList, 60);
    EXPECT_EQ(listBar->value(), 0);

    // The desktop's lines per notch.
    QApplication::setWheelScrollLines(5);
    turnWheel(at.tree.viewport(), overTree, 120);
    // The tree stood at 6 steps, and one notch upwards now takes off 5.
    EXPECT_EQ(treeBar->value(), treeBar->singleStep());

    // A handler that takes the turn stops everything else.
    int asked = 0;
    list.OnMouseWheel = [&](QWheelEvent&, bool& handled) {
        ++asked;
        handled = true;
    };
    turnWheel(at.tree.viewport(), overList, -120);
    // The handler belongs to the list, under the pointer, though the tree received the event. It
    // is asked once, and the list's bar stays at 0 because handled was set.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(listBar->value(), 0);
    list.OnMouseWheel = nullptr;

    // The list style scrolls sideways.
    QApplication::setWheelScrollLines(1);
    list.SetViewStyle(TPTViewStyle::List);
    QApplication::processEvents();
    QScrollBar* sideways = list.IconView()->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    const int before = sideways->value();
    turnWheel(list.IconView()->viewport(), list.IconView()->viewport()->mapToGlobal(QPoint(50, 50)), -120);
    // This style fills columns from top to bottom and continues to the right, so a turn of the
    // ordinary wheel moves the horizontal bar, here by one line.
    EXPECT_EQ(sideways->value(), before + sideways->singleStep());
    QApplication::setWheelScrollLines(oldLines);
}

// ごみ箱 in the list follows the trash of another volume too.
TEST(ShellList, TrashFollowsTheOtherVolumesTrash)
{
    ManualTickSource clock;
    ScriptedMountTable mounts;
    const QString dir = testsupport::freshDir(QStringLiteral("list-volume-trash"));
    const QString vol = dir + QStringLiteral("/vol");
    // A volume's own trash lies at its top in .Trash- followed by the user's id. Making it
    // beforehand gives the list a folder to watch from the start.
    QDir().mkpath(vol + QStringLiteral("/.Trash-") + QString::number(::getuid()) + QStringLiteral("/files"));
    touch(vol + QStringLiteral("/gone.txt"));
    // To the mount table the folder is now a volume of its own, although it is an ordinary folder
    // on the disk.
    mounts.mount(QFile::encodeName(vol), false);
    TPTShellList list;
    list.ShowFolder(*SpecialFolders::location(SpecialFolders::Trash));
    ASSERT_TRUE(list.ChangeThread());
    EXPECT_FALSE(names(list).contains(QStringLiteral("gone.txt")));

    ASSERT_TRUE(TrashCan::moveToTrash(QFile::encodeName(vol + QStringLiteral("/gone.txt"))));
    QElapsedTimer t;
    t.start();
    // Each round first gives the watch thread real time to notice the file and then advances the
    // manual clock by a full delay to release a waiting refresh. How many rounds it takes depends
    // on the machine, so the loop ends on success or after ten seconds.
    while (!names(list).contains(QStringLiteral("gone.txt")) && t.elapsed() < 10000) {
        settle(100);
        clock.advance(TPTCustomShellList::RefreshDelayUnfocusedMs);
    }
    EXPECT_TRUE(names(list).contains(QStringLiteral("gone.txt")));
}
