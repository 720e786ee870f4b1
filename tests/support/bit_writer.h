#pragma once

// Byte and bit encodings of SWF fields for the test writers, written from the file format
// and independent of the reader's own code.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace orv::test {

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// The bytes and a terminating zero.
inline void put_string(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// Signed bits needed for v (at least 1).
inline unsigned sbits(std::int32_t v) {
  unsigned n = 1;
  while (n < 32 && (v < -(std::int64_t{1} << (n - 1)) || v >= (std::int64_t{1} << (n - 1)))) ++n;
  return n;
}
// Unsigned bits needed for v (0 for 0).
inline unsigned ubits(std::uint32_t v) {
  unsigned n = 0;
  while (n < 32 && (v >> n) != 0) ++n;
  return n;
}
inline unsigned max_sbits(std::initializer_list<std::int32_t> values) {
  unsigned n = 1;
  for (std::int32_t v : values) n = std::max(n, sbits(v));
  return n;
}

// Appends bit fields most significant bit first; a new writer starts on a fresh byte.
struct BitWriter {
  std::vector<std::uint8_t>& out;
  unsigned used = 8;
  void put(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) out.back() |= 0x80 >> used;
      ++used;
    }
  }
  void put_signed(std::int32_t v, unsigned n) { put(static_cast<std::uint32_t>(v), n); }
};

// RECT: x min, x max, y min, y max in twips.
inline void put_rect(std::vector<std::uint8_t>& out, std::int32_t x_min, std::int32_t x_max, std::int32_t y_min,
                     std::int32_t y_max) {
  BitWriter bits{out};
  const unsigned n = max_sbits({x_min, x_max, y_min, y_max});
  bits.put(n, 5);
  for (std::int32_t v : {x_min, x_max, y_min, y_max}) bits.put_signed(v, n);
}

// MATRIX: scale x, scale y, rotate-skew 0 and 1 (16.16), translate x and y (twips).
inline void put_matrix(std::vector<std::uint8_t>& out, const std::array<std::int32_t, 6>& m) {
  BitWriter bits{out};
  const bool scale = m[0] != 0x10000 || m[1] != 0x10000;
  bits.put(scale, 1);
  if (scale) {
    const unsigned n = max_sbits({m[0], m[1]});
    bits.put(n, 5);
    bits.put_signed(m[0], n);
    bits.put_signed(m[1], n);
  }
  const bool rotate = m[2] != 0 || m[3] != 0;
  bits.put(rotate, 1);
  if (rotate) {
    const unsigned n = max_sbits({m[2], m[3]});
    bits.put(n, 5);
    bits.put_signed(m[2], n);
    bits.put_signed(m[3], n);
  }
  const unsigned n = max_sbits({m[4], m[5]});
  bits.put(n, 5);
  bits.put_signed(m[4], n);
  bits.put_signed(m[5], n);
}

}  // namespace orv::test
