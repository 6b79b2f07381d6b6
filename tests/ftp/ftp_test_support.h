// Test support for the upload client: bounded waits on the event loop, a
// recorder of the client's signals, temporary files and a scripted in-process
// FTP server (QTcpServer) that records the exact command transcript.
#pragma once

#include "ftp/upload_socket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ftptest {

// Runs the event loop until `pred` holds or `ms` have passed; the result of `pred`.
inline bool waitUntil(const std::function<bool()>& pred, int ms)
{
    if (pred())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (pred() || clock.elapsed() >= ms)
            loop.quit();
    });
    tick.start();
    loop.exec();
    return pred();
}

// A port that this test alone uses (derived from the test's name), so that
// test processes running side by side do not pick the same data ports.
inline int portForThisTest(int spread = 20)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QByteArray name = QByteArray(info->test_suite_name()) + "." + info->name();
    return 20000 + int(qHash(name, 7) % 600) * spread;
}

// True when nothing listens on `port` of 127.0.0.1 just now.
inline bool portIsFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

// Records every signal of the client in order, as text.
struct Recorder {
    QStringList events;
    QList<int> progress;
    QStringList statuses;
    QStringList errors;
    int dones = 0;
    // The client's outcome as read when `done` came.
    bool finishedAtDone = false;
    bool successAtDone = false;
    QString errorTextAtDone;

    explicit Recorder(ftp::FTPUploadSocket& c)
    {
        QObject::connect(&c, &ftp::FTPUploadSocket::starting, [this] { events << "starting"; });
        QObject::connect(&c, &ftp::FTPUploadSocket::statusChange, [this](const QString& s) {
            events << "status:" + s;
            statuses << s;
        });
        QObject::connect(&c, &ftp::FTPUploadSocket::progress, [this](int p) {
            events << "progress:" + QString::number(p);
            progress << p;
        });
        QObject::connect(&c, &ftp::FTPUploadSocket::error, [this](const QString& e) {
            events << "error:" + e;
            errors << e;
        });
        QObject::connect(&c, &ftp::FTPUploadSocket::done, [this, &c] {
            events << "done";
            ++dones;
            finishedAtDone = c.isFinished();
            successAtDone = c.isSuccess();
            errorTextAtDone = c.errorText();
        });
    }
    bool waitDone(int ms = 10000, int count = 1)
    {
        return waitUntil([&] { return dones >= count; }, ms);
    }
    // Every text the client showed, for the password check.
    QString allText() const { return events.join('\n'); }
};

// A file of `size` pseudo-random bytes in `dir`.
inline QString makeFile(const QTemporaryDir& dir, const QString& name, qint64 size,
                        quint32 seed = 1)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QRandomGenerator gen(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 left = size;
    while (left > 0) {
        const qint64 n = qMin<qint64>(left, block.size());
        gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        f.write(block.constData(), n);
        left -= n;
    }
    return path;
}

inline QByteArray readAllOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A scripted FTP server on 127.0.0.1 for one control connection at a time:
// a further connection waits in the listener's queue until the current one
// has closed (a client's next run may connect before the server has seen
// the end of the last one). Default replies make a good server; `replies` overrides the reply to a
// command (by verb) with raw bytes, an empty value meaning no reply at all.
// STOR without an override opens the data connection (at PORT or at STOR),
// answers `storPreliminary`, takes the data until the client closes and then
// answers `storFinal`.
class ScriptedServer : public QObject {
public:
    enum class Connect { AtStor, AtPort, Never };

    QByteArray greeting = "220 Scripted FTP server ready\r\n";
    QHash<QString, QByteArray> replies;
    Connect connectMode = Connect::AtStor;
    QByteArray storPreliminary = "150 Opening BINARY mode data connection\r\n";
    QByteArray storFinal = "226 Transfer complete\r\n";
    QByteArray quitReply = "221 Goodbye\r\n";
    bool closeAfterQuit = true;
    QHostAddress dataSource = QHostAddress::LocalHost;  // address the data connection comes from
    qint64 resetDataAfter = -1;  // abort the data connection after this many bytes
    bool stallData = false;      // take the data connection but never read it
    int replyDelayMs = 0;        // every command is answered this much later
    // Called for each command; may change the behaviour for it.
    std::function<void(const QString& verb, const QString& arg)> onCommand;
    // Called when the server's data connection has opened.
    std::function<void(QTcpSocket*)> onDataConnected;

    // What happened.
    QStringList commands;           // every command line, as received
    QList<QByteArray> storedFiles;  // the bytes of each completed data connection
    QStringList storedNames;
    QList<int> announcedPorts;      // ports of the PORT commands
    QStringList announcedHosts;
    int connections = 0;
    int dataConnections = 0;

    ScriptedServer()
    {
        QObject::connect(&m_listener, &QTcpServer::newConnection, this, [this] { accept(); });
        m_listener.listen(QHostAddress::LocalHost, 0);
    }
    ~ScriptedServer() override
    {
        if (m_data)
            m_data->abort();
        if (m_ctrl)
            m_ctrl->abort();
    }

    int port() const { return m_listener.serverPort(); }
    QTcpSocket* control() const { return m_ctrl; }
    // Waits until the client has closed the control connection: whatever it
    // sent on it has been read by then.
    bool waitControlClosed(int ms = 10000)
    {
        return waitUntil([this] { return m_ctrl.isNull(); }, ms);
    }
    QTcpSocket* data() const { return m_data; }

    // Writes `bytes` on the control connection.
    void send(const QByteArray& bytes)
    {
        if (m_ctrl && !bytes.isEmpty()) {
            m_ctrl->write(bytes);
            m_ctrl->flush();
        }
    }
    // Writes the pieces one by one, `gapMs` apart, so that they arrive as
    // separate receptions.
    void sendPieces(const QList<QByteArray>& pieces, int gapMs)
    {
        for (int i = 0; i < pieces.size(); ++i)
            QTimer::singleShot(gapMs * i, this, [this, piece = pieces[i]] { send(piece); });
    }
    // Greeting sent in pieces instead of at once (empty: as `greeting`).
    QList<QByteArray> greetingPieces;
    int greetingGapMs = 30;
    bool silentGreeting = false;

    // Opens the data connection to the last PORT from `dataSource`.
    QTcpSocket* connectData(const QHostAddress& from)
    {
        auto* s = new QTcpSocket(this);
        if (!from.isNull())
            s->bind(from, 0);
        s->connectToHost(QHostAddress(announcedHosts.value(announcedHosts.size() - 1)),
                         quint16(announcedPorts.value(announcedPorts.size() - 1)));
        return s;
    }

private:
    void accept()
    {
        while (!m_ctrl) {
            QTcpSocket* s = m_listener.nextPendingConnection();
            if (!s)
                return;
            ++connections;
            m_ctrl = s;
            m_lineBuf.clear();
            QObject::connect(s, &QTcpSocket::readyRead, this, [this] { readControl(); });
            QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                if (m_ctrl == s)
                    m_ctrl = nullptr;
                s->deleteLater();
                accept();  // the next client, if one is waiting
            });
            if (silentGreeting)
                continue;
            if (greetingPieces.isEmpty())
                send(greeting);
            else
                sendPieces(greetingPieces, greetingGapMs);
        }
    }

    void readControl()
    {
        if (!m_ctrl)
            return;
        m_lineBuf += m_ctrl->readAll();
        qsizetype eol;
        while (m_ctrl && (eol = m_lineBuf.indexOf("\r\n")) >= 0) {
            const QString line = QString::fromUtf8(m_lineBuf.left(eol));
            m_lineBuf.remove(0, eol + 2);
            command(line);
        }
    }

    void command(const QString& line)
    {
        commands << line;
        if (replyDelayMs > 0)
            QTimer::singleShot(replyDelayMs, this, [this, line] { answer(line); });
        else
            answer(line);
    }

    void answer(const QString& line)
    {
        const qsizetype sp = line.indexOf(' ');
        const QString verb = sp < 0 ? line : line.left(sp);
        const QString arg = sp < 0 ? QString() : line.mid(sp + 1);
        if (onCommand)
            onCommand(verb, arg);
        if (verb == "PORT") {
            const QStringList f = arg.split(',');
            announcedHosts << (f.size() == 6 ? f.mid(0, 4).join('.') : QString());
            announcedPorts << (f.size() == 6 ? f[4].toInt() * 256 + f[5].toInt() : 0);
        }
        if (replies.contains(verb)) {
            send(replies.value(verb));
            if (verb == "QUIT" && closeAfterQuit && m_ctrl)
                m_ctrl->disconnectFromHost();
            return;
        }
        if (verb == "USER")
            send("331 Password required\r\n");
        else if (verb == "PASS")
            send("230 Logged in\r\n");
        else if (verb == "CWD")
            send("250 Directory changed\r\n");
        else if (verb == "TYPE")
            send("200 Type set to I\r\n");
        else if (verb == "MKD")
            send("257 \"" + arg.toUtf8() + "\" created\r\n");
        else if (verb == "PORT") {
            if (connectMode == Connect::AtPort)
                openData([this] { send("200 Active data connection established\r\n"); });
            else
                send("200 PORT command successful\r\n");
        } else if (verb == "STOR") {
            m_storName = arg;
            if (connectMode == Connect::AtStor)
                openData([this] { send(storPreliminary); });
            else
                send(storPreliminary);
        } else if (verb == "QUIT") {
            send(quitReply);
            if (closeAfterQuit && m_ctrl)
                m_ctrl->disconnectFromHost();
        } else {
            send("502 Command not implemented\r\n");
        }
    }

    void openData(std::function<void()> whenConnected)
    {
        QTcpSocket* s = connectData(dataSource);
        m_data = s;
        m_received.clear();
        QObject::connect(s, &QTcpSocket::connected, this, [this, s, whenConnected] {
            ++dataConnections;
            if (stallData)
                s->setReadBufferSize(1);
            if (onDataConnected)
                onDataConnected(s);
            whenConnected();
        });
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
            if (stallData)
                return;
            m_received += s->readAll();
            if (resetDataAfter >= 0 && m_received.size() >= resetDataAfter) {
                s->disconnect(this);
                s->abort();
                m_data = nullptr;
                s->deleteLater();
            }
        });
        QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
            if (s->bytesAvailable() > 0)
                m_received += s->readAll();
            storedFiles << m_received;
            storedNames << m_storName;
            m_received.clear();
            if (m_data == s)
                m_data = nullptr;
            s->deleteLater();
            send(storFinal);
        });
    }

    QTcpServer m_listener;
    QPointer<QTcpSocket> m_ctrl;
    QPointer<QTcpSocket> m_data;
    QByteArray m_lineBuf;
    QByteArray m_received;
    QString m_storName;
};

// Events from `events` that start with `prefix`.
inline QStringList withPrefix(const QStringList& events, const QString& prefix)
{
    QStringList out;
    for (const QString& e : events)
        if (e.startsWith(prefix))
            out << e;
    return out;
}

// The client's control connection: its own socket, not the data connection's.
inline QTcpSocket* controlSocketOf(ftp::FTPUploadSocket& c)
{
    return c.findChild<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly);
}

// A client pointed at the scripted server with the settings every test
// starts from (user "admin", folder "/mnt/tmp"); the entries are the test's.
struct ClientTest : ::testing::Test {
    QTemporaryDir dir;
    ScriptedServer server;
    std::unique_ptr<ftp::FTPUploadSocket> client;
    std::unique_ptr<Recorder> rec;
    int connectAttempts = 0;  // times the client asked for a control connection

    void makeClient(int timeoutMs, int dataPort)
    {
        rec.reset();
        client = std::make_unique<ftp::FTPUploadSocket>(timeoutMs, dataPort);
        rec = std::make_unique<Recorder>(*client);
        connectAttempts = 0;
        QObject::connect(controlSocketOf(*client), &QAbstractSocket::stateChanged, client.get(),
                         [this](QAbstractSocket::SocketState state) {
                             if (state == QAbstractSocket::HostLookupState ||
                                 state == QAbstractSocket::ConnectingState)
                                 ++connectAttempts;
                         });
        client->setAddress("127.0.0.1");
        client->setPort(server.port());
        client->setUsername("admin");
        client->setPassword("secret");
        client->setDirectory("/mnt/tmp");
    }
};

}  // namespace ftptest
