/*
 * Maps a rectangle through a matrix to the whole-pixel box around it, and cuts such boxes to a
 * target's clip. Both functions return a default PixelBounds when nothing usable remains.
 */
#include "runtime/render/device_rect.h"

#include <algorithm>
#include <cmath>

#include "runtime/render/saturate.h"

namespace orv::render {

PixelBounds device_box(const Matrix& m, double x0, double y0, double x1, double y1, bool round_first) {
  const double xs[4] = {x0, x1, x0, x1};
  const double ys[4] = {y0, y0, y1, y1};
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  // All four corners are needed, since rotation or skew can make any of them the extreme.
  for (int i = 0; i < 4; ++i) {
    const double x = m.a * xs[i] + m.c * ys[i] + m.tx;
    const double y = m.b * xs[i] + m.d * ys[i] + m.ty;
    // If every corner is skipped, the infinities remain and the finite test below rejects the box.
    if (std::isnan(x) || std::isnan(y)) continue;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  if (round_first) {
    min_x = std::round(min_x);
    min_y = std::round(min_y);
    max_x = std::round(max_x);
    max_y = std::round(max_y);
  }
  const bool usable = std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y) &&
                      min_x <= max_x && min_y <= max_y;
  if (!usable) return {};
  // Low edges round down and high edges up: 2.3 to 5.1 becomes 2 to 6, or 2 to 5 with round_first.
  const auto side = [](double v, bool up) {
    v = std::clamp(v, -1e7, 1e7);
    return sat_trunc_i32(up ? std::ceil(v) : std::floor(v));
  };
  return {side(min_x, false), side(min_y, false), side(max_x, true), side(max_y, true)};
}

PixelBounds meet_clip(const PixelBounds& box, const TargetView& target) {
  const PixelBounds r{std::max(box.x0, target.clip_x0), std::max(box.y0, target.clip_y0),
                      std::min(box.x1, target.clip_x1), std::min(box.y1, target.clip_y1)};
  return r.empty() ? PixelBounds{} : r;
}

}  // namespace orv::render
