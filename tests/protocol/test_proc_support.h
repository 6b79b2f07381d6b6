// Shared pieces of the reply-processor tests: reply blocks built from the
// wire rules (attribute records, scrambling, check bytes) without the code
// under test, a fixture with a recording window, and snapshots of the device
// record and of the window for "nothing changed" checks.
#pragma once

#include "hex.h"
#include "protocol/packet_process.h"
#include "support/fake_window.h"

#include <QCryptographicHash>
#include <QRegularExpression>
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

inline QString record_dump(const proto::PacketProcess& pp)
{
    const auto& t = pp.current_target;
    QStringList d;
    d << "waitfor=" + QString::number(pp.waitfor) << "upg_phase=" + QString::number(pp.upg_phase)
      << "id=" + pp.current_ID << "pw=" + pp.current_PW;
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
        const auto& s = t.hdds.Get(i);
        d << QString("hdd%1=%2/%3/%4/%5")
                 .arg(i)
                 .arg(s.hdd_size)
                 .arg(QString::fromLatin1(s.hdd_type.Get().toHex()), QString::fromLatin1(s.hdd_version.Get().toHex()),
                      QString::fromLatin1(s.hdd_status.Get().toHex()));
    }
    return d.join('\n');
}

inline QString window_dump(const testing_support::FakeWindow& w)
{
    QStringList d;
    d << "old_pw=" + w.old_pw << "install_done=" + QString::number(w.install_done)
      << "phase=" + QString::number(w.phase);
    for (const auto& r : w.units)
        d << "unit:" + r.join('|');
    d << "unit_last=" + QString::number(w.unit_last_added);
    for (const auto& [k, v] : w.unit_borders)
        d << QString("border %1,%2,%3=%4").arg(std::get<0>(k)).arg(std::get<1>(k)).arg(std::get<2>(k)).arg(v);
    for (const auto& r : w.disks)
        d << "disk:" + r.join('|');
    d << "disk_last=" + QString::number(w.disk_last_added);
    for (auto it = w.fields.begin(); it != w.fields.end(); ++it)
        d << QString("field %1=%2").arg(int(it.key())).arg(it.value());
    for (const auto& [k, v] : w.radio)
        d << QString("radio %1,%2=%3").arg(int(k.first)).arg(k.second).arg(int(v));
    for (const auto& [k, v] : w.radio_enabled)
        d << QString("radio_enabled %1,%2=%3").arg(int(k.first)).arg(k.second).arg(int(v));
    d << QString("gbox=%1 browser=%2").arg(int(w.ip_s_gbox_enabled)).arg(int(w.browser_enabled));
    for (const auto& [k, v] : w.underline)
        d << QString("underline %1=%2").arg(k).arg(int(v));
    for (const auto& [k, v] : w.timers)
        d << QString("timer %1: %2 %3 %4 %5").arg(int(k)).arg(int(v.enabled)).arg(int(v.mode)).arg(v.period).arg(v.resets);
    d << QString("pg2 %1 %2 %3 %4").arg(w.pg2_value).arg(int(w.pg2_visible)).arg(w.pg2_text).arg(int(w.pg2_text_visible));
    for (const auto& s : w.sent)
        d << "sent:" + QString::fromLatin1(s.toHex());
    d << QString("resumed=%1 dialogs=%2 beeps=%3").arg(w.resumed.size()).arg(w.dialogs.size()).arg(w.beeps);
    d << "log:" + w.log_rows.join('|') << "messages:" + w.messages.join('|');
    d << QString("install_chk %1 %2 %3").arg(w.install_chk_text).arg(w.install_chk_colour).arg(int(w.install_chk_visible));
    d << QString("buttons %1%2%3").arg(w.buttons[0]).arg(w.buttons[1]).arg(w.buttons[2]);
    d << "calls:" + w.calls.join('|');
    return d.join('\n');
}

// The page and navigation-button calls, in order.
inline QString nav_calls(const testing_support::FakeWindow& w)
{
    return w.calls.filter(QRegularExpression("^(move_to_phase|control_buttons)")).join(',');
}

// A protocol module wired to a recording window, with the byte order of a
// running wizard and a chosen unit's key.
class ProcTest : public ::testing::Test {
protected:
    static constexpr TestKey key{3, 1, 4, 1, 5, 2, 6, 7};

    ProcTest()
    {
        pp.LittleEndian = true;
        pp.current_target.byte_key.Set(key);
        pp.current_target.byte_mac.Set(std::array<std::uint8_t, 6>{0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E});
    }

    // A scrambled reply's block: scrambled payload and check bytes over it.
    static QByteArray scrambled_block(const QByteArray& plain) { return with_check(scramble_as_unit(plain, key)); }
    // A discovery reply's block: plain payload and check bytes.
    static QByteArray plain_block(const QByteArray& plain) { return with_check(plain); }

    testing_support::FakeWindow w;
    proto::PacketProcess pp{&w};
};

}  // namespace proc_test
