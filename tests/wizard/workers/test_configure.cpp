// The "Configure system" worker against a scripted unit: which requests go
// out and in what order, what each row shows for an accepted, refused or
// missing reply, and how long each step waits on the virtual clock.
#include "workers_test_support.h"

#include <QPushButton>
#include <QRegularExpression>

using namespace workers_test;

namespace {

// Answer::Missing sends nothing back, so the worker runs to its own timeout.
enum class Answer { Accept, Refuse, Missing };

// Sent records one request that was taken, with the virtual time it went out.
struct Sent {
    QString name;
    qint64 at;
};

class Configure : public FlowFixture {
protected:
    std::map<QString, Answer> script;  // selector -> answer; absent: Accept
    std::vector<Sent> sent;
    // This is the virtual delay before each scripted reply. Answered steps are expected to move on
    // right when their reply arrives, so it is also the gap between requests.
    static constexpr qint64 reply_delay = 500;

    // Runs the worker to its end; the unit answers each request after
    // reply_delay as scripted.
    void run(qint64 max_ms = 60'000)
    {
        // The map from request bytes to request name is built before the worker starts. Each
        // datagram it writes can then be named by lookup; unknown bytes become "?".
        const auto names = request_names();
        // instance() makes sure the progress dialog exists before the worker writes rows into it.
        ui::Set_Window::instance();
        ASSERT_TRUE(flow->Exec_Thread.Run());
        // Each pass of the virtual clock takes the new requests, notes them, and schedules their
        // replies. It stops once the worker has ended, or after max_ms.
        const bool ended = clock.advanceUntil(
            [&] {
                for (const QByteArray& d : take_requests()) {
                    const auto it = names.find(d);
                    const QString name = it == names.end() ? QStringLiteral("?") : it->second;
                    sent.push_back({name, clock.nowMs()});
                    // A name absent from the script counts as Accept. The count check comes first
                    // so that operator[] runs only for existing keys.
                    const Answer a = script.count(name) ? script[name] : Answer::Accept;
                    if (a != Answer::Missing)
                        clock.schedule(reply_delay, [this, a] { conf_reply(a == Answer::Accept); });
                }
                return !flow->Exec_Thread.isRunning();
            },
            max_ms);
        ASSERT_TRUE(ended) << "the worker did not end";
    }
    QStringList sent_names() const
    {
        QStringList n;
        for (const auto& s : sent)
            n << s.name;
        return n;
    }
    // These fields of the current target are what the worker reads to decide which steps it sends.
    void set_flags(int net, int svc, int raid, int pw, int bays)
    {
        auto& t = flow->protocol().current_target();
        t.do_network = std::uint8_t(net);
        t.do_services = std::uint8_t(svc);
        t.do_raid = std::uint8_t(raid);
        t.do_password = std::uint8_t(pw);
        t.disk_bays = std::uint8_t(bays);
    }
};

// Only flag value 1 sends a step; 0 and 2 skip it, as in the row where only SERVER goes out. With
// 5 bays, SERVER and RAID are never sent and their rows are never written. Requests always keep
// the order IP, SERVER, RAID, SECURITY.
TEST_F(Configure, ChangeFlagsAndDiskBaysChooseTheRequestsAndTheirOrder)
{
    struct Case {
        int net, svc, raid, pw, bays;
        QStringList requests;
        QStringList rows;  // Net, Svc, RAID, PW; "" = never written
    };
    const Case cases[] = {
        {1, 1, 1, 1, 4, {"IP", "SERVER", "RAID", "SECURITY"}, {"OK", "OK", "OK", "OK"}},
        {1, 1, 1, 1, 5, {"IP", "SECURITY"}, {"OK", "", "", "OK"}},
        {0, 0, 0, 0, 5, {}, {"Skipped", "", "", "Skipped"}},
        {0, 0, 0, 0, 2, {}, {"Skipped", "Skipped", "Skipped", "Skipped"}},
        {0, 0, 0, 1, 1, {"SECURITY"}, {"Skipped", "Skipped", "Skipped", "OK"}},
        {2, 1, 2, 0, 0, {"SERVER"}, {"Skipped", "OK", "Skipped", "Skipped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.net << c.svc << c.raid << c.pw << " bays " << c.bays);
        sent.clear();
        // Each case closes the previous case's dialog before its own run.
        ui::Set_Window::instance().close();
        set_flags(c.net, c.svc, c.raid, c.pw, c.bays);
        run();
        EXPECT_EQ(sent_names(), c.requests);
        auto* d = ui::Set_Window::existing();
        ASSERT_TRUE(d);
        const char16_t* rows[] = {u"Net_check", u"Svc_check", u"RAID_check", u"PW_check"};
        for (int i = 0; i < 4; ++i) {
            // An empty expected row means it must not be shown at all, not just be blank.
            if (c.rows[i].isEmpty())
                EXPECT_FALSE(shown(d, rows[i])) << i;
            else
                EXPECT_EQ(text(d, rows[i]), c.rows[i]) << i;
        }
        EXPECT_TRUE(d->control<QPushButton>(u"Progress_OK")->isEnabled());
        EXPECT_TRUE(d->control<QWidget>(u"Set_PGW")->isHidden());
    }
}

// With no reply, the network step waits 10 s and each other step waits 3 s. Traced: IP goes at 0,
// SERVER at 10000, RAID at 13000, SECURITY at 16000, and the worker ends at 19000. Accepted and
// refused replies both end a step at 500.
TEST_F(Configure, AcceptedRefusedAndMissingRepliesGiveOkOrFailedAndBoundedWaits)
{
    struct Case {
        Answer answer;
        const char* text;
        QRgb colour;
        qint64 network_wait, other_wait;  // virtual ms from the request to the next one
    };
    const Case cases[] = {
        {Answer::Accept, "OK", ui::check_ok_colour, reply_delay, reply_delay},
        {Answer::Refuse, "Failed", ui::check_failed_colour, reply_delay, reply_delay},
        {Answer::Missing, "Failed", ui::check_failed_colour, 10'000, 3'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sent.clear();
        ui::Set_Window::instance().close();
        set_flags(1, 1, 1, 1, 4);
        for (const char* s : {"IP", "SERVER", "RAID", "SECURITY"})
            script[s] = c.answer;
        const qint64 start = clock.nowMs();
        run();
        ASSERT_EQ(sent_names(), (QStringList{"IP", "SERVER", "RAID", "SECURITY"}));
        // The first request goes out at once, with no wait before it.
        EXPECT_EQ(sent[0].at, start);
        EXPECT_EQ(sent[1].at - sent[0].at, c.network_wait);
        EXPECT_EQ(sent[2].at - sent[1].at, c.other_wait);
        EXPECT_EQ(sent[3].at - sent[2].at, c.other_wait);
        // The worker ends one step wait after the last request.
        EXPECT_EQ(clock.nowMs() - sent[3].at, c.other_wait);
        auto* d = ui::Set_Window::existing();
        for (const char16_t* row : {u"Net_check", u"Svc_check", u"RAID_check", u"PW_check"}) {
            EXPECT_EQ(text(d, row), QString::fromLatin1(c.text));
            EXPECT_EQ(colour(d, row), c.colour);
        }
    }
}

// A missing reply and a refused one each fail only their own row; SECURITY still goes out and
// shows OK.
TEST_F(Configure, AFailedStepLeavesTheOthersGoing)
{
    set_flags(1, 1, 1, 1, 4);
    script["SERVER"] = Answer::Missing;
    script["RAID"] = Answer::Refuse;
    run();
    auto* d = ui::Set_Window::existing();
    EXPECT_EQ(text(d, u"Net_check"), "OK");
    EXPECT_EQ(text(d, u"Svc_check"), "Failed");
    EXPECT_EQ(text(d, u"RAID_check"), "Failed");
    EXPECT_EQ(text(d, u"PW_check"), "OK");
    EXPECT_EQ(colour(d, u"Svc_check"), ui::check_failed_colour);
}

// This steps the worker by hand. settle() runs pending work without moving the clock. Only IP goes
// out first, because the service and RAID flags are 0.
TEST_F(Configure, RowsAreWrittenAsEachStepEndsAndOkComesLast)
{
    set_flags(1, 0, 0, 1, 4);
    script["SECURITY"] = Answer::Missing;
    const auto names = request_names();
    ui::Set_Window::instance();
    ASSERT_TRUE(flow->Exec_Thread.Run());
    clock.settle();
    auto* d = ui::Set_Window::existing();
    ASSERT_EQ(take_requests().size(), 1);
    // While the worker runs, OK stays disabled and Set_PGW stays visible.
    EXPECT_FALSE(d->control<QPushButton>(u"Progress_OK")->isEnabled());
    EXPECT_FALSE(d->control<QWidget>(u"Set_PGW")->isHidden());
    clock.advance(100);
    conf_reply(true);
    clock.settle();
    EXPECT_EQ(text(d, u"Net_check"), "OK");
    // The skipped rows are written as soon as the network step ends. PW is not shown until its own
    // step ends.
    EXPECT_EQ(text(d, u"Svc_check"), "Skipped");
    EXPECT_EQ(text(d, u"RAID_check"), "Skipped");
    EXPECT_FALSE(shown(d, u"PW_check"));
    ASSERT_EQ(take_requests().size(), 1);  // SECURITY, unanswered
    // SECURITY went out right after the reply was taken. At 2999 ms the worker still runs; the
    // 3000th ms ends it, so the wait is exactly 3 s.
    clock.advance(2'999);
    EXPECT_TRUE(flow->Exec_Thread.isRunning());
    EXPECT_FALSE(d->control<QPushButton>(u"Progress_OK")->isEnabled());
    clock.advance(1);
    EXPECT_FALSE(flow->Exec_Thread.isRunning());
    EXPECT_EQ(text(d, u"PW_check"), "Failed");
    EXPECT_TRUE(d->control<QPushButton>(u"Progress_OK")->isEnabled());
    EXPECT_TRUE(d->control<QWidget>(u"Set_PGW")->isHidden());
}

// Each of the four requests logs the user as "ID:admin" and a "PW:" row. Neither of the two
// password strings may appear anywhere in the log.
TEST_F(Configure, LogNamesTheUserAndNeverThePassword)
{
    set_flags(1, 1, 1, 1, 4);
    run();
    ui::ListView* log = ui::Set_Window::existing()->LB1;
    QStringList rows;
    for (int i = 0; i < log->rowCount(); ++i)
        rows << log->cell(i, 0);
    EXPECT_EQ(rows.count(QStringLiteral("ID:admin")), 4);
    EXPECT_EQ(rows.filter(QRegularExpression("^PW:")).size(), 4);
    for (const QString& r : rows) {
        EXPECT_FALSE(r.contains("login-Secret9")) << r.toStdString();
        EXPECT_FALSE(r.contains("new-Secret7")) << r.toStdString();
    }
    // An all-accepted run raises no message to the user.
    EXPECT_TRUE(prompter.messages.isEmpty());
}

}  // namespace
