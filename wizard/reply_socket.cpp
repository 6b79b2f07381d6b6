/*
 * Works on the reply socket's descriptor directly through POSIX calls: it sizes the receive buffer
 * from the kernel's limits, turns on nanosecond arrival stamps, and reads a datagram with recvmsg
 * so that the stamp comes back as control data. note_arrival_times must run on the bound socket
 * before reading, or read_with_arrival reports 0 for every arrival. arrival_clock_ns reads
 * CLOCK_REALTIME, the clock SO_TIMESTAMPNS stamps use, so its value can be compared with arrival
 * times.
 */
#include "wizard/reply_socket.h"

#include <QFile>
#include <QUdpSocket>

#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wizard {

int largest_reply_buffer()
{
    constexpr long long cap = 16 * 1024 * 1024;
    constexpr long long fallback = 2 * 1024 * 1024;
    const auto read = [](const char* path) {
        QFile f(QString::fromLatin1(path));
        bool ok = false;
        // An unreadable file, non-numeric text or a value of 0 or below all give 0, so that source
        // counts as absent.
        const long long v = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong(&ok) : 0;
        return ok && v > 0 ? v : 0;
    };
    const long long allowed = std::max(read("/proc/sys/net/core/rmem_max"), read("/proc/sys/net/core/rmem_default"));
    // Neither file gives a value: 2 MiB is used. Both at 212992 give 212992, and a 64 MiB limit is
    // cut to 16 MiB.
    return int(std::min(allowed > 0 ? allowed : fallback, cap));
}

bool note_arrival_times(QUdpSocket& socket)
{
#ifdef SO_TIMESTAMPNS
    const qintptr fd = socket.socketDescriptor();
    const int on = 1;
    // With no descriptor yet (fd -1, socket not bound), this gives false without a system call.
    return fd >= 0 && ::setsockopt(int(fd), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
#else
    Q_UNUSED(socket);
    return false;
#endif
}

qint64 arrival_clock_ns()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 read_with_arrival(QUdpSocket& socket, char* data, qint64 size, qint64& arrived_ns)
{
    arrived_ns = 0;
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0 || size <= 0)
        return -1;
    iovec part{data, size_t(size)};
    // Room for the timestamp message plus 64 bytes for any other control message the kernel
    // attaches.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(64)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = 0;
    do {
        // MSG_DONTWAIT: with nothing queued, recvmsg fails with EAGAIN and this returns -1 instead
        // of blocking; only EINTR is retried.
        n = ::recvmsg(int(fd), &message, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
#ifdef SCM_TIMESTAMPNS
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        // The length check keeps memcpy from reading past a control message too short to hold a
        // timespec.
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec at{};
            std::memcpy(&at, CMSG_DATA(c), sizeof at);
            arrived_ns = qint64(at.tv_sec) * 1000000000 + at.tv_nsec;
        }
    }
#endif
    return qint64(n);
}

}  // namespace wizard
