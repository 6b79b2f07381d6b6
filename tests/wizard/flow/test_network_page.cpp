// The network page as the unit fills it: what Next refuses depends on
// whether the page's settings will be sent, and a typed address is kept in
// the one form that the unit, the sockets and the browser all read alike.
// The real window and flow; the unit is a loopback socket that keeps the
// requests and answers nothing, time is virtual.
#include "flow_fixture.h"

#include "tests/protocol/test_proc_support.h"
#include "tests/wizard/unit_replies.h"
#include "ui/widgets.h"
#include "wizard/rules.h"

#include <QHostAddress>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <map>

namespace wizard::test {
namespace {

// A configuration request as the unit reads it: its records by type (the
// two type bytes), from the unscrambled payload.
struct SentRequest {
    std::map<QByteArray, QByteArray> records;
    int operation() const
    {
        const auto op = records.find(QByteArray("\x00\x00", 2));
        return op == records.end() || op->second.isEmpty() ? -1 : std::uint8_t(op->second.at(0));
    }
    QByteArray value(proto::AttrType t) const
    {
        QByteArray type(2, '\0');
        type[0] = char(t.cls);
        type[1] = char(t.item);
        const auto r = records.find(type);
        return r == records.end() ? QByteArray() : r->second;
    }
};

class NetworkPage : public FlowFixture {
protected:
    // The unit listed as a discovery reply gives it, chosen, and logged in
    // to as a five-bay unit: the network page is filled from its row.
    void loginTo(const proto::DiscoveredUnit& listed)
    {
        open();
        flow->apply(listed);
        ASSERT_NO_FATAL_FAILURE(loginToListed());
    }
    // The same, with the list as the opening scan has filled it.
    void loginToListed()
    {
        endScan();
        ASSERT_EQ(main().ListBox1->rowCount(), 1);
        main().ListBox1->selectRow(0);
        flow->PRESS_NEXT();
        ASSERT_EQ(main().current_phase(), 1);
        unit().disk_bays = 5;
        proto::LoginOutcome login;
        login.authenticated = true;
        login.choice = proto::UpgradeChoice::ConfigureSystem;
        flow->apply(login);
        settle();
        ASSERT_EQ(main().current_phase(), 2);
        ASSERT_EQ(unit().do_network, 0);
        lookAtPage();
        sent();  // the discovery probe
    }

    // Requests written since the last call, as the unit reads them.
    std::vector<SentRequest> sent()
    {
        proc_test::TestKey key{};
        const QByteArray k = unit().byte_key.Get();
        for (int i = 0; i < 8; ++i)
            key[std::size_t(i)] = std::uint8_t(k.at(i));
        std::vector<SentRequest> out;
        while (unitPort.hasPendingDatagrams()) {
            const QByteArray d = unitPort.receiveDatagram().data();
            SentRequest r;
            const int length = std::uint8_t(d.at(16));
            const QByteArray plain = proc_test::unscramble_as_unit(d.mid(20, length), key);
            for (qsizetype at = 0; at + 6 <= plain.size();) {
                const qsizetype l = qsizetype(std::uint8_t(plain[at + 2])) | qsizetype(std::uint8_t(plain[at + 3])) << 8;
                r.records[plain.mid(at, 2)] = plain.mid(at + 6, l);
                at += 6 + l;
            }
            out.push_back(r);
        }
        return out;
    }

    // Next on the network page, then a new password and End: the configure
    // run, to its end (no reply comes; each step ends on its limit).
    void runConfigure()
    {
        ASSERT_EQ(main().current_phase(), 5);
        lookAtPage();
        field("new_pass_field")->setText(QStringLiteral("n3w-pass"));
        field("cfm_pass_field1")->setText(QStringLiteral("n3w-pass"));
        flow->PRESS_NEXT();
        ASSERT_TRUE(flow->workerRunning());
        clock.advance(15'000);
        settle();
        ASSERT_FALSE(flow->workerRunning());
    }

    QString networkRow()
    {
        ui::Set_Window* dialog = ui::Set_Window::existing();
        return dialog ? dialog->Net_check->text() : QString();
    }
};

// ---- values the user never touched

enum class Mode { Fixed, Dhcp };

void PrintTo(Mode mode, std::ostream* os)
{
    *os << (mode == Mode::Fixed ? "Fixed" : "Dhcp");
}
enum class Odd { NoHostName, ForbiddenCharacter, Mask32, GatewayOutside };

struct OwnValuesCase {
    const char* name;
    Mode mode;
    Odd odd;
    const char* refused_once_changed;  // nullptr: goes on, the settings are sent
};

void PrintTo(const OwnValuesCase& c, std::ostream* os)
{
    *os << c.name;
}

proto::DiscoveredUnit unitWith(Mode mode, Odd odd)
{
    proto::DiscoveredUnit u;
    u.hostname = QStringLiteral("nas-7");
    u.ip = QStringLiteral("192.168.5.20");
    u.ip_value = 0xC0A80514;
    u.mac = QStringLiteral("00-11-22-33-44-57");
    u.netmask = QStringLiteral("255.255.255.0");
    u.gateway = QStringLiteral("192.168.5.1");
    u.dns = QStringLiteral("192.168.5.1");
    u.model = QStringLiteral("NX-2400");
    u.mode = mode == Mode::Dhcp ? QStringLiteral("DHCP") : QStringLiteral("FixedIP");
    switch (odd) {
    case Odd::NoHostName: u.hostname.clear(); break;
    case Odd::ForbiddenCharacter: u.hostname = QStringLiteral("my_nas"); break;
    case Odd::Mask32: u.netmask = QStringLiteral("255.255.255.255"); break;
    case Odd::GatewayOutside: u.gateway = QStringLiteral("10.9.9.9"); break;
    }
    return u;
}

class OwnValues : public NetworkPage, public ::testing::WithParamInterface<OwnValuesCase> {};

TEST_P(OwnValues, LeftAsFilledNextGoesOnAndSendsNothing)
{
    // Seen: a unit with such values stopped on this page for a user who
    // only wanted a new password.
    const OwnValuesCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(loginTo(unitWith(c.mode, c.odd)));
    main().NextBTN->click();
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(runConfigure());
    EXPECT_EQ(networkRow(), QStringLiteral("Skipped"));
    const std::vector<SentRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].operation(), 4);  // the password alone
}

TEST_P(OwnValues, OnceAValueIsChangedEverythingSentIsChecked)
{
    const OwnValuesCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(loginTo(unitWith(c.mode, c.odd)));
    if (c.mode == Mode::Fixed) {
        // Another DNS server typed in.
        ui::TextArea* dns = main().DNS_Field;
        dns->setFocus();
        dns->moveCursor(QTextCursor::End);
        QTest::keyClick(dns, Qt::Key_Return);
        QTest::keyClicks(dns, QStringLiteral("8.8.8.8"));
    } else {
        // "FixedIP", then back to "DHCP".
        QTest::mouseClick(main().DHCP_BTN[0], Qt::LeftButton);
        QTest::mouseClick(main().DHCP_BTN[1], Qt::LeftButton);
    }
    ASSERT_EQ(unit().do_network, 1);
    main().NextBTN->click();
    if (c.refused_once_changed) {
        EXPECT_EQ(prompter.messages, QStringList{QString::fromLatin1(c.refused_once_changed)});
        EXPECT_EQ(main().current_phase(), 2);
        EXPECT_TRUE(sent().empty());
        return;
    }
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(runConfigure());
    const std::vector<SentRequest> requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].operation(), 1);
    EXPECT_EQ(requests[0].value(proto::attr_dhcp), QByteArray(1, '\x01'));
    EXPECT_TRUE(requests[0].value(proto::attr_netmask).isEmpty());
    EXPECT_TRUE(requests[0].value(proto::attr_gateway).isEmpty());
}

const char* const bad_host = "Invalid Host Name, please check";

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnValues,
    ::testing::Values(
        OwnValuesCase{"FixedNoHostName", Mode::Fixed, Odd::NoHostName, bad_host},
        OwnValuesCase{"FixedForbiddenCharacter", Mode::Fixed, Odd::ForbiddenCharacter, bad_host},
        OwnValuesCase{"FixedMask32", Mode::Fixed, Odd::Mask32, "Invalid Netmask, please check"},
        OwnValuesCase{"FixedGatewayOutside", Mode::Fixed, Odd::GatewayOutside, "Invalid Gateway IP, please check"},
        OwnValuesCase{"DhcpNoHostName", Mode::Dhcp, Odd::NoHostName, bad_host},
        OwnValuesCase{"DhcpForbiddenCharacter", Mode::Dhcp, Odd::ForbiddenCharacter, bad_host},
        // With DHCP the netmask and gateway are not sent, so not checked.
        OwnValuesCase{"DhcpMask32", Mode::Dhcp, Odd::Mask32, nullptr},
        OwnValuesCase{"DhcpGatewayOutside", Mode::Dhcp, Odd::GatewayOutside, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkPage, LeftAsFilledAFieldThatIsNoAddressIsStillRefused)
{
    // The page's own check of each address field stands, changed or not.
    proto::DiscoveredUnit listed = unitWith(Mode::Fixed, Odd::NoHostName);
    listed.dns = QStringLiteral("192.168.5.1,");  // a line end after the last server
    ASSERT_NO_FATAL_FAILURE(loginTo(listed));
    main().NextBTN->click();
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Invalid DNS Server, please check")});
    EXPECT_EQ(main().current_phase(), 2);
    EXPECT_TRUE(sent().empty());
}

// ---- a unit's address records without their bytes

class ShortRecords : public NetworkPage, public ::testing::WithParamInterface<Mode> {};

TEST_P(ShortRecords, AGatewayRecordWithoutBytesIsNoAddressAndNothingIsSentFromIt)
{
    // Seen: the next record's header was read as the gateway ("1.4.4.0"),
    // shown in the list and on the page, and sent to the unit with the
    // user's next change, which the wizard reported "OK".
    using namespace proc_test;
    const Mode mode = GetParam();
    open();
    const QByteArray payload = attr(proto::attr_mac, hex("00 11 22 33 44 59")) + attr(proto::attr_ip, hex("C0 A8 05 1E"))
                               + attr(proto::attr_gateway, QByteArray()) + attr(proto::attr_netmask, hex("FF FF FF 00"))
                               + attr_byte(proto::attr_dhcp, mode == Mode::Dhcp ? 1 : 0)
                               + attr(proto::attr_hostname, "nas-9");
    deliver(unitPort, flow->UDPR, datagram(proto::msg_discover_resp, with_check(payload), hex("7F 00 00 01")));
    settle();
    ASSERT_NO_FATAL_FAILURE(loginToListed());
    EXPECT_EQ(main().ListBox1->cell(0, ui::Main::col_gateway), QString());
    EXPECT_EQ(main().ListBox1->cell(0, ui::Main::col_netmask), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(field("GW_Field")->text(), QString());

    // The user changes the host name: the page's settings will be sent.
    field("Host_Field")->selectAll();
    QTest::keyClicks(field("Host_Field"), QStringLiteral("nas-10"));
    ASSERT_EQ(unit().do_network, 1);
    main().NextBTN->click();
    if (mode == Mode::Fixed) {
        // No gateway to send: the page asks for one, and nothing goes out.
        EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Invalid Gateway IP, please check")});
        EXPECT_EQ(main().current_phase(), 2);
        EXPECT_TRUE(sent().empty());
        return;
    }
    ASSERT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(runConfigure());
    const std::vector<SentRequest> requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].operation(), 1);
    EXPECT_EQ(requests[0].value(proto::attr_hostname), QByteArray("nas-10"));
    EXPECT_TRUE(requests[0].value(proto::attr_gateway).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortRecords, ::testing::Values(Mode::Fixed, Mode::Dhcp),
                         [](const auto& info) { return std::string(info.param == Mode::Fixed ? "Fixed" : "Dhcp"); });

// ---- typed addresses

TEST_F(NetworkPage, AnAddressTypedWithLeadingZerosIsOneAddressEverywhere)
{
    // Seen: "192.168.001.010" went to the unit as 192.168.1.10, while the
    // web check, the upload and the browser read it as 192.168.1.8.
    ASSERT_NO_FATAL_FAILURE(loginTo(unitWith(Mode::Fixed, Odd::NoHostName)));
    const struct {
        QLineEdit* field;
        const char* typed;
    } typing[] = {
        {main().IP_Field, "192.168.001.010"},
        {main().MASK_field, "255.255.255.000"},
        {main().GW_Field, "192.168.001.001"},
        {main().Host_Field, "nas-7"},
    };
    for (const auto& t : typing) {
        t.field->selectAll();
        QTest::keyClicks(t.field, QString::fromLatin1(t.typed));
    }
    ui::TextArea* dns = main().DNS_Field;
    dns->setFocus();
    dns->selectAll();
    QTest::keyClicks(dns, QStringLiteral("008.008.008.010"));
    QTest::keyClick(dns, Qt::Key_Return);
    QTest::keyClicks(dns, QStringLiteral("192.168.001.001"));
    main().NextBTN->click();
    ASSERT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join(u'|').toStdString();

    const QString address = QStringLiteral("192.168.1.10");
    EXPECT_EQ(unit().set_IP.Text(), address);
    EXPECT_EQ(unit().set_mask.Text(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(unit().set_gw.Text(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(unit().set_dns.Text(), QStringLiteral("8.8.8.10\r192.168.1.1"));

    // The unit's request.
    ASSERT_NO_FATAL_FAILURE(runConfigure());
    const std::vector<SentRequest> requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[0].operation(), 1);
    EXPECT_EQ(requests[0].value(proto::attr_ip), hex("C0 A8 01 0A"));
    EXPECT_EQ(requests[0].value(proto::attr_netmask), hex("FF FF FF 00"));
    EXPECT_EQ(requests[0].value(proto::attr_gateway), hex("C0 A8 01 01"));
    EXPECT_EQ(requests[0].value(proto::attr_dns), QByteArray("8.8.8.10\r\n192.168.1.1"));

    // The web check's address (also the browser's), and the one the upload
    // client's socket connects to, both read from the stored address.
    const std::optional<QUrl> web = unit_url(false, unit().set_IP.Text(), 80);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->host(), address);
    EXPECT_EQ(QHostAddress(unit().set_IP.Text()), QHostAddress(0xC0A8010Au));

    // "Start Browser" opens the page of that same address.
    flow->start_browser_1_Action();
    settle();
    ASSERT_FALSE(prompter.urls.empty());
    EXPECT_EQ(prompter.urls.back(), QUrl(QStringLiteral("http://192.168.1.10")));
}

TEST(TypedAddress, DottedTextDropsLeadingZerosAndNothingElse)
{
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.001.010", "192.168.1.10"}, {"010.000.000.001", "10.0.0.1"}, {"000.000.000.000", "0.0.0.0"},
        {"192.168.1.10", "192.168.1.10"},    {"1.2.3.0255", ""},              {"1.2.3", ""},
        {"", ""},
    };
    for (const auto& [typed, kept] : cases)
        EXPECT_EQ(dotted_text(QString::fromLatin1(typed)), QString::fromLatin1(kept)) << typed;
    // The web address names the host as the unit reads it.
    EXPECT_EQ(unit_url(true, QStringLiteral("192.168.001.010"), 8443), QUrl(QStringLiteral("https://192.168.1.10:8443")));
}

}  // namespace
}  // namespace wizard::test
