// The firmware upload client: the control connection of
// an FTP client that logs in, changes to a remote folder, creates a folder for
// each folder entry of its list and stores each file entry in binary type over
// an active-mode data connection, reporting through Qt signals.
//
// Event-driven on the thread that owns it (the event-loop thread): nothing
// blocks, nothing is locked. A run ends exactly once, through Finished(); the
// owner learns of a failure (`error`) before the end of the run (`done`), and
// can read the outcome from isFinished()/isSuccess()/errorText() at `done`.
//
// Behaviour on faults and unsafe input:
// - After a run has ended, socket events, reply lines and time-outs are
//   ignored until the next Start; Start begins a clean run (stage, buffer,
//   multi-line state and the current entry set back).
// - Once the last entry is confirmed (226 or 250 to the last STOR, 257 to a
//   last MKD) the run has succeeded: a server that closes the connection or
//   stays silent after QUIT does not turn it into a failure.
// - The data port listens before PORT is sent (the first free port from
//   DataPort on, announced as it is), and 125 to STOR is taken like 150. The
//   file goes out once the server has both connected and answered STOR with
//   125 or 150 (whichever comes last), as other active-mode clients do. A 226
//   counts only when the file has gone out whole on the data connection.
// - Only one data connection is taken per file, and only from the control
//   connection's peer address; others are closed at once.
// - User name, password, folder and entry names holding CR, LF or NUL are
//   refused before anything is sent. The password appears in no status text,
//   error text or log; it cannot be read back.
// - Multi-line replies follow RFC 959: after "NNN-" every line up to the one
//   that begins with "NNN " is skipped (a line beginning with a space is
//   skipped too). A reply code is exactly three digits, followed by a space,
//   a hyphen or the end of the line; anything else is an unexpected reply.
// - The inner lines of a multi-line reply are dropped as soon as they are
//   read (each still restarts the time-out): Buffer keeps only its first
//   and its last line, which is all that is ever answered or quoted.
// - Received bytes are bounded: an unfinished reply (a line without its
//   CR LF, or the kept first line of a multi-line reply whose last line has
//   not come, with the line under way) may hold at most MaxBuffered bytes in
//   Buffer, and one multi-line reply may run to at most MaxReply bytes in
//   all, its dropped lines counted; beyond either the run fails, however the
//   reply was split into receptions. Complete replies waiting to be handled
//   are not counted, but while they fill MaxBuffered nothing more is read:
//   the rest waits in the socket (whose own buffer is bounded too), so a
//   long reply that arrives in one burst is read and a fast server cannot
//   make the client hold more.
// - A server reply quoted in an error text has every occurrence of the
//   password replaced by "****".
// - Every run sends "TYPE I" before its first entry, folder or file, and a
//   refused "CWD" ends the run whatever the first entry is (folders are not
//   made in the wrong place).
// - Lines after the first of one reception are handled one per pass of the
//   event loop (a yield to the owner's cooperative workers); lines that came
//   before a connection error are still handled, in order, before the error.
#pragma once

#include "ftp/reply_buffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpSocket;

namespace ftp {

class FTPDataSocket;
class FTPTimeoutTimer;

class FTPUploadSocket : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress)
    Q_PROPERTY(int port READ port WRITE setPort)
    Q_PROPERTY(QString username READ username WRITE setUsername)
    Q_PROPERTY(QString directory READ directory WRITE setDirectory)
    Q_PROPERTY(QStringList files READ files WRITE setFiles)
    Q_PROPERTY(int timeoutPeriod READ timeoutPeriod WRITE setTimeoutPeriod)
    Q_PROPERTY(int dataPort READ dataPort WRITE setDataPort)
    Q_PROPERTY(QString stage READ stage)
    Q_PROPERTY(bool running READ isRunning)
    Q_PROPERTY(bool finished READ isFinished)
    Q_PROPERTY(bool success READ isSuccess)
    Q_PROPERTY(QString errorText READ errorText)

public:
    static constexpr int DefaultTimeoutMs = 10000;
    static constexpr int DefaultDataPort = 12345;
    static constexpr int DefaultPort = 21;
    static constexpr char CRLF[] = "\r\n";
    // Bytes of an unfinished reply that Buffer may hold (more ends the run as
    // failed), and of complete replies waiting before more is read.
    static constexpr qsizetype MaxBuffered = 64 * 1024;
    // Bytes of one multi-line reply, lines dropped included: more ends the
    // run as failed (a reply that never ends).
    static constexpr qsizetype MaxReply = 4 * MaxBuffered;
    // Bytes of a reply quoted in an error text.
    static constexpr qsizetype MaxShown = 1024;

    // Time-out period in ms (0 or less: 10,000) and first data port (0 or
    // less: 12345).
    explicit FTPUploadSocket(QObject* parent = nullptr);
    FTPUploadSocket(int timeoutMs, int firstDataPort, QObject* parent = nullptr);
    ~FTPUploadSocket() override;

    // ---- set by the owner before Start
    QString address() const { return Address; }
    void setAddress(const QString& address) { Address = address; }
    int port() const { return Port; }
    void setPort(int port) { Port = port; }
    QString username() const { return Username; }
    void setUsername(const QString& name) { Username = name; }
    // Write-only: the password is never handed out again.
    void setPassword(const QString& password) { Password = password; }
    QString directory() const { return Directory; }
    void setDirectory(const QString& folder) { Directory = folder; }
    // Entries: paths of local files (stored under their own name) or folders
    // (a folder of that name is made on the server), in order.
    QStringList files() const { return Files; }
    void setFiles(const QStringList& files) { Files = files; }
    void appendFile(const QString& path) { Files.append(path); }
    void ClearFiles();
    int timeoutPeriod() const;
    void setTimeoutPeriod(int ms);  // 0 or less: 10,000 ms
    // The local port the data connection listens on for the next file
    // (DataPort): one more for each further file, never set back.
    int dataPort() const { return DataPort; }
    void setDataPort(int port) { DataPort = port > 0 && port <= 65535 ? port : DefaultDataPort; }

    // ---- state the owner can read (or await through the signals)
    QString stage() const { return Stage; }
    QByteArray buffer() const { return Buffer.bytes(); }
    int currentFile() const { return gCurFile; }
    bool isRunning() const { return m_active; }
    // The last run has ended (set just before `error`/`done` are raised).
    bool isFinished() const { return m_finished; }
    // The last run stored every entry (meaningful once isFinished()).
    bool isSuccess() const { return m_success; }
    // The failure text of the last run; empty after a success or a Stop.
    QString errorText() const { return m_errorText; }

    // Begins a run. False (and nothing raised) while a run is under way.
    bool Start();
    // Ends the run on request: "User cancelled", then Finished(). On an idle
    // client it raises the same signals again and leaves the outcome alone.
    void Stop();

    // ---- for the companion objects (data connection, time-out timer)
    void CallProgress(int percent);
    void CallStatusChange(const QString& text);
    void CallTimeout();
    void ResetTimer();
    // Ends the run: "Idle", `done`. Success when every entry was confirmed.
    void Finished();
    // Ends the run as failed: "Idle", `error(msg)`, `done`. Ignored when idle.
    void Finished(const QString& msg);

signals:
    void starting();
    void statusChange(const QString& text);
    void progress(int percent);
    void error(const QString& text);
    void done();

protected:
    // The address announced in PORT: "127.0.0.1" for a server at "localhost"
    // or "127.0.0.1", else the control connection's own local address.
    QString GetLocalIP() const;
    // Takes the first complete line off Buffer and acts on it: the command sequence.
    void ParseBuffer();
    // Status text, then the command with CRLF, then the new stage. False when
    // the run ended meanwhile (an owner's handler may call Stop).
    bool ChangeStage(const QString& stage, const QString& command, const QString& status);

    void Event_Connected();
    void Event_DataAvailable();
    void Event_Error();
    void Event_SendComplete();

private:
    friend class FTPDataSocket;

    enum class End { Normal, Failed };

    bool alive(quint64 run) const { return m_active && run == m_runId; }
    void handleLines();
    bool readIn();
    bool takeIn(const QByteArray& data);
    void clearBuffer();
    void fail(const QByteArray& line);
    QString quoted(const QByteArray& reply) const;
    void sendType();
    void startEntry();
    void nextEntry();
    void sendPort();
    void finishSaved();
    void endRun(End how, const QString& msg);
    QString unsafeSetting() const;
    QString currentPath() const;

    static QString entryName(const QString& path);
    static bool isFolder(const QString& path);

    // ---- the client's properties
    QString Address;
    int Port = DefaultPort;
    QString Username;
    QString Password;
    QString Directory;
    QStringList Files;
    QString Stage;
    // The replies received and not yet taken off as lines.
    ReplyBuffer Buffer{MaxBuffered, MaxReply};
    int gCurFile = 0;
    int DataPort = DefaultDataPort;
    QTcpSocket* const m_control;
    FTPDataSocket* const DataSock;
    FTPTimeoutTimer* const Timeout;

    // ---- run bookkeeping
    quint64 m_runId = 0;
    bool m_active = false;
    bool m_linesQueued = false;  // a deferred pass over Buffer is pending
    bool m_confirmed = false;    // every entry of the run is on the server
    bool m_finished = false;
    bool m_success = false;
    QString m_errorText;
};

}  // namespace ftp
