#pragma once

// What the pixel effects share: argument access, the source rectangle read before the first
// write, the Park-Miller generator of noise, and the whole-bitmap change mark of the effects
// that rewrite every pixel.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/version.h"
#include "runtime/object/exceptions.h"

namespace orv::drawing::effects {

inline abi::Value arg(const abi::Value* argv, std::uint64_t argc, std::uint64_t i) {
  return i < argc ? argv[i] : abi::kUndefined;
}
inline abi::NativeResult threw() { return object::native_threw(); }

inline std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The entries of a source rectangle that a rectangle native processes: those inside the
// source whose destination lies inside the receiver, which form one box. Copied out whole
// before any write, so a bitmap may be its own source.
struct SourcePixels {
  std::vector<std::uint32_t> pixels;  // rows x cols, premultiplied as stored
  std::int64_t cols = 0, rows = 0;
  std::int64_t dest_x = 0, dest_y = 0;  // the receiver position of the first entry
};

inline SourcePixels read_source_rect(BitmapStore& src, std::int32_t x, std::int32_t y, std::int32_t w,
                                     std::int32_t h, std::int32_t dx, std::int32_t dy, std::uint32_t dest_w,
                                     std::uint32_t dest_h) {
  SourcePixels out;
  if (w <= 0 || h <= 0) return out;
  const std::int64_t c0 = std::max<std::int64_t>({0, -std::int64_t{x}, -std::int64_t{dx}});
  const std::int64_t c1 = std::min<std::int64_t>({w, std::int64_t{src.width} - x, std::int64_t{dest_w} - dx});
  const std::int64_t r0 = std::max<std::int64_t>({0, -std::int64_t{y}, -std::int64_t{dy}});
  const std::int64_t r1 = std::min<std::int64_t>({h, std::int64_t{src.height} - y, std::int64_t{dest_h} - dy});
  if (c0 >= c1 || r0 >= r1) return out;
  ensure_library_pixels(src);
  render::wait_plane_writers(src.plane);
  out.cols = c1 - c0;
  out.rows = r1 - r0;
  out.dest_x = dx + c0;
  out.dest_y = dy + r0;
  out.pixels.resize(static_cast<std::uint64_t>(out.cols * out.rows));
  for (std::int64_t r = 0; r < out.rows; ++r) {
    const std::uint32_t* line = src.plane.v.data() + static_cast<std::uint64_t>(y + r0 + r) * src.width + (x + c0);
    std::copy(line, line + out.cols, out.pixels.begin() + r * out.cols);
  }
  return out;
}

// The rectangle a rectangle native reports, its sums formed in 64 bits and saturated.
inline PixelRect dest_rect(std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h) {
  return {dx, dy, saturate_i32(std::int64_t{dx} + w), saturate_i32(std::int64_t{dy} + h)};
}

// The minimal standard generator: state s * 16807 mod 2^31 - 1; a seed below 1 starts from
// 1 - seed.
class ParkMiller {
 public:
  explicit ParkMiller(std::int32_t seed)
      : s_(seed < 1 ? static_cast<std::uint32_t>(1 - std::int64_t{seed}) : static_cast<std::uint32_t>(seed)) {}
  std::uint32_t next() {
    s_ = static_cast<std::uint32_t>(std::uint64_t{s_} * 16807 % 2147483647);
    return s_;
  }

 private:
  std::uint32_t s_;
};

// After an effect rewrote every pixel: the recorded list, the dirty tracking, the clear tiles
// and the high-resolution copy no longer describe the bitmap.
inline void mark_whole_bitmap_changed(BitmapStore& s) {
  s.recorded.reset();
  s.lazy = 0;
  s.version = next_version();
  s.dirty_base = 0;
  drop_hi_backing(s);
  s.clear_tiles.reset();
}

}  // namespace orv::drawing::effects
