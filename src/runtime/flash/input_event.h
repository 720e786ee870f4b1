#pragma once

#include <bit>
#include <cstdint>

namespace orv::flash {

// One input record as the drivers queue it for the Player: 24 bytes.
//   kind 0 pointer move, 1 button down, 2 button up (flag: 0 left, 1 right, else middle),
//   3 wheel (code: the delta), 4 key (flag 1 down, 0 up; code: the key code; the character in
//   the low four bytes of a), 5 pointer left the window, 6 modifiers (flag Ctrl, alt, shift).
// Pointer positions are stage coordinates, the 64-bit float patterns of a and b.
struct InputEvent {
  std::uint8_t kind = 0;
  std::uint8_t flag = 0;
  std::uint8_t alt = 0;    // kind 6
  std::uint8_t shift = 0;  // kind 6
  std::int32_t code = 0;
  std::uint64_t a = 0;
  std::uint64_t b = 0;

  double x() const { return std::bit_cast<double>(a); }
  double y() const { return std::bit_cast<double>(b); }
  std::uint32_t character() const { return static_cast<std::uint32_t>(a); }

  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};
static_assert(sizeof(InputEvent) == 24);

inline constexpr std::uint8_t kInputPointerMove = 0;
inline constexpr std::uint8_t kInputButtonDown = 1;
inline constexpr std::uint8_t kInputButtonUp = 2;
inline constexpr std::uint8_t kInputWheel = 3;
inline constexpr std::uint8_t kInputKey = 4;
inline constexpr std::uint8_t kInputPointerLeave = 5;
inline constexpr std::uint8_t kInputModifiers = 6;
// The kinds the windowed game loop handles itself; they never reach the Player.
inline constexpr std::uint8_t kInputFocus = 7;             // flag: 1 activate, 0 deactivate
inline constexpr std::uint8_t kInputResize = 8;            // code: width; low half of a: height
inline constexpr std::uint8_t kInputToggleFullScreen = 9;
inline constexpr std::uint8_t kInputQuit = 10;
inline constexpr std::uint8_t kInputDisplayTime = 11;      // a: system seconds, a double's bits

inline constexpr std::uint8_t kLeftButton = 0;
inline constexpr std::uint8_t kRightButton = 1;

// A record of kinds 0 to 3 at stage point (x, y).
inline InputEvent pointer_event(std::uint8_t kind, std::uint8_t button, double x, double y, std::int32_t code = 0) {
  InputEvent e;
  e.kind = kind;
  e.flag = button;
  e.code = code;
  e.a = std::bit_cast<std::uint64_t>(x);
  e.b = std::bit_cast<std::uint64_t>(y);
  return e;
}

inline InputEvent key_event(bool down, std::uint32_t key_code, std::uint32_t character) {
  InputEvent e;
  e.kind = kInputKey;
  e.flag = down ? 1 : 0;
  e.code = static_cast<std::int32_t>(key_code);
  e.a = character;
  return e;
}

}  // namespace orv::flash
