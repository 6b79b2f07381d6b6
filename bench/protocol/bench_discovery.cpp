// One probe, many replies: the unit simulator plays N units (1,000 by
// default) in one process and answers a single discovery probe with N
// replies by unicast on 127.0.0.1. The protocol side takes them in as the
// wizard does (valid_response, ProcessPKT, each unit found listed once by its
// MAC) and the program reports how long that took and how many replies were
// lost.
//
// Usage: bench_discovery [--units N] [--rounds R] [--rcvbuf BYTES] [--smoke]
//   The reply socket asks for the receive buffer the wizard asks for (what
//   the system allows); --rcvbuf asks for BYTES instead, --rcvbuf 0 keeps the
//   system's default. --smoke: the exit status says whether it ran, not
//   whether the target was met (for the ctest that keeps it building).
#include "support/unit_sim.h"
#include "wizard/reply_socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Round {
    int received = 0;
    int listed = 0;
    double protocol_ms = 0;  // valid_response + ProcessPKT + the list's duplicate test (by an index of MACs)
    double take_in_ms = 0;   // the whole receive path, reading included
    double wall_ms = 0;      // probe sent to last reply listed
};

int arg(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int units = arg(args, "--units", 1000);
    const int rounds = arg(args, "--rounds", 5);
    const int rcvbuf = arg(args, "--rcvbuf", wizard::largest_reply_buffer());

    unitsim::WizardSide w;
    if (!w.open()) {
        std::fprintf(stderr, "cannot bind the sockets\n");
        return 1;
    }
    if (rcvbuf > 0)
        w.rx.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, rcvbuf);
    const int effective = w.rx.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();

    unitsim::SimProcess sim(QStringLiteral(UNIT_SIM_PATH), QStringLiteral(UNIT_SIM_PYTHON));
    const QString error = sim.start({}, w.rx.localPort(), {"--generate", QString::number(units)});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    w.sim_port = sim.port();

    std::printf("%d units, receive buffer %d bytes (asked %d)\n", units, effective, rcvbuf);
    std::printf("round  received  listed  lost  protocol ms  take-in ms  wall ms\n");
    std::vector<Round> results;
    for (int r = 0; r < rounds; ++r) {
        w.clearUnits();
        w.replies.clear();
        w.received = w.accepted = 0;
        w.take_in_ns = w.protocol_ns = 0;
        QElapsedTimer wall;
        wall.start();
        w.send(proto::PacketProcess::discovery_request(), proto::msg_discover_resp, 0);
        unitsim::waitUntil([&] { return w.received >= units; }, 10000);
        Round res;
        res.wall_ms = wall.nsecsElapsed() / 1e6;
        unitsim::waitUntil([] { return false; }, 200);  // stragglers, if any, still count
        w.pp.setWaitfor(proto::wait_none);
        res.received = w.received;
        res.listed = int(w.units.size());
        res.protocol_ms = w.protocol_ns / 1e6;
        res.take_in_ms = w.take_in_ns / 1e6;
        results.push_back(res);
        std::printf("%5d  %8d  %6d  %4d  %11.2f  %10.2f  %7.2f\n", r + 1, res.received, res.listed,
                    units - res.listed, res.protocol_ms, res.take_in_ms, res.wall_ms);
    }

    std::vector<double> protocol;
    int worst_lost = 0;
    for (const Round& r : results) {
        protocol.push_back(r.protocol_ms);
        worst_lost = std::max(worst_lost, units - r.listed);
    }
    std::sort(protocol.begin(), protocol.end());
    const double median = protocol.empty() ? 0 : protocol[protocol.size() / 2];
    std::printf("median protocol time %.2f ms, worst loss %d of %d\n", median, worst_lost, units);
    const bool ok = worst_lost == 0 && median < 100.0;
    std::printf("%s (target: none lost, under 100 ms of processing)\n", ok ? "MET" : "NOT MET");
    if (args.contains(QStringLiteral("--smoke")))
        return results.size() == std::size_t(rounds) ? 0 : 1;
    return ok ? 0 : 1;
}
