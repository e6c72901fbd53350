#include <gtest/gtest.h>

#include "components/DrpComEx.h"
#include "components/ShellDragDrop.h"
#include "components/ShView.h"
#include "platform/DragBridge.h"
#include "platform/ShellVerbs.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the file its length by resizing it, so no data is written. Opening with WriteOnly empties
// a file that is already there, which lets a test shrink one as well as make one. A failed ASSERT
// leaves only this helper; the calling test goes on.
void write(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (size > 0) {
        ASSERT_TRUE(f.resize(size));
    }
}

void setTime(const QString& path, const QDateTime& time)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time.toSecsSinceEpoch();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // AT_SYMLINK_NOFOLLOW stamps a link itself rather than the file it points to. Access and
    // modification time get the same whole second.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

QStringList childTexts(const QTreeWidgetItem* node)
{
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts.append(node->child(i)->text(0));
    return texts;
}

QStringList column(const QTreeWidget& view, int c)
{
    QStringList texts;
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        texts.append(view.topLevelItem(i)->text(c));
    return texts;
}

// Null means that no top-level row has the name, and the tests also use that as their check for a
// row's presence. With equal names the first row wins.
QTreeWidgetItem* row(const QTreeWidget& view, const QString& name)
{
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        if (view.topLevelItem(i)->text(0) == name)
            return view.topLevelItem(i);
    return nullptr;
}

// Types a new label into the view's own editor and presses Enter.
void editLabel(QTreeWidget& view, QTreeWidgetItem* item, const QString& text)
{
    view.scrollToItem(item);
    view.editItem(item, 0);
    // The in-place editor is a child of the viewport, so it can be found there without access to
    // the view's internals.
    auto* editor = view.viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's item delegate queues the commit when Enter is pressed, so the new label reaches the
    // view only once events have run.
    QApplication::processEvents();
    // The closed editor is deleted later, and processEvents leaves such deletions pending. Without
    // this line the next call could find the old editor in the viewport and type into that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QPoint centreOf(QTreeWidget& view, QTreeWidgetItem* item)
{
    // Scrolling comes first because the rectangle is in viewport coordinates and moves with the
    // scroll position.
    view.scrollToItem(item);
    return view.visualItemRect(item).center();
}

class ShellViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = testsupport::freshDir("views");
        QDir().mkpath(base + "/docs/pictures/2024");
        QDir().mkpath(base + "/docs/empty");
        QDir().mkpath(base + "/docs/taken");
        for (const char* name : {"A.bmp", "B.JPG", "C.gif", "README", "empty.txt"})
            write(base + "/docs/" + name, 0);
        write(base + "/docs/kilo.bin", 1025);
        // The long long literal is needed: 5 << 30 is 5368709120, which does not fit a 32-bit int.
        // The file is only resized, so a file system with sparse files hardly spends any space on
        // it.
        write(base + "/docs/big.bin", 5LL << 30);
        // The desktop folder and the clipboard lie outside base, so what an earlier test left in
        // them has to be cleared separately.
        QDir(ShellNamespace::desktopPath()).removeRecursively();
        QDir().mkpath(ShellNamespace::desktopPath());
        QGuiApplication::clipboard()->clear();
    }

    QString base;
    // These are never handed to a view; a test just queues answers and reads logs. As fixture
    // members they outlive the views, which are locals of the test bodies.
    ScriptedShellVerbs verbs;
    ScriptedUserPrompts prompts;
};

} // namespace

TEST_F(ShellViewsTest, TreeRootAndPathRoundTrip)
{
    TFolderView tree;
    int changes = 0;
    // The callback is set after construction, so the root's initial selection is not counted.
    tree.setFolderViewChange([&] { ++changes; });
    QTreeWidgetItem* root = tree.topLevelItem(0);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(0), QStringLiteral("デスクトップ"));
    EXPECT_EQ(tree.currentItem(), root);
    EXPECT_EQ(tree.GetSelectedPath(), ShellNamespace::desktopPath());
    EXPECT_EQ(childTexts(root).mid(0, 3), (QStringList{"ホーム", "ドキュメント", "コンピュータ"}));
    EXPECT_FALSE(root->flags() & Qt::ItemIsEditable);

    const QString target = base + "/docs/pictures";
    tree.SetSelectedPath(target);
    EXPECT_EQ(tree.GetSelectedPath(), target);
    EXPECT_EQ(tree.folderViewPath(), target);
    EXPECT_EQ(tree.currentItem()->text(0), "pictures");
    // The way down passes several levels but must be reported as one change.
    EXPECT_EQ(changes, 1);
    // The way down runs through コンピュータ and the volume.
    const QTreeWidgetItem* top = tree.currentItem();
    // Climbs until the parent is the root itself, which leaves top at the root's child on this
    // branch.
    while (top->parent() && top->parent()->parent())
        top = top->parent();
    EXPECT_EQ(top->text(0), QStringLiteral("コンピュータ"));

    // Paths that name no folder of the tree change nothing.
    QString longPath = base + "/docs/empty";
    // Each round adds 31 characters, so the path ends up between 261 and 291 long. Its
    // 30-character names stay within the usual limit for a single name, so the folder can really
    // be made and only the length of the whole path is left as a reason to refuse it.
    while (longPath.size() <= 260)
        longPath += "/" + QString(30, QLatin1Char('x'));
    ASSERT_TRUE(QDir().mkpath(longPath));
    // In turn: nothing there, a file instead of a folder, a folder with too long a path, and a
    // relative path.
    for (const QString& path : {base + "/missing", base + "/docs/README", longPath, QString("docs")}) {
        tree.SetSelectedPath(path);
        EXPECT_EQ(tree.GetSelectedPath(), target) << path.toStdString();
    }
    EXPECT_EQ(changes, 1);

    tree.setCurrentItem(root);
    EXPECT_EQ(tree.GetSelectedPath(), ShellNamespace::desktopPath());
    EXPECT_EQ(changes, 2);
    // Clearing the selection leaves Qt's current item in place, so that has to be reset as well
    // before the path can be empty.
    tree.clearSelection();
    tree.setCurrentItem(nullptr);
    EXPECT_EQ(tree.GetSelectedPath(), QString());
}

TEST_F(ShellViewsTest, LeafLosesItsButtonWhenOpened)
{
    // Made before the tree reads docs, so that the node for empty starts out with an expand
    // button.
    QDir().mkpath(base + "/docs/empty/soon-gone");
    TFolderView tree;
    tree.SetSelectedPath(base + "/docs");
    QTreeWidgetItem* docs = tree.currentItem();
    docs->setExpanded(true);
    EXPECT_EQ(childTexts(docs), (QStringList{"empty", "pictures", "taken"}));
    QTreeWidgetItem* empty = docs->child(0);
    QTreeWidgetItem* taken = docs->child(2);
    EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(taken->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

    // The button was decided when docs was filled and is now out of date. Only opening the node
    // finds no subfolder and takes the button away.
    QDir(base + "/docs/empty/soon-gone").removeRecursively();
    empty->setExpanded(true);
    EXPECT_EQ(empty->childCount(), 0);
    EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

    // Opening a node fills it once.
    QDir().mkpath(base + "/docs/pictures/later");
    QTreeWidgetItem* pictures = docs->child(1);
    pictures->setExpanded(true);
    EXPECT_EQ(childTexts(pictures), (QStringList{"2024", "later"}));
    // A second fill that appended its results would leave four children here instead of two.
    pictures->setExpanded(false);
    pictures->setExpanded(true);
    EXPECT_EQ(pictures->childCount(), 2);
}

TEST_F(ShellViewsTest, AFolderThatCannotBeReadReturnsToThePreviousNode)
{
    TFolderView tree;
    TFileView list;
    tree.SetFileView(&list);
    tree.SetSelectedPath(base + "/docs");
    QTreeWidgetItem* docs = tree.currentItem();
    // Selecting docs first and pictures second is what makes docs the node to go back to.
    tree.SetSelectedPath(base + "/docs/pictures");
    QTreeWidgetItem* pictures = tree.currentItem();
    ASSERT_NE(docs, pictures);
    EXPECT_EQ(column(list, 0), QStringList{"2024"});

    // The folder goes away before its node is opened.
    QDir(base + "/docs/pictures").removeRecursively();
    pictures->setExpanded(true);
    // The failed opening moves the selection back, and the linked list has to follow: README is a
    // row of docs, not of pictures.
    EXPECT_EQ(tree.currentItem(), docs);
    EXPECT_EQ(tree.GetSelectedPath(), base + "/docs");
    EXPECT_TRUE(row(list, "README"));

    // A list whose folder cannot be read any more keeps what it shows.
    TFileView alone;
    alone.SetFolder(*ShellNamespace::parse(base + "/docs"));
    const QStringList shown = column(alone, 0);
    QDir(base + "/docs").removeRecursively();
    alone.Fill();
    EXPECT_EQ(column(alone, 0), shown);
}

TEST_F(ShellViewsTest, TreeRenamesInPlace)
{
    TFolderView tree;
    tree.show();
    tree.SetSelectedPath(base + "/docs/empty");
    QTreeWidgetItem* node = tree.currentItem();
    ASSERT_EQ(node->text(0), "empty");

    // The refused names are an empty one, the parent folder, one with a separator, one already
    // taken, and one of 300 characters, which is over the 255 bytes that common file systems allow
    // for a name.
    const QStringList refused = {"", "..", "a/b", "taken", QString(300, QLatin1Char('n'))};
    for (const QString& name : refused) {
        editLabel(tree, node, name);
        EXPECT_EQ(node->text(0), "empty") << name.toStdString();
        EXPECT_TRUE(QFileInfo(base + "/docs/empty").isDir());
    }
    // A plain POSIX rename may replace an empty folder, so renaming to "taken" would succeed on
    // disk. The loop would notice that docs/empty had gone; this line checks that nothing was
    // moved into "taken" instead.
    EXPECT_TRUE(QDir(base + "/docs/taken").isEmpty());

    editLabel(tree, node, QStringLiteral("空"));
    EXPECT_EQ(node->text(0), QStringLiteral("空"));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/docs/空")).isDir());
    EXPECT_FALSE(QFileInfo::exists(base + "/docs/empty"));
    EXPECT_EQ(tree.GetSelectedPath(), base + QStringLiteral("/docs/空"));
}

TEST_F(ShellViewsTest, ListColumnsSizesMaskAndSorting)
{
    // The stamp has to be set before the list reads the folder. The date column is expected to
    // show the same wall clock, 06:07, so the display must use the same offset as Tokyo.
    setTime(base + "/docs/README", QDateTime(QDate(2024, 3, 5), QTime(6, 7), QTimeZone("Asia/Tokyo")));
    TFileView list;
    EXPECT_EQ(list.headerItem()->text(0), QStringLiteral("名前"));
    EXPECT_EQ(list.headerItem()->text(1), QStringLiteral("ｻｲｽﾞ"));
    EXPECT_EQ(list.headerItem()->text(2), QStringLiteral("ﾌｧｲﾙの種類"));
    EXPECT_EQ(list.headerItem()->text(3), QStringLiteral("更新日時"));
    EXPECT_EQ(list.columnWidth(1), 60);

    list.SetFolder(*ShellNamespace::parse(base + "/docs"));
    // Folders come before files, and letter case is ignored within each kind: big.bin stands
    // between B.JPG and C.gif, where a case-sensitive order would put it after README.
    const QStringList ascending = {"empty", "pictures", "taken", "A.bmp", "B.JPG", "big.bin",
                                   "C.gif", "empty.txt", "kilo.bin", "README"};
    EXPECT_EQ(column(list, 0), ascending);

    struct SizeCase {
        const char* name;
        const char* size;
    };
    // The size is the number of whole kilobytes plus one, padded to eight characters before the
    // unit. 0 bytes give 1, 1025 give 1 + 1 = 2, and 5368709120 / 1024 = 5242880 gives 5242881,
    // although that division leaves no remainder.
    for (const SizeCase& c : {SizeCase{"empty.txt", "       1KB"}, SizeCase{"kilo.bin", "       2KB"},
                              SizeCase{"big.bin", " 5242881KB"}})
        EXPECT_EQ(row(list, c.name)->text(1), c.size) << c.name;
    EXPECT_EQ(row(list, "README")->text(3), "24/03/05 06:07");
    // Links carry the link mark: a black-edged box in the icon's lower left corner.
    ASSERT_EQ(::symlink("README", QFile::encodeName(base + "/docs/zlink").constData()), 0);
    // The link's target is relative and so means the README beside it. The list was filled before
    // the link existed and has to read the folder again.
    list.Fill();
    for (const char* name : {"zlink", "README"}) {
        const QImage icon = row(list, name)->icon(0).pixmap(16, 16).toImage();
        EXPECT_EQ(!icon.isNull() && icon.pixel(0, 15) == qRgb(0, 0, 0), QByteArray(name) == "zlink") << name;
    }
    // The link has to go again, since the orders compared below do not contain it.
    QFile::remove(base + "/docs/zlink");
    list.Fill();
    EXPECT_EQ(row(list, "pictures")->text(2), QStringLiteral("ファイル フォルダ"));

    // The first click on a column sorts it descending, the next ascending again.
    list.ColumnClick(0);
    // Descending is the exact reverse, so the folders move to the end as well.
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(column(list, 0), descending);
    list.ColumnClick(0);
    EXPECT_EQ(column(list, 0), ascending);
    // The size column sorts by its right-aligned text.
    list.ColumnClick(1);
    // Padding makes text order agree with numeric order: the second character is "5" in one text
    // and a blank in the other, and a blank sorts before a digit. Column 0 was clicked twice
    // already, yet this column's first click is still descending, so each keeps its own direction.
    EXPECT_EQ(column(list, 1).mid(0, 2), (QStringList{" 5242881KB", "       2KB"}));
    // A new fill starts every column ascending.
    list.Fill();
    list.ColumnClick(0);
    EXPECT_EQ(column(list, 0), descending);

    // Only the mask's extensions, whatever their case; folders always.
    list.SetMask({".BMP", ".jpg"});
    list.Fill();
    EXPECT_EQ(column(list, 0), (QStringList{"empty", "pictures", "taken", "A.bmp", "B.JPG"}));
    // An empty mask is ignored, not taken as "show everything"; the earlier extensions stay in
    // force.
    list.SetMask({});
    EXPECT_EQ(list.Mask(), (QStringList{".BMP", ".jpg"}));
}

TEST_F(ShellViewsTest, LinkedViewsFollowEachOther)
{
    TFolderView tree;
    TFileView list;
    // This one call links both ways, as the next line shows from the list's side.
    tree.SetFileView(&list);
    EXPECT_EQ(list.FolderView(), &tree);
    list.show();
    tree.SetSelectedPath(base + "/docs");
    EXPECT_EQ(ShellNamespace::path(list.Folder()), base + "/docs");
    EXPECT_TRUE(row(list, "README"));

    // A folder double-clicked in the list is selected in the tree, which refills the list.
    list.OpenRow(row(list, "pictures"));
    EXPECT_EQ(tree.GetSelectedPath(), base + "/docs/pictures");
    EXPECT_EQ(column(list, 0), QStringList{"2024"});

    // Renaming a folder in the list renames the tree's node too.
    tree.SetSelectedPath(base + "/docs");
    editLabel(list, row(list, "taken"), "kept");
    ASSERT_TRUE(row(list, "kept"));
    EXPECT_TRUE(QFileInfo(base + "/docs/kept").isDir());
    // The docs node got its children on the earlier way down to pictures. The rename in the list
    // therefore has to reach a node that already exists, not one that is read later.
    EXPECT_TRUE(childTexts(tree.currentItem()).contains("kept"));
    EXPECT_FALSE(childTexts(tree.currentItem()).contains("taken"));
    // A refused name puts the old one back.
    editLabel(list, row(list, "kept"), "README");
    EXPECT_TRUE(row(list, "kept"));
    EXPECT_TRUE(QFileInfo(base + "/docs/README").isFile());

    // Files open with the desktop's application, unless FileExecute is off.
    list.OpenRow(row(list, "README"));
    EXPECT_EQ(verbs.log().last(), "open " + base + "/docs/README");
    list.FileExecute = false;
    const auto logged = verbs.log().size();
    list.OpenRow(row(list, "README"));
    EXPECT_EQ(verbs.log().size(), logged);

    // Unlinking on either side.
    {
        // Linking another list releases the first one. When the block ends the second list is
        // destroyed, and the tree must then drop its pointer to it.
        TFileView other;
        tree.SetFileView(&other);
        EXPECT_EQ(list.FolderView(), nullptr);
    }
    EXPECT_EQ(tree.FileView(), nullptr);
}

TEST_F(ShellViewsTest, ContextMenuOfTheListSelection)
{
    TFileView list;
    TContextMenuEx menu;
    list.SetContextMenu(&menu);
    list.show();
    list.SetFolder(*ShellNamespace::parse(base + "/docs"));
    // The order of selection matters: A.bmp first and README last is what the clipboard check
    // below turns round.
    row(list, "A.bmp")->setSelected(true);
    row(list, "README")->setSelected(true);

    verbs.queueChoice({"コピー"});
    // The click lands on a row that is already selected, so both rows stay selected and the menu
    // applies to the two of them.
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, centreOf(list, row(list, "A.bmp")));
    ASSERT_EQ(verbs.menusShown().size(), 1);
    // In the recorded menu "-" is a separator, two leading blanks mark a submenu entry and square
    // brackets a disabled one.
    EXPECT_EQ(verbs.menusShown()[0].mid(0, 4), (QStringList{"開く", "-", "送る(&N)", "  [(なし)]"}));
    // The last selected row comes first.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(),
              (QList<QUrl>{QUrl::fromLocalFile(base + "/docs/README"), QUrl::fromLocalFile(base + "/docs/A.bmp")}));

    // A verb that fails is reported.
    verbs.refuse("open");
    verbs.queueChoice({"開く"});
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, centreOf(list, row(list, "A.bmp")));
    // One entry in the log also shows that the copy before it succeeded without a message.
    ASSERT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(prompts.log()[0].text, QStringLiteral(" InvokeCommand failed! "));
    EXPECT_EQ(prompts.log()[0].caption, QStringLiteral(" TContextMenuEx component version 2.04"));
    EXPECT_EQ(prompts.log()[0].icon, UserPrompts::Information);

    // Nothing for a count outside 1..1024 or without a folder.
    QWidget window;
    const ShellFolder folder = *ShellNamespace::bind(list.Folder());
    const ItemIdList item = TFileView::ItemOf(row(list, "README"));
    // Each call below breaks a single condition: count 0, count 1025, no folder, no window. The
    // menu count must not move for any of them.
    const auto shown = verbs.menusShown().size();
    menu.Popup(&window, &folder, {}, 0, item);
    menu.Popup(&window, &folder, {}, 1025, item);
    menu.Popup(&window, nullptr, {}, 1, item);
    menu.Popup(nullptr, &folder, {}, 1, item);
    EXPECT_EQ(verbs.menusShown().size(), shown);
}

// The views' own menus list the Send To entries by name, an "&" shown as it is, numbered
// from 1; without entries the placeholder stays.
TEST(SendToMenus, EntriesReplaceThePlaceholder)
{
    QMenu menu;
    menu.addAction(QStringLiteral("開く"));
    QMenu* sendTo = menu.addMenu(QStringLiteral("送る(&N)"));
    sendTo->addAction(QStringLiteral("(なし)"))->setEnabled(false);
    FillSendToMenus(menu, {});
    ASSERT_EQ(sendTo->actions().size(), 1);
    EXPECT_EQ(sendTo->actions().at(0)->text(), QStringLiteral("(なし)"));

    FillSendToMenus(menu, {QStringLiteral("/s/Fish & Chips.desktop"), QStringLiteral("/s/backup")});
    ASSERT_EQ(sendTo->actions().size(), 2);
    // A single "&" in a menu text marks the accelerator key, so a literal one has to be doubled.
    // The folder and the .desktop suffix are dropped from the name.
    EXPECT_EQ(sendTo->actions().at(0)->text(), QStringLiteral("Fish && Chips"));
    // Numbering from 1 keeps entries apart from actions without data, whose toInt gives 0.
    EXPECT_EQ(sendTo->actions().at(0)->data().toInt(), 1);
    EXPECT_EQ(sendTo->actions().at(1)->text(), QStringLiteral("backup"));
    EXPECT_EQ(sendTo->actions().at(1)->data().toInt(), 2);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("開く"));
}

TEST_F(ShellViewsTest, SendToDeliversToTheChosenEntry)
{
    const QString sendTo = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vrel/SendTo";
    QDir(sendTo).removeRecursively();
    QDir().mkpath(sendTo);
    // A real folder is skipped, whereas the links to folders made below do count as entries.
    QDir().mkpath(sendTo + "/a folder is no entry");
    // With 105 links the menu's limit of one hundred is passed: entry000 to entry099 are listed
    // and the last five are left out. The zero-padded numbers make name order the same as number
    // order.
    for (int i = 0; i < 105; ++i) {
        const QString target = base + QString::asprintf("/targets/t%03d", i);
        QDir().mkpath(target);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(sendTo + QString::asprintf("/entry%03d", i)).constData()),
                  0);
    }
    // A marker: sending files must not go by way of the user's clipboard.
    QGuiApplication::clipboard()->setText("keep me");

    QWidget window;
    TContextMenuEx menu;
    const ShellFolder docs = *ShellNamespace::bind(*ShellNamespace::parse(base + "/docs"));
    const ItemIdList items = *docs.parse("A.bmp") + *docs.parse("kilo.bin");
    verbs.queueChoice({"送る(&N)", "entry099"});
    menu.Popup(&window, &docs, {}, 2, items);

    // One hundred entries in place of the placeholder.
    const QStringList shown = verbs.menusShown().value(0);
    const qsizetype first = shown.indexOf("  entry000");
    ASSERT_GE(first, 0);
    EXPECT_EQ(shown.value(first + 99), "  entry099");
    EXPECT_FALSE(shown.value(first + 100).startsWith("  "));
    EXPECT_FALSE(shown.contains("  [(なし)]"));

    for (int i = 0; i < 105; ++i) {
        const QString target = base + QString::asprintf("/targets/t%03d", i);
        EXPECT_EQ(QFileInfo::exists(target + "/A.bmp"), i == 99) << i;
        EXPECT_EQ(QFileInfo::exists(target + "/kilo.bin"), i == 99) << i;
    }
    EXPECT_EQ(QFileInfo(base + "/targets/t099/kilo.bin").size(), 1025);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "keep me");
    EXPECT_TRUE(prompts.log().empty());

    // Sending again meets the names already there: refused and reported, nothing replaced.
    write(base + "/targets/t099/kilo.bin", 7);
    // The target's copy was just cut to 7 bytes, so a replacement would show up as 1025.
    verbs.queueChoice({"送る(&N)", "entry099"});
    menu.Popup(&window, &docs, {}, 2, items);
    EXPECT_EQ(QFileInfo(base + "/targets/t099/kilo.bin").size(), 7);
    ASSERT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(prompts.log()[0].text, QStringLiteral(" InvokeCommand failed! "));
}

// An application's .desktop entry runs the program itself with each file as one whole
// argument: names a shell would take apart arrive as they are and nothing else runs.
TEST_F(ShellViewsTest, SendToRunsADesktopApplicationWithTheFiles)
{
    const QString sendTo = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vrel/SendTo";
    QDir(sendTo).removeRecursively();
    QDir().mkpath(sendTo);
    // The blank in the script's name makes the quotes in the Exec line necessary.
    const QString script = base + "/list args";
    const QString out = base + "/args.out";
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes to a temporary file and renames it at the end, so once the output file
        // exists it is complete. The wait further down relies on that.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" " + QFile::encodeName(out) + "\n");
    }
    ::chmod(QFile::encodeName(script).constData(), 0755);
    {
        QFile f(sendTo + "/Lister.desktop");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=Lister\nExec=\"" + QFile::encodeName(script) + "\" --files %F\n");
    }
    // A shell would split the first name at the blank, run the command inside the second, and trip
    // over the quotes and the semicolon of the third.
    const QStringList names{"a b.txt", "$(touch pwned).txt", "q'uo\"te;ls.txt"};
    for (const QString& name : names)
        write(base + "/docs/" + name, 1);

    QWidget window;
    TContextMenuEx menu;
    const ShellFolder docs = *ShellNamespace::bind(*ShellNamespace::parse(base + "/docs"));
    const ItemIdList items = *docs.parse(names[0]) + *docs.parse(names[1]) + *docs.parse(names[2]);
    verbs.queueChoice({"送る(&N)", "Lister.desktop"});
    menu.Popup(&window, &docs, {}, 3, items);
    EXPECT_TRUE(prompts.log().empty());
    ASSERT_EQ(verbs.log().size(), 1);
    EXPECT_TRUE(verbs.log()[0].startsWith("run " + script + " --files "));

    // The program runs on its own, so its output is polled for, at most 500 times 10 ms or about
    // five seconds.
    for (int i = 0; i < 500 && !QFileInfo::exists(out); ++i)
        QTest::qWait(10);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // One line stands for one argument, so a name that had been split would give additional lines.
    // SkipEmptyParts drops the empty piece after the last newline.
    EXPECT_EQ(QString::fromUtf8(result.readAll()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"--files", base + "/docs/" + names[0], base + "/docs/" + names[1], base + "/docs/" + names[2]}));
    // A relative touch would create its file in the program's working directory, so both docs and
    // the test's own directory are checked.
    EXPECT_FALSE(QFileInfo::exists(base + "/docs/pwned"));
    EXPECT_FALSE(QFileInfo::exists("pwned"));

    // An entry whose Exec line cannot be read runs nothing and says so.
    {
        QFile f(sendTo + "/Broken.desktop");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The opening quote of the Exec line is never closed.
        f.write("[Desktop Entry]\nType=Application\nName=Broken\nExec=\"" + QFile::encodeName(script) + " %F\n");
    }
    verbs.queueChoice({"送る(&N)", "Broken.desktop"});
    menu.Popup(&window, &docs, {}, 1, items);
    // The single entry is still the earlier run of Lister.
    EXPECT_EQ(verbs.log().size(), 1);
    ASSERT_EQ(prompts.log().size(), 1u);
}

TEST(TContextMenuEx, FindsEntriesByTheirAcceleratorsBytePosition)
{
    // position is the 1-based byte at which the accelerator starts, with full-width characters
    // counted as two bytes and half-width ones as one. "送る" takes 4 bytes, so "(&N)" starts at 5;
    // "貼り付け" takes 8, which gives 9; half-width "ﾊﾟｽﾄ" takes only 4, so 9 does not match. expected
    // is the entry's 1-based place in the menu, separators included, or -1 for no match or a
    // disabled entry.
    struct Case {
        QStringList texts;
        QList<bool> enabled;
        const char* accelerator;
        int position;
        int expected;
    };
    const Case cases[] = {
        {{"開く", "-", "送る(&N)"}, {true, true, true}, "(&N)", 5, 3},
        {{"Send To(&N)"}, {true}, "(&N)", 5, -1},
        {{"送信(&N)x"}, {true}, "(&N)", 5, 1},
        {{"貼り付け(&P)"}, {true}, "(&P)", 9, 1},
        {{"貼り付け(&P)"}, {false}, "(&P)", 9, -1},
        {{"ﾊﾟｽﾄ(&P)"}, {true}, "(&P)", 9, -1},
    };
    for (const Case& c : cases) {
        QMenu menu;
        for (qsizetype i = 0; i < c.texts.size(); ++i) {
            if (c.texts[i] == "-")
                menu.addSeparator();
            else
                menu.addAction(c.texts[i])->setEnabled(c.enabled[i]);
        }
        EXPECT_EQ(TContextMenuEx::FindMenuItem(menu, c.accelerator, c.position), c.expected)
            << c.texts.join('|').toStdString();
    }
}

TEST_F(ShellViewsTest, DragsCarryTheItemListAndTheirUris)
{
    ScriptedDragBridge bridge;
    QByteArray block;
    QList<QUrl> urls;
    bridge.queueStep([&](const QMimeData& data, Qt::DropActions) {
        // The step copies the data out, because it reaches the mime object only through its own
        // parameter.
        block = data.data(ShellData::IdListArrayMime);
        urls = data.urls();
        return Qt::CopyAction;
    });

    TFileView list;
    TDropSourceEx source;
    list.SetDropSource(&source);
    list.resize(700, 500);
    list.show();
    list.SetFolder(*ShellNamespace::parse(base + "/docs"));
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, centreOf(list, row(list, "README")));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, centreOf(list, row(list, "README")));

    ASSERT_EQ(bridge.log().size(), 1u);
    EXPECT_TRUE(bridge.log()[0].formats.contains(ShellData::IdListArrayMime));
    EXPECT_TRUE(bridge.log()[0].formats.contains("text/uri-list"));
    EXPECT_EQ(bridge.log()[0].allowed, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(urls, QList<QUrl>{QUrl::fromLocalFile(base + "/docs/README")});
    const ItemIdList item = TFileView::ItemOf(row(list, "README"));
    // The block has to hold the folder together with the row's own item, the same bytes that
    // idListArray builds from the two.
    EXPECT_EQ(block, ShellData::idListArray(list.Folder(), {item}));

    // The tree drags the node pressed, never the root.
    TFolderView tree;
    tree.SetDropSource(&source);
    tree.show();
    tree.SetSelectedPath(base + "/docs/pictures");
    QTreeWidgetItem* node = tree.currentItem();
    // A press alone is enough to start the drag; no mouse move or release is sent here.
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, centreOf(tree, node));
    ASSERT_EQ(bridge.log().size(), 2u);
    tree.scrollToTop();
    // The view is scrolled to the top first so that the press really hits the root, and the log
    // must still hold two drags afterwards.
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, centreOf(tree, tree.topLevelItem(0)));
    EXPECT_EQ(bridge.log().size(), 2u);

    // Counts outside 1..1024 drag nothing.
    QWidget window;
    const ShellFolder folder = *ShellNamespace::bind(list.Folder());
    source.DoDrag(&window, &folder, 0, item);
    source.DoDrag(&window, &folder, 1025, item);
    EXPECT_EQ(bridge.log().size(), 2u);
}
