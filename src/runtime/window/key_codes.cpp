/*
 * Turns a keysym into a keyCode and, separately, into the character it types. Each lookup tries
 * the contiguous key ranges with arithmetic first and then scans a small constant table, so
 * neither depends on the other or keeps state between calls. A key can have a code and no
 * character, as the arrows do.
 */
#include "runtime/window/key_codes.h"

#include <array>

namespace orv::window {
namespace {

struct KeyRow {
  std::uint16_t key;
  std::uint32_t code;
};

// The keys that are not letters, digits or keypad digits.
constexpr std::array<KeyRow, 40> kKeyRows = {{
    {0x20, 32},     {0x27, 222},    {0x2C, 188},    {0x2D, 189},    {0x2E, 190},    {0x2F, 191},
    {0x3B, 186},    {0x3D, 187},    {0x5B, 219},    {0x5C, 220},    {0x5D, 221},    {0x60, 192},
    {0xFF08, 8},    {0xFF09, 9},    {0xFF0D, 13},   {0xFF8D, 13},   {0xFF13, 19},   {0xFF1B, 27},
    {0xFF50, 36},   {0xFF51, 37},   {0xFF52, 38},   {0xFF53, 39},   {0xFF54, 40},   {0xFF55, 33},
    {0xFF56, 34},   {0xFF57, 35},   {0xFF63, 45},   {0xFFAA, 106},  {0xFFAB, 107},  {0xFFAD, 109},
    {0xFFAE, 110},  {0xFFAF, 111},  {0xFFE1, 16},   {0xFFE2, 16},   {0xFFE3, 17},   {0xFFE4, 17},
    {0xFFE5, 20},   {0xFFE9, 18},   {0xFFEA, 18},   {0xFFFF, 46},
}};

struct CharRow {
  std::uint16_t key;
  std::uint8_t plain;
  std::uint8_t shifted;
};

constexpr std::array<CharRow, 13> kCharRows = {{
    {0x20, 32, 32}, {0x27, 39, 34}, {0x2C, 44, 60}, {0x2D, 45, 95}, {0x2E, 46, 62}, {0x2F, 47, 63},
    {0x3B, 59, 58}, {0x3D, 61, 43}, {0xFF08, 8, 8}, {0xFF09, 9, 9}, {0xFF0D, 13, 13}, {0xFF8D, 13, 13},
    {0xFF1B, 27, 27},
}};

// Indexed by the digit itself: 0x32 with shift reads index 2, which is '@'.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

bool is_digit(std::uint16_t key) { return key >= 0x30 && key <= 0x39; }
// Only the capital range counts as letters, so a keysym such as 0x61 gets neither a code nor a
// character.
bool is_letter(std::uint16_t key) { return key >= 0x41 && key <= 0x5A; }
bool is_keypad_digit(std::uint16_t key) { return key >= 0xFFB0 && key <= 0xFFB9; }
bool is_function_key(std::uint16_t key) { return key >= 0xFFBE && key <= 0xFFC9; }

}  // namespace

std::optional<std::uint32_t> map_key_code(std::uint16_t key) {
  if (is_digit(key) || is_letter(key)) return key;
  // The range 0xFFB0 to 0xFFB9 becomes 96 to 105.
  if (is_keypad_digit(key)) return 96u + (key - 0xFFB0u);
  // For example kKeysymF11, 0xFFC8, is 10 past the start and gives 122.
  if (is_function_key(key)) return 112u + (key - 0xFFBEu);
  for (const KeyRow& row : kKeyRows) {
    if (row.key == key) return row.code;
  }
  return std::nullopt;
}

std::uint32_t key_char_code(std::uint16_t key, bool shift) {
  // Letter keysyms are already capitals, so it is the unshifted form that needs the offset: 0x41
  // gives 97 without shift and 65 with it.
  if (is_letter(key)) return shift ? key : key + 32u;
  if (is_digit(key)) return shift ? static_cast<std::uint32_t>(kShiftedDigits[key - 0x30]) : key;
  if (is_keypad_digit(key)) return 48u + (key - 0xFFB0u);
  for (const CharRow& row : kCharRows) {
    if (row.key == key) return shift ? row.shifted : row.plain;
  }
  return 0;
}

}  // namespace orv::window
