// Scroll bar, spin edit, spin buttons and the radio choices, driven through real widgets.

#include "controls/MyCtrls.h"
#include "controls/MyScrBar.h"
#include "controls/MySpin.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

namespace {

// A style can only place the thumb from a filled-in option, so the bar's whole state is copied
// into one by hand. The rectangle comes back in the bar's own coordinates and has to go through
// ShownBar::inWindow before it can aim a mouse event at the window.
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
    // initFrom copies what any widget has and knows nothing of scroll bars, so the orientation
    // flag in the state is set here; styles may read it beside opt.orientation.
    if (bar.orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
}

// Works as thumbRect does, but asks for the arrow that steps towards the maximum. The result is
// again in the bar's coordinates.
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

// A visible window with a bar in it, for tests that send mouse events to the window, as a user's
// would arrive, and not straight to the bar. The window owns the bar and deletes it.
struct ShownBar {
    QWidget window;
    // Declared after window because its initializer passes the window as parent; members are built
    // in the order of declaration.
    TMyScrollBar* bar = new TMyScrollBar(&window);
    ShownBar()
    {
        window.resize(300, 60);
        bar->setGeometry(10, 10, 240, 18);
        window.show();
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPoint inWindow(QPoint p) const { return bar->mapTo(&window, p); }
};

} // namespace

TEST(MyScrollBar, PositionNeverPassesRangeLessPage)
{
    // Each act runs on a fresh bar with range 100 and page 10, so the highest position it can
    // reach is 100 - 10 = 90.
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
        // The expected numbers in the table hold only for these defaults, so a change to them
        // stops the test here instead of showing up as seven confusing failures.
        ASSERT_EQ(bar.RangeSize(), 100);
        ASSERT_EQ(bar.Page(), 10);
        c.act(bar);
        EXPECT_EQ(bar.Position(), c.expected) << c.name;
    }
}

TEST(MyScrollBar, PageComesWithConstruction)
{
    // The page is fixed by the constructor, and the range size comes with it: 400 for a page of 4,
    // while a page of 0 gives 100.
    TMyScrollBar bar(4, nullptr);
    EXPECT_EQ(bar.Page(), 4);
    EXPECT_EQ(bar.RangeSize(), 400);
    EXPECT_EQ(TMyScrollBar(0, nullptr).RangeSize(), 100);
    // Writing the page at run time throws, and the message is compared word for word. The check
    // after the handler shows that the refused write left the old page of 4 in place.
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
    // windowHandle() is null until the widget has a native window; ShownBar has already shown it,
    // so the handle exists here.
    QWindow* win = shown.window.windowHandle();
    const QPoint start = shown.inWindow(thumbRect(*shown.bar).center());

    // Pressed and released where it began: nothing.
    QTest::mousePress(win, Qt::LeftButton, {}, start);
    // The drag goes 30 pixels out and comes back before the release. The position is again the one
    // last reported, so the release has nothing to tell.
    QTest::mouseMove(win, start + QPoint(30, 0));
    QTest::mouseMove(win, start);
    QTest::mouseRelease(win, Qt::LeftButton, {}, start);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(shown.bar->Position(), 0);

    // Now the thumb is let go 60 pixels further on. The six moves stay silent and the release
    // reports once. The exact position depends on the thumb and groove sizes of the style, so the
    // test asks only that it is above 0.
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
    // With tracking on, a line step and a page step notify at once, without waiting for a release.
    // Jumps to either end and positions set by the program leave the count at 2.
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
    // A click is a press and a release. The press steps the position and the release compares it
    // with the last one reported, so the two clicks report 1 and then 2.
    QTest::mouseClick(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(shown.bar->Position(), 1);
    EXPECT_EQ(spy.count(), 1);
    QTest::mouseClick(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(spy.count(), 2);

    // A press alone moves; the unchanged range does not take the new position as reported.
    QTest::mousePress(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(spy.count(), 2);
    // The press moved the bar to 3 while 2 is still the last reported position. Setting the same
    // range and page again must leave that 2 alone, so that the release still finds a difference
    // and notifies.
    shown.bar->SetRange(100, 10);
    QTest::mouseRelease(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(spy.count(), 3);

    // A real range change does.
    QTest::mousePress(win, Qt::LeftButton, {}, arrow);
    // This press moved the bar to 4. The new range makes 4 the reported position, so the release
    // finds no difference and the count stays at 3.
    shown.bar->SetRange(200, 10);
    QTest::mouseRelease(win, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(spy.count(), 3);
    // Four presses of one step each. The releases have to follow at once, because Qt repeats the
    // step while an arrow is held down.
    EXPECT_EQ(shown.bar->Position(), 4);
}

TEST(MyScrollBar, KeyStepsNotifyWhenTheKeyIsReleased)
{
    ShownBar shown;
    shown.bar->SetLargeChange(7);
    QSignalSpy spy(shown.bar, &TMyScrollBar::changed);
    shown.bar->setFocus();
    // Two presses without a release between them stand for a held key: 2 * 7 = 14, and nothing is
    // reported until the key goes up.
    QTest::keyPress(shown.bar, Qt::Key_PageDown);
    QTest::keyPress(shown.bar, Qt::Key_PageDown, {}, -1);
    EXPECT_EQ(shown.bar->Position(), 14);
    EXPECT_EQ(spy.count(), 0) << "notified while the key is held";
    QTest::keyRelease(shown.bar, Qt::Key_PageDown);
    EXPECT_EQ(spy.count(), 1);
    // keyClick also releases the key, so the jump to 90 is reported straight away.
    QTest::keyClick(shown.bar, Qt::Key_End);
    EXPECT_EQ(shown.bar->Position(), 90);
    EXPECT_EQ(spy.count(), 2);
}

// A tall bar is painted in bands; it looks exactly like a plain scroll bar of the same state,
// whole and when only a part of it is repainted.
TEST(MyScrollBar, TallBarLooksLikeAPlainOne)
{
    QWidget window;
    window.resize(120, 400);
    auto* bar = new TMyScrollBar(8, &window);
    bar->SetKind(Qt::Vertical);
    bar->setGeometry(10, 10, 18, 315);
    bar->SetLargeChange(8);
    auto* plain = new QScrollBar(Qt::Vertical, &window);
    plain->setGeometry(60, 10, 18, 315);
    plain->setFocusPolicy(bar->focusPolicy());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const int position : {0, 1, 97, 191, 792}) {
        SCOPED_TRACE(position);
        bar->SetPosition(position);
        // The plain bar takes over the range, page and value of the tested one in each round, so
        // only the painting can differ. The range goes first because setValue cuts the value to
        // the range in force.
        plain->setRange(bar->minimum(), bar->maximum());
        plain->setPageStep(bar->pageStep());
        plain->setValue(bar->value());
        const QImage whole = bar->grab().toImage();
        EXPECT_EQ(whole, plain->grab().toImage());
        // On the screen, after a repaint of a region that cuts across the bands.
        bar->repaint(QRegion(0, 30, 18, 150) + QRegion(0, 250, 18, 40));
        // repaint() paints at once, where update() would wait for the event loop, which does not
        // run before the picture is taken. Both bars are then cut out of the same picture.
        plain->repaint();
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_EQ(shot.copy(QRect(bar->pos(), bar->size())), shot.copy(QRect(plain->pos(), plain->size())));
    }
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

    // Values set by the program are cut to the range, 70 to 50, but do not notify.
    spin->SetValue(7);
    spin->SetValue(70);
    EXPECT_EQ(spin->Value(), 50);
    EXPECT_EQ(spy.count(), 0) << "program writes notify";

    spin->setFocus();
    // With the old text selected, the typed digits replace it; otherwise they would be added to
    // the 50 already there.
    spin->lineEdit()->selectAll();
    QTest::keyClicks(spin->lineEdit(), "12");
    EXPECT_EQ(spy.count(), 0) << "typing notifies before leaving";
    other->setFocus();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spin->Value(), 12);

    // Each step notifies by itself: 1 from leaving the field plus 3 steps makes 4, and 12 + 3 =
    // 15.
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
    // Text is put right when the focus leaves: nothing usable becomes the minimum, and a number
    // outside the range becomes the nearer end, so 99 in 1 to 10 gives 10 and -4 gives 1.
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
        // Empties the field first, so the row that types nothing really leaves with an empty text.
        QTest::keyClick(spin->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(spin->lineEdit(), c.typed);
        other->setFocus();
        EXPECT_EQ(spin->lineEdit()->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(spin->Value(), c.value) << c.typed;
        // One notification per row, also for the last one, where deleting the old text is the only
        // edit.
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
    // Letters and the space are refused one by one as they are typed, but the sign passes even
    // after the digits. The text need not be a number until the field is left.
    EXPECT_EQ(spin.lineEdit()->text(), QStringLiteral("12+"));

    // Puts 5 in place of the unfinished "12+", the value that both refusals below must leave
    // unchanged.
    spin.SetValue(5);
    spin.setReadOnly(true);
    QSignalSpy spy(&spin, &TMySpinEdit::changed);
    spin.stepBy(1);
    EXPECT_EQ(spin.Value(), 5);
    EXPECT_EQ(spy.count(), 0);

    // Read-only is lifted first so that the editor flag alone explains the refusal. It blocks
    // erasing as well as typing.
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
    // The two buttons share one row of pixels: the upper one covers rows 0 to 11 and the lower one
    // starts at 11, so 12 + 14 is one more than the height of 25.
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
    // The mouse click left the lower button as the focused one. Up clicks the upper button and
    // makes it the focused one, so the Space that follows clicks it a second time.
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
    // No button has order number 5, so the choice is cleared and ItemIndex reports -1.
    // TMyRadioGroup behaves differently and takes its last item.
    box->SetItemIndex(5);
    EXPECT_EQ(box->ItemIndex(), -1);
    EXPECT_FALSE(first->isChecked());
    EXPECT_FALSE(second->isChecked());

    QSignalSpy spy(box, &TMyGroupBox::clicked);
    // Aims at the left end, where the circle is. A radio button takes clicks only on its circle
    // and label, so the middle of a wide one may miss.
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

    // The number of columns is kept between 1 and 16.
    group.SetColumns(0);
    EXPECT_EQ(group.Columns(), 1);
    group.SetColumns(40);
    EXPECT_EQ(group.Columns(), 16);

    group.SetItemIndex(3);
    // An index past the end selects the last item, here 4 of 0 to 4. Shortening the list to two
    // items below does the same and moves the choice from 4 to 1; only -1 clears it.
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

namespace {
// A glyph of 8 x 8 pictures side by side, each one colour: red, green, blue, magenta.
QPixmap glyphOf(int pictures)
{
    // The colour table has four entries, so pictures must not be more than 4. The fills cover the
    // whole pixmap, which starts with undefined contents.
    QPixmap glyph(8 * pictures, 8);
    QPainter p(&glyph);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::magenta};
    for (int i = 0; i < pictures; ++i)
        p.fillRect(i * 8, 0, 8, 8, colours[i]);
    return glyph;
}

// The picture's colour at the button's centre, named by its strong channels (the style may tint
// it slightly).
QString centreOf(QWidget* w)
{
    const QImage image = w->grab().toImage();
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    QString name;
    // A channel counts as strong above 160. Red gives "r", magenta "rb" and white "rgb"; a dark
    // colour gives an empty name.
    if (c.red() > 160) name += QLatin1Char('r');
    if (c.green() > 160) name += QLatin1Char('g');
    if (c.blue() > 160) name += QLatin1Char('b');
    return name;
}
} // namespace

TEST(MySpinButton, GlyphPicturesFollowTheButtonState)
{
    QWidget window;
    auto* spin = new TMySpinButton(&window);
    spin->resize(30, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QToolButton* up = spin->UpButton();

    // pictures is how many the pixmap really holds, count is what the button is told. They differ
    // only in the last row, where 9 is cut to 4 and the third picture, blue, is still found for
    // the pressed state.
    const struct {
        int pictures, count;
        const char* normal;
        const char* pressed;
    } cases[] = {
        {2, 2, "r", "r"},   // no pressed picture: the pressed state shows the normal one
        {3, 3, "r", "b"},   // the third picture is the pressed one
        {4, 4, "r", "b"},
        {4, 9, "r", "b"},   // kept to 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        spin->SetUpGlyph(glyphOf(c.pictures));
        spin->SetUpNumGlyphs(c.count);
        EXPECT_EQ(centreOf(up), QLatin1String(c.normal));
        // The button is held down while its picture is taken, and released before the next row
        // looks at the normal state.
        QTest::mousePress(up, Qt::LeftButton);
        EXPECT_EQ(centreOf(up), QLatin1String(c.pressed));
        QTest::mouseRelease(up, Qt::LeftButton);
    }
    EXPECT_EQ(spin->UpNumGlyphs(), 4);

    // The second picture is the disabled one.
    spin->SetUpGlyph(glyphOf(2));
    spin->SetUpNumGlyphs(2);
    // Disabling the whole control disables its buttons too, and the upper one changes from red to
    // the green second picture.
    spin->setEnabled(false);
    EXPECT_EQ(centreOf(up), QStringLiteral("g"));
    spin->setEnabled(true);

    // No picture puts the built-in arrow back with a count of one; the other button is untouched.
    spin->SetDownGlyph(glyphOf(4));
    spin->SetDownNumGlyphs(4);
    // The lower button has its own four pictures by now, so the checks below can tell whether
    // clearing the upper glyph also reset the count or picture of the lower one.
    spin->SetUpGlyph({});
    EXPECT_EQ(spin->UpNumGlyphs(), 1);
    EXPECT_NE(centreOf(up), QStringLiteral("r"));
    EXPECT_EQ(spin->DownNumGlyphs(), 4);
    EXPECT_EQ(centreOf(spin->DownButton()), QStringLiteral("r"));
}

TEST(MySpinButton, FocusMarkOnTheFocusedButtonOnly)
{
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* spin = new TMySpinButton(&window);
    spin->setGeometry(0, 40, 40, 50);
    window.show();
    // Waits for an active window, not just a visible one, because a widget has the keyboard focus
    // only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    other->setFocus();
    // Reference pictures, taken while the line edit has the focus and neither button shows the
    // mark. The upper button is the focused one at the start.
    const QImage upPlain = spin->UpButton()->grab().toImage();
    const QImage downPlain = spin->DownButton()->grab().toImage();

    spin->setFocus();
    ASSERT_TRUE(spin->hasFocus());
    EXPECT_NE(spin->UpButton()->grab().toImage(), upPlain) << "the focused button shows the mark";
    EXPECT_EQ(spin->DownButton()->grab().toImage(), downPlain);

    // The key is pressed and released before the pictures are taken, so they differ from the
    // references by the mark and not by a pressed look.
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(spin->UpButton()->grab().toImage(), upPlain) << "the mark moves with the focused button";
    EXPECT_NE(spin->DownButton()->grab().toImage(), downPlain);

    other->setFocus();
    EXPECT_EQ(spin->DownButton()->grab().toImage(), downPlain) << "losing the focus takes the mark away";
}

namespace {
// Lets a test switch the permission to change the choice on and off while the group is in use.
class ReadOnlyRadioGroup : public TMyRadioGroup {
public:
    bool modifiable = true;
    bool CanModify() const override { return modifiable; }
};
} // namespace

TEST(MyRadioGroup, ButtonsAskTheGroupBeforeChanging)
{
    QWidget window;
    // The class declares no constructor and so has only the default one; the parent is set
    // afterwards, and from then on the window owns the group.
    auto* group = new ReadOnlyRadioGroup;
    group->setParent(&window);
    group->resize(200, 100);
    group->SetItems({"a", "b", "c"});
    group->SetItemIndex(0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy clicks(group, &TMyRadioGroup::clicked);
    TGroupButton* second = group->Buttons()[1];
    const QPoint onCircle(5, second->height() / 2);

    // Keys reach the group first; a key it takes never reaches the button.
    QList<int> seen;
    bool takeSpace = true;
    // The handler notes each key and, while takeSpace is set, accepts Space. The accepted event is
    // how the group says it has used the key, and the button then does not act on it.
    QObject::connect(group, &TMyRadioGroup::keyPressed, group, [&](QKeyEvent* e) {
        seen << e->key();
        if (takeSpace && e->key() == Qt::Key_Space)
            e->accept();
    });
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Space);
    // keyClick sends a press and a release, but only the press is reported to the group.
    EXPECT_EQ(seen, QList<int>({Qt::Key_Space}));
    EXPECT_EQ(group->ItemIndex(), 0);
    EXPECT_EQ(clicks.count(), 0);
    // From here on Space gets past the handler, so CanModify alone decides whether the button may
    // change.
    takeSpace = false;

    // A read-only group keeps its choice against clicks and Space, and hears no click.
    group->modifiable = false;
    QTest::mouseClick(second, Qt::LeftButton, {}, onCircle);
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_EQ(group->ItemIndex(), 0);
    EXPECT_FALSE(second->isChecked());
    EXPECT_TRUE(group->Buttons()[0]->isChecked());
    EXPECT_EQ(clicks.count(), 0);

    // The same key on the same button now works, which shows that the permission is asked for at
    // each attempt and not remembered.
    group->modifiable = true;
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_EQ(group->ItemIndex(), 1);
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(group->Buttons()[0]->isChecked());
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(group->Buttons()[2], Qt::LeftButton, {}, onCircle);
    EXPECT_EQ(group->ItemIndex(), 2);
    EXPECT_EQ(clicks.count(), 2);
    // Three Space presses reached the handler: the one it took, the one refused by the read-only
    // group and the one that chose the button. The mouse clicks add none.
    EXPECT_EQ(seen.count(Qt::Key_Space), 3);
}
