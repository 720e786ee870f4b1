#pragma once

#include <cstdint>
#include <optional>

#include "runtime/render/color_transform.h"
#include "runtime/render/lanczos.h"
#include "runtime/render/paint.h"
#include "runtime/render/shape.h"

// The bitmap paint of shape and Graphics fills: the source's pixels looked up once per fill,
// then each covered pixel's centre taken back into bitmap space and sampled, nearest or (when
// smoothed) bilinear with 8-bit weights, the bitmap repeated or its edge pixels extended
// outside it, through the colour transform and composited with the coverage.
namespace orv::render {

// Fills `p` for the bitmap under `object` (shape pixels to device pixels). A source that has no
// pixels (unknown symbol, disposed, empty or not brought up to date) or a singular matrix
// leaves it with nothing to paint. Drawing threads may call it: a BitmapData is only looked up.
// Lanczos is chosen at high quality for an unsmoothed bitmap enlarged by more than 1.05 in each
// direction on average, while the lanczos setting is on.
void prepare_bitmap_paint(const BitmapPaint& bitmap, const PaintMatrix& object, const RenderColorTransform& ct,
                          bool high_quality, PreparedPaint& p);

// The pixels a bitmap paint's source draws: a library bitmap's decoded pixels, or a live
// BitmapData's plane (its high-resolution backing, with that backing's scale, at high quality).
// None for an unknown symbol, a disposed, empty or short plane. Drawing threads may call it: the
// store is looked up only, the preparation pass having realised it.
struct BitmapView {
  const std::uint32_t* pixels = nullptr;
  std::uint64_t count = 0;
  std::uint32_t width = 0, height = 0;
  double scale_x = 1, scale_y = 1;
  bool library = false;
};
std::optional<BitmapView> resolve_bitmap_source(const BitmapSource& source, bool high_quality);

// Whether the inverse matrix (device to bitmap pixels) of an unsmoothed draw at high quality
// selects Lanczos: |det| x 1.05 x 1.05 < 1, with the setting on. Not a number never does.
bool selects_lanczos(const PaintMatrix& inverse, bool smooth, bool high_quality) noexcept;

// The repeat or edge-extended sample of a w x h plane at bitmap point (u, v): nearest takes the
// pixel holding the point; bilinear weighs the four pixel centres around it with 8-bit weights
// (the fractions times 256, truncated), each channel's weighted sum truncated once.
std::uint32_t sample_fill_nearest(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                                  double u, double v) noexcept;
std::uint32_t sample_fill_bilinear(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                                   double u, double v) noexcept;

// The 6 x 6 Lanczos sample at (u, v), taps wrapped or clamped to the edge; channels summed in
// single precision row by row, rounded half away from zero, alpha clamped to 0..255 and colours
// to 0..alpha. A position that is not a number gives 0.
std::uint32_t sample_fill_lanczos(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                                  double u, double v) noexcept;

// The 6 x 6 sum of sample_fill_lanczos for given column and row taps.
std::uint32_t lanczos_sum(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                          const LanczosTaps& cx, const LanczosTaps& cy) noexcept;

// One run of n pixels from device (x0, y) with its coverage.
void paint_bitmap_spans(const PreparedPaint& p, std::uint32_t* dst, std::int32_t n, std::int32_t x0, std::int32_t y,
                        const float* coverage, std::uint8_t blend);

}  // namespace orv::render
