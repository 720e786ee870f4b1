#pragma once

// UTF-8 bytes to UTF-16 code units, each invalid sequence (its longest valid prefix) becoming U+FFFD.

#include <cstdint>
#include <span>
#include <string>

namespace orv::builtins {

std::u16string decode_utf8(std::span<const std::uint8_t> bytes);

}  // namespace orv::builtins
