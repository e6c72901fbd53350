// The control adapters over real widgets: values both ways, the user's changes reaching
// OnChange once with the adapter as sender, which program writes notify, the colour rule,
// the refused controls, and unhooking.

#include "controls/CtrlColor.h"
#include "controls/CtrlInterf.h"
#include "controls/FolderViewPort.h"
#include "controls/MyColCmb.h"
#include "controls/MyColGrd.h"
#include "controls/MyCtrls.h"
#include "controls/MyScrBar.h"
#include "controls/MySpin.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

// A folder tree stand-in: a path, a way to select it and the one change callback.
class FakeFolderView : public QObject, public IFolderViewPort {
public:
    QString path;
    ChangeCallback callback;
    QString folderViewPath() const override { return path; }
    void setFolderViewPath(const QString& p) override
    {
        // The path is stored before the callback runs, so a handler that reads it back gets the
        // new folder.
        path = p;
        if (callback)
            callback();  // a tree reports program selections too
    }
    ChangeCallback folderViewChange() const override { return callback; }
    void setFolderViewChange(ChangeCallback c) override { callback = std::move(c); }
    // The user picks a folder.
    void userSelects(const QString& p) { setFolderViewPath(p); }
};

// Auto-exclusive works among buttons with the same parent, so every group needs a parent widget of
// its own. The buttons are 20 pixels wide, and callers step x by 20 to keep them from overlapping.
QToolButton* toolButton(QWidget* parent, int x, bool exclusive)
{
    auto* b = new QToolButton(parent);
    b->setCheckable(true);
    b->setAutoExclusive(exclusive);
    b->setGeometry(x, 0, 20, 20);
    return b;
}

// Clicks near the left edge, where a check box or radio button has its indicator. The centre of a
// wide button with a short text may lie outside the part that reacts.
void clickButton(QAbstractButton* b)
{
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
}

// One adapter with the steps the table test runs on it, in the order of the fields. The program
// write runs twice: the first run must change what the gesture left, and the second must find
// nothing to change. A null write skips both the write and its check.
struct Row {
    const char* name;
    std::shared_ptr<I_CtrlInterf> adapter;
    std::function<void()> userChange;      // a real user gesture on the control
    std::function<void()> check;           // the value the gesture left, read through the adapter
    std::function<void()> programWrite;    // a write through the adapter that changes the value
    bool programNotifies;
    std::function<void()> checkWrite;      // the value the write left
};

// Builds one control of each kind with its adapter. The window owns the controls, while the rows
// and their lambdas share ownership of the adapters. Members are destroyed in reverse order, so
// the rows must stay last: the adapters then go while the folder view and the controls still
// exist.
struct Harness {
    QWidget window;
    FakeFolderView folder;
    std::vector<Row> rows;

    Harness()
    {
        window.resize(400, 300);
        auto* group = new TMyRadioGroup(&window);
        group->setGeometry(0, 0, 100, 80);
        group->SetItems({"off", "on", "third"});
        // Starts on item 0 so that the click on item 1 is a real change.
        group->SetItemIndex(0);
        auto switchOverGroup = std::make_shared<TRadioGroupSwitch>(group);
        rows.push_back({"TRadioGroupSwitch/TMyRadioGroup", switchOverGroup, [group] { clickButton(group->Buttons()[1]); },
                        [=] { EXPECT_TRUE(switchOverGroup->getValue()); }, [=] { switchOverGroup->setValue(false); }, true,
                        [=] { EXPECT_EQ(group->ItemIndex(), 0); }});

        auto* box = new TMyGroupBox(&window);
        box->setGeometry(100, 0, 100, 80);
        auto* b0 = new TMyRadioButton(0, "0", box);
        auto* b1 = new TMyRadioButton(1, "1", box);
        b1->move(0, 30);
        auto switchOverBox = std::make_shared<TRadioGroupSwitch>(box);
        // Here the switch works on separate radio buttons in a box, where the first constructor
        // argument numbers them. Neither is checked at first; the click checks number 1, and
        // writing false checks number 0.
        rows.push_back({"TRadioGroupSwitch/TMyGroupBox", switchOverBox, [b1] { clickButton(b1); },
                        [=] { EXPECT_TRUE(switchOverBox->getValue()); }, [=] { switchOverBox->setValue(false); }, true,
                        [=] { EXPECT_TRUE(b0->isChecked()); }});

        auto* off = new QRadioButton("off", &window);
        auto* on = new QRadioButton("on", &window);
        off->setGeometry(200, 0, 60, 20);
        on->setGeometry(200, 20, 60, 20);
        off->setChecked(true);
        auto twoButtons = std::make_shared<TGroupBoxSwitch>(off, on);
        // A click on one button also releases the other, so two buttons change state, yet the
        // adapter may report only one change.
        rows.push_back({"TGroupBoxSwitch", twoButtons, [on] { clickButton(on); }, [=] { EXPECT_TRUE(twoButtons->getValue()); },
                        [=] { twoButtons->setValue(false); }, true, [=] { EXPECT_TRUE(off->isChecked()); }});

        auto* check = new QCheckBox("c", &window);
        check->setGeometry(200, 40, 60, 20);
        auto checkSwitch = std::make_shared<TCheckBoxSwitch>(check);
        rows.push_back({"TCheckBoxSwitch", checkSwitch, [check] { clickButton(check); },
                        [=] { EXPECT_TRUE(checkSwitch->getValue()); }, [=] { checkSwitch->setValue(false); }, true,
                        [=] { EXPECT_FALSE(check->isChecked()); }});

        auto* group2 = new TMyRadioGroup(&window);
        group2->setGeometry(0, 80, 100, 80);
        group2->SetItems({"a", "b", "c"});
        auto selection = std::make_shared<TRadioGroupSelection>(group2);
        rows.push_back({"TRadioGroupSelection", selection, [group2] { clickButton(group2->Buttons()[2]); },
                        [=] { EXPECT_EQ(selection->getIndex(), 2); }, [=] { selection->setIndex(0); }, true,
                        [=] { EXPECT_EQ(group2->ItemIndex(), 0); }});

        auto* speedRow = new QWidget(&window);
        speedRow->setGeometry(100, 80, 80, 20);
        // The program write checks the first button, and exclusivity releases the third, which the
        // gesture had left down. Neither step may notify.
        std::vector<QToolButton*> speed{toolButton(speedRow, 0, true), toolButton(speedRow, 20, true), toolButton(speedRow, 40, true)};
        auto speedSelection = std::make_shared<TSpeedButtonSelection>(speed);
        rows.push_back({"TSpeedButtonSelection", speedSelection, [speed] { clickButton(speed[2]); },
                        [=] { EXPECT_EQ(speedSelection->getIndex(), 2); }, [=] { speedSelection->setIndex(0); }, false,
                        [=] { EXPECT_EQ(speedSelection->getIndex(), 0); EXPECT_FALSE(speed[2]->isChecked()); }});

        auto* toggleRow = new QWidget(&window);
        toggleRow->setGeometry(100, 100, 80, 20);
        // These buttons are independent: pressing the second must not move the first, and a write
        // to the first leaves the second down.
        std::vector<QToolButton*> toggles{toolButton(toggleRow, 0, false), toolButton(toggleRow, 20, false)};
        auto speedToggles = std::make_shared<TSpeedButtonToggles>(toggles);
        rows.push_back({"TSpeedButtonToggles", speedToggles, [toggles] { clickButton(toggles[1]); },
                        [=] { EXPECT_TRUE(speedToggles->getDown(1)); EXPECT_FALSE(speedToggles->getDown(0)); },
                        [=] { speedToggles->setDown(0, true); }, false, [=] { EXPECT_TRUE(toggles[0]->isChecked()); }});

        auto* push = new QPushButton("p", &window);
        push->setGeometry(200, 60, 60, 20);
        auto trigger = std::make_shared<TButtonTrigger>(push);
        // A trigger holds no value, so its check is empty and there is no program write to test.
        rows.push_back({"TButtonTrigger", trigger, [push] { clickButton(push); }, [] {}, nullptr, false, nullptr});

        auto* colorBox = new TMyColorComboBox(&window);
        colorBox->move(0, 160);
        auto color = std::make_shared<TMyColorComboBoxColor>(colorBox);
        // The gesture opens the list and picks cell 9, which is red. Red sits in the low byte of
        // the colour value, hence 0x0000FF. The ASSERT leaves only this lambda, and the test goes
        // on after it.
        rows.push_back({"TMyColorComboBoxColor", color,
                        [colorBox] {
                            QTest::mouseClick(colorBox, Qt::LeftButton);
                            TMyColorGrid* grid = colorBox->DropDownGrid();
                            ASSERT_TRUE(grid);
                            QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(9).center());
                        },
                        [=] { EXPECT_EQ(color->getColor(), 0x0000FFu); }, [=] { color->setColor(0x00FF00); }, false,
                        [=] { EXPECT_EQ(colorBox->Color(), 0x00FF00u); }});

        auto* combo = new QComboBox(&window);
        combo->setGeometry(150, 160, 100, 22);
        // Made editable on purpose, to show that the adapter's constructor turns it off again.
        combo->setEditable(true);
        auto comboSel = std::make_shared<TComboBoxStringsSelection>(combo);
        EXPECT_FALSE(combo->isEditable());
        // An empty combo box makes the first item added its current one. The selection therefore
        // starts at 0, and one Down key moves it to 1.
        comboSel->addObject("x", 10);
        comboSel->addObject("y", 20);
        rows.push_back({"TComboBoxStringsSelection", comboSel,
                        [combo] { combo->setFocus(); QTest::keyClick(combo, Qt::Key_Down); },
                        [=] { EXPECT_EQ(comboSel->getIndex(), 1); }, [=] { comboSel->setIndex(0); }, false,
                        [=] { EXPECT_EQ(combo->currentIndex(), 0); }});

        auto* list = new QListWidget(&window);
        list->setGeometry(260, 100, 120, 100);
        auto listSel = std::make_shared<TListBoxStringsSelection>(list);
        listSel->addObject("one", 1);
        listSel->addObject("two", 2);
        // Inserting at 0 shifts the two earlier items, so the list reads zero, one, two and every
        // attached number equals its row. Row 1 is selected next, to make the click on row 2 a
        // change.
        listSel->insertObject(0, "zero", 0);
        listSel->setIndex(1);
        // An item view takes mouse input on its viewport, and visualItemRect gives its rectangle
        // in the viewport's coordinates, so the click has to go there and not to the list.
        rows.push_back({"TListBoxStringsSelection", listSel,
                        [list] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center()); },
                        [=] { EXPECT_EQ(listSel->getIndex(), 2); EXPECT_EQ(listSel->getObject(2), QVariant(2)); },
                        [=] { listSel->setIndex(0); }, false, [=] { EXPECT_EQ(list->currentRow(), 0); }});

        FakeFolderView* view = &folder;
        // The fake view calls back for program selections too, so it's up to the adapter to keep
        // its own writes from reaching OnChange.
        auto directory = std::make_shared<TFolderViewDirectory>(view);
        rows.push_back({"TFolderViewDirectory", directory, [view] { view->userSelects("/home/a"); },
                        [=] { EXPECT_EQ(directory->getDirectory(), QStringLiteral("/home/a")); },
                        [=] { directory->setDirectory("/tmp"); }, false, [=] { EXPECT_EQ(view->path, QStringLiteral("/tmp")); }});

        auto* bar = new TMyScrollBar(&window);
        bar->move(0, 200);
        auto range = std::make_shared<TMyScrollBarBoundedRange>(bar);
        // Four pixels from the right edge lies the arrow button, so the click moves the bar one
        // step, from 0 to 1.
        rows.push_back({"TMyScrollBarBoundedRange", range,
                        [bar] { QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 4, bar->height() / 2)); },
                        [=] { EXPECT_EQ(range->getPosition(), 1); }, [=] { range->setPosition(50); }, false,
                        [=] { EXPECT_EQ(bar->Position(), 50); }});

        auto* spin = new TMySpinEdit(&window);
        spin->setGeometry(0, 230, 80, 22);
        auto integer = std::make_shared<TMySpinEditBoundedInteger>(spin);
        // Raises the upper limit so that the later write of 40 lies within the range.
        integer->setMaxValue(100);
        rows.push_back({"TMySpinEditBoundedInteger", integer, [spin] { spin->setFocus(); QTest::keyClick(spin, Qt::Key_Up); },
                        [=] { EXPECT_EQ(integer->getValue(), 1); }, [=] { integer->setValue(40); }, false,
                        [=] { EXPECT_EQ(spin->Value(), 40); }});

        // The window is shown last, with all controls in place, since the clicks and keys need
        // visible widgets. The check below is an EXPECT because a fatal assertion can't be used in
        // a constructor.
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

// Runs the same sequence on every row: a gesture that must notify exactly once, a write that
// notifies only where the row says so, and the same write again, which must stay silent. Handlers
// are set after the harness is built, so the writes made during setup aren't counted.
TEST(ControlAdapters, UserChangesAndProgramWrites)
{
    Harness h;
    for (Row& row : h.rows) {
        SCOPED_TRACE(row.name);
        int calls = 0;
        const I_CtrlInterf* sender = nullptr;
        row.adapter->setOnChange([&](I_CtrlInterf& s) {
            ++calls;
            sender = &s;
        });
        row.userChange();
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(sender);
        // The sender arrives as the base interface, so it's compared through isSame and not by
        // address.
        EXPECT_TRUE(row.adapter->isSame(*sender));
        row.check();
        if (row.programWrite) {
            calls = 0;
            row.programWrite();
            EXPECT_EQ(calls, row.programNotifies ? 1 : 0);
            row.checkWrite();
            // Writing the same value again never notifies.
            calls = 0;
            row.programWrite();
            EXPECT_EQ(calls, 0);
        }
        // The handler refers to locals of this pass, so it has to go before they do. Otherwise a
        // later event on this control would write to dead variables.
        row.adapter->setOnChange({});
    }
}

// Sameness belongs to the adapter and not to the control: two interfaces of one adapter are the
// same, while two adapters on one check box are not.
TEST(ControlAdapters, IsSameAcrossInterfacesAndChangeHandlers)
{
    QWidget window;
    auto* check = new QCheckBox(&window);
    auto a = std::make_shared<TCheckBoxSwitch>(check);
    auto b = std::make_shared<TCheckBoxSwitch>(check);
    std::shared_ptr<I_CtrlSwitch> asSwitch = a;
    std::shared_ptr<I_CtrlInterf> asBase = a;
    EXPECT_TRUE(asSwitch->isSame(*asBase));
    EXPECT_TRUE(asBase->isSame(*asSwitch));
    EXPECT_FALSE(a->isSame(*b));

    int calls = 0;
    // Null entries are skipped. Both adapters watch the same check box, so one toggle gives two
    // calls.
    SetChangeHandlers({a, nullptr, b, nullptr}, [&](I_CtrlInterf&) { ++calls; });
    check->setChecked(true);
    EXPECT_EQ(calls, 2);

    // Operations a kind does not offer.
    auto speed = std::make_shared<TSpeedButtonSelection>(std::vector<QToolButton*>{});
    EXPECT_THROW(speed->getEnabled(), EAbstractError);
    EXPECT_THROW(speed->setVisible(true), EAbstractError);
    EXPECT_EQ(speed->getIndex(), -1);
}

TEST(ControlAdapters, SpeedButtonSelectionReadsTheLowestDownButton)
{
    QWidget row;
    // The buttons aren't exclusive here, so two can be down at once. With 2 and 1 both down the
    // index is 1, and with none down it's -1.
    std::vector<QToolButton*> buttons{toolButton(&row, 0, false), toolButton(&row, 20, false), toolButton(&row, 40, false)};
    TSpeedButtonSelection selection(buttons);
    EXPECT_EQ(selection.getCount(), 3);
    EXPECT_EQ(selection.getIndex(), -1);
    buttons[2]->setChecked(true);
    buttons[1]->setChecked(true);
    EXPECT_EQ(selection.getIndex(), 1);
}

// With three items the switch is on for item 1 alone. No selection, item 0 and item 2 all read as
// off, so off doesn't mean that item 0 is selected.
TEST(ControlAdapters, RadioSwitchReadsOnlyItemOne)
{
    TMyRadioGroup group;
    group.SetItems({"a", "b", "c"});
    TRadioGroupSwitch sw(&group);
    for (int index : {-1, 0, 2})  {
        group.SetItemIndex(index);
        EXPECT_FALSE(sw.getValue()) << index;
    }
    group.SetItemIndex(1);
    EXPECT_TRUE(sw.getValue());
}

// Disabling these controls gives them the button-face colour, and enabling gives back the window
// colour. The adapter touches the colour only when the enabled state really changes, so the second
// enable leaves 0x123456 in place.
TEST(ControlAdapters, ColourRuleOfEditLikeControls)
{
    QWidget window;
    auto* combo = new QComboBox(&window);
    auto* list = new QListWidget(&window);
    auto* spin = new TMySpinEdit(&window);
    const std::vector<std::pair<QWidget*, std::shared_ptr<I_CtrlInterf>>> cases = {
        {combo, std::make_shared<TComboBoxStringsSelection>(combo)},
        {list, std::make_shared<TListBoxStringsSelection>(list)},
        {spin, std::make_shared<TMySpinEditBoundedInteger>(spin)},
    };
    for (const auto& [widget, adapter] : cases) {
        adapter->setEnabled(false);
        EXPECT_FALSE(widget->isEnabled());
        EXPECT_EQ(ControlColor(widget), clBtnFace);
        adapter->setEnabled(true);
        EXPECT_EQ(ControlColor(widget), clWindow);
        // Unchanged state: a colour set meanwhile stays.
        SetControlColor(widget, 0x123456);
        adapter->setEnabled(true);
        EXPECT_EQ(ControlColor(widget), 0x123456u);
        // The low byte is red, so 0x123456 becomes red 0x56, green 0x34 and blue 0x12 in the
        // palette.
        EXPECT_EQ(widget->palette().color(QPalette::Base), QColor(0x56, 0x34, 0x12));
    }

    // The other kinds set Enabled alone.
    auto* check = new QCheckBox(&window);
    TCheckBoxSwitch sw(check);
    sw.setEnabled(false);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(ControlColor(check), clWindow);
}

// Each text is the exact message of the exception. The third case differs from the others: the
// radio group is accepted by the constructor, and only getCount refuses it. The label and the push
// button swap roles, since the trigger refuses the label that the caption adapter accepts below.
TEST(ControlAdapters, RefusedControls)
{
    QWidget window;
    auto* edit = new QLabel(&window);
    auto* push = new QPushButton(&window);
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"TRadioGroupSwitch", [&] { TRadioGroupSwitch a(push); }},
        {"TRadioGroupSelection", [&] { TRadioGroupSelection a(push); }},
        {"TRadioGroupSelection.getCount", [&] { TMyRadioGroup g; TRadioGroupSelection(&g).getCount(); }},
        {"TButtonTrigger.Create", [&] { TButtonTrigger a(edit); }},
        {"TCtrlCaption.Create", [&] { TCtrlCaption a(push); }},
    };
    for (const auto& [text, act] : cases) {
        try {
            act();
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler and fails the test as well.
            ADD_FAILURE() << text << " accepted";
        } catch (const ECtrlInterfException& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(text));
        }
    }
    TCtrlCaption caption(edit);
    caption.setCaption(QStringLiteral("用紙"));
    EXPECT_EQ(edit->text(), QStringLiteral("用紙"));
    EXPECT_EQ(caption.getCaption(), QStringLiteral("用紙"));
}

// Tests both orders of destruction. First the adapters go while their controls live on, and the
// controls must no longer call the handler. Then the controls go first, and the adapters must
// answer without touching them.
TEST(ControlAdapters, FreedAdapterIsUnhookedAndGoneControlIsLeftAlone)
{
    QWidget window;
    auto* check = new QCheckBox(&window);
    auto* bar = new TMyScrollBar(&window);
    FakeFolderView view;
    // Leaving the block releases the last owners of the adapters, so setting a handler must not
    // keep an adapter alive.
    int calls = 0;
    {
        auto sw = std::make_shared<TCheckBoxSwitch>(check);
        auto range = std::make_shared<TMyScrollBarBoundedRange>(bar);
        auto dir = std::make_shared<TFolderViewDirectory>(&view);
        SetChangeHandlers({sw, range, dir}, [&](I_CtrlInterf&) { ++calls; });
    }
    check->setChecked(true);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The bar is stepped with tracking as built and again with it switched on, so a hook left in
    // either mode would show up in the count.
    bar->SetTracking(true);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(view.callback);
    EXPECT_EQ(calls, 0);

    auto* combo = new QComboBox(&window);
    auto comboSel = std::make_shared<TComboBoxStringsSelection>(combo);
    auto viewGone = std::make_unique<FakeFolderView>();
    auto dir = std::make_shared<TFolderViewDirectory>(viewGone.get());
    delete combo;
    viewGone.reset();
    // With the control gone, adding returns -1, the count is 0, a write has no effect and the
    // directory reads as empty.
    EXPECT_EQ(comboSel->addObject("x", 1), -1);
    EXPECT_EQ(comboSel->getCount(), 0);
    dir->setDirectory("/tmp");
    EXPECT_EQ(dir->getDirectory(), QString());
}
