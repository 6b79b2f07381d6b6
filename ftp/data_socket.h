// The active-mode data connection of the upload client: listens
// on the client's data port, takes the one connection that the server opens
// from the control connection's peer address, and sends the current file in
// chunks of 65,536 bytes, one chunk in flight at a time.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace ftp {

class FTPUploadSocket;

class FTPDataSocket : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 gBufferSize = 65536;

    explicit FTPDataSocket(FTPUploadSocket* owner);
    ~FTPDataSocket() override;

    // Drops what the previous file left, then listens on `local` at the first
    // free port from `firstPort` on (wrapping from 65535 to 1024), and accepts
    // connections only from `peer`, one at most. Gives the port in `usedPort`,
    // or false with a reason in `why`.
    bool Listen(const QHostAddress& local, int firstPort, const QHostAddress& peer,
                int* usedPort, QString* why);

    // The server has answered "STOR" with 125 or 150: the file goes out as
    // soon as the server's connection is there (at once when it already is).
    // Waiting for that answer keeps the data (and, for an empty file, the
    // end of the data) from reaching a server that has not yet read STOR.
    void TransferAccepted();

    // Stops listening, drops the connection and the file. Nothing is reported.
    void Close();

    // The whole current file has been handed over and the connection closed.
    bool isTransferComplete() const { return m_complete; }
    qint64 fileSent() const { return gFileSent; }
    qint64 fileSize() const { return gFileSize; }
    bool isListening() const;
    bool hasConnection() const { return m_sock != nullptr; }

    // The port after `port` in the search for a free data port.
    static int nextPort(int port);

protected:
    void Event_Connected();     // the server's connection is there and STOR has gone out
    void Event_SendComplete();  // everything written so far has gone out
    void Event_Error();         // the connection reports an error

    FTPUploadSocket* const ControlSock;

private:
    void onNewConnection();
    void sendChunks();
    void fail(const QString& msg);

    QTcpServer* m_server;
    QTcpSocket* m_sock = nullptr;
    QFile gBS;
    QByteArray m_chunk;
    QString m_name;
    QHostAddress m_allowedPeer;
    qint64 gFileSize = 0;
    qint64 gFileSent = 0;
    quint64 m_generation = 0;  // bumped by Close: callbacks of an older file stop
    bool m_accepted = false;  // 125/150 to STOR came
    bool m_sending = false;
    bool m_nextQueued = false;  // the next chunk is due in the next pass of the loop
    bool m_complete = false;
};

}  // namespace ftp
