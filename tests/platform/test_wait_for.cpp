// Waiting for a signal with a time limit: the value, the time-out, the sender
// going away, emissions before arming, and one emission per wait.
#include "platform/coop_thread.h"
#include "platform/wait_for.h"
#include "virtual_time.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using platform::CoopThread;
using platform::Task;
using platform::waitFor;

namespace {

// Stands for the protocol module: its replies arrive as signals.
class Replies : public QObject {
    Q_OBJECT
public:
    void emitReply(int status) { emit reply(status); }
    void emitPair(const QString& text, int n) { emit pair(text, n); }
    void emitDone() { emit done(); }

signals:
    // Three signal shapes: waitFor gives an optional int for reply and an optional tuple of text
    // and number for pair. For done, the result only tests true when the signal came and false
    // when the sender went away.
    void reply(int status);
    void pair(const QString& text, int n);
    void done();
};

class WaitFor : public VirtualTime {
protected:
    // Held::live must be zero, so every coroutine frame that held a Held, killed ones included,
    // was freed. The base then checks that no clock callback, such as a time limit, was left
    // behind.
    void TearDown() override
    {
        EXPECT_EQ(Held::live, 0);
        VirtualTime::TearDown();
    }
    void note(const std::string& what) { log.push_back(what + "@" + std::to_string(clock.nowMs())); }

    std::vector<std::string> log;
};

// Renders a wait's result as its number, or as "none" when the wait ended without one, by time-out
// or because the sender vanished.
std::string text(const std::optional<int>& r)
{
    return r ? std::to_string(*r) : "none";
}

}  // namespace

TEST_F(WaitFor, ValueTimeOutAndSenderGone)
{
    auto sender = std::make_unique<Replies>();
    CoopThread t([&]() -> Task<> {
        Held held;
        note("got " + text(co_await waitFor(sender.get(), &Replies::reply, 5000)));
        note("got " + text(co_await waitFor(sender.get(), &Replies::reply, 5000)));
        const auto pair = co_await waitFor(sender.get(), &Replies::pair, 5000);
        note(pair ? std::get<0>(*pair).toStdString() + std::to_string(std::get<1>(*pair)) : "none");
        const auto done = co_await waitFor(sender.get(), &Replies::done, -1);  // no limit
        note(done ? "done" : "gone");
    });
    ASSERT_TRUE(t.Run());
    clock.advance(1200);
    EXPECT_EQ(t.state(), CoopThread::State::Waiting);
    // Run started at 1000, so this emission comes at 2200. The body only sees it after
    // clock.settle, because waitFor resumes the thread from the event loop and not inside emit.
    sender->emitReply(7);
    EXPECT_TRUE(log.empty()) << "resumed inside the emitting code";
    clock.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"got 7@2200"}));

    // The second wait was armed at 2200 with a 5000 ms limit. 4999 ms later it is still pending,
    // and the next millisecond, at 7200, ends it with no value.
    clock.advance(4999);
    EXPECT_EQ(log.size(), 1u);
    clock.advance(1);
    EXPECT_EQ(log.back(), "got none@7200");

    sender->emitPair("ab", 3);
    clock.settle();
    EXPECT_EQ(log.back(), "ab3@7200");

    clock.advance(100'000);  // no limit: still waiting
    EXPECT_EQ(t.state(), CoopThread::State::Waiting);
    // Destroying the sender ends the unlimited wait at once with an empty result, which the body
    // logs as gone before it finishes.
    sender.reset();
    clock.settle();
    EXPECT_EQ(log.back(), "gone@107200");
    EXPECT_EQ(t.state(), CoopThread::State::NotRunning);
}

TEST_F(WaitFor, OnlyEmissionsAfterArmingCountAndEachWaitTakesOne)
{
    Replies sender;
    CoopThread t([&]() -> Task<> {
        sender.emitReply(1);  // before arming: lost to this wait
        // The wait is armed when waitFor is called, not at co_await. Emission 1 came before arming
        // and is lost, emission 2 is taken, and 3 is dropped because each wait keeps one value.
        // The second wait then times out at 1000 + 3000 = 4000.
        auto first = waitFor(&sender, &Replies::reply, 3000);
        sender.emitReply(2);  // the reply that comes back while the request is written
        sender.emitReply(3);  // a duplicate
        note("first " + text(co_await first));
        // The duplicate went before this wait was armed.
        note("second " + text(co_await waitFor(&sender, &Replies::reply, 3000)));
    });
    ASSERT_TRUE(t.Run());
    clock.advance(10'000);
    EXPECT_EQ(log, (std::vector<std::string>{"first 2@1000", "second none@4000"}));
}

TEST_F(WaitFor, AReplyWhileTheThreadStillRunsTowardsTheAwaitIsKept)
{
    Replies sender;
    CoopThread t([&]() -> Task<> {
        auto reply = waitFor(&sender, &Replies::reply, 60'000);
        co_await t.Sleep(1000);  // the reply comes in meanwhile
        EXPECT_TRUE(reply.isDone());
        note("got " + text(co_await reply));
    });
    ASSERT_TRUE(t.Run());
    clock.advance(500);
    // Queued at 1500 while the body sleeps until 2000. The armed wait keeps the value, so isDone
    // is already true and co_await yields 9 at 2000.
    QMetaObject::invokeMethod(&sender, [&] { sender.emitReply(9); }, Qt::QueuedConnection);
    clock.advance(10'000);
    EXPECT_EQ(log, (std::vector<std::string>{"got 9@2000"}));
}

TEST_F(WaitFor, KilledWhileWaitingDropsTheWait)
{
    Replies sender;
    int resumed = 0;
    CoopThread t([&]() -> Task<> {
        Held held;
        co_await waitFor(&sender, &Replies::reply, 5000);
        ++resumed;
    });
    ASSERT_TRUE(t.Run());
    clock.settle();
    sender.emitReply(1);  // wake posted ...
    t.Kill();             // ... and the thread killed before it runs
    clock.advance(10'000);
    EXPECT_EQ(resumed, 0);

    ASSERT_TRUE(t.Run());
    clock.settle();
    // On this fresh run the only pending callback is the wait's 5000 ms limit. Kill must cancel
    // it, and the later emission must not resume the dropped wait.
    EXPECT_EQ(clock.pendingCount(), 1);  // the time limit
    t.Kill();
    EXPECT_EQ(clock.pendingCount(), 0);
    sender.emitReply(2);
    clock.advance(10'000);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(Held::live, 0);
}

TEST_F(WaitFor, SenderGoneBeforeArmingEndsAtOnce)
{
    QPointer<Replies> sender = new Replies;
    delete sender.data();
    CoopThread t([&]() -> Task<> {
        // The QPointer reads null after the delete, so waitFor gets no sender. It ends at once
        // with no value at 1000 and leaves no limit pending on the clock.
        note("got " + text(co_await waitFor(sender.data(), &Replies::reply, 5000)));
    });
    ASSERT_TRUE(t.Run());
    clock.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"got none@1000"}));
}

#include "test_wait_for.moc"
