// A UDP port for a socket that is bound later, by the program under test or
// by a peer process that is told the port on its command line.
//
// A port that a probe got by binding port 0 lies in the range the system
// hands out for port 0: until the later bind, any socket of any process that
// binds port 0 or sends unbound may be given it, and the later bind then
// fails ("The bound address is already in use"). This one lies below that
// range, where only a bind to that very port can take it.
//
// Tests running side by side must not both be handed a port that neither
// has bound yet: each port handed out is claimed for the life of the test
// process by a lock on a file named after it, which the system lets go of
// when the process ends. The user-level runs claim theirs the same way.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <QUdpSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

// Claims `port` for this process unless another test process (or an
// earlier claim of this one) holds it. The lock's file stays open until the
// process ends. Without a place for the claims, the bind probe alone decides.
inline bool claimPort(quint16 port)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/nas-wizard-test-ports");
    if (!QDir().mkpath(dir))
        return true;
    const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + QString::number(port));
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;  // held until the process ends
    ::close(fd);
    return false;
}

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
            if (!claimPort(port))
                continue;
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
