#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::startup {

// The decimal grammars shared by options, switches and settings. Each accepts the
// whole text or nothing: no blanks, no trailing characters.

// An optional "+", then one or more digits 0-9; at most 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view text);
// As parse_u32, at most 18446744073709551615.
std::optional<std::uint64_t> parse_u64(std::string_view text);
// An optional "+" or "-", then one or more digits; -2147483648..2147483647.
std::optional<std::int32_t> parse_i32(std::string_view text);
// [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits], or [+-] inf, infinity or
// nan in any letter case; the nearest double.
std::optional<double> parse_float(std::string_view text);

// X with exactly DECIMALS digits after the point (none and no point for 0), rounded as printf's
// "%.*f" does.
std::string fixed_text(double x, int decimals);

}  // namespace orv::startup
