#include "runtime/render/paint.h"

#include <algorithm>
#include <cmath>

#include "runtime/render/composite.h"
#include "runtime/render/paint_bitmap.h"
#include "runtime/render/paint_gradient_rows.h"
#include "runtime/render/paint_solid_rows.h"
#include "runtime/render/unpremultiply.h"

namespace orv::render {

namespace {

struct Straight {
  std::uint32_t a, r, g, b;
  bool opaque;  // the transformed alpha reached 255 before clamping
};

Straight transform_straight(std::uint32_t argb, const RenderColorTransform& ct) {
  const std::uint32_t a = argb >> 24;
  const std::int64_t raw_a = static_cast<std::int64_t>(ct.off_a) + ((static_cast<std::int64_t>(ct.mul_a) * a) >> 8);
  return {transform_channel(a, ct.mul_a, ct.off_a), transform_channel((argb >> 16) & 0xFF, ct.mul_r, ct.off_r),
          transform_channel((argb >> 8) & 0xFF, ct.mul_g, ct.off_g), transform_channel(argb & 0xFF, ct.mul_b, ct.off_b),
          raw_a >= 255};
}

double srgb_to_linear(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }
double linear_to_srgb(double y) { return y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055; }

std::uint32_t channel_byte(double e) { return static_cast<std::uint32_t>(std::clamp(e, 0.0, 1.0) * 255 + 0.5); }

double spread_position(double t, std::uint8_t spread) {
  switch (spread) {
    case 1: {
      double x = std::fmod(t, 2.0);
      if (x < 0) x += 2;
      return x > 1 ? 2 - x : x;
    }
    case 2: {
      double x = std::fmod(t, 1.0);
      return x < 0 ? x + 1 : x;
    }
    default: return std::clamp(t, 0.0, 1.0);
  }
}

std::uint32_t ramp_index(double x) {
  const double v = x * 255 + 0.5;
  if (!(v >= 0)) return 0;
  return v >= 255 ? 255u : static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint32_t prepare_solid_color(std::uint32_t argb, const RenderColorTransform& ct) {
  const Straight s = transform_straight(argb, ct);
  if (s.opaque) return 0xFF000000u | s.r << 16 | s.g << 8 | s.b;
  return s.a << 24 | div255(s.r * s.a) << 16 | div255(s.g * s.a) << 8 | div255(s.b * s.a);
}

GradientRamp gradient_ramp(const GradientPaint& g, const RenderColorTransform& ct) {
  GradientRamp ramp{};
  if (g.stops.empty()) return ramp;
  for (std::uint32_t j = 0; j < 256; ++j) {
    std::size_t k = 0;
    while (k < g.stops.size() && g.stops[k].ratio < j) ++k;
    Straight c;
    if (k == 0 || k == g.stops.size()) {
      c = transform_straight(g.stops[k == 0 ? 0 : k - 1].argb, ct);
    } else {
      const double r0 = g.stops[k - 1].ratio, r1 = g.stops[k].ratio;
      const double w = r0 == r1 ? 1.0 : (j - r0) / (r1 - r0);
      const Straight c0 = transform_straight(g.stops[k - 1].argb, ct);
      const Straight c1 = transform_straight(g.stops[k].argb, ct);
      const auto mix = [&](std::uint32_t v0, std::uint32_t v1, bool colour) {
        double e0 = v0 / 255.0, e1 = v1 / 255.0;
        if (colour && g.interpolation == 1) return channel_byte(linear_to_srgb(srgb_to_linear(e0) + (srgb_to_linear(e1) - srgb_to_linear(e0)) * w));
        return channel_byte(e0 + (e1 - e0) * w);
      };
      c = {mix(c0.a, c1.a, false), mix(c0.r, c1.r, true), mix(c0.g, c1.g, true), mix(c0.b, c1.b, true), false};
    }
    if (c.a == 255)
      ramp[j] = 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
    else
      ramp[j] = c.a << 24 | div255(c.r * c.a) << 16 | div255(c.g * c.a) << 8 | div255(c.b * c.a);
  }
  return ramp;
}

PaintMatrix inverse_paint_matrix(const PaintMatrix& o, const PaintMatrix& g) {
  const double a = o.a * g.a + o.c * g.b, b = o.b * g.a + o.d * g.b;
  const double c = o.a * g.c + o.c * g.d, d = o.b * g.c + o.d * g.d;
  const double tx = o.a * g.tx + o.c * g.ty + o.tx, ty = o.b * g.tx + o.d * g.ty + o.ty;
  const double det = a * d - b * c;
  if (det == 0) return {1, 0, 0, 1, -tx, -ty};
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

PreparedPaint prepare_paint(bool mask_mode, bool high_quality, const Paint& paint, const PaintMatrix& matrix, const RenderColorTransform& ct,
                            bool override_set, std::uint32_t override_color) {
  PreparedPaint p;
  if (mask_mode) {
    p.kind = PreparedPaint::solid;
    p.color = 0xFFFFFFFFu;
    return p;
  }
  const auto* solid = std::get_if<SolidPaint>(&paint);
  if (override_set || solid != nullptr) {
    p.color = prepare_solid_color(override_set ? override_color : solid->argb, ct);
    p.kind = p.color == 0 ? PreparedPaint::none : PreparedPaint::solid;
    return p;
  }
  if (const auto* g = std::get_if<GradientPaint>(&paint)) {
    p.kind = PreparedPaint::gradient;
    p.ramp = gradient_ramp(*g, ct);
    p.inverse = inverse_paint_matrix(matrix, g->matrix);
    p.spread = g->spread;
    p.radial = g->kind == 1;
    p.focal = g->focal;
  } else if (const auto* b = std::get_if<BitmapPaint>(&paint)) {
    prepare_bitmap_paint(*b, matrix, ct, high_quality, p);
  }
  return p;
}

PreparedPaint prepare_vector_paint(bool mask_mode, const Paint& paint, const PaintMatrix& o, const RenderColorTransform& ct,
                                   bool override_set, std::uint32_t override_color) {
  const auto* bm = std::get_if<BitmapPaint>(&paint);
  if (mask_mode || override_set || bm == nullptr) return prepare_paint(mask_mode, false, paint, o, ct, override_set, override_color);
  PreparedPaint p;
  p.kind = PreparedPaint::bitmap;
  p.source = bm->source;
  p.repeat = bm->repeat;
  p.smooth = bm->smooth;
  const PaintMatrix& b = bm->matrix;
  p.forward = {b.a * o.a + b.b * o.c, b.a * o.b + b.b * o.d, b.c * o.a + b.d * o.c,
               b.c * o.b + b.d * o.d, b.tx * o.a + b.ty * o.c + o.tx, b.tx * o.b + b.ty * o.d + o.ty};
  return p;
}

void paint_spans(const PreparedPaint& p, std::uint32_t* dst, std::int32_t n, std::int32_t x0, std::int32_t y,
                 const float* coverage, std::uint8_t blend) {
  if (p.kind == PreparedPaint::solid) {
    if (blend == kBlendNormal) {
      solid_over_row(p.color, dst, n, coverage);
      return;
    }
    for (std::int32_t i = 0; i < n; ++i) composite_pixel(dst + i, p.color, coverage[i], blend);
    return;
  }
  if (p.kind == PreparedPaint::bitmap) {
    paint_bitmap_spans(p, dst, n, x0, y, coverage, blend);
    return;
  }
  if (p.kind != PreparedPaint::gradient) return;
  // Positions a chunk at a time, then the ramp entry of each covered pixel.
  constexpr std::int32_t kChunk = 64;
  double t[kChunk];
  for (std::int32_t start = 0; start < n; start += kChunk) {
    const std::int32_t count = std::min(kChunk, n - start);
    gradient_positions(p, x0 + start, y, count, t);
    for (std::int32_t j = 0; j < count; ++j) {
      const std::int32_t i = start + j;
      if (!(coverage[i] > 0.0f)) continue;
      const std::uint32_t src = p.ramp[ramp_index(spread_position(t[j], p.spread))];
      // An opaque entry at full coverage over mode 0 is what source-over gives: a plain store.
      if (blend == kBlendNormal && coverage[i] >= 1.0f && pixel_alpha(src) == 255)
        dst[i] = src;
      else
        composite_pixel(dst + i, src, coverage[i], blend);
    }
  }
}

std::uint32_t unpremultiply_factor(std::uint32_t alpha) {
  return alpha >= 255 ? 0x10000u : unpremultiply_table[alpha];
}

}  // namespace orv::render
