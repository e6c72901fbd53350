// Scroll bar, spin edit, spin buttons and the radio choices, driven through real widgets.

#include "controls/MyCtrls.h"
#include "controls/MyScrBar.h"
#include "controls/MySpin.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

namespace {

QRect thumbRect(TMyScrollBar& bar)
{
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar.orientation();
    opt.minimum = bar.minimum();
    opt.maximum = bar.maximum();
    opt.sliderPosition = bar.sliderPosition();
    opt.sliderValue = bar.value();
    opt.singleStep = bar.singleStep();
    opt.pageStep = bar.pageStep();
    opt.upsideDown = bar.invertedAppearance();
    if (bar.orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
}

QRect addLineRect(TMyScrollBar& bar)
{
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar.orientation();
    opt.minimum = bar.minimum();
    opt.maximum = bar.maximum();
    opt.sliderPosition = bar.sliderPosition();
    opt.sliderValue = bar.value();
    opt.singleStep = bar.singleStep();
    opt.pageStep = bar.pageStep();
    if (bar.orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddLine, &bar);
}

struct ShownBar {
    QWidget window;
    TMyScrollBar* bar = new TMyScrollBar(&window);
    ShownBar()
    {
        window.resize(300, 60);
        bar->setGeometry(10, 10, 240, 18);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPoint inWindow(QPoint p) const { return bar->mapTo(&window, p); }
};

} // namespace

TEST(MyScrollBar, PositionNeverPassesRangeLessPage)
{
    struct Case { const char* name; std::function<void(TMyScrollBar&)> act; int expected; };
    const std::vector<Case> cases = {
        {"bottom command", [](TMyScrollBar& b) { b.triggerAction(QAbstractSlider::SliderToMaximum); }, 90},
        {"page steps past the end",
         [](TMyScrollBar& b) { b.SetLargeChange(7); for (int i = 0; i < 20; ++i) b.triggerAction(QAbstractSlider::SliderPageStepAdd); }, 90},
        {"line step from 89", [](TMyScrollBar& b) { b.SetSmallChange(5); b.SetPosition(89); b.triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 90},
        {"program position 95", [](TMyScrollBar& b) { b.SetPosition(95); }, 90},
        {"page step uses LargeChange, not the page",
         [](TMyScrollBar& b) { b.SetLargeChange(3); b.triggerAction(QAbstractSlider::SliderPageStepAdd); }, 3},
        {"line back below 0", [](TMyScrollBar& b) { b.SetPosition(1); b.SetSmallChange(4); b.triggerAction(QAbstractSlider::SliderSingleStepSub); }, 0},
        {"page larger than the range", [](TMyScrollBar& b) { b.SetRange(5, 10); b.triggerAction(QAbstractSlider::SliderToMaximum); }, 0},
    };
    for (const Case& c : cases) {
        TMyScrollBar bar;
        ASSERT_EQ(bar.RangeSize(), 100);
        ASSERT_EQ(bar.Page(), 10);
        c.act(bar);
        EXPECT_EQ(bar.Position(), c.expected) << c.name;
    }
}

TEST(MyScrollBar, PageComesWithConstruction)
{
    TMyScrollBar bar(4, nullptr);
    EXPECT_EQ(bar.Page(), 4);
    EXPECT_EQ(bar.RangeSize(), 400);
    EXPECT_EQ(TMyScrollBar(0, nullptr).RangeSize(), 100);
    try {
        bar.SetPage(5);
        FAIL() << "page write accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TMyScrollBar.Pageプロパティへの書き込みはデザイン時以外はできません"));
    }
    EXPECT_EQ(bar.Page(), 4);
}

TEST(MyScrollBar, UntrackedDragNotifiesOnceAtRelease)
{
    ShownBar shown;
    QSignalSpy spy(shown.bar, &TMyScrollBar::changed);
    QWindow* win = shown.window.windowHandle();
    const QPoint start = shown.inWindow(thumbRect(*shown.bar).center());

    // Pressed and released where it began: nothing.
    QTest::mousePress(win, Qt::LeftButton, {}, start);
    QTest::mouseMove(win, start + QPoint(30, 0));
    QTest::mouseMove(win, start);
    QTest::mouseRelease(win, Qt::LeftButton, {}, start);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(shown.bar->Position(), 0);

    QTest::mousePress(win, Qt::LeftButton, {}, start);
    for (int dx = 10; dx <= 60; dx += 10)
        QTest::mouseMove(win, start + QPoint(dx, 0));
    EXPECT_EQ(spy.count(), 0) << "notified while dragging";
    QTest::mouseRelease(win, Qt::LeftButton, {}, start + QPoint(60, 0));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_GT(shown.bar->Position(), 0);
}

TEST(MyScrollBar, TrackingNotifiesEveryStepButNotTheEnds)
{
    TMyScrollBar bar;
    bar.SetTracking(true);
    QSignalSpy spy(&bar, &TMyScrollBar::changed);
    bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(spy.count(), 2);
    bar.triggerAction(QAbstractSlider::SliderToMaximum);
    bar.triggerAction(QAbstractSlider::SliderToMinimum);
    bar.SetPosition(40);
    EXPECT_EQ(spy.count(), 2);
}

TEST(MyScrollBar, ArrowClicksNotifyAtReleaseAndSameRangeKeepsLastReported)
{
    ShownBar shown;
    QSignalSpy spy(shown.bar, &TMyScrollBar::changed);
    QWindow* win = shown.window.windowHandle();
    const QPoint arrow = shown.inWindow(addLineRect(*shown.bar).center());
    QTest::mouseClick(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(shown.bar->Position(), 1);
    EXPECT_EQ(spy.count(), 1);
    QTest::mouseClick(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(spy.count(), 2);

    // A press alone moves; the unchanged range does not take the new position as reported.
    QTest::mousePress(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(spy.count(), 2);
    shown.bar->SetRange(100, 10);
    QTest::mouseRelease(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(spy.count(), 3);

    // A real range change does.
    QTest::mousePress(win, Qt::LeftButton, {}, arrow);
    shown.bar->SetRange(200, 10);
    QTest::mouseRelease(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(shown.bar->Position(), 4);
}

TEST(MyScrollBar, KeyStepsNotifyWhenTheKeyIsReleased)
{
    ShownBar shown;
    shown.bar->SetLargeChange(7);
    QSignalSpy spy(shown.bar, &TMyScrollBar::changed);
    shown.bar->setFocus();
    QTest::keyPress(shown.bar, Qt::Key_PageDown);
    QTest::keyPress(shown.bar, Qt::Key_PageDown, {}, -1);
    EXPECT_EQ(shown.bar->Position(), 14);
    EXPECT_EQ(spy.count(), 0) << "notified while the key is held";
    QTest::keyRelease(shown.bar, Qt::Key_PageDown);
    EXPECT_EQ(spy.count(), 1);
    QTest::keyClick(shown.bar, Qt::Key_End);
    EXPECT_EQ(shown.bar->Position(), 90);
    EXPECT_EQ(spy.count(), 2);
}

TEST(MySpinEdit, NotifiesOnStepsAndTypedTextOnly)
{
    QWidget window;
    auto* spin = new TMySpinEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    spin->SetMinValue(0);
    spin->SetMaxValue(50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy spy(spin, &TMySpinEdit::changed);

    spin->SetValue(7);
    spin->SetValue(70);
    EXPECT_EQ(spin->Value(), 50);
    EXPECT_EQ(spy.count(), 0) << "program writes notify";

    spin->setFocus();
    spin->lineEdit()->selectAll();
    QTest::keyClicks(spin->lineEdit(), "12");
    EXPECT_EQ(spy.count(), 0) << "typing notifies before leaving";
    other->setFocus();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spin->Value(), 12);

    for (int i = 0; i < 3; ++i)
        spin->stepBy(1);
    EXPECT_EQ(spy.count(), 4);
    EXPECT_EQ(spin->Value(), 15);

    // Leaving without typing after the steps: nothing more.
    spin->setFocus();
    other->setFocus();
    EXPECT_EQ(spy.count(), 4);
}

TEST(MySpinEdit, LeavingRepairsText)
{
    struct Case { int min, max; const char* typed; const char* shown; int value; };
    const Case cases[] = {
        {1, 10, "abc", "1", 1},
        {1, 10, "99", "10", 10},
        {1, 10, "-4", "1", 1},
        {1, 0, "-123456", "-123456", -123456},   // maximum below minimum: anything goes
        {1, 0, "999999", "999999", 999999},
        {5, 9, "", "5", 5},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* spin = new TMySpinEdit(&window);
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        spin->SetMinValue(c.min);
        spin->SetMaxValue(c.max);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QSignalSpy spy(spin, &TMySpinEdit::changed);
        spin->setFocus();
        spin->lineEdit()->selectAll();
        QTest::keyClick(spin->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(spin->lineEdit(), c.typed);
        other->setFocus();
        EXPECT_EQ(spin->lineEdit()->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(spin->Value(), c.value) << c.typed;
        EXPECT_EQ(spy.count(), 1) << c.typed;
    }
}

TEST(MySpinEdit, RefusedCharactersAndReadOnlySteps)
{
    TMySpinEdit spin;
    spin.SetMaxValue(100);
    spin.show();
    spin.lineEdit()->clear();
    QTest::keyClicks(spin.lineEdit(), "1a2 x+");
    EXPECT_EQ(spin.lineEdit()->text(), QStringLiteral("12+"));

    spin.SetValue(5);
    spin.setReadOnly(true);
    QSignalSpy spy(&spin, &TMySpinEdit::changed);
    spin.stepBy(1);
    EXPECT_EQ(spin.Value(), 5);
    EXPECT_EQ(spy.count(), 0);

    spin.setReadOnly(false);
    spin.SetEditorEnabled(false);
    spin.lineEdit()->setFocus();
    QTest::keyClicks(spin.lineEdit(), "7");
    QTest::keyClick(spin.lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(spin.lineEdit()->text(), QStringLiteral("5"));
}

TEST(MySpinButton, LayoutAndKeys)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* spin = new TMySpinButton(&window);
    spin->move(0, 40);
    EXPECT_EQ(spin->size(), QSize(20, 25));
    EXPECT_EQ(spin->UpButton()->geometry(), QRect(0, 0, 20, 12));
    EXPECT_EQ(spin->DownButton()->geometry(), QRect(0, 11, 20, 14));
    spin->SetFocusControl(edit);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QSignalSpy up(spin, &TMySpinButton::upClick);
    QSignalSpy down(spin, &TMySpinButton::downClick);
    QTest::mouseClick(spin->DownButton(), Qt::LeftButton);
    EXPECT_EQ(down.count(), 1);
    EXPECT_TRUE(edit->hasFocus()) << "the press hands the focus to the focus control";
    EXPECT_EQ(spin->FocusedButton(), spin->DownButton());

    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Space);
    EXPECT_EQ(up.count(), 2);
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(down.count(), 2);
}

TEST(MyGroupBox, ItemIndexFollowsOrderNumbers)
{
    QWidget window;
    auto* box = new TMyGroupBox(&window);
    box->resize(200, 100);
    auto* first = new TMyRadioButton(0, QStringLiteral("a"), box);
    auto* second = new TMyRadioButton(1, QStringLiteral("b"), box);
    second->move(0, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    box->SetItemIndex(1);
    EXPECT_TRUE(second->isChecked());
    box->SetItemIndex(5);
    EXPECT_EQ(box->ItemIndex(), -1);
    EXPECT_FALSE(first->isChecked());
    EXPECT_FALSE(second->isChecked());

    QSignalSpy spy(box, &TMyGroupBox::clicked);
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(5, first->height() / 2));
    EXPECT_EQ(box->ItemIndex(), 0);
    EXPECT_EQ(spy.count(), 1);
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(5, first->height() / 2));
    EXPECT_TRUE(first->isChecked()) << "a click never unchecks";
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, second->height() / 2));
    EXPECT_EQ(box->ItemIndex(), 1);
    EXPECT_FALSE(first->isChecked());

    box->setEnabled(false);
    EXPECT_FALSE(first->isEnabled());
}

TEST(MyRadioGroup, FiveItemsInTwoColumns)
{
    TMyRadioGroup group;
    group.resize(210, 105);
    group.SetColumns(2);
    group.SetItems({"a", "b", "c", "d", "e"});
    ASSERT_EQ(group.Buttons().size(), 5u);
    // rows 3; column width (210 - 10) / 2 = 100; row height 100 / 3 = 33; top (100 % 3) / 2 + 2 = 2
    const QRect expected[] = {{8, 2, 100, 33}, {8, 35, 100, 33}, {8, 68, 100, 33}, {108, 2, 100, 33}, {108, 35, 100, 33}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(group.Buttons()[size_t(i)]->geometry(), expected[i]) << i;

    group.SetColumns(0);
    EXPECT_EQ(group.Columns(), 1);
    group.SetColumns(40);
    EXPECT_EQ(group.Columns(), 16);

    group.SetItemIndex(3);
    group.SetItemIndex(9);
    EXPECT_EQ(group.ItemIndex(), 4);
    EXPECT_TRUE(group.Buttons()[4]->isChecked());
    EXPECT_FALSE(group.Buttons()[3]->isChecked());
    group.SetItems({"a", "b"});
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_TRUE(group.Buttons()[1]->isChecked());
    group.SetItemIndex(-1);
    EXPECT_FALSE(group.Buttons()[1]->isChecked());
}
