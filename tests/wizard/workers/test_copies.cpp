// Copies of a unit's replies, as a computer with two links to one segment
// (or a unit with two ports on it) receives them: a scripted unit answers
// each request with real datagrams through the wizard's receive path, on the
// virtual clock, and sends a copy of a reply a chosen time after it. A copy
// is never the answer to another request: each step ends in what the unit
// said to that step, on both worker paths and in the firmware steps.
#include "workers_test_support.h"

#include "tests/wizard/unit_replies.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

using namespace workers_test;
using wizard::test::deliver;
using wizard::test::UnitReplies;

namespace {

const QString login_pw = QStringLiteral("login-Secret9");
const QString new_pw = QStringLiteral("new-Secret7");

class Copies : public FlowFixture {
protected:
    void SetUp() override
    {
        FlowFixture::SetUp();
        // The receive path as a running wizard has it, after a login.
        flow->protocol().setLittleEndian(true);
        ASSERT_TRUE(flow->UDPR.bind(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(flow->protocol().info_request(QStringLiteral("admin"), login_pw));
        ui::Main::existing()->Old_PW = login_pw;
        says = std::make_unique<UnitReplies>(flow->protocol().current_target().byte_key.Get());
    }

    // One datagram the unit sends `after` ms after the request it answers.
    struct Say {
        qint64 after;
        QByteArray datagram;
    };
    // What the unit says to each request, by the request's name.
    using Script = std::map<QString, std::vector<Say>>;

    // `begin` starts the exchange; the unit then answers by `script` until
    // `done` holds with nothing left to say, for at most `limit_ms` of
    // virtual time. Every request is noted by name and time from the start
    // ("IP@0"); `after_reply` runs after each datagram has been taken in.
    void run(const std::function<void()>& begin, const Script& script, const std::function<bool()>& done,
             qint64 limit_ms, const std::function<void()>& after_reply = {})
    {
        // Named before the exchange: naming builds requests of every kind.
        const auto names = request_names();
        const qint64 start = clock.nowMs();
        begin();
        const qint64 end = start + limit_ms;
        std::multimap<qint64, QByteArray> due;
        const auto note = [&] {
            for (const QByteArray& d : take_requests()) {
                const auto it = names.find(d);
                const QString name = it == names.end() ? QStringLiteral("?") : it->second;
                sent << QStringLiteral("%1@%2").arg(name).arg(clock.nowMs() - start);
                if (const auto s = script.find(name); s != script.end())
                    for (const Say& say : s->second)
                        due.emplace(clock.nowMs() + say.after, say.datagram);
            }
        };
        const auto finished = [&] { return due.empty() && done(); };
        for (int pass = 0; pass < 10'000; ++pass) {
            clock.settle();
            note();
            while (!due.empty() && due.begin()->first <= clock.nowMs()) {
                const QByteArray datagram = due.begin()->second;
                due.erase(due.begin());
                deliver(unit, flow->UDPR, datagram);
                clock.settle();
                note();
                if (after_reply)
                    after_reply();
            }
            if (finished())
                return;
            if (clock.nowMs() >= end)
                break;
            const qint64 next = due.empty() ? end : std::min(due.begin()->first, end);
            clock.advanceUntil([&] { return unit.hasPendingDatagrams() || finished(); }, next - clock.nowMs());
        }
        ADD_FAILURE() << "the exchange did not end within " << limit_ms << " ms";
    }

    // The install request as it goes out with `password` as the login one.
    QByteArray install_request(const QString& password)
    {
        proto::PacketProcess pp;
        pp.setLittleEndian(true);
        pp.current_target().byte_key.Set(flow->protocol().current_target().byte_key.Get());
        pp.current_target().byte_mac.Set(flow->protocol().current_target().byte_mac.Get());
        EXPECT_TRUE(pp.info_request(QStringLiteral("admin"), password));
        return pp.upgrade_request(2).value_or(QByteArray());
    }

    std::unique_ptr<UnitReplies> says;
    QStringList sent;  // "IP@0", "SECURITY@1000", ...
};

// ---- the network and password steps of both workers

// How the unit answers one step: accepted or refused, `after` ms after the
// request; a copy `copy_after` ms after that (0: none), from the same port
// or from the unit's other one; and a stray reply with the other verdict
// (a late answer to some earlier request) `stray_after` ms after the
// request (0: none).
struct Answer {
    bool accepted;
    qint64 after;
    qint64 copy_after = 0;
    bool other_port = false;
    qint64 stray_after = 0;
};

struct StepCase {
    const char* name;
    Answer network;
    Answer password;
    QStringList requests;
    const char* network_row;
    const char* password_row;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

enum class Path { Configure, Initialise };

void PrintTo(Path path, std::ostream* os)
{
    *os << (path == Path::Configure ? "Configure" : "Initialise");
}

const StepCase step_cases[] = {
    // The unit accepts the network settings at once and refuses the new
    // password 0.8 s after it is asked; the network reply is copied.
    {"NetworkCopied50PasswordRefused", {true, 0, 50}, {false, 800}, {"IP@0", "SECURITY@1000"}, "OK", "Failed"},
    {"NetworkCopied300PasswordRefused", {true, 0, 300}, {false, 800}, {"IP@0", "SECURITY@1000"}, "OK", "Failed"},
    {"NetworkCopied900PasswordRefused", {true, 0, 900}, {false, 800}, {"IP@0", "SECURITY@1000"}, "OK", "Failed"},
    {"NetworkCopiedFromTheOtherPortPasswordRefused", {true, 0, 300, true}, {false, 800},
     {"IP@0", "SECURITY@1000"}, "OK", "Failed"},
    // Both accepted, each reply copied: a copy of its own reply changes
    // nothing of a step.
    {"BothCopied50PasswordAccepted", {true, 0, 50}, {true, 800, 50}, {"IP@0", "SECURITY@1000"}, "OK", "OK"},
    {"BothCopied300PasswordAccepted", {true, 0, 300}, {true, 800, 300}, {"IP@0", "SECURITY@1000"}, "OK", "OK"},
    {"BothCopied900PasswordAccepted", {true, 0, 900}, {true, 800, 900}, {"IP@0", "SECURITY@1000"}, "OK", "OK"},
    {"NetworkRefusedAndCopiedPasswordAccepted", {false, 0, 300}, {true, 800}, {"IP@0", "SECURITY@1000"}, "Failed",
     "OK"},
    // The network reply comes after its 10 s wait, when the password
    // request is out already, and is copied 0.3 s later.
    {"LateNetworkCopiedPasswordRefused", {true, 11'000, 300}, {false, 1'500}, {"IP@0", "SECURITY@10000"}, "Failed",
     "Failed"},
    // A reply that comes during the quiet second after the network reply
    // starts a second of its own: the password request waits for its end,
    // so the unit's quick acceptance, equal to that reply, is no copy.
    // Seen: the request went at 1 s, its acceptance was taken for a copy
    // of the stray reply and the row read "Failed".
    {"StrayReplyDuringTheQuietSecondMovesThePasswordRequest", {false, 300, 0, false, 1'200}, {true, 50},
     {"IP@0", "SECURITY@2200"}, "Failed", "OK"},
};

class CopiedSteps : public Copies, public ::testing::WithParamInterface<std::tuple<Path, StepCase>> {};

TEST_P(CopiedSteps, EachStepReadsItsOwnReply)
{
    const auto& [path, c] = GetParam();
    const auto answer = [&](const Answer& a) {
        const QByteArray reply = says->conf(a.accepted);
        std::vector<Say> out{{a.after, reply}};
        if (a.copy_after > 0)
            out.push_back({a.after + a.copy_after, a.other_port ? UnitReplies::from_other_port(reply) : reply});
        if (a.stray_after > 0)
            out.push_back({a.stray_after, says->conf(!a.accepted)});
        return out;
    };
    auto& t = flow->protocol().current_target();
    t.set_IP.Set("DHCP");
    t.do_network = 1;
    t.do_password = 1;
    t.http_port = 1;  // the initialise path's web check fails at once on 127.0.0.1
    platform::CoopThread& worker = path == Path::Configure ? flow->Exec_Thread : flow->CFG_Thread;
    run([&] { ASSERT_TRUE(worker.Run()); }, {{"IP", answer(c.network)}, {"SECURITY", answer(c.password)}},
        [&] { return !worker.isRunning(); }, 30'000);

    EXPECT_EQ(sent, c.requests);
    ui::ProgressDialog* d = path == Path::Configure ? static_cast<ui::ProgressDialog*>(ui::Set_Window::existing())
                                                   : static_cast<ui::ProgressDialog*>(ui::FW_Window::existing());
    ASSERT_TRUE(d);
    EXPECT_EQ(text(d, u"Net_check"), QString::fromLatin1(c.network_row));
    EXPECT_EQ(text(d, u"PW_check"), QString::fromLatin1(c.password_row));
    EXPECT_EQ(flow->protocol().waitfor(), proto::wait_none);
    // The login password stays what the login accepted.
    EXPECT_EQ(ui::Main::existing()->Old_PW, login_pw);
    const bool password_taken = path == Path::Initialise && c.password.accepted;
    EXPECT_EQ(flow->protocol().current_PW(), password_taken ? new_pw : login_pw);
    if (path == Path::Configure)
        return;

    // The install request of this run carries that password.
    EXPECT_EQ(text(d, u"Seg_chk"), "Failed");
    flow->CFG_Thread.setBody([this]() -> platform::Task<> { co_await flow->Do_upgrade(); });
    ASSERT_TRUE(flow->CFG_Thread.Run());
    clock.settle();
    const QList<QByteArray> install = take_requests();
    ASSERT_EQ(install.size(), 1);
    EXPECT_EQ(QString::fromLatin1(install[0].toHex()),
              QString::fromLatin1(install_request(password_taken ? new_pw : login_pw).toHex()));
    flow->CFG_Thread.Kill();
}

INSTANTIATE_TEST_SUITE_P(Cases, CopiedSteps,
                         ::testing::Combine(::testing::Values(Path::Configure, Path::Initialise),
                                            ::testing::ValuesIn(step_cases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Path::Configure ? "Configure"
                                                                                           : "Initialise")
                                 + std::get<1>(info.param).name;
                         });

// Replies that never leave a quiet second, for longer than the password
// step's own 3 s: the step ends "Failed" without its request, and the run
// goes on to its end.
TEST_F(Copies, RepliesThatNeverFallQuietEndTheStepUnsent)
{
    auto& t = flow->protocol().current_target();
    t.set_IP.Set("DHCP");
    t.do_network = 1;
    t.do_password = 1;
    std::vector<Say> network{{300, says->conf(false)}};
    for (int i = 1; i <= 8; ++i)
        network.push_back({300 + 900 * i, says->conf(i % 2 == 1)});
    run([&] { ASSERT_TRUE(flow->Exec_Thread.Run()); }, {{"IP", network}, {"SECURITY", {{50, says->conf(true)}}}},
        [&] { return !flow->Exec_Thread.isRunning(); }, 30'000);
    EXPECT_EQ(sent, QStringList{"IP@0"});
    ui::ProgressDialog* d = ui::Set_Window::existing();
    ASSERT_TRUE(d);
    EXPECT_EQ(text(d, u"Net_check"), QStringLiteral("Failed"));
    EXPECT_EQ(text(d, u"PW_check"), QStringLiteral("Failed"));
    EXPECT_TRUE(d->Progress_OK->isEnabled());
}

// ---- the firmware steps: a copy within a second never acts as a later answer

class CopiedUpgrade : public Copies, public ::testing::WithParamInterface<qint64> {
protected:
    // Page 7 of a one-bay unit that has its system: Next asks it to restart.
    void restart_from_page_7()
    {
        ui::Main& main = *ui::Main::existing();
        auto& t = flow->protocol().current_target();
        t.disk_bays = 1;
        t.needs_init = 0;
        main.move_to_phase(7);
        ui::set_radio(main.Upgrade_radio_btn[0], true);
        flow->PRESS_NEXT();
    }
    QStringList progress;  // what the progress line and the page read after each reply
    void note_progress()
    {
        const ui::Main& main = *ui::Main::existing();
        progress << QStringLiteral("%1 p%2").arg(main.PG2_Text->text()).arg(main.current_phase());
    }
};

TEST_P(CopiedUpgrade, RestartOverCopiedAfterTheFormatWasAskedIsNoFormatResult)
{
    const qint64 copy = GetParam();
    const QByteArray over = says->restart(1);
    run([&] { restart_from_page_7(); },
        {{"UPGRADE0", {{200, says->restart(0)}, {2'000, over}, {2'000 + copy, over}}},
         {"UPGRADE1", {{8'000, says->format(0)}}}},
        [&] { return flow->protocol().waitfor() == proto::wait_none; }, 20'000, [&] { note_progress(); });
    // Erase confirmed at once: the format request follows the restart report.
    EXPECT_EQ(sent, (QStringList{"UPGRADE0@0", "UPGRADE3@2000", "UPGRADE1@2000"}));
    EXPECT_EQ(progress, (QStringList{"NAS rebooting... : p7", "Formatting... : p7", "Formatting... : p7",
                                     "HDD format OK p2"}));
    EXPECT_EQ(prompter.messages,
              QStringList{QStringLiteral("Please make sure the IP address of NAS will be reachable from your MAC")});
}

TEST_P(CopiedUpgrade, RefusalCopiedIsReportedOnce)
{
    const qint64 copy = GetParam();
    const QByteArray refusal = says->upgrade_refused();
    run([&] { restart_from_page_7(); }, {{"UPGRADE0", {{200, refusal}, {200 + copy, refusal}}}},
        [&] { return flow->protocol().waitfor() == proto::wait_none; }, 70'000);
    EXPECT_EQ(prompter.messages, (QStringList{"Authentication failed", "Operation timeout!"}));
}

TEST_P(CopiedUpgrade, InstallStartedCopiedLeavesTheCounter)
{
    const qint64 copy = GetParam();
    const QByteArray started = says->install(UnitReplies::install_started);
    std::optional<bool> installed;
    flow->CFG_Thread.setBody([&]() -> platform::Task<> {
        installed = co_await flow->Do_upgrade();
        ui::set_check(ui::FW_Window::instance().Install_chk, *installed ? ui::Check::OK : ui::Check::Failed);
    });
    ui::FW_Window::instance();
    QStringList rows;
    run([&] { ASSERT_TRUE(flow->CFG_Thread.Run()); },
        {{"UPGRADE2",
          {{300, started}, {300 + copy, started}, {3'500, says->install(UnitReplies::install_done)}}}},
        [&] { return !flow->CFG_Thread.isRunning(); }, 10'000,
        [&] { rows << text(ui::FW_Window::existing(), u"Install_chk"); });
    // The copy leaves the row as the original and the counter left it.
    const QString at_copy = copy < 700 ? QStringLiteral("Starting...") : QStringLiteral("1 second");
    EXPECT_EQ(rows, (QStringList{"Starting...", at_copy, "3 seconds"}));
    EXPECT_EQ(installed, std::optional<bool>(true));
    EXPECT_EQ(text(ui::FW_Window::existing(), u"Install_chk"), "OK");
}

INSTANTIATE_TEST_SUITE_P(CopyAfter, CopiedUpgrade, ::testing::Values(50, 300, 900),
                         [](const auto& info) { return "Ms" + std::to_string(info.param); });

// ---- what counts as a copy

TEST(RecentReplies, ACopyIsTheSameContentLessThanASecondAfterItsOriginal)
{
    const struct {
        const char* name;
        std::vector<std::pair<qint64, const char*>> replies;  // time, content
        std::vector<bool> copies;
        qint64 quiet_at_end;  // quiet_ms at the last reply's time
    } cases[] = {
        {"SameWithinTheSecond", {{0, "a"}, {999, "a"}}, {false, true}, 1},
        // A request written a second after a reply may be answered at once.
        {"SameAfterTheSecond", {{0, "a"}, {1'000, "a"}}, {false, false}, 1'000},
        {"OtherWithinTheSecond", {{0, "a"}, {500, "b"}, {900, "a"}}, {false, false, true}, 600},
        // A copy does not renew its original's second.
        {"CopiesOfACopy", {{0, "a"}, {900, "a"}, {1'800, "a"}}, {false, true, false}, 1'000},
        // More distinct replies than it keeps: the oldest is forgotten.
        {"Crowded",
         {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}, {5, "f"}, {6, "g"}, {7, "h"}, {8, "i"}, {9, "a"}},
         {false, false, false, false, false, false, false, false, false, false},
         1'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wizard::RecentReplies recent;
        EXPECT_EQ(recent.quiet_ms(0), 0);
        std::vector<bool> copies;
        for (const auto& [at, content] : c.replies)
            copies.push_back(recent.copy(QByteArrayView(content), at));
        EXPECT_EQ(copies, c.copies);
        EXPECT_EQ(recent.quiet_ms(c.replies.back().first), c.quiet_at_end);
    }
}

}  // namespace
