#pragma once

// The plain-text routines behind String's natives, on UTF-16 code units.

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::builtins {

// First position of t in s at or after `from` (clamped to s's length), or -1; an empty t gives `from`.
std::int64_t find_units(std::u16string_view s, std::u16string_view t, std::uint64_t from);
// Last position of t in s at or before `from` (clamped), or -1; an empty t gives `from`.
std::int64_t rfind_units(std::u16string_view s, std::u16string_view t, std::uint64_t from);

// Appends the replacement text r for the match of n units at p in s: $$, $&, $` and $' expand,
// every other unit (a dollar sign before anything else included) stays as it is.
void expand_replacement(std::u16string& out, std::u16string_view r, std::u16string_view s, std::uint64_t p,
                        std::uint64_t n);

// Full, locale-independent case mapping; lone surrogates become U+FFFD.
std::u16string case_map(std::u16string_view units, bool upper);

}  // namespace orv::builtins
