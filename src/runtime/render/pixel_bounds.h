#pragma once

#include <algorithm>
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

// The pixels in both; (0, 0, 0, 0) when none.
inline PixelBounds meet(const PixelBounds& a, const PixelBounds& b) noexcept {
  const PixelBounds r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return r.empty() ? PixelBounds{} : r;
}

// The number of pixels; 0 when empty.
inline std::uint64_t area_of(const PixelBounds& r) noexcept {
  if (r.empty()) return 0;
  return std::uint64_t(std::int64_t{r.x1} - r.x0) * std::uint64_t(std::int64_t{r.y1} - r.y0);
}

// The pixels touched by the rectangle: minimum sides rounded down, maximum sides up, every
// side clamped to +-10,000,000 first. A side that is not finite, or a minimum above its
// maximum, gives (0, 0, 0, 0).
PixelBounds rect_to_pixel_bounds(double x0, double y0, double x1, double y1) noexcept;

}  // namespace orv::render
