#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "swf/byte_reader.h"

namespace orv::swf {

// Rectangle in twips.
struct Rect {
  std::int32_t x_min = 0;
  std::int32_t x_max = 0;
  std::int32_t y_min = 0;
  std::int32_t y_max = 0;
  bool operator==(const Rect&) const = default;
};

// 2x3 transform: scale and rotate/skew terms in 16.16 fixed point, translation in twips.
struct Matrix {
  std::int32_t scale_x = 0x10000;
  std::int32_t scale_y = 0x10000;
  std::int32_t rotate_skew0 = 0;
  std::int32_t rotate_skew1 = 0;
  std::int32_t translate_x = 0;
  std::int32_t translate_y = 0;
  bool operator==(const Matrix&) const = default;
};

// Colour transform: multipliers in 8.8 fixed point (256 = 1), offsets in 0..255 units,
// each as red, green, blue, alpha. Without alpha terms alpha stays 256 and 0.
struct ColorTransform {
  std::int32_t mult[4] = {256, 256, 256, 256};
  std::int32_t add[4] = {0, 0, 0, 0};
  bool operator==(const ColorTransform&) const = default;
};

// The matrix record's fields in their order, read through U(n) (unsigned) and S(n) (signed
// n-bit fields); the terms the record leaves out keep their values in m.
template <class U, class S>
[[gnu::always_inline]] inline void read_matrix_fields(U& u, S& s, Matrix& m) {
  if (u(1)) {
    const unsigned n = u(5);
    m.scale_x = s(n);
    m.scale_y = s(n);
  }
  if (u(1)) {
    const unsigned n = u(5);
    m.rotate_skew0 = s(n);
    m.rotate_skew1 = s(n);
  }
  const unsigned n = u(5);
  m.translate_x = s(n);
  m.translate_y = s(n);
}

// read_matrix_bytes near the end of the data: the matrix's bytes are first gathered into four
// big-endian words (zero past the data), with loads that stay inside the data; each field is
// then cut from two neighbouring words.
[[gnu::noinline]] inline std::size_t read_matrix_bytes_near_end(const std::uint8_t* p, std::size_t have, Matrix& m) {
  std::uint64_t words[5];
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t off = 8 * k;
    std::uint64_t w = 0;
    if (off + 8 <= have) {
      std::memcpy(&w, p + off, 8);
      w = __builtin_bswap64(w);
    } else if (off < have) {
      if (have >= 8) {  // the last 8 bytes, moved up so that byte `off` leads
        std::memcpy(&w, p + have - 8, 8);
        w = __builtin_bswap64(w) << (8 * (off + 8 - have));
      } else {
        for (std::size_t j = off; j < have; ++j) w |= std::uint64_t{p[j]} << (56 - 8 * (j - off));
      }
    }
    words[k] = w;
  }
  words[4] = 0;
  std::size_t at = 0;
  const auto field = [&](unsigned n) -> std::uint64_t {  // n is 1 to 32; the top n bits hold it
    const std::size_t i = at >> 6;
    const unsigned shift = at & 63;
    const std::uint64_t w = shift == 0 ? words[i] : words[i] << shift | words[i + 1] >> (64 - shift);
    at += n;
    return w;
  };
  const auto u = [&](unsigned n) { return static_cast<std::uint32_t>(field(n) >> (64 - n)); };
  const auto s = [&](unsigned n) {
    return n == 0 ? 0 : static_cast<std::int32_t>(static_cast<std::int64_t>(field(n)) >> (64 - n));
  };
  Matrix r = m;
  read_matrix_fields(u, s, r);
  const std::size_t used = (at + 7) / 8;
  if (used > have) return 0;
  m = r;
  return used;
}

// Reads a byte-aligned matrix record from the HAVE bytes at P into m (which holds the defaults of
// the terms the record leaves out) and gives its length in bytes; 0, with m unchanged, when the
// record runs past them. The longest matrix is 203 bits (26 bytes). With 40 bytes or more at
// hand no field needs a check: a reader of records inside a larger buffer passes the whole rest
// of the buffer and checks the length against its record's end.
[[gnu::always_inline]] inline std::size_t read_matrix_bytes(const std::uint8_t* p, std::size_t have, Matrix& m) {
  if (have >= 40) [[likely]] {
    // Every field starts within the first 26 bytes and is at most 31 bits long, so one 8-byte
    // load at its first byte holds it whole.
    std::size_t at = 0;
    const auto field = [&](unsigned n) -> std::uint64_t {
      std::uint64_t w;
      std::memcpy(&w, p + (at >> 3), 8);
      w = __builtin_bswap64(w) << (at & 7);
      at += n;
      return w;
    };
    const auto u = [&](unsigned n) { return static_cast<std::uint32_t>(field(n) >> (64 - n)); };
    const auto s = [&](unsigned n) {
      const auto v = static_cast<std::int32_t>(static_cast<std::int64_t>(field(n)) >> ((64 - n) & 63));
      return n == 0 ? 0 : v;
    };
    read_matrix_fields(u, s, m);
    return (at + 7) / 8;
  }
  return read_matrix_bytes_near_end(p, have, m);
}

// Reads bit fields most significant bit first, as SWF records pack them. Sticky like
// ByteReader: reading past the end sets a fault and yields 0.
class BitReader {
 public:
  explicit BitReader(ByteReader& bytes) : bytes_(bytes) {}

  bool ok() const { return bytes_.ok(); }

  // n is at most 32: the current byte's bits, then the whole bytes the field still needs.
  std::uint32_t ub(unsigned n) {
    if (n <= bits_left_) {  // flags and short fields within the current byte
      bits_left_ -= n;
      return (current_ >> bits_left_) & ((1u << n) - 1);
    }
    // The rest of the field in whole bytes (1 to 4), taken at once when the reader holds them.
    const unsigned whole = (n - bits_left_ + 7) / 8;
    if (bytes_.ok() && bytes_.remaining() >= whole) {
      std::uint64_t v = current_ & ((1u << bits_left_) - 1);
      for (const std::uint8_t b : bytes_.bytes(whole)) {
        v = v << 8 | b;
        current_ = b;
      }
      bits_left_ = bits_left_ + 8 * whole - n;
      return static_cast<std::uint32_t>((v >> bits_left_) & ((std::uint64_t{1} << n) - 1));
    }
    return ub_truncating(n);
  }
  std::int32_t sb(unsigned n) {
    if (n == 0) return 0;
    std::uint32_t v = ub(n);
    if (n < 32 && (v & (1u << (n - 1)))) v |= ~0u << n;
    return static_cast<std::int32_t>(v);
  }
  // 16.16 fixed point, returned as its raw bits.
  std::int32_t fb(unsigned n) { return sb(n); }
  bool flag() { return ub(1) != 0; }
  // Drops the rest of the current byte; the next byte read starts aligned.
  void align() { bits_left_ = 0; }

  Rect rect() {
    unsigned n = ub(5);
    Rect r;
    r.x_min = sb(n);
    r.x_max = sb(n);
    r.y_min = sb(n);
    r.y_max = sb(n);
    align();
    return r;
  }
  Matrix matrix() {
    Matrix m;
    matrix(m);
    return m;
  }
  // Reads into m, which holds the defaults of the terms the record leaves out: a caller filling
  // a record in place avoids a copy through a temporary.
  void matrix(Matrix& m) {
    if (bits_left_ == 0 && bytes_.ok() && matrix_from_window(m)) return;
    if (flag()) {
      unsigned n = ub(5);
      m.scale_x = fb(n);
      m.scale_y = fb(n);
    }
    if (flag()) {
      unsigned n = ub(5);
      m.rotate_skew0 = fb(n);
      m.rotate_skew1 = fb(n);
    }
    unsigned n = ub(5);
    m.translate_x = sb(n);
    m.translate_y = sb(n);
    align();
  }
  ColorTransform cxform(bool with_alpha) {
    ColorTransform c;
    bool has_add = flag();
    bool has_mult = flag();
    unsigned n = ub(4);
    int terms = with_alpha ? 4 : 3;
    if (has_mult)
      for (int i = 0; i < terms; ++i) c.mult[i] = sb(n);
    if (has_add)
      for (int i = 0; i < terms; ++i) c.add[i] = sb(n);
    align();
    return c;
  }

 private:
  // A matrix read at a byte boundary with no per-field checks (see read_matrix_bytes). A matrix
  // that runs past the data leaves m and the reader as they were and gives false, so the
  // checked path reads it and reports the truncation as it always has.
  bool matrix_from_window(Matrix& m) {
    const std::size_t have = bytes_.remaining();
    const std::size_t used = read_matrix_bytes(bytes_.data().data() + bytes_.position(), have, m);
    if (used == 0) return false;
    bytes_.skip(used);
    return true;
  }

  // ub at the end of the bytes: takes what is left, then faults.
  [[gnu::noinline]] std::uint32_t ub_truncating(unsigned n) {
    std::uint64_t v = 0;
    while (n > 0) {
      if (bits_left_ == 0) {
        if (bytes_.remaining() == 0) {
          bytes_.fail(ReadFault::truncated);
          return 0;
        }
        current_ = bytes_.u8();
        bits_left_ = 8;
      }
      const unsigned take = n < bits_left_ ? n : bits_left_;
      bits_left_ -= take;
      v = (v << take) | ((current_ >> bits_left_) & ((1u << take) - 1));
      n -= take;
    }
    return static_cast<std::uint32_t>(v);
  }

  ByteReader& bytes_;
  std::uint8_t current_ = 0;
  unsigned bits_left_ = 0;
};

}  // namespace orv::swf
