#include "runtime/render/paint_bitmap.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <cmath>
#include <emmintrin.h>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/files/settings.h"
#include "runtime/flash/asset_library.h"
#include "runtime/render/lanczos.h"
#include "runtime/render/mips.h"
#include "runtime/render/composite.h"
#include "runtime/render/composite_rows.h"
#include "runtime/render/paint_bitmap_rows.h"
#include "runtime/startup/switches.h"

namespace orv::render {
namespace {

// Coordinates far outside any bitmap are held here before the integer conversion.
constexpr double kFar = 1e9;

// The column or row index of a bitmap coordinate: wrapped when repeating, else clamped.
std::int64_t wrap_or_clamp(std::int64_t i, std::uint32_t n, bool repeat) noexcept {
  const std::int64_t size = n;
  if (repeat) {
    const std::int64_t r = i % size;
    return r < 0 ? r + size : r;
  }
  return std::clamp<std::int64_t>(i, 0, size - 1);
}

std::int64_t floor_index(double v) noexcept {
  return static_cast<std::int64_t>(std::floor(std::clamp(v, -kFar, kFar)));
}

// The four pixels weighed by (256 - fx)(256 - fy), fx(256 - fy), (256 - fx)fy and fx fy, each
// channel's sum truncated once.
std::uint32_t weigh_four(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11, std::uint32_t fx,
                         std::uint32_t fy) noexcept {
  const std::uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t sum = ((p00 >> shift) & 0xFF) * w00 + ((p10 >> shift) & 0xFF) * w10 +
                              ((p01 >> shift) & 0xFF) * w01 + ((p11 >> shift) & 0xFF) * w11;
    out |= (sum >> 16) << shift;
  }
  return out;
}

}  // namespace

std::uint32_t sample_fill_nearest(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                                  double u, double v) noexcept {
  const std::int64_t x = wrap_or_clamp(floor_index(u), w, repeat);
  const std::int64_t y = wrap_or_clamp(floor_index(v), h, repeat);
  return pixels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
}

std::uint32_t sample_fill_bilinear(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                                   double u, double v) noexcept {
  const double fu = std::clamp(u - 0.5, -kFar, kFar), fv = std::clamp(v - 0.5, -kFar, kFar);
  const double bu = std::floor(fu), bv = std::floor(fv);
  const std::uint32_t fx = std::min<std::uint32_t>(static_cast<std::uint32_t>((fu - bu) * 256.0), 255);
  const std::uint32_t fy = std::min<std::uint32_t>(static_cast<std::uint32_t>((fv - bv) * 256.0), 255);
  const std::int64_t x0 = static_cast<std::int64_t>(bu), y0 = static_cast<std::int64_t>(bv);
  const std::size_t c0 = static_cast<std::size_t>(wrap_or_clamp(x0, w, repeat));
  const std::size_t c1 = static_cast<std::size_t>(wrap_or_clamp(x0 + 1, w, repeat));
  const std::size_t r0 = static_cast<std::size_t>(wrap_or_clamp(y0, h, repeat)) * w;
  const std::size_t r1 = static_cast<std::size_t>(wrap_or_clamp(y0 + 1, h, repeat)) * w;
  return weigh_four(pixels[r0 + c0], pixels[r0 + c1], pixels[r1 + c0], pixels[r1 + c1], fx, fy);
}

bool selects_lanczos(const PaintMatrix& inverse, bool smooth, bool high_quality) noexcept {
  if (smooth || !high_quality) return false;
  if (!files::settings().lanczos.load(std::memory_order_relaxed)) return false;
  const double det = inverse.a * inverse.d - inverse.b * inverse.c;
  return std::fabs(det) * 1.05 * 1.05 < 1.0;  // false for a determinant that is not a number
}

std::uint32_t lanczos_sum(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                          const LanczosTaps& cx, const LanczosTaps& cy) noexcept {
  std::size_t cols[6];
  for (int k = 0; k < 6; ++k) cols[k] = static_cast<std::size_t>(wrap_or_clamp(cx.base + k, w, repeat));
  // The four channels side by side in one vector (B, G, R, A), each summed exactly as alone:
  // a product, then an addition, in tap order. The six rows are summed side by side. A
  // transparent pixel adds a zero, which leaves a sum as it was, as skipping it does.
  const __m128i zero = _mm_setzero_si128();
  const std::uint32_t* rows[6];
  for (int j = 0; j < 6; ++j)
    rows[j] = pixels + static_cast<std::size_t>(wrap_or_clamp(cy.base + j, h, repeat)) * w;
  __m128 sums[6];
  for (int j = 0; j < 6; ++j) sums[j] = _mm_setzero_ps();
  for (int k = 0; k < 6; ++k) {
    const __m128 wk = _mm_set1_ps(cx.weights[static_cast<std::size_t>(k)]);
    for (int j = 0; j < 6; ++j) {
      const auto p = static_cast<int>(rows[j][cols[k]]);
      const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(p), zero), zero);
      sums[j] = _mm_add_ps(sums[j], _mm_mul_ps(_mm_cvtepi32_ps(c), wk));
    }
  }
  __m128 total = _mm_setzero_ps();
  for (int j = 0; j < 6; ++j)
    total = _mm_add_ps(total, _mm_mul_ps(sums[j], _mm_set1_ps(cy.weights[static_cast<std::size_t>(j)])));
  alignas(16) float t[4];
  _mm_store_ps(t, total);
  if (std::isnan(t[3])) return 0;
  const auto conv = [](float v, float hi) {
    const float r = std::round(v);
    return static_cast<std::uint32_t>(r > 0 ? (r < hi ? r : hi) : 0.0f);
  };
  const std::uint32_t a = conv(t[3], 255.0f);
  const float fa = static_cast<float>(a);
  return a << 24 | conv(t[2], fa) << 16 | conv(t[1], fa) << 8 | conv(t[0], fa);
}

std::uint32_t sample_fill_lanczos(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                                  double u, double v) noexcept {
  if (!std::isfinite(u) || !std::isfinite(v)) return 0;
  return lanczos_sum(pixels, w, h, repeat, lanczos_kernel(std::clamp(u, -kFar, kFar) - 0.5),
                     lanczos_kernel(std::clamp(v, -kFar, kFar) - 0.5));
}

std::optional<BitmapView> resolve_bitmap_source(const BitmapSource& source, bool high_quality) {
  BitmapView view;
  if (const auto* lib = std::get_if<LibraryBitmapSource>(&source)) {
    // Without a library there is no symbol to paint.
    if (!flash::asset_library_loaded()) return std::nullopt;
    const drawing::DecodedBitmap* d = drawing::library_bitmap_pixels(lib->character_id);
    if (d == nullptr || d->pixels.size() < std::uint64_t{d->width} * d->height) return std::nullopt;
    view = {d->pixels.data(), d->pixels.size(), d->width, d->height, 1, 1, true};
  } else if (const auto* data = std::get_if<BitmapDataSource>(&source)) {
    const drawing::BitmapStore* s = drawing::bitmap_store_of(data->object);
    if (s == nullptr || s->disposed != 0) return std::nullopt;
    assert(s->lazy == 0 && "a bitmap fill reached a band before the preparation pass realised it");
    const drawing::HiBacking* hi = s->hi.get();
    if (high_quality && hi != nullptr && hi->width > 0 && hi->height > 0 &&
        hi->plane.v.size() >= std::uint64_t{hi->width} * hi->height) {
      view = {hi->plane.v.data(), hi->plane.v.size(), hi->width, hi->height, hi->scale_x, hi->scale_y, false};
    } else {
      if (s->plane.v.size() < std::uint64_t{s->width} * s->height) return std::nullopt;
      view = {s->plane.v.data(), s->plane.v.size(), s->width, s->height, 1, 1, false};
    }
  } else {
    return std::nullopt;
  }
  if (view.width == 0 || view.height == 0) return std::nullopt;
  return view;
}

void prepare_bitmap_paint(const BitmapPaint& bitmap, const PaintMatrix& object, const RenderColorTransform& ct,
                          bool high_quality, PreparedPaint& p) {
  p.kind = PreparedPaint::none;
  const std::optional<BitmapView> view = resolve_bitmap_source(bitmap.source, high_quality);
  if (!view) return;
  const std::uint32_t* pixels = view->pixels;
  std::uint32_t w = view->width, h = view->height;
  // The bitmap matrix's columns scaled to the backing's pixels.
  const PaintMatrix& b = bitmap.matrix;
  const PaintMatrix g{b.a / view->scale_x, b.b / view->scale_x, b.c / view->scale_y, b.d / view->scale_y, b.tx, b.ty};
  const double a = object.a * g.a + object.c * g.b, bb = object.b * g.a + object.d * g.b;
  const double c = object.a * g.c + object.c * g.d, d = object.b * g.c + object.d * g.d;
  const double det = a * d - bb * c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  p.inverse = inverse_paint_matrix(object, g);
  const PaintMatrix i = p.inverse;
  if (!std::isfinite(i.a) || !std::isfinite(i.b) || !std::isfinite(i.c) || !std::isfinite(i.d) ||
      !std::isfinite(i.tx) || !std::isfinite(i.ty))
    return;
  bool reduced = false;
  if (bitmap.repeat == 0) {
    if (const auto* lib = std::get_if<LibraryBitmapSource>(&bitmap.source)) {
      // A smoothed library bitmap at half size or less is painted from its cached reduced copy.
      const std::uint32_t n = mip_halvings(p.inverse, bitmap.smooth != 0, w, h);
      if (const MipPlane* level = n == 0 ? nullptr : library_mip_level(lib->character_id, n)) {
        const double rw = static_cast<double>(level->width) / w, rh = static_cast<double>(level->height) / h;
        p.inverse = {i.a * rw, i.b * rh, i.c * rw, i.d * rh, i.tx * rw, i.ty * rh};
        pixels = level->pixels.data();
        w = level->width;
        h = level->height;
      }
    } else if (std::optional<MipSelection> mip = select_mip(pixels, view->count, w, h, p.inverse, bitmap.smooth != 0)) {
      // A BitmapData's level is made for this fill and held with it.
      auto held = std::make_shared<const std::vector<std::uint32_t>>(std::move(mip->level.pixels));
      p.inverse = mip->inverse;
      pixels = held->data();
      w = mip->level.width;
      h = mip->level.height;
      p.held_pixels = std::move(held);
      reduced = true;
    }
  }
  p.kind = PreparedPaint::bitmap;
  p.pixels = pixels;
  p.bitmap_width = w;
  p.bitmap_height = h;
  p.repeat = bitmap.repeat;
  p.smooth = bitmap.smooth;
  p.lanczos = !reduced && selects_lanczos(p.inverse, bitmap.smooth != 0, high_quality);
  p.ct = ct;
}

namespace {

constexpr std::int32_t kSpanChunk = 256;

// Composites the run's sample row with its coverage in source-over, the sources as they are.
// Stretches of four or more wholly covered pixels go to the row kernel; the others one by one.
void paint_span_over(std::uint32_t* dst, const std::uint32_t* src, const float* coverage, std::int32_t n) {
  const CompositeRowKernels& rows = composite_row_kernels();
  std::int32_t i = 0;
  while (i < n) {
    const float k = coverage[i];
    if (k >= 1.0f) {
      std::int32_t j = i + 1;
      while (j < n && coverage[j] >= 1.0f) ++j;
      if (j - i >= 4) {
        rows.over(dst + i, src + i, static_cast<std::size_t>(j - i));
      } else {
        for (; i < j; ++i) dst[i] = source_over(dst[i], src[i]);
      }
      i = j;
      continue;
    }
    if (k > 0.0f) dst[i] = source_over(dst[i], scale_by_coverage(src[i], k));
    ++i;
  }
}

// The same through a colour transform that is not the identity.
void paint_span_transformed(std::uint32_t* dst, const std::uint32_t* src, const float* coverage, std::int32_t n,
                            const RenderColorTransform& ct, const TransformClass& cls) {
  const CompositeRowKernels& rows = composite_row_kernels();
  std::uint32_t moved[kSpanChunk];
  std::int32_t i = 0;
  while (i < n) {
    const float k = coverage[i];
    if (k >= 1.0f) {
      std::int32_t j = i + 1;
      while (j < n && coverage[j] >= 1.0f) ++j;
      if (j - i >= 4) {
        const auto m = static_cast<std::size_t>(j - i);
        if (cls.alpha_only)
          rows.scale(moved, src + i, m, cls.alpha_factor);
        else
          rows.transform(moved, src + i, m, ct);
        rows.over(dst + i, moved, m);
      } else {
        for (; i < j; ++i) dst[i] = source_over(dst[i], transform_pixel(src[i], ct, cls));
      }
      i = j;
      continue;
    }
    if (k > 0.0f) dst[i] = source_over(dst[i], scale_by_coverage(transform_pixel(src[i], ct, cls), k));
    ++i;
  }
}

// Any other blend mode, pixel by pixel.
void paint_span_blended(std::uint32_t* dst, const std::uint32_t* src, const float* coverage, std::int32_t n,
                        const RenderColorTransform& ct, const TransformClass& cls, std::uint8_t blend) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (!(coverage[i] > 0.0f)) continue;
    composite_pixel(dst + i, transform_pixel(src[i], ct, cls), coverage[i], blend);
  }
}

void composite_samples(const PreparedPaint& p, const TransformClass& cls, std::uint32_t* dst,
                       const std::uint32_t* src, const float* coverage, std::int32_t n, std::uint8_t blend) {
  if (blend != kBlendNormal)
    paint_span_blended(dst, src, coverage, n, p.ct, cls, blend);
  else if (cls.identity)
    paint_span_over(dst, src, coverage, n);
  else
    paint_span_transformed(dst, src, coverage, n, p.ct, cls);
}

std::size_t place_index(std::int64_t i, std::uint32_t n, bool repeat) noexcept {
  return static_cast<std::size_t>(wrap_or_clamp(i, n, repeat));
}

}  // namespace

void paint_bitmap_spans(const PreparedPaint& p, std::uint32_t* dst, std::int32_t n, std::int32_t x0, std::int32_t y,
                        const float* coverage, std::uint8_t blend) {
  const std::uint32_t w = p.bitmap_width, h = p.bitmap_height;
  if (p.pixels == nullptr || w == 0 || h == 0 || n <= 0) return;
  const PaintMatrix& m = p.inverse;
  const TransformClass cls = classify_transform(p.ct);
  const bool repeat = p.repeat != 0;
  const double u_start = m.a * (x0 + 0.5) + m.c * (y + 0.5) + m.tx;
  const double v_start = m.b * (x0 + 0.5) + m.d * (y + 0.5) + m.ty;
  std::uint32_t samples[kSpanChunk];

  if (p.lanczos != 0) {
    // The weights of a fraction seen before are reused; a row whose v does not move keeps its
    // row taps.
    LanczosTapCache columns, rows;
    for (std::int32_t start = 0; start < n; start += kSpanChunk) {
      const std::int32_t count = std::min(kSpanChunk, n - start);
      for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t i = start + j;
        const double u = u_start + i * m.a, v = v_start + i * m.b;
        if (!(coverage[i] > 0.0f) || !std::isfinite(u) || !std::isfinite(v)) {
          samples[j] = 0;
          continue;
        }
        samples[j] = lanczos_sum(p.pixels, w, h, repeat, columns.taps(std::clamp(u, -kFar, kFar) - 0.5),
                                 rows.taps(std::clamp(v, -kFar, kFar) - 0.5));
      }
      composite_samples(p, cls, dst + start, samples, coverage + start, count, blend);
    }
    return;
  }

  // Aligned: whole source pixels one for one.
  if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 &&
      (p.smooth == 0 || (u_start - 0.5 == std::floor(u_start - 0.5) && v_start - 0.5 == std::floor(v_start - 0.5)))) {
    const std::int64_t col = floor_index(u_start), row = floor_index(v_start);
    if (row >= 0 && row < h && col >= 0 && col + n <= w) {
      composite_samples(p, cls, dst, p.pixels + static_cast<std::size_t>(row) * w + static_cast<std::size_t>(col),
                        coverage, n, blend);
      return;
    }
    const std::uint32_t* line = p.pixels + place_index(row, h, repeat) * w;
    for (std::int32_t start = 0; start < n; start += kSpanChunk) {
      const std::int32_t count = std::min(kSpanChunk, n - start);
      for (std::int32_t j = 0; j < count; ++j) samples[j] = line[place_index(col + start + j, w, repeat)];
      composite_samples(p, cls, dst + start, samples, coverage + start, count, blend);
    }
    return;
  }

  const FixedStep fixed{to_fixed(u_start), to_fixed(v_start), to_fixed(m.a), to_fixed(m.b)};
  const bool avx2 = startup::switches::use_avx2();
  for (std::int32_t start = 0; start < n; start += kSpanChunk) {
    const std::int32_t count = std::min(kSpanChunk, n - start);
    // Position `start` of the run, stepped as the whole run would be.
    const FixedStep s{static_cast<std::int64_t>(static_cast<std::uint64_t>(fixed.u) +
                                                static_cast<std::uint64_t>(fixed.du) * static_cast<std::uint64_t>(start)),
                      static_cast<std::int64_t>(static_cast<std::uint64_t>(fixed.v) +
                                                static_cast<std::uint64_t>(fixed.dv) * static_cast<std::uint64_t>(start)),
                      fixed.du, fixed.dv};
    if (p.smooth != 0)
      bilinear_row(p.pixels, w, h, repeat, s, count, samples, avx2);
    else
      nearest_row(p.pixels, w, h, repeat, s, count, samples);
    composite_samples(p, cls, dst + start, samples, coverage + start, count, blend);
  }
}

}  // namespace orv::render
