/*
 * Implements the byte-level helpers of the wire format: reads that tolerate out-of-range
 * positions, byte-order writes, position-keyed bit rotation, MD5-derived check bytes, header
 * serialisation and the attribute walk. Every read goes through byte_at, so get16, get32 and both
 * FromBytes readers see zero for any byte outside the data instead of failing. walk_attributes
 * returns records that hold a QByteArrayView of the payload, not a copy, so the payload's bytes
 * must outlive the records.
 */
#include "protocol/wire.h"

#include <QCryptographicHash>

namespace proto {

std::uint8_t byte_at(QByteArrayView data, qint64 pos)
{
    if (pos < 0 || pos >= data.size())
        return 0;
    return std::uint8_t(data[pos]);
}

std::uint16_t get16(QByteArrayView data, qint64 pos, bool little)
{
    const std::uint16_t b0 = byte_at(data, pos), b1 = byte_at(data, pos + 1);
    // Bytes 0x12 0x34 give 0x3412 in little-endian order and 0x1234 in big-endian order.
    return little ? std::uint16_t(b1 << 8 | b0) : std::uint16_t(b0 << 8 | b1);
}

std::uint32_t get32(QByteArrayView data, qint64 pos, bool little)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // Little-endian order takes bytes from pos+3 down to pos, so the first byte ends lowest:
        // 01 02 03 04 reads as 0x04030201.
        const std::uint32_t b = byte_at(data, pos + (little ? 3 - i : i));
        v = v << 8 | b;
    }
    return v;
}

void append16(QByteArray& out, std::uint16_t v, bool little)
{
    const char hi = char(v >> 8), lo = char(v & 0xFF);
    if (little) {
        out.append(lo);
        out.append(hi);
    } else {
        out.append(hi);
        out.append(lo);
    }
}

void append32(QByteArray& out, std::uint32_t v, bool little)
{
    for (int i = 0; i < 4; ++i) {
        // Little-endian order shifts by 0, 8, 16, 24: 0x11223344 is written 44 33 22 11.
        const int shift = little ? 8 * i : 8 * (3 - i);
        out.append(char((v >> shift) & 0xFF));
    }
}

std::uint8_t rotate_r(std::uint8_t b, std::int32_t n)
{
    // 16-bit window: the bits shifted out of the high byte land in the low byte.
    if (n < 0 || n > 8)
        n = ((n % 8) + 8) % 8;
    // Counts outside 0..8 are first reduced mod 8 (-1 becomes 7, 9 becomes 1). Example: b=0x81,
    // n=1 gives w=0x4080, so the result is 0x40|0x80 = 0xC0.
    const std::uint16_t w = std::uint16_t(std::uint16_t(b) << 8) >> n;
    return std::uint8_t((w >> 8) | (w & 0xFF));
}

std::uint8_t rotate_l(std::uint8_t b, std::int32_t n)
{
    if (n < 0 || n > 8)
        n = ((n % 8) + 8) % 8;
    if (n == 0)
        return b;
    // b=0x81, n=1 gives w=0x0102, so the result is 0x02|0x01 = 0x03. For the same count this
    // undoes rotate_r, so unscramble inverts scramble.
    const std::uint16_t w = std::uint16_t(std::uint16_t(b) << n);
    return std::uint8_t((w & 0xFF) | (w >> 8));
}

QByteArray scramble(QByteArrayView payload, const Key& key)
{
    QByteArray out(payload.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out[i] = char(rotate_r(std::uint8_t(payload[i]), key[size_t(i % 8)]));
    return out;
}

QByteArray unscramble(QByteArrayView payload, const Key& key)
{
    QByteArray out(payload.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out[i] = char(rotate_l(std::uint8_t(payload[i]), key[size_t(i % 8)]));
    return out;
}

std::array<std::uint8_t, 2> check_bytes(QByteArrayView payload)
{
    const QByteArray d = QCryptographicHash::hash(payload, QCryptographicHash::Md5);
    // The digest is 16 bytes, so these are its last two.
    return {std::uint8_t(d[14]), std::uint8_t(d[15])};
}

QByteArray P_auth_request::StringValue() const
{
    QByteArray out;
    out.reserve(header_size);
    // Layout: 2 code bytes, 6 MAC bytes, 8 key bytes, 1 length byte at offset 16, then 3 zero
    // bytes, for 20 in all.
    append16(out, code, false);
    for (auto b : mac_addr)
        out.append(char(b));
    for (auto b : key)
        out.append(char(b));
    out.append(char(length));
    out.append(3, '\0');
    return out;
}

QByteArray P_discover_request::StringValue() const
{
    QByteArray out;
    out.reserve(probe_size);
    append16(out, code, false);
    for (auto b : mac_addr)
        out.append(char(b));
    for (auto b : key)
        out.append(char(b));
    // This probe has a 4-byte length, so 2+6+8+4+2 gives the 22-byte probe.
    append32(out, length, false);
    for (auto b : chksum)
        out.append(char(b));
    return out;
}

P_common_response P_common_response::FromBytes(QByteArrayView datagram, bool little)
{
    P_common_response r;
    r.code = get16(datagram, 0, little);
    for (int i = 0; i < 4; ++i)
        r.dest_ip[size_t(i)] = byte_at(datagram, 2 + i);
    // Bytes 6 to 15 of the header are not read.
    r.length = std::int32_t(get32(datagram, 16, little));
    return r;
}

P_Resp_Attr P_Resp_Attr::FromBytes(QByteArrayView payload, qint64 offset, bool little)
{
    P_Resp_Attr r;
    r.type = get16(payload, offset, little);
    r.length = std::int32_t(get32(payload, offset + 2, little));
    return r;
}

QByteArray Attribute::value() const
{
    // No bounds check here: walk_attributes only yields records whose L value bytes lie inside the
    // payload.
    return payload.sliced(offset + attr_header_size, length).toByteArray();
}

std::optional<QByteArrayView> Attribute::first(qint64 n) const
{
    if (length < n)
        return std::nullopt;
    return payload.sliced(offset + attr_header_size, n);
}

std::optional<std::uint8_t> Attribute::u8() const
{
    const auto v = first(1);
    if (!v)
        return std::nullopt;
    return std::uint8_t((*v)[0]);
}

std::optional<std::int8_t> Attribute::s8() const
{
    const auto v = u8();
    if (!v)
        return std::nullopt;
    return std::int8_t(*v);
}

std::optional<std::int32_t> Attribute::s32(bool little) const
{
    const auto v = first(4);
    if (!v)
        return std::nullopt;
    return std::int32_t(get32(*v, 0, little));
}

std::optional<std::vector<Attribute>> walk_attributes(QByteArrayView payload, bool little)
{
    std::vector<Attribute> records;
    qint64 offset = 0;
    qint64 remaining = payload.size();
    while (remaining >= attr_header_size) {
        const P_Resp_Attr header = P_Resp_Attr::FromBytes(payload, offset, little);
        Attribute a;
        a.type = header.type;
        a.length = header.length;
        a.offset = offset;
        a.payload = payload;
        // The step is computed in 64 bits, so a length near the 32-bit maximum cannot overflow.
        // Example: in a 10-byte payload, L=5 needs 11 bytes and the whole walk is refused, while
        // L=2 steps 8 and leaves 2 bytes that end the loop.
        const qint64 step = qint64(a.length) + attr_header_size;
        if (a.length < 0 || step > remaining)
            return std::nullopt;
        records.push_back(a);
        offset += step;
        remaining -= step;
    }
    return records;
}

}  // namespace proto
