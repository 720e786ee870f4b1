/*
 * Builds message strings: concat() passes its parts in order to the detail::append overload that
 * fits each type, and hex_byte() formats a single byte.
 */
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::swf {

// Message building without <format> (not in this standard library yet).
namespace detail {
inline void append(std::string& out, std::string_view s) { out += s; }
inline void append(std::string& out, const char* s) { out += s; }
inline void append(std::string& out, const std::string& s) { out += s; }
inline void append(std::string& out, char c) { out += c; }
// A std::uint8_t lands here and prints as a number, 33 as "33", while a plain char is appended as
// a character.
template <std::integral T>
  requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void append(std::string& out, T v) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}
}  // namespace detail

template <class... A>
std::string concat(const A&... parts) {
  std::string out;
  (detail::append(out, parts), ...);
  return out;
}

// Two upper-case hexadecimal digits.
inline std::string hex_byte(std::uint8_t b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

}  // namespace orv::swf
