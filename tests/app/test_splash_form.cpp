// The splash window: six strips that slide in from alternate sides, 20 pixels every 30 ms on the
// program's timer source, shown from the first step and still after eighteen steps.

#include "app/SplashForm.h"
#include "platform/TickSource.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(SplashForm, StripsSlideInFromAlternateSidesInEighteenSteps)
{
    ManualTickSource ticks;
    TSplashForm splash;
    EXPECT_EQ(splash.size(), QSize(339, 197));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    for (int i = 0; i < TSplashForm::StripCount; ++i) {
        QLabel* strip = splash.Strip(i);
        EXPECT_EQ(strip->objectName(), QStringLiteral("Title%1").arg(i + 1));
        EXPECT_EQ(strip->geometry().top(), 33 * i);
        EXPECT_EQ(strip->size(), QSize(340, 33));
    }
    splash.StartAnimation();
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(ticks.activeTimers(), 1);

    // The left of the odd strips (Title1, 3, 5) after each step; the even ones mirror it.
    const int oddLefts[] = {339, 319, 299, 279, 259, 239, 219, 199, 179, 159, 139, 119, 99, 79, 59, 39, 19, 0};
    int step = 0;
    for (int expected : oddLefts) {
        SCOPED_TRACE(step + 1);
        ASSERT_TRUE(splash.IsAnimating());
        ticks.advance(29);
        EXPECT_EQ(splash.Counter(), 20 * step);  // nothing before the interval is over
        ticks.advance(1);
        ++step;
        EXPECT_TRUE(splash.isVisible());
        for (int i = 0; i < TSplashForm::StripCount; ++i)
            EXPECT_EQ(splash.Strip(i)->x(), i % 2 == 0 ? expected : -expected) << "Title" << i + 1;
    }
    EXPECT_FALSE(splash.IsAnimating());
    EXPECT_EQ(splash.Counter(), 360);
    // It stays where it is, on the screen.
    ticks.advance(300);
    EXPECT_EQ(splash.Counter(), 360);
    EXPECT_TRUE(splash.isVisible());
    for (int i = 0; i < TSplashForm::StripCount; ++i)
        EXPECT_EQ(splash.Strip(i)->pos(), QPoint(0, 33 * i));
}

TEST(SplashForm, PlayAnimationReturnsOnceTheStripsAreInPlace)
{
    ManualTickSource ticks;
    TSplashForm splash;
    int steps = 0;
    // The clock moves in 30 ms steps from the event loop that PlayAnimation runs.
    QTimer clock;
    clock.setInterval(1);
    QObject::connect(&clock, &QTimer::timeout, [&] {
        const int before = splash.Counter();
        ticks.advance(30);
        if (splash.Counter() != before)
            ++steps;
    });
    clock.start();
    splash.PlayAnimation();
    clock.stop();
    EXPECT_EQ(steps, 18);
    EXPECT_FALSE(splash.IsAnimating());
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.Strip(5)->pos(), QPoint(0, 165));
}

TEST(SplashForm, TheStripsAreCutFromOneTitlePicture)
{
    const QImage picture = TSplashForm::TitlePicture();
    EXPECT_EQ(picture.size(), QSize(340, 198));
    ManualTickSource ticks;
    TSplashForm splash;
    // The strips are pictured once the slide-in starts, before its first step shows them.
    splash.StartAnimation();
    EXPECT_FALSE(splash.isVisible());
    for (int i = 0; i < TSplashForm::StripCount; ++i) {
        const QImage strip = splash.Strip(i)->pixmap().toImage().convertToFormat(picture.format());
        EXPECT_EQ(strip, picture.copy(0, 33 * i, 340, 33)) << i;
    }
    // Drawn, not empty: the title's pixels differ from the background around it.
    EXPECT_NE(picture.pixel(40, 85), picture.pixel(5, 85));
}

} // namespace
