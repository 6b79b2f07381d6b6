// Fuzzes acceptance and dispatch of received datagrams. The awaited code and
// the window's address are taken from the input itself, so that the length
// and check-byte paths and the dispatch are reached, not only the code test.
// The processors here only read every byte they are handed.
#include "protocol/addresses.h"
#include "protocol/packet_process.h"
#include "tests/support/fake_window.h"

#include <cstddef>
#include <cstdint>

namespace {

class Reader : public proto::PacketProcess {
public:
    using PacketProcess::PacketProcess;
    unsigned sum = 0;
    void touch(QByteArrayView b)
    {
        for (char c : b)
            sum += std::uint8_t(c);
    }
    void m_process_discover(QByteArrayView b) override { touch(b); }
    void m_process_info_resp(QByteArrayView b) override { touch(b); }
    void m_process_conf_resp(QByteArrayView b) override { touch(b); }
    void m_process_upgrade_resp(QByteArrayView b) override { touch(b); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    testing_support::FakeWindow win;
    Reader pp(&win);
    win.wizard_ip = proto::ip_text({proto::byte_at(bytes, 2), proto::byte_at(bytes, 3), proto::byte_at(bytes, 4),
                                    proto::byte_at(bytes, 5)});
    for (bool little : {true, false}) {
        pp.LittleEndian = little;
        pp.waitfor = proto::get16(bytes, 0, little);
        const auto n = std::int32_t(size);
        // Also with a byte count that disagrees with the data.
        (void)pp.valid_response(bytes, n + 1);
        if (size > 0)
            (void)pp.valid_response(bytes, n - 1);
        if (pp.valid_response(bytes, n))
            pp.ProcessPKT(bytes);
        // Dispatch must be safe on its own, too.
        pp.ProcessPKT(bytes);
    }
    volatile unsigned sink = pp.sum;
    (void)sink;
    return 0;
}
