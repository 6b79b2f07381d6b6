#include "ftp/upload_socket.h"

#include "ftp/data_socket.h"
#include "ftp/timeout_timer.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace ftp {

namespace {

const QString stConnect = QStringLiteral("CONNECT");
const QString stUser = QStringLiteral("USER");
const QString stPass = QStringLiteral("PASS");
const QString stCwd = QStringLiteral("CWD");
const QString stMkd = QStringLiteral("MKD");
const QString stType = QStringLiteral("TYPE");
const QString stPort = QStringLiteral("PORT");
const QString stStor = QStringLiteral("STOR");
const QString stQuit = QStringLiteral("QUIT");

bool holdsLineBreakOrNul(const QString& s)
{
    for (const QChar c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return true;
    return false;
}

}  // namespace

FTPUploadSocket::FTPUploadSocket(QObject* parent)
    : FTPUploadSocket(DefaultTimeoutMs, DefaultDataPort, parent)
{
}

FTPUploadSocket::FTPUploadSocket(int timeoutMs, int firstDataPort, QObject* parent)
    : QObject(parent),
      m_control(new QTcpSocket(this)),
      DataSock(new FTPDataSocket(this)),
      Timeout(new FTPTimeoutTimer(this, timeoutMs))
{
    setDataPort(firstDataPort);
    connect(m_control, &QTcpSocket::connected, this, &FTPUploadSocket::Event_Connected);
    connect(m_control, &QTcpSocket::readyRead, this, &FTPUploadSocket::Event_DataAvailable);
    connect(m_control, &QTcpSocket::errorOccurred, this, &FTPUploadSocket::Event_Error);
    connect(m_control, &QTcpSocket::bytesWritten, this, &FTPUploadSocket::Event_SendComplete);
}

FTPUploadSocket::~FTPUploadSocket()
{
    m_active = false;
    Timeout->stop();
    m_control->disconnect(this);
    DataSock->Close();
    m_control->abort();
}

void FTPUploadSocket::ClearFiles()
{
    while (!Files.isEmpty())
        Files.removeLast();
}

int FTPUploadSocket::timeoutPeriod() const { return Timeout->interval(); }

void FTPUploadSocket::setTimeoutPeriod(int ms) { Timeout->setPeriod(ms); }

// ---- start and end of a run --------------------------------------------------

bool FTPUploadSocket::Start()
{
    if (m_active)
        return false;
    const quint64 run = ++m_runId;
    m_active = true;
    m_finished = false;
    m_success = false;
    m_confirmed = false;
    m_errorText.clear();
    m_linesQueued = false;
    Stage.clear();
    clearBuffer();
    gCurFile = 0;

    emit starting();
    if (!alive(run))
        return true;
    Timeout->setSingleShot(false);
    Timeout->start();
    if (Files.isEmpty()) {
        Finished(QStringLiteral("Error: No files specified"));
        return true;
    }
    if (const QString why = unsafeSetting(); !why.isEmpty()) {
        Finished(why);
        return true;
    }
    emit statusChange(QStringLiteral("Connecting"));
    if (!alive(run))
        return true;
    // FTP's PORT announces an IPv4 address: the control connection is IPv4 too.
    m_control->connectToHost(Address, quint16(Port), QIODevice::ReadWrite,
                             QAbstractSocket::IPv4Protocol);
    return true;
}

void FTPUploadSocket::Stop()
{
    emit statusChange(QStringLiteral("User cancelled"));
    Finished();
}

void FTPUploadSocket::Finished() { endRun(End::Normal, QString()); }

void FTPUploadSocket::Finished(const QString& msg)
{
    if (!m_active)
        return;  // a late report of a run that has already ended
    endRun(End::Failed, msg);
}

void FTPUploadSocket::endRun(End how, const QString& msg)
{
    // Everything is shut before the owner hears of the end, so that its
    // handlers may start the next run at once.
    const bool wasActive = m_active;
    m_active = false;
    Timeout->stop();
    DataSock->Close();
    m_control->abort();
    if (wasActive) {
        m_finished = true;
        m_success = how == End::Normal && m_confirmed;
        m_errorText = how == End::Failed ? msg : QString();
    }
    emit statusChange(QStringLiteral("Idle"));
    if (how == End::Failed)
        emit error(msg);
    emit done();
}

void FTPUploadSocket::finishSaved()
{
    const quint64 run = m_runId;
    emit statusChange(QStringLiteral("The file has been saved."));
    if (alive(run))
        Finished();
}

QString FTPUploadSocket::unsafeSetting() const
{
    // A CR, LF or NUL would end the command early and smuggle in another one.
    const QString tail = QStringLiteral(" holds a CR, LF or NUL character");
    if (holdsLineBreakOrNul(Username))
        return QStringLiteral("Error: The user name") + tail;
    if (holdsLineBreakOrNul(Password))
        return QStringLiteral("Error: The password") + tail;
    if (holdsLineBreakOrNul(Directory))
        return QStringLiteral("Error: The folder name") + tail;
    for (const QString& path : Files)
        if (holdsLineBreakOrNul(entryName(path)))
            return QStringLiteral("Error: A file or folder name") + tail;
    return QString();
}

// ---- companions --------------------------------------------------------------

void FTPUploadSocket::CallProgress(int percent) { emit progress(percent); }

void FTPUploadSocket::CallStatusChange(const QString& text) { emit statusChange(text); }

void FTPUploadSocket::CallTimeout()
{
    if (!m_active)
        return;
    if (Stage == stQuit)
        finishSaved();  // the last 226 came: a silent QUIT does not undo it
    else
        Finished(QStringLiteral("Connection Timeout"));
}

void FTPUploadSocket::ResetTimer()
{
    if (m_active)
        Timeout->start();
}

// ---- control connection events -------------------------------------------------

void FTPUploadSocket::Event_Connected()
{
    if (!m_active)
        return;
    Stage = stConnect;
    clearBuffer();
    emit statusChange(QStringLiteral("Connected"));
}

void FTPUploadSocket::Event_DataAvailable()
{
    if (!m_active) {
        m_control->readAll();  // left-overs of an ended run
        return;
    }
    if (!readIn())
        return;
    if (!m_linesQueued)
        handleLines();
}

void FTPUploadSocket::clearBuffer()
{
    m_control->setReadBufferSize(0);
    Buffer.clear();
}

// Takes in what the control connection holds, unless complete replies
// already fill MaxBuffered: then it stays in the socket, which holds at most
// MaxBuffered itself meanwhile, so that the server waits (TCP flow control)
// until those replies are handled. False when the run ended.
bool FTPUploadSocket::readIn()
{
    const bool full = Buffer.waitingBytes() >= MaxBuffered;
    m_control->setReadBufferSize(full ? MaxBuffered : 0);
    if (full || m_control->bytesAvailable() <= 0)
        return true;
    return takeIn(m_control->readAll());
}

// Adds received bytes to Buffer. An unfinished reply (an endless line, a
// multi-line reply that never ends) that holds or runs to more than its
// bound ends the run; complete replies do not count, however long.
bool FTPUploadSocket::takeIn(const QByteArray& data)
{
    const ReplyBuffer::Added added = Buffer.append(data);
    if (added.tooLong) {
        Finished(QStringLiteral("Error: The server's reply is too long"));
        return false;
    }
    if (added.droppedLines)
        ResetTimer();  // a dropped line is a complete line like any other
    return true;
}

// Handles the first complete line of Buffer; further complete lines are
// handled one per pass of the event loop, so that whatever the owner has
// queued runs between two lines (a yield to its cooperative workers).
void FTPUploadSocket::handleLines()
{
    if (!m_active || !Buffer.hasLine())
        return;
    const quint64 run = m_runId;
    ParseBuffer();
    if (alive(run) && !readIn())  // room again for what waited in the socket
        return;
    if (alive(run) && Buffer.hasLine() && !m_linesQueued) {
        m_linesQueued = true;
        QTimer::singleShot(0, this, [this, run] {
            if (run != m_runId)
                return;
            m_linesQueued = false;
            handleLines();
        });
    }
}

void FTPUploadSocket::Event_Error()
{
    if (!m_active)
        return;
    // Lines that came before the error are still answered, in order: a server
    // that says why it closes (a 421 or a 530) is reported with its reason.
    if (!readIn())
        return;
    const quint64 run = m_runId;
    while (alive(run) && Buffer.hasLine()) {
        ParseBuffer();
        if (alive(run) && !readIn())
            return;
    }
    if (!alive(run))
        return;
    if (Stage == stQuit) {
        finishSaved();  // the server closes after (or instead of) its answer to QUIT
        return;
    }
    Finished(QStringLiteral("ControlSocket - Internal Error: ") +
             QString::number(int(m_control->error())));
}

void FTPUploadSocket::Event_SendComplete() {}

// ---- the command sequence ----------------------------------------------------------

QString FTPUploadSocket::quoted(const QByteArray& reply) const
{
    return QString::fromUtf8(quoteReply(reply, Password.toUtf8(), MaxShown));
}

void FTPUploadSocket::fail(const QByteArray& line)
{
    // The reply as the server sent it, cut to a length a message can show;
    // a server may echo the password, which is never shown.
    Finished(QStringLiteral("Error: ") + quoted(line) + QLatin1Char('\r') + quoted(Buffer.bytes()));
}

bool FTPUploadSocket::ChangeStage(const QString& stage, const QString& command,
                                  const QString& status)
{
    const quint64 run = m_runId;
    // Settings changed during a run are not checked by Start: a command that
    // would carry a line break or NUL is never written.
    if (holdsLineBreakOrNul(command)) {
        Finished(QStringLiteral("Error: A command holds a CR, LF or NUL character"));
        return false;
    }
    emit statusChange(status);
    if (!alive(run))
        return false;
    m_control->write(command.toUtf8() + CRLF);
    Stage = stage;
    return true;
}

void FTPUploadSocket::ParseBuffer()
{
    const std::optional<ReplyLine> reply = Buffer.takeLine();
    if (!reply)
        return;
    ResetTimer();
    // Of a multi-line reply only the last line is answered.
    if (!reply->endsReply)
        return;
    const QByteArray& line = reply->text;
    const int code = reply->code;

    if (Stage == stConnect) {
        if (code == 220)
            ChangeStage(stUser, QStringLiteral("USER ") + Username,
                        QStringLiteral("Sending your name..."));
        else
            fail(line);
    } else if (Stage == stUser) {
        if (code == 331)
            ChangeStage(stPass, QStringLiteral("PASS ") + Password,
                        QStringLiteral("Sending your password..."));
        else
            fail(line);
    } else if (Stage == stPass) {
        if (code != 230)
            fail(line);
        else if (Directory.isEmpty())
            sendType();
        else
            ChangeStage(stCwd, QStringLiteral("CWD ") + Directory,
                        QStringLiteral("Changing directory to ") + Directory);
    } else if (Stage == stCwd) {
        // Folders are created inside the folder changed to: a refused change
        // ends the run whatever the first entry is.
        if (code == 250)
            sendType();
        else
            fail(line);
    } else if (Stage == stType) {
        // Every run sets type I before its first entry, folder or file.
        if (code == 200)
            startEntry();
        else
            fail(line);
    } else if (Stage == stMkd) {
        if (code == 257)
            nextEntry();
        else
            fail(line);
    } else if (Stage == stPort) {
        if (code == 200) {
            const QString name = entryName(currentPath());
            ChangeStage(stStor, QStringLiteral("STOR ") + name,
                        QStringLiteral("Sending file: ") + name);
        } else {
            fail(line);
        }
    } else if (Stage == stStor) {
        if (code == 125 || code == 150) {
            DataSock->TransferAccepted();  // sends once the server has connected
            return;
        }
        // 226 (or 250, RFC 959) counts only once the file has gone out whole.
        if ((code == 226 || code == 250) && DataSock->isTransferComplete())
            nextEntry();
        else
            fail(line);
    } else if (Stage == stQuit) {
        finishSaved();  // whatever else the server sends is not read
    } else {
        Finished(QStringLiteral("I have no idea what happened (") + Stage + QStringLiteral(")."));
    }
}

void FTPUploadSocket::sendType()
{
    ChangeStage(stType, QStringLiteral("TYPE I"), QStringLiteral("Changing type to binary."));
}

void FTPUploadSocket::startEntry()
{
    const QString path = currentPath();
    if (isFolder(path)) {
        const QString name = entryName(path);
        ChangeStage(stMkd, QStringLiteral("MKD ") + name,
                    QStringLiteral("Creating directory: ") + name);
    } else {
        sendPort();
    }
}

void FTPUploadSocket::nextEntry()
{
    if (gCurFile >= Files.size() - 1) {
        m_confirmed = true;
        ChangeStage(stQuit, QStringLiteral("QUIT"), QStringLiteral("Quitting..."));
        return;
    }
    ++gCurFile;
    if (!isFolder(currentPath()))
        DataPort = FTPDataSocket::nextPort(DataPort);
    startEntry();
}

void FTPUploadSocket::sendPort()
{
    const QString ip = GetLocalIP();
    int used = 0;
    QString why;
    // Listen first: some servers connect as soon as they read PORT.
    if (!DataSock->Listen(QHostAddress(ip), DataPort, m_control->peerAddress(), &used, &why)) {
        Finished(QStringLiteral("Error: Can't listen for the data connection: ") + why);
        return;
    }
    DataPort = used;
    QString arg = ip;
    arg.replace(QLatin1Char('.'), QLatin1Char(','));
    arg += QLatin1Char(',') + QString::number(DataPort / 256) + QLatin1Char(',') +
           QString::number(DataPort % 256);
    ChangeStage(stPort, QStringLiteral("PORT ") + arg,
                QStringLiteral("Setting data port to ") + QString::number(DataPort));
}

QString FTPUploadSocket::GetLocalIP() const
{
    if (Address == QLatin1String("localhost") || Address == QLatin1String("127.0.0.1"))
        return QStringLiteral("127.0.0.1");
    return QHostAddress(m_control->localAddress().toIPv4Address()).toString();
}

QString FTPUploadSocket::currentPath() const
{
    return gCurFile >= 0 && gCurFile < Files.size() ? Files.at(gCurFile) : QString();
}

QString FTPUploadSocket::entryName(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

bool FTPUploadSocket::isFolder(const QString& path) { return QFileInfo(path).isDir(); }

}  // namespace ftp
