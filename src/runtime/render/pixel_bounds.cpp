/*
 * Turns floating-point rectangles into whole-pixel ones, rounding outwards: -0.5 to 2.25 becomes
 * -1 to 3.
 */
#include "runtime/render/pixel_bounds.h"

#include <algorithm>
#include <cmath>

namespace orv::render {

namespace {

constexpr double kPixelLimit = 10'000'000.0;

std::int32_t floor_side(double v) noexcept {
  // Clamping comes before the cast, which is undefined for values outside 32 bits; NaN would pass
  // the clamp, so the caller rejects it first.
  return static_cast<std::int32_t>(std::floor(std::clamp(v, -kPixelLimit, kPixelLimit)));
}

std::int32_t ceil_side(double v) noexcept {
  return static_cast<std::int32_t>(std::ceil(std::clamp(v, -kPixelLimit, kPixelLimit)));
}

}  // namespace

PixelBounds rect_to_pixel_bounds(double x0, double y0, double x1, double y1) noexcept {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
      x0 > x1 || y0 > y1) {
    return {};
  }
  return {floor_side(x0), floor_side(y0), ceil_side(x1), ceil_side(y1)};
}

}  // namespace orv::render
