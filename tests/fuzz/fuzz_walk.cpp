// Fuzzes the attribute walk and the reply header read with arbitrary bytes.
// A fixed-width read gives a value exactly when the record's value is at
// least that wide.
#include "protocol/wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool little : {true, false}) {
        (void)proto::P_common_response::FromBytes(bytes, little);
        if (auto records = proto::walk_attributes(bytes, little)) {
            for (const auto& a : *records) {
                const auto u8 = a.u8();
                const auto s8 = a.s8();
                const auto s32 = a.s32(little);
                const auto ip = a.ip();
                const auto mac = a.mac();
                if (u8.has_value() != (a.length >= 1) || s8.has_value() != (a.length >= 1)
                    || s32.has_value() != (a.length >= 4) || ip.has_value() != (a.length >= 4)
                    || mac.has_value() != (a.length >= 6))
                    std::abort();
                volatile auto sink = a.value().size() + u8.value_or(0) + s8.value_or(0) + s32.value_or(0)
                    + (ip ? (*ip)[3] : 0) + (mac ? (*mac)[5] : 0);
                (void)sink;
            }
        }
    }
    return 0;
}
