/*
 * Implements the wizard's address, host-name and page-order rules on top of proto::dotted_ipv4,
 * which parses a text into four bytes. The address checks turn those bytes into a 32-bit value
 * with the first octet highest, and every mask and subnet test is bit arithmetic on that value.
 * Each public check reparses its own texts, so none depends on another having run first.
 */
#include "wizard/rules.h"

#include "protocol/addresses.h"

namespace wizard {

bool Check_IP(const QString& text)
{
    return proto::dotted_ipv4(text).has_value();
}

QString dotted_text(const QString& text)
{
    const auto bytes = proto::dotted_ipv4(text);
    return bytes ? proto::ip_text(*bytes) : QString();
}

namespace {

std::optional<std::uint32_t> address_value(const QString& text)
{
    const auto bytes = proto::dotted_ipv4(text);
    if (!bytes)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::uint8_t byte : *bytes)
        value = (value << 8) | byte;
    return value;
}

// The netmask as a number, when it is one that Check_netmask accepts.
std::optional<std::uint32_t> mask_value(const QString& text)
{
    const auto mask = address_value(text);
    if (!mask)
        return std::nullopt;
    // Ones then zeros: the inverted mask is one less than a power of two.
    const std::uint32_t host = ~*mask;
    if ((host & (host + 1)) != 0)
        return std::nullopt;
    // Prefix 1 to 30: at least one network bit and at least two host bits.
    if (*mask == 0 || host < 3)
        return std::nullopt;
    return mask;
}

bool unicast(std::uint32_t address)
{
    const std::uint32_t first = address >> 24;
    // Only the first octet is tested: 0, 127 and everything from 224 up are refused.
    return first >= 1 && first <= 223 && first != 127;
}

// A unicast address that is neither the network nor the broadcast address
// of its subnet under `mask`.
bool host_in_subnet(std::uint32_t address, std::uint32_t mask)
{
    const std::uint32_t host = address & ~mask;
    return unicast(address) && host != 0 && host != ~mask;
}

}  // namespace

bool Check_netmask(const QString& text)
{
    return mask_value(text).has_value();
}

bool Check_unicast(const QString& text)
{
    const auto address = address_value(text);
    return address && unicast(*address);
}

bool Check_host_address(const QString& address, const QString& netmask)
{
    const auto ip = address_value(address);
    const auto mask = mask_value(netmask);
    return ip && mask && host_in_subnet(*ip, *mask);
}

bool Check_gateway(const QString& gateway, const QString& address, const QString& netmask)
{
    const auto gw = address_value(gateway);
    const auto ip = address_value(address);
    const auto mask = mask_value(netmask);
    if (!gw || !ip || !mask || !host_in_subnet(*ip, *mask))
        return false;
    if (*gw == 0)
        return true;
    return host_in_subnet(*gw, *mask) && (*gw & *mask) == (*ip & *mask) && *gw != *ip;
}

bool host_name_characters(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Only ASCII letters count, so accented letters are refused, and so is ".", which makes a
        // dotted name fail.
        const bool ok = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool Check_hostname(const QString& text)
{
    return !text.isEmpty() && host_name_characters(text) && !text.startsWith(QLatin1Char('-'))
           && !text.endsWith(QLatin1Char('-'));
}

std::optional<int> next_phase(int phase, int disk_bays)
{
    // Phase 6 and anything outside 0 to 8 have no automatic successor.
    if (phase < 0 || phase > 8 || phase == 6)
        return std::nullopt;
    // With one bay, Next runs 0, 1, 7, 2, 5, 6; with five bays, it runs 0, 1, 2, 5, 6.
    if (disk_bays == 5 && phase == 2)
        return 5;
    if (disk_bays == 1) {
        switch (phase) {
        case 1: return 7;
        case 2: return 5;
        case 7: return 2;
        case 8: return 6;
        default: break;
        }
    }
    return phase + 1;
}

std::optional<BackMove> back_phase(int phase, int disk_bays)
{
    if (phase < 1 || phase > 8)
        return std::nullopt;
    if (phase == 5)
        return (disk_bays == 5 || disk_bays == 1) ? BackMove{2, true} : BackMove{4, false};
    return BackMove{phase - 1, phase - 1 == 2};
}

std::optional<QUrl> unit_url(bool https, const QString& host, int port)
{
    if (!Check_IP(host) || port < 1 || port > 65535)
        return std::nullopt;
    QUrl url;
    url.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(dotted_text(host));
    if (port != (https ? 443 : 80))
        url.setPort(port);
    return url;
}

}  // namespace wizard
