// The wizard's discovery as it runs for real: the probe broadcast to
// 255.255.255.255 port 11000, replies taken in on port 11001 through
// valid_response and ProcessPKT. Run by netns_broadcast.sh inside a private
// network namespace only: it must never run on a real network.
//
// Usage: sim_netns_probe WIZARD_IP EXPECTED_ROWS [LISTEN_MS]
// Exit status 0 when exactly EXPECTED_ROWS units were listed and every reply
// came by broadcast.
#include "protocol/packet_process.h"
#include "support/fake_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>

namespace {

constexpr quint16 unit_port = 11000;    // where the units listen
constexpr quint16 wizard_port = 11001;  // where their replies arrive
const QHostAddress everyone(QStringLiteral("255.255.255.255"));

class Window : public testing_support::FakeWindow {
public:
    QUdpSocket* tx = nullptr;
    void sendDatagram(const QByteArray& d) override
    {
        FakeWindow::sendDatagram(d);
        tx->writeDatagram(d, everyone, unit_port);
    }
};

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
    Window window;
    window.wizard_ip = wizard_ip;
    window.tx = &tx;
    proto::PacketProcess pp(&window);
    pp.init(512);
    pp.LittleEndian = true;

    pp.waitfor = proto::msg_discover_resp;
    window.sendDatagram(proto::PacketProcess::discovery_request());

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
            if (pp.valid_response(data, std::int32_t(data.size())))
                pp.ProcessPKT(data);
        }
        if (window.unitRowCount() >= expected && end == listen_ms)
            end = std::min<qint64>(listen_ms, t.elapsed() + 300);
    }
    pp.waitfor = proto::wait_none;

    for (const QStringList& row : window.units)
        std::printf("unit %s %s %s\n", qPrintable(row.value(3)), qPrintable(row.value(2)), qPrintable(row.value(1)));
    std::printf("received %d, listed %d, not by broadcast %d\n", received, window.unitRowCount(), not_broadcast);
    return window.unitRowCount() == expected && not_broadcast == 0 ? 0 : 1;
}
