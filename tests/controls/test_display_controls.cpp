// Gauge, navigator and image button.

#include "controls/MyGauge.h"
#include "controls/MyImgBtn.h"
#include "controls/MyNavi.h"
#include "platform/CanvasTypes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

TEST(MyGauge, Text)
{
    // Text is not limited to 100 percent, unlike the bar. Rounding may carry into a new digit, as
    // 99.96 with one decimal gives "100.0%", and a negative number of decimals counts as 0.
    const struct { long double value; int figures; const char* text; } cases[] = {
        {0, 0, "0%"}, {50, 0, "50%"}, {150, 0, "150%"}, {1234.5L, 1, "1,234.5%"}, {1234567.891L, 2, "1,234,567.89%"},
        {-1234, 0, "-1,234%"}, {99.96L, 1, "100.0%"}, {12, -3, "12%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMyGauge::GaugeText(c.value, c.figures), QString::fromLatin1(c.text)) << c.text;
}

TEST(MyGauge, BarPixels)
{
    TMyGauge gauge;
    gauge.resize(100, 20);
    // Without text, the pixel row read below holds nothing but bar, background and border colours.
    gauge.SetShowText(false);
    gauge.SetForeColor(makeColorRef(0, 0, 255));
    gauge.SetBackColor(makeColorRef(255, 255, 255));
    const QColor fore(0, 0, 255), back(255, 255, 255), border(0, 0, 0);
    // Paint area x 1..98; w = 99; at 50 percent the bar ends before x = round(49.5) = 50.
    const struct { long double value; int lastFore; } cases[] = {
        {50, 49}, {150, 98}, {100, 98}, {0, 0}, {-20, 0}, {1.0e300L, 98}, {-1.0e300L, 0},
    };
    for (const auto& c : cases) {
        gauge.SetValue(c.value);
        const QImage image = gauge.Render();
        EXPECT_EQ(image.pixelColor(0, 10), border);
        EXPECT_EQ(image.pixelColor(99, 10), border);
        EXPECT_EQ(image.pixelColor(50, 0), border);
        for (int x = 1; x <= 98; ++x)
            ASSERT_EQ(image.pixelColor(x, 10), x <= c.lastFore ? fore : back) << double(c.value) << " x " << x;
    }
    // With no border the bar also covers the corner pixel that was border before.
    gauge.SetBorderSingle(false);
    gauge.SetValue(100);
    EXPECT_EQ(gauge.Render().pixelColor(0, 0), fore);
}

TEST(MyGauge, TextIsInvertedOverTheBar)
{
    TMyGauge gauge;
    gauge.resize(200, 30);
    // By the same sum as in the bar test, the bar ends before round(199 * 0.5) = 100. The loops
    // below leave out column 100 at the edge.
    gauge.SetValue(50);
    const QImage image = gauge.Render();
    // Over the black bar the text shows light, over the white rest it shows dark.
    int lightOnLeft = 0, darkOnRight = 0;
    for (int y = 1; y < 29; ++y)
        for (int x = 1; x < 199; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (x < 100 && c.lightness() > 128)
                ++lightOnLeft;
            if (x >= 101 && c.lightness() < 128)
                ++darkOnRight;
        }
    // The exact number of text pixels depends on the font, so a small minimum is enough to prove
    // that text is drawn on both sides.
    EXPECT_GT(lightOnLeft, 5);
    EXPECT_GT(darkOnRight, 5);
}

TEST(MyNavigator, LayoutOfVisibleButtons)
{
    QWidget window;
    window.resize(400, 100);
    TMyNavigator& nav = *new TMyNavigator(&window);
    // Neighbouring buttons share one border column, so ten buttons of 25 pixels take 10 * 24 + 1 =
    // 241.
    EXPECT_EQ(nav.size(), QSize(241, 25));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    nav.SetVisibleButtons(NavigateSet({nbFirst, nbPrior, nbNext, nbLast}));
    nav.resize(100, 25);
    // A free navigator shrinks to a width its buttons fill evenly: (100 - 1) / 4 gives 24 whole
    // pixels each, and 4 * 24 + 1 = 97.
    EXPECT_EQ(nav.width(), 97);
    const int xs[] = {0, 24, 48, 72};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(nav.Button(TNavigateBtn(i))->geometry(), QRect(xs[i], 0, 25, 25)) << i;
    // Buttons that are not visible are parked beyond the right edge.
    EXPECT_GE(nav.Button(nbInsert)->x(), 97);

    // Too narrow: raised to the buttons' minimum; too low: raised to 18.
    nav.resize(10, 5);
    EXPECT_EQ(nav.size(), QSize(4 * 19 + 1, 18));

    // Placed by a layout: the width stays and the spare pixels are spread from the middle.
    nav.SetAligned(true);
    // 102 pixels over four buttons give 25 each with 2 left over, which go to some of the buttons
    // instead of being cut from the width.
    nav.resize(103, 25);
    EXPECT_EQ(nav.width(), 103);
    int total = 0;
    // Each width counts without its shared column, and the one column that nobody shares is added
    // back at the end.
    for (int i = 0; i < 4; ++i)
        total += nav.Button(TNavigateBtn(i))->width() - 1;
    EXPECT_EQ(total + 1, 103);
    EXPECT_EQ(nav.Button(nbLast)->geometry().right(), 102);
}

TEST(MyNavigator, ButtonsAreMadeWhenShownOrAskedFor)
{
    // Counts the child buttons directly, because asking through Button() would make a missing one
    // and change the count.
    const auto made = [](const TMyNavigator& nav) { return nav.findChildren<QToolButton*>().size(); };
    TMyNavigator all;
    all.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&all));
    EXPECT_EQ(made(all), 10);

    TMyNavigator nav;
    nav.SetVisibleButtons(NavigateSet({nbFirst, nbPrior, nbNext, nbLast}));
    // nbDelete is enabled although it is not visible. The navigator must remember this for a
    // button that does not exist yet.
    nav.SetEnabledButtons(NavigateSet({nbNext, nbDelete}));
    nav.SetHints({"a", "b", "c", "d", "e", "f"});
    // Setting visibility, enabling and hints makes no button; the first show does, and then only
    // for the visible ones.
    EXPECT_EQ(made(nav), 0);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    EXPECT_EQ(made(nav), 4);
    EXPECT_TRUE(nav.Button(nbNext)->isEnabled());
    EXPECT_FALSE(nav.Button(nbFirst)->isEnabled());
    EXPECT_EQ(nav.Button(nbLast)->toolTip(), QStringLiteral("d"));

    // One asked for while hidden takes the state set before it was made.
    QAbstractButton* del = nav.Button(nbDelete);
    // The call to Button() made exactly one more button, outside the visible area.
    EXPECT_EQ(made(nav), 5);
    EXPECT_FALSE(del->isVisible());
    EXPECT_GT(del->x(), nav.width());
    EXPECT_TRUE(del->isEnabled());
    EXPECT_EQ(del->toolTip(), QStringLiteral("f"));
    EXPECT_FALSE(nav.Button(nbInsert)->isEnabled());

    // Shown later, buttons lie under the ones after them, as if all were made in order.
    nav.SetVisibleButtons(NavigateSet({nbFirst, nbPrior, nbNext, nbLast, nbEdit, nbRefresh}));
    // nbPost is made or shown here after nbEdit and nbRefresh are already in place, so its
    // stacking position cannot simply follow the order of creation.
    nav.SetVisibleButtons(NavigateSet({nbFirst, nbPrior, nbNext, nbLast, nbPost, nbEdit, nbRefresh}));
    EXPECT_TRUE(nav.Button(nbPost)->isVisible());
    EXPECT_EQ(nav.Button(nbPost)->x(), nav.Button(nbEdit)->geometry().right());
    nav.Button(nbCancel);  // the last one not made yet
    // Qt keeps child widgets in stacking order, lowest first. The list is taken once all the
    // buttons compared are made, since a button made later would be missing and give index -1.
    const QObjectList order = nav.children();
    // The pairs rely on the button constants being consecutive, so b + 1 names the next button.
    for (TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost})
        EXPECT_LT(order.indexOf(nav.Button(b)), order.indexOf(nav.Button(TNavigateBtn(b + 1)))) << b;
    nav.SetHints({});
    EXPECT_EQ(nav.Button(nbFirst)->toolTip(), QString());
}

TEST(MyNavigator, ClicksKeysAndHints)
{
    TMyNavigator nav;
    nav.setFocusPolicy(Qt::StrongFocus);
    nav.SetVisibleButtons(NavigateSet({nbFirst, nbPrior, nbNext, nbLast}));
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    // The spy stores signal arguments as QVariant, which is why the button is read back through
    // value<TNavigateBtn>().
    QSignalSpy spy(&nav, &TMyNavigator::clicked);
    QTest::mouseClick(nav.Button(nbNext), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<TNavigateBtn>(), nbNext);
    // A click also moves the navigator's inner focus to the clicked button, while the keyboard
    // focus belongs to the navigator itself. The key presses below start from there.
    EXPECT_EQ(nav.FocusedButton(), nbNext);
    EXPECT_TRUE(nav.hasFocus());

    QTest::keyClick(&nav, Qt::Key_Right);
    QTest::keyClick(&nav, Qt::Key_Right);  // stays at the last visible button
    EXPECT_EQ(nav.FocusedButton(), nbLast);
    QTest::keyClick(&nav, Qt::Key_Space);
    EXPECT_EQ(spy.at(1).at(0).value<TNavigateBtn>(), nbLast);
    // This disables nbLast, which still has the inner focus, so Space must send nothing and the
    // count stays at 2.
    nav.SetEnabledButtons(NavigateSet({nbFirst}));
    QTest::keyClick(&nav, Qt::Key_Space);
    EXPECT_EQ(spy.count(), 2);

    // An empty hint gives no tooltip, and a list shorter than the number of buttons is allowed.
    nav.SetHints({"a", "", "c"});
    EXPECT_EQ(nav.Button(nbFirst)->toolTip(), QStringLiteral("a"));
    EXPECT_EQ(nav.Button(nbPrior)->toolTip(), QString());
    nav.SetHints({});
    EXPECT_EQ(nav.Button(nbNext)->toolTip(), QString());
}

TEST(MyImageButton, ThumbnailFitting)
{
    // The arguments are picture width, picture height, height limit and width limit. The height is
    // fitted first: 400 x 100 at height 50 would be 200 wide, over 80, so it becomes 80 x 20.
    // Small pictures are enlarged, as 3 x 2 becomes 75 x 50. A size or limit of zero or less gives
    // the default, invalid QSize.
    const struct { int a, b, h, m; QSize expected; } cases[] = {
        {100, 100, 50, 80, {50, 50}}, {400, 100, 50, 80, {80, 20}}, {100, 400, 50, 80, {12, 50}}, {100, 600, 50, 80, {8, 50}},
        {3, 2, 50, 80, {75, 50}}, {160, 100, 50, 80, {80, 50}},
        {0, 100, 50, 80, {}}, {100, 0, 50, 80, {}}, {100, 100, 0, 80, {}}, {100, 100, 50, -4, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMyImageButton::FitThumbnail(c.a, c.b, c.h, c.m), c.expected) << c.a << "x" << c.b;

    TMyImageButton button;
    button.resize(100, 100);
    button.SetShowFileName(false);
    QImage& thumb = button.CreateThumbnail(200, 100);
    // With the file name hidden, the width limit is 96 of the button's 100 pixels, and 96 * 100 /
    // 200 = 48.
    EXPECT_EQ(thumb.size(), QSize(96, 48));
    EXPECT_TRUE(button.CreateThumbnail(0, 0).isNull());
    button.SetFileName(QStringLiteral("/x/y.bmp"));
    EXPECT_TRUE(button.Thumbnail().isNull());
}

// A thumbnail made at the fitted size is taken as it is; any other size is refused. The name
// lines and the text height a button keeps follow its name, width and font: after changes it
// paints as a new button made with the final settings.
TEST(MyImageButton, AdoptedThumbnailsAndKeptTextFollowChanges)
{
    TMyImageButton button;
    button.resize(130, 155);
    const QSize area = button.ThumbnailArea();
    // The height limit comes before the width limit here, the reverse of the usual order in QSize.
    const QSize fitted = TMyImageButton::FitThumbnail(300, 200, area.height(), area.width());
    QImage picture(fitted, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    EXPECT_FALSE(button.AdoptThumbnail(QImage()));
    // One pixel less in width is enough for a refusal, and a refused picture leaves the thumbnail
    // empty.
    EXPECT_FALSE(button.AdoptThumbnail(picture.scaled(fitted.width() - 1, fitted.height())));
    EXPECT_TRUE(button.Thumbnail().isNull());
    ASSERT_TRUE(button.AdoptThumbnail(picture));
    EXPECT_EQ(button.Thumbnail(), picture);
    QImage drawn = button.CreateThumbnail(300, 200);
    EXPECT_EQ(drawn.size(), fitted);

    QWidget window;
    window.resize(300, 400);
    // Away from the window's corner, where the pointer may rest.
    auto* changed = new TMyImageButton(&window);
    changed->setGeometry(50, 50, 130, 155);
    changed->SetFileName(QStringLiteral("/x/short.bmp"));
    const QString longName = QStringLiteral("/x/a-rather-long-file-name-that-needs-two-lines.bmp");
    QFont big = changed->font();
    big.setPixelSize(24);
    // This button gets the final width, font and name before it is ever painted, so it holds
    // nothing from earlier settings and serves as the reference.
    auto* fresh = new TMyImageButton(&window);
    fresh->setGeometry(50, 210, 200, 155);
    fresh->setFont(big);
    fresh->SetFileName(longName);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int heightBefore = changed->ThumbnailArea().height();
    // Each grab paints the button, so its name lines and text height are worked out and kept
    // before the next change. Without these paints, a kept value that had gone stale would not
    // show up.
    changed->grab();
    changed->SetFileName(longName);
    changed->grab();
    changed->resize(200, 155);
    changed->grab();
    changed->setFont(big);
    // A larger font takes more room for the name and leaves less height for the picture.
    EXPECT_LT(changed->ThumbnailArea().height(), heightBefore);
    EXPECT_EQ(fresh->ThumbnailArea(), changed->ThumbnailArea());
    EXPECT_EQ(changed->grab().toImage(), fresh->grab().toImage());
}

// The frame is the classic push-button frame: light above and to the left and dark below and to
// the right when up, the other way round when pushed down; the face between is the palette's
// button colour.
TEST(MyImageButton, FrameIsRaisedWhenUpAndPushedWhenDown)
{
    TMyImageButton button;
    button.resize(130, 155);
    // Only a button in a group can be down, as group 0 ignores SetDown.
    button.SetGroupIndex(1);
    button.SetAllowAllUp(true);
    struct Edges {
        int left, top, right, bottom;
        QColor face;
    };
    const auto edges = [&] {
        const QImage image = button.grab().toImage();
        // One pixel is read near the middle of each outer edge, away from the corners where light
        // and dark meet. The face pixel lies inside the frame, near the top.
        return Edges{image.pixelColor(0, 60).lightness(), image.pixelColor(60, 0).lightness(),
                     image.pixelColor(129, 60).lightness(), image.pixelColor(60, 154).lightness(),
                     image.pixelColor(65, 5)};
    };
    const QColor face = button.palette().color(QPalette::Button);
    const Edges up = edges();
    EXPECT_GT(up.left, up.right);
    EXPECT_GT(up.top, up.bottom);
    EXPECT_EQ(up.face, face);

    button.SetDown(true);
    ASSERT_TRUE(button.Down());
    const Edges down = edges();
    EXPECT_LT(down.left, down.right);
    EXPECT_LT(down.top, down.bottom);
    EXPECT_EQ(down.face, face);
}

TEST(MyImageButton, LongNamesSplitOnWholeCharacters)
{
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(12);
    // Names are measured with the same metrics that are passed to SplitName, so the checks hold
    // even if Qt substitutes another font.
    const QFontMetrics fm(font);
    // The last name uses characters outside the basic plane, each stored as two UTF-16 units, so a
    // split by units could cut one in half.
    const QString names[] = {QStringLiteral("short.bmp"), QStringLiteral("日本語のとても長いファイル名です.jpg"),
                             QStringLiteral("abcdefghijklmnopqrstuvwxyz.gif"), QStringLiteral("𠀋𠀋𠀋𠀋𠀋𠀋𠀋𠀋𠀋𠀋𠀋.png")};
    for (const QString& name : names) {
        const QStringList lines = TMyImageButton::SplitName(name, fm, 80);
        if (fm.horizontalAdvance(name) < 80) {
            EXPECT_EQ(lines, QStringList{name});
            continue;
        }
        ASSERT_EQ(lines.size(), 2) << name.toStdString();
        // The two lines must join to the full name, with nothing dropped and no ellipsis. The
        // width limit is checked for the first line only.
        EXPECT_EQ(lines[0] + lines[1], name);
        EXPECT_LE(fm.horizontalAdvance(lines[0]), 80);
        EXPECT_FALSE(lines[1].isEmpty());
        // The first line must be as full as possible: adding the next whole character, two units
        // for a surrogate pair, has to pass the 80 pixels.
        EXPECT_GT(fm.horizontalAdvance(lines[0] + lines[1].left(lines[1].at(0).isHighSurrogate() ? 2 : 1)), 80);
        EXPECT_FALSE(lines[0].back().isHighSurrogate()) << "a character was cut";
    }
}

// A click that closes the button's window frees the button inside its own press.
TEST(MyImageButton, FreedByItsOwnClick)
{
    QWidget parent;
    // QPointer turns null when the button is deleted, which lets the test see the deletion without
    // touching freed memory.
    QPointer<TMyImageButton> button = new TMyImageButton(&parent);
    QObject::connect(button.data(), &TMyImageButton::clicked, &parent, [&] { delete button.data(); });
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Only a press is sent, by hand, because QTest::mouseClick would go on to send a release to
    // the deleted button.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button.data(), &press);
    EXPECT_TRUE(button.isNull());
}

TEST(MyImageButton, GroupsAndDownState)
{
    QWidget parent;
    auto* a = new TMyImageButton(&parent);
    auto* b = new TMyImageButton(&parent);
    auto* other = new TMyImageButton(&parent);
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    other->SetGroupIndex(2);
    QSignalSpy clicks(a, &TMyImageButton::clicked);
    QSignalSpy doubles(a, &TMyImageButton::doubleClicked);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->Down());
    EXPECT_EQ(clicks.count(), 1);
    // A down button of an exclusive group stays down and is not clicked again.
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->Down());
    EXPECT_EQ(clicks.count(), 1);
    // The button is already down, so this shows that a double click is reported even where a
    // single click is not.
    QTest::mouseDClick(a, Qt::LeftButton);
    EXPECT_EQ(doubles.count(), 1);

    other->SetDown(true);
    b->SetDown(true);
    // Pressing b raises a, its partner in group 1, while the button in group 2 keeps its own
    // state.
    EXPECT_FALSE(a->Down());
    EXPECT_TRUE(b->Down());
    EXPECT_TRUE(other->Down());

    // AllUp raises a whole group of one parent, even though AllowAllUp is still off for it.
    TMyImageButton::AllUp(&parent, 1);
    EXPECT_FALSE(b->Down());
    EXPECT_TRUE(other->Down());

    // Group 0 is never down; AllowAllUp spreads to the group.
    auto* plain = new TMyImageButton(&parent);
    plain->SetDown(true);
    EXPECT_FALSE(plain->Down());
    a->SetAllowAllUp(true);
    EXPECT_TRUE(b->AllowAllUp());
    b->SetDown(true);
    // This can raise the last down button only because all-up was switched on for the group
    // through a.
    b->SetDown(false);
    EXPECT_FALSE(b->Down());
}
