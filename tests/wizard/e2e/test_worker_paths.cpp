// The "Initialize new system" and "Configure system" paths end to end: the
// real flow and windows against the unit simulator process, with the unit's
// own web and FTP servers (unit-sim --serve) on an address of its own in the
// loopback range, on ports of their own choosing.
//
// The product's waits run on the virtual clock, which moves only where a
// worker sleeps; the peers are real processes, so what they do is awaited in
// bounded real time while the virtual clock stands still.
#include "sim_flow.h"

namespace wizard::test {
namespace {

using WorkerPaths = SimFlow;

TEST_F(WorkerPaths, InitialiseNewSystemFromEraseToFinalRestart)
{
    // The unit serves its own web page and FTP upload on an address of its
    // own. Its disks are erased, so it needs its system again: it keeps its
    // FTP password while it is given a new administrator password, and the
    // upload must log in with the login password. It is put on DHCP (the
    // network page takes no loopback address): the checks go to the address
    // it returns.
    const QString address = loopbackAddress();
    QJsonObject unit_entry = unitEntry("00-1A-2B-3C-4D-11", address, "fresh-unit");
    unit_entry["http_port"] = 0;  // a free port, which the unit reports
    ASSERT_NO_FATAL_FAILURE(startSim(unit_entry, true));
    ASSERT_NO_FATAL_FAILURE(writeRom());
    open(net);

    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("fresh-unit")));
    login(login_pw);
    // Every login request stores class 5; the path through page 7 is the
    // one-bay class's, set before the reply is taken in.
    unit().disk_bays = 1;
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 7; }));
    EXPECT_EQ(main().HDD_List->rowCount(), 1);
    EXPECT_EQ(unit().http_port, http_port);

    // The unit has its system, so "Configure system" is offered; initialise
    // instead: restart, erase confirmed, format, back to the network page.
    EXPECT_TRUE(main().Upgrade_radio_btn[1]->isChecked());
    main().control<QRadioButton>(u"Upgrade_radio_btn", 0)->click();
    prompter.answers = {true};
    main().NextBTN->click();
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }, 20000));
    ASSERT_EQ(prompter.confirmations.size(), 1u);
    EXPECT_EQ(prompter.confirmations[0].message, QStringLiteral("This operation will erase all data on your HDD in NAS."));
    EXPECT_EQ(prompter.confirmations[0].explanation, QStringLiteral("Are you sure to proceed?"));
    EXPECT_EQ(prompter.confirmations[0].action_caption, QStringLiteral("Confirm"));
    EXPECT_EQ(prompter.beeps, 2);
    EXPECT_EQ(prompter.messages,
              QStringList{QStringLiteral("Please make sure the IP address of NAS will be reachable from your MAC")});

    main().control<QRadioButton>(u"DHCP_BTN", 1)->click();
    ASSERT_NO_FATAL_FAILURE(retype(field("Host_Field"), QStringLiteral("nas-e2e")));
    main().NextBTN->click();
    ASSERT_EQ(main().current_phase(), 5);
    newPassword(new_pw);
    ASSERT_NE(ui::FW_Window::existing(), nullptr);

    // Network, password and web check: replies and a GET, no sleep.
    ASSERT_TRUE(runUntil(flow->CFG_Thread, [&] { return shown<ui::FW_Window>(u"Seg_chk"); }));
    EXPECT_EQ(text<ui::FW_Window>(u"Net_check"), QStringLiteral("OK"));
    EXPECT_EQ(text<ui::FW_Window>(u"PW_check"), QStringLiteral("OK"));
    EXPECT_EQ(text<ui::FW_Window>(u"Seg_chk"), QStringLiteral("OK"));
    EXPECT_EQ(ui::FW_Window::existing()->control<QLabel>(u"CHK_IP_TEXT")->toolTip(), address);
    EXPECT_TRUE(waitUntil([&] { return !sim.events(QStringLiteral("http")).isEmpty(); }));
    for (const QJsonObject& get : sim.events(QStringLiteral("http")))
        EXPECT_EQ(get.value("path").toString() + ' ' + QString::number(get.value("status").toInt()),
                  QStringLiteral("/ 200"));

    // The upload runs on real sockets; the driver polls on the virtual clock.
    ASSERT_TRUE(waitUntil([&] { return main().FTP_DONE; }, 60000));
    EXPECT_EQ(sim.requests(QStringLiteral("upgrade")).size(), 3) << "install requested before the upload ended";
    // The row shows the percentages until the driver returns.
    const auto upload_ended = [&] {
        const QString row = text<ui::FW_Window>(u"UP_chk");
        return row == QLatin1String("OK") || row == QLatin1String("Failed");
    };
    for (int i = 0; i < 10 && !upload_ended(); ++i) {
        clock.advance(300);
        settle();
    }
    EXPECT_EQ(text<ui::FW_Window>(u"UP_chk"), QStringLiteral("OK"));
    QFile stored(QDir(ftp_folder).filePath(QStringLiteral("mnt/tmp/upgrade.rom")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == rom) << "the stored file differs from upgrade.rom";
    QStringList logins;
    for (const QJsonObject& l : sim.events(QStringLiteral("ftp_login")))
        logins << l.value("user").toString() + (l.value("ok").toBool() ? " in" : " refused");
    EXPECT_EQ(logins, QStringList{QStringLiteral("admin in")});

    // Install: "started" at once, "installed" after the simulator's time.
    ASSERT_TRUE(waitUntil([&] { return main().INSTALL_DONE == 0 || unit().result_flag == 0; }, 20000));
    for (int i = 0; i < 5 && text<ui::FW_Window>(u"Install_chk") != QLatin1String("OK"); ++i) {
        clock.advance(1000);
        settle();
    }
    EXPECT_EQ(text<ui::FW_Window>(u"Install_chk"), QStringLiteral("OK"));

    // Final restart: a counter for every second, then "OK".
    QStringList seen;
    for (int i = 0; i < 130 && (seen.isEmpty() || seen.last() != QLatin1String("OK")); ++i) {
        clock.advance(1000);
        settle();
        const QString now = text<ui::FW_Window>(u"Restart_chk");
        if (shown<ui::FW_Window>(u"Restart_chk") && (seen.isEmpty() || seen.last() != now))
            seen << now;
    }
    QStringList counted{QStringLiteral("1 second")};
    for (int n = 2; n < 120; ++n)
        counted << QStringLiteral("%1 seconds").arg(n);
    counted << QStringLiteral("OK");  // the 120th second is followed by "OK" in the same step
    EXPECT_EQ(seen, counted);
    EXPECT_TRUE(ui::FW_Window::existing()->control<QPushButton>(u"Progress_OK")->isEnabled());
    EXPECT_TRUE(main().find(u"Upgrade_radio_btn", 1)->isEnabled());

    // What the unit was asked, in order, with which password.
    const QList<QJsonObject> asked = exchanges();
    QStringList order;
    for (const QJsonObject& r : asked)
        order << describe(r);
    ASSERT_EQ(order, (QStringList{"login", "upgrade 0", "upgrade 3", "upgrade 1", "config IP", "config SECURITY",
                                  "upgrade 2"}));
    EXPECT_EQ(attr(asked[4], "attr_dhcp"), QStringLiteral("1"));
    EXPECT_FALSE(asked[4].value("attrs").toObject().contains(QStringLiteral("attr_ip")));
    EXPECT_EQ(attr(asked[4], "attr_hostname"), QStringLiteral("nas-e2e"));
    EXPECT_EQ(attr(asked[5], "attr_new_password"), new_pw);
    for (int i : {1, 2, 3, 4, 5})
        EXPECT_EQ(attr(asked[i], "attr_password"), login_pw) << describe(asked[i]).toStdString();
    EXPECT_EQ(attr(asked[6], "attr_password"), new_pw);  // the install carries the new password

    const QStringList rows = logRows(ui::Set_Window::existing()) + logRows(ui::FW_Window::existing());
    EXPECT_TRUE(rows.contains(QStringLiteral("PW:********"))) << rows.join('|').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("[Auth OK][1]"))) << rows.join('|').toStdString();
    expectNoPassword(rows + prompter.messages);
}

TEST_F(WorkerPaths, ConfigureAddressHostNameAndPasswordThenLogInWithTheNewOne)
{
    ASSERT_NO_FATAL_FAILURE(startSim(unitEntry("00-1A-2B-3C-4D-21", "127.0.0.5", "cfg-unit")));
    open(net);
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("cfg-unit")));
    login(login_pw);
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
    EXPECT_TRUE(main().Upgrade_radio_btn[1]->isChecked());

    ASSERT_NO_FATAL_FAILURE(retype(field("IP_Field"), QStringLiteral("10.20.30.40")));
    ASSERT_NO_FATAL_FAILURE(retype(field("MASK_field"), QStringLiteral("255.255.255.0")));
    ASSERT_NO_FATAL_FAILURE(retype(field("GW_Field"), QStringLiteral("10.20.30.1")));
    ASSERT_NO_FATAL_FAILURE(retype(field("Host_Field"), QStringLiteral("cfg-renamed")));
    main().NextBTN->click();
    ASSERT_EQ(main().current_phase(), 5);  // class 5 skips the service and RAID pages
    newPassword(new_pw);

    ASSERT_TRUE(runUntil(flow->Exec_Thread, [&] { return shown<ui::Set_Window>(u"PW_check"); }));
    EXPECT_EQ(text<ui::Set_Window>(u"Net_check"), QStringLiteral("OK"));
    EXPECT_EQ(text<ui::Set_Window>(u"PW_check"), QStringLiteral("OK"));
    EXPECT_FALSE(shown<ui::Set_Window>(u"Svc_check"));
    EXPECT_FALSE(shown<ui::Set_Window>(u"RAID_check"));
    auto* ok = ui::Set_Window::existing()->control<QPushButton>(u"Progress_OK");
    EXPECT_TRUE(ok->isEnabled());

    const QList<QJsonObject> asked = exchanges();
    QStringList order;
    for (const QJsonObject& r : asked)
        order << describe(r);
    ASSERT_EQ(order, (QStringList{"login", "config IP", "config SECURITY"}));
    EXPECT_EQ(attr(asked[1], "attr_ip"), QStringLiteral("10.20.30.40"));
    EXPECT_EQ(attr(asked[1], "attr_gateway"), QStringLiteral("10.20.30.1"));
    EXPECT_EQ(attr(asked[1], "attr_netmask"), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(attr(asked[1], "attr_hostname"), QStringLiteral("cfg-renamed"));
    EXPECT_EQ(attr(asked[2], "attr_new_password"), new_pw);
    const QStringList rows = logRows(ui::Set_Window::existing());
    EXPECT_EQ(rows.count(QStringLiteral("PW:********")), 2) << rows.join('|').toStdString();
    EXPECT_EQ(rows.count(QStringLiteral("[Auth OK][1]")), 2) << rows.join('|').toStdString();

    // OK, then "Setup Other Device": the unit is listed as it is now, and
    // only the new password opens it.
    ok->click();
    ASSERT_EQ(main().current_phase(), 6);
    main().Setup_other_BTN->click();
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("cfg-renamed")));
    EXPECT_EQ(main().ListBox1->cell(unit().list_row, ui::Main::col_ip), QStringLiteral("10.20.30.40"));
    login(login_pw);
    ASSERT_TRUE(waitUntil([&] { return !prompter.messages.isEmpty(); }));
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Authentication failed")});
    // The user reads the message: the next login goes out at once, past the
    // quiet second after the refusal.
    clock.advance(1000);
    settle();
    login(new_pw);
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
    EXPECT_EQ(field("Host_Field")->text(), QStringLiteral("cfg-renamed"));
    EXPECT_EQ(field("IP_Field")->text(), QStringLiteral("10.20.30.40"));
    expectNoPassword(rows + prompter.messages);
}

TEST_F(WorkerPaths, ConfigurationTheUnitRefusesReadsFailedAndChangesNothing)
{
    // A fixed address the network page takes as it stands.
    QJsonObject entry = unitEntry("00-1A-2B-3C-4D-31", "10.201.0.6", "strict-unit");
    entry["netmask"] = "255.255.255.0";
    entry["gateway"] = "10.201.0.254";
    entry["faults"] = QJsonObject{{"reject_config", "SECURITY"}};
    ASSERT_NO_FATAL_FAILURE(startSim(entry));
    open(net);
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("strict-unit")));
    login(login_pw);
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
    ASSERT_NO_FATAL_FAILURE(retype(field("Host_Field"), QStringLiteral("strict-two")));
    main().NextBTN->click();
    ASSERT_EQ(main().current_phase(), 5);
    newPassword(new_pw);

    ASSERT_TRUE(runUntil(flow->Exec_Thread, [&] { return shown<ui::Set_Window>(u"PW_check"); }));
    EXPECT_EQ(text<ui::Set_Window>(u"Net_check"), QStringLiteral("OK"));
    EXPECT_EQ(text<ui::Set_Window>(u"PW_check"), QStringLiteral("Failed"));
    const QStringList rows = logRows(ui::Set_Window::existing());
    EXPECT_EQ(rows.count(QStringLiteral("[Auth OK][2]")), 1) << rows.join('|').toStdString();

    ui::Set_Window::existing()->control<QPushButton>(u"Progress_OK")->click();
    main().Setup_other_BTN->click();
    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("strict-two")));
    login(login_pw);  // the password the unit kept
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
    expectNoPassword(rows);
}

}  // namespace
}  // namespace wizard::test
