#pragma once

#include <cstdint>

// The one rule by which floating-point bounds become whole-pixel rectangles.
namespace orv::render {

struct PixelBounds {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;  // exclusive
  std::int32_t y1 = 0;  // exclusive

  bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
  friend bool operator==(const PixelBounds&, const PixelBounds&) = default;
};

// The pixels touched by the rectangle: minimum sides rounded down, maximum sides up, every
// side clamped to +-10,000,000 first. A side that is not finite, or a minimum above its
// maximum, gives (0, 0, 0, 0).
PixelBounds rect_to_pixel_bounds(double x0, double y0, double x1, double y1) noexcept;

}  // namespace orv::render
