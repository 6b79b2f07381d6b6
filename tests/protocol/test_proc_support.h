// Shared pieces of the reply-processor tests: reply blocks and datagrams built
// from the wire rules (attribute records, scrambling, check bytes) without the
// code under test, a fixture with a module as a running wizard has it, the
// receive path, and a snapshot of the module state for "nothing changed"
// checks.
#pragma once

#include "hex.h"
#include "protocol/packet_process.h"

#include <QCryptographicHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

namespace proc_test {

using proto::AttrType;
using TestKey = std::array<std::uint8_t, 8>;

// One attribute record: the two type bytes, the length in little-endian order
// (the value's size unless given), the value bytes.
inline QByteArray attr(AttrType t, const QByteArray& value, std::optional<std::int32_t> length = {})
{
    QByteArray r;
    r.append(char(t.cls));
    r.append(char(t.item));
    const std::uint32_t l = std::uint32_t(length.value_or(std::int32_t(value.size())));
    for (int i = 0; i < 4; ++i)
        r.append(char((l >> (8 * i)) & 0xFF));
    return r + value;
}
inline QByteArray attr(AttrType t, const char* text) { return attr(t, QByteArray(text)); }
inline QByteArray attr_byte(AttrType t, std::uint8_t b) { return attr(t, QByteArray(1, char(b))); }
inline QByteArray attr_u32(AttrType t, std::uint32_t v)
{
    QByteArray value;
    for (int i = 0; i < 4; ++i)
        value.append(char((v >> (8 * i)) & 0xFF));
    return attr(t, value);
}

// Scrambling as the units do it: byte i rotated right by key[i mod 8].
inline QByteArray scramble_as_unit(const QByteArray& plain, const TestKey& key)
{
    QByteArray out = plain;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const unsigned b = std::uint8_t(out[i]), n = key[std::size_t(i % 8)];
        out[i] = char(((b >> n) | (b << (8 - n))) & 0xFF);
    }
    return out;
}
inline QByteArray unscramble_as_unit(const QByteArray& scrambled, const TestKey& key)
{
    QByteArray out = scrambled;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const unsigned b = std::uint8_t(out[i]), n = key[std::size_t(i % 8)];
        out[i] = char(((b << n) | (b >> (8 - n))) & 0xFF);
    }
    return out;
}

// The travelling payload followed by the last two bytes of its MD5 digest.
inline QByteArray with_check(const QByteArray& travelling)
{
    return travelling + QCryptographicHash::hash(travelling, QCryptographicHash::Md5).right(2);
}

// A whole reply datagram, as a unit sends it in little-endian order: the
// reply code's wire bytes, the addressee, ten bytes that are not read, the
// payload length, then the block (travelling payload and check bytes).
inline QByteArray datagram(std::uint16_t code, const QByteArray& block, const QByteArray& addressee = hex("C0 A8 01 05"))
{
    QByteArray d;
    d.append(char(code & 0xFF));
    d.append(char(code >> 8));
    d.append(addressee);
    d.append(QByteArray(10, char(0xAA)));
    const std::uint32_t l = std::uint32_t(block.size() - 2);
    for (int i = 0; i < 4; ++i)
        d.append(char((l >> (8 * i)) & 0xFF));
    return d + block;
}

inline QString record_dump(const proto::PacketProcess& pp)
{
    const auto& t = pp.current_target();
    QStringList d;
    d << "waitfor=" + QString::number(pp.waitfor()) << "upg_phase=" + QString::number(pp.upg_phase())
      << "id=" + pp.current_ID() << "pw=" + pp.current_PW();
    for (const QByteArray& b :
         {t.str_IP.Get(), t.str_ID.Get(), t.str_PW.Get(), t.byte_mac.Get(), t.byte_key.Get(), t.RAID_type.Get(),
          t.RAID_status.Get(), t.set_IP.Get(), t.set_mask.Get(), t.set_gw.Get(), t.set_dns.Get(),
          t.set_hostname.Get(), t.raid_change_to.Get(), t.str_PW_change_to.Get()})
        d << QString::fromLatin1(b.toHex());
    for (long long v : {(long long)t.result_flag, (long long)t.list_row, (long long)t.raid_size,
                        (long long)t.raid_reserved, (long long)t.ftp_service, (long long)t.svc07_state,
                        (long long)t.disk_bays, (long long)t.do_network, (long long)t.do_services,
                        (long long)t.do_raid, (long long)t.do_password, (long long)t.http_port,
                        (long long)t.https_port, (long long)t.use_https, (long long)t.needs_init})
        d << QString::number(v);
    for (int i = 0; i < proto::disk_slot_count; ++i) {
        const auto& s = *t.hdds.at(i);
        d << QString("hdd%1=%2/%3/%4/%5")
                 .arg(i)
                 .arg(s.hdd_size)
                 .arg(QString::fromLatin1(s.hdd_type.Get().toHex()), QString::fromLatin1(s.hdd_version.Get().toHex()),
                      QString::fromLatin1(s.hdd_status.Get().toHex()));
    }
    return d.join('\n');
}

// A protocol module with the byte order of a running wizard, this computer's
// address 192.168.1.5 and a chosen unit's key.
class ProcTest : public ::testing::Test {
protected:
    static constexpr TestKey key{3, 1, 4, 1, 5, 2, 6, 7};

    ProcTest()
    {
        pp.setLittleEndian(true);
        pp.setWizard_IP("192.168.1.5");
        pp.current_target().byte_key.Set(key);
        pp.current_target().byte_mac.Set(std::array<std::uint8_t, 6>{0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E});
    }

    // A scrambled reply's block: scrambled payload and check bytes over it.
    static QByteArray scrambled_block(const QByteArray& plain) { return with_check(scramble_as_unit(plain, key)); }
    // A discovery reply's block: plain payload and check bytes.
    static QByteArray plain_block(const QByteArray& plain) { return with_check(plain); }

    // The wizard's receive path for one datagram.
    std::optional<proto::Reply> receive(const QByteArray& d)
    {
        if (pp.waitfor() == proto::wait_none || !pp.valid_response(d, std::int32_t(d.size())))
            return std::nullopt;
        return pp.ProcessPKT(d);
    }

    // Login as the flow does, so that the module holds the credentials.
    void logged_in_as(const QString& user, const QString& password)
    {
        ASSERT_TRUE(pp.info_request(user, password));
    }

    proto::PacketProcess pp;
};

// The cases every processor's datagram table holds besides its own: the same
// reply not awaited, addressed elsewhere, cut short, or with a bad record.
struct DatagramCase {
    const char* what;
    QByteArray datagram;
    std::uint16_t waitfor;
    bool taken;  // a result comes out
};

}  // namespace proc_test
