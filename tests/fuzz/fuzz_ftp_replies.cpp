// Fuzzes the reading of an FTP server's replies (ftp::ReplyBuffer) the way
// the upload client drives it: the input's bytes come in as the server's
// replies, in receptions whose sizes are drawn from the input, with lines
// taken off between receptions and nothing read while complete replies fill
// the bound; each line, and what is left, is quoted as an error text quotes
// it. Besides ASan and UBSan, every input checks:
// - after every reception the unfinished reply held stays within its bound,
//   and a refused reception leaves the whole lines held before it;
// - while complete replies wait (the client reads nothing then) a line can
//   be taken off, so the client never stalls on a full buffer;
// - a line's code is 0 or the three digits it begins with; only a line that
//   ends a reply is answered, and the line taken after the first line of a
//   multi-line reply is the last line of that reply;
// - the lines taken are the lines of the bytes received, in order, but for
//   the inner lines of multi-line replies, none of which would have ended
//   its reply; what is left is the line under way (nothing after a refused
//   reception, which ends the client's run);
// - no multi-line reply has run beyond its bound at the end of a reception;
// - the same bytes in one reception give the same lines;
// - a quote is the reply with every occurrence of the secret masked, then
//   cut: no part of the secret is left where the quote is cut.
//
// The bounds are small ones drawn from the input, so that short inputs reach
// them: the code is the same whatever their size (the client's own bounds
// are exercised in tests/ftp).
//
// Input: five bytes of settings, the secret, then the server's bytes.
//   [0] bit 0: the client's own quote length; else a short one from [2].
//   [1] the bound of an unfinished reply: 4 + [1] bytes.
//   [2] bits 0-1: the bound of a multi-line reply, 1 to 4 times that;
//       bits 2-7: the short quote length, 1 + ([2] >> 2) bytes.
//   [3] seed of the reception sizes and of the lines taken between them.
//   [4] length of the secret, 0 to 15 bytes.
// tests/fuzz/make_seeds.py writes seeds of this layout.
#include "ftp/reply_buffer.h"
#include "ftp/upload_socket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// A small generator for the reception sizes (splitmix64).
struct Draw {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    qsizetype below(qsizetype n) { return qsizetype(next() % std::uint64_t(n)); }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasCode(const QByteArray& t)
{
    return t.size() >= 3 && isDigit(t[0]) && isDigit(t[1]) && isDigit(t[2]) &&
           (t.size() == 3 || t[3] == ' ' || t[3] == '-');
}

// "NNN-" taken without ending a reply: the first line of a multi-line reply.
bool opens(const ftp::ReplyLine& line)
{
    return !line.endsReply && hasCode(line.text) && line.text.size() >= 4 && line.text[3] == '-';
}

struct Settings {
    qsizetype maxUnfinished;
    qsizetype maxReply;
    qsizetype maxShown;
    QByteArray secret;
};

void checkQuote(QByteArrayView reply, const Settings& s)
{
    const QByteArray quote = ftp::quoteReply(reply, s.secret, s.maxShown);
    QByteArray whole = reply.toByteArray();
    if (!s.secret.isEmpty())
        whole.replace(s.secret, "****");
    require(quote == whole.left(s.maxShown), "a quote is the masked reply, cut");
}

// Checks a line as it is taken off; `previous` is the line taken before it.
void checkLine(const ftp::ReplyLine& line, const ftp::ReplyLine* previous, const Settings& s)
{
    const QByteArray& t = line.text;
    if (hasCode(t))
        require(line.code == (t[0] - '0') * 100 + (t[1] - '0') * 10 + (t[2] - '0'),
                "the code is the line's three digits");
    else
        require(line.code == 0, "a line without a code reads as 0");
    if (line.endsReply)
        require(!t.startsWith(' ') && !(t.size() >= 4 && t[3] == '-'),
                "no first or inner line of a multi-line reply is answered");
    if (previous && opens(*previous))
        require(line.endsReply && t.startsWith(previous->text.left(3)),
                "the line after a multi-line reply's first line is its last line");
    checkQuote(t, s);
}

struct Span {
    qsizetype from;  // offset of the line in the bytes received
    qsizetype end;   // offset just behind its CR LF
};

// Matches the lines taken with the lines of the bytes received and checks
// what was dropped and how far each multi-line reply ran at the end of each
// reception (`receptionEnds`).
void checkAgainstReceived(const QByteArray& fed, const std::vector<ftp::ReplyLine>& lines,
                          const std::vector<qsizetype>& receptionEnds, const QByteArray& left,
                          bool refused, const Settings& s)
{
    std::vector<Span> received;
    qsizetype from = 0;
    for (qsizetype eol; (eol = fed.indexOf("\r\n", from)) >= 0; from = eol + 2)
        received.push_back({from, eol + 2});
    require(left == (refused ? QByteArray() : fed.sliced(from)),
            "what is left is the line under way");

    auto textOf = [&](std::size_t j) {
        return QByteArrayView(fed).sliced(received[j].from, received[j].end - received[j].from - 2);
    };
    // A line received but not taken must be an inner line of the reply
    // opened by `opener` (none: no line may be dropped there).
    auto dropped = [&](std::size_t j, const ftp::ReplyLine* opener) {
        require(opener != nullptr, "only the inner lines of a multi-line reply are dropped");
        const QByteArrayView text = textOf(j);
        require(!(text.startsWith(opener->text.left(3)) && (text.size() == 3 || text[3] == ' ')),
                "no line that ends a multi-line reply is dropped");
    };
    std::size_t j = 0;
    std::vector<Span> replies;  // each multi-line reply: its first line's start, its end
    for (std::size_t i = 0; i < lines.size(); ++i, ++j) {
        const ftp::ReplyLine* opener = i > 0 && opens(lines[i - 1]) ? &lines[i - 1] : nullptr;
        for (;; ++j) {
            require(j < received.size(), "every line taken was received");
            if (textOf(j) == lines[i].text)
                break;
            dropped(j, opener);
        }
        if (opener)
            replies.back().end = received[j].end;
        if (opens(lines[i]))
            replies.push_back({received[j].from, std::numeric_limits<qsizetype>::max()});
    }
    for (; j < received.size(); ++j)
        dropped(j, !lines.empty() && opens(lines.back()) ? &lines.back() : nullptr);
    // A reply has run furthest at the last reception that ended before it did.
    for (const Span& reply : replies) {
        const auto after = std::lower_bound(receptionEnds.begin(), receptionEnds.end(), reply.end);
        if (after != receptionEnds.begin() && *(after - 1) > reply.from)
            require(*(after - 1) - reply.from <= s.maxReply,
                    "a multi-line reply stays within its bound");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t head = 5;
    if (size < head)
        return 0;
    Settings s;
    s.maxUnfinished = 4 + data[1];
    s.maxReply = s.maxUnfinished * (1 + (data[2] & 3));
    s.maxShown = (data[0] & 1) ? ftp::FTPUploadSocket::MaxShown : 1 + (data[2] >> 2);
    Draw draw{data[3] * 0x100000001ull + size};
    const std::size_t secretSize = qMin<std::size_t>(data[4] % 16, size - head);
    s.secret = QByteArray(reinterpret_cast<const char*>(data + head), qsizetype(secretSize));
    const QByteArrayView stream(reinterpret_cast<const char*>(data + head + secretSize),
                                qsizetype(size - head - secretSize));

    ftp::ReplyBuffer reader(s.maxUnfinished, s.maxReply);
    QByteArray fed;  // every byte of the receptions taken in
    std::vector<qsizetype> receptionEnds;
    std::vector<ftp::ReplyLine> lines;
    auto take = [&] {
        std::optional<ftp::ReplyLine> line = reader.takeLine();
        if (line) {
            checkLine(*line, lines.empty() ? nullptr : &lines.back(), s);
            lines.push_back(std::move(*line));
        }
        return line.has_value();
    };

    qsizetype at = 0;
    bool refused = false;
    while (!refused && at < stream.size()) {
        if (reader.waitingBytes() >= s.maxUnfinished) {
            // The client reads nothing until it has handled a line.
            require(take(), "waiting replies give a line");
            continue;
        }
        const qsizetype n =
            qMin(stream.size() - at, 1 + (draw.below(8) == 0 ? draw.below(512) : draw.below(24)));
        const QByteArrayView piece = stream.sliced(at, n);
        at += n;
        const qsizetype heldBefore = reader.bytes().size();
        const qsizetype waitingBefore = reader.waitingBytes();
        const bool lineBefore = reader.hasLine();
        if (reader.append(piece).tooLong) {
            // The lines still held are checked against those received below.
            require(reader.bytes().size() <= heldBefore,
                    "a refused reception keeps only what was held");
            require(reader.waitingBytes() == waitingBefore && reader.hasLine() == lineBefore,
                    "a refused reception leaves the waiting lines alone");
            refused = true;
            break;
        }
        fed.append(piece);
        receptionEnds.push_back(fed.size());
        const qsizetype waiting = reader.waitingBytes();
        require(waiting >= 0 && waiting <= reader.bytes().size(), "waiting bytes are held");
        require(reader.bytes().size() - waiting <= s.maxUnfinished,
                "an unfinished reply stays within its bound");
        require(waiting == 0 || reader.hasLine(), "waiting replies give a line");
        for (qsizetype k = draw.below(3); k > 0 && take(); --k) {
        }
    }
    while (take()) {
    }
    require(reader.waitingBytes() == 0, "every waiting reply was taken off");
    checkQuote(reader.bytes(), s);
    checkAgainstReceived(fed, lines, receptionEnds, reader.bytes(), refused, s);

    // The same bytes in one reception, with no bound to refuse them.
    ftp::ReplyBuffer whole(fed.size() + 1, fed.size() + 1);
    require(!whole.append(fed).tooLong, "one reception within the bounds is taken");
    std::size_t i = 0;
    while (std::optional<ftp::ReplyLine> line = whole.takeLine()) {
        require(i < lines.size() && line->text == lines[i].text && line->code == lines[i].code &&
                    line->endsReply == lines[i].endsReply,
                "the same lines in one reception");
        ++i;
    }
    require(i == lines.size(), "as many lines in one reception");
    require(refused || whole.bytes() == reader.bytes(), "the same line under way in one reception");
    return 0;
}
