#pragma once

#include <array>
#include <cstdint>

#include "runtime/render/composite.h"
#include "runtime/render/unpremultiply.h"

// The fixed-point colour transform of the renderer: multipliers in 8.8 (256 = 1.0) and offsets
// in channel units, acting on straight channels as v' = clamp(o + ((m * v) >> 8), 0, 255).
namespace orv::render {

struct RenderColorTransform {
  std::int32_t mul_r = 256;
  std::int32_t mul_g = 256;
  std::int32_t mul_b = 256;
  std::int32_t mul_a = 256;
  std::int32_t off_r = 0;
  std::int32_t off_g = 0;
  std::int32_t off_b = 0;
  std::int32_t off_a = 0;

  friend bool operator==(const RenderColorTransform&, const RenderColorTransform&) = default;
};

// What a transform does, decided once per use: nothing; only scale alpha (and, through
// premultiplication, the whole pixel) by `alpha_factor` / 256; or the general rule.
struct TransformClass {
  bool identity = false;
  bool alpha_only = false;
  std::uint32_t alpha_factor = 256;  // clamp(mul_a, 0, 256), meaningful when alpha_only
};

constexpr TransformClass classify_transform(const RenderColorTransform& ct) noexcept {
  TransformClass c;
  const bool colour_kept = ct.mul_r == 256 && ct.mul_g == 256 && ct.mul_b == 256 &&
                           ct.off_r == 0 && ct.off_g == 0 && ct.off_b == 0 && ct.off_a == 0;
  c.alpha_only = colour_kept;
  c.identity = colour_kept && ct.mul_a == 256;
  c.alpha_factor = static_cast<std::uint32_t>(ct.mul_a < 0 ? 0 : (ct.mul_a > 256 ? 256 : ct.mul_a));
  return c;
}

// One straight channel through its multiplier and offset. The shift is arithmetic, so negative
// products round toward minus infinity; 64 bits keep any pair of 32-bit fields exact.
constexpr std::uint32_t transform_channel(std::uint32_t v, std::int32_t m, std::int32_t o) noexcept {
  const std::int64_t r = static_cast<std::int64_t>(o) + ((static_cast<std::int64_t>(m) * v) >> 8);
  return static_cast<std::uint32_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// The general rule: un-premultiply, transform the straight channels, premultiply by the new
// alpha. A transparent pixel 0 becomes the offsets' colour when the alpha offset is at least 1.
inline std::uint32_t transform_pixel_general(std::uint32_t p, const RenderColorTransform& ct) noexcept {
  std::uint32_t r = 0, g = 0, b = 0, a = 0;
  if (p == 0) {
    if (ct.off_a < 1) return 0;
    r = transform_channel(0, 0, ct.off_r);
    g = transform_channel(0, 0, ct.off_g);
    b = transform_channel(0, 0, ct.off_b);
    a = transform_channel(0, 0, ct.off_a);
  } else {
    const std::uint32_t pa = pixel_alpha(p);
    r = transform_channel(unpremultiply_channel((p >> 16) & 0xFF, pa), ct.mul_r, ct.off_r);
    g = transform_channel(unpremultiply_channel((p >> 8) & 0xFF, pa), ct.mul_g, ct.off_g);
    b = transform_channel(unpremultiply_channel(p & 0xFF, pa), ct.mul_b, ct.off_b);
    a = transform_channel(pa, ct.mul_a, ct.off_a);
  }
  if (a < 255) {
    r = div255(r * a);
    g = div255(g * a);
    b = div255(b * a);
  }
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The colour transform of a premultiplied pixel. The alpha-only road scales the whole
// premultiplied pixel, which is not always the general rule's result for the same transform;
// it is the road taken whenever the class says alpha-only.
inline std::uint32_t transform_pixel(std::uint32_t p, const RenderColorTransform& ct,
                                     const TransformClass& cls) noexcept {
  if (cls.identity) return p;
  if (cls.alpha_only) return scale_destination(p, cls.alpha_factor);
  return transform_pixel_general(p, ct);
}

// The fixed form of a colour transform given as multipliers R, G, B, A then offsets R, G, B, A:
// multipliers times 256 and offsets, each clamped to -65536..65536 and truncated toward zero,
// NaN giving 0.
RenderColorTransform color_transform_to_fixed(const std::array<double, 8>& ct) noexcept;

}  // namespace orv::render
