// Fuzzes the attribute walk and the reply header read with arbitrary bytes.
#include "protocol/wire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool little : {true, false}) {
        (void)proto::P_common_response::FromBytes(bytes, little);
        if (auto records = proto::walk_attributes(bytes, little)) {
            for (const auto& a : *records) {
                volatile auto sink = a.value().size() + a.u8() + a.s32(little) + a.ip()[3] + a.mac()[5];
                (void)sink;
            }
        }
    }
    return 0;
}
