// The reading of an FTP server's replies: received bytes are split into lines
// at CR LF, the lines of a multi-line reply (RFC 959) are told from the line
// that is answered, and each line's reply code is read. Knows nothing of
// sockets or of the command sequence: the upload client appends what its
// control connection receives and takes the whole lines off one by one.
//
// Everything here comes from the server and is untrusted; none of it is read
// out of bounds and what is kept is bounded:
// - A line is the bytes in front of a CR LF. A lone CR or LF is part of it.
// - Multi-line replies: after "NNN-" every line up to the one that begins
//   with "NNN " (or is "NNN" alone) belongs to the reply. Its inner lines are
//   dropped as soon as they are looked at, so only its first and its last
//   line are ever taken off; a line beginning with a space, or with "-" as
//   its fourth byte, is taken off but does not end a reply either.
// - A reply code is exactly three digits, followed by a space, a hyphen or
//   the end of the line; anything else reads as 0.
// - Bounds, given by the owner: an unfinished reply (a line without its
//   CR LF, or the kept first line of a multi-line reply whose last line has
//   not come, with the line under way) may hold at most `maxUnfinished`
//   bytes, and one multi-line reply may run to at most `maxReply` bytes in
//   all, its dropped lines counted. A reception that goes beyond either is
//   refused: the buffer goes back to the whole lines that it held before it.
//   Complete replies waiting to be taken off are not counted: the owner
//   reads no more while they fill its bound (waitingBytes()).
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ftp {

// A line taken off the buffer.
struct ReplyLine {
    QByteArray text;        // without its CR LF
    int code = 0;           // see replyCode
    bool endsReply = false; // a one-line reply or the last line of a multi-line one:
                            // the only lines that are answered
};

class ReplyBuffer {
public:
    // What became of one reception.
    struct Added {
        bool tooLong = false;       // refused: an unfinished reply beyond its bound
        bool droppedLines = false;  // inner lines of a multi-line reply were dropped
    };

    ReplyBuffer(qsizetype maxUnfinished, qsizetype maxReply);

    // Adds received bytes, and looks at the whole lines that they complete.
    Added append(QByteArrayView data);
    // A whole line is waiting to be taken off.
    bool hasLine() const { return m_scanned > 0; }
    // Takes the first whole line off; none when no whole line is waiting.
    std::optional<ReplyLine> takeLine();
    // Bytes at the front that belong to complete replies, waiting to be taken.
    qsizetype waitingBytes() const;
    // Everything held: the lines not yet taken off (the inner lines of a
    // multi-line reply already dropped), then the line under way.
    const QByteArray& bytes() const { return m_bytes; }
    // Forgets everything, multi-line state included (a new connection).
    void clear();

    // Exactly three digits, then a space, a hyphen or the end of the line;
    // 0 for anything else.
    static int replyCode(QByteArrayView line);

private:
    void scanLines(qsizetype from, bool* dropped);
    bool holdsTooMuch() const;

    qsizetype m_maxUnfinished;
    qsizetype m_maxReply;
    QByteArray m_bytes;
    // Where the lines of m_bytes stand ahead of takeLine: the bytes at its
    // front that are whole lines already looked at, the "NNN" of a
    // multi-line reply still open after them, where that reply begins in
    // m_bytes (0 when its first line has been taken off), and the bytes of
    // its whole lines so far, the dropped ones included.
    qsizetype m_scanned = 0;
    QByteArray m_scanPrefix;
    qsizetype m_openFrom = 0;
    qsizetype m_openBytes = 0;
    // "NNN" while the lines taken off are those of an open multi-line reply.
    QByteArray m_takePrefix;
};

// A reply as an error text quotes it: every occurrence of `secret` (a
// password the server may echo; none when empty) replaced by "****", and
// the whole cut to at most `maxShown` bytes.
QByteArray quoteReply(QByteArrayView reply, QByteArrayView secret, qsizetype maxShown);

}  // namespace ftp
