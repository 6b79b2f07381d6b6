/*
 * Tests the fixed-size fields of the device record and the PacketProcess calls that act on it.
 * FixedText keeps at most N bytes and zero-fills the rest, and FixedBytes keeps all N bytes
 * including zeros. hdds.at hands out a slot pointer or null. init clears only the selection and
 * its credentials. gen_key, pkt_encode and pkt_decode make and use the per-record key.
 */
#include "protocol/packet_process.h"

#include <gtest/gtest.h>

#include <set>

using namespace proto;

TEST(FixedText, KeepsTheFirstNBytesAndZeroFill)
{
    struct Case {
        QByteArray stored;
        QByteArray read;
    };
    const QByteArray forty(40, 'h');
    // Text of exactly 32 bytes fills the field with no terminating zero; 40 bytes are cut to the
    // first 32.
    const Case cases[] = {
        {"", ""},
        {QByteArray(20, 'a'), QByteArray(20, 'a')},
        {QByteArray(32, 'b'), QByteArray(32, 'b')},  // exactly full: no zero byte, all 32
        {forty, forty.left(32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.size() << " bytes stored");
        FixedText<32> f;
        f.Set(QByteArrayView(c.stored));
        EXPECT_EQ(f.Get(), c.read);
        // Every byte past the text that reads back must be zero.
        for (std::size_t i = std::size_t(c.read.size()); i < 32; ++i)
            EXPECT_EQ(f.raw()[i], 0) << "byte " << i;
    }
}

TEST(FixedText, ShorterTextLeavesNoTraceOfALongerOne)
{
    FixedText<16> ip;
    ip.Set("192.168.1.10");
    ip.Set("10.0.0.1");
    EXPECT_EQ(ip.Get(), "10.0.0.1");
    // A one-byte field has no room for a terminator, so "J5" keeps only "J".
    FixedText<1> raid;
    raid.Set("J5");
    EXPECT_EQ(raid.Get(), "J");
}

TEST(FixedBytes, ZeroBytesAreKeptAndReadWhole)
{
    FixedBytes<6> mac;
    // A trailing zero byte is part of the value, not an end marker, so all six bytes read back.
    mac.Set(QByteArrayView(QByteArray::fromHex("001A2B3C4D00")));
    EXPECT_EQ(mac.Get(), QByteArray::fromHex("001A2B3C4D00"));
    FixedBytes<8> key;
    key.Set(QByteArrayView(QByteArray::fromHex("0000000700000000")));
    EXPECT_EQ(key.Get().size(), 8);
    EXPECT_EQ(key.raw()[3], 7);
}

TEST(DiskSlots, NineSlotsAndOthersAreRefusedWithoutAnException)
{
    type_target t;
    ASSERT_NE(t.hdds.at(8), nullptr);
    t.hdds.at(8)->hdd_size = 42;
    const type_target& read_only = t;
    EXPECT_EQ(read_only.hdds.at(8)->hdd_size, 42);
    // Nine slots means indexes 0 to 8. Any other index, including the int extremes, gives null
    // from both the const and non-const at without throwing.
    for (int index : {9, -1, 127, -128, INT32_MIN, INT32_MAX}) {
        EXPECT_NO_THROW(EXPECT_EQ(t.hdds.at(index), nullptr)) << index;
        EXPECT_EQ(read_only.hdds.at(index), nullptr) << index;
    }
}

TEST(PacketProcessInit, ClearsTheSelectionAndKeepsTheRest)
{
    PacketProcess pp;
    auto& t = pp.current_target();
    t.byte_key.Set(QByteArrayView(QByteArray::fromHex("0102030405060701")));
    t.byte_mac.Set(QByteArrayView(QByteArray::fromHex("001A2B3C4D5E")));
    t.str_ID.Set("admin");
    t.str_PW.Set("secret");
    t.str_IP.Set("192.168.1.10");
    t.set_IP.Set("10.0.0.2");
    t.set_mask.Set("255.0.0.0");
    t.set_gw.Set("10.0.0.1");
    t.set_dns.Set("8.8.8.8");
    t.set_hostname.Set("nas");
    t.str_PW_change_to.Set("new");
    t.do_network = t.do_services = t.do_raid = t.do_password = 1;
    t.disk_bays = 5;
    t.result_flag = 1;
    t.RAID_type.Set("RAID5");
    t.hdds.at(1)->hdd_size = 77;
    pp.setWaitfor(0x0202);
    pp.setLittleEndian(true);

    // init clears the key, the MAC, the credentials, the addresses and the do_ flags. It keeps the
    // bay count, result_flag, the RAID type, the disk slots, waitfor and the byte order, all of
    // which are checked below.
    pp.init();

    EXPECT_EQ(t.byte_key.Get(), QByteArray(8, '\0'));
    EXPECT_EQ(t.byte_mac.Get(), QByteArray(6, '\0'));
    for (auto* f : {&t.str_ID.raw(), &t.str_PW.raw(), &t.str_PW_change_to.raw(), &t.set_hostname.raw()})
        for (char c : *f)
            EXPECT_EQ(c, 0);
    EXPECT_TRUE(t.str_IP.Get().isEmpty());
    EXPECT_TRUE(t.set_IP.Get().isEmpty());
    EXPECT_TRUE(t.set_mask.Get().isEmpty());
    EXPECT_TRUE(t.set_gw.Get().isEmpty());
    EXPECT_TRUE(t.set_dns.Get().isEmpty());
    EXPECT_EQ(t.do_network + t.do_services + t.do_raid + t.do_password, 0);

    EXPECT_EQ(t.disk_bays, 5);
    EXPECT_EQ(t.result_flag, 1);
    EXPECT_EQ(t.RAID_type.Get(), "RAID5");
    EXPECT_EQ(t.hdds.at(1)->hdd_size, 77);
    EXPECT_EQ(pp.waitfor(), 0x0202);
    EXPECT_TRUE(pp.LittleEndian());
}

TEST(PacketProcessKey, EightBytesBelowEightAndTheyVary)
{
    std::set<QByteArray> seen;
    // Every key must be eight bytes, each from 0 to 7. That gives 8^8 = 16,777,216 possible keys,
    // so 200 draws should almost never repeat and more than 190 must be distinct.
    for (int i = 0; i < 200; ++i) {
        const QByteArray k = PacketProcess::gen_key();
        ASSERT_EQ(k.size(), 8);
        for (char b : k)
            ASSERT_LT(std::uint8_t(b), 8);
        seen.insert(k);
    }
    EXPECT_GT(seen.size(), 190u);
}

TEST(PacketProcessKey, EncodeAndDecodeUseTheRecordKey)
{
    PacketProcess pp;
    pp.current_target().byte_key.Set(QByteArrayView(QByteArray::fromHex("0102030000000007")));
    const QByteArray plain(9, char(0x81));
    // The encoded form is fixed for this key and input. The round trip checks that decode undoes
    // encode using the same record key.
    EXPECT_EQ(pp.pkt_encode(plain), QByteArray::fromHex("C060308181818103C0"));
    EXPECT_EQ(pp.pkt_decode(pp.pkt_encode(plain)), plain);
}
