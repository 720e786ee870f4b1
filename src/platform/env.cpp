/*
 * Reads and sets environment variables, and checks bytes for well-formed UTF-8, which env_text
 * uses to drop values that are not text.
 */
#include "platform/env.h"

#include <cstdlib>

namespace orv::platform {

std::optional<std::string_view> env_present(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

std::optional<std::string> env_text(const char* name) {
  std::optional<std::string_view> v = env_present(name);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return std::string(*v);
}

bool env_set(const char* name, std::string_view value) {
  return setenv(name, std::string(value).c_str(), 1) == 0;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only begin overlong forms, so they fall through to the refusal.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      // E0 80 80 would spell U+0000 in three bytes; the lowest proper form is E0 A0 80, U+0800.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      // F4 90 80 80 would be U+110000, past the last code point.
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A three-byte form with two bytes left: 2 <= 2, cut short.
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += extra + 1;
  }
  return true;
}

}  // namespace orv::platform
