// The unit's web ports as its login reply gives them, and where the web
// check and "Start Browser" then go: a port record that holds no number
// leaves the default port, one that holds a number is that port. A unit of
// the simulator that needs its system serves its web page on its own
// address; the initialise run, without a firmware file, ends after the web
// check, and its OK leads to the Complete page.
#include "sim_flow.h"

#include <QPushButton>
#include <QTcpServer>

namespace wizard::test {
namespace {

struct PortCase {
    const char* name;
    bool https;           // the unit asks for its web interface over https
    const char* record;   // the port record's text; nullptr: the unit's own port, as digits
    bool on_port_80;      // the unit's web page is on port 80
};

void PrintTo(const PortCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebPort : public SimFlow, public ::testing::WithParamInterface<PortCase> {};

TEST_P(WebPort, WebCheckAndStartBrowserUseThePortTheRecordGives)
{
    const PortCase c = GetParam();
    const QString address = loopbackAddress();
    if (c.on_port_80) {
        // Port 80 is a privileged port (CI runs as root).
        QTcpServer probe;
        if (!probe.listen(QHostAddress(address), 80))
            GTEST_SKIP() << "cannot serve on " << address.toStdString() << ":80: " << probe.errorString().toStdString();
    }
    QJsonObject entry = unitEntry("00-1A-2B-3C-7E-01", address, "port-unit");
    entry["has_system"] = false;
    entry["http_port"] = c.on_port_80 ? 80 : 0;
    entry["https"] = c.https;
    if (c.record)
        entry["login_records"] = QJsonObject{{c.https ? "https_port" : "http_port", c.record}};
    ASSERT_NO_FATAL_FAILURE(startSim(entry, true));
    net.firmware_folder = firmware.path();  // no upgrade.rom: the run ends after the web check
    open(net);

    ASSERT_NO_FATAL_FAILURE(scanAndPick(QStringLiteral("port-unit")));
    login(login_pw);
    ASSERT_TRUE(waitUntil([&] { return main().current_phase() == 2; }));
    EXPECT_EQ(unit().http_port, http_port);
    EXPECT_EQ(unit().https_port, 443);
    EXPECT_EQ(unit().use_https, c.https ? 1 : 0);

    main().NextBTN->click();
    ASSERT_EQ(main().current_phase(), 5);
    main().NextBTN->click();
    ASSERT_TRUE(ui::FW_Window::existing() && ui::FW_Window::existing()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !flow->CFG_Thread.isRunning(); }, 20000));
    EXPECT_EQ(text<ui::FW_Window>(u"Seg_chk"), QStringLiteral("OK"));
    EXPECT_EQ(webRequests(), QStringList{QStringLiteral("GET /")});
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("ROM file not found")});

    ui::FW_Window::existing()->Progress_OK->click();
    ASSERT_EQ(main().current_phase(), 6);
    prompter.messages.clear();
    main().Browser_BTN->click();
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
    ASSERT_EQ(prompter.urls.size(), 1u);
    const QString expected = c.https ? QStringLiteral("https://") + address
                           : c.on_port_80 ? QStringLiteral("http://") + address
                                          : QStringLiteral("http://%1:%2").arg(address).arg(http_port);
    EXPECT_EQ(prompter.urls[0].toString(), expected);
}

INSTANTIATE_TEST_SUITE_P(Records, WebPort,
                         ::testing::Values(PortCase{"EmptyHttpPortRecord", false, "", true},
                                           PortCase{"HttpPortRecordWithoutDigits", false, "web", true},
                                           PortCase{"HttpPortRecordWithItsPort", false, nullptr, false},
                                           PortCase{"EmptyHttpsPortRecord", true, "", false}),
                         [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wizard::test
