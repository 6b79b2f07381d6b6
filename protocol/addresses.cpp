#include "protocol/addresses.h"

namespace proto {

QString ip_text(const std::array<std::uint8_t, 4>& ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

}  // namespace proto
