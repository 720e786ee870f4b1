#pragma once

#include <cstdint>

// Per-pixel compositing shared by every software drawing path. Pixels are 0xAARRGGBB words
// with the colour premultiplied by alpha; all arithmetic is integer on 8-bit channels, with
// div255 the one rounding division. Every rule is defined for any byte values, so a pixel
// whose colour exceeds its alpha gives a well-defined (if meaningless) result.
namespace orv::render {

// Blend mode numbers, in the order of the display list's blend mode byte; "shader" and any
// number past hardlight draw as normal.
enum BlendMode : std::uint8_t {
  kBlendNormal = 0,
  kBlendLayer = 1,
  kBlendMultiply = 2,
  kBlendScreen = 3,
  kBlendLighten = 4,
  kBlendDarken = 5,
  kBlendDifference = 6,
  kBlendAdd = 7,
  kBlendSubtract = 8,
  kBlendInvert = 9,
  kBlendAlpha = 10,
  kBlendErase = 11,
  kBlendOverlay = 12,
  kBlendHardlight = 13,
};

// x / 255 rounded to nearest, for 0 <= x <= 65025 (no ties occur in that range).
constexpr std::uint32_t div255(std::uint32_t x) noexcept { return (x + 127) / 255; }

constexpr std::uint32_t pixel_alpha(std::uint32_t p) noexcept { return p >> 24; }

// Every channel of p, alpha included, times f / 256 truncated; f <= 256.
constexpr std::uint32_t scale_pixel(std::uint32_t p, std::uint32_t f) noexcept {
  const std::uint32_t rb = ((p & 0x00FF00FFu) * f >> 8) & 0x00FF00FFu;
  const std::uint32_t ag = (((p >> 8) & 0x00FF00FFu) * f >> 8) & 0x00FF00FFu;
  return rb | (ag << 8);
}

// The source scaled by its coverage: below 1 every channel takes floor(k * 256) / 256 of its
// value (0.999 gives 255, never 256). Callers have skipped k <= 0 and NaN.
inline std::uint32_t scale_by_coverage(std::uint32_t p, float k) noexcept {
  if (!(k < 1.0f)) return p;
  return scale_pixel(p, static_cast<std::uint32_t>(k * 256.0f));
}

// div255 on both 16-bit halves of a word of two products (each at most 65025); the result
// holds each quotient in the low byte of its half.
constexpr std::uint32_t div255_pair(std::uint32_t t) noexcept {
  return ((t + (((t + 0x00800080u) >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
}

// Each byte of a + b, saturated at 255; a and b hold one value per 16-bit half (0..255).
constexpr std::uint32_t add_pair_saturating(std::uint32_t a, std::uint32_t b) noexcept {
  const std::uint32_t sum = a + b;
  const std::uint32_t over = (sum >> 8) & 0x00010001u;
  return (sum | (over * 0xFFu)) & 0x00FF00FFu;
}

// Source-over of premultiplied pixels: each channel min(255, s + div255((255 - Sa) * d)),
// worked on the R/B and A/G channel pairs at once.
constexpr std::uint32_t source_over(std::uint32_t dst, std::uint32_t src) noexcept {
  const std::uint32_t sa = pixel_alpha(src);
  if (sa == 255) return src;
  if (src == 0) return dst;
  const std::uint32_t k = 255 - sa;
  const std::uint32_t rb = div255_pair((dst & 0x00FF00FFu) * k);
  const std::uint32_t ag = div255_pair(((dst >> 8) & 0x00FF00FFu) * k);
  return add_pair_saturating(src & 0x00FF00FFu, rb) |
         (add_pair_saturating((src >> 8) & 0x00FF00FFu, ag) << 8);
}

// Each of the four channels min(255, a + b).
constexpr std::uint32_t add_pixels_saturating(std::uint32_t a, std::uint32_t b) noexcept {
  return add_pair_saturating(a & 0x00FF00FFu, b & 0x00FF00FFu) |
         (add_pair_saturating((a >> 8) & 0x00FF00FFu, (b >> 8) & 0x00FF00FFu) << 8);
}

// "alpha" keeps the destination in proportion to the source alpha, "erase" in proportion to
// its complement; f = Sa + (Sa >> 7) makes Sa 255 a factor of exactly 256.
constexpr std::uint32_t alpha_mode_factor(std::uint32_t sa) noexcept { return sa + (sa >> 7); }

constexpr std::uint32_t scale_destination(std::uint32_t dst, std::uint32_t f) noexcept {
  return f >= 256 ? dst : scale_pixel(dst, f);
}

// The result pixel of the modes that work on whole pixels: normal and layer (source-over),
// add, alpha and erase. Other modes go through blend_channel; here they draw as normal.
constexpr std::uint32_t blend_pixel(std::uint8_t mode, std::uint32_t dst, std::uint32_t src) noexcept {
  switch (mode) {
    case kBlendAdd:
      return add_pixels_saturating(src, dst);
    case kBlendAlpha:
      return scale_destination(dst, alpha_mode_factor(pixel_alpha(src)));
    case kBlendErase:
      return scale_destination(dst, 256 - alpha_mode_factor(pixel_alpha(src)));
    default:
      return source_over(dst, src);
  }
}

// One colour channel (shift 16 R, 8 G, 0 B) of a blend-formula mode:
// div255(clamp((255 - Da) s + (255 - Sa) d + X, 0, 65025)), X by mode; invert has no source
// term. The caller has handled Sa = 0 (destination unchanged).
constexpr std::uint32_t blend_channel(std::uint32_t src, std::uint32_t dst, std::uint8_t mode,
                                      std::uint32_t da_u, std::uint32_t sa_u,
                                      unsigned shift) noexcept {
  const std::int32_t s = static_cast<std::int32_t>((src >> shift) & 0xFF);
  const std::int32_t d = static_cast<std::int32_t>((dst >> shift) & 0xFF);
  const std::int32_t sa = static_cast<std::int32_t>(sa_u);
  const std::int32_t da = static_cast<std::int32_t>(da_u);
  std::int32_t t = 0;
  if (mode == kBlendInvert) {
    t = (255 - sa) * d + sa * (da - d);
  } else {
    std::int32_t x = 0;
    const std::int32_t sd = s * da;
    const std::int32_t ds = d * sa;
    switch (mode) {
      case kBlendMultiply: x = s * d; break;
      case kBlendScreen: x = s * (da - d) + ds; break;
      case kBlendLighten: x = sd > ds ? sd : ds; break;
      case kBlendDarken: x = sd < ds ? sd : ds; break;
      case kBlendDifference: x = sd > ds ? sd - ds : ds - sd; break;
      case kBlendSubtract: x = ds > sd ? ds - sd : 0; break;
      case kBlendOverlay:
        x = 2 * d <= da ? 2 * s * d : sa * da + 2 * (s - sa) * (da - d);
        break;
      case kBlendHardlight:
        x = 2 * s <= sa ? 2 * s * d : sa * da + 2 * (s - sa) * (da - d);
        break;
      default: break;
    }
    t = (255 - da) * s + (255 - sa) * d + x;
  }
  t = t < 0 ? 0 : (t > 65025 ? 65025 : t);
  return div255(static_cast<std::uint32_t>(t));
}

// The result alpha of a blend-formula mode: Da for invert, else the union of both coverages.
constexpr std::uint32_t blend_alpha(std::uint8_t mode, std::uint32_t da, std::uint32_t sa) noexcept {
  if (mode == kBlendInvert) return da;
  return div255(255 * (sa + da) - sa * da);
}

// A blend-formula mode on a whole pixel through blend_channel.
constexpr std::uint32_t blend_formula_pixel(std::uint8_t mode, std::uint32_t dst,
                                            std::uint32_t src) noexcept {
  const std::uint32_t sa = pixel_alpha(src);
  if (sa == 0) return dst;
  const std::uint32_t da = pixel_alpha(dst);
  return (blend_alpha(mode, da, sa) << 24) | (blend_channel(src, dst, mode, da, sa, 16) << 16) |
         (blend_channel(src, dst, mode, da, sa, 8) << 8) | blend_channel(src, dst, mode, da, sa, 0);
}

// Multiply on all four channels at once: div255(min(65025, s (255 - Da) + d (s + 255 - Sa)))
// is the multiply formula for R, G and B and the alpha rule for A.
constexpr std::uint32_t multiply_pixel(std::uint32_t dst, std::uint32_t src) noexcept {
  const std::uint32_t sa = pixel_alpha(src);
  if (sa == 0) return dst;
  const std::uint32_t ida = 255 - pixel_alpha(dst);
  std::uint32_t out = 0;
  for (unsigned shift = 0; shift < 32; shift += 8) {
    const std::uint32_t s = (src >> shift) & 0xFF;
    const std::uint32_t d = (dst >> shift) & 0xFF;
    const std::uint32_t t = s * ida + d * (s + 255 - sa);
    out |= div255(t < 65025 ? t : 65025) << shift;
  }
  return out;
}

// The source at full coverage composited into the destination in MODE.
constexpr std::uint32_t composite_full(std::uint32_t dst, std::uint32_t src, std::uint8_t mode) noexcept {
  switch (mode) {
    case kBlendMultiply: return multiply_pixel(dst, src);
    case kBlendScreen:
    case kBlendLighten:
    case kBlendDarken:
    case kBlendDifference:
    case kBlendSubtract:
    case kBlendInvert:
    case kBlendOverlay:
    case kBlendHardlight: return blend_formula_pixel(mode, dst, src);
    default: return blend_pixel(mode, dst, src);
  }
}

// Scales SRC by its coverage and composites it into *dst in MODE. A coverage that is not
// above 0 (or NaN) leaves the destination untouched.
inline void composite_pixel(std::uint32_t* dst, std::uint32_t src, float coverage,
                            std::uint8_t mode) noexcept {
  if (!(coverage > 0.0f)) return;
  *dst = composite_full(*dst, scale_by_coverage(src, coverage), mode);
}

}  // namespace orv::render
