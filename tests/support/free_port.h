// A UDP port for a socket that is bound later, by the program under test or
// by a peer process that is told the port on its command line.
//
// A port that a probe got by binding port 0 lies in the range the system
// hands out for port 0: until the later bind, any socket of any process that
// binds port 0 or sends unbound may be given it, and the later bind then
// fails ("The bound address is already in use"). This one lies below that
// range, where only a bind to that very port can take it, and its start is
// random, so that tests running side by side seldom try the same one.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <QUdpSocket>

namespace testsupport {

// The lowest port the system hands out for port 0 (32768 when unknown).
inline int lowestEphemeralPort()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!f.open(QIODevice::ReadOnly))
        return 32768;
    const QList<QByteArray> range = f.readAll().simplified().split(' ');
    bool ok = false;
    const int low = range.value(0).toInt(&ok);
    return ok && low > 1024 ? low : 32768;
}

// A UDP port that nothing holds on any address just now; 0 when none is
// found. Below the system's range for port 0 when that leaves room.
inline quint16 freeUdpPort()
{
    constexpr int first = 12000;  // clear of the product's own ports
    const int low = lowestEphemeralPort();
    if (low - first >= 1000) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto port = quint16(first + QRandomGenerator::global()->bounded(low - first));
            QUdpSocket probe;
            // Not shared: a holder that allows sharing counts as one too.
            if (probe.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
                return port;
        }
    }
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

}  // namespace testsupport
