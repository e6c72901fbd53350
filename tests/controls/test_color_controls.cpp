// The colour grid, the colour box and the colour dialog with its custom-colour file.

#include "controls/ColorDialogRun.h"
#include "controls/MyColCmb.h"
#include "controls/MyColGrd.h"
#include "platform/Bitmap.h"
#include "platform/CanvasTypes.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Press and release go straight to the widget, so a release point outside its bounds still reaches
// it. Without a release point both happen at the same place.
void click(QWidget* w, Qt::MouseButton button, QPoint press, std::optional<QPoint> release = std::nullopt)
{
    QTest::mousePress(w, button, {}, press);
    QTest::mouseRelease(w, button, {}, release.value_or(press));
}

// The custom-colour folder is global state. The destructor resets it even when a failed assertion
// leaves the test early, so the next test doesn't write into this one's directory.
struct Folder {
    QString path;
    explicit Folder(const QString& name) : path(testsupport::freshDir(name)) { SetCustomColorFolder(path); }
    ~Folder() { SetCustomColorFolder(QString()); }
    QString file() const { return path + QStringLiteral("/_CUSTUM.COL"); }
};

} // namespace

// Red has a cell of its own, while 0x123456 goes into the slot for other colours. When the
// background then puts 0x654321 there, the foreground reads 0x654321 too, because it follows the
// slot and not the value it was given. An index outside the cells, such as 100, gives kColorNone.
TEST(MyColorGrid, ColoursMapToCellsAndBack)
{
    TMyColorGrid grid;
    grid.SetForegroundColor(makeColorRef(255, 0, 0));
    EXPECT_EQ(grid.ForegroundColor(), makeColorRef(255, 0, 0));
    grid.SetForegroundColor(0x123456);
    EXPECT_EQ(grid.ForegroundColor(), 0x123456u);
    // One other-colour slot is shared by both colours.
    grid.SetBackgroundColor(0x654321);
    EXPECT_EQ(grid.BackgroundColor(), 0x654321u);
    EXPECT_EQ(grid.ForegroundColor(), 0x654321u);
    grid.SetShowTransparent(false);
    grid.SetForegroundColor(kColorNone);
    EXPECT_EQ(grid.ForegroundColor(), kColorNone);
    EXPECT_EQ(grid.IndexToColor(100), kColorNone);
}

// The 42 pixels of height hold two rows of 21. Across, 22 pixels for the transparent cell, 24
// columns of 21 and 20 for the other-colour cell make 546. Cell 47 is the last of the second row:
// its left edge is 22 + 23 * 21 = 505 and its last pixel 525.
TEST(MyColorGrid, MainWindowGridLayoutAndPixels)
{
    TMyColorGrid grid;
    grid.resize(546, 42);
    EXPECT_EQ(grid.CellSide(), 21);
    EXPECT_EQ(grid.CellRect(0), QRect(22, 0, 21, 21));
    EXPECT_EQ(grid.CellRect(47).right(), 525);
    EXPECT_EQ(grid.CellRect(TMyColorGrid::OtherCell).left(), 526);

    // These points sit on the borders: cell 0 covers x 22 to 42 and y 0 to 20, so x 43 already
    // belongs to cell 1 and y 21 to cell 24. The last three lie one pixel outside the widget and
    // give -1.
    const struct { QPoint p; int cell; } hits[] = {
        {{0, 0}, TMyColorGrid::TransparentCell}, {{21, 41}, TMyColorGrid::TransparentCell},
        {{22, 0}, 0}, {{42, 20}, 0}, {{43, 0}, 1}, {{22, 21}, 24}, {{525, 41}, 47},
        {{526, 0}, TMyColorGrid::OtherCell}, {{545, 41}, TMyColorGrid::OtherCell},
        {{546, 0}, -1}, {{-1, 5}, -1}, {{100, 42}, -1},
    };
    for (const auto& h : hits)
        EXPECT_EQ(grid.HitTest(h.p), h.cell) << h.p.x() << "," << h.p.y();

    const QImage image = grid.grab().toImage();
    ASSERT_EQ(image.size(), QSize(546, 42));
    for (int i = 0; i < 48; ++i) {
        const QPoint c = grid.CellRect(i).center();
        EXPECT_EQ(qColorToColorRef(image.pixelColor(c)), TMyColorGrid::TableColor(i)) << "cell " << i;
    }
    // The cell's outline is grey, two pixels inside the cell.
    EXPECT_EQ(image.pixelColor(QPoint(24, 10)), QColor(0x80, 0x80, 0x80));
}

TEST(MyColorGrid, OddSettingsAreClamped)
{
    TMyColorGrid grid;
    grid.SetGridRow(0);
    EXPECT_EQ(grid.GridRow(), 1);
    grid.SetGridNumber(60);
    EXPECT_EQ(grid.GridNumber(), 48);
    grid.SetGridNumber(-3);
    EXPECT_EQ(grid.GridNumber(), 1);
    grid.SetGridNumber(48);
    grid.SetGridRow(2);
    // The full 48 cells in two rows are set again first. Their 24 columns can't fit into 10 or
    // even 30 pixels, so the side of at least 1 has to come from a lower limit and not from the
    // division.
    for (QSize size : {QSize(0, 0), QSize(10, 4), QSize(30, 30)}) {
        grid.resize(size);
        EXPECT_GE(grid.CellSide(), 1);
        const QImage image = grid.grab().toImage();  // paints labels of size <= 0 pixels too
        EXPECT_EQ(image.size(), size);
    }
}

TEST(MyColorGrid, ReleasesPickColours)
{
    TMyColorGrid grid;
    grid.resize(546, 42);
    QSignalSpy fg(&grid, &TMyColorGrid::foregroundColorChange);
    QSignalSpy bg(&grid, &TMyColorGrid::backgroundColorChange);
    QSignalSpy other(&grid, &TMyColorGrid::otherColorSelect);
    // With this off, the other-colour cell only emits its signal, so the test needs no scripted
    // dialog.
    grid.SetOpenOtherDialog(false);

    click(&grid, Qt::LeftButton, grid.CellRect(9).center());
    EXPECT_EQ(grid.ForegroundColor(), makeColorRef(255, 0, 0));
    click(&grid, Qt::RightButton, grid.CellRect(5).center());
    EXPECT_EQ(grid.BackgroundColor(), makeColorRef(255, 255, 255));
    click(&grid, Qt::LeftButton, QPoint(5, 5));
    EXPECT_EQ(grid.ForegroundColor(), kColorNone);
    EXPECT_EQ(fg.count(), 2);
    EXPECT_EQ(bg.count(), 1);

    // The press picks nothing; the release decides.
    click(&grid, Qt::LeftButton, grid.CellRect(0).center(), grid.CellRect(45).center());
    EXPECT_EQ(grid.ForegroundColor(), TMyColorGrid::TableColor(45));
    EXPECT_EQ(fg.count(), 3);

    // Released on no cell: cancelled.
    click(&grid, Qt::LeftButton, grid.CellRect(3).center(), QPoint(600, 30));
    // The two releases miss on different axes: x 600 is past the width of 546, and y -2 is above
    // the top edge.
    click(&grid, Qt::LeftButton, grid.CellRect(3).center(), QPoint(30, -2));
    EXPECT_EQ(fg.count(), 3);
    EXPECT_EQ(grid.ForegroundColor(), TMyColorGrid::TableColor(45));

    click(&grid, Qt::MiddleButton, grid.CellRect(7).center());
    grid.SetBackgroundEnabled(false);
    click(&grid, Qt::RightButton, grid.CellRect(7).center());
    // One check covers both clicks before it: the middle button, and the right button with the
    // background disabled. The count is still 1 from the pick of cell 5.
    EXPECT_EQ(bg.count(), 1);

    click(&grid, Qt::LeftButton, QPoint(530, 10));
    ASSERT_EQ(other.count(), 1);
    EXPECT_EQ(other.at(0).at(0).value<TMyReason>(), TMyReason::rsSelectForeground);
    EXPECT_EQ(fg.count(), 3);

    grid.SetEnabled(false);
    click(&grid, Qt::LeftButton, grid.CellRect(1).center());
    EXPECT_EQ(fg.count(), 3);
}

TEST(MyColorGrid, OtherCellRunsTheColourDialogWithTheCustomColourFile)
{
    ScriptedUserPrompts prompts;
    Folder folder(QStringLiteral("colours"));
    TMyColorGrid grid;
    grid.resize(546, 42);
    QSignalSpy fg(&grid, &TMyColorGrid::foregroundColorChange);
    const QPoint otherCell(535, 20);

    // No file, cancelled: an empty file is written and nothing is picked.
    click(&grid, Qt::LeftButton, otherCell);
    EXPECT_EQ(readFile(folder.file()), QByteArray());
    EXPECT_EQ(fg.count(), 0);

    // A file, cancelled: rewritten as it was loaded.
    const QByteArray stored = "ColorA=0000FF\r\nColorC=ABCDEF\r\n";
    writeFile(folder.file(), "ColorC=abcdef\nColorA=0000FF\r\nbroken\r\nColorZ=1\r\n");
    click(&grid, Qt::LeftButton, otherCell);
    EXPECT_EQ(readFile(folder.file()), stored);
    ASSERT_FALSE(prompts.log().empty());
    ASSERT_EQ(prompts.log().back().kind, ScriptedUserPrompts::Entry::Color);
    EXPECT_EQ(prompts.log().back().customColors[0], std::optional<quint32>(0x0000FF));
    EXPECT_EQ(prompts.log().back().customColors[2], std::optional<quint32>(0xABCDEF));
    EXPECT_FALSE(prompts.log().back().customColors[1]);

    // OK: the colour is applied and all sixteen custom colours are written.
    UserPrompts::CustomColors custom{};
    custom[1] = 0x00FF00;
    prompts.queueColor({0x123456, custom});
    click(&grid, Qt::LeftButton, otherCell);
    EXPECT_EQ(grid.ForegroundColor(), 0x123456u);
    EXPECT_EQ(fg.count(), 1);
    const QByteArray written = readFile(folder.file());
    EXPECT_TRUE(written.startsWith("ColorA=FFFFFF\r\nColorB=00FF00\r\nColorC=FFFFFF\r\n")) << written.constData();
    EXPECT_EQ(written.count("\r\n"), 16);
    EXPECT_TRUE(written.endsWith("ColorP=FFFFFF\r\n"));

    // The dialog opens on the current colour of the button; the same colour back picks nothing.
    grid.SetBackgroundColor(0x0A0B0C);
    prompts.queueColor({0x0A0B0C, std::nullopt});
    // The spy is created after the background was set, so it can count only what the dialog
    // causes.
    QSignalSpy bg(&grid, &TMyColorGrid::backgroundColorChange);
    click(&grid, Qt::RightButton, otherCell);
    EXPECT_EQ(prompts.log().back().color, 0x0A0B0Cu);
    EXPECT_EQ(bg.count(), 0);
}

// The folder doesn't exist, so the save fails and the user gets a message, but the colour is still
// applied and signalled once.
TEST(MyColorGrid, FailedCustomColourSaveKeepsThePick)
{
    ScriptedUserPrompts prompts;
    SetCustomColorFolder(testsupport::homeDir() + QStringLiteral("/no/such/folder"));
    TMyColorGrid grid;
    grid.resize(546, 42);
    QSignalSpy fg(&grid, &TMyColorGrid::foregroundColorChange);
    prompts.queueColor({0x112233, std::nullopt});
    click(&grid, Qt::LeftButton, QPoint(535, 20));
    // Reset by hand before the checks, because a failed ASSERT below would return and leave the
    // bad folder set for later tests.
    SetCustomColorFolder(QString());
    EXPECT_EQ(grid.ForegroundColor(), 0x112233u);
    EXPECT_EQ(fg.count(), 1);
    ASSERT_FALSE(prompts.texts().isEmpty());
    EXPECT_TRUE(prompts.texts().back().endsWith(QStringLiteral("_CUSTUM.COLが作成できません"))) << prompts.texts().back().toStdString();
}

// The list opens below the box, at y 100 + 25 = 125, and each optional cell adds 22 to its height:
// 111, 133, 155. If it doesn't fit below, its bottom meets the top of the box: 575 - 155 = 420. If
// it doesn't fit to the right, the right edges meet: 655 + 145 - 147 = 653. Reaching the screen
// edge exactly counts as not fitting, since 653 + 147 = 800 already moves it to 651.
TEST(MyColorComboBox, DropDownPlacement)
{
    const QRect screen(0, 0, 800, 600);
    const QSize box(145, 25);
    struct Case { QPoint pos; bool other, transparent; QRect expected; };
    const Case cases[] = {
        {{100, 100}, true, true, {100, 125, 147, 155}},
        {{100, 100}, false, true, {100, 125, 147, 133}},
        {{100, 100}, true, false, {100, 125, 147, 133}},
        {{100, 100}, false, false, {100, 125, 147, 111}},
        {{655, 575}, true, true, {653, 420, 147, 155}},   // bottom-right corner: above, right-aligned
        {{652, 419}, true, true, {652, 444, 147, 155}},   // just fits
        {{653, 420}, true, true, {651, 265, 147, 155}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMyColorComboBox::DropDownGeometry(c.pos, box, screen, c.other, c.transparent), c.expected)
            << c.pos.x() << "," << c.pos.y();
}

TEST(MyColorComboBox, PickingFromTheDropDown)
{
    QWidget window;
    auto* box = new TMyColorComboBox(&window);
    box->move(10, 10);
    window.resize(200, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changed(box, &TMyColorComboBox::changed);

    box->SetColor(0);
    box->SetColor(0);
    EXPECT_EQ(changed.count(), 2) << "writing the same colour still notifies";
    box->SetColor(0xFFFFFFFFu);
    EXPECT_EQ(box->Color(), 0xFFFFFFu);

    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->DropDown());
    TMyColorGrid* grid = box->DropDownGrid();
    EXPECT_EQ(grid->CellSide(), 17);
    EXPECT_EQ(grid->Columns(), 8);
    EXPECT_EQ(box->DropDownForm()->size(), QSize(147, 155));
    EXPECT_EQ(grid->ForegroundColor(), 0xFFFFFFu);

    // SetColor notified during the setup, so the spy is emptied to count the pick alone.
    changed.clear();
    click(grid, Qt::LeftButton, grid->CellRect(9).center());
    EXPECT_FALSE(box->DropDown());
    EXPECT_EQ(box->Color(), makeColorRef(255, 0, 0));
    EXPECT_EQ(changed.count(), 1);

    // The right button picks nothing in the drop-down.
    box->SetDropDown(true);
    // The grid belongs to one opening of the list, so it has to be fetched again after each
    // reopening.
    grid = box->DropDownGrid();
    click(grid, Qt::RightButton, grid->CellRect(3).center());
    EXPECT_TRUE(box->DropDown());
    box->SetDropDown(false);
    // The test doesn't go back to an event loop, so pending deferred deletions are delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The pick closes the list, opens the dialog on the box's current colour and then applies the
// answer with one notification. The answer brings no custom colours, yet OK still writes all
// sixteen lines.
TEST(MyColorComboBox, OtherColourClosesAndRunsTheDialog)
{
    ScriptedUserPrompts prompts;
    Folder folder(QStringLiteral("combo-colours"));
    TMyColorComboBox box;
    box.show();
    box.SetColor(kColorNone);
    QSignalSpy changed(&box, &TMyColorComboBox::changed);
    box.SetDropDown(true);
    TMyColorGrid* grid = box.DropDownGrid();
    prompts.queueColor({0x445566, std::nullopt});
    click(grid, Qt::LeftButton, grid->CellRect(TMyColorGrid::OtherCell).center());
    EXPECT_FALSE(box.DropDown());
    EXPECT_EQ(prompts.log().back().color, kColorNone);
    EXPECT_EQ(box.Color(), 0x445566u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(readFile(folder.file()).count("\r\n"), 16);

    box.SetDropDown(true);
    QTest::keyClick(box.DropDownForm(), Qt::Key_Escape);
    EXPECT_FALSE(box.DropDown());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
