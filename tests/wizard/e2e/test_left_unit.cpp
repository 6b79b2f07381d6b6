// A reply answers only its own unit. The user leaves a unit whose answer is
// late and goes on with another; the late answer then comes while the other
// unit's request waits, before that unit's own answer. Two units of the
// simulator, each holding its reply back until the test lets it go, so the
// replies come in exactly this order: the one left, then the one on hand.
#include "sim_flow.h"

#include <QPushButton>

namespace wizard::test {
namespace {

const QString left_mac = QStringLiteral("00-1A-2B-3C-7E-01");
const QString next_mac = QStringLiteral("00-1A-2B-3C-7E-02");

class LeftUnit : public SimFlow {
protected:
    QTemporaryDir holds;

    QString holdFile(const QString& mac) const { return holds.filePath(mac); }

    // Two units with their system; each holds its replies to `held` (a kind
    // of request or a configuration selector) until its file exists.
    void startUnits(const QString& held)
    {
        ASSERT_TRUE(holds.isValid());
        QJsonArray units;
        for (const auto& [mac, host] : {std::pair{left_mac, "unit-left"}, std::pair{next_mac, "unit-next"}}) {
            QJsonObject unit = unitEntry(mac, loopbackAddress(), QString::fromLatin1(host));
            unit["faults"] = QJsonObject{{"hold_reply", QJsonObject{{held, holdFile(mac)}}}};
            units.append(unit);
        }
        ASSERT_NO_FATAL_FAILURE(startSim(units, false, {"--log-replies"}));
        open(net);
    }

    int eventsOf(const char* event, const QString& mac)
    {
        int n = 0;
        for (const QJsonObject& e : sim.events(QString::fromLatin1(event)))
            if (e.value("unit").toString() == mac || e.value("mac").toString() == mac)
                ++n;
        return n;
    }
    // The unit has the request and holds its reply.
    void expectHeld(const QString& mac, int times = 1)
    {
        ASSERT_TRUE(waitUntil([&] { return eventsOf("reply_held", mac) >= times; }))
            << mac.toStdString() << " holds no reply";
    }
    // The unit lets its held reply go; it is in the wizard's socket once the
    // unit has sent it (loopback), and in order before any sent later.
    void release(const QString& mac)
    {
        const int sent = eventsOf("reply", mac);
        QFile f(holdFile(mac));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_TRUE(waitUntil([&] { return eventsOf("reply", mac) > sent; })) << mac.toStdString() << " sent nothing";
    }

    // On the login page: logged in, on to the password page, a new
    // password; the run's password step waits for the unit's held answer.
    void newPasswordHeld(const QString& mac)
    {
        login(login_pw);
        ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
        main().NextBTN->click();
        ASSERT_EQ(main().current_phase(), 5);
        newPassword(new_pw);
        ASSERT_TRUE(flow->workerRunning());
        ASSERT_TRUE(runUntil(flow->Exec_Thread, [&] { return eventsOf("reply_held", mac) > 0; }));
    }

    // The keys of the login requests each unit received.
    QList<QJsonArray> loginKeys(const QString& mac)
    {
        QList<QJsonArray> keys;
        for (const QJsonObject& r : exchanges())
            if (r.value("mac").toString() == mac && r.value("kind").toString() == QLatin1String("login"))
                keys << r.value("key").toArray();
        return keys;
    }
};

TEST_F(LeftUnit, TheLateLoginReplyOfTheUnitLeftIsNotTheNextUnitsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(startUnits(QStringLiteral("login")));
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("unit-left")));
    ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("unit-next")) >= 0; }));

    // The first unit does not answer in time: the wizard gives up on it.
    login(login_pw);
    ASSERT_NO_FATAL_FAILURE(expectHeld(left_mac));
    clock.advance(3000);
    settle();
    ASSERT_EQ(prompter.messages, QStringList{QStringLiteral("Operation timeout!")});
    lookAtPage();
    main().ReloadBTN->click();
    ASSERT_EQ(main().current_phase(), 0);

    // The next unit's login waits; the first unit's answer comes now, then
    // the next unit's own, well within its wait.
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("unit-next")));
    login(login_pw);
    ASSERT_NO_FATAL_FAILURE(expectHeld(next_mac));
    ASSERT_NO_FATAL_FAILURE(release(left_mac));
    ASSERT_NO_FATAL_FAILURE(release(next_mac));
    EXPECT_TRUE(waitUntil([&] { return main().current_phase() == 2; }))
        << "the next unit answered in time, but its login did not lead to the network page";
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Operation timeout!")});
    // The network page is the next unit's.
    EXPECT_EQ(field("Host_Field")->text(), QStringLiteral("unit-next"));
    EXPECT_EQ(main().Old_PW, login_pw);
    // Each unit had one login, each with a key of its own.
    const QList<QJsonArray> left_keys = loginKeys(left_mac);
    const QList<QJsonArray> next_keys = loginKeys(next_mac);
    ASSERT_EQ(left_keys.size(), 1);
    ASSERT_EQ(next_keys.size(), 1);
    EXPECT_NE(left_keys[0], next_keys[0]);
    // Nothing later changes the page: the time-out that was armed is over.
    clock.advance(5000);
    settle();
    EXPECT_EQ(main().current_phase(), 2);
    EXPECT_EQ(prompter.messages.size(), 1);
}

TEST_F(LeftUnit, TheLateConfigurationReplyOfTheUnitLeftIsNotTheNextUnitsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(startUnits(QStringLiteral("SECURITY")));
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("unit-left")));

    // The first unit's new password: its answer does not come within the
    // step's limit, so the step fails and the run ends.
    ASSERT_NO_FATAL_FAILURE(newPasswordHeld(left_mac));
    for (int i = 0; i < 10 && flow->workerRunning(); ++i) {
        clock.advance(1000);
        settle();
    }
    ASSERT_FALSE(flow->workerRunning());
    ASSERT_EQ(text<ui::Set_Window>(u"PW_check"), QStringLiteral("Failed"));
    ui::Set_Window::existing()->Progress_OK->click();
    ASSERT_EQ(main().current_phase(), 6);

    // "Setup Other Device": the next unit, its new password. Its step
    // waits; the first unit's answer comes now, then the next unit's own.
    main().Setup_other_BTN->click();
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("unit-next")));
    ASSERT_NO_FATAL_FAILURE(newPasswordHeld(next_mac));
    ASSERT_NO_FATAL_FAILURE(release(left_mac));
    ASSERT_NO_FATAL_FAILURE(release(next_mac));
    EXPECT_TRUE(waitUntil([&] { return !flow->workerRunning(); }))
        << "the next unit answered in time, but its step did not end with its answer";
    // Whatever became of it, the run ends within its own limit.
    for (int i = 0; i < 10 && flow->workerRunning(); ++i) {
        clock.advance(1000);
        settle();
    }
    EXPECT_EQ(text<ui::Set_Window>(u"PW_check"), QStringLiteral("OK"));
    EXPECT_TRUE(main().Browser_BTN->isEnabled());
    // The run's log has the next unit's verdict alone.
    QStringList verdicts;
    for (const QString& row : logRows(ui::Set_Window::existing()))
        if (row.startsWith(QLatin1String("[Auth")))
            verdicts << row;
    EXPECT_EQ(verdicts, QStringList{QStringLiteral("[Auth OK][1]")});
    QStringList asked;
    for (const QJsonObject& r : exchanges())
        asked << r.value("mac").toString().right(2) + ' ' + describe(r);
    EXPECT_EQ(asked, (QStringList{"01 login", "01 config SECURITY", "02 login", "02 config SECURITY"}));
}

}  // namespace
}  // namespace wizard::test
