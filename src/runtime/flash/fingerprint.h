#pragma once

#include <bit>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string_view>

// A two-lane 128-bit hash of what a picture depends on, fed one 64-bit word at a time and used
// as a text sink. The display list writes its content into it; the renderer's still-frame cache
// and the GPU scene build compare the lanes. Each user seeds the lanes itself.
namespace orv::flash {

struct FingerprintHasher {
  std::uint64_t a = 0;
  std::uint64_t b = 0;

  void write(std::uint64_t v) {
    a = std::rotl((a ^ v) * 0x9E3779B97F4A7C15ull, 29);
    b = std::rotl((b ^ std::rotl(v, 17)) * 0xC2B2AE3D27D4EB4Full, 31);
  }
  // Signed values are sign-extended, flags written as 0 or 1, floats by their bits.
  void write_signed(std::int64_t v) { write(static_cast<std::uint64_t>(v)); }
  void write_flag(bool v) { write(v ? 1 : 0); }
  void write_double(double v) { write(std::bit_cast<std::uint64_t>(v)); }
  void write_address(const void* p) { write(reinterpret_cast<std::uintptr_t>(p)); }

  // UTF-8 text in chunks of 8 bytes (the last shorter), each a little-endian word marked with
  // its length in the top bits; an empty text writes nothing.
  void write_str(std::string_view text) {
    while (!text.empty()) {
      const std::size_t n = text.size() < 8 ? text.size() : 8;
      write_chunk(reinterpret_cast<const unsigned char*>(text.data()), n);
      text.remove_prefix(n);
    }
  }
  // One character's UTF-8 bytes as one chunk.
  void write_char(char32_t c) {
    unsigned char bytes[4];
    std::size_t n = 0;
    if (c < 0x80) {
      bytes[n++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      bytes[n++] = static_cast<unsigned char>(0xF0 | ((c >> 18) & 0x07));
      bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    write_chunk(bytes, n);
  }
  // Formatted text, piece by piece: texts through write_str, characters through write_char and
  // integers as their decimal digits through write_str.
  template <class... Parts>
  void write_fmt(const Parts&... parts) {
    (write_part(parts), ...);
  }

 private:
  void write_chunk(const unsigned char* bytes, std::size_t n) {
    std::uint64_t chunk = 0;
    for (std::size_t i = 0; i < n; ++i) chunk |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    write(chunk ^ (static_cast<std::uint64_t>(n) << 59));
  }
  void write_part(std::string_view text) { write_str(text); }
  void write_part(char32_t c) { write_char(c); }
  void write_part(char c) { write_char(static_cast<unsigned char>(c)); }
  template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, char32_t> && !std::same_as<T, bool>)
  void write_part(T v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    write_str(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
};

}  // namespace orv::flash
