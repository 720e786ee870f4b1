#pragma once

// UTF-8 decoding and encoding shared by the translator and the runtime, so that a name decoded on
// either side has the same code points (and so the same layout hash). Invalid input becomes
// U+FFFD, one per maximal ill-formed subpart, as Unicode recommends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::abi {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point starting at text[i] and advances i past it (at least one byte).
constexpr char32_t decode_utf8_at(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t need;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacementChar;
  }
  ++i;
  for (std::size_t k = 0; k < need; ++k) {
    if (i >= text.size()) return kReplacementChar;
    const std::uint8_t b = byte(i);
    const std::uint8_t min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) return kReplacementChar;  // the bad byte starts the next decode
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

// Calls out(char16_t) for each UTF-16 unit of the decoded text.
template <typename Out>
constexpr void utf8_to_utf16(std::string_view text, Out&& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = decode_utf8_at(text, i);
    if (cp < 0x10000) {
      out(static_cast<char16_t>(cp));
    } else {
      out(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
}

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 to UTF-8 with every unpaired surrogate written as U+FFFD.
inline void append_utf16_as_utf8(std::string& out, std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = kReplacementChar;
    }
    append_utf8(out, u);
  }
}

// The text with every ill-formed subpart replaced by U+FFFD: what a name's bytes read as on both
// sides (the runtime stores names as UTF-16 and writes them back as UTF-8 for hashing).
inline std::string utf8_with_replacements(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) append_utf8(out, decode_utf8_at(text, i));
  return out;
}

}  // namespace orv::abi
