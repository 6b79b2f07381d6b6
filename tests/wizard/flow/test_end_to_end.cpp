// The real flow and windows against the unit simulator on loopback: scan,
// pick a unit, a wrong password, then the right one.
#include "flow_fixture.h"

#include <QProcess>
#include <QTest>

namespace wizard::test {
namespace {

class FlowEndToEnd : public FlowFixture {
protected:
    QProcess sim;

    void TearDown() override
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
        FlowFixture::TearDown();
    }
};

TEST_F(FlowEndToEnd, ScanPickLoginWrongThenRight)
{
    Network net = loopback();
    net.unit_port = freeUdpPort();
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(UNIT_SIM),
              {QStringLiteral("--units"), QStringLiteral(UNIT_SIM_UNITS), QStringLiteral("--listen"),
               QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(net.unit_port),
               QStringLiteral("--reply-port"), QString::number(net.wizard_port), QStringLiteral("--unicast"),
               QStringLiteral("--max-runtime"), QStringLiteral("120")});
    ASSERT_TRUE(sim.waitForStarted(10000));

    open(net);
    ui::ListView* units = main().ListBox1;
    // The simulator may not listen yet when the first probe leaves: rescan a
    // bounded number of times until the units answer.
    for (int attempt = 0; attempt < 10 && units->rowCount() < 3; ++attempt) {
        waitUntil([&] { return units->rowCount() >= 3; }, 1000);
        endScan();
        if (units->rowCount() < 3)
            main().ReloadBTN->click();
    }
    ASSERT_EQ(units->rowCount(), 3);
    if (flow->protocol().waitfor() != proto::wait_none)
        endScan();
    EXPECT_EQ(buttons(), (std::array<bool, 3>{true, false, true}));

    int row = -1;
    for (int r = 0; r < units->rowCount(); ++r) {
        if (units->cell(r, ui::Main::col_host) == QLatin1String("storage-one"))
            row = r;
    }
    ASSERT_GE(row, 0);
    units->selectRow(row);
    flow->ListBox1_CellClick(row, 1);
    main().NextBTN->click();
    ASSERT_EQ(main().current_phase(), 1);

    lookAtPage();
    QTest::keyClicks(field("Pass_Field"), QStringLiteral("wrong"));
    QTest::keyClick(field("Pass_Field"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !prompter.messages.isEmpty(); }));
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Authentication failed")});
    EXPECT_EQ(main().current_phase(), 1);
    EXPECT_TRUE(field("Pass_Field")->text().isEmpty());

    // The user reads the message: the next login goes out at once, past the
    // quiet second after the refusal.
    clock.advance(1000);
    settle();
    QTest::keyClicks(field("Pass_Field"), QStringLiteral("admin"));
    main().NextBTN->click();
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
    EXPECT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(field("Host_Field")->text(), QStringLiteral("storage-one"));
    EXPECT_EQ(field("IP_Field")->text(), QStringLiteral("127.0.30.1"));
    EXPECT_EQ(field("MASK_field")->text(), QStringLiteral("255.0.0.0"));
    EXPECT_EQ(field("GW_Field")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(main().HDD_List->rowCount(), 2);
    EXPECT_EQ(unit().str_ID.Text(), QStringLiteral("admin"));
    EXPECT_EQ(unit().do_network, 0);
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, true, true}));
}

}  // namespace
}  // namespace wizard::test
