// The clocks and the timer: virtual time ordering, and the timer's three
// modes with the effect of each setting on a running count.
#include "platform/clock.h"
#include "platform/timer.h"
#include "virtual_time.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using platform::Timer;
using platform::VirtualClock;

namespace {

// Records the virtual times at which a timer fired.
struct FireLog {
    explicit FireLog(Timer& t, VirtualClock& c)
    {
        QObject::connect(&t, &Timer::action, [this, &c] { times.push_back(c.nowMs()); });
    }
    std::vector<qint64> times;
};

}  // namespace

TEST_F(VirtualTime, RunsCallbacksInTimeOrderIncludingThoseScheduledOnTheWay)
{
    std::vector<int> order;
    clock.schedule(30, [&] { order.push_back(3); });
    clock.schedule(10, [&] {
        order.push_back(1);
        EXPECT_EQ(clock.nowMs(), 1010);
        clock.schedule(5, [&] { order.push_back(2); EXPECT_EQ(clock.nowMs(), 1015); });
        clock.schedule(100, [&] { order.push_back(99); });  // beyond the window
    });
    const auto cancelled = clock.schedule(20, [&] { order.push_back(-1); });
    clock.schedule(30, [&] { order.push_back(4); });  // same time: in scheduling order
    clock.cancel(cancelled);
    clock.cancel(cancelled);  // twice, and unknown ids, are harmless
    clock.cancel(0);

    clock.advance(50);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(clock.nowMs(), 1050);
    EXPECT_EQ(clock.pendingCount(), 1);
    EXPECT_EQ(clock.nextDueMs(), 1110);
    clock.advance(60);
    EXPECT_EQ(order.back(), 99);
}

TEST_F(VirtualTime, AdvanceUntilStopsWhereThePredicateComesTrue)
{
    int fired = 0;
    clock.schedule(400, [&] { ++fired; });
    clock.schedule(900, [&] { ++fired; });
    EXPECT_TRUE(clock.advanceUntil([&] { return fired == 1; }, 10000));
    EXPECT_EQ(clock.nowMs(), 1400);

    EXPECT_FALSE(clock.advanceUntil([&] { return fired == 5; }, 2000));
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(clock.nowMs(), 3400);
}

TEST_F(VirtualTime, ModeOffNeverFiresWhateverElseIsSet)
{
    Timer t;
    FireLog log(t, clock);
    t.setPeriod(100);
    t.setEnabled(false);
    t.setEnabled(true);
    t.Reset();
    clock.advance(10'000);
    EXPECT_TRUE(log.times.empty());
    EXPECT_FALSE(t.isCounting());
}

TEST_F(VirtualTime, SingleShotFiresOncePerArming)
{
    Timer t;
    FireLog log(t, clock);
    t.setPeriod(4000);
    t.setEnabled(true);
    t.setMode(Timer::ModeSingle);  // turning it on starts a count
    t.Reset();                     // the sender's arming restarts it
    clock.advance(3999);
    EXPECT_TRUE(log.times.empty());
    clock.advance(60'000);
    EXPECT_EQ(log.times, (std::vector<qint64>{5000}));
    EXPECT_EQ(t.Mode(), Timer::ModeSingle);
    EXPECT_TRUE(t.Enabled());
    EXPECT_FALSE(t.isCounting());

    // Writing the values it already has, or a new period, does not re-arm it.
    t.setMode(Timer::ModeSingle);
    t.setEnabled(true);
    t.setPeriod(3000);
    clock.advance(60'000);
    EXPECT_EQ(log.times.size(), 1u);

    const qint64 armedAt = clock.nowMs();
    t.Reset();
    clock.advance(60'000);
    EXPECT_EQ(log.times, (std::vector<qint64>{5000, armedAt + 3000}));
}

TEST_F(VirtualTime, RepeatingTimerKeepsItsPeriodAndFollowsChanges)
{
    Timer t;
    FireLog log(t, clock);
    t.setPeriod(500);
    t.setMode(Timer::ModeMultiple);
    clock.advance(1600);
    EXPECT_EQ(log.times, (std::vector<qint64>{1500, 2000, 2500}));

    // A new period restarts the count from now (2600).
    log.times.clear();
    t.setPeriod(1000);
    clock.advance(2500);
    EXPECT_EQ(log.times, (std::vector<qint64>{3600, 4600}));

    // Reset restarts the count from now (5100).
    log.times.clear();
    clock.advance(300);
    t.Reset();
    clock.advance(1000);
    EXPECT_EQ(log.times, (std::vector<qint64>{6400}));

    // Disabled: no more actions; enabled again: a fresh count.
    log.times.clear();
    t.setEnabled(false);
    clock.advance(5000);
    EXPECT_TRUE(log.times.empty());
    t.setEnabled(true);
    clock.advance(1000);
    EXPECT_EQ(log.times, (std::vector<qint64>{12'400}));

    // Mode off stops it too.
    log.times.clear();
    t.setMode(Timer::ModeOff);
    clock.advance(5000);
    EXPECT_TRUE(log.times.empty());
}

TEST_F(VirtualTime, SwitchingModeOfACountingTimerKeepsTheCount)
{
    Timer t;
    FireLog log(t, clock);
    t.setPeriod(1000);
    t.setMode(Timer::ModeMultiple);
    clock.advance(400);
    t.setMode(Timer::ModeSingle);
    clock.advance(5000);
    EXPECT_EQ(log.times, (std::vector<qint64>{2000}));

    t.setMode(42);  // refused
    EXPECT_EQ(t.Mode(), Timer::ModeSingle);
}

TEST_F(VirtualTime, ActionHandlerMayStopReArmOrDeleteTheTimer)
{
    auto t = std::make_unique<Timer>();
    FireLog log(*t, clock);
    t->setPeriod(100);
    t->setMode(Timer::ModeMultiple);
    int count = 0;
    QObject::connect(t.get(), &Timer::action, [&] {
        if (++count == 2) {
            // The way the design stops a timer in its own action.
            t->setEnabled(false);
            t->setMode(Timer::ModeOff);
        }
    });
    clock.advance(1000);
    EXPECT_EQ(count, 2);

    t->setMode(Timer::ModeSingle);
    t->setEnabled(true);
    QObject::connect(t.get(), &Timer::action, [&] { t.reset(); });
    clock.advance(1000);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(t);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(SystemClockTimer, SingleShotFiresOnTheEventLoop)
{
    Timer t;
    QSignalSpy spy(&t, &Timer::action);
    t.setPeriod(20);
    t.setMode(Timer::ModeSingle);
    ASSERT_TRUE(spy.wait(10'000));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(t.isCounting());
}
