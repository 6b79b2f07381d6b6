// Fuzzes acceptance and dispatch of received datagrams, processors included.
// The awaited code and this computer's address are taken from the input
// itself, so that the length and check-byte paths and the dispatch are
// reached, not only the code test.
#include "protocol/addresses.h"
#include "protocol/packet_process.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    proto::PacketProcess pp;
    pp.current_target().disk_bays = 5;
    pp.setWizard_IP(proto::ip_text({proto::byte_at(bytes, 2), proto::byte_at(bytes, 3), proto::byte_at(bytes, 4),
                                    proto::byte_at(bytes, 5)}));
    std::size_t kinds = 0;
    for (bool little : {true, false}) {
        pp.setLittleEndian(little);
        pp.setWaitfor(proto::get16(bytes, 0, little));
        const auto n = std::int32_t(size);
        // Also with a byte count that disagrees with the data.
        (void)pp.valid_response(bytes, n + 1);
        if (size > 0)
            (void)pp.valid_response(bytes, n - 1);
        if (pp.valid_response(bytes, n)) {
            if (const auto reply = pp.ProcessPKT(bytes))
                kinds += reply->index() + 1;
        }
        // Dispatch must be safe on its own, too.
        if (const auto reply = pp.ProcessPKT(bytes))
            kinds += reply->index() + 1;
    }
    volatile std::size_t sink = kinds;
    (void)sink;
    return 0;
}
