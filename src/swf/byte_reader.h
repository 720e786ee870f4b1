#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace orv::swf {

// Why a read failed. The reader is sticky: after the first fault every read yields 0
// and the position stops moving, so parsers check once per record.
enum class ReadFault : std::uint8_t { none, truncated, bad_u30, bad_string };

// Little-endian reader over untrusted bytes. Never reads outside the span.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> data, std::size_t pos = 0)
      : data_(data), pos_(pos <= data.size() ? pos : data.size()) {
    if (pos > data.size()) fault_ = ReadFault::truncated;
  }

  bool ok() const { return fault_ == ReadFault::none; }
  ReadFault fault() const { return fault_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  std::span<const std::uint8_t> data() const { return data_; }

  void fail(ReadFault f) {
    if (fault_ == ReadFault::none) fault_ = f;
  }

  std::uint8_t u8() {
    if (!ok() || pos_ >= data_.size()) {
      fail(ReadFault::truncated);
      return 0;
    }
    return data_[pos_++];
  }
  std::uint16_t u16() {
    if (!need(2)) return 0;
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  std::uint32_t u24() {
    if (!need(3)) return 0;
    std::uint32_t v = data_[pos_] | data_[pos_ + 1] << 8 | std::uint32_t{data_[pos_ + 2]} << 16;
    pos_ += 3;
    return v;
  }
  std::int32_t s24() {
    std::uint32_t v = u24();
    return static_cast<std::int32_t>(v << 8) >> 8;
  }
  std::uint32_t u32() {
    if (!need(4)) return 0;
    std::uint32_t v;
    std::memcpy(&v, data_.data() + pos_, 4);
    pos_ += 4;
    return v;
  }
  double d64() {
    if (!need(8)) return 0;
    std::uint64_t v;
    std::memcpy(&v, data_.data() + pos_, 8);
    pos_ += 8;
    return std::bit_cast<double>(v);
  }

  // Variable-length unsigned 32-bit number, 7 bits per byte, at most 5 bytes
  // (the SWF EncodedU32 and the ABC u32 share this form).
  std::uint32_t var_u32() {
    if (!ok()) return 0;
    std::uint32_t result = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (pos_ >= data_.size()) {
        fail(ReadFault::truncated);
        return 0;
      }
      std::uint8_t b = data_[pos_++];
      result |= std::uint32_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) break;
    }
    return result;
  }
  std::int32_t var_s32() { return static_cast<std::int32_t>(var_u32()); }
  // An index or count: a variable-length number below 2^30.
  std::uint32_t u30() {
    std::uint32_t v = var_u32();
    if (v >= (1u << 30)) {
      fail(ReadFault::bad_u30);
      return 0;
    }
    return v;
  }

  std::span<const std::uint8_t> bytes(std::size_t n) {
    if (!need(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // Bytes up to a zero byte (the zero is consumed, not returned).
  std::string_view c_string() {
    if (!ok() || pos_ == data_.size()) {
      fail(ReadFault::bad_string);
      return {};
    }
    const void* nul = std::memchr(data_.data() + pos_, 0, data_.size() - pos_);
    if (!nul) {
      fail(ReadFault::bad_string);
      return {};
    }
    std::size_t n = static_cast<const std::uint8_t*>(nul) - (data_.data() + pos_);
    std::string_view s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n + 1;
    return s;
  }
  void skip(std::size_t n) {
    if (need(n)) pos_ += n;
  }

 private:
  bool need(std::size_t n) {
    if (!ok() || data_.size() - pos_ < n) {
      fail(ReadFault::truncated);
      return false;
    }
    return true;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  ReadFault fault_ = ReadFault::none;
};

}  // namespace orv::swf
