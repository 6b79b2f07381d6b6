#include "ftp/data_socket.h"

#include "ftp/upload_socket.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

namespace ftp {

namespace {

constexpr int portTries = 1000;  // ports tried from the first data port on
constexpr int burstChunks = 16;  // chunks sent in one pass of the event loop at most

// Takes connections as unbuffered sockets: a write goes straight to the
// system when it can (no copy into Qt's buffer and no wait for the event
// loop); only what the system does not take at once is buffered by Qt.
class DataListener : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* s = new QTcpSocket(this);
        if (!s->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState,
                                    QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            delete s;
            ::close(int(descriptor));
            return;
        }
        addPendingConnection(s);
    }
};

}  // namespace

FTPDataSocket::FTPDataSocket(FTPUploadSocket* owner)
    : QObject(owner), ControlSock(owner), m_server(new DataListener(this))
{
    m_chunk.resize(gBufferSize);
    connect(m_server, &QTcpServer::newConnection, this, &FTPDataSocket::onNewConnection);
}

FTPDataSocket::~FTPDataSocket() { Close(); }

int FTPDataSocket::nextPort(int port) { return port >= 65535 ? 1024 : port + 1; }

bool FTPDataSocket::isListening() const { return m_server->isListening(); }

bool FTPDataSocket::Listen(const QHostAddress& local, int firstPort, const QHostAddress& peer,
                           int* usedPort, QString* why)
{
    Close();
    m_allowedPeer = peer;
    int port = firstPort;
    for (int i = 0; i < portTries; ++i) {
        if (m_server->listen(local, quint16(port))) {
            *usedPort = port;
            return true;
        }
        if (m_server->serverError() != QAbstractSocket::AddressInUseError) {
            *why = m_server->errorString();
            return false;
        }
        port = nextPort(port);
    }
    *why = QStringLiteral("no free port from ") + QString::number(firstPort) + QStringLiteral(" on");
    return false;
}

void FTPDataSocket::onNewConnection()
{
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        // One connection, and only from the server we talk to.
        if (m_sock != nullptr || !s->peerAddress().isEqual(m_allowedPeer)) {
            s->abort();
            s->deleteLater();
            continue;
        }
        m_sock = s;
        connect(s, &QTcpSocket::bytesWritten, this, &FTPDataSocket::Event_SendComplete);
        connect(s, &QTcpSocket::errorOccurred, this, &FTPDataSocket::Event_Error);
        connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });  // the server sends nothing
    }
    if (m_sock != nullptr) {
        m_server->close();  // nobody else gets in
        if (m_accepted && !m_sending)
            Event_Connected();
    }
}

void FTPDataSocket::TransferAccepted()
{
    m_accepted = true;
    if (m_sock != nullptr && !m_sending)
        Event_Connected();
}

void FTPDataSocket::Close()
{
    ++m_generation;
    m_server->close();
    if (m_sock != nullptr) {
        m_sock->disconnect(this);
        m_sock->abort();
        m_sock->deleteLater();
        m_sock = nullptr;
    }
    gBS.close();
    m_accepted = false;
    m_nextQueued = false;
    m_sending = false;
    m_complete = false;
}

void FTPDataSocket::fail(const QString& msg)
{
    ControlSock->Finished(msg);  // closes this connection too
}

void FTPDataSocket::Event_Connected()
{
    m_sending = true;
    const QStringList& files = ControlSock->Files;
    const int index = ControlSock->gCurFile;
    if (index < 0 || index >= files.size()) {
        fail(QStringLiteral("Can't find file: entry ") + QString::number(index + 1) +
             QStringLiteral(" of ") + QString::number(files.size()));
        return;
    }
    const QString path = files.at(index);
    m_name = FTPUploadSocket::entryName(path);
    gBS.close();
    gBS.setFileName(path);
    if (!gBS.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fail(QStringLiteral("Can't open file: ") + m_name);
        return;
    }
    gFileSize = gBS.size();
    gFileSent = 0;
    sendChunks();
}

void FTPDataSocket::Event_SendComplete()
{
    if (!m_sending || m_complete || m_sock == nullptr || m_sock->bytesToWrite() > 0 ||
        m_nextQueued)
        return;
    sendChunks();
}

void FTPDataSocket::Event_Error()
{
    if (m_sock == nullptr || m_complete)
        return;
    fail(QStringLiteral("Error while receiving the file: ") +
         QString::number(int(m_sock->error())));
}

// Sends chunks, one at a time: each is read only once the previous one has
// gone out to the system. While the system takes each chunk whole, up to
// burstChunks of them go out in one pass of the event loop; then the next
// pass goes on (other events run in between). A chunk that the system takes
// only in part is finished by Qt, which then raises bytesWritten.
void FTPDataSocket::sendChunks()
{
    const quint64 generation = m_generation;
    for (int burst = 0; burst < burstChunks; ++burst) {
        const qint64 n = gBS.read(m_chunk.data(), gBufferSize);
        if (n < 0) {
            fail(QStringLiteral("Error while reading the file: ") + m_name + QStringLiteral(" (") +
                 gBS.errorString() + QStringLiteral(")"));
            return;
        }
        if (n == 0 || gFileSent + n > gFileSize) {
            if (n != 0 || gFileSent != gFileSize) {
                // Never a truncated (or overlong) upload reported as done.
                fail(QStringLiteral("Error while reading the file: ") + m_name +
                     QStringLiteral(" (its length changed while it was sent)"));
                return;
            }
            if (gFileSize == 0) {
                ControlSock->CallProgress(100);  // an empty file is sent whole at once
                if (generation != m_generation)
                    return;
            }
            m_complete = true;
            gBS.close();
            m_sock->disconnectFromHost();
            return;
        }
        gFileSent += n;
        ControlSock->CallProgress(int(double(gFileSent) * 100.0 / double(gFileSize)));
        if (generation != m_generation)
            return;  // the owner ended the run from its progress handler
        if (m_sock->write(m_chunk.constData(), n) < 0) {
            fail(QStringLiteral("Error while receiving the file: ") +
                 QString::number(int(m_sock->error())));
            return;
        }
        ControlSock->ResetTimer();
        if (m_sock->bytesToWrite() > 0)
            return;  // Qt sends the rest when it can, then raises bytesWritten
    }
    // The system took every chunk at once; no bytesWritten follows such a
    // write, so the next pass of the event loop goes on.
    m_nextQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != m_generation)
                return;
            m_nextQueued = false;
            Event_SendComplete();
        },
        Qt::QueuedConnection);
}

}  // namespace ftp
