// Conversions between address texts and raw bytes. Texts with too few parts,
// or with a part that is not a number, give nothing.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace proto {

// "a.b.c.d" as one signed 32-bit number (a * 2^24 + ... read as two's complement).
std::optional<std::int32_t> ip_to_value(QStringView text);
// "a.b.c.d" as four raw bytes, first octet first (each part's low 8 bits).
std::optional<std::array<std::uint8_t, 4>> str_to_ip(QStringView text);
// "00-1A-2B-3C-4D-5E" as six raw bytes (each part's low 8 bits).
std::optional<std::array<std::uint8_t, 6>> str_to_mac(QStringView text);

// Dotted decimal text of four bytes, no leading zeros ("192.168.1.10").
QString ip_text(const std::array<std::uint8_t, 4>& ip);

}  // namespace proto
