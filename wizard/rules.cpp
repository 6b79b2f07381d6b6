#include "wizard/rules.h"

#include "protocol/addresses.h"

namespace wizard {

bool Check_IP(const QString& text)
{
    return proto::dotted_ipv4(text).has_value();
}

bool Check_netmask(const QString& text)
{
    const auto bytes = proto::dotted_ipv4(text);
    if (!bytes)
        return false;
    std::uint32_t mask = 0;
    for (std::uint8_t byte : *bytes)
        mask = (mask << 8) | byte;
    // Ones then zeros: the inverted mask is one less than a power of two.
    const std::uint32_t host = ~mask;
    return (host & (host + 1)) == 0;
}

std::optional<int> next_phase(int phase, int disk_bays)
{
    if (phase < 0 || phase > 8 || phase == 6)
        return std::nullopt;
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
    url.setHost(host);
    if (port != (https ? 443 : 80))
        url.setPort(port);
    return url;
}

}  // namespace wizard
