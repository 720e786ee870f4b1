#include "runtime/render/paint_bitmap.h"

#include <algorithm>
#include <cmath>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/files/settings.h"
#include "runtime/flash/asset_library.h"
#include "runtime/render/lanczos.h"
#include "runtime/render/mips.h"
#include "runtime/render/composite.h"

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

std::uint32_t sample_fill_lanczos(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat,
                                  double u, double v) noexcept {
  if (!std::isfinite(u) || !std::isfinite(v)) return 0;
  const LanczosTaps cx = lanczos_kernel(std::clamp(u, -kFar, kFar) - 0.5);
  const LanczosTaps cy = lanczos_kernel(std::clamp(v, -kFar, kFar) - 0.5);
  std::size_t cols[6];
  for (int k = 0; k < 6; ++k) cols[k] = static_cast<std::size_t>(wrap_or_clamp(cx.base + k, w, repeat));
  float total[4] = {0, 0, 0, 0};
  for (int j = 0; j < 6; ++j) {
    const std::uint32_t* row = pixels + static_cast<std::size_t>(wrap_or_clamp(cy.base + j, h, repeat)) * w;
    float sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 6; ++k) {
      const std::uint32_t p = row[cols[k]];
      if (p == 0) continue;
      const float wk = cx.weights[static_cast<std::size_t>(k)];
      sum[0] += static_cast<float>(p >> 24) * wk;
      sum[1] += static_cast<float>((p >> 16) & 0xFF) * wk;
      sum[2] += static_cast<float>((p >> 8) & 0xFF) * wk;
      sum[3] += static_cast<float>(p & 0xFF) * wk;
    }
    const float wj = cy.weights[static_cast<std::size_t>(j)];
    for (int c = 0; c < 4; ++c) total[c] += sum[c] * wj;
  }
  if (std::isnan(total[0])) return 0;
  const auto conv = [](float t, float hi) {
    const float r = std::round(t);
    return static_cast<std::uint32_t>(r > 0 ? (r < hi ? r : hi) : 0.0f);
  };
  const std::uint32_t a = conv(total[0], 255.0f);
  const float fa = static_cast<float>(a);
  return a << 24 | conv(total[1], fa) << 16 | conv(total[2], fa) << 8 | conv(total[3], fa);
}

void prepare_bitmap_paint(const BitmapPaint& bitmap, const PaintMatrix& object, const RenderColorTransform& ct,
                          bool high_quality, PreparedPaint& p) {
  p.kind = PreparedPaint::none;
  const std::uint32_t* pixels = nullptr;
  std::uint32_t w = 0, h = 0;
  if (const auto* lib = std::get_if<LibraryBitmapSource>(&bitmap.source)) {
    // Without a library there is no symbol to paint.
    if (!flash::asset_library_loaded()) return;
    if (const drawing::DecodedBitmap* d = drawing::library_bitmap_pixels(lib->character_id)) {
      if (d->pixels.size() >= std::uint64_t{d->width} * d->height) {
        pixels = d->pixels.data();
        w = d->width;
        h = d->height;
      }
    }
  } else if (const auto* data = std::get_if<BitmapDataSource>(&bitmap.source)) {
    const drawing::BitmapStore* s = drawing::bitmap_store_of(data->object);
    if (s != nullptr && s->disposed == 0 && s->plane.v.size() >= std::uint64_t{s->width} * s->height) {
      pixels = s->plane.v.data();
      w = s->width;
      h = s->height;
    }
  }
  if (pixels == nullptr || w == 0 || h == 0) return;
  const PaintMatrix& g = bitmap.matrix;
  const double a = object.a * g.a + object.c * g.b, b = object.b * g.a + object.d * g.b;
  const double c = object.a * g.c + object.c * g.d, d = object.b * g.c + object.d * g.d;
  const double det = a * d - b * c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  p.inverse = inverse_paint_matrix(object, g);
  const PaintMatrix i = p.inverse;
  if (!std::isfinite(i.a) || !std::isfinite(i.b) || !std::isfinite(i.c) || !std::isfinite(i.d) ||
      !std::isfinite(i.tx) || !std::isfinite(i.ty))
    return;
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
  }
  p.kind = PreparedPaint::bitmap;
  p.pixels = pixels;
  p.bitmap_width = w;
  p.bitmap_height = h;
  p.repeat = bitmap.repeat;
  p.smooth = bitmap.smooth;
  p.lanczos = selects_lanczos(p.inverse, bitmap.smooth != 0, high_quality);
  p.ct = ct;
}

void paint_bitmap_spans(const PreparedPaint& p, std::uint32_t* dst, std::int32_t n, std::int32_t x0, std::int32_t y,
                        const float* coverage, std::uint8_t blend) {
  if (p.pixels == nullptr) return;
  const PaintMatrix& m = p.inverse;
  const TransformClass cls = classify_transform(p.ct);
  const double yc = y + 0.5;
  const bool repeat = p.repeat != 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (!(coverage[i] > 0.0f)) continue;
    const double xc = static_cast<double>(x0) + i + 0.5;
    const double u = m.a * xc + m.c * yc + m.tx, v = m.b * xc + m.d * yc + m.ty;
    const std::uint32_t s =
        p.lanczos != 0   ? sample_fill_lanczos(p.pixels, p.bitmap_width, p.bitmap_height, repeat, u, v)
        : p.smooth != 0 ? sample_fill_bilinear(p.pixels, p.bitmap_width, p.bitmap_height, repeat, u, v)
                        : sample_fill_nearest(p.pixels, p.bitmap_width, p.bitmap_height, repeat, u, v);
    const std::uint32_t src = transform_pixel(s, p.ct, cls);
    if (blend == kBlendNormal && coverage[i] >= 1.0f && pixel_alpha(src) == 255)
      dst[i] = src;
    else
      composite_pixel(dst + i, src, coverage[i], blend);
  }
}

}  // namespace orv::render
