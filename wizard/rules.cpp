#include "wizard/rules.h"

#include <QStringList>

namespace wizard {

bool Check_IP(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        int value = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

bool Check_netmask(const QString& text)
{
    if (!Check_IP(text))
        return false;
    std::uint32_t mask = 0;
    for (const QString& part : text.split(QLatin1Char('.')))
        mask = (mask << 8) | std::uint32_t(part.toUInt());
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
