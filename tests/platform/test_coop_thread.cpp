// Cooperative threads on a virtual clock: when steps run, nested coroutines,
// Run on a running thread, the kept resume, and kills anywhere that free the
// whole chain and never let it run again.
#include "platform/coop_thread.h"
#include "platform/timer.h"
#include "virtual_time.h"

#include <QSignalSpy>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using platform::CoopThread;
using platform::Task;
using State = platform::CoopThread::State;

namespace {

class Threads : public VirtualTime {
protected:
    void TearDown() override
    {
        EXPECT_EQ(Held::live, 0) << "a coroutine frame was not freed";
        VirtualTime::TearDown();
    }

    // Time stamps and labels of the steps the bodies have taken.
    void mark(const std::string& what) { steps.push_back(what + "@" + std::to_string(clock.nowMs())); }
    std::vector<std::string> steps;
};

}  // namespace

// A nested coroutine that sleeps through the thread object and returns a value.
static Task<int> countSeconds(CoopThread& thread, int n, std::vector<std::string>& log)
{
    Held held;
    for (int i = 1; i <= n; ++i) {
        co_await thread.Sleep(1000);
        log.push_back("s" + std::to_string(i));
    }
    co_return n * 10;
}

static Task<std::string> failsAfter(CoopThread& thread, qint64 ms)
{
    co_await thread.Sleep(ms);
    throw std::runtime_error("lost");
}

TEST_F(Threads, StepsRunFromTheEventLoopAndSleepsEndOnTime)
{
    std::vector<std::string> inner;
    CoopThread t;
    t.setBody([&]() -> Task<> {
        mark("start");
        co_await t.Sleep(399);
        mark("slept");
        const int got = co_await countSeconds(t, 2, inner);
        mark("nested " + std::to_string(got));
        try {
            co_await failsAfter(t, 5);
        } catch (const std::runtime_error& e) {
            mark(e.what());
        }
        co_await t.Sleep(0);  // gives way only
        mark("end");
    });
    QSignalSpy finished(&t, &CoopThread::finished);

    ASSERT_TRUE(t.Run());
    EXPECT_TRUE(steps.empty()) << "the body ran inside Run()";
    EXPECT_EQ(t.state(), State::Running);
    clock.settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"start@1000"}));
    EXPECT_EQ(t.state(), State::Sleeping);

    clock.advance(398);
    EXPECT_EQ(steps.size(), 1u);
    clock.advance(1);
    EXPECT_EQ(steps.back(), "slept@1399");
    clock.advance(10'000);
    EXPECT_EQ(inner, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(steps, (std::vector<std::string>{"start@1000", "slept@1399", "nested 20@3399", "lost@3404", "end@3404"}));
    EXPECT_EQ(t.state(), State::NotRunning);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(Threads, RunOnARunningThreadChangesNothingAndEachRunStartsAfresh)
{
    int runs = 0;
    CoopThread t([&]() -> Task<> {
        const int run = ++runs;
        mark("run" + std::to_string(run));
        co_await t.Sleep(1000);
        mark("done" + std::to_string(run));
    });
    ASSERT_TRUE(t.Run());
    clock.advance(500);
    EXPECT_FALSE(t.Run());
    clock.advance(5000);
    EXPECT_EQ(steps, (std::vector<std::string>{"run1@1000", "done1@2000"}));

    steps.clear();
    ASSERT_TRUE(t.Run());
    clock.advance(5000);
    EXPECT_EQ(steps, (std::vector<std::string>{"run2@6500", "done2@7500"}));

    CoopThread empty;
    EXPECT_FALSE(empty.Run());
}

// Where the kill lands; the body is the same in every case.
struct KillCase {
    const char* name;
    qint64 killAtMs;  // virtual time after Run
    State stateAtKill;
};

class KillAnywhere : public Threads, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillAnywhere, NeverRunsAnotherStepAndFreesTheChain)
{
    std::vector<std::string> inner;
    platform::Timer sender;  // stands for an object whose signal a body awaits
    CoopThread t([&]() -> Task<> {
        Held held;
        mark("a");
        co_await t.Sleep(1000);  // 1000..2000: sleeping
        mark("b");
        co_await t.Suspend();  // 2000..: suspended until resumed at 3000
        mark("c");
        co_await countSeconds(t, 3, inner);  // 3000..6000: sleeping in a nested coroutine
        mark("d");
        co_await t.Sleep(1000);
        mark("e");
    });
    QObject::connect(&sender, &platform::Timer::action, &t, &CoopThread::Resume);
    sender.setPeriod(2000);
    sender.setMode(platform::Timer::ModeSingle);  // resumes the thread at 3000
    ASSERT_TRUE(t.Run());

    if (GetParam().killAtMs > 0)
        clock.advance(GetParam().killAtMs);
    EXPECT_EQ(t.state(), GetParam().stateAtKill);
    const auto stepsBefore = steps;
    const auto innerBefore = inner;
    t.Kill();
    EXPECT_EQ(t.state(), State::NotRunning);
    EXPECT_EQ(Held::live, 0);
    t.Resume();
    clock.advance(20'000);
    EXPECT_EQ(steps, stepsBefore);
    EXPECT_EQ(inner, innerBefore);
    t.Kill();  // twice is harmless
}

INSTANTIATE_TEST_SUITE_P(Platform, KillAnywhere,
                         ::testing::Values(KillCase{"BeforeFirstStep", 0, State::Running},
                                           KillCase{"AfterFirstStep", 1, State::Sleeping},
                                           KillCase{"DuringSleep", 500, State::Sleeping},
                                           KillCase{"DuringSuspend", 1500, State::Suspended},
                                           KillCase{"InNestedCoroutine", 3500, State::Sleeping}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Threads, KillFromInsideStopsAtTheNextSuspensionPoint)
{
    std::vector<std::string> inner;
    CoopThread t([&]() -> Task<> {
        Held held;
        co_await t.Sleep(100);
        mark("kill");
        t.Kill();
        EXPECT_EQ(t.state(), State::NotRunning);
        mark("same step");
        co_await countSeconds(t, 1, inner);  // not started
        mark("never");
    });
    ASSERT_TRUE(t.Run());
    clock.advance(10'000);
    EXPECT_EQ(steps, (std::vector<std::string>{"kill@1100", "same step@1100"}));
    EXPECT_TRUE(inner.empty());
    EXPECT_EQ(t.state(), State::NotRunning);
}

TEST_F(Threads, KillInsideANestedCoroutineAndRunAgainFromTheBody)
{
    int runs = 0;
    CoopThread t;
    auto nested = [&](int run) -> Task<> {
        Held held;
        co_await t.Sleep(100);
        if (run == 1) {
            t.Kill();
            EXPECT_TRUE(t.Run());  // a fresh run, queued
            co_return;             // the parent never continues
        }
        mark("nested" + std::to_string(run));
    };
    t.setBody([&]() -> Task<> {
        const int run = ++runs;
        co_await nested(run);
        mark("after" + std::to_string(run));
    });
    ASSERT_TRUE(t.Run());
    clock.advance(10'000);
    EXPECT_EQ(steps, (std::vector<std::string>{"nested2@1200", "after2@1200"}));
}

TEST_F(Threads, ThreadObjectDestroyedByItsOwnBody)
{
    auto t = std::make_unique<CoopThread>();
    t->setBody([&]() -> Task<> {
        Held held;
        co_await t->Sleep(100);
        mark("deleting");
        t.reset();
        co_await platform::SleepAwaiter(100);
        mark("never");
    });
    t->Run();
    clock.advance(10'000);
    EXPECT_EQ(steps, (std::vector<std::string>{"deleting@1100"}));
}

TEST_F(Threads, ResumeIsQueuedAndWakesOnlyASuspendedThread)
{
    CoopThread t([&]() -> Task<> {
        co_await t.Suspend();
        mark("resumed");
        co_await t.Sleep(1000);
        mark("slept");
    });
    t.Resume();  // not running: nothing to keep
    ASSERT_TRUE(t.Run());
    clock.settle();
    EXPECT_FALSE(t.hasKeptResume());
    EXPECT_EQ(t.state(), State::Suspended);

    t.Resume();
    EXPECT_TRUE(steps.empty()) << "resumed inside Resume()";
    t.Resume();  // already woken: no effect, nothing kept
    clock.settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"resumed@1000"}));
    EXPECT_FALSE(t.hasKeptResume());

    // During a sleep the resume is kept for a later Suspend; the sleep runs on.
    clock.advance(500);
    t.Resume();
    EXPECT_TRUE(t.hasKeptResume());
    clock.advance(499);
    EXPECT_EQ(steps.size(), 1u);
    clock.advance(1);
    EXPECT_EQ(steps.back(), "slept@2000");
}

TEST_F(Threads, ResumeBeforeTheWaitIsKeptOnceAndClearResumeDropsIt)
{
    // The worker's pattern: write a request, then wait for the reply's resume.
    // `replyFirst` answers before the worker waits (as a reply on another
    // thread could), `stale` leaves a resume from an earlier exchange.
    CoopThread t;
    t.setBody([&]() -> Task<> {
        t.Resume();  // the reply came in before the wait
        t.Resume();  // a duplicate: still one kept resume
        co_await t.Suspend();
        mark("first");
        co_await t.Suspend();  // the duplicate must not end this one
        mark("second");
        t.Resume();  // a stale resume ...
        t.ClearResume();  // ... dropped with the next request
        co_await t.Suspend();
        mark("third");
    });
    ASSERT_TRUE(t.Run());
    clock.settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"first@1000"}));
    EXPECT_EQ(t.state(), State::Suspended);

    t.Resume();
    clock.settle();
    EXPECT_EQ(steps.back(), "second@1000");
    EXPECT_EQ(t.state(), State::Suspended);
    EXPECT_FALSE(t.hasKeptResume());

    t.Resume();
    clock.settle();
    EXPECT_EQ(steps.back(), "third@1000");
    EXPECT_EQ(t.state(), State::NotRunning);
}

TEST_F(Threads, ANewRunDropsAResumeKeptByTheLastOne)
{
    int runs = 0;
    CoopThread t([&]() -> Task<> {
        if (++runs == 1) {
            t.Resume();  // kept, never used
            co_return;
        }
        co_await t.Suspend();
        mark("resumed");
    });
    ASSERT_TRUE(t.Run());
    clock.settle();
    ASSERT_TRUE(t.Run());
    clock.settle();
    EXPECT_TRUE(steps.empty());
    t.Kill();
}

TEST(SystemClockThread, SleepEndsOnTheEventLoop)
{
    CoopThread t;
    bool done = false;
    t.setBody([&]() -> Task<> {
        co_await t.Sleep(20);
        done = true;
    });
    QSignalSpy finished(&t, &CoopThread::finished);
    ASSERT_TRUE(t.Run());
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_TRUE(done);
}
