// Wire format of the unit protocol: message codes, attribute catalogue,
// byte orders, the fixed header records, scrambling and check bytes, and the
// one bounds-checked walk over a reply's attribute records.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace proto {

// ---- message codes --------------------------------------------------------
// Request codes are group * 256 + kind and travel big-endian (group first).
// Reply codes are compared as read in module order; with little-endian order
// that is kind * 256 + group.
inline constexpr std::uint16_t msg_discover_request = 0x0101;
inline constexpr std::uint16_t msg_discover_resp = 0x0201;
inline constexpr std::uint16_t msg_info_request = 0x0201;
inline constexpr std::uint16_t msg_info_resp = 0x0202;
inline constexpr std::uint16_t msg_conf_request = 0x0203;
inline constexpr std::uint16_t msg_conf_resp = 0x0402;
inline constexpr std::uint16_t msg_upgrade_request = 0x0501;
inline constexpr std::uint16_t msg_upgrade_resp = 0x0205;
inline constexpr std::uint16_t wait_none = 0xFFFF;  // `waitfor` when nothing is awaited

// ---- attribute catalogue ----------------------------------------------------
// An attribute type is two bytes: class, then item. Requests are written with
// the two bytes; replies are compared with the 16-bit value of a little-endian
// read, item * 256 + class. Each entry carries both.
struct AttrType {
    std::uint8_t cls;
    std::uint8_t item;
    // The value the reply processors compare (a little-endian read of the two bytes).
    constexpr std::uint16_t read_as() const { return std::uint16_t(item << 8 | cls); }
};

inline constexpr AttrType attr_operation{0x00, 0x00};
inline constexpr AttrType attr_result{0x00, 0x01};
inline constexpr AttrType attr_dhcp{0x01, 0x00};
inline constexpr AttrType attr_mac{0x01, 0x01};
inline constexpr AttrType attr_ip{0x01, 0x02};
inline constexpr AttrType attr_gateway{0x01, 0x03};
inline constexpr AttrType attr_netmask{0x01, 0x04};
inline constexpr AttrType attr_broadcast{0x01, 0x05};
inline constexpr AttrType attr_dns{0x01, 0x06};
inline constexpr AttrType attr_lan_port{0x01, 0x08};
inline constexpr AttrType attr_net_09{0x01, 0x09};
inline constexpr AttrType attr_net_0a{0x01, 0x0A};
inline constexpr AttrType attr_net_0b{0x01, 0x0B};
inline constexpr AttrType attr_net_0c{0x01, 0x0C};
inline constexpr AttrType attr_http_port{0x01, 0x0D};
inline constexpr AttrType attr_http_mode{0x01, 0x0E};
inline constexpr AttrType attr_https_port{0x01, 0x0F};
inline constexpr AttrType attr_model{0x02, 0x00};
inline constexpr AttrType attr_hostname{0x02, 0x01};
inline constexpr AttrType attr_fw_version{0x02, 0x02};
inline constexpr AttrType attr_user{0x03, 0x00};
inline constexpr AttrType attr_password{0x03, 0x01};
inline constexpr AttrType attr_account{0x03, 0x02};  // in requests: the account name
inline constexpr AttrType attr_auth{0x03, 0x02};     // in replies: 1 = authenticated
inline constexpr AttrType attr_new_password{0x03, 0x03};
inline constexpr AttrType attr_disk_index{0x04, 0x00};
inline constexpr AttrType attr_disk_size{0x04, 0x01};
inline constexpr AttrType attr_disk_model{0x04, 0x02};
inline constexpr AttrType attr_disk_version{0x04, 0x03};
inline constexpr AttrType attr_disk_status{0x04, 0x04};
inline constexpr AttrType attr_raid_type{0x05, 0x00};
inline constexpr AttrType attr_raid_size{0x05, 0x01};
inline constexpr AttrType attr_raid_status{0x05, 0x02};
inline constexpr AttrType attr_ftp_service{0x06, 0x00};
inline constexpr AttrType attr_svc07{0x07, 0x00};
inline constexpr AttrType attr_upgrade_phase{0x0B, 0x00};
inline constexpr AttrType attr_initialized{0x0B, 0x01};
inline constexpr AttrType attr_init_status{0x0B, 0x02};
inline constexpr AttrType attr_format_status{0x0B, 0x03};
inline constexpr AttrType attr_install_status{0x0B, 0x05};

// ---- sizes ----------------------------------------------------------------
inline constexpr int header_size = 20;
inline constexpr int check_size = 2;
inline constexpr int attr_header_size = 6;
inline constexpr int probe_size = header_size + check_size;  // 22
inline constexpr int max_request_payload = 255;               // byte 16 holds P

// ---- byte order helpers -------------------------------------------------------
// Read bytes past the end of `data` as zero.
std::uint8_t byte_at(QByteArrayView data, qint64 pos);
std::uint16_t get16(QByteArrayView data, qint64 pos, bool little);
std::uint32_t get32(QByteArrayView data, qint64 pos, bool little);
void append16(QByteArray& out, std::uint16_t v, bool little);
void append32(QByteArray& out, std::uint32_t v, bool little);

// ---- rotation and scrambling ------------------------------------------------------
std::uint8_t rotate_r(std::uint8_t b, std::int32_t n);
std::uint8_t rotate_l(std::uint8_t b, std::int32_t n);

using Key = std::array<std::uint8_t, 8>;
// Byte i is rotated right (scramble) or left (unscramble) by key[i mod 8].
QByteArray scramble(QByteArrayView payload, const Key& key);
QByteArray unscramble(QByteArrayView payload, const Key& key);

// Last two bytes of the MD5 digest of `payload`, as they travel after it.
std::array<std::uint8_t, 2> check_bytes(QByteArrayView payload);

// ---- header records -----------------------------------------------------------
// Request header (20 bytes). The code is always serialised big-endian; the
// length is one byte.
struct P_auth_request {
    std::uint16_t code = 0;
    std::array<std::uint8_t, 6> mac_addr{};
    Key key{};
    std::uint8_t length = 0;
    QByteArray StringValue() const;  // always big-endian code
};

// The 22-byte discovery probe: header and two zero check bytes.
struct P_discover_request {
    std::uint16_t code = 0;
    std::array<std::uint8_t, 6> mac_addr{};
    Key key{};
    std::uint32_t length = 0;
    std::array<std::uint8_t, 2> chksum{};
    QByteArray StringValue() const;  // always big-endian
};

// Reply header, read from the start of a datagram in module order. Bytes that
// the datagram does not have read as zero.
struct P_common_response {
    std::uint16_t code = 0;
    std::array<std::uint8_t, 4> dest_ip{};
    std::int32_t length = 0;
    static P_common_response FromBytes(QByteArrayView datagram, bool little);
};

// Attribute record header (type and length) at a position of a payload, read
// in module order; bytes past the payload read as zero. The discovery reply
// and the other replies share the layout.
struct P_Resp_Attr {
    std::uint16_t type = 0;
    std::int32_t length = 0;
    static P_Resp_Attr FromBytes(QByteArrayView payload, qint64 offset, bool little);
};

// ---- attribute walk -----------------------------------------------------------------
// One attribute record of a payload. The value's L bytes always lie inside the
// payload. A fixed-width read takes the first bytes of the value and nothing
// else: a value shorter than the width has nothing to read, never the bytes
// of the record after it, so the caller handles the record as one it cannot
// read. A longer value is read from its first bytes.
struct Attribute {
    std::uint16_t type = 0;      // module-order read of the two type bytes
    std::int32_t length = 0;     // L
    qint64 offset = 0;           // of the record header within the payload
    QByteArrayView payload;      // the whole payload the record lies in

    QByteArray value() const;                                 // the L value bytes
    std::optional<std::uint8_t> u8() const;                   // first value byte
    std::optional<std::int8_t> s8() const;                    // first value byte, signed
    std::optional<std::int32_t> s32(bool little) const;       // first 4 value bytes, module order
    std::optional<std::array<std::uint8_t, 4>> ip() const { return bytes<4>(); }   // first 4 value bytes
    std::optional<std::array<std::uint8_t, 6>> mac() const { return bytes<6>(); }  // first 6 value bytes
    bool is(AttrType t) const { return type == t.read_as(); }

private:
    // The first n value bytes, or nothing when the value has fewer.
    std::optional<QByteArrayView> first(qint64 n) const;
    // The first N value bytes as an array, or nothing when the value has fewer.
    template <std::size_t N>
    std::optional<std::array<std::uint8_t, N>> bytes() const
    {
        const auto v = first(qint64(N));
        if (!v)
            return std::nullopt;
        std::array<std::uint8_t, N> a{};
        for (std::size_t i = 0; i < N; ++i)
            a[i] = std::uint8_t((*v)[qsizetype(i)]);
        return a;
    }
};

// Walks `payload` record by record. Returns nothing when a record's length is
// negative or its value reaches past the end of the payload: such a payload is
// refused whole. Fewer than 6 bytes after the last record are ignored.
std::optional<std::vector<Attribute>> walk_attributes(QByteArrayView payload, bool little);

}  // namespace proto
