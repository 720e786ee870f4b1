#include "runtime/render/bitmap_leaf.h"

#include <algorithm>
#include <cmath>

#include "runtime/flash/geometry.h"
#include "runtime/render/blit.h"
#include "runtime/render/composite.h"
#include "runtime/render/device_rect.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/mips.h"
#include "runtime/render/paint_bitmap.h"

namespace orv::render {
namespace {

constexpr double kWholeTolerance = 1e-6;

bool near_integer(double v, double& r) noexcept {
  if (!std::isfinite(v)) return false;
  r = std::nearbyint(v);
  return std::fabs(v - r) <= kWholeTolerance;
}

// The clip held to the rows and columns the target's slice really has.
PixelBounds writable(const TargetView& t) noexcept {
  if (t.pixels == nullptr || t.length == 0 || t.stride <= 0) return {};
  const std::int64_t rows =
      static_cast<std::int64_t>(std::min<std::uint64_t>(t.length / static_cast<std::uint64_t>(t.stride), 1u << 30));
  const std::int64_t x0 = std::max<std::int64_t>(t.clip_x0, t.origin_x);
  const std::int64_t y0 = std::max<std::int64_t>(t.clip_y0, t.origin_y);
  const std::int64_t x1 = std::min<std::int64_t>(t.clip_x1, std::int64_t{t.origin_x} + t.stride);
  const std::int64_t y1 = std::min<std::int64_t>(t.clip_y1, std::int64_t{t.origin_y} + rows);
  if (x0 >= x1 || y0 >= y1) return {};
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
          static_cast<std::int32_t>(y1)};
}

}  // namespace

bool whole_pixel_offset(const Matrix& m, std::int32_t& ox, std::int32_t& oy) noexcept {
  double one = 0, zero_b = 0, zero_c = 0, one_d = 0, tx = 0, ty = 0;
  if (!near_integer(m.a, one) || one != 1 || !near_integer(m.d, one_d) || one_d != 1) return false;
  if (!near_integer(m.b, zero_b) || zero_b != 0 || !near_integer(m.c, zero_c) || zero_c != 0) return false;
  if (!near_integer(m.tx, tx) || !near_integer(m.ty, ty)) return false;
  if (std::fabs(tx) > 1e9 || std::fabs(ty) > 1e9) return false;
  ox = static_cast<std::int32_t>(tx);
  oy = static_cast<std::int32_t>(ty);
  return true;
}

void draw_bitmap_pixels(RenderContext& ctx, const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h,
                        bool smoothing, const Matrix& m, const RenderColorTransform& ct,
                        const TargetView& target, std::uint8_t blend) {
  if (pixels == nullptr || w == 0 || h == 0) return;
  if (ctx.mask_mode != 0) {
    fill_rect(ctx, RectGeometry{0, 0, static_cast<double>(w), static_cast<double>(h)}, nullptr, 0xFFFFFFFFu, m, ct,
              target);
    return;
  }
  if (ctx.vector_fills) return;  // the GPU renderer draws bitmaps itself
  if (ctx.recording) {
    ctx.recording->recording_incomplete |= 1;  // only stores are recorded (draw_bitmap_leaf)
    return;
  }
  std::int32_t ox = 0, oy = 0;
  if (whole_pixel_offset(m, ox, oy)) {
    blit_plane_at(pixels, std::uint64_t{w} * h, static_cast<std::int32_t>(w), 0, 0, static_cast<std::int32_t>(w),
                  static_cast<std::int32_t>(h), ox, oy, ct, target, blend);
    return;
  }
  const double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  const PixelBounds area = meet_clip(device_box(m, 0, 0, w, h, false), target);
  const PixelBounds room = writable(target);
  const std::int32_t x0 = std::max(area.x0, room.x0), x1 = std::min(area.x1, room.x1);
  const std::int32_t y0 = std::max(area.y0, room.y0), y1 = std::min(area.y1, room.y1);
  if (x0 >= x1 || y0 >= y1) return;
  const TransformClass cls = classify_transform(ct);
  const PaintMatrix inverse{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
  // A smoothed draw at half size or less samples a reduced copy made for this draw.
  const std::optional<MipSelection> mip = select_mip(pixels, std::size_t{w} * h, w, h, inverse, smoothing);
  if (mip) {
    const double rw = static_cast<double>(mip->level.width) / w, rh = static_cast<double>(mip->level.height) / h;
    // The forward matrix of the level: bitmap columns scaled by 1 / rw, rows by 1 / rh.
    const Matrix lm{m.a / rw, m.b / rw, m.c / rh, m.d / rh, m.tx, m.ty};
    draw_bitmap_pixels(ctx, mip->level.pixels.data(), mip->level.width, mip->level.height, true, lm, ct, target,
                       blend);
    return;
  }
  const bool lanczos = selects_lanczos(inverse, smoothing, ctx.high_quality != 0);
  const double fw = static_cast<double>(w), fh = static_cast<double>(h);
  for (std::int32_t y = y0; y < y1; ++y) {
    std::uint32_t* dst = target.at(x0, y);
    // Device pixel centre (x + 0.5, y + 0.5) to bitmap coordinates, relative to the
    // translation first so that centres landing on pixel centres do so exactly.
    const double dy = y + 0.5 - m.ty;
    for (std::int32_t x = x0; x < x1; ++x, ++dst) {
      const double dx = x + 0.5 - m.tx;
      const double u = (m.d * dx - m.c * dy) / det;
      const double v = (m.a * dy - m.b * dx) / det;
      if (!(u >= 0 && u < fw && v >= 0 && v < fh)) continue;
      const std::uint32_t s = lanczos     ? sample_fill_lanczos(pixels, w, h, false, u, v)
                             : smoothing ? sample_fill_bilinear(pixels, w, h, false, u, v)
                                         : sample_fill_nearest(pixels, w, h, false, u, v);
      const std::uint32_t p = transform_pixel(s, ct, cls);
      if (blend != kBlendNormal && blend != kBlendLayer) {
        *dst = composite_full(*dst, p, blend);
      } else if (p != 0) {
        *dst = source_over(*dst, p);
      }
    }
  }
}

Matrix snap_hires_matrix(const Matrix& m, std::uint32_t w, std::uint32_t h) noexcept {
  if (m.b != 0 || m.c != 0 || !(w * std::fabs(m.a - 1) < 0.5) || !(h * std::fabs(m.d - 1) < 0.5)) return m;
  Matrix out = m;
  out.a = 1;
  out.d = 1;
  const auto snap = [](double v) {
    const double r = std::round(v);
    return std::fabs(v - r) <= 0.001 ? r : v;
  };
  out.tx = snap(m.tx);
  out.ty = snap(m.ty);
  return out;
}

Matrix store_draw_matrix(const drawing::BitmapStore& s, const Matrix& m, bool high_quality) noexcept {
  if (!high_quality || s.hi == nullptr || !(s.hi->scale_x > 0) || !(s.hi->scale_y > 0)) return m;
  const Matrix unscale{1 / s.hi->scale_x, 0, 0, 1 / s.hi->scale_y, 0, 0};
  return snap_hires_matrix(flash::matrix_concat(m, unscale), s.hi->width, s.hi->height);
}

void draw_bitmap_leaf(RenderContext& ctx, const flash::BitmapKindData& bitmap, const Matrix& m,
                      const RenderColorTransform& ct, const TargetView& target) {
  // On a drawing thread: the store is looked up only, never flushed, realised or waited for.
  drawing::BitmapStore* s = drawing::bitmap_store_of(bitmap.bitmap_data);
  if (s == nullptr || s->disposed != 0 || s->width == 0 || s->height == 0) return;
  if (ctx.recording && ctx.mask_mode == 0 && !ctx.vector_fills) {
    std::vector<drawing::BitmapStore*>& sources = ctx.recording->bitmap_sources;
    const auto found = std::find(sources.begin(), sources.end(), s);
    const std::size_t index = static_cast<std::size_t>(found - sources.begin());
    if (found == sources.end()) sources.push_back(s);
    BitmapDrawItem item;
    item.ct = ct;
    item.matrix = store_draw_matrix(*s, m, ctx.high_quality != 0);
    item.bounds = {target.clip_x0, target.clip_y0, target.clip_x1, target.clip_y1};
    item.source_index = index;
    item.blend = kBlendNormal;
    item.smooth = bitmap.smoothing ? 1 : 0;
    ctx.recording->draw_items.emplace_back(item);
    return;
  }
  if (s->plane.v.size() < std::uint64_t{s->width} * s->height) return;
  draw_bitmap_pixels(ctx, s->plane.v.data(), s->width, s->height, bitmap.smoothing, m, ct, target);
}

}  // namespace orv::render
