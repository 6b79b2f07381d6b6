// The wizard's discovery as it runs for real: the probe broadcast to
// 255.255.255.255 port 11000, replies taken in on port 11001 through
// valid_response and ProcessPKT. Run by netns_broadcast.sh inside a private
// network namespace only: it must never run on a real network.
//
// Usage: sim_netns_probe WIZARD_IP EXPECTED_ROWS [LISTEN_MS]
// Exit status 0 when exactly EXPECTED_ROWS units were listed and every reply
// came by broadcast.
#include "protocol/packet_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr quint16 unit_port = 11000;    // where the units listen
constexpr quint16 wizard_port = 11001;  // where their replies arrive
const QHostAddress everyone(QStringLiteral("255.255.255.255"));

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WIZARD_IP EXPECTED_ROWS [LISTEN_MS]\n", argv[0]);
        return 2;
    }
    const QString wizard_ip = QString::fromLocal8Bit(argv[1]);
    const int expected = QByteArray(argv[2]).toInt();
    const int listen_ms = argc > 3 ? QByteArray(argv[3]).toInt() : 3000;

    QUdpSocket rx;
    QUdpSocket tx;
    if (!rx.bind(QHostAddress(QHostAddress::AnyIPv4), wizard_port) || !tx.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        std::fprintf(stderr, "cannot bind: %s %s\n", qPrintable(rx.errorString()), qPrintable(tx.errorString()));
        return 1;
    }
    proto::PacketProcess pp;
    pp.init();
    pp.setLittleEndian(true);
    pp.setWizard_IP(wizard_ip);
    // The unit list: one entry per MAC.
    std::vector<proto::DiscoveredUnit> units;

    pp.setWaitfor(proto::msg_discover_resp);
    tx.writeDatagram(proto::PacketProcess::discovery_request(), everyone, unit_port);

    int received = 0;
    int not_broadcast = 0;
    // Listens until the expected rows are in, and a little longer to catch
    // any extra one, or until the listening time is over.
    QElapsedTimer t;
    t.start();
    qint64 end = listen_ms;
    while (t.elapsed() < end) {
        rx.waitForReadyRead(50);
        while (rx.hasPendingDatagrams()) {
            const QNetworkDatagram d = rx.receiveDatagram();
            ++received;
            if (d.destinationAddress() != everyone) {
                ++not_broadcast;
                std::fprintf(stderr, "reply from %s sent to %s, not by broadcast\n",
                             qPrintable(d.senderAddress().toString()), qPrintable(d.destinationAddress().toString()));
            }
            const QByteArray data = d.data();
            if (!pp.valid_response(data, std::int32_t(data.size())))
                continue;
            const auto reply = pp.ProcessPKT(data);
            const auto* unit = reply ? std::get_if<proto::DiscoveredUnit>(&*reply) : nullptr;
            if (unit && std::none_of(units.begin(), units.end(), [&](const auto& u) { return u.mac == unit->mac; }))
                units.push_back(*unit);
        }
        if (int(units.size()) >= expected && end == listen_ms)
            end = std::min<qint64>(listen_ms, t.elapsed() + 300);
    }
    pp.setWaitfor(proto::wait_none);

    for (const auto& u : units)
        std::printf("unit %s %s %s\n", qPrintable(u.mac), qPrintable(u.ip), qPrintable(u.hostname));
    std::printf("received %d, listed %d, not by broadcast %d\n", received, int(units.size()), not_broadcast);
    return int(units.size()) == expected && not_broadcast == 0 ? 0 : 1;
}
