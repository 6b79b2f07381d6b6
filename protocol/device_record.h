// The device record of the unit being set up, with its fixed-width fields.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>

namespace proto {

// A text field of N bytes: storing keeps the first N bytes and zero-fills the
// rest; its text is the bytes up to the first zero byte (all N when none).
template <std::size_t N>
class FixedText {
public:
    void Set(QByteArrayView text)
    {
        bytes_.fill(0);
        std::copy_n(text.data(), std::min<std::size_t>(N, std::size_t(text.size())), bytes_.begin());
    }
    void Set(const QString& text) { Set(QByteArrayView(text.toUtf8())); }
    void Set(const char* text) { Set(QByteArrayView(text)); }

    // The field's bytes up to the first zero byte.
    QByteArray Get() const
    {
        const auto end = std::find(bytes_.begin(), bytes_.end(), char(0));
        return QByteArray(bytes_.data(), end - bytes_.begin());
    }
    QString Text() const { return QString::fromUtf8(Get()); }
    const std::array<char, N>& raw() const { return bytes_; }
    static constexpr std::size_t width = N;

private:
    std::array<char, N> bytes_{};
};

// A field of N raw bytes that may be zero; stored and read whole.
template <std::size_t N>
class FixedBytes {
public:
    void Set(QByteArrayView bytes)
    {
        bytes_.fill(0);
        for (std::size_t i = 0; i < N && i < std::size_t(bytes.size()); ++i)
            bytes_[i] = std::uint8_t(bytes[qsizetype(i)]);
    }
    void Set(const std::array<std::uint8_t, N>& bytes) { bytes_ = bytes; }
    QByteArray Get() const { return QByteArray(reinterpret_cast<const char*>(bytes_.data()), N); }
    const std::array<std::uint8_t, N>& raw() const { return bytes_; }
    static constexpr std::size_t width = N;

private:
    std::array<std::uint8_t, N> bytes_{};
};

// One disk slot.
struct P_type_hdd {
    std::int32_t hdd_size = 0;  // KB
    FixedText<64> hdd_type;
    FixedText<64> hdd_version;
    FixedText<64> hdd_status;
};

inline constexpr int disk_slot_count = 9;

// Disk slots 0 to 8; the slot of disk number n is slot n. A number outside
// them has no slot: nullptr, never an exception inside event code.
class DiskSlots {
public:
    P_type_hdd* at(int index)
    {
        if (index < 0 || index >= disk_slot_count)
            return nullptr;
        return &slots_[std::size_t(index)];
    }
    const P_type_hdd* at(int index) const { return const_cast<DiskSlots*>(this)->at(index); }

private:
    std::array<P_type_hdd, disk_slot_count> slots_{};
};

// Width of the record's user name and password fields, in bytes. The login
// request refuses longer ones, so that the record never holds them cut.
inline constexpr int max_password_bytes = 32;

struct type_target {
    FixedText<16> str_IP;
    FixedText<32> str_ID;
    FixedText<32> str_PW;
    FixedBytes<6> byte_mac;
    FixedBytes<8> byte_key;
    std::uint8_t result_flag = 0;
    std::int32_t list_row = 0;
    DiskSlots hdds;
    FixedText<8> RAID_type;
    std::int32_t raid_size = 0;
    std::int32_t raid_reserved = 0;
    FixedText<64> RAID_status;
    std::uint32_t ftp_service = 0;
    std::uint32_t svc07_state = 0;
    FixedText<16> set_IP;
    FixedText<16> set_mask;
    FixedText<16> set_gw;
    FixedText<64> set_dns;
    FixedText<32> set_hostname;
    std::uint8_t disk_bays = 0;
    FixedText<1> raid_change_to;
    FixedText<32> str_PW_change_to;
    std::uint8_t do_network = 0;
    std::uint8_t do_services = 0;
    std::uint8_t do_raid = 0;
    std::uint8_t do_password = 0;
    std::int32_t http_port = 0;
    std::int32_t https_port = 0;
    std::uint8_t use_https = 0;
    std::uint8_t needs_init = 0;
};

static_assert(max_password_bytes == decltype(type_target::str_PW)::width);

}  // namespace proto
