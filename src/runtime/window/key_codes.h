#pragma once

// The shell's keys (X11 keysyms) in the game's terms: Flash keyCodes and character codes.

#include <cstdint>
#include <optional>

namespace orv::window {

inline constexpr std::uint16_t kKeysymReturn = 0xFF0D;
inline constexpr std::uint16_t kKeysymF11 = 0xFFC8;

// The Flash keyCode of a keysym; nothing for a key the game has no code for.
std::optional<std::uint32_t> map_key_code(std::uint16_t key);

// The character a key types, with or without shift; 0 when it types none.
std::uint32_t key_char_code(std::uint16_t key, bool shift);

}  // namespace orv::window
