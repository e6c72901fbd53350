// Timers of the tick sources: the manual clock fires due ticks in order and repeats timers until
// they stop; the real source runs on the event loop and reads the system's double-click time.

#include "platform/TickSource.h"
#include "platform/UserPrompts.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

TEST(TickSource, ManualClockFiresDueTicksInOrder)
{
    ManualTickSource clock;
    EXPECT_EQ(&TickSource::instance(), &clock);
    QStringList log;
    auto fast = clock.createTimer();
    auto slow = clock.createTimer();
    fast->setHandler([&] { log << QStringLiteral("fast@%1").arg(clock.now()); });
    slow->setHandler([&] {
        log << QStringLiteral("slow@%1").arg(clock.now());
        fast->stop();  // a handler may stop another timer
    });
    fast->start(30);
    slow->start(100);
    clock.advance(29);
    EXPECT_TRUE(log.isEmpty());
    clock.advance(200);
    EXPECT_EQ(log, (QStringList{"fast@30", "fast@60", "fast@90", "slow@100", "slow@200"}));
    EXPECT_EQ(clock.now(), 229);
    EXPECT_EQ(clock.activeTimers(), 1);

    // Restarting counts from now.
    log.clear();
    slow->start(50);
    clock.advance(49);
    EXPECT_TRUE(log.isEmpty());
    clock.advance(1);
    EXPECT_EQ(log, QStringList{"slow@279"});
}

TEST(TickSource, TimersOutliveTheirManualClockHarmlessly)
{
    std::unique_ptr<TickTimer> timer;
    {
        ManualTickSource clock;
        timer = clock.createTimer();
        timer->start(10);
        EXPECT_TRUE(timer->isActive());
    }
    EXPECT_FALSE(timer->isActive());
    timer->start(10);  // nothing to run on any more
    EXPECT_FALSE(timer->isActive());
    EXPECT_NE(dynamic_cast<RealTickSource*>(&TickSource::instance()), nullptr);
}

TEST(TickSource, RealTimerTicksOnTheEventLoopUnderTheGuard)
{
    TickSource& real = TickSource::instance();
    EXPECT_EQ(real.doubleClickInterval(), QGuiApplication::styleHints()->mouseDoubleClickInterval());
    ManualTickSource other;
    EXPECT_NE(other.serial(), real.serial());

    auto timer = real.createTimer();
    int ticks = 0;
    timer->setHandler([&] {
        if (++ticks == 2) {
            timer->stop();
            throw std::runtime_error("tick failed");
        }
    });
    ScriptedUserPrompts prompts;
    timer->start(5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks == 2; }, 2000));
    QTest::qWait(30);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(prompts.texts(), QStringList{"tick failed"});
}
