/*
 * Composites rectangles of pixels, moved by whole pixels, into a target row by row. Each entry
 * point holds its source rectangle to the pixels the buffer has, then holds the destination to the
 * target's writable area, and gives what remains to par_for_rect_bands. The blended draws share
 * blit_rect and one RowBlitter, which chooses its kernel once for all rows; the opaque copy uses
 * memcpy instead. Clipping is finished before a row is touched, so the row code checks no bounds.
 */
#include "runtime/render/blit.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "runtime/render/composite.h"
#include "runtime/render/composite_rows.h"
#include "runtime/render/rect_bands.h"

namespace orv::render {

namespace {

// Half-open, with room for a 32-bit edge plus a 32-bit offset. Inverted edges count as empty.
struct Rect64 {
  std::int64_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Rectangles that do not meet come out inverted, not zeroed: 0 to 4 with 6 to 9 gives 6 to 4, so
// callers must ask empty() before using the result.
Rect64 intersect(const Rect64& a, const Rect64& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Whole rows of `stride` pixels in a buffer of `length` pixels; more than any clip can reach
// counts as 2^31.
std::int64_t rows_in(std::uint64_t length, std::int64_t stride) {
  // The stride must be above 0, which callers check first. A partial last row is not counted: 25
  // pixels at stride 10 make 2 rows.
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(length / static_cast<std::uint64_t>(stride), std::uint64_t{1} << 31));
}

// The target's clip, further held to the rows and columns its slice really has.
Rect64 writable_area(const TargetView& t) {
  if (t.pixels == nullptr || t.length == 0 || t.stride <= 0) return {0, 0, 0, 0};
  const std::int64_t rows = rows_in(t.length, t.stride);
  const Rect64 slice{t.origin_x, t.origin_y, std::int64_t{t.origin_x} + t.stride,
                     std::int64_t{t.origin_y} + rows};
  return intersect(slice, {t.clip_x0, t.clip_y0, t.clip_x1, t.clip_y1});
}

// One row of source pixels transformed and composited into the destination row.
class RowBlitter {
 public:
  // Settles the transform's class and the kernel once per draw. Later calls change no member and
  // keep their buffer on the stack, so the bands of a draw can share one object.
  RowBlitter(const RenderColorTransform& ct, std::uint8_t mode)
      : ct_(ct), cls_(classify_transform(ct)), mode_(mode), kernels_(composite_row_kernels()) {
    switch (mode) {
      case kBlendAdd: composite_ = kernels_.add; break;
      case kBlendMultiply: composite_ = kernels_.multiply; break;
      default:
        // Normal, layer, and the numbers past the last mode, which draw as normal.
        composite_ = mode <= kBlendLayer || mode > kBlendHardlight ? kernels_.over : nullptr;
        break;
    }
  }

  void operator()(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) const {
    // Has to be tested before alpha_only, which is also set for an identity transform; here the
    // source row is used directly.
    if (cls_.identity) {
      composite(dst, src, n);
      return;
    }
    // Transformed pixels go through a short buffer that stays in the first-level cache.
    std::uint32_t buffer[kChunk];
    for (std::size_t done = 0; done < n;) {
      // The last chunk takes the rest: 600 pixels go as 256, 256 and 88.
      const std::size_t m = std::min(kChunk, n - done);
      if (cls_.alpha_only) {
        kernels_.scale(buffer, src + done, m, cls_.alpha_factor);
      } else {
        kernels_.transform(buffer, src + done, m, ct_);
      }
      composite(dst + done, buffer, m);
      done += m;
    }
  }

 private:
  static constexpr std::size_t kChunk = 256;

  void composite(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) const {
    if (composite_ != nullptr) {
      composite_(dst, src, n);
      return;
    }
    // Reached by modes above layer and up to hardlight that are neither add nor multiply, as these
    // were given no row kernel.
    for (std::size_t i = 0; i < n; ++i) dst[i] = composite_full(dst[i], src[i], mode_);
  }

  const RenderColorTransform ct_;
  const TransformClass cls_;
  const std::uint8_t mode_;
  const CompositeRowKernels& kernels_;
  CompositeRowFn composite_;
};

// Draws destination rectangle `d` (inside the target's writable area), whose row y starts at
// source pixel `row_source(y)`.
template <class RowSource>
void blit_rect(const Rect64& d, const RenderColorTransform& ct, std::uint8_t mode,
               const TargetView& target, RowSource row_source) {
  const RowBlitter blit(ct, mode);
  // Callers have already returned on an empty rectangle, so the width is positive. Each row is
  // written for n pixels from its pointer, which must therefore stand at column d.x0.
  const auto n = static_cast<std::size_t>(d.x1 - d.x0);
  par_for_rect_bands(static_cast<std::int32_t>(d.x0), static_cast<std::int32_t>(d.y0),
                     static_cast<std::int32_t>(d.x1), static_cast<std::int32_t>(d.y1), target,
                     [&](std::int32_t y, std::uint32_t* row, std::int32_t) {
                       blit(row, row_source(y), n);
                     });
}

}  // namespace

void blit_plane_at(const std::uint32_t* src, std::uint64_t src_length, std::int32_t src_stride,
                   std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                   std::int32_t ox, std::int32_t oy, const RenderColorTransform& ct,
                   const TargetView& target, std::uint8_t mode) noexcept {
  if (src == nullptr || src_stride <= 0) return;
  const std::int64_t src_rows = rows_in(src_length, src_stride);
  const Rect64 s = intersect({x0, y0, x1, y1}, {0, 0, src_stride, src_rows});
  if (s.empty()) return;
  // Columns -5 to 10 of a source are first held to 0 to 10; moved by ox = 3 they cover 3 to 13,
  // and a target starting at 8 leaves 8 to 13.
  const Rect64 d = intersect({s.x0 + ox, s.y0 + oy, s.x1 + ox, s.y1 + oy}, writable_area(target));
  if (d.empty()) return;
  blit_rect(d, ct, mode, target, [&](std::int32_t y) {
    // Undoes the move to find the source pixel: with d.x0 = 8 and ox = 3 the row starts at source
    // column 5.
    return src + (std::int64_t{y} - oy) * src_stride + (d.x0 - ox);
  });
}

void copy_opaque_plane_at(const std::uint32_t* src, std::uint64_t src_length, std::int32_t src_stride,
                          std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                          std::int32_t ox, std::int32_t oy, const TargetView& target) noexcept {
  if (src == nullptr || src_stride <= 0) return;
  const Rect64 s = intersect({x0, y0, x1, y1}, {0, 0, src_stride, rows_in(src_length, src_stride)});
  if (s.empty()) return;
  const Rect64 d = intersect({s.x0 + ox, s.y0 + oy, s.x1 + ox, s.y1 + oy}, writable_area(target));
  if (d.empty()) return;
  const auto bytes = static_cast<std::size_t>(d.x1 - d.x0) * sizeof(std::uint32_t);
  par_for_rect_bands(static_cast<std::int32_t>(d.x0), static_cast<std::int32_t>(d.y0),
                     static_cast<std::int32_t>(d.x1), static_cast<std::int32_t>(d.y1), target,
                     [&](std::int32_t y, std::uint32_t* row, std::int32_t) {
                       // memcpy requires that the source and destination rows do not overlap.
                       std::memcpy(row, src + (std::int64_t{y} - oy) * src_stride + (d.x0 - ox), bytes);
                     });
}

void blit_layer(const std::uint32_t* layer, std::uint64_t layer_length, std::int32_t x0,
                std::int32_t y0, std::int32_t x1, std::int32_t y1, const RenderColorTransform& ct,
                std::uint8_t mode, const TargetView& target) noexcept {
  // Subtracted in 64 bits, since edges far apart would overflow 32. This width is also the layer's
  // stride, so it must be positive before rows_in divides by it.
  const std::int64_t w = std::int64_t{x1} - x0;
  if (layer == nullptr || w <= 0 || y1 <= y0) return;
  // A buffer of 75 pixels for a 10 x 10 rectangle holds 7 full rows, and the last 3 rows of the
  // target keep their pixels.
  const std::int64_t rows = std::min(std::int64_t{y1} - y0, rows_in(layer_length, w));
  const Rect64 d = intersect({x0, y0, x0 + w, y0 + rows}, writable_area(target));
  if (d.empty()) return;
  blit_rect(d, ct, mode, target, [&](std::int32_t y) {
    // The layer's first pixel belongs at (x0, y0), so a clip that cuts 3 columns off the left
    // starts each row 3 pixels in.
    return layer + (std::int64_t{y} - y0) * w + (d.x0 - x0);
  });
}

}  // namespace orv::render
