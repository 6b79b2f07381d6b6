// The unit simulator (tools/unit-sim) as a separate process on 127.0.0.1, and
// the wizard's side of the exchanges with it: two UDP sockets, the protocol
// module and the receive path (valid_response, then ProcessPKT, while a reply
// is awaited). Shared by the end-to-end tests and the discovery benchmark;
// it needs no test framework.
//
// Every wait is bounded; the simulator is killed when its holder goes.
#pragma once

#include "protocol/packet_process.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <vector>

namespace unitsim {

// Makes sure that a QCoreApplication exists (sockets and timers need one).
void ensureApp();

// Runs the event loop until done() holds or ms milliseconds have passed;
// returns done().
bool waitUntil(const std::function<bool()>& done, int ms);

// The simulator process, listening on 127.0.0.1 at a port of its own choice
// and answering by unicast to the given reply port.
class SimProcess {
public:
    SimProcess(QString program, QString python);
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { stop(); }

    // Starts the simulator with the units of the given JSON text (none: the
    // simulator's own, or generated ones with --generate in `extra`) and
    // waits for its ready line. Returns an explanation on failure, empty on
    // success.
    QString start(const QByteArray& units_json, quint16 reply_port, const QStringList& extra = {});
    void stop();

    quint16 port() const { return port_; }
    // The simulator's ready line (with --serve, "serving" names each unit's
    // web and FTP server and FTP folder).
    const QJsonObject& ready() const { return ready_; }
    QString logPath() const { return dir_.filePath("requests.jsonl"); }
    // The request lines of the log, optionally of one kind ("discover",
    // "login", "config", "upgrade").
    QList<QJsonObject> requests(const QString& kind = {}) const;
    // The log lines of one event ("http", "ftp_login", "ftp_upload", ...).
    QList<QJsonObject> events(const QString& event) const;

private:
    QString program_;
    QString python_;
    QTemporaryDir dir_;
    QProcess proc_;
    quint16 port_ = 0;
    QJsonObject ready_;
};

// The wizard's side: sockets, protocol module and receive path, with the
// caller's reply time-out played by a QTimer and the unit list by a vector.
class WizardSide {
public:
    QUdpSocket rx;  // replies arrive here
    QUdpSocket tx;  // requests leave from here, to the simulator's port
    proto::PacketProcess pp;
    quint16 sim_port = 0;
    std::vector<proto::Reply> replies;         // every result, in order
    // The unit list: one entry per MAC, in arrival order, filled by
    // take_in(). An index of its MACs follows it; a list changed from outside
    // gets its index made anew at the next look-up.
    std::vector<proto::DiscoveredUnit> units;
    int received = 0;        // datagrams read
    int accepted = 0;        // datagrams that valid_response took
    qint64 take_in_ns = 0;   // time in the receive path, reading included
    qint64 protocol_ns = 0;  // of which in valid_response, ProcessPKT and the list
    bool timed_out = false;
    QTimer timer1;  // the caller's reply time-out
    // The flow's part, run after each result has been taken in.
    std::function<void(const proto::Reply&)> on_reply;

    // Binds both sockets to free ports on 127.0.0.1; false when that fails.
    bool open();
    // Reads every waiting datagram; while a reply is awaited it goes through
    // valid_response and, when taken, ProcessPKT. A login reply and an
    // upgrade reply that is not refused stop the time-out, as the flow does.
    void take_in();
    // Writes one request to the simulator.
    void write(const QByteArray& datagram);
    // Sends a request as the flow does: awaited code, time-out armed (when
    // timeout_ms > 0), datagram written.
    void send(const QByteArray& datagram, std::uint16_t waitfor, int timeout_ms);
    // Picks a unit as the discovery page does, from its MAC text (and its
    // row of the unit list when it has one), with a fresh key.
    void choose(const QString& mac);
    // Row of a MAC in the unit list; -1 when it is not listed. Constant
    // time, as the wizard's own test is.
    int rowOf(const QString& mac) const;
    void clearUnits();

    // The results of one kind, in order.
    template <typename T>
    std::vector<T> results() const
    {
        std::vector<T> out;
        for (const auto& r : replies)
            if (const T* v = std::get_if<T>(&r))
                out.push_back(*v);
        return out;
    }

private:
    void on_timeout();

    mutable QHash<QString, int> row_of_mac_;
};

}  // namespace unitsim
