// Discovery replies of many generated units, built here in C++ and written
// from a thread of their own to a UDP port on 127.0.0.1: fast enough to play
// 10,000 units answering at once, or a host that floods a scan with tens of
// thousands of distinct replies a second. For the benchmarks and the tests
// of the receive path; it needs no event loop and no test framework.
//
// Every send goes to 127.0.0.1 only, and every plan is bounded in count and
// time.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>

namespace unitsim {

// Monotonic nanoseconds, the same clock as QElapsedTimer's.
std::int64_t monotonicNs();

// The discovery reply datagram of generated unit `index` (0 to 2^24 - 1),
// addressed to `wizard_ip` (host order, 0x7F000001 for 127.0.0.1). Unit i has
// the MAC 02-00-00 followed by the three low bytes of i, the address
// 10.x.y.z from the same bytes (z is 1 where the low byte is 0), model
// "NX-2400", host name "unit-i", firmware "1.0.i", interface eth0, fixed
// address. About 155 bytes, as the units' replies are.
QByteArray discoveryReply(std::uint32_t index, std::uint32_t wizard_ip = 0x7F000001);

// The MAC text the wizard lists for generated unit `index`.
QByteArray discoveryMac(std::uint32_t index);

// Writes the replies of `count` generated units, from `first` on, to
// 127.0.0.1:port from a thread: as fast as it can (rate 0) or `rate` replies
// a second, evenly. Stops early on stop() or after `limit_ms`.
class ReplySender {
public:
    struct Plan {
        std::uint16_t port = 0;
        std::uint32_t first = 0;
        int count = 0;
        double rate = 0;        // replies per second; 0: all at once
        int limit_ms = 60000;   // whatever the plan, the thread ends by then
    };

    ReplySender() = default;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender();

    // Starts the thread; false when no socket could be opened.
    bool start(const Plan& plan);
    void stop();
    // Waits for the thread to end.
    void join();
    bool running() const { return running_.load(); }

    int sent() const { return sent_.load(); }
    std::int64_t firstSentNs() const { return first_ns_.load(); }
    std::int64_t lastSentNs() const { return last_ns_.load(); }

private:
    void run(Plan plan, int fd);

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<int> sent_{0};
    std::atomic<std::int64_t> first_ns_{0};
    std::atomic<std::int64_t> last_ns_{0};
};

// Datagrams the kernel dropped on the UDP socket bound to `port` (the drops
// column of /proc/net/udp); -1 when the socket is not found.
long long kernelDrops(std::uint16_t port);

}  // namespace unitsim
