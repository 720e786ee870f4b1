/*
 * Decodes in a single forward pass: a lead byte fixes how many continuation bytes must follow, and
 * malformed input is replaced rather than reported.
 */
#include "runtime/builtins/utf8_decode.h"

namespace orv::builtins {

std::u16string decode_utf8(std::span<const std::uint8_t> b) {
  std::u16string out;
  out.reserve(b.size());
  const std::size_t n = b.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = b[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t need;
    std::uint32_t cp;
    // Bounds for the first continuation byte only: E0 and F0 raise lo against overlong forms, F4
    // lowers hi to stop at U+10FFFF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < n) {
      const std::uint8_t t = b[j];
      if (t < lo || t > hi) break;
      cp = (cp << 6) | (t & 0x3F);
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    if (got < need) {
      out.push_back(0xFFFD);
      // Resumes at the byte that broke the sequence: E2 82 41 gives U+FFFD, then A.
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, giving D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return out;
}

}  // namespace orv::builtins
