/*
 * Turns a fill (solid, gradient or bitmap) into premultiplied source colours and composites them
 * onto rows of pixels. A paint is first resolved once by prepare_paint or prepare_vector_paint,
 * which apply matrices and colour transform; the span painters then read only the prepared result,
 * taking a coverage per pixel or treating the whole run as covered. Gradients go from pixel to
 * position, to one of 256 ramp entries, to colour. Where those colours are the same on every row,
 * a GradientRowCache shares them between rows; begin_row_cache has to set it up for the paint
 * before a painter is given it.
 */
#include "runtime/render/paint.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "runtime/render/composite.h"
#include "runtime/render/paint_row_fill.h"
#include "runtime/render/gradient_ramp_cache.h"
#include "runtime/render/paint_bitmap.h"
#include "runtime/render/paint_gradient_rows.h"
#include "runtime/render/paint_row_copy.h"
#include "runtime/render/paint_solid_rows.h"
#include "runtime/render/unpremultiply.h"

namespace orv::render {

namespace {

// Channels not multiplied by alpha, each 0 to 255, as they stand after the colour transform.
struct Straight {
  std::uint32_t a, r, g, b;
  bool opaque;  // the transformed alpha reached 255 before clamping
};

Straight transform_straight(std::uint32_t argb, const RenderColorTransform& ct) {
  const std::uint32_t a = argb >> 24;
  // Computed in 64 bits and kept unclamped: alpha 200 with mul_a 256 and off_a 60 gives 260, which
  // counts as opaque.
  const std::int64_t raw_a = static_cast<std::int64_t>(ct.off_a) + ((static_cast<std::int64_t>(ct.mul_a) * a) >> 8);
  return {transform_channel(a, ct.mul_a, ct.off_a), transform_channel((argb >> 16) & 0xFF, ct.mul_r, ct.off_r),
          transform_channel((argb >> 8) & 0xFF, ct.mul_g, ct.off_g), transform_channel(argb & 0xFF, ct.mul_b, ct.off_b),
          raw_a >= 255};
}

// The sRGB transfer curve and its inverse on values from 0 to 1, with the straight segment near
// black that the standard defines.
double srgb_to_linear(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }
double linear_to_srgb(double y) { return y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055; }

std::uint32_t channel_byte(double e) { return static_cast<std::uint32_t>(std::clamp(e, 0.0, 1.0) * 255 + 0.5); }

// Folds any gradient position into 0 to 1. Spread 1 mirrors: 1.25 becomes 0.75, and -0.25 becomes
// 1.75 and then 0.25. Spread 2 repeats: -0.25 becomes 0.75. Other values hold the end colours.
// fmod keeps the sign of t, hence the correction for negative results.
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
  // Written as a negated test so that NaN also lands on entry 0; converting NaN to an integer
  // would be undefined.
  if (!(v >= 0)) return 0;
  return v >= 255 ? 255u : static_cast<std::uint32_t>(v);
}

}  // namespace

// Gives the premultiplied colour: 0x80FF0000 under an identity transform becomes 0x80800000. An
// opaque result skips the multiplication, which would leave its channels as they are.
std::uint32_t prepare_solid_color(std::uint32_t argb, const RenderColorTransform& ct) {
  const Straight s = transform_straight(argb, ct);
  if (s.opaque) return 0xFF000000u | s.r << 16 | s.g << 8 | s.b;
  return s.a << 24 | div255(s.r * s.a) << 16 | div255(s.g * s.a) << 8 | div255(s.b * s.a);
}

// Builds the 256 premultiplied entries, one for each ratio j. Stops are colour-transformed first
// and mixed afterwards, so clamping by the transform happens at the stops and not at each entry.
// The search expects stops in rising ratio order. Without stops the ramp stays all zero, which is
// transparent.
GradientRamp gradient_ramp(const GradientPaint& g, const RenderColorTransform& ct) {
  GradientRamp ramp{};
  if (g.stops.empty()) return ramp;
  const std::size_t count = g.stops.size();
  // The first stop whose ratio is at least j only moves on as j grows, so the search resumes
  // where it stopped, and the transformed colours (and their linear values) of the two stops
  // around j are worked out once for all the entries between them.
  const Straight first = transform_straight(g.stops.front().argb, ct);
  const Straight last = transform_straight(g.stops.back().argb, ct);
  std::size_t k = 0, pair = 0;  // pair: the k whose stops c0, c1 hold (0 for none)
  Straight c0{}, c1{};
  std::array<double, 3> lin0{}, lin1{};
  for (std::uint32_t j = 0; j < 256; ++j) {
    while (k < count && g.stops[k].ratio < j) ++k;
    Straight c;
    // Entries up to the first stop take its colour and entries past the last stop take that one's,
    // so no pair is read outside the list.
    if (k == 0 || k == count) {
      c = k == 0 ? first : last;
    } else {
      if (pair != k) {
        pair = k;
        c0 = transform_straight(g.stops[k - 1].argb, ct);
        c1 = transform_straight(g.stops[k].argb, ct);
        const std::uint32_t v0[] = {c0.r, c0.g, c0.b}, v1[] = {c1.r, c1.g, c1.b};
        for (int i = 0; i < 3; ++i) {
          lin0[static_cast<std::size_t>(i)] = srgb_to_linear(v0[i] / 255.0);
          lin1[static_cast<std::size_t>(i)] = srgb_to_linear(v1[i] / 255.0);
        }
      }
      const double r0 = g.stops[k - 1].ratio, r1 = g.stops[k].ratio;
      // Stop k - 1 lies below j and stop k at or above it, so w is above 0 and at most 1. With
      // stops at 0 and 255, entry 51 gets w = 0.2.
      const double w = r0 == r1 ? 1.0 : (j - r0) / (r1 - r0);
      const auto mix = [&](std::uint32_t v0, std::uint32_t v1) {
        const double e0 = v0 / 255.0, e1 = v1 / 255.0;
        return channel_byte(e0 + (e1 - e0) * w);
      };
      // Interpolation 1 mixes red, green and blue in linear light, while alpha is always mixed
      // directly. Halfway from black to white this gives 188, where the direct mix gives 128.
      const auto mix_colour = [&](std::uint32_t v0, std::uint32_t v1, std::size_t i) {
        if (g.interpolation != 1) return mix(v0, v1);
        return channel_byte(linear_to_srgb(lin0[i] + (lin1[i] - lin0[i]) * w));
      };
      c = {mix(c0.a, c1.a), mix_colour(c0.r, c1.r, 0), mix_colour(c0.g, c1.g, 1), mix_colour(c0.b, c1.b, 2), false};
    }
    // Premultiplying comes last because the mix above works on straight channels.
    if (c.a == 255)
      ramp[j] = 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
    else
      ramp[j] = c.a << 24 | div255(c.r * c.a) << 16 | div255(c.g * c.a) << 8 | div255(c.b * c.a);
  }
  return ramp;
}

// Inverts the product that applies g first and then o, so the result takes a target pixel back
// into the paint's own space. With o scaling by 2 and g moving by 10 in x, the product moves by
// 20, and the inverse scales by 0.5 and moves by -10.
PaintMatrix inverse_paint_matrix(const PaintMatrix& o, const PaintMatrix& g) {
  const double a = o.a * g.a + o.c * g.b, b = o.b * g.a + o.d * g.b;
  const double c = o.a * g.c + o.c * g.d, d = o.b * g.c + o.d * g.d;
  const double tx = o.a * g.tx + o.c * g.ty + o.tx, ty = o.b * g.tx + o.d * g.ty + o.ty;
  const double det = a * d - b * c;
  // A product that flattens the plane has no inverse; undoing the translation alone avoids
  // dividing by zero.
  if (det == 0) return {1, 0, 0, 1, -tx, -ty};
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

// The order of the cases matters: mask mode wins over everything, then an override colour replaces
// any kind of paint, and only then is the paint itself looked at. The destination pointer and
// length matter to bitmaps alone.
PreparedPaint prepare_paint(bool mask_mode, bool high_quality, const Paint& paint, const PaintMatrix& matrix, const RenderColorTransform& ct,
                            bool override_set, std::uint32_t override_color, const std::uint32_t* destination,
                            std::uint64_t destination_length) {
  PreparedPaint p;
  // A mask ignores the paint's colour, the override and the colour transform: it is drawn in
  // opaque white.
  if (mask_mode) {
    p.kind = PreparedPaint::solid;
    p.color = 0xFFFFFFFFu;
    return p;
  }
  const auto* solid = std::get_if<SolidPaint>(&paint);
  if (override_set || solid != nullptr) {
    p.color = prepare_solid_color(override_set ? override_color : solid->argb, ct);
    // Premultiplied colours with alpha 0 all come out as 0, so this one comparison finds every
    // fully transparent fill, and the span painters then leave the row untouched.
    p.kind = p.color == 0 ? PreparedPaint::none : PreparedPaint::solid;
    return p;
  }
  if (const auto* g = std::get_if<GradientPaint>(&paint)) {
    p.kind = PreparedPaint::gradient;
    cached_gradient_ramp(*g, ct, p.ramp);
    p.inverse = inverse_paint_matrix(matrix, g->matrix);
    p.spread = g->spread;
    p.radial = g->kind == 1;
    p.focal = g->focal;
  } else if (const auto* b = std::get_if<BitmapPaint>(&paint)) {
    prepare_bitmap_paint(*b, matrix, ct, high_quality, p, destination, destination_length);
  }
  return p;
}

// Differs from prepare_paint for bitmaps only, which here keep their source and a forward matrix
// instead of going through prepare_bitmap_paint. Masks, overrides and the other paints are handed
// on with high quality off.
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
  // The bitmap's matrix first, then o, left uninverted: a bitmap moved by 10 under an o that
  // doubles and moves by 5 starts at 25.
  p.forward = {b.a * o.a + b.b * o.c, b.a * o.b + b.b * o.d, b.c * o.a + b.d * o.c,
               b.c * o.b + b.d * o.d, b.tx * o.a + b.ty * o.c + o.tx, b.tx * o.b + b.ty * o.d + o.ty};
  return p;
}

namespace {

// Size of the stack buffers that long runs are cut to: 150 pixels go as 64, 64 and 22.
constexpr std::int32_t kChunk = 64;

// The modes whose composite is source-over (normal, layer and the numbers past hardlight).
constexpr bool source_over_mode(std::uint8_t mode) {
  return mode == kBlendNormal || mode == kBlendLayer || mode > kBlendHardlight;
}

std::uint32_t gradient_source(const PreparedPaint& p, double t) { return p.ramp[ramp_index(spread_position(t, p.spread))]; }

// One pixel of a run with coverage k: nothing for k <= 0 or NaN; an opaque source at full
// coverage over mode 0 is what source-over gives, a plain store.
inline void composite_covered(std::uint32_t* dst, std::uint32_t src, float k, std::uint8_t blend) {
  if (!(k > 0.0f)) return;
  if (blend == kBlendNormal && k >= 1.0f && pixel_alpha(src) == 255)
    *dst = src;
  else
    composite_pixel(dst, src, k, blend);
}

// The source colours of n pixels of row y from x0 on.
void gradient_sources(const PreparedPaint& p, std::int32_t x0, std::int32_t y, std::int32_t n, std::uint32_t* out) {
  double t[kChunk];
  for (std::int32_t start = 0; start < n; start += kChunk) {
    const std::int32_t count = std::min(kChunk, n - start);
    gradient_positions(p, x0 + start, y, count, t);
    for (std::int32_t j = 0; j < count; ++j) out[start + j] = gradient_source(p, t[j]);
  }
}

// Whether the run fits the storage, counted from base. With base 10 and 100 colours, columns 10 to
// 109 fit. The sum is made in 64 bits so that a run near the end of the 32-bit range cannot
// overflow.
bool cache_holds(const GradientRowCache* c, std::int32_t x0, std::int32_t n) {
  return c != nullptr && c->usable && x0 >= c->base &&
         std::int64_t{x0} + n - c->base <= static_cast<std::int64_t>(c->colors.size());
}

// The colours of columns [x0, x0 + n), the columns not yet held looked up first; the held
// columns stay one interval.
const std::uint32_t* cached_sources(const PreparedPaint& p, GradientRowCache& c, std::int32_t x0, std::int32_t y,
                                    std::int32_t n) {
  std::uint32_t* col = c.colors.data();
  const std::int32_t x1 = x0 + n;
  // Equal bounds mean nothing is held yet, so the run becomes the first interval.
  if (c.x0 >= c.x1) {
    gradient_sources(p, x0, y, n, col + (x0 - c.base));
    c.x0 = x0;
    c.x1 = x1;
  } else {
    // A run apart from the held interval has the gap filled too: with [40, 60) held, asking for
    // [10, 20) looks up [10, 40). Otherwise the two bounds would claim columns that were never
    // written.
    if (x0 < c.x0) {
      gradient_sources(p, x0, y, c.x0 - x0, col + (x0 - c.base));
      c.x0 = x0;
    }
    if (x1 > c.x1) {
      gradient_sources(p, c.x1, y, x1 - c.x1, col + (c.x1 - c.base));
      c.x1 = x1;
    }
  }
  return col + (x0 - c.base);
}

// Wholly covered pixels from their source colours.
void composite_full_row(std::uint32_t* dst, const std::uint32_t* src, std::int32_t n, std::uint8_t blend) {
  if (source_over_mode(blend)) {
    for (std::int32_t i = 0; i < n; ++i) dst[i] = source_over(dst[i], src[i]);
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) dst[i] = composite_full(dst[i], src[i], blend);
}

}  // namespace

// coverage and dst are both indexed from the start of the run; x0 and y only tell gradients and
// bitmaps where in the paint the run lies.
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
  double t[kChunk];
  for (std::int32_t start = 0; start < n; start += kChunk) {
    const std::int32_t count = std::min(kChunk, n - start);
    gradient_positions(p, x0 + start, y, count, t);
    for (std::int32_t j = 0; j < count; ++j) {
      const std::int32_t i = start + j;
      // Tested before the ramp look-up, so uncovered pixels cost only their position; a NaN
      // coverage is skipped as well.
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

// Draws the same run from cached colours when the cache can hold it, and otherwise, including for
// a null cache, falls back to the overload above. Colours are looked up for uncovered pixels too,
// since the held columns must have no holes.
void paint_spans(const PreparedPaint& p, std::uint32_t* dst, std::int32_t n, std::int32_t x0, std::int32_t y,
                 const float* coverage, std::uint8_t blend, GradientRowCache* cache) {
  if (p.kind != PreparedPaint::gradient || n <= 0 || !cache_holds(cache, x0, n)) {
    paint_spans(p, dst, n, x0, y, coverage, blend);
    return;
  }
  const std::uint32_t* src = cached_sources(p, *cache, x0, y, n);
  for (std::int32_t i = 0; i < n; ++i) composite_covered(dst + i, src[i], coverage[i], blend);
}

// Paints a run as if each coverage were 1, which lets opaque sources be stored without reading the
// destination.
void paint_full_span(const PreparedPaint& p, std::uint32_t* dst, std::int32_t n, std::int32_t x0, std::int32_t y,
                     std::uint8_t blend, GradientRowCache* cache) {
  if (n <= 0) return;
  if (p.kind == PreparedPaint::solid) {
    if (!source_over_mode(blend)) {
      for (std::int32_t i = 0; i < n; ++i) dst[i] = composite_full(dst[i], p.color, blend);
    } else if (pixel_alpha(p.color) == 255) {
      fill_row(dst, n, p.color);
    } else {
      solid_over_full(p.color, dst, n);
    }
    return;
  }
  if (p.kind == PreparedPaint::gradient) {
    if (cache_holds(cache, x0, n)) {
      const std::uint32_t* src = cached_sources(p, *cache, x0, y, n);
      // An opaque source replaces what lies under it in source-over, so a copy gives the same
      // pixels. Other modes still need the destination.
      if (cache->opaque && source_over_mode(blend))
        copy_pixels(dst, src, n);
      else
        composite_full_row(dst, src, n, blend);
      return;
    }
    std::uint32_t src[kChunk];
    for (std::int32_t start = 0; start < n; start += kChunk) {
      const std::int32_t count = std::min(kChunk, n - start);
      gradient_sources(p, x0 + start, y, count, src);
      composite_full_row(dst + start, src, count, blend);
    }
    return;
  }
  // Kinds without a painter of their own for whole spans go through paint_spans.
  static constexpr auto ones = [] {
    std::array<float, kChunk> a{};
    a.fill(1.0f);
    return a;
  }();
  // Bitmaps get here, and so does the kind none, for which paint_spans writes nothing.
  for (std::int32_t start = 0; start < n; start += kChunk)
    paint_spans(p, dst + start, std::min(kChunk, n - start), x0 + start, y, ones.data(), blend);
}

void paint_full_spans(const PreparedPaint& p, std::uint32_t* dst, std::int32_t stride, std::int32_t n, std::int32_t x0,
                      std::int32_t y, std::int32_t rows, std::uint8_t blend, GradientRowCache* cache) {
  if (n <= 0) return;
  // stride counts pixels; widening it before the multiplication keeps the offset of a far row from
  // overflowing 32 bits.
  const auto row = [&](std::int32_t k) { return dst + static_cast<std::ptrdiff_t>(stride) * k; };
  // Where every row gets the same colours whatever it holds: stored or copied row after row.
  if (source_over_mode(blend)) {
    if (p.kind == PreparedPaint::solid && pixel_alpha(p.color) == 255) {
      fill_rows(dst, stride, n, rows, p.color);
      return;
    }
    if (p.kind == PreparedPaint::gradient && cache_holds(cache, x0, n) && cache->opaque) {
      // Looked up once at the first row's y, which is valid for the rest because a usable cache
      // implies positions that do not change with the row.
      const std::uint32_t* src = cached_sources(p, *cache, x0, y, n);
      for (std::int32_t k = 0; k < rows; ++k) copy_pixels(row(k), src, n);
      return;
    }
  }
  for (std::int32_t k = 0; k < rows; ++k) paint_full_span(p, row(k), n, x0, y + k, blend, cache);
}

// The inverse's c and d are what y adds to the two paint coordinates. A linear gradient needs only
// the first to be free of y, a radial one both. An unrotated left-to-right gradient qualifies;
// turned by 45 degrees it does not.
bool positions_independent_of_row(const PreparedPaint& p) {
  return p.kind == PreparedPaint::gradient && p.inverse.c == 0 && (!p.radial || p.inverse.d == 0);
}

// Empties the cache and ties it to columns [x0, x1) of this paint. The cache does not record which
// paint its colours came from, so it has to be begun again whenever the paint changes.
void begin_row_cache(const PreparedPaint& p, std::int32_t x0, std::int32_t x1, GradientRowCache& c) {
  c.base = x0;
  c.x0 = c.x1 = 0;
  c.usable = x1 > x0 && positions_independent_of_row(p);
  if (!c.usable) return;
  const auto width = static_cast<std::size_t>(std::int64_t{x1} - x0);
  // Storage only grows, so a cache reused for narrower shapes does not allocate again.
  if (c.colors.size() < width) c.colors.resize(width);
  // Every alpha is 255 when the alphas of all entries together are.
  std::uint32_t all = 0xFFFFFFFFu;
  for (const std::uint32_t e : p.ramp) all &= e;
  c.opaque = pixel_alpha(all) == 255;
}

// A 16.16 fixed-point factor, 0x10000 being one. Full alpha needs no scaling, and the test also
// keeps larger values from indexing the table.
std::uint32_t unpremultiply_factor(std::uint32_t alpha) {
  return alpha >= 255 ? 0x10000u : unpremultiply_table[alpha];
}

}  // namespace orv::render
