/*
 * Converts a colour transform from floating point to the renderer's integer form, passing each
 * value through one clamped truncation.
 */
#include "runtime/render/color_transform.h"

#include <algorithm>

#include "runtime/render/saturate.h"

namespace orv::render {

namespace {

std::int32_t to_fixed(double v) noexcept {
  // std::clamp passes NaN through, and the truncation turns it into 0.
  return sat_trunc_i32(std::clamp(v, -65536.0, 65536.0));
}

}  // namespace

RenderColorTransform color_transform_to_fixed(const std::array<double, 8>& ct) noexcept {
  RenderColorTransform out;
  // A multiplier of 0.7 gives 179.2 and is stored as 179; one of 300 gives 76800 and is held to
  // 65536.
  out.mul_r = to_fixed(ct[0] * 256.0);
  out.mul_g = to_fixed(ct[1] * 256.0);
  out.mul_b = to_fixed(ct[2] * 256.0);
  out.mul_a = to_fixed(ct[3] * 256.0);
  out.off_r = to_fixed(ct[4]);
  out.off_g = to_fixed(ct[5]);
  out.off_b = to_fixed(ct[6]);
  out.off_a = to_fixed(ct[7]);
  return out;
}

}  // namespace orv::render
