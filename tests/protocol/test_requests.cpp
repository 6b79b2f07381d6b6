// Request builders. The expected datagrams are hex literals produced by
// vectors/make_vectors.py, which works them out from the wire rules with
// Python's hashlib and shares no code with the module.
#include "hex.h"
#include "protocol/packet_process.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

using namespace proto;

namespace {

// Byte arrays are compared as upper-case, space-separated hex strings, so a failing EXPECT_EQ
// prints both datagrams as readable byte lists.
std::string spaced(const QByteArray& bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

// build returns nullopt when the builder refuses its input, and expected is a hex literal of the
// whole datagram.
struct KnownAnswer {
    const char* name;
    std::function<std::optional<QByteArray>(PacketProcess&)> build;
    const char* expected;
};

class Requests : public ::testing::Test {
protected:
    // The order matters here. info_request("", "") and upgrade_request(0) reset the credentials
    // and phase that the module keeps outside the target. The target is then replaced with a
    // default type_target, so MAC and key must be set after that. The wait 0x1234 is a marker:
    // builders must leave it alone.
    void SetUp() override
    {
        // A module as fresh as can be made again: empty credentials, step 0.
        pp.setLittleEndian(true);
        ASSERT_TRUE(pp.info_request("", ""));
        ASSERT_TRUE(pp.upgrade_request(0));
        pp.current_target() = type_target{};
        pp.current_target().byte_mac.Set(hex("00 1A 2B 3C 4D 5E"));
        pp.current_target().byte_key.Set(hex("01 02 03 04 05 06 07 00"));
        pp.setWaitfor(0x1234);
    }
    // FullWidthFieldsContributeAllTheirBytes uses this so it can read the payload bytes
    // unscrambled.
    void zeroKey() { pp.current_target().byte_key.Set(QByteArrayView()); }

    // Each case starts from a fresh fixture.
    template <typename Cases>
    void expectKnownAnswers(const Cases& cases)
    {
        for (const auto& c : cases) {
            // SetUp runs again for each case, so a changed key, byte-order flag or credentials
            // cannot carry into the next case. On the first pass it only repeats gtest's own call.
            SetUp();
            const auto got = c.build(pp);
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(spaced(*got), spaced(hex(c.expected))) << c.name;
        }
    }

    PacketProcess pp;
};

}  // namespace

TEST_F(Requests, LoginKnownAnswers)
{
    // The datagram is a 20-byte header (code 2, MAC 6, key 8, length 4), then the payload, then 2
    // check bytes. With an empty password the 17-byte payload gives 20 + 17 + 2 = 39 bytes.
    // "pässwörd" is 8 characters but 10 UTF-8 bytes.
    expectKnownAnswers(std::vector<KnownAnswer>{
        {"zero key leaves the payload plain",
         [](PacketProcess& p) { p.current_target().byte_key.Set(QByteArrayView()); return p.info_request("admin", "secret"); },
         "02 01 00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 17 00 00 00 03 00 05 00 00 00 61 64 6D 69 6E 03 01 06 00 00 00 73 65 63 72 65 74 2D 12"},
        {"non-zero key scrambles the payload",
         [](PacketProcess& p) { return p.info_request("admin", "secret"); },
         "02 01 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 17 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 12 FB"},
        {"big-endian lengths while LittleEndian is false",
         [](PacketProcess& p) { p.setLittleEndian(false); return p.info_request("admin", "pw"); },
         "02 01 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 13 00 00 00 81 00 00 00 00 14 C2 64 B6 5A CD 30 08 00 00 00 01 1C EE 1F 5A"},
        {"empty password: 17-byte payload, 39-byte datagram",
         [](PacketProcess& p) { p.current_target().byte_key.Set(QByteArrayView()); return p.info_request("admin", ""); },
         "02 01 00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 11 00 00 00 03 00 05 00 00 00 61 64 6D 69 6E 03 01 00 00 00 00 F1 19"},
        {"non-ASCII password counted in UTF-8 bytes",
         [](PacketProcess& p) { return p.info_request("admin", QString::fromUtf8("pässwörd")); },
         "02 01 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 1B 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 28 00 00 00 1C 78 4A 9B CD EE C3 5B 9C 8C 20 70"},
    });
}

// A login sets disk_bays to 5 and result_flag to 1, and it stores the user name and password.
// "secret" is 6 bytes longer than the empty password, so the datagram has 39 + 6 bytes. The
// builder never sets the wait; the caller does that after sending.
TEST_F(Requests, LoginRecordsItsValuesAndOnlyBuilds)
{
    pp.current_target().disk_bays = 2;
    pp.current_target().result_flag = 0;
    const auto d = pp.info_request("admin", "secret");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 39 + 6);
    EXPECT_EQ(pp.current_target().disk_bays, 5);
    EXPECT_EQ(pp.current_ID(), "admin");
    EXPECT_EQ(pp.current_PW(), "secret");
    EXPECT_EQ(pp.current_target().result_flag, 1);
    // The caller sends and waits.
    EXPECT_EQ(pp.waitfor(), 0x1234);
    // Same input, same datagram.
    EXPECT_EQ(pp.info_request("admin", "secret"), d);
}

// The four expected datagrams differ only in their last three bytes. Each build records its step
// in upg_phase, sets result_flag to 1, and leaves the user name and the wait untouched.
TEST_F(Requests, UpgradeKnownAnswers)
{
    ASSERT_TRUE(pp.info_request("admin", "secret"));
    const char* expected[] = {
        "05 01 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 1E 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 0B 00 40 00 00 00 00 C9 35",
        "05 01 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 1E 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 0B 00 40 00 00 00 04 2B 99",
        "05 01 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 1E 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 0B 00 40 00 00 00 08 FD 7E",
        "05 01 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 1E 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 0B 00 40 00 00 00 0C 05 F4",
    };
    for (int step = 0; step < 4; ++step) {
        // result_flag is cleared first so that each step has to set it again.
        pp.current_target().result_flag = 0;
        const auto d = pp.upgrade_request(step);
        ASSERT_TRUE(d) << step;
        EXPECT_EQ(*d, hex(expected[step])) << "step " << step;
        EXPECT_EQ(pp.upg_phase(), step);
        EXPECT_EQ(pp.current_target().result_flag, 1);
    }
    EXPECT_EQ(pp.current_ID(), "admin");
    EXPECT_EQ(pp.waitfor(), 0x1234);
}

// SetUp's login with empty strings leaves empty credentials, and the upgrade request carries them
// as they are.
TEST_F(Requests, UpgradeBeforeAnyLoginSendsEmptyCredentials)
{
    EXPECT_EQ(pp.upgrade_request(0),
              hex("05 01 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 13 00 00 00 81 00 00 00 00 00 06 01 00 00 00 00 58 00 02 00 00 00 00 1F 89"));
}

// The record keeps 32 bytes of user name and password for the configuration
// requests: a login that it could not keep whole is refused, never cut.
TEST_F(Requests, CredentialsThatDoNotFitTheRecordAreRefused)
{
    // The limit is 32 UTF-8 bytes, not characters. Sixteen U+00E9 characters take two bytes each,
    // exactly 32, so they fit; one more byte does not. A zero character is refused because the
    // field's text would stop there.
    const struct {
        const char* name;
        QString user;
        QString password;
        bool fits;
    } cases[] = {
        {"32-byte password", "admin", QString(32, 'a'), true},
        {"33-byte password", "admin", QString(33, 'a'), false},
        {"16 two-byte characters (32 bytes)", "admin", QString(16, QChar(0xE9)), true},
        {"16 two-byte characters and one more byte", "admin", QString(16, QChar(0xE9)) + "a", false},
        {"a zero character, at which the field's text ends", "admin", QString("se") + QChar(0) + "cret", false},
        {"32-byte user", QString(32, 'u'), "secret", true},
        {"33-byte user", QString(33, 'u'), "secret", false},
        {"300-byte password", "admin", QString(300, 'p'), false},
    };
    for (const auto& c : cases) {
        SetUp();
        // The "before" login gives a known earlier state, which a refused login must keep.
        ASSERT_TRUE(pp.info_request("before", "before"));
        // These values are the opposite of what an accepted login sets, so either outcome shows up
        // in the checks.
        pp.current_target().disk_bays = 0;
        pp.current_target().result_flag = 1;
        const auto d = pp.info_request(c.user, c.password);
        EXPECT_EQ(d.has_value(), c.fits) << c.name;
        if (d) {
            EXPECT_EQ(pp.current_PW(), c.password) << c.name;
            EXPECT_EQ(pp.current_target().disk_bays, 5) << c.name;
            // The accepted login's record holds the whole password, as sent.
            pp.current_target().str_PW.Set(pp.current_PW());
            EXPECT_EQ(pp.current_target().str_PW.Text(), c.password) << c.name;
        } else {
            EXPECT_EQ(pp.current_target().disk_bays, 0) << c.name;
            EXPECT_EQ(pp.current_target().result_flag, 0) << c.name;
            EXPECT_EQ(pp.current_ID(), "before") << c.name;
            EXPECT_EQ(pp.current_PW(), "before") << c.name;
        }
    }
}

// setCurrent_PW has the same 32-byte limit, and when it refuses it keeps the previous password.
TEST_F(Requests, ANewPasswordThatDoesNotFitIsRefused)
{
    ASSERT_TRUE(pp.info_request("admin", "old"));
    EXPECT_TRUE(pp.setCurrent_PW(QString(32, 'n')));
    EXPECT_EQ(pp.current_PW(), QString(32, 'n'));
    EXPECT_FALSE(pp.setCurrent_PW(QString(33, 'n')));
    EXPECT_EQ(pp.current_PW(), QString(32, 'n'));
    // The longest credentials still make an upgrade request.
    ASSERT_TRUE(pp.info_request(QString(32, 'u'), QString(32, 'p')));
    const auto d = pp.upgrade_request(2);
    ASSERT_TRUE(d);
    // Byte 16 is the low byte of the header's little-endian length (2 + 6 + 8 = 16). The payload
    // is two 6-byte record heads with 32-byte values, plus the 7-byte step record: 6 + 32 + 6 + 32
    // + 7 = 83. So this length still fits in one byte.
    EXPECT_EQ(std::uint8_t(d->at(16)), 6 + 32 + 6 + 32 + 7);
}

// ---- configuration requests ---------------------------------------------

namespace {

// The configuration builders read the user name and password from the target's str_ID and str_PW
// fields, not from the login. FullWidthFieldsContributeAllTheirBytes shows this, so the fixture
// sets those fields directly.
class Conf : public Requests {
protected:
    void SetUp() override
    {
        Requests::SetUp();
        auto& t = pp.current_target();
        t.str_ID.Set("admin");
        t.str_PW.Set("secret");
        t.set_hostname.Set("nas-01");
        t.set_IP.Set("192.168.1.20");
        t.set_gw.Set("192.168.1.1");
        t.set_mask.Set("255.255.255.0");
    }
};

// Four DNS cases share this one datagram. CR, LF, CR LF and mixed line ends must all produce the
// same bytes.
const char* const fixed_ip_expected =
    "02 03 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 6E 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 00 00 40 00 00 00 04 04 01 03 00 00 00 73 85 E6 2D 18 4C 20 00 08 00 00 00 00 40 40 40 00 00 00 C0 54 40 82 10 18 10 00 00 00 30 15 10 08 04 08 04 00 00 00 FF FF FF 00 01 03 46 00 00 00 E0 5C 38 17 0E C5 83 68 28 70 2E 1C 8B 86 E2 A1 34 14 31 17 4C C5 13 71 C4 EC 3B";

// The lambda captures the pointer only, which stays valid because every caller passes a string
// literal.
std::function<std::optional<QByteArray>(PacketProcess&)> fixedWithDns(const char* dns)
{
    return [dns](PacketProcess& p) {
        p.current_target().set_dns.Set(dns);
        return p.conf_request("IP");
    };
}

}  // namespace

// The "other selector" datagram has the same payload and check bytes as the login with
// admin/secret, and only its code differs. So the check bytes cover the payload alone, never the
// header.
TEST_F(Conf, KnownAnswers)
{
    expectKnownAnswers(std::vector<KnownAnswer>{
        {"IP with DHCP",
         [](PacketProcess& p) { p.current_target().set_IP.Set("DHCP"); return p.conf_request("IP"); },
         "02 03 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 31 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 00 00 40 00 00 00 04 04 01 03 00 00 00 73 85 E6 2D 18 4C 20 00 08 00 00 00 80 32 DC"},
        {"IP fixed, DNS lines ended by CR", fixedWithDns("8.8.8.8\r8.8.4.4\r1.1.1.1"), fixed_ip_expected},
        {"IP fixed, DNS lines ended by LF", fixedWithDns("8.8.8.8\n8.8.4.4\n1.1.1.1"), fixed_ip_expected},
        {"IP fixed, DNS lines ended by CR LF", fixedWithDns("8.8.8.8\r\n8.8.4.4\r\n1.1.1.1"), fixed_ip_expected},
        {"IP fixed, DNS lines with mixed ends", fixedWithDns("8.8.8.8\n8.8.4.4\r1.1.1.1"), fixed_ip_expected},
        {"IP fixed, empty host name and DNS",
         [](PacketProcess& p) {
             // An empty host name and empty DNS are accepted, unlike an empty gateway in
             // UnusableInputIsRefusedBeforeAnythingChanges.
             auto& t = p.current_target();
             t.set_hostname.Set("");
             t.set_IP.Set("10.0.0.2");
             t.set_gw.Set("10.0.0.1");
             t.set_mask.Set("255.0.0.0");
             t.set_dns.Set("");
             return p.conf_request("IP");
         },
         "02 03 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 4F 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 00 00 40 00 00 00 04 04 01 00 00 00 00 08 00 02 00 00 00 00 10 10 10 00 00 00 82 00 00 10 04 06 04 00 00 00 A0 00 00 02 01 02 01 00 00 00 FF 00 00 00 40 C0 00 00 00 00 53 57"},
        {"SERVER on",
         [](PacketProcess& p) { p.current_target().ftp_service = 1; return p.conf_request("SERVER"); },
         "02 03 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 25 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 00 00 40 00 00 00 08 0C 00 80 00 00 00 08 66 91"},
        {"SERVER off",
         [](PacketProcess& p) { p.current_target().ftp_service = 0; return p.conf_request("SERVER"); },
         "02 03 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 25 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 00 00 40 00 00 00 08 0C 00 80 00 00 00 00 9C B1"},
        {"RAID \"-\" sent as \"N\"",
         [](PacketProcess& p) { p.current_target().raid_change_to.Set("-"); return p.conf_request("RAID"); },
         "02 03 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 25 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 00 00 40 00 00 00 0C 0A 00 80 00 00 00 72 32 E7"},
        {"RAID 5",
         [](PacketProcess& p) { p.current_target().raid_change_to.Set("5"); return p.conf_request("RAID"); },
         "02 03 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 25 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 00 00 40 00 00 00 0C 0A 00 80 00 00 00 A9 01 87"},
        {"SECURITY names the account admin whoever logged in",
         [](PacketProcess& p) {
             p.current_target().str_ID.Set("root");
             p.current_target().str_PW_change_to.Set("n3w-pass");
             return p.conf_request("SECURITY");
         },
         "02 03 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 36 00 00 00 81 00 80 00 00 00 E4 6F B7 1D 60 10 30 00 00 00 B9 59 6C 27 2B D1 00 00 80 00 00 00 20 0C 04 05 00 00 00 16 23 B5 D2 6E 81 C0 01 00 00 00 DC 33 BB 4B 0E 16 9B CD ED 90"},
        {"other selector: user and password only",
         [](PacketProcess& p) { return p.conf_request("OTHER"); },
         "02 03 00 1A 2B 3C 4D 5E 01 02 03 04 05 06 07 00 17 00 00 00 81 00 A0 00 00 00 C2 64 B6 5A CD 30 08 18 00 00 00 DC AC 36 93 95 E8 12 FB"},
    });
}

TEST_F(Conf, BuildsWithoutLoggingAnything)
{
    // The list is static because a lambda that captures nothing converts to the plain function
    // pointer qInstallMessageHandler takes. Such a lambda can reach only static or global state.
    static QStringList messages;
    messages.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { messages << m; });

    pp.current_target().str_PW.Set("s3cr3t-pw");
    pp.current_target().str_PW_change_to.Set("n3w-s3cr3t");
    // An unknown selector ("nothing") still builds a request, and so does every other selector
    // here.
    for (const char* selector : {"IP", "SECURITY", "nothing"}) {
        pp.current_target().result_flag = 0;
        ASSERT_TRUE(pp.conf_request(selector)) << selector;
        EXPECT_EQ(pp.current_target().result_flag, 1);
    }

    // The previous handler goes back before the checks, so later tests log normally whatever this
    // one finds.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(pp.waitfor(), 0x1234);
}

TEST_F(Conf, FullWidthFieldsContributeAllTheirBytes)
{
    zeroKey();
    // str_ID and str_PW each fill all 32 bytes with no terminating zero, and every one of those
    // bytes must reach the payload.
    pp.current_target().str_ID.Set(QByteArrayView(QByteArray(40, 'u')));  // cut to 32, no zero byte left
    pp.current_target().str_PW.Set(QByteArrayView(QByteArray(32, 'p')));
    const auto d = pp.conf_request("OTHER");
    ASSERT_TRUE(d);
    // Plain payload (zero key): 03 00, 32, 32 x 'u', 03 01, 32, 32 x 'p'.
    EXPECT_EQ(d->mid(20, d->size() - 22),
              hex("03 00 20 00 00 00") + QByteArray(32, 'u') + hex("03 01 20 00 00 00") + QByteArray(32, 'p'));
}

TEST_F(Conf, UnusableInputIsRefusedBeforeAnythingChanges)
{
    const struct {
        const char* name;
        std::function<void(type_target&)> setup;
    } cases[] = {
        {"address with three parts", [](type_target& t) { t.set_IP.Set("192.168.1"); }},
        {"empty gateway", [](type_target& t) { t.set_gw.Set(""); }},
        {"netmask that is not a number", [](type_target& t) { t.set_mask.Set("255.255.255.x"); }},
        {"lower-case dhcp is not the DHCP mark", [](type_target& t) { t.set_IP.Set("dhcp"); }},
        // 68 + 32 + 32 + 32 + 128 bytes: each CR becomes CR LF.
        {"payload of 256 bytes or more",
         [](type_target& t) {
             t.str_ID.Set(QByteArrayView(QByteArray(32, 'u')));
             t.str_PW.Set(QByteArrayView(QByteArray(32, 'p')));
             t.set_hostname.Set(QByteArrayView(QByteArray(32, 'h')));
             t.set_dns.Set(QByteArrayView(QByteArray(64, '\r')));
         }},
    };
    // Each refused build must also clear result_flag, which is set to 1 just before the call.
    for (const auto& c : cases) {
        SetUp();
        c.setup(pp.current_target());
        pp.current_target().result_flag = 1;  // an earlier step went through
        EXPECT_FALSE(pp.conf_request("IP")) << c.name;
        EXPECT_EQ(pp.current_target().result_flag, 0) << c.name;
    }
}

TEST_F(Conf, WorksOnAFreshModule)
{
    // A module that was never given a key, MAC or byte order still builds a SERVER request from a
    // user name alone.
    PacketProcess bare;
    bare.current_target().str_ID.Set("admin");
    const auto d = bare.conf_request("SERVER");
    ASSERT_TRUE(d);
    EXPECT_EQ(bare.current_target().result_flag, 1);
}

// A DHCP request carries no address, gateway or netmask, so empty ones (as
// after a reset) must not stop it; the builders touch only their own state.
TEST_F(Conf, DhcpNeedsNoAddressesAndBuildersKeepTheRestOfTheState)
{
    ASSERT_TRUE(pp.info_request("admin", "login-pw"));
    ASSERT_TRUE(pp.upgrade_request(2));
    auto& t = pp.current_target();
    t.set_IP.Set("DHCP");
    t.set_gw.Set("");
    t.set_mask.Set("");
    for (const char* selector : {"IP", "SERVER", "RAID", "SECURITY"}) {
        t.result_flag = 0;
        ASSERT_TRUE(pp.conf_request(selector)) << selector;
        EXPECT_EQ(t.result_flag, 1) << selector;
        EXPECT_EQ(t.disk_bays, 5) << selector;
        EXPECT_EQ(pp.current_ID(), "admin") << selector;
        EXPECT_EQ(pp.current_PW(), "login-pw") << selector;
        EXPECT_EQ(pp.upg_phase(), 2) << selector;
    }
    // upgrade_request keeps the login's password and disk_bays, and a later login keeps the phase.
    // So no builder resets the state the others recorded.
    ASSERT_TRUE(pp.upgrade_request(3));
    EXPECT_EQ(pp.current_PW(), "login-pw");
    EXPECT_EQ(t.disk_bays, 5);
    ASSERT_TRUE(pp.info_request("admin", "other"));
    EXPECT_EQ(pp.upg_phase(), 3);
}
