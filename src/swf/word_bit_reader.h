#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace orv::swf {

// Bit fields most significant bit first, like BitReader, but buffered 64 bits at a time:
// shape and glyph records are most of a file's definition bytes. Sticky: reading past the
// end clears ok() and yields 0 from then on.
class WordBitReader {
 public:
  explicit WordBitReader(std::span<const std::uint8_t> data, std::size_t pos = 0)
      : data_(data.data()), size_(data.size()) {
    seek(pos);
  }

  bool ok() const { return ok_; }

  // n is at most 32.
  std::uint32_t ub(unsigned n) {
    if (n == 0) return 0;
    if (count_ < n) {
      refill();
      if (count_ < n) {
        fail();
        return 0;
      }
    }
    const auto v = static_cast<std::uint32_t>(buf_ >> (64 - n));
    buf_ <<= n;
    count_ -= n;
    return v;
  }
  std::int32_t sb(unsigned n) {
    if (n == 0) return 0;
    const unsigned shift = 32 - n;
    return static_cast<std::int32_t>(ub(n) << shift) >> shift;
  }
  bool flag() { return ub(1) != 0; }

  // Unchecked reads for a hot loop: ensure(n) (n at most 56) says whether n more bits are
  // there, and takes of at most that many bits in all follow it.
  bool ensure(unsigned n) {
    if (count_ < n) refill();
    return count_ >= n;
  }
  std::uint32_t take(unsigned n) {  // 0 to 32 bits
    const auto v = static_cast<std::uint32_t>((buf_ >> 1) >> (63 - n));
    buf_ <<= n;
    count_ -= n;
    return v;
  }
  std::int32_t take_signed(unsigned n) {  // 1 to 32 bits
    const auto v = static_cast<std::int32_t>(static_cast<std::int64_t>(buf_) >> (64 - n));
    buf_ <<= n;
    count_ -= n;
    return v;
  }

  // Drops the rest of the current byte.
  void align() {
    const unsigned drop = count_ & 7;
    buf_ <<= drop;
    count_ -= drop;
  }
  // The byte the next aligned read starts at.
  std::size_t byte_position() const { return pos_ - count_ / 8; }
  // Continues at byte `pos`; past the end the reader fails.
  void seek(std::size_t pos) {
    buf_ = 0;
    count_ = 0;
    pos_ = pos;
    if (pos > size_) fail();
  }
  // Whole bytes and bits not yet read.
  std::size_t bits_left() const { return ok_ ? (size_ - pos_) * 8 + count_ : 0; }

 private:
  // Bits of `buf_` below the `count_` valid ones may already hold the bytes that follow; each
  // refill ORs the same bits over them, so they never need clearing.
  void refill() {
    if (size_ - pos_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, data_ + pos_, 8);
      buf_ |= __builtin_bswap64(w) >> count_;
      const unsigned take = (63 - count_) >> 3;
      pos_ += take;
      count_ += take * 8;
      return;
    }
    while (count_ <= 56 && pos_ < size_) {
      buf_ |= std::uint64_t{data_[pos_++]} << (56 - count_);
      count_ += 8;
    }
  }
  void fail() {
    ok_ = false;
    buf_ = 0;
    count_ = 0;
    pos_ = size_;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint64_t buf_ = 0;
  unsigned count_ = 0;
  bool ok_ = true;
};

}  // namespace orv::swf
