// This computer's IPv4 address as the wizard tells the units: the address the
// operating system would send the discovery broadcast from. Replies addressed
// to any other address are not for this wizard.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>

#include <functional>

namespace app {

// The source address the system picks for datagrams to `destination`, found
// by connecting an unbound datagram socket (which sends nothing) and reading
// its local address. Null when there is no route or the call fails.
QHostAddress routeSourceAddress(const QHostAddress& destination);

// One network interface as the fallback sees it.
struct InterfaceInfo {
    QNetworkInterface::InterfaceFlags flags;
    QList<QHostAddress> addresses;
};

// The first IPv4 address of the first interface that is up, running and not
// the loopback; null when there is none.
QHostAddress firstInterfaceAddress(const QList<InterfaceInfo>& interfaces);
// The same over this computer's interfaces.
QHostAddress firstInterfaceAddress();

using RouteProbe = std::function<QHostAddress(const QHostAddress&)>;
using FallbackProbe = std::function<QHostAddress()>;

// `Wizard_IP` as dotted text: the route's source address for `broadcast`,
// else the fallback's address, else empty. Both probes can be replaced.
QString detectWizardIp(const QHostAddress& broadcast,
                       const RouteProbe& route = routeSourceAddress,
                       const FallbackProbe& fallback = static_cast<QHostAddress (*)()>(firstInterfaceAddress));

}  // namespace app
