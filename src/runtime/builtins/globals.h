#pragma once

// The text algorithms of the global functions, on UTF-16 units: parseInt, parseFloat, escape,
// unescape and the URI encoders and decoder.

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::builtins {

// radix 0: 10, or 16 after a "0x" prefix; any radix outside 2..36 gives NaN.
double parse_int(std::u16string_view s, std::uint32_t radix);
double parse_float(std::u16string_view s);

std::u16string escape_text(std::u16string_view s);
std::u16string unescape_text(std::u16string_view s);

// Percent-encoding of the UTF-8 form; `keep` lists what stays besides ASCII letters and digits.
std::string encode_uri_text(std::u16string_view s, std::string_view keep);
// Percent-decoding of every escape, read back as UTF-8 with U+FFFD for invalid sequences.
std::u16string decode_uri_text(std::u16string_view s);

inline constexpr std::string_view kUriComponentKeep = "-_.!~*'()";
inline constexpr std::string_view kUriKeep = "-_.!~*'();/?:@&=+$,#";

}  // namespace orv::builtins
