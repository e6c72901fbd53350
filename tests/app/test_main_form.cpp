// The main window in process: the state of every command against the selection and the
// design, the captions, the menu items' captions and shortcuts with the buttons sharing their
// commands, files dropped on the card, and the commands of a design while none is open.

#include "../editor/EditorKinds.h"
#include "app/VTMainForm.h"
#include "base/ProgramIdentity.h"
#include "components/ToolbarButton97.h"
#include "controls/MyColGrd.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "editor/CardEdOperator.h"
#include "editor/CardEditor.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/ShapeObjects.h"
#include "platform/ClipboardPort.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <gtest/gtest.h>

namespace {

// Drives a real main window without a user: objects are put straight on the current card, selected
// by pointer, and the window's menu items, buttons, boxes and status panels are then read back.
// Tests look items and buttons up by name, so a name is the link between a check here and a
// command in the window. A command is run by triggering its item, clicking its button or calling
// the window's method; where the test changes the view or the command object itself,
// UpdateControls has to be called before states are read. Message and file dialogs are replaced by
// scripted prompts that log what would have been asked. settle lets queued events run before the
// next check.
void settle()
{
    // Handling one event can queue another, so several passes are made. Five is a fixed bound, not
    // a wait for a condition: work that depends on a timer may still be outstanding afterwards.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Gives each test a window of its own, so selection, zoom and open designs do not carry over. The
// sheet and object managers are reached through free functions instead, outside the window's
// lifetime.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureObjectKinds();
        window = std::make_unique<TVTMainForm>();
        // With the check on, opening a design can bring up the modal paper dialog. No test in this
        // fixture answers that dialog, so it is kept off before any design is added.
        window->CheckOnOpen = false;
        window->resize(800, 600);
        window->show();
        settle();
    }
    void TearDown() override
    {
        // The window is destroyed here and the event loop run once more, so that events left by
        // its destruction are handled before the next test builds its own window.
        window.reset();
        settle();
    }

    // A new design of one 91 x 55 mm card, two-sided on request, made current.
    TSheetObject* newDesign(bool backSide = false)
    {
        // The sheet manager chooses the class of the sheet, so the design is made the way the
        // program makes it and then handed to the window.
        auto sheet = SheetManager().CreateSheet();
        auto paper = std::make_unique<TOnePaperType>();
        // Lengths are hundredths of a millimetre. The printable rectangle leaves 300 (3 mm) at the
        // left and right, since 9100 - 8800 = 300, and 250 (2.5 mm) at the top and bottom, which
        // makes an area of 85 x 50 mm.
        paper->Size = TCoordPoint(9100, 5500);
        paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
        // The status bar's first panel shows this name, so the selection test compares against the
        // same text.
        paper->PaperName = Cp932String::fromUnicode(QStringLiteral("名刺"));
        TSheetOptions options;
        options.BackSide = backSide;
        sheet->NewType(std::move(paper), options);
        // Ownership passes to the window on the next line, so the address is taken first. The
        // returned pointer is good only while the design stays open.
        TSheetObject* added = sheet.get();
        window->AddSheet(std::move(sheet));
        settle();
        return added;
    }

    // Builds an object and puts it on the card being edited, so a design must be current before
    // this is called. The rectangle and the lock are set before the card takes ownership; the
    // pointer returned is for selecting and inspecting the object, not for deleting it.
    template <class T>
    T* add(qint32 left, qint32 top, qint32 right, qint32 bottom, bool locked = false)
    {
        auto object = std::make_unique<T>();
        object->Rect() = TCoordRect(left, top, right, bottom);
        object->FlagProperty().Locked = locked;
        T* raw = object.get();
        window->EditingUnit().GetCard()->AddObject(std::move(object));
        return raw;
    }

    // Makes a text whose properties the toolbar test can recognise on the buttons. The texts share
    // one rectangle, which does no harm because the tests select by pointer and not by position.
    TDrawCharacter* text(bool fixedFrame, bool locked = false, const char* font = "ＭＳ 明朝", int size = 12)
    {
        TDrawCharacter* object = add<TDrawCharacter>(1000, 1000, 4000, 2000, locked);
        TCharProperty& p = object->CharProperty();
        p.FixedFrame = fixedFrame;
        p.FontName = Cp932String::fromUnicode(QString::fromUtf8(font));
        p.FontSize = size;
        // The toolbar test relies on these numbers: a horizontal shift of 2 puts CharRightBtn down
        // and a vertical shift of 1 puts CharMiddleBtn down, while clicking CharLeftBtn brings the
        // horizontal shift to 0.
        p.CharShift = 2;
        p.CharVShift = 1;
        p.Bold = true;
        return object;
    }

    // Replaces the selection and refreshes the commands at once, so a caller can read their states
    // on the next line without running the event loop. An empty list leaves nothing selected.
    void select(const std::vector<TDrawObject*>& objects)
    {
        window->View().ClearSelection();
        for (TDrawObject* o : objects)
            window->View().AddSelection(o);
        window->UpdateControls();
    }

    bool enabled(const char* name) const
    {
        // A menu item is looked for first and a button second, so one helper serves both kinds of
        // name. A name that is neither fails the test with that name and yields false, which keeps
        // the null pointer from being used.
        if (QAction* item = window->Item(name))
            return item->isEnabled();
        TToolbarButton97* button = window->Button(name);
        EXPECT_NE(button, nullptr) << name;
        return button && button->isEnabled();
    }
    // The name must be a button's. Menu items show their mark through isChecked instead.
    bool down(const char* name) const { return window->Button(name)->Down(); }

    std::unique_ptr<TVTMainForm> window;
};

TEST_F(MainFormTest, CommandStatesFollowTheSelection)
{
    // The four objects stay on the card for all the cases; only the selection changes. One
    // rectangle is locked because several commands depend on the lock and not just on the number
    // of objects.
    newDesign();
    TDrawRectangle* a = add<TDrawRectangle>(500, 500, 2000, 2000);
    TDrawRectangle* b = add<TDrawRectangle>(3000, 500, 4500, 2000);
    TDrawRectangle* locked = add<TDrawRectangle>(5000, 3000, 7000, 4500, true);
    TDrawCharacter* free = text(false);

    struct Case {
        const char* what;
        std::vector<TDrawObject*> selection;
        bool cut, copy, clear, upDown, group, ungroup, arrange, center, grid;
        int lockState;  // 0 both disabled, 1 both up, 2 lock down, 3 unlock down
        const char* status;
    };
    // The rows together give the rules. Cut and clear need a selection without a locked object,
    // while copy and moving up or down need just a selection. Grouping needs two objects, locked
    // or not; arranging needs two with none locked. Centring and the colour grid need one or more
    // with none locked. "mixed lock" tells these apart: with a and locked selected, grouping is on
    // but arranging is off.
    const std::vector<Case> cases = {
        {"none", {}, false, false, false, false, false, false, false, false, false, 0, ""},
        {"one locked", {locked}, false, true, false, true, false, false, false, false, false, 2, "四角形オブジェクト選択中"},
        {"one", {a}, true, true, true, true, false, false, false, true, true, 3, "四角形オブジェクト選択中"},
        {"two", {a, b}, true, true, true, true, true, false, true, true, true, 3, "複数オブジェクト(2)選択中"},
        {"mixed lock", {a, locked}, false, true, false, true, true, false, false, false, false, 1, "複数オブジェクト(2)選択中"},
        {"text", {free}, true, true, true, true, false, false, false, true, true, 3, "文字オブジェクト選択中"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure below, since the same lines run for all the rows.
        SCOPED_TRACE(c.what);
        select(c.selection);
        EXPECT_EQ(enabled("CutItem"), c.cut);
        EXPECT_EQ(enabled("CutBtn"), c.cut);
        EXPECT_EQ(enabled("CopyItem"), c.copy);
        EXPECT_EQ(enabled("CopyBtn"), c.copy);
        EXPECT_EQ(enabled("ClearItem"), c.clear);
        EXPECT_EQ(enabled("ClearBtn"), c.clear);
        EXPECT_EQ(enabled("UpItem"), c.upDown);
        EXPECT_EQ(enabled("DownBtn"), c.upDown);
        EXPECT_EQ(enabled("GroupItem"), c.group);
        EXPECT_EQ(enabled("GroupBtn"), c.group);
        EXPECT_EQ(enabled("UnGroupItem"), c.ungroup);
        EXPECT_EQ(enabled("ArrangeItem"), c.arrange);
        EXPECT_EQ(enabled("CenteringItem"), c.center);
        EXPECT_EQ(window->ColorGrid()->Enabled(), c.grid);
        // Select all depends on the card having objects and not on the selection, so it is on even
        // in the row that selects nothing.
        EXPECT_TRUE(enabled("SelectAllItem"));
        EXPECT_EQ(enabled("LockBtn"), c.lockState != 0);
        EXPECT_EQ(enabled("UnlockBtn"), c.lockState != 0);
        // For state 0 just the disabling of the pair is checked. States 2 and 3 require one button
        // down and the other up, and a mixed selection, state 1, requires both up while they
        // remain enabled.
        if (c.lockState >= 2) {
            EXPECT_EQ(down("LockBtn"), c.lockState == 2);
            EXPECT_EQ(down("UnlockBtn"), c.lockState == 3);
        } else if (c.lockState == 1) {
            EXPECT_FALSE(down("LockBtn"));
            EXPECT_FALSE(down("UnlockBtn"));
        }
        // One selected object is described by its kind; more than one by a general text with the
        // number in brackets, so a and b give (2) whatever their kinds are.
        EXPECT_EQ(window->StatusPanel(2)->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(window->StatusPanel(0)->text(), QStringLiteral("名刺"));
    }

    // A group: ungroup only, and no colours for it.
    select({a, b});
    // The command object is called directly and not through the menu item, so the controls are
    // refreshed by hand on the next line.
    window->Commands()->Grouping();
    window->UpdateControls();
    // The two rectangles are replaced in the selection by one group, so the count falls from 2 to
    // 1. That is also why GroupItem goes off below: it needs two objects.
    ASSERT_EQ(window->View().GetSelection().Count(), 1);
    EXPECT_TRUE(enabled("UnGroupItem"));
    EXPECT_TRUE(enabled("UngroupBtn"));
    EXPECT_FALSE(enabled("GroupItem"));
    EXPECT_FALSE(window->ColorGrid()->Enabled());
    EXPECT_EQ(window->StatusPanel(2)->text(), QStringLiteral("グループオブジェクト選択中"));
    // Undo and redo follow the card's steps.
    EXPECT_TRUE(enabled("UndoItem"));
    EXPECT_TRUE(enabled("UndoBtn"));
    EXPECT_FALSE(enabled("RedoItem"));
    // No UpdateControls follows here. Running the item has to refresh the commands by itself, or
    // redo would still read as disabled on the next line.
    window->Item("UndoItem")->trigger();
    EXPECT_TRUE(enabled("RedoItem"));
    EXPECT_TRUE(enabled("RedoBtn"));
}

TEST_F(MainFormTest, TextToolbarFollowsTheTextObjects)
{
    newDesign();
    // Four texts that differ in one respect each: free frame, fixed frame, locked, and another
    // font. The rectangle stands for a selected object without text.
    TDrawCharacter* free = text(false, false, "ＭＳ 明朝", 12);
    TDrawCharacter* fixed = text(true);
    TDrawCharacter* lockedText = text(false, true);
    TDrawCharacter* other = text(false, false, "ＭＳ ゴシック", 12);
    TDrawRectangle* rect = add<TDrawRectangle>(500, 500, 2000, 2000);
    const char* const buttons[] = {"CharLeftBtn", "CharCenterBtn", "CharRightBtn", "CharIntervalBtn",
                                   "CharTopBtn",  "CharMiddleBtn", "CharBottomBtn", "BoldBtn",
                                   "ItalicBtn",   "UnderlineBtn",  "FixedFrameBtn", "FreeFrameBtn"};
    // Tells whether the whole text toolbar is off: the twelve buttons and both boxes. It stops at
    // the first enabled button, so a failure does not say which one was on.
    const auto allDisabled = [&] {
        for (const char* name : buttons)
            if (enabled(name))
                return false;
        return !window->FontNameCombo()->isEnabled() && !window->FontSizeCombo()->isEnabled();
    };

    // Nothing selected, no text selected, and a text that may not be changed must look alike. The
    // size box has to be blank too, so that no size lingers from an earlier selection.
    for (const auto& selection : std::vector<std::vector<TDrawObject*>>{{}, {rect}, {lockedText}}) {
        select(selection);
        EXPECT_TRUE(allDisabled());
        EXPECT_TRUE(window->FontSizeCombo()->currentText().isEmpty());
    }

    // A free-frame text: its alignment, style, frame and font.
    select({free});
    EXPECT_TRUE(down("CharRightBtn"));
    EXPECT_TRUE(down("CharMiddleBtn"));
    EXPECT_TRUE(down("BoldBtn"));
    EXPECT_FALSE(down("ItalicBtn"));
    EXPECT_TRUE(down("FreeFrameBtn"));
    for (const char* name : buttons)
        EXPECT_TRUE(enabled(name)) << name;
    EXPECT_TRUE(window->FontSizeCombo()->isEnabled());
    EXPECT_EQ(window->FontSizeCombo()->currentText(), QStringLiteral("12"));

    // A fixed frame: no vertical alignment and no size.
    select({fixed});
    EXPECT_TRUE(down("FixedFrameBtn"));
    EXPECT_FALSE(down("FreeFrameBtn"));
    for (const char* name : {"CharTopBtn", "CharMiddleBtn", "CharBottomBtn"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(enabled("CharLeftBtn"));
    EXPECT_FALSE(window->FontSizeCombo()->isEnabled());
    EXPECT_TRUE(window->FontNameCombo()->isEnabled());

    // Several: the common size of the free texts; the buttons stay off.
    select({free, other, fixed, rect});
    // A fixed frame alone turns the size box off, but one fixed text among free ones does not.
    // Both free texts have size 12, so that is the size shown.
    EXPECT_TRUE(window->FontNameCombo()->isEnabled());
    EXPECT_TRUE(window->FontSizeCombo()->isEnabled());
    EXPECT_EQ(window->FontSizeCombo()->currentText(), QStringLiteral("12"));
    EXPECT_FALSE(enabled("BoldBtn"));
    // Set directly on the object, so the selection is made again to refresh the box. With sizes 12
    // and 20 there is no common value and the box goes blank.
    other->CharProperty().FontSize = 20;
    select({free, other});
    EXPECT_TRUE(window->FontSizeCombo()->currentText().isEmpty());
    // The fixed text alone would leave the font box on, so it is the locked text beside it that
    // turns everything off.
    select({fixed, lockedText});
    EXPECT_TRUE(allDisabled());

    // The buttons change the selected text.
    select({free});
    // The text starts with a shift of 2, so reading 0 afterwards shows that the click reached the
    // object and did not just change the look of the button.
    window->Button("CharLeftBtn")->Click();
    EXPECT_EQ(free->CharProperty().CharShift, 0);
    window->Button("ItalicBtn")->SetDown(true);  // as the mouse leaves it before the click
    window->Button("ItalicBtn")->Click();
    EXPECT_TRUE(free->CharProperty().Italic);
}

TEST_F(MainFormTest, CaptionsAndSideButtons)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VistrelⅡ - なし"));
    // Message boxes have a caption of their own, held by UserPrompts, and it has to agree with the
    // window's title.
    EXPECT_EQ(UserPrompts::caption(), QStringLiteral("VistrelⅡ - なし"));
    EXPECT_TRUE(window->StatusPanel(0)->text().isEmpty());
    EXPECT_FALSE(enabled("RightBtn"));
    EXPECT_FALSE(enabled("WrongBtn"));

    newDesign();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VistrelⅡ - 無題"));
    // One-sided: no sides to switch.
    EXPECT_FALSE(enabled("RightBtn"));
    EXPECT_FALSE(enabled("WrongBtn"));
    // The new card is empty, so there is nothing to select.
    EXPECT_FALSE(enabled("SelectAllItem"));
    // Closes the one-sided design, so that the two-sided one is the single open design for the
    // rest of the test.
    window->CloseAll(true);

    TSheetObject* sheet = newDesign(true);
    EXPECT_TRUE(enabled("RightBtn"));
    EXPECT_TRUE(enabled("WrongBtn"));
    EXPECT_TRUE(down("RightBtn"));
    window->Button("WrongBtn")->Click();
    settle();
    // A two-sided design starts on its front. After the click the card being edited has to be the
    // design's own back card, compared by address because both cards are empty and would otherwise
    // look the same.
    EXPECT_EQ(window->EditingUnit().GetCard(), sheet->BackCards()[0].get());
    EXPECT_TRUE(down("WrongBtn"));
    EXPECT_FALSE(down("RightBtn"));

    // The zoom in use is ticked, one item only.
    window->Item("Mag200Item")->trigger();
    EXPECT_EQ(window->View().GetZoom(), 200);
    // Counting the ticks catches an item that keeps its tick after another zoom was chosen;
    // checking Mag200Item alone would miss it.
    int ticked = 0;
    for (const char* name : {"Mag100Item", "Mag150Item", "Mag200Item", "Mag250Item", "Mag300Item", "Mag0Item",
                             "Mag1Item", "Mag2Item"})
        ticked += window->Item(name)->isChecked() ? 1 : 0;
    EXPECT_EQ(ticked, 1);
    EXPECT_TRUE(window->Item("Mag200Item")->isChecked());
    window->Item("Mag1Item")->trigger();
    // Fitting to the width is a mode and not a percentage, so the view holds it as -1. Code that
    // uses GetZoom as a scale must handle such values first.
    EXPECT_EQ(window->View().GetZoom(), -1);
    EXPECT_TRUE(window->Item("Mag1Item")->isChecked());

    // Selection modes.
    window->Button("IncludedBtn")->Click();
    EXPECT_EQ(window->View().GetSelectionMode(), 1);
    window->UpdateControls();
    EXPECT_TRUE(down("IncludedBtn"));
    EXPECT_FALSE(down("IntersectBtn"));
}

TEST_F(MainFormTest, MenuItemsAndButtonsShareTheirCommands)
{
    // One menu item and, where button is not null, the toolbar button that goes with it. The hint
    // is read only when there is a button; an empty key sequence means the item must have no
    // shortcut.
    struct Row {
        const char* item;
        const char* caption;
        QKeySequence keys;
        const char* button;
        const char* hint;
    };
    // The letter after & in a caption is the menu's access key and is separate from the shortcut.
    // The two can mislead: UpItem has B as its letter but Ctrl+F as its shortcut, while Ctrl+B
    // belongs to DownItem.
    const Row rows[] = {
        {"NewItem", "新規作成(&N)", {}, "NewBtn", "新規作成"},
        {"OpenItem", "開く(&O)", QKeySequence(Qt::CTRL | Qt::Key_O), "OpenBtn", "開く"},
        {"SaveItem", "上書き保存(&S)", QKeySequence(Qt::CTRL | Qt::Key_S), "SaveBtn", "保存"},
        {"NewSaveItem", "名前を付けて保存(&A)", {}, nullptr, nullptr},
        {"TemplSelItem", "ﾃﾞｻﾞｲﾝ･ﾃﾝﾌﾟﾚｰﾄ(&D)", {}, nullptr, nullptr},
        {"TemplRegItem", "ﾃﾞｻﾞｲﾝ･ﾃﾝﾌﾟﾚｰﾄ登録(&E)", {}, nullptr, nullptr},
        {"PaperSetItem", "用紙設定(&T)", {}, nullptr, nullptr},
        {"PrintItem", "印刷(&P)...", QKeySequence(Qt::CTRL | Qt::Key_P), "PrintBtn", "印刷"},
        {"EnvItem", "環境設定(&K)", {}, nullptr, nullptr},
        {"ExitItem", "終了(&X)", QKeySequence(Qt::ALT | Qt::Key_X), nullptr, nullptr},
        {"UndoItem", "元に戻す(&U)...", QKeySequence(Qt::CTRL | Qt::Key_Z), "UndoBtn", "元に戻す"},
        {"RedoItem", "やり直し(&R)", QKeySequence(Qt::CTRL | Qt::Key_R), "RedoBtn", "やり直し"},
        {"CutItem", "切り取り(&T)...", QKeySequence(Qt::CTRL | Qt::Key_X), "CutBtn", "切り取り"},
        {"CopyItem", "コピー(&C)...", QKeySequence(Qt::CTRL | Qt::Key_C), "CopyBtn", "コピー"},
        {"PasteItem", "貼り付け(&P)...", QKeySequence(Qt::CTRL | Qt::Key_V), "PasteBtn", "貼り付け"},
        {"PasteSpecialItem", "形式を選択して貼り付け(&O)...", {}, nullptr, nullptr},
        {"ClearItem", "クリア(&D)", QKeySequence(Qt::Key_Delete), "ClearBtn", "クリア"},
        {"UpItem", "上層へ移動(&B)", QKeySequence(Qt::CTRL | Qt::Key_F), "UpBtn", "上層へ移動"},
        {"DownItem", "下層へ移動(&S)", QKeySequence(Qt::CTRL | Qt::Key_B), "DownBtn", "下層へ移動"},
        {"SelectAllItem", "すべてを選択(&A)", QKeySequence(Qt::CTRL | Qt::Key_A), nullptr, nullptr},
        {"BackItem", "用紙柄(&P)", {}, "ToolbarButton971", "用紙柄"},
        {"EditItem", "選択(&S)", {}, "EditBtn", "選択"},
        {"GroupItem", "グループ化(&G)", {}, "GroupBtn", "グループ化"},
        {"UnGroupItem", "グループ解除(&K)", {}, "UngroupBtn", "グループ解除"},
        {"ShiftLeftItem", "左揃え(&L)", {}, nullptr, nullptr},
        {"ShiftRightItem", "右揃え(&R)", {}, nullptr, nullptr},
        {"ShiftTopItem", "上揃え(&U)", {}, nullptr, nullptr},
        {"ShiftBottomItem", "下揃え(&B)", {}, nullptr, nullptr},
        {"HorizontalItem", "水平等間隔(&H)", {}, nullptr, nullptr},
        {"VerticalItem", "垂直等間隔(&V)", {}, nullptr, nullptr},
        {"VerCenterItem", "上下中央(&T)", {}, nullptr, nullptr},
        {"HorCenterItem", "左右中央(&L)", {}, nullptr, nullptr},
        {"verHorCenterItem", "上下左右(&C)", {}, nullptr, nullptr},
        {"Mag100Item", "全体表示(&1)", {}, nullptr, nullptr},
        {"Mag150Item", "150%(&2)", {}, nullptr, nullptr},
        {"Mag200Item", "200%(&3)", {}, nullptr, nullptr},
        {"Mag250Item", "250%(&4)", {}, nullptr, nullptr},
        {"Mag300Item", "300%(&5)", {}, nullptr, nullptr},
        {"Mag0Item", "狭い方に合わせる(&F)", {}, nullptr, nullptr},
        {"Mag1Item", "幅で調節(&W)", {}, nullptr, nullptr},
        {"Mag2Item", "高さで調節(&H)", {}, nullptr, nullptr},
        {"GridItem", "グリッド(&G)", {}, nullptr, nullptr},
        {"GuideItem", "ガイドバー(&B)", {}, nullptr, nullptr},
        {"HelpIndexItem", "機能説明(&G)", {}, nullptr, nullptr},
        {"HelpTopicItem", "トピックの検索(&F)", {}, nullptr, nullptr},
        {"AboutItem", "バージョン情報(&A)...", {}, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        QAction* item = window->Item(row.item);
        // A missing item ends the whole test here, because the lines below would use the null
        // pointer.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(item->shortcut(), row.keys);
        if (row.button) {
            TToolbarButton97* button = window->Button(row.button);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->toolTip(), QString::fromUtf8(row.hint));
        }
    }
    const std::pair<const char*, const char*> hintOnly[] = {
        {"RightBtn", "表"},         {"WrongBtn", "裏"},           {"IntersectBtn", "交差選択"},
        {"IncludedBtn", "囲み選択"}, {"LockBtn", "ロック"},         {"UnlockBtn", "ロック解除"},
        {"CharLeftBtn", "左寄せ"},   {"UnderlineBtn", "下線"},      {"CharRightBtn", "右寄せ"},
        {"ItalicBtn", "斜体"},       {"CharIntervalBtn", "均等"},   {"BoldBtn", "太字"},
        {"CharCenterBtn", "中央寄せ"}, {"FixedFrameBtn", "固定枠"}, {"FreeFrameBtn", "自由枠"},
        {"CharTopBtn", "上揃え"},    {"CharMiddleBtn", "中揃え"},   {"CharBottomBtn", "下揃え"},
        {"RulerGuideBtn", "ガイドバー設定"}};
    for (const auto& [name, hint] : hintOnly) {
        TToolbarButton97* button = window->Button(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(hint)) << name;
    }

    // A button and its item run one command: the same selection, the same steps.
    newDesign();
    TDrawRectangle* a = add<TDrawRectangle>(500, 500, 2000, 2000);
    add<TDrawRectangle>(3000, 500, 4500, 2000);
    // The selection counts trace the steps: 2 after select all, 1 for the group, 2 after
    // ungrouping, and 1 again when undo brings the group back. Redo then leaves two separate
    // objects on the card. Item and button are used in turn, so both must work on the same
    // history.
    window->Item("SelectAllItem")->trigger();
    EXPECT_EQ(window->View().GetSelection().Count(), 2);
    window->Button("GroupBtn")->Click();
    EXPECT_EQ(window->View().GetSelection().Count(), 1);
    window->Item("UnGroupItem")->trigger();
    EXPECT_EQ(window->View().GetSelection().Count(), 2);
    window->Button("UndoBtn")->Click();
    EXPECT_EQ(window->View().GetSelection().Count(), 1);
    window->Item("RedoItem")->trigger();
    EXPECT_EQ(window->EditingUnit().GetCard()->ObjectCount(), 2);
    // The pointer from the start of the test is used again, so grouping, ungrouping, undo and redo
    // have to bring back the same object and not a copy.
    select({a});
    window->Button("ClearBtn")->Click();
    EXPECT_EQ(window->EditingUnit().GetCard()->ObjectCount(), 1);
    window->Item("UndoItem")->trigger();
    EXPECT_EQ(window->EditingUnit().GetCard()->ObjectCount(), 2);

    // The object items choose the drawing tools with their buttons.
    window->Item("RectangleItem")->trigger();
    // The menu item and the toolbar button show the chosen tool together. Choosing another tool
    // from the button must clear the tick on the item, which is checked below.
    EXPECT_TRUE(down("RectangleBtn"));
    EXPECT_TRUE(window->Item("RectangleItem")->isChecked());
    window->Button("EditBtn")->Click();
    EXPECT_TRUE(window->Item("EditItem")->isChecked());
    EXPECT_FALSE(window->Item("RectangleItem")->isChecked());
}

TEST_F(MainFormTest, DroppedFilesBecomePicturesAtThePoint)
{
    newDesign();
    const QString dir = testsupport::freshDir(QStringLiteral("main-form-drop"));
    // Twice as wide as high, so that a distorted or turned picture would show in the proportions
    // checked later.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString bmp = dir + QStringLiteral("/red.bmp");
    ASSERT_TRUE(image.save(bmp, "BMP"));
    const QString notPicture = dir + QStringLiteral("/notes.txt");
    testsupport::writeFile(notPicture, QByteArray("just words"));

    ScriptedUserPrompts prompts;
    TCardEditor& view = window->View();
    // The drop point is given in pixels of the view, so the card's centre is converted first: half
    // of 9100 x 5500 is 4550, 2750.
    const QPoint point = view.CoordSystem().LogicalToDevice(QPoint(4550, 2750));
    window->GetAppMessage()->InsertFileAt(bmp, point);
    settle();
    TCardObject* card = window->EditingUnit().GetCard();
    ASSERT_EQ(card->ObjectCount(), 1);
    auto* picture = dynamic_cast<TDrawIllust*>(card->Objects().GetItem(0));
    ASSERT_NE(picture, nullptr);
    int width = 0, height = 0;
    picture->GetImageSize(width, height);
    EXPECT_EQ(QSize(width, height), QSize(40, 20));
    // Centred on the point dropped on, in the picture's proportions.
    const TCoordRect& rect = picture->Rect();
    const qint32 left = rect.GetLeft().GetValue(), top = rect.GetTop().GetValue();
    const qint32 right = rect.GetRight().GetValue(), bottom = rect.GetBottom().GetValue();
    // The allowance of 60 is 0.6 mm. The point went from card units to whole pixels and back, so
    // it cannot be expected to return exactly.
    EXPECT_NEAR((left + right) / 2, 4550, 60);
    EXPECT_NEAR((top + bottom) / 2, 2750, 60);
    // The cast keeps this from being an integer division, which would hide any error in the
    // proportions below a whole number.
    EXPECT_NEAR(double(right - left) / (bottom - top), 2.0, 0.02);
    EXPECT_TRUE(prompts.texts().isEmpty());

    // Neither a picture nor an embeddable file: one message, nothing placed.
    window->GetAppMessage()->InsertFileAt(notPicture, point);
    // The message starts with the full path of the file, and the count stays at the one picture
    // placed before.
    EXPECT_EQ(prompts.texts(), QStringList{notPicture + QStringLiteral("はイラストでもOLEでもありません")});
    EXPECT_EQ(card->ObjectCount(), 1);
}

TEST_F(MainFormTest, DesignCommandsNeedADesign)
{
    ScriptedUserPrompts prompts;
    for (const char* name : {"SaveItem", "SaveBtn", "NewSaveItem", "PrintItem", "PrintBtn", "PaperSetItem",
                             "BackItem", "ToolbarButton971", "TemplRegItem"})
        EXPECT_FALSE(enabled(name)) << name;
    // Run anyway (a shortcut a step behind): nothing happens, nothing is asked.
    EXPECT_FALSE(window->SaveDesign());
    window->RegisterTemplate();
    window->EditBackground();
    window->PrintSheet();
    window->SetUpPaper();
    window->SaveSheetAs();
    EXPECT_TRUE(prompts.log().empty());

    newDesign();
    for (const char* name : {"SaveItem", "PrintBtn", "PaperSetItem", "BackItem", "TemplRegItem"})
        EXPECT_TRUE(enabled(name)) << name;
}

TEST_F(MainFormTest, LockedObjectsAreNotEdited)
{
    newDesign();
    TDrawRectangle* locked = add<TDrawRectangle>(500, 500, 2000, 2000, true);
    ScriptedUserPrompts prompts;
    I_DrawObjPropertyEditor* editor = DrawObjManager().GetPropertyEditor();
    ASSERT_NE(editor, nullptr);
    // The refusal has to come before any property dialog opens, because nothing in this test would
    // close one.
    EXPECT_FALSE(editor->EditProperty(*locked));
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("ロックされています")});
}

// The system state's commands as the window's items reach them.
class RecordingSystemState : public TSystemState {
public:
    // Notes the calls in the test's own list by reference, since the window takes ownership of
    // this object. The list must still exist whenever one of the commands is run.
    explicit RecordingSystemState(QStringList& calls) : m_calls(calls) {}
    void EditEnvironment() override { m_calls << QStringLiteral("environment"); }
    void ShowHelpContents() override { m_calls << QStringLiteral("contents"); }
    void SearchHelp() override { m_calls << QStringLiteral("search"); }
    void ShowAbout() override { m_calls << QStringLiteral("about"); }

private:
    QStringList& m_calls;
};

TEST_F(MainFormTest, HelpSettingsAndAboutItems)
{
    QStringList calls;
    window->SetSystemState(std::make_unique<RecordingSystemState>(calls));
    // The items are triggered in another order than the class declares its methods, and the list
    // must match that order exactly. An item wired to the wrong command, or run twice, would
    // therefore show.
    for (const char* name : {"HelpIndexItem", "HelpTopicItem", "AboutItem", "EnvItem"})
        window->Item(name)->trigger();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("contents"), QStringLiteral("search"), QStringLiteral("about"),
                                  QStringLiteral("environment")}));
}

TEST_F(MainFormTest, ColourGridAndFontBoxesChangeTheSelection)
{
    newDesign();
    TDrawRectangle* rect = add<TDrawRectangle>(500, 500, 2000, 2000);
    TDrawCharacter* words = text(false, false, "ＭＳ 明朝", 12);
    select({rect});
    ASSERT_TRUE(window->ColorGrid()->Enabled());
    // The left button colours the line, the right button fills.
    window->ColorGrid()->SetForegroundColor(0x0000FF);
    emit window->ColorGrid()->foregroundColorChange();
    EXPECT_EQ(rect->LineProperty().Color, 0x0000FF);
    window->ColorGrid()->SetBackgroundColor(0x00FF00);
    emit window->ColorGrid()->backgroundColorChange();
    EXPECT_EQ(rect->FillProperty().Color, 0x00FF00);
    EXPECT_EQ(rect->LineProperty().Color, 0x0000FF);
    // The two colour changes are separate steps: one undo takes back the fill alone, to white.
    window->Item("UndoItem")->trigger();
    EXPECT_EQ(rect->FillProperty().Color, 0xFFFFFF);

    // The size box: entering it lets keys reach it past the shortcuts, leaving commits.
    select({words});
    QComboBox* size = window->FontSizeCombo();
    ASSERT_TRUE(size->isEnabled());
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    // The event is sent straight to the box, so the result does not depend on whether the window
    // system really gives the window the focus.
    QApplication::sendEvent(size, &focusIn);
    EXPECT_TRUE(window->GetAppMessage()->DirectDispatch);
    // Changing the text does not commit it. The new size is expected on the object after the focus
    // has left, when DirectDispatch must be off again too.
    size->setEditText(QStringLiteral("20"));
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(size, &focusOut);
    EXPECT_FALSE(window->GetAppMessage()->DirectDispatch);
    EXPECT_EQ(words->CharProperty().FontSize, 20);

    // The name box.
    QComboBox* names = window->FontNameCombo();
    ASSERT_GT(names->count(), 0);
    // Picks an entry other than the current one, so that the choice is a change. With five fonts
    // and the first current it takes index 4; with any other current it takes index 0.
    const int other = names->currentIndex() == 0 ? names->count() - 1 : 0;
    names->setCurrentIndex(other);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so it is emitted by hand.
    emit names->activated(other);
    EXPECT_EQ(words->CharProperty().FontName.toUnicode(), names->itemText(other));
}

TEST_F(MainFormTest, PasteFollowsEveryClipboardChangeWithinOneTurn)
{
    newDesign();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The rows alternate between what can be pasted and what cannot, so each step must switch the
    // commands. A state left over from the row before would fail.
    const struct {
        const char* what;
        std::function<void()> change;
        bool pastable;
    } cases[] = {
        {"text", [&] { clipboard->setText(QStringLiteral("abc")); }, true},
        {"emptied", [&] { clipboard->clear(); }, false},
        {"a picture",
         [&] {
             auto* data = new QMimeData;
             data->setData(QStringLiteral("image/png"), ClipboardFormats::imageToPng(QImage(8, 8, QImage::Format_RGB32)));
             clipboard->setMimeData(data);
         },
         true},
        {"nothing it reads",
         [&] {
             auto* data = new QMimeData;
             data->setData(QStringLiteral("application/x-unknown"), "x");
             clipboard->setMimeData(data);
         },
         false},
        {"text again", [&] { clipboard->setText(QStringLiteral("abc")); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // One pass and not settle: the commands have to follow the clipboard within a single turn,
        // and more passes would hide a later update.
        QApplication::processEvents();
        EXPECT_EQ(enabled("PasteItem"), c.pastable);
        EXPECT_EQ(enabled("PasteBtn"), c.pastable);
    }
    // The clipboard outlives the window, so it is emptied for the tests that follow.
    clipboard->clear();
    settle();
}

TEST(MainFormDefaults, DefaultTextFont)
{
    // The preferred font is taken when the list has exactly that name. With a space at the end it
    // does not count, and the fallback is returned even though the list does not contain it.
    EXPECT_EQ(TVTMainForm::DefaultTextFont({QStringLiteral("Sans"), QStringLiteral("KBI平成明朝体W3")}),
              QStringLiteral("KBI平成明朝体W3"));
    EXPECT_EQ(TVTMainForm::DefaultTextFont({QStringLiteral("Sans"), QStringLiteral("KBI平成明朝体W3 ")}),
              QStringLiteral("ＭＳ Ｐ明朝"));
    EXPECT_EQ(TVTMainForm::DefaultTextFont({}), QStringLiteral("ＭＳ Ｐ明朝"));
}

} // namespace
