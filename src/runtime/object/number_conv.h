#pragma once

// Number <-> text with ActionScript's rules: string to number (trimmed, hex, "Infinity", strict
// decimal grammar, nearest double), shortest round-trip formatting with the ECMAScript exponent
// thresholds, int to decimal, and ToInt32.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::object {

// Never throws; malformed text (and any unpaired surrogate) gives NaN, blank text gives +0.
double string_to_number(std::u16string_view units);
double string_to_number(std::string_view ascii);

// Longest texts: "-0.0000012345678901234567" (25 characters), "-2147483648" (11).
inline constexpr std::size_t kNumberTextMax = 32;
inline constexpr std::size_t kIntTextMax = 12;

// Writes the text (no terminator) and returns its length; out holds at least the maximum above.
std::size_t format_number(double x, char* out);
std::size_t format_int(std::int32_t i, char* out);

std::string number_to_string(double x);

// The shortest digits that read back as X, written out in full without an exponent (1e23 gives
// "100000000000000000000000", 1.5e-7 "0.00000015", -0 "-0"); NaN gives "NaN" and an infinity
// INFINITY_TEXT, after "-" when negative.
std::string plain_number_text(double x, std::string_view infinity_text = "Infinity");
std::string int_to_decimal(std::int32_t i);

// ECMAScript ToInt32 of a double: NaN and infinities give 0, others truncate modulo 2^32.
std::int32_t double_to_int32(double d);
// ToUint32: the same bit pattern read as unsigned.
inline std::uint32_t double_to_uint32(double d) { return static_cast<std::uint32_t>(double_to_int32(d)); }

}  // namespace orv::object
