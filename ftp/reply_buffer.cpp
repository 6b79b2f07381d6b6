#include "ftp/reply_buffer.h"

#include <QtGlobal>

#include <cstring>

namespace ftp {

namespace {

constexpr char CRLF[] = "\r\n";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "NNN-": the first line of a multi-line reply.
bool opensMultiLine(QByteArrayView line)
{
    return line.size() >= 4 && line[3] == '-' && isDigit(line[0]) && isDigit(line[1]) &&
           isDigit(line[2]);
}

// The line that ends the multi-line reply opened with `prefix` ("NNN").
bool endsMultiLine(QByteArrayView line, const QByteArray& prefix)
{
    return line.startsWith(prefix) && (line.size() == 3 || line[3] == ' ');
}

}  // namespace

ReplyBuffer::ReplyBuffer(qsizetype maxUnfinished, qsizetype maxReply)
    : m_maxUnfinished(maxUnfinished), m_maxReply(maxReply)
{
}

void ReplyBuffer::clear()
{
    m_bytes.clear();
    m_scanned = 0;
    m_scanPrefix.clear();
    m_openFrom = 0;
    m_openBytes = 0;
    m_takePrefix.clear();
}

qsizetype ReplyBuffer::waitingBytes() const
{
    return m_scanPrefix.isEmpty() ? m_scanned : m_openFrom;
}

ReplyBuffer::Added ReplyBuffer::append(QByteArrayView data)
{
    // The whole lines in front of m_scanned are left as they are by the scan.
    const qsizetype scanned = m_scanned;
    const QByteArray scanPrefix = m_scanPrefix;
    const qsizetype openFrom = m_openFrom;
    const qsizetype openBytes = m_openBytes;
    const qsizetype held = m_bytes.size();
    m_bytes.append(data);
    Added added;
    scanLines(qMax(m_scanned, held - 1), &added.droppedLines);  // a CR may be waiting for its LF
    if (holdsTooMuch()) {
        // What overflowed is not kept: the buffer goes back to the whole
        // lines that it held before this reception.
        m_bytes.truncate(scanned);
        m_scanned = scanned;
        m_scanPrefix = scanPrefix;
        m_openFrom = openFrom;
        m_openBytes = openBytes;
        added.tooLong = true;
    }
    return added;
}

bool ReplyBuffer::holdsTooMuch() const
{
    if (m_bytes.size() - waitingBytes() > m_maxUnfinished)
        return true;
    return !m_scanPrefix.isEmpty() && m_openBytes + (m_bytes.size() - m_scanned) > m_maxReply;
}

// Looks at the whole lines that came since the last look (the search for
// their ends starting at `from`), with the multi-line rules of takeLine, to
// know where the unfinished reply begins. The inner lines of a multi-line
// reply are dropped here: takeLine would only skip them.
void ReplyBuffer::scanLines(qsizetype from, bool* dropped)
{
    char* const bytes = m_bytes.data();
    qsizetype kept = m_scanned;  // the end of the lines kept
    qsizetype at = m_scanned;    // the start of the next line
    qsizetype eol;
    while ((eol = m_bytes.indexOf(CRLF, from)) >= 0) {
        const qsizetype next = eol + 2;
        const QByteArrayView line(bytes + at, eol - at);
        bool keep = true;
        if (!m_scanPrefix.isEmpty()) {
            if (endsMultiLine(line, m_scanPrefix)) {
                m_scanPrefix.clear();
            } else {
                keep = false;
                m_openBytes += next - at;
            }
        } else if (opensMultiLine(line)) {
            m_scanPrefix = line.first(3).toByteArray();
            m_openFrom = kept;
            m_openBytes = next - at;
        }
        if (keep) {
            if (kept != at)
                std::memmove(bytes + kept, bytes + at, size_t(next - at));
            kept += next - at;
        } else {
            *dropped = true;
        }
        at = next;
        from = next;
    }
    if (kept != at)
        m_bytes.remove(kept, at - kept);  // the line under way moves up
    m_scanned = kept;
}

std::optional<ReplyLine> ReplyBuffer::takeLine()
{
    // Lines are taken off only once they have been looked at.
    const qsizetype eol = m_scanned > 0 ? m_bytes.indexOf(CRLF) : -1;
    if (eol < 0)
        return std::nullopt;
    ReplyLine reply;
    reply.text = m_bytes.left(eol);
    const qsizetype n = eol + 2;
    m_bytes.remove(0, n);
    m_scanned -= n;
    m_openFrom = qMax<qsizetype>(0, m_openFrom - n);
    reply.code = replyCode(reply.text);

    // Multi-line replies: only the last line is answered.
    const QByteArray& line = reply.text;
    if (!m_takePrefix.isEmpty()) {
        if (!endsMultiLine(line, m_takePrefix))
            return reply;
        m_takePrefix.clear();
    } else if (line.startsWith(' ')) {
        return reply;
    } else if (line.size() >= 4 && line[3] == '-') {
        if (opensMultiLine(line))
            m_takePrefix = line.left(3);
        return reply;
    }
    reply.endsReply = true;
    return reply;
}

int ReplyBuffer::replyCode(QByteArrayView line)
{
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
        return 0;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

QByteArray quoteReply(QByteArrayView reply, QByteArrayView secret, qsizetype maxShown)
{
    // Masked before the cut, so that no part of the secret is left at it.
    // A masked occurrence of a secret longer than the mask shortens the text
    // and brings more of the reply into the quote: the reply is masked from
    // its start until the quote is full, never in a piece cut beforehand.
    const QByteArrayView mask = "****";
    QByteArray text;
    qsizetype at = 0;
    while (text.size() < maxShown) {
        const qsizetype room = maxShown - text.size();
        // Only an occurrence that begins within the room left can show.
        const qsizetype window = qMin(reply.size(), at + room + secret.size() - 1);
        const qsizetype found = secret.isEmpty() ? -1 : reply.first(window).indexOf(secret, at);
        const qsizetype plain = (found < 0 ? reply.size() : found) - at;
        text.append(reply.sliced(at, qMin(plain, room)));
        if (found < 0 || plain >= room)
            break;
        text.append(mask);
        at = found + secret.size();
    }
    text.truncate(maxShown);
    return text;
}

}  // namespace ftp
