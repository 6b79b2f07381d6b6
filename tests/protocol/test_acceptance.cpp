// The discovery probe, acceptance of received datagrams and their dispatch.
// Check bytes in the datagrams below are the last two bytes of the MD5 of
// the payload, taken from vectors/make_vectors.py (Python's hashlib):
//   MD5(01 02 04 00 00 00 C0 A8 01 0A) ends in 98 83, MD5("") ends in 42 7E.
#include "hex.h"
#include "protocol/packet_process.h"
#include "tests/support/fake_window.h"

#include <gtest/gtest.h>

#include <vector>

using namespace proto;
using testing_support::FakeWindow;

namespace {

// A discovery reply for 192.168.1.5 carrying the unit address 192.168.1.10:
// code, addressee, ten bytes that are not read, P = 10, one attr_ip record,
// check bytes.
const QByteArray discovery_reply = hex(
    "01 02 C0 A8 01 05 AA AA AA AA AA AA AA AA AA AA 0A 00 00 00"
    "01 02 04 00 00 00 C0 A8 01 0A 98 83");
// An information reply with an empty payload.
const QByteArray empty_reply = hex("02 02 C0 A8 01 05 AA AA AA AA AA AA AA AA AA AA 00 00 00 00 42 7E");

QByteArray replaced(QByteArray d, int at, const char* bytes)
{
    const QByteArray b = hex(bytes);
    d.replace(at, b.size(), b);
    return d;
}

// Observes the dispatch: which processor was called, with which bytes.
class Recorder : public PacketProcess {
public:
    using PacketProcess::PacketProcess;
    struct Call {
        const char* processor;
        QByteArray block;
    };
    std::vector<Call> calls;
    void m_process_discover(QByteArrayView b) override { calls.push_back({"discover", b.toByteArray()}); }
    void m_process_info_resp(QByteArrayView b) override { calls.push_back({"info", b.toByteArray()}); }
    void m_process_conf_resp(QByteArrayView b) override { calls.push_back({"conf", b.toByteArray()}); }
    void m_process_upgrade_resp(QByteArrayView b) override { calls.push_back({"upgrade", b.toByteArray()}); }
};

}  // namespace

TEST(DiscoveryProbe, IsAlwaysCode0101AndTwentyZeroBytes)
{
    const QByteArray probe = hex("01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(PacketProcess::discovery_request(), probe);

    FakeWindow win;
    PacketProcess pp(&win);
    pp.current_target.byte_mac.Set(hex("00 1A 2B 3C 4D 5E"));
    pp.current_target.byte_key.Set(hex("01 02 03 04 05 06 07 00"));
    pp.LittleEndian = true;
    pp.current_target.result_flag = 0;
    EXPECT_EQ(pp.discovery_request(), probe);
    pp.init(512);
    EXPECT_EQ(pp.discovery_request(), probe);
    EXPECT_EQ(pp.current_target.result_flag, 0);
}

TEST(ValidResponse, AcceptsOnlyTheAwaitedReplyWithItsCheckBytes)
{
    const QByteArray info_reply = replaced(discovery_reply, 0, "02 02");
    const struct {
        const char* name;
        QByteArray datagram;
        std::uint16_t waitfor;
        bool little;
        bool accepted;
    } cases[] = {
        {"awaited discovery reply", discovery_reply, 0x0201, true, true},
        {"discovery reply while the information reply is awaited", discovery_reply, 0x0202, true, false},
        {"information reply while discovery is awaited", info_reply, 0x0201, true, false},
        {"information reply awaited", info_reply, 0x0202, true, true},
        {"nothing awaited", discovery_reply, wait_none, true, false},
        {"first check byte wrong", replaced(discovery_reply, 30, "99"), 0x0201, true, false},
        {"second check byte wrong", replaced(discovery_reply, 31, "84"), 0x0201, true, false},
        {"check bytes swapped", replaced(discovery_reply, 30, "83 98"), 0x0201, true, false},
        {"a payload byte changed", replaced(discovery_reply, 29, "0B"), 0x0201, true, false},
        {"ten bytes after the check bytes", discovery_reply + QByteArray(10, 'x'), 0x0201, true, true},
        {"L = 0 with the check bytes of the empty string", empty_reply, 0x0202, true, true},
        {"L = 0 with other check bytes", replaced(empty_reply, 20, "42 7F"), 0x0202, true, false},
        {"check bytes cut off", discovery_reply.first(31), 0x0201, true, false},
        {"header only", discovery_reply.first(20), 0x0201, true, false},
        {"21 bytes", empty_reply.first(21), 0x0202, true, false},
        {"empty datagram", QByteArray(), 0x0000, true, false},
        {"L one too large", replaced(discovery_reply, 16, "0B"), 0x0201, true, false},
        {"L = 2^31 - 1", replaced(discovery_reply, 16, "FF FF FF 7F"), 0x0201, true, false},
        {"L = -1", replaced(discovery_reply, 16, "FF FF FF FF"), 0x0201, true, false},
        {"L = -2", replaced(discovery_reply, 16, "FE FF FF FF"), 0x0201, true, false},
        {"L = -2^31", replaced(discovery_reply, 16, "00 00 00 80"), 0x0201, true, false},
        {"little-endian reply read big-endian", discovery_reply, 0x0201, false, false},
        {"little-endian reply read big-endian, code matching", discovery_reply, 0x0102, false, false},
        {"big-endian reply read big-endian", replaced(discovery_reply, 16, "00 00 00 0A"), 0x0102, false, true},
    };
    for (const auto& c : cases) {
        PacketProcess pp;
        pp.LittleEndian = c.little;
        pp.waitfor = c.waitfor;
        EXPECT_EQ(pp.valid_response(c.datagram, std::int32_t(c.datagram.size())), c.accepted) << c.name;
        EXPECT_EQ(pp.waitfor, c.waitfor) << c.name;
    }
}

TEST(ValidResponse, ByteCountOtherThanTheDatagramsIsNotTrusted)
{
    PacketProcess pp;
    pp.LittleEndian = true;
    pp.waitfor = 0x0201;
    const QByteArray d = discovery_reply + QByteArray(4, 'x');
    EXPECT_TRUE(pp.valid_response(d, 32));    // the first 32 bytes are the reply
    EXPECT_FALSE(pp.valid_response(d, 31));   // check bytes cut off
    EXPECT_FALSE(pp.valid_response(discovery_reply, 33));  // more than there is
    EXPECT_FALSE(pp.valid_response(discovery_reply, -1));
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        pp.LittleEndian = true;
        pp.waitfor = 0x0201;
    }
    FakeWindow win;  // Wizard_IP is 192.168.1.5
    Recorder pp{&win};
};

TEST_F(Dispatch, EachReplyCodeGoesToItsOwnProcessorWithPayloadAndCheckBytes)
{
    const QByteArray block = hex("01 02 04 00 00 00 C0 A8 01 0A 98 83");
    const struct {
        const char* code;
        const char* processor;  // nullptr: none
    } cases[] = {
        {"01 02", "discover"}, {"02 02", "info"},  {"02 04", "conf"},   {"05 02", "upgrade"},
        {"01 01", nullptr},    {"02 01", nullptr}, {"04 02", nullptr},  {"00 00", nullptr},
    };
    for (const auto& c : cases) {
        pp.calls.clear();
        pp.ProcessPKT(replaced(discovery_reply, 0, c.code) + QByteArray(10, 'x'));
        if (!c.processor) {
            EXPECT_TRUE(pp.calls.empty()) << c.code;
            continue;
        }
        ASSERT_EQ(pp.calls.size(), 1u) << c.code;
        EXPECT_STREQ(pp.calls[0].processor, c.processor);
        EXPECT_EQ(pp.calls[0].block, block) << c.code;
    }
    // Dispatch leaves the wait and the window alone; the processors decide.
    EXPECT_EQ(pp.waitfor, 0x0201);
    EXPECT_TRUE(win.calls.isEmpty());
}

TEST_F(Dispatch, OnlyRepliesNamingThisComputerExactly)
{
    const struct {
        const char* wizard_ip;
        const char* dest;
        bool processed;
    } cases[] = {
        {"192.168.1.5", "C0 A8 01 05", true},
        {"192.168.1.11", "C0 A8 01 0A", false},
        {"192.168.1.10", "C0 A8 01 0A", true},
        {"192.168.1.10", "C0 A8 01 0B", false},
        {"192.168.001.005", "C0 A8 01 05", false},
        {"192.168.1.5 ", "C0 A8 01 05", false},
        {"", "00 00 00 00", false},
        {"0.0.0.0", "00 00 00 00", true},
        {"255.255.255.255", "FF FF FF FF", true},
    };
    for (const auto& c : cases) {
        pp.calls.clear();
        win.wizard_ip = QString::fromLatin1(c.wizard_ip);
        pp.ProcessPKT(replaced(discovery_reply, 2, c.dest));
        EXPECT_EQ(pp.calls.size(), c.processed ? 1u : 0u) << c.wizard_ip << " / " << c.dest;
    }
}

TEST_F(Dispatch, EmptyPayloadHandsTheTwoCheckBytes)
{
    pp.ProcessPKT(empty_reply);
    ASSERT_EQ(pp.calls.size(), 1u);
    EXPECT_STREQ(pp.calls[0].processor, "info");
    EXPECT_EQ(pp.calls[0].block, hex("42 7E"));
}

TEST_F(Dispatch, MalformedDatagramsAreDroppedEvenWithoutAcceptance)
{
    for (const QByteArray& d : {QByteArray(), discovery_reply.first(21), discovery_reply.first(31),
                                replaced(discovery_reply, 16, "FF FF FF FF"), replaced(discovery_reply, 16, "FE FF FF FF"),
                                replaced(discovery_reply, 16, "00 00 00 80"), replaced(discovery_reply, 16, "FF FF FF 7F")}) {
        pp.ProcessPKT(d);
        EXPECT_TRUE(pp.calls.empty()) << d.toHex().toStdString();
    }
    Recorder alone;  // no window: nothing to compare the addressee with
    alone.LittleEndian = true;
    alone.ProcessPKT(discovery_reply);
    EXPECT_TRUE(alone.calls.empty());
}

TEST_F(Dispatch, SeveralDiscoveryRepliesWithinOneWaitAreAllProcessed)
{
    const QByteArray second = hex(
        "01 02 C0 A8 01 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 42 7E");
    for (const QByteArray& d : {discovery_reply, second, replaced(discovery_reply, 0, "02 02")}) {
        if (pp.valid_response(d, std::int32_t(d.size())))
            pp.ProcessPKT(d);
    }
    ASSERT_EQ(pp.calls.size(), 2u);
    EXPECT_STREQ(pp.calls[0].processor, "discover");
    EXPECT_STREQ(pp.calls[1].processor, "discover");
    EXPECT_EQ(pp.waitfor, 0x0201);
}
