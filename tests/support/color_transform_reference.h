#pragma once

// The colour transform written out plainly from its formula, for tests and benchmarks:
// un-premultiply, channel times multiplier plus offset in doubles (NaN and negatives to 0,
// above 255 to 255, else truncated), premultiply again below alpha 255.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/render/plane_batch_ops.h"
#include "runtime/render/unpremultiply.h"

namespace orv::test {

inline std::uint32_t reference_channel(std::uint32_t c, double mul, double off) {
  const double v = static_cast<double>(c) * mul + off;
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint32_t>(v);
}

inline std::uint32_t reference_transform_pixel(std::uint32_t p, const render::ColorTransformOp& op) {
  const std::uint32_t a = p >> 24;
  auto straight = [&](std::uint32_t c) {
    if (a == 255) return c;
    return std::min<std::uint32_t>(255, (c * render::unpremultiply_table[a] + 0x8000) >> 16);
  };
  std::uint32_t r = reference_channel(straight((p >> 16) & 255), op.red_mul, op.red_off);
  std::uint32_t g = reference_channel(straight((p >> 8) & 255), op.green_mul, op.green_off);
  std::uint32_t b = reference_channel(straight(p & 255), op.blue_mul, op.blue_off);
  const std::uint32_t na = op.transparent ? reference_channel(a, op.alpha_mul, op.alpha_off) : 255;
  if (na < 255) {
    r = (r * na + 127) / 255;
    g = (g * na + 127) / 255;
    b = (b * na + 127) / 255;
  }
  return na << 24 | r << 16 | g << 8 | b;
}

}  // namespace orv::test
