#include "protocol/addresses.h"

#include <QList>

namespace proto {

namespace {

bool is_digit(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return true;
    return base == 16 && ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'));
}

// The value of one part: a non-empty run of digits of `base` that fits in
// 32 bits. No sign, no blanks, no prefix.
std::optional<std::uint32_t> part_value(QStringView part, int base)
{
    if (part.isEmpty())
        return std::nullopt;
    for (QChar c : part)
        if (!is_digit(c, base))
            return std::nullopt;
    bool ok = false;
    const uint v = part.toUInt(&ok, base);
    if (!ok)
        return std::nullopt;
    return std::uint32_t(v);
}

// The values of the first `count` parts of `text` split at `sep`; nothing when
// the text has fewer parts or one of them is not a number. Parts after them
// are not looked at.
template <std::size_t count>
std::optional<std::array<std::uint32_t, count>> leading_parts(QStringView text, QChar sep, int base)
{
    std::array<std::uint32_t, count> values{};
    std::size_t i = 0;
    for (QStringView part : text.tokenize(sep)) {
        if (i == count)
            break;
        const auto v = part_value(part, base);
        if (!v)
            return std::nullopt;
        values[i++] = *v;
    }
    if (i < count)
        return std::nullopt;
    return values;
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> dotted_ipv4(QStringView text)
{
    std::array<std::uint8_t, 4> ip{};
    std::size_t i = 0;
    for (QStringView part : text.tokenize(u'.')) {
        if (i == ip.size() || part.size() > 3)
            return std::nullopt;
        const auto v = part_value(part, 10);
        if (!v || *v > 255)
            return std::nullopt;
        ip[i++] = std::uint8_t(*v);
    }
    if (i < ip.size())
        return std::nullopt;
    return ip;
}

std::optional<std::int32_t> ip_to_value(QStringView text)
{
    const auto parts = leading_parts<4>(text, u'.', 10);
    if (!parts)
        return std::nullopt;
    // Unsigned arithmetic wraps; the 32 bits are then read as a signed number.
    std::uint32_t v = 0;
    for (std::uint32_t p : *parts)
        v = v * 256u + p;
    return std::int32_t(v);
}

std::optional<std::array<std::uint8_t, 4>> str_to_ip(QStringView text)
{
    const auto parts = leading_parts<4>(text, u'.', 10);
    if (!parts)
        return std::nullopt;
    std::array<std::uint8_t, 4> ip{};
    for (std::size_t i = 0; i < ip.size(); ++i)
        ip[i] = std::uint8_t((*parts)[i] & 0xFF);
    return ip;
}

std::optional<std::array<std::uint8_t, 6>> str_to_mac(QStringView text)
{
    const auto parts = leading_parts<6>(text, u'-', 16);
    if (!parts)
        return std::nullopt;
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < mac.size(); ++i)
        mac[i] = std::uint8_t((*parts)[i] & 0xFF);
    return mac;
}

QString ip_text(const std::array<std::uint8_t, 4>& ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

}  // namespace proto
