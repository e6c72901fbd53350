// The drawing tools chosen from buttons and menu items, and the editor's right-click menu:
// its entries, their enabled states for a selection, and what each entry does.

#include "KindsEditorFixture.h"
#include "editor/CardEdDrawModes.h"
#include "editor/CardEdPopupMenu.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>

namespace {

// Drives the editor's drawing modes and its right-click menu through real widgets and compares the
// card afterwards. The fixture builds four buttons and four menu items, hands them to a modes
// object that the editor then owns, and keeps raw pointers for the tests. Tests choose a mode or
// trigger an entry, send mouse input to the editor, then read the buttons, the checks and the
// card's objects. Whole-card comparisons use the objects' serialized bytes, so a change of order
// or attributes shows as well as a change of count. The base set-up has to run first, because the
// modes are installed on its editor.
class DrawModesTest : public KindsEditorFixture {
public:
    void SetUp() override
    {
        // Creates the editor that SetDrawModes is called on below.
        KindsEditorFixture::SetUp();
        tools = std::make_unique<QWidget>();
        // Index 0 is the select button; 1 to 3 belong to the rectangle, the ellipse and the line.
        // The tools widget owns the buttons, and the vector just refers to them.
        for (int i = 0; i < 4; ++i)
            buttons.push_back(new QPushButton(QString::number(i), tools.get()));
        for (int i = 0; i < 4; ++i)
            items.push_back(itemsMenu.addAction(QString::number(i)));
        // The creator, button and item lists run in parallel, while the select button and select
        // item are passed apart from them. A mode number is therefore one less than the index
        // here: the ellipse is mode 1 but buttons[2] and items[2].
        auto owned = std::make_unique<TCardEdDrawModes>(
            buttons[0],
            std::vector<TMouseOperatorClass>{TMouseOperatorClassOf<TDrawRectangleCreator>,
                                             TMouseOperatorClassOf<TDrawEllipseCreator>,
                                             TMouseOperatorClassOf<TDrawLineCreator>},
            std::vector<QObject*>{buttons[1], buttons[2], buttons[3]},
            std::vector<QAction*>{items[1], items[2], items[3]}, items[0]);
        // Ownership moves to the editor on the next line, so this raw pointer is good only until
        // the modes are replaced.
        modes = owned.get();
        editor->SetDrawModes(std::move(owned));
        tools->show();
        settle();
    }

    void TearDown() override
    {
        // A test may end with the menu still open, as NoMenuWhileAGestureRuns does, so it is
        // closed while the editor still exists.
        if (QMenu* menu = popup().GetMenu())
            menu->close();
        // The base teardown comes before the buttons are destroyed, so they are still there while
        // it runs.
        EditorFixture::TearDown();
        tools.reset();
        // The next test starts from fresh default objects.
        EnsureTestRegistry();
    }

    // Reached through the module rather than editor->GetPopupMenu(), which returns null while a
    // gesture runs.
    TCardEdPopupMenu& popup() const { return *editor->GetPopupMenuModule(); }

    // Sends a whole left-button gesture. The one-pixel step comes first so that the pointer is
    // already moving before it jumps to the end point.
    void drag(QPoint from, QPoint to)
    {
        press(from);
        moveTo(from + QPoint(1, 1));
        moveTo(to);
        release(to);
        settle();
    }

    // Which buttons are down and which items checked, as "d" and "-" in mode order
    // (select first).
    QString downs() const
    {
        // Reads isDown(), not isChecked(): a chosen button is shown as held down. The string has
        // one letter for each button left in the vector, so it gets shorter when a test removes
        // one.
        QString s;
        for (QPushButton* b : buttons)
            s += b->isDown() ? QLatin1Char('d') : QLatin1Char('-');
        return s;
    }
    QString checks() const
    {
        QString s;
        for (QAction* a : items)
            s += a->isChecked() ? QLatin1Char('c') : QLatin1Char('-');
        return s;
    }

    // The objects of the card, written out in card order.
    QByteArray cardBytes() const
    {
        // Objects are joined in card order, so swapping two layers changes the result even when no
        // object itself changes.
        QByteArray all;
        for (int i = 0; i < card->ObjectCount(); ++i)
            all += objectBytes(*card->GetObject(i));
        return all;
    }

    // A spot of the card where no object of these tests lies.
    QPoint empty() const { return {5, editor->height() - 5}; }

    // A right click at the editor point, the menu opening at its release.
    void rightClick(QPoint p)
    {
        // The press alone is not enough, as the menu opens at the release; settle() then lets the
        // popup appear before the caller looks at it.
        press(p, {}, Qt::RightButton);
        release(p, {}, Qt::RightButton);
        settle();
    }

    TCardEdDrawModes* modes = nullptr;
    std::unique_ptr<QWidget> tools;
    std::vector<QPushButton*> buttons;
    QMenu itemsMenu;
    std::vector<QAction*> items;
};

} // namespace

TEST_F(DrawModesTest, OneButtonDownOneItemCheckedAndBackToSelectAfterDrawing)
{
    EXPECT_EQ(downs(), QStringLiteral("d---"));
    EXPECT_EQ(checks(), QStringLiteral("c---"));
    // Select mode has no creator, and CurrentMode() is -1 in it.
    EXPECT_EQ(modes->GetCurrentCreator(), nullptr);

    // The ellipse button: it alone down, the select button included in the release.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    // Mode 1 is the second creator, which is the third letter in downs() because the select button
    // takes the first.
    EXPECT_EQ(modes->CurrentMode(), 1);
    EXPECT_EQ(downs(), QStringLiteral("--d-"));
    EXPECT_EQ(checks(), QStringLiteral("--c-"));
    EXPECT_NE(dynamic_cast<TDrawEllipseCreator*>(modes->GetCurrentCreator()), nullptr);
    // The line's menu item.
    items[3]->trigger();
    EXPECT_EQ(downs(), QStringLiteral("---d"));
    EXPECT_EQ(checks(), QStringLiteral("---c"));
    // A second click on the chosen item keeps it checked.
    items[3]->trigger();
    EXPECT_EQ(checks(), QStringLiteral("---c"));
    // The select button and the editor's own command return to select mode.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(downs(), QStringLiteral("d---"));
    EXPECT_EQ(modes->GetCurrentCreator(), nullptr);
    // Enters rectangle mode first, so that SetSelectMode() has a mode to leave.
    items[1]->trigger();
    editor->SetSelectMode();
    EXPECT_EQ(downs(), QStringLiteral("d---"));
    EXPECT_EQ(checks(), QStringLiteral("c---"));

    // In select mode a drag on the empty card draws nothing.
    drag({40, 40}, {140, 120});
    // This also guards the counts below, which start from an empty card.
    EXPECT_EQ(card->ObjectCount(), 0);

    // Rectangle mode: the drag makes a rectangle of the dragged size; select mode follows.
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(downs(), QStringLiteral("-d--"));
    drag({40, 40}, {140, 120});
    ASSERT_EQ(card->ObjectCount(), 1);
    // A newly drawn object goes to index 0. The line drawn later is found there too, with two
    // objects on the card.
    auto* made = dynamic_cast<TDrawRectangle*>(card->GetObject(0));
    ASSERT_NE(made, nullptr);
    // The drag is in editor pixels and the rectangle in logical units, so the expected edges go
    // through the same coordinate system as the editor's.
    EXPECT_EQ(made->Rect().GetLeft().GetValue(), editor->CoordSystem().DeviceToLogical({40, 40}).x());
    EXPECT_EQ(made->Rect().GetTop().GetValue(), editor->CoordSystem().DeviceToLogical({40, 40}).y());
    EXPECT_EQ(made->Rect().GetRight().GetValue(), editor->CoordSystem().DeviceToLogical({140, 120}).x());
    EXPECT_EQ(modes->CurrentMode(), -1);
    EXPECT_EQ(downs(), QStringLiteral("d---"));
    EXPECT_EQ(checks(), QStringLiteral("c---"));

    // The line mode draws a line, then select mode again.
    items[3]->trigger();
    drag({200, 60}, {260, 160});
    ASSERT_EQ(card->ObjectCount(), 2);
    EXPECT_NE(dynamic_cast<TDrawLine*>(card->GetObject(0)), nullptr);
    EXPECT_EQ(downs(), QStringLiteral("d---"));
}

TEST_F(DrawModesTest, ButtonsWithoutDownOrClickedAreRefused)
{
    // A bare QObject has neither a down property nor a clicked signal, so it cannot serve as a
    // mode button.
    QObject plain;
    try {
        TCardEdDrawModes refused(&plain, {}, {}, {}, nullptr);
        // Reached only if the constructor did not throw; FAIL() then ends the test here.
        FAIL();
    } catch (const ECardEditorException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TCardEdDrawModes.Create"));
    }
    // A button that goes before the module is simply left out.
    delete buttons[3];
    // Drops the dangling pointer, since downs() reads each button in the vector. From here its
    // strings have three letters.
    buttons.pop_back();
    items[3]->trigger();
    // The line mode outlives its button and can still be chosen by its item. No remaining button
    // stands for it, hence "---" on the next line.
    EXPECT_EQ(modes->CurrentMode(), 2);
    EXPECT_EQ(downs(), QStringLiteral("---"));
    editor->SetSelectMode();
    EXPECT_EQ(downs(), QStringLiteral("d--"));
}

TEST_F(DrawModesTest, ReplacingTheModesWhileACreatorDrawsEndsTheGesture)
{
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // The button stays pressed through the moves, so the rectangle creator is in the middle of its
    // gesture when the modes are replaced.
    press({40, 40});
    moveTo({41, 41});
    moveTo({120, 100});
    ASSERT_EQ(editor->GetCurrentOperator(), modes->GetCreator(0));
    editor->SetDrawModes(nullptr);
    // The editor has let go of the old modes, so the pointer must not be used again.
    modes = nullptr;
    EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
    // The rest of the gesture still arrives, now with no creator to take it, and must leave the
    // card empty.
    moveTo({130, 110});
    release({130, 110});
    settle();
    EXPECT_EQ(card->ObjectCount(), 0);
}

TEST_F(DrawModesTest, MenuEntriesCaptionsAndShortcuts)
{
    QMenu& menu = *popup().GetMenu();
    const auto captions = [](const QMenu& m) {
        QStringList list;
        for (QAction* a : m.actions())
            list << a->text();
        return list;
    };
    // Captions are compared exactly, so the trailing space in "グループ解除 " counts, as do those of the
    // two spacing entries in the submenu.
    EXPECT_EQ(captions(menu), (QStringList{"編集", "既定値に設定", "切り取り", "コピー", "貼り付け", "グループ化",
                                           "グループ解除 ", "ロック", "ロック解除", "上層移動", "下層移動", "位置揃え",
                                           "カード面中央揃え"}));
    ASSERT_NE(popup().FindItem(TCardEdPopupMenu::ArrangeItem)->menu(), nullptr);
    EXPECT_EQ(captions(*popup().FindItem(TCardEdPopupMenu::ArrangeItem)->menu()),
              (QStringList{"左揃え", "右揃え", "上揃え", "下揃え", "水平等間隔 ", "垂直等間隔 ", "上下中央", "左右中央"}));
    EXPECT_EQ(captions(*popup().FindItem(TCardEdPopupMenu::CenterItem)->menu()),
              (QStringList{"上下中央", "左右中央", "上下左右"}));
    // Every tag is found, depth first, and carried as the entry's data.
    for (int tag = 0; tag < TCardEdPopupMenu::ItemCount; ++tag) {
        QAction* item = popup().FindItem(tag);
        ASSERT_NE(item, nullptr) << tag;
        EXPECT_EQ(item->data().toInt(), tag);
    }
    // The captions "上下中央" and "左右中央" occur in both submenus, so the parent is checked to show that
    // this tag finds the entry of the centring submenu and not its namesake.
    EXPECT_EQ(popup().FindItem(TCardEdPopupMenu::CenterVertItem)->parent(),
              popup().FindItem(TCardEdPopupMenu::CenterItem)->menu());
    // ItemCount is one past the last tag, so there is nothing to find.
    EXPECT_EQ(popup().FindItem(TCardEdPopupMenu::ItemCount), nullptr);

    const std::map<int, QKeySequence> keys{{TCardEdPopupMenu::CutItem, QKeySequence(Qt::CTRL | Qt::Key_X)},
                                           {TCardEdPopupMenu::CopyItem, QKeySequence(Qt::CTRL | Qt::Key_C)},
                                           {TCardEdPopupMenu::PasteItem, QKeySequence(Qt::CTRL | Qt::Key_V)},
                                           {TCardEdPopupMenu::UpItem, QKeySequence(Qt::CTRL | Qt::Key_F)},
                                           {TCardEdPopupMenu::DownItem, QKeySequence(Qt::CTRL | Qt::Key_B)}};
    // Entries missing from the map are checked too: they must have an empty shortcut.
    for (int tag = 0; tag < TCardEdPopupMenu::ItemCount; ++tag) {
        const auto found = keys.find(tag);
        EXPECT_EQ(popup().FindItem(tag)->shortcut(), found == keys.end() ? QKeySequence() : found->second) << tag;
    }
}

TEST_F(DrawModesTest, EnabledStatesFollowTheSelection)
{
    // Paste depends on the clipboard, so content left from elsewhere would change the expected
    // strings.
    QGuiApplication::clipboard()->clear();
    TDrawRectangle* a = rectangle(1000, 1000, 3000, 2000);
    TDrawRectangle* b = rectangle(4000, 1500, 5000, 3000);
    TDrawRectangle* locked = rectangle(6000, 3000, 7000, 4000, true);
    TDrawRectangle* c = rectangle(2000, 3500, 2500, 4500);
    TDrawRectangle* d = rectangle(3000, 3500, 3500, 4500);
    select({c, d});
    commands->Grouping();
    // Grouping puts the new group at index 0, where the cases below pick it up.
    TDrawObject* group = card->GetObject(0);
    ASSERT_NE(dynamic_cast<TDrawGroup*>(group), nullptr);

    // Tags 0-12 in order, "1" enabled.
    const struct {
        const char* name;
        std::vector<TDrawObject*> selection;
        // One digit for each top-level entry. In "with a locked one" lock and unlock are both
        // enabled, since the selection holds an object for either.
        const char* top;
    } cases[] = {
        {"nothing", {}, "0000000000000"},
        {"one rectangle", {a}, "1111000101101"},
        {"one group", {group}, "0111001101101"},
        {"two", {a, b}, "0011010101111"},
        {"with a locked one", {a, locked}, "0001010111100"},
        {"the locked one", {locked}, "1101000011100"},
    };
    // Within this loop c is the test case and hides the rectangle of the same name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every child starts disabled: only an enabled submenu enables its entries.
        for (int tag = TCardEdPopupMenu::AlignLeftItem; tag < TCardEdPopupMenu::ItemCount; ++tag)
            popup().FindItem(tag)->setEnabled(false);
        // The click lands on an empty spot, yet the states must match this selection: a right
        // click there does not clear it.
        select(c.selection);
        rightClick(empty());
        ASSERT_TRUE(popup().GetMenu()->isVisible());
        QString top, children;
        // Tags up to CenterItem are the top-level entries and the rest are submenu entries, so one
        // pass fills both strings.
        for (int tag = 0; tag < TCardEdPopupMenu::ItemCount; ++tag)
            (tag <= TCardEdPopupMenu::CenterItem ? top : children) += popup().FindItem(tag)->isEnabled() ? '1' : '0';
        popup().GetMenu()->close();
        EXPECT_EQ(top, QString::fromLatin1(c.top));
        // The entries of an enabled submenu are enabled; those of a disabled one stay as
        // they were.
        const QString expected = QString(8, top[TCardEdPopupMenu::ArrangeItem]) + QString(3, top[TCardEdPopupMenu::CenterItem]);
        EXPECT_EQ(children, expected);
    }

    // Something on the clipboard: paste is enabled even without a selection.
    select({a});
    popup().FindItem(TCardEdPopupMenu::CopyItem)->trigger();
    // The copied rectangle stays on the clipboard, so what differs now is the empty selection:
    // paste remains available while cut does not.
    select({});
    rightClick(empty());
    EXPECT_TRUE(popup().FindItem(TCardEdPopupMenu::PasteItem)->isEnabled());
    EXPECT_FALSE(popup().FindItem(TCardEdPopupMenu::CutItem)->isEnabled());
    popup().GetMenu()->close();
}

TEST_F(DrawModesTest, EachEntryRunsItsCommand)
{
    TDrawRectangle* a = rectangle(1000, 1000, 3000, 2000);
    TDrawRectangle* b = rectangle(4000, 1500, 5000, 3000);
    TDrawRectangle* c = rectangle(5500, 4000, 8000, 4700);
    using Command = void (*)(TCardEdOperator&);
// Makes a captureless lambda, which converts to the plain function pointer in the table, so each
// row can name the operator method its entry should match.
#define COMMAND(name) [](TCardEdOperator& o) { o.name(); }
    const struct {
        int tag;
        Command command;
        // With all three objects selected a layer command has nothing to move them past. b was
        // created second of three, so it has a neighbour on either side and can go both up and
        // down.
        bool oneObject = false;  // the layer commands move b alone
    } cases[] = {
        {TCardEdPopupMenu::UpItem, COMMAND(UpObject), true},
        {TCardEdPopupMenu::DownItem, COMMAND(DownObject), true},
        {TCardEdPopupMenu::LockItem, COMMAND(Lock)},
        {TCardEdPopupMenu::AlignLeftItem, COMMAND(AlignLeft)},
        {TCardEdPopupMenu::AlignRightItem, COMMAND(AlignRight)},
        {TCardEdPopupMenu::AlignTopItem, COMMAND(AlignTop)},
        {TCardEdPopupMenu::AlignBottomItem, COMMAND(AlignBottom)},
        {TCardEdPopupMenu::DistributeHorzItem, COMMAND(DistributeHorizontally)},
        {TCardEdPopupMenu::DistributeVertItem, COMMAND(DistributeVertically)},
        {TCardEdPopupMenu::AlignVertCentersItem, COMMAND(AlignVertCenters)},
        {TCardEdPopupMenu::AlignHorzCentersItem, COMMAND(AlignHorzCenters)},
        {TCardEdPopupMenu::CenterVertItem, COMMAND(CenterVertically)},
        {TCardEdPopupMenu::CenterHorzItem, COMMAND(CenterHorizontally)},
        {TCardEdPopupMenu::CenterBothItem, COMMAND(CenterInCard)},
    };
#undef COMMAND
    // The state each case starts from and is brought back to by Undo.
    const QByteArray before = cardBytes();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tag);
        // Both runs use the same selection in the same order, so a command that depends on the
        // order still gives equal results.
        const std::vector<TDrawObject*> selection =
            k.oneObject ? std::vector<TDrawObject*>{b} : std::vector<TDrawObject*>{b, a, c};
        select(selection);
        popup().FindItem(k.tag)->trigger();
        const QByteArray byMenu = cardBytes();
        // Without this, an entry that does nothing would pass whenever the direct command did
        // nothing either.
        EXPECT_NE(byMenu, before);
        editor->Undo();
        // An assertion, because the direct run and the later cases mean nothing unless the card is
        // back as it was.
        ASSERT_EQ(cardBytes(), before);
        // Selects again so that the direct run does not depend on what the menu run and the undo
        // left selected.
        select(selection);
        k.command(*commands);
        EXPECT_EQ(cardBytes(), byMenu);
        editor->Undo();
        ASSERT_EQ(cardBytes(), before);
    }

    // Unlock, grouping and the clipboard.
    select({a});
    commands->Lock();
    popup().FindItem(TCardEdPopupMenu::UnlockItem)->trigger();
    EXPECT_FALSE(a->IsLocked());
    select({a, b});
    popup().FindItem(TCardEdPopupMenu::GroupItem)->trigger();
    // Three objects with two of them grouped leave the group and c.
    ASSERT_EQ(card->ObjectCount(), 2);
    // Picks whichever of the two objects is not c, so the test does not rely on where grouping put
    // the group.
    select({card->Objects().Contains(c) && card->GetObject(0) == c ? card->GetObject(1) : card->GetObject(0)});
    ASSERT_NE(dynamic_cast<TDrawGroup*>(editor->GetSelection().GetItem(0)), nullptr);
    popup().FindItem(TCardEdPopupMenu::UnGroupItem)->trigger();
    EXPECT_EQ(card->ObjectCount(), 3);
    select({c});
    popup().FindItem(TCardEdPopupMenu::CopyItem)->trigger();
    // Pasting adds a copy beside c, taking the count from three to four. Cutting c afterwards must
    // remove the original and leave the copy.
    popup().FindItem(TCardEdPopupMenu::PasteItem)->trigger();
    EXPECT_EQ(card->ObjectCount(), 4);
    select({c});
    popup().FindItem(TCardEdPopupMenu::CutItem)->trigger();
    EXPECT_EQ(card->ObjectCount(), 3);
    EXPECT_FALSE(card->Objects().Contains(c));

    // "編集" without a property editor changes nothing; a command that cannot run is
    // reported, not thrown past the menu.
    const QByteArray now = cardBytes();
    select({a});
    popup().FindItem(TCardEdPopupMenu::EditItem)->trigger();
    select({});
    // Leaves just the message of the next command in the log.
    prompts.clearLog();
    // The menu has not been opened in this test, so its states were not updated for the empty
    // selection and the trigger reaches the command, which refuses.
    popup().FindItem(TCardEdPopupMenu::LockItem)->trigger();
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("TCardEditor.Lock")});
    EXPECT_EQ(cardBytes(), now);
}

TEST_F(DrawModesTest, ChosenFromTheOpenMenuWithTheMouse)
{
    TDrawRectangle* a = rectangle(1000, 1000, 3000, 2000);
    TDrawRectangle* b = rectangle(4000, 1500, 5000, 3000);
    select({a, b});
    // b is already selected, so right-clicking it must keep a selected as well; otherwise there
    // would be nothing to align.
    rightClick(centre(b));
    QMenu* menu = popup().GetMenu();
    ASSERT_TRUE(menu->isVisible());
    // Into the arrange submenu, then its "左揃え".
    QAction* arrange = popup().FindItem(TCardEdPopupMenu::ArrangeItem);
    QTest::mouseMove(menu, menu->actionGeometry(arrange).center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(arrange).center());
    QMenu* submenu = arrange->menu();
    // A submenu may open after a delay, so this polls in steps of 10 ms for up to about 2 seconds
    // instead of relying on one fixed wait.
    for (int waited = 0; !submenu->isVisible() && waited < 2000; waited += 10)
        QTest::qWait(10);
    ASSERT_TRUE(submenu->isVisible());
    QAction* left = popup().FindItem(TCardEdPopupMenu::AlignLeftItem);
    QTest::mouseMove(submenu, submenu->actionGeometry(left).center());
    QTest::mouseClick(submenu, Qt::LeftButton, {}, submenu->actionGeometry(left).center());
    settle();
    // Choosing an entry in the submenu must close the parent menu too.
    EXPECT_FALSE(menu->isVisible());
    // b moves from 4000 to the left edge of a, which stays at 1000.
    EXPECT_EQ(b->Rect().GetLeft().GetValue(), 1000);
    EXPECT_EQ(a->Rect().GetLeft().GetValue(), 1000);
}

TEST_F(DrawModesTest, NoMenuWhileAGestureRuns)
{
    // A rubber band under way: the right button brings no menu.
    const QPoint from = empty();
    // The start is 5 pixels from the left and bottom edges, so the band goes right and up to stay
    // inside: with a height of 300 it runs from (5, 295) to (45, 265).
    const QPoint to = from + QPoint(40, -30);
    press(from);
    moveTo(from + QPoint(1, -1));
    moveTo(to);
    ASSERT_NE(editor->GetCurrentOperator(), nullptr);
    EXPECT_EQ(editor->GetPopupMenu(), nullptr);
    // The left button is still held here, so the right click falls inside the running gesture.
    press(to, {}, Qt::RightButton);
    release(to, {}, Qt::RightButton);
    settle();
    EXPECT_FALSE(popup().GetMenu()->isVisible());
    // Releasing the left button ends the rubber band, after which the menu is available again.
    release(to);
    settle();
    // Idle again: the menu key opens it.
    EXPECT_EQ(editor->GetPopupMenu(), popup().GetMenu());
    editor->setFocus();
    // A keyboard context-menu event is built by hand and sent straight to the editor, which tests
    // that path without any mouse button.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), editor->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(editor, &key);
    EXPECT_TRUE(popup().GetMenu()->isVisible());
    popup().GetMenu()->close();
    // A right click in a draw mode leaves it, and the menu shows.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    rightClick(empty());
    EXPECT_EQ(downs(), QStringLiteral("d---"));
    EXPECT_TRUE(popup().GetMenu()->isVisible());
}

TEST_F(DrawModesTest, SetAsDefaultGivesNewObjectsTheAttributesNotTheGeometry)
{
    // The model is locked here and set not to print below. Neither flag may pass to new objects,
    // unlike the fill and line attributes.
    TDrawRectangle* model = rectangle(1000, 1000, 3000, 2000, true);
    model->FillProperty().Style = fsCross;
    model->FillProperty().Color = 0x0030A0;
    model->LineProperty().Width = TCoordValue(55);
    model->LineProperty().Color = 0x00A030;
    model->FlagProperty().NoPrint = true;
    select({model});
    const QByteArray before = cardBytes();
    popup().FindItem(TCardEdPopupMenu::SetDefaultItem)->trigger();
    EXPECT_EQ(cardBytes(), before) << "the card is left alone";
    // Setting a default is not an edit of the card, so it leaves no undo step.
    EXPECT_FALSE(card->GetPerformer().CanUndo());

    QTest::mouseClick(buttons[1], Qt::LeftButton);
    drag({200, 150}, {260, 200});
    ASSERT_EQ(card->ObjectCount(), 2);
    // Index 0 is the newly drawn rectangle; the model has moved behind it.
    auto* made = dynamic_cast<TDrawRectangle*>(card->GetObject(0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->FillProperty().Style, fsCross);
    EXPECT_EQ(made->FillProperty().Color, 0x0030A0);
    EXPECT_EQ(made->LineProperty().Width.GetValue(), 55);
    EXPECT_EQ(made->LineProperty().Color, 0x00A030);
    EXPECT_FALSE(made->IsLocked());
    EXPECT_FALSE(made->IsNoPrint());
    // The edges come from the drag, not from the model's 1000 to 3000.
    EXPECT_EQ(made->Rect().GetLeft().GetValue(), editor->CoordSystem().DeviceToLogical({200, 150}).x());
    EXPECT_EQ(made->Rect().GetBottom().GetValue(), editor->CoordSystem().DeviceToLogical({260, 200}).y());
    // Ellipses keep their own defaults.
    TDrawEllipse ellipse;
    // The default was set from a rectangle, so a new ellipse must not have its cross fill.
    EXPECT_NE(ellipse.FillProperty().Style, fsCross);
}

TEST_F(DrawModesTest, GroupMadeDefaultLeavesLaterGroupsWithTheirOwnMembers)
{
    TDrawRectangle* a = rectangle(1000, 1000, 3000, 2000);
    TDrawRectangle* b = rectangle(4000, 1500, 5000, 3000);
    select({a, b});
    commands->Grouping();
    select({card->GetObject(0)});
    // Opening the menu updates the entries for the selected group: it can become the default but
    // cannot be edited.
    rightClick(empty());
    EXPECT_FALSE(popup().FindItem(TCardEdPopupMenu::EditItem)->isEnabled());
    EXPECT_TRUE(popup().FindItem(TCardEdPopupMenu::SetDefaultItem)->isEnabled());
    popup().GetMenu()->close();
    popup().FindItem(TCardEdPopupMenu::SetDefaultItem)->trigger();

    // A new group, one read from bytes and one made by grouping hold their own members only.
    EXPECT_EQ(TDrawGroup().MemberCount(), 0);
    // The bytes of a group with two members, used to check reading while a default group with
    // members is in force.
    const QByteArray stored = objectBytes(*card->GetObject(0));
    auto read = objectFrom(stored);
    // Two, not four: members of the default group must not be there before the stored ones are
    // read in.
    EXPECT_EQ(static_cast<TDrawGroup&>(*read).MemberCount(), 2);
    EXPECT_EQ(objectBytes(*read), stored);
    TDrawRectangle* c = rectangle(6000, 3000, 7000, 4000);
    TDrawRectangle* d = rectangle(2000, 3500, 2500, 4500);
    select({c, d});
    commands->Grouping();
    auto* group = dynamic_cast<TDrawGroup*>(card->GetObject(0));
    ASSERT_NE(group, nullptr);
    // The same holds for grouping: c and d are the only members, with a and b of the default left
    // out.
    EXPECT_EQ(group->MemberCount(), 2);
}
