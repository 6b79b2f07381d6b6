/*
 * Builds synthetic discovery reply datagrams for generated units and sends them from a worker
 * thread over a plain UDP socket to loopback. start() waits for any earlier thread, opens the
 * socket, resets the counters and launches run(). run() paces the sends by the plan's rate and
 * limit, publishes its progress through atomics, then closes the socket and clears running_.
 * kernelDrops lets a test compare what was sent with what the receiving socket lost.
 */
#include "support/reply_sender.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace unitsim {

namespace {

// Attribute encoding: class byte, item byte, a 4-byte little-endian length, then the value. For
// example, item (0x01, 0x08) with "eth0" becomes 01 08 04 00 00 00 followed by 'e' 't' 'h' '0'.
void appendAttr(QByteArray& out, std::uint8_t cls, std::uint8_t item, QByteArrayView value)
{
    out.append(char(cls));
    out.append(char(item));
    const auto n = std::uint32_t(value.size());
    for (int i = 0; i < 4; ++i)
        out.append(char((n >> (8 * i)) & 0xFF));
    out.append(value);
}

QByteArray ip4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const char bytes[4] = {char(a), char(b), char(c), char(d)};
    return QByteArray(bytes, 4);
}

}  // namespace

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Upper-case hex, zero-padded to two digits. For example, index 0x012345 gives
// "02-00-00-01-23-45", matching the MAC bytes that discoveryReply sends.
QByteArray discoveryMac(std::uint32_t index)
{
    return QByteArray("02-00-00-") + QByteArray::number((index >> 16) & 0xFF, 16).toUpper().rightJustified(2, '0')
        + '-' + QByteArray::number((index >> 8) & 0xFF, 16).toUpper().rightJustified(2, '0') + '-'
        + QByteArray::number(index & 0xFF, 16).toUpper().rightJustified(2, '0');
}

QByteArray discoveryReply(std::uint32_t index, std::uint32_t wizard_ip)
{
    const auto b2 = std::uint8_t((index >> 16) & 0xFF), b1 = std::uint8_t((index >> 8) & 0xFF),
               b0 = std::uint8_t(index & 0xFF);
    const char mac[6] = {0x02, 0x00, 0x00, char(b2), char(b1), char(b0)};
    const QByteArray ip = ip4(10, b2, b1, b0 ? b0 : 1);

    QByteArray payload;
    payload.reserve(160);
    appendAttr(payload, 0x01, 0x01, QByteArrayView(mac, 6));                             // MAC
    appendAttr(payload, 0x02, 0x00, "NX-2400");                                          // model
    appendAttr(payload, 0x02, 0x01, QByteArray("unit-") + QByteArray::number(index));    // host name
    appendAttr(payload, 0x02, 0x02, QByteArray("1.0.") + QByteArray::number(index));     // firmware
    appendAttr(payload, 0x01, 0x02, ip);                                                 // address
    appendAttr(payload, 0x01, 0x04, ip4(255, 0, 0, 0));                                  // netmask
    appendAttr(payload, 0x01, 0x03, ip4(10, 0, 0, 1));                                   // gateway
    appendAttr(payload, 0x01, 0x05, ip4(10, 255, 255, 255));                             // broadcast
    appendAttr(payload, 0x01, 0x06, "10.0.0.1");                                         // DNS
    appendAttr(payload, 0x01, 0x08, "eth0");                                             // interface
    appendAttr(payload, 0x01, 0x09, QByteArrayView());                                   // not listed
    appendAttr(payload, 0x01, 0x00, QByteArrayView("\0", 1));                            // fixed address

    QByteArray d;
    // The 22 extra bytes are a 20-byte header (code 2, wizard address 4, MAC 6, IP 4, length 4)
    // plus the 2-byte checksum tail.
    d.reserve(payload.size() + 22);
    d.append(char(0x01));  // the reply code's wire bytes
    d.append(char(0x02));
    // The wizard address is written high byte first, unlike the length fields, which are written
    // low byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        d.append(char((wizard_ip >> shift) & 0xFF));
    d.append(QByteArrayView(mac, 6));  // ten bytes the wizard does not read
    d.append(ip);
    const auto n = std::uint32_t(payload.size());
    for (int i = 0; i < 4; ++i)
        d.append(char((n >> (8 * i)) & 0xFF));
    d.append(payload);
    // The tail is the last two bytes of the MD5 of the payload only, not of the header.
    d.append(QCryptographicHash::hash(payload, QCryptographicHash::Md5).right(2));
    return d;
}

// Stopping before joining ends the thread early, so it never runs on after its atomics are
// destroyed.
ReplySender::~ReplySender()
{
    stop();
    join();
}

// join() waits for an earlier plan to end on its own (by count or limit); it does not stop that
// plan. The counters are reset before the thread starts, so readers never see the previous plan's
// values after start returns.
bool ReplySender::start(const Plan& plan)
{
    join();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    stop_ = false;
    sent_ = 0;
    first_ns_ = 0;
    last_ns_ = 0;
    // Set here rather than in the thread, so running() is already true when start() returns.
    running_ = true;
    thread_ = std::thread([this, plan, fd] { run(plan, fd); });
    return true;
}

void ReplySender::stop()
{
    stop_ = true;
}

void ReplySender::join()
{
    if (thread_.joinable())
        thread_.join();
}

void ReplySender::run(Plan plan, int fd)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(plan.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only

    const std::int64_t start = monotonicNs();
    const std::int64_t limit = start + std::int64_t(plan.limit_ms) * 1000000;
    int k = 0;
    while (k < plan.count && !stop_.load(std::memory_order_relaxed)) {
        const std::int64_t now = monotonicNs();
        if (now > limit)
            break;
        // With rate 0 every reply is due at once, and the inner loop sends them all back to back.
        int due = plan.count;
        if (plan.rate > 0) {
            // The number due is floor(elapsed × rate) + 1, capped at count, so the first reply
            // goes out at time 0. For example, with rate 1000 and 2.5 ms elapsed, 3 replies are
            // due.
            due = int(std::min<std::int64_t>(plan.count, std::int64_t(double(now - start) * plan.rate / 1e9) + 1));
            if (due <= k) {
                // Ahead of schedule, so poll again after 100 µs. The limit and stop flag are still
                // checked on each pass.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
        }
        for (; k < due && !stop_.load(std::memory_order_relaxed); ++k) {
            const QByteArray d = discoveryReply(plan.first + std::uint32_t(k));
            // A full receive queue drops the datagram on the receiver's side
            // (the kernel counts it there); the sender is not told.
            ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            const std::int64_t t = monotonicNs();
            if (k == 0)
                first_ns_ = t;
            last_ns_ = t;
            // Stored after the timestamps, so a reader that sees sent() > 0 also finds first_ns_
            // set.
            sent_.store(k + 1);
        }
    }
    ::close(fd);
    // Cleared only after the socket is closed.
    running_ = false;
}

long long kernelDrops(std::uint16_t port)
{
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // /proc/net/udp shows the local port as upper-case 4-digit hex after the colon. For example,
    // port 8000 matches "…:1F40" in the local-address field (fields[1]).
    const QByteArray hex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The header line fails the length or suffix test. The first matching socket wins, and its
        // drops count is the line's last field.
        if (fields.size() > 12 && fields[1].endsWith(":" + hex))
            return fields.last().toLongLong();
    }
    return -1;
}

}  // namespace unitsim
