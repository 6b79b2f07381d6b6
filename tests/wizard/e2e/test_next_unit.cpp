// What the wizard did for one unit does not carry over to the next one in
// the same run: each unit takes the path its own login reply gives, finds an
// empty password field on its login page, and starts with "Start Browser"
// usable. Two units of the simulator, each with its own web page and FTP
// server on an address of its own.
#include "sim_flow.h"

#include <QPushButton>

#include <algorithm>
#include <sstream>

namespace wizard::test {
namespace {

const QString first_mac = QStringLiteral("00-1A-2B-3C-6E-01");
const QString second_mac = QStringLiteral("00-1A-2B-3C-6E-02");

// What came before the second unit was picked.
enum class Before {
    Nothing,              // the second unit is the run's first
    RefusedLogin,         // a wrong password for a unit that needs its system, then Back
    CompletedInitialise,  // "Initialize new system" on the first unit, then "Setup Other Device"
};

// What the second unit's login reply says of its state (attr_initialized).
enum class State {
    HasSystem,  // the byte "1"
    OtherByte,  // "0": it needs its system
    Missing,    // no such record
    CutShort,   // the record without its byte
};

struct PathCase {
    Before before;
    State state;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    static const char* const before[] = {"Nothing", "RefusedLogin", "CompletedInitialise"};
    static const char* const state[] = {"HasSystem", "OtherByte", "Missing", "CutShort"};
    *os << before[int(c.before)] << '/' << state[int(c.state)];
}

class NextUnit : public SimFlow {
protected:
    // The first unit needs its system, and says so even when it refuses a
    // login; the second says of its state what `state` gives. Both serve
    // their web page on a free port, which they report.
    void startUnits(State state, const QJsonObject& first_extra = {}, const QJsonObject& second_extra = {})
    {
        QJsonObject first = unitEntry(first_mac, loopbackAddress(), QStringLiteral("first-unit"));
        first["has_system"] = false;
        first["state_when_refused"] = true;
        first["http_port"] = 0;
        for (auto it = first_extra.begin(); it != first_extra.end(); ++it)
            first[it.key()] = it.value();
        QJsonObject second = unitEntry(second_mac, loopbackAddress(), QStringLiteral("second-unit"));
        second["has_system"] = state != State::OtherByte;
        second["http_port"] = 0;
        if (state == State::Missing)
            second["login_records"] = QJsonObject{{"initialized", QJsonValue::Null}};
        if (state == State::CutShort)
            second["login_records"] = QJsonObject{{"initialized", ""}};
        for (auto it = second_extra.begin(); it != second_extra.end(); ++it)
            second[it.key()] = it.value();
        ASSERT_NO_FATAL_FAILURE(startSim(QJsonArray{first, second}, true));
        ASSERT_NO_FATAL_FAILURE(writeRom());
        open(net);
    }

    // A wrong password for the first unit: refused, and its reply selects
    // "Initialize new system" (what a later login must not inherit); then
    // Back to the list.
    void refusedLoginThenBack()
    {
        ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("first-unit")));
        login(QStringLiteral("not-the-password"));
        ASSERT_TRUE(waitUntil([&] { return !prompter.messages.isEmpty(); }));
        ASSERT_EQ(prompter.messages, QStringList{QStringLiteral("Authentication failed")});
        ASSERT_TRUE(main().Upgrade_radio_btn[0]->isChecked());
        prompter.messages.clear();
        // The user reads the message before going on.
        clock.advance(1000);
        settle();
        main().ReloadBTN->click();
        ASSERT_EQ(main().current_phase(), 0);
    }

    // "Initialize new system" on the first unit, to its end: web check,
    // upload, install and the final restart; OK, then "Setup Other Device".
    void completedInitialiseThenSetupOther()
    {
        ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("first-unit")));
        login(login_pw);
        ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
        ASSERT_TRUE(main().Upgrade_radio_btn[0]->isChecked());
        main().NextBTN->click();
        ASSERT_EQ(main().current_phase(), 5);
        main().NextBTN->click();  // no new password
        ASSERT_NE(ui::FW_Window::existing(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return shown<ui::FW_Window>(u"Seg_chk"); }, 20000));
        ASSERT_EQ(text<ui::FW_Window>(u"Seg_chk"), QStringLiteral("OK"));
        // The upload runs on real sockets while the virtual clock stands.
        ASSERT_TRUE(waitUntil([&] { return main().FTP_DONE; }, 60000));
        for (int i = 0; i < 10 && text<ui::FW_Window>(u"UP_chk") != QLatin1String("OK"); ++i) {
            clock.advance(300);
            settle();
        }
        ASSERT_EQ(text<ui::FW_Window>(u"UP_chk"), QStringLiteral("OK"));
        ASSERT_TRUE(waitUntil([&] { return main().INSTALL_DONE == 0 || unit().result_flag == 0; }, 20000));
        // The install's end, then two minutes of the final restart.
        const auto restarted = [&] {
            return shown<ui::FW_Window>(u"Restart_chk") && text<ui::FW_Window>(u"Restart_chk") == QLatin1String("OK");
        };
        for (int i = 0; i < 130 && !restarted(); ++i) {
            clock.advance(1000);
            settle();
        }
        ASSERT_EQ(text<ui::FW_Window>(u"Install_chk"), QStringLiteral("OK"));
        ASSERT_TRUE(restarted());
        ASSERT_TRUE(ui::FW_Window::existing()->Progress_OK->isEnabled());
        ui::FW_Window::existing()->Progress_OK->click();
        ASSERT_EQ(main().current_phase(), 6);
        main().Setup_other_BTN->click();
        ASSERT_EQ(main().current_phase(), 0);
        ASSERT_EQ(exchangesOf(first_mac).last(), QStringLiteral("upgrade 2"));
    }

    // The second unit's login page shows an empty password field: Return
    // there asks for a password and sends the unit nothing.
    void expectEmptyLoginPageFor(const QString& host, const QString& mac)
    {
        ASSERT_NO_FATAL_FAILURE(scanAndPick(host));
        EXPECT_TRUE(field("Pass_Field")->text().isEmpty());
        lookAtPage();
        prompter.messages.clear();
        QTest::keyClick(field("Pass_Field"), Qt::Key_Return);
        settle();
        EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Please input your password")});
        EXPECT_TRUE(exchangesOf(mac).isEmpty()) << exchangesOf(mac).join('|').toStdString();
    }

    // Runs the configure dialog's run to its end on the virtual clock, then
    // OK: the Complete page.
    void configureRunThenOK()
    {
        ASSERT_TRUE(runUntil(flow->Exec_Thread, [&] { return !flow->Exec_Thread.isRunning(); }));
        ui::Set_Window* dialog = ui::Set_Window::existing();
        ASSERT_TRUE(dialog && dialog->Progress_OK->isEnabled());
        dialog->Progress_OK->click();
        ASSERT_EQ(main().current_phase(), 6);
    }

    // The unit's requests after the scans, each as its kind and step or
    // selector, and the web pages it served.
    QStringList exchangesOf(const QString& mac)
    {
        QStringList out;
        for (const QJsonObject& r : exchanges())
            if (r.value("mac").toString() == mac)
                out << describe(r);
        return out;
    }
};

class NextUnitPath : public NextUnit, public ::testing::WithParamInterface<PathCase> {};

// The second unit's path comes from its own reply alone: "Initialize new
// system" only when the reply says it needs its system, whatever the first
// unit's reply chose.
TEST_P(NextUnitPath, TakesThePathItsOwnReplyGives)
{
    const PathCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startUnits(c.state));
    if (c.before == Before::RefusedLogin) {
        ASSERT_NO_FATAL_FAILURE(refusedLoginThenBack());
    } else if (c.before == Before::CompletedInitialise) {
        ASSERT_NO_FATAL_FAILURE(completedInitialiseThenSetupOther());
    }

    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("second-unit")));
    EXPECT_TRUE(field("Pass_Field")->text().isEmpty());
    login(login_pw);
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
    const bool initialise = c.state == State::OtherByte;
    EXPECT_EQ(main().Upgrade_radio_btn[0]->isChecked(), initialise);
    EXPECT_EQ(main().Upgrade_radio_btn[1]->isChecked(), !initialise);

    // Without a firmware file an initialise run ends after the web check.
    ASSERT_TRUE(QFile::remove(QDir(firmware.path()).filePath(QStringLiteral("upgrade.rom"))));
    main().NextBTN->click();
    ASSERT_EQ(main().current_phase(), 5);
    newPassword(new_pw);
    if (initialise) {
        EXPECT_TRUE(flow->CFG_Thread.isRunning());
        ASSERT_TRUE(ui::FW_Window::existing() && ui::FW_Window::existing()->isVisible());
        EXPECT_FALSE(ui::Set_Window::existing() && ui::Set_Window::existing()->isVisible());
        ASSERT_TRUE(runUntil(flow->CFG_Thread, [&] { return shown<ui::FW_Window>(u"UP_chk"); }));
        EXPECT_EQ(text<ui::FW_Window>(u"Seg_chk"), QStringLiteral("OK"));
        EXPECT_EQ(text<ui::FW_Window>(u"UP_chk"), QStringLiteral("Failed"));
        EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("ROM file not found")});
        EXPECT_EQ(webRequests(second_mac), QStringList{QStringLiteral("GET /")});
    } else {
        EXPECT_TRUE(flow->Exec_Thread.isRunning());
        ASSERT_TRUE(ui::Set_Window::existing() && ui::Set_Window::existing()->isVisible());
        EXPECT_FALSE(ui::FW_Window::existing() && ui::FW_Window::existing()->isVisible());
        ASSERT_TRUE(runUntil(flow->Exec_Thread, [&] { return shown<ui::Set_Window>(u"PW_check"); }));
        EXPECT_EQ(text<ui::Set_Window>(u"PW_check"), QStringLiteral("OK"));
        EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
        EXPECT_TRUE(webRequests(second_mac).isEmpty());
    }
    // The unit is asked for nothing but its login and the new password:
    // no upgrade step, no upload.
    EXPECT_EQ(exchangesOf(second_mac), (QStringList{"login", "config SECURITY"}));
    for (const QJsonObject& ftp : sim.events(QStringLiteral("ftp_login")))
        EXPECT_NE(ftp.value("unit").toString(), second_mac);
}

// A password typed for one unit is gone once the unit list shows again:
// after Back before it was sent, and after Back once its login timed out.
TEST_F(NextUnit, PasswordTypedForOneUnitIsGoneAfterBack)
{
    ASSERT_NO_FATAL_FAILURE(startUnits(State::HasSystem));
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("first-unit")));
    QTest::keyClicks(field("Pass_Field"), login_pw);
    main().ReloadBTN->click();
    ASSERT_EQ(main().current_phase(), 0);
    EXPECT_TRUE(field("Pass_Field")->text().isEmpty());
    ASSERT_NO_FATAL_FAILURE(expectEmptyLoginPageFor(QStringLiteral("second-unit"), second_mac));
    EXPECT_TRUE(exchangesOf(first_mac).isEmpty());
}

TEST_F(NextUnit, PasswordTypedForOneUnitIsGoneAfterItsTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(startUnits(State::HasSystem, QJsonObject{{"faults", QJsonObject{{"silent", "login"}}}}));
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("first-unit")));
    login(login_pw);
    ASSERT_TRUE(waitUntil([&] { return exchangesOf(first_mac) == QStringList{"login"}; }));
    clock.advance(3000);
    settle();
    ASSERT_EQ(prompter.messages, QStringList{QStringLiteral("Operation timeout!")});
    ASSERT_EQ(main().current_phase(), 1);
    ASSERT_TRUE(main().ReloadBTN->isEnabled());
    main().ReloadBTN->click();
    ASSERT_EQ(main().current_phase(), 0);
    ASSERT_NO_FATAL_FAILURE(expectEmptyLoginPageFor(QStringLiteral("second-unit"), second_mac));
}

// "Start Browser" reflects the run of the unit on hand: greyed by the first
// unit's refused password step, usable again for a second unit to which
// nothing was sent, and it opens that unit's page.
TEST_F(NextUnit, StartBrowserBelongsToTheUnitOnHand)
{
    ASSERT_NO_FATAL_FAILURE(startUnits(
        State::HasSystem, QJsonObject{{"has_system", true}, {"faults", QJsonObject{{"reject_config", "SECURITY"}}}}));
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("first-unit")));
    login(login_pw);
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
    main().NextBTN->click();
    newPassword(new_pw);
    ASSERT_NO_FATAL_FAILURE(configureRunThenOK());
    EXPECT_FALSE(main().Browser_BTN->isEnabled());
    EXPECT_EQ(exchangesOf(first_mac), (QStringList{"login", "config SECURITY"}));

    main().Setup_other_BTN->click();
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("second-unit")));
    login(login_pw);
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
    main().NextBTN->click();
    ASSERT_EQ(main().current_phase(), 5);
    main().NextBTN->click();  // nothing changed, no new password: nothing is sent
    ASSERT_NO_FATAL_FAILURE(configureRunThenOK());
    EXPECT_EQ(exchangesOf(second_mac), QStringList{"login"});
    ASSERT_TRUE(main().Browser_BTN->isEnabled());
    main().Browser_BTN->click();
    const QString address = main().ListBox1->cell(unit().list_row, ui::Main::col_ip);
    ASSERT_EQ(prompter.urls.size(), 1u);
    EXPECT_EQ(prompter.urls[0].toString(), QStringLiteral("http://%1:%2").arg(address).arg(unit().http_port));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NextUnitPath,
    ::testing::Values(PathCase{Before::Nothing, State::HasSystem}, PathCase{Before::Nothing, State::OtherByte},
                      PathCase{Before::Nothing, State::Missing}, PathCase{Before::Nothing, State::CutShort},
                      PathCase{Before::RefusedLogin, State::HasSystem}, PathCase{Before::RefusedLogin, State::OtherByte},
                      PathCase{Before::RefusedLogin, State::Missing}, PathCase{Before::RefusedLogin, State::CutShort},
                      PathCase{Before::CompletedInitialise, State::HasSystem},
                      PathCase{Before::CompletedInitialise, State::OtherByte},
                      PathCase{Before::CompletedInitialise, State::Missing},
                      PathCase{Before::CompletedInitialise, State::CutShort}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
        std::ostringstream name;
        PrintTo(info.param, &name);
        std::string s = name.str();
        std::replace(s.begin(), s.end(), '/', '_');
        return s;
    });

}  // namespace
}  // namespace wizard::test
