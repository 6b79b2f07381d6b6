// Conversions between address texts and raw bytes, and the one reading of a
// dotted IPv4 text that every layer uses. The wire conversions are lenient
// (texts with too few parts, or with a part that is not a number, give
// nothing; later parts are not looked at); dotted_ipv4 is strict.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace proto {

// A dotted IPv4 address, first octet first: exactly four parts, each one to
// three decimal digits with a value from 0 to 255 ("010" is ten). Signs,
// blanks, exponents and empty parts are refused.
std::optional<std::array<std::uint8_t, 4>> dotted_ipv4(QStringView text);

// "a.b.c.d" as one signed 32-bit number (a * 2^24 + ... read as two's complement).
std::optional<std::int32_t> ip_to_value(QStringView text);
// "a.b.c.d" as four raw bytes, first octet first (each part's low 8 bits).
std::optional<std::array<std::uint8_t, 4>> str_to_ip(QStringView text);
// "00-1A-2B-3C-4D-5E" as six raw bytes (each part's low 8 bits).
std::optional<std::array<std::uint8_t, 6>> str_to_mac(QStringView text);

// Dotted decimal text of four bytes, no leading zeros ("192.168.1.10").
QString ip_text(const std::array<std::uint8_t, 4>& ip);

}  // namespace proto
