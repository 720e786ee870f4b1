#pragma once

#include <cstddef>
#include <cstdint>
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
