#include "runtime/render/paint_bitmap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <memory>
#include <vector>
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

namespace {

// The totals B, G, R, A rounded half away from zero, alpha held to 0..255 and the colours to
// 0..alpha; a total that is not a number gives 0.
std::uint32_t lanczos_pixel(const float* t) noexcept {
  if (std::isnan(t[3])) return 0;
  const __m128 v = _mm_loadu_ps(t);
  const __m128 far = _mm_set1_ps(1e6f);
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  __m128 r;
  if (_mm_movemask_ps(_mm_cmpge_ps(magnitude, far)) == 0) {
    // Half away from zero, as std::round: the whole part, then one more when the exact
    // fraction reaches a half; without branches, so random fractions cost nothing.
    const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    const __m128 fraction = _mm_sub_ps(v, whole);
    const __m128 one = _mm_set1_ps(1.0f);
    r = _mm_add_ps(whole, _mm_and_ps(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)), one));
    r = _mm_sub_ps(r, _mm_and_ps(_mm_cmple_ps(fraction, _mm_set1_ps(-0.5f)), one));
  } else {
    alignas(16) float q[4];
    for (int c = 0; c < 4; ++c) q[c] = std::round(t[c]);
    r = _mm_load_ps(q);
  }
  // Alpha held to 0..255, the colours to 0..alpha (a colour that is not a number gives 0).
  const __m128 a = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(r, r, 0xFF), _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128 held = _mm_min_ps(_mm_max_ps(r, _mm_setzero_ps()), a);
  alignas(16) std::int32_t c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_cvttps_epi32(held));
  const auto alpha = static_cast<std::uint32_t>(_mm_cvtss_si32(a));
  return alpha << 24 | static_cast<std::uint32_t>(c[2]) << 16 | static_cast<std::uint32_t>(c[1]) << 8 |
         static_cast<std::uint32_t>(c[0]);
}

}  // namespace

namespace {

// The six columns and the six rows of a pixel's taps, wrapped or clamped.
void lanczos_places(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, const LanczosTaps& cx,
                    const LanczosTaps& cy, std::size_t* cols, const std::uint32_t** rows) noexcept {
  for (int k = 0; k < 6; ++k) cols[k] = static_cast<std::size_t>(wrap_or_clamp(cx.base + k, w, repeat));
  for (int j = 0; j < 6; ++j)
    rows[j] = pixels + static_cast<std::size_t>(wrap_or_clamp(cy.base + j, h, repeat)) * w;
}

}  // namespace

std::uint32_t lanczos_sum(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                          const LanczosTaps& cx, const LanczosTaps& cy) noexcept {
  std::size_t cols[6];
  const std::uint32_t* rows[6];
  lanczos_places(pixels, w, h, repeat, cx, cy, cols, rows);
  // The four channels side by side in one vector (B, G, R, A), each summed exactly as alone:
  // a product, then an addition, in tap order. The six rows are summed side by side. A
  // transparent pixel adds a zero, which leaves a sum as it was, as skipping it does.
  const __m128i zero = _mm_setzero_si128();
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
  return lanczos_pixel(t);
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

std::uint64_t new_paint_identity() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void prepare_bitmap_paint(const BitmapPaint& bitmap, const PaintMatrix& object, const RenderColorTransform& ct,
                          bool high_quality, PreparedPaint& p, const std::uint32_t* destination,
                          std::uint64_t destination_length) {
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
      auto held = std::make_shared<const MipPixels>(std::move(mip->level.pixels));
      p.inverse = mip->inverse;
      pixels = held->data();
      w = mip->level.width;
      h = mip->level.height;
      p.held_pixels = std::move(held);
      reduced = true;
    }
  }
  const std::size_t count = std::size_t{w} * h;
  if (!reduced && destination != nullptr && destination < pixels + count && pixels < destination + destination_length) {
    // Drawn into its own pixels: from a copy taken before the fill starts.
    auto held = std::make_shared<const std::vector<std::uint32_t>>(pixels, pixels + count);
    pixels = held->data();
    p.held_pixels = std::move(held);
  }
  p.kind = PreparedPaint::bitmap;
  p.pixels = pixels;
  p.bitmap_width = w;
  p.bitmap_height = h;
  p.repeat = bitmap.repeat;
  p.smooth = bitmap.smooth;
  p.lanczos = !reduced && selects_lanczos(p.inverse, bitmap.smooth != 0, high_quality);
  if (p.lanczos != 0) p.identity = new_paint_identity();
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

// A run whose bitmap row position does not move (b = 0): the six rows' pixels over the run's
// columns are turned into floats once, then each pixel sums its 6 x 6 taps from them. False
// (nothing painted) where the run does not suit: positions that are not numbers or a column
// range too wide to hold.
bool paint_lanczos_fixed_rows(const PreparedPaint& p, std::uint32_t* dst, std::int32_t n, double u_start,
                              double v_start, const float* coverage, std::uint8_t blend, const TransformClass& cls,
                              std::uint32_t* samples) {
  const PaintMatrix& m = p.inverse;
  const double u_last = u_start + (n - 1) * m.a;
  if (!std::isfinite(u_start) || !std::isfinite(u_last) || !std::isfinite(v_start)) return false;
  const auto column = [](double u) { return lanczos_kernel_base(std::clamp(u, -kFar, kFar) - 0.5); };
  const std::int64_t c0 = std::min(column(u_start), column(u_last));
  const std::int64_t c1 = std::max(column(u_start), column(u_last)) + 6;
  constexpr std::int64_t kMostColumns = 8192;
  if (c1 - c0 > kMostColumns) return false;
  const auto columns = static_cast<std::size_t>(c1 - c0);
  const LanczosTaps cy = lanczos_kernel(std::clamp(v_start, -kFar, kFar) - 0.5);
  const bool repeat = p.repeat != 0;
  const std::uint32_t w = p.bitmap_width, h = p.bitmap_height;
  thread_local std::vector<float> held;
  if (held.size() < columns * 24 + 8) held.resize(columns * 24 + 8);
  // Each column's eight floats on one 32-byte boundary, so that no load straddles a cache line.
  float* const paired = held.data() + ((32 - reinterpret_cast<std::uintptr_t>(held.data()) % 32) % 32) / sizeof(float);
  for (std::size_t j = 0; j < 6; ++j) {
    const std::uint32_t* row =
        p.pixels + static_cast<std::size_t>(wrap_or_clamp(cy.base + static_cast<std::int64_t>(j), h, repeat)) * w;
    float* to = paired + (j % 3) * columns * 8 + (j / 3) * 4;
    for (std::size_t c = 0; c < columns; ++c, to += 8) {
      const std::uint32_t px = row[wrap_or_clamp(c0 + static_cast<std::int64_t>(c), w, repeat)];
      to[0] = static_cast<float>(px & 0xFF);
      to[1] = static_cast<float>((px >> 8) & 0xFF);
      to[2] = static_cast<float>((px >> 16) & 0xFF);
      to[3] = static_cast<float>(px >> 24);
    }
  }
  const bool avx2 = startup::switches::use_avx2();
  const auto sum = avx2 ? lanczos_fixed_rows_avx2 : lanczos_fixed_rows;
  const auto sum4 = avx2 ? lanczos_fixed_rows4_avx2 : lanczos_fixed_rows4;
  double us[kSpanChunk];
  LanczosTaps cxs[kSpanChunk];
  for (std::int32_t start = 0; start < n; start += kSpanChunk) {
    const std::int32_t count = std::min(kSpanChunk, n - start);
    for (std::int32_t q = 0; q < count; ++q) us[q] = std::clamp(u_start + (start + q) * m.a, -kFar, kFar) - 0.5;
    lanczos_kernels(us, static_cast<std::size_t>(count), cxs);
    std::int32_t j = 0;
    // Four pixels a step (uncovered ones too: they are computed and not drawn).
    for (; j + 4 <= count; j += 4) {
      std::size_t firsts[4];
      float wx[24], t[16];
      for (int q = 0; q < 4; ++q) {
        const LanczosTaps& cx = cxs[j + q];
        firsts[q] = static_cast<std::size_t>(cx.base - c0);
        std::copy(cx.weights.begin(), cx.weights.end(), wx + 6 * q);
      }
      sum4(paired, columns, firsts, wx, cy.weights.data(), t);
      for (int q = 0; q < 4; ++q) samples[j + q] = lanczos_pixel(t + 4 * q);
    }
    for (; j < count; ++j) {
      const LanczosTaps& cx = cxs[j];
      float t[4];
      sum(paired, columns, static_cast<std::size_t>(cx.base - c0), cx.weights.data(), cy.weights.data(), t);
      samples[j] = lanczos_pixel(t);
    }
    composite_samples(p, cls, dst + start, samples, coverage + start, count, blend);
  }
  return true;
}

// The row sums of one prepared paint's runs that share their columns (b = 0 and the same start
// and step): for each source row, each pixel's six column taps summed per channel, products
// added in tap order, as the fixed-row sums do. A later run of the paint on this thread whose
// six source rows are held weighs them in row order without summing the columns again.
struct LanczosRowSums {
  std::uint64_t identity = 0;
  std::int32_t n = 0;
  std::uint64_t u_bits = 0, du_bits = 0;
  std::vector<std::int64_t> bases;  // per pixel, its first column
  std::vector<float> weights;       // per pixel, its six column weights
  struct Row {
    std::int64_t source = -1;
    std::uint64_t used = 0;
    std::vector<float> sums;  // per pixel B, G, R, A
  };
  std::array<Row, 8> rows;
  std::uint64_t clock = 0;
};

// paint_lanczos_fixed_rows' pixels through the row sums kept for the paint. False (nothing
// painted) where the run does not suit: an unprepared paint, a sheared one, positions that are
// not numbers, or a run too short or too long.
bool paint_lanczos_kept_rows(const PreparedPaint& p, std::uint32_t* dst, std::int32_t n, double u_start,
                             double v_start, const float* coverage, std::uint8_t blend, const TransformClass& cls,
                             std::uint32_t* samples) {
  // Runs of one row position each (c = 0) only, and long ones: the short pieces at a fill's
  // edges go the other way rather than displace the rows of its long runs.
  constexpr std::int32_t kShortestRun = 16, kLongestRun = 8192;
  const PaintMatrix& m = p.inverse;
  if (p.identity == 0 || m.c != 0 || n < kShortestRun || n > kLongestRun) return false;
  const double u_last = u_start + (n - 1) * m.a;
  if (!std::isfinite(u_start) || !std::isfinite(u_last) || !std::isfinite(v_start)) return false;
  thread_local LanczosRowSums kept;
  const std::uint64_t u_bits = std::bit_cast<std::uint64_t>(u_start), du_bits = std::bit_cast<std::uint64_t>(m.a);
  const bool repeat = p.repeat != 0;
  const std::uint32_t w = p.bitmap_width, h = p.bitmap_height;
  const auto count = static_cast<std::size_t>(n);
  if (kept.identity != p.identity || kept.n != n || kept.u_bits != u_bits || kept.du_bits != du_bits) {
    kept.identity = p.identity;
    kept.n = n;
    kept.u_bits = u_bits;
    kept.du_bits = du_bits;
    if (kept.bases.size() < count) {
      kept.bases.resize(count);
      kept.weights.resize(count * 6);
    }
    for (std::int32_t start = 0; start < n; start += kSpanChunk) {
      const std::int32_t chunk = std::min(kSpanChunk, n - start);
      double us[kSpanChunk];
      LanczosTaps cx[kSpanChunk];
      for (std::int32_t q = 0; q < chunk; ++q) us[q] = std::clamp(u_start + (start + q) * m.a, -kFar, kFar) - 0.5;
      lanczos_kernels(us, static_cast<std::size_t>(chunk), cx);
      for (std::int32_t q = 0; q < chunk; ++q) {
        const auto i = static_cast<std::size_t>(start + q);
        kept.bases[i] = cx[q].base;
        std::copy(cx[q].weights.begin(), cx[q].weights.end(), kept.weights.begin() + 6 * static_cast<std::ptrdiff_t>(i));
      }
    }
    for (LanczosRowSums::Row& r : kept.rows) r.source = -1;
  }
  const LanczosTaps cy = lanczos_kernel(std::clamp(v_start, -kFar, kFar) - 0.5);
  const __m128i zero = _mm_setzero_si128();
  const float* sums[6];
  for (int j = 0; j < 6; ++j) {
    const std::int64_t source = wrap_or_clamp(cy.base + j, h, repeat);
    LanczosRowSums::Row* row = nullptr;
    for (LanczosRowSums::Row& r : kept.rows)
      if (r.source == source) row = &r;
    if (row == nullptr) {
      // The row used longest ago; the rows taken for this run were all just used.
      row = &*std::min_element(kept.rows.begin(), kept.rows.end(),
                               [](const auto& a, const auto& b) { return a.used < b.used; });
      row->source = source;
      if (row->sums.size() < count * 4) row->sums.resize(count * 4);
      const std::uint32_t* line = p.pixels + static_cast<std::size_t>(source) * w;
      for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t base = kept.bases[i];
        const float* wx = kept.weights.data() + 6 * i;
        __m128 s = _mm_setzero_ps();
        for (int k = 0; k < 6; ++k) {
          const auto px = static_cast<int>(line[wrap_or_clamp(base + k, w, repeat)]);
          const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), zero), zero);
          s = _mm_add_ps(s, _mm_mul_ps(_mm_cvtepi32_ps(c), _mm_set1_ps(wx[k])));
        }
        _mm_storeu_ps(row->sums.data() + 4 * i, s);
      }
    }
    row->used = ++kept.clock;
    sums[j] = row->sums.data();
  }
  __m128 wy[6];
  for (int j = 0; j < 6; ++j) wy[j] = _mm_set1_ps(cy.weights[static_cast<std::size_t>(j)]);
  for (std::int32_t start = 0; start < n; start += kSpanChunk) {
    const std::int32_t chunk = std::min(kSpanChunk, n - start);
    for (std::int32_t q = 0; q < chunk; ++q) {
      const std::size_t at = 4 * static_cast<std::size_t>(start + q);
      __m128 total = _mm_setzero_ps();
      for (int j = 0; j < 6; ++j) total = _mm_add_ps(total, _mm_mul_ps(_mm_loadu_ps(sums[j] + at), wy[j]));
      alignas(16) float t[4];
      _mm_store_ps(t, total);
      samples[q] = lanczos_pixel(t);
    }
    composite_samples(p, cls, dst + start, samples, coverage + start, chunk, blend);
  }
  return true;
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
    if (m.b == 0 && paint_lanczos_kept_rows(p, dst, n, u_start, v_start, coverage, blend, cls, samples)) return;
    if (m.b == 0 && paint_lanczos_fixed_rows(p, dst, n, u_start, v_start, coverage, blend, cls, samples)) return;
    // Each chunk's covered pixels have their column and row kernels computed together.
    const bool avx2 = startup::switches::use_avx2();
    double us[kSpanChunk], vs[kSpanChunk];
    std::int32_t at[kSpanChunk];
    LanczosTaps cx[kSpanChunk], cy[kSpanChunk];
    for (std::int32_t start = 0; start < n; start += kSpanChunk) {
      const std::int32_t count = std::min(kSpanChunk, n - start);
      std::size_t taken = 0;
      for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t i = start + j;
        const double u = u_start + i * m.a, v = v_start + i * m.b;
        samples[j] = 0;
        if (!(coverage[i] > 0.0f) || !std::isfinite(u) || !std::isfinite(v)) continue;
        at[taken] = j;
        us[taken] = std::clamp(u, -kFar, kFar) - 0.5;
        vs[taken] = std::clamp(v, -kFar, kFar) - 0.5;
        ++taken;
      }
      lanczos_kernels(us, taken, cx);
      lanczos_kernels(vs, taken, cy);
      std::size_t q = 0;
      if (avx2) {
        // Two pixels at a time, side by side in one vector.
        for (; q + 2 <= taken; q += 2) {
          std::size_t cols[12];
          const std::uint32_t* rows[12];
          float wx[12], wy[12], t[8];
          for (std::size_t e = 0; e < 2; ++e) {
            lanczos_places(p.pixels, w, h, repeat, cx[q + e], cy[q + e], cols + 6 * e, rows + 6 * e);
            std::copy(cx[q + e].weights.begin(), cx[q + e].weights.end(), wx + 6 * e);
            std::copy(cy[q + e].weights.begin(), cy[q + e].weights.end(), wy + 6 * e);
          }
          lanczos_sum2_avx2(rows, cols, wx, wy, t);
          samples[at[q]] = lanczos_pixel(t);
          samples[at[q + 1]] = lanczos_pixel(t + 4);
        }
      }
      for (; q < taken; ++q) samples[at[q]] = lanczos_sum(p.pixels, w, h, repeat, cx[q], cy[q]);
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
      nearest_row(p.pixels, w, h, repeat, s, count, samples, avx2);
    composite_samples(p, cls, dst + start, samples, coverage + start, count, blend);
  }
}

}  // namespace orv::render
