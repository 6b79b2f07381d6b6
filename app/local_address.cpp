#include "app/local_address.h"

#include <QLoggingCategory>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLocalAddress, "wizard.app.address", QtInfoMsg)

namespace app {

namespace {

bool usable(const QHostAddress& a)
{
    return a.protocol() == QAbstractSocket::IPv4Protocol && a != QHostAddress(QHostAddress::AnyIPv4);
}

}  // namespace

QHostAddress routeSourceAddress(const QHostAddress& destination)
{
    bool ok = false;
    // A null or IPv6 destination sets ok to false, and the probe gives up before it opens a
    // socket.
    const quint32 ip = destination.toIPv4Address(&ok);
    if (!ok)
        return {};

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qCWarning(lcLocalAddress) << "no datagram socket:" << std::strerror(errno);
        return {};
    }
    // Without it the system refuses to connect to a broadcast address.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);  // any port: connecting a datagram socket sends nothing
    to.sin_addr.s_addr = htonl(ip);

    QHostAddress result;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET)
            result = QHostAddress(ntohl(local.sin_addr.s_addr));
    } else {
        qCDebug(lcLocalAddress) << "no route to" << destination.toString() << std::strerror(errno);
    }
    ::close(fd);
    return usable(result) ? result : QHostAddress();
}

QHostAddress firstInterfaceAddress(const QList<InterfaceInfo>& interfaces)
{
    const auto wanted = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const InterfaceInfo& i : interfaces) {
        // Both Up and Running must be set: an interface that is up but not running is skipped
        // whole, and so is any loopback interface.
        if ((i.flags & wanted) != wanted || i.flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QHostAddress& a : i.addresses)
            if (usable(a) && !a.isLoopback())
                return a;
    }
    return {};
}

QHostAddress firstInterfaceAddress()
{
    QList<InterfaceInfo> interfaces;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        InterfaceInfo info{i.flags(), {}};
        for (const QNetworkAddressEntry& entry : i.addressEntries())
            info.addresses << entry.ip();
        interfaces << info;
    }
    return firstInterfaceAddress(interfaces);
}

QString detectWizardIp(const QHostAddress& broadcast, const RouteProbe& route, const FallbackProbe& fallback)
{
    // A missing route probe counts as no answer, so only the fallback is asked.
    QHostAddress address = route ? route(broadcast) : QHostAddress();
    if (!usable(address) && fallback)
        address = fallback();
    if (!usable(address)) {
        qCWarning(lcLocalAddress) << "this computer has no IPv4 address; no reply will be taken";
        return {};
    }
    return address.toString();
}

}  // namespace app
