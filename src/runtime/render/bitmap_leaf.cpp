/*
 * Draws a stored bitmap into a target, or records the draw for later. draw_bitmap_leaf picks the
 * source pixels (the store's own or its high-resolution backing), the rectangle worth drawing and
 * the matrix to match, and hands them to draw_bitmap_pixels. That function copies rows for a
 * whole-pixel translation, and otherwise rasterises an antialiased quad or calls itself on a
 * reduced level. The quad is built in the context's shared edge list, so one context can serve
 * only one draw at a time.
 */
#include "runtime/render/bitmap_leaf.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <vector>
#include <cmath>

#include "runtime/render/blit.h"
#include "runtime/render/composite.h"
#include "runtime/render/device_rect.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/mips.h"
#include "runtime/render/paint_bitmap.h"
#include "runtime/render/raster.h"

namespace orv::render {
namespace {

// Wide enough for rounding noise in a matrix: 2.9999999 is off by 1e-7 and counts as 3, while
// 3.00001 does not.
constexpr double kWholeTolerance = 1e-6;

// r is left alone for a non-finite v but written even when the answer is false, so it means
// something only after true.
bool near_integer(double v, double& r) noexcept {
  if (!std::isfinite(v)) return false;
  r = std::nearbyint(v);
  return std::fabs(v - r) <= kWholeTolerance;
}

// The clip held to the rows and columns the target's slice really has.
PixelBounds writable(const TargetView& t) noexcept {
  // Must come before the division below: a stride of 0 would divide by zero, and a negative one
  // would turn huge when cast to unsigned.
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

// Compares after rounding, so a scale of 1.0000005 passes as 1, while a mirror (-1) or a doubling
// (2) is whole but refused. ox and oy are written only on success.
bool whole_pixel_offset(const Matrix& m, std::int32_t& ox, std::int32_t& oy) noexcept {
  double one = 0, zero_b = 0, zero_c = 0, one_d = 0, tx = 0, ty = 0;
  if (!near_integer(m.a, one) || one != 1 || !near_integer(m.d, one_d) || one_d != 1) return false;
  if (!near_integer(m.b, zero_b) || zero_b != 0 || !near_integer(m.c, zero_c) || zero_c != 0) return false;
  if (!near_integer(m.tx, tx) || !near_integer(m.ty, ty)) return false;
  // Keeps the casts below within 32 bits; a larger shift is left to the general path.
  if (std::fabs(tx) > 1e9 || std::fabs(ty) > 1e9) return false;
  ox = static_cast<std::int32_t>(tx);
  oy = static_cast<std::int32_t>(ty);
  return true;
}

drawing::PixelRect plane_opaque_bounds(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h) noexcept {
  // An inverted box that the first row with a pixel replaces; y0 = -1 marks that none has been
  // found.
  std::int64_t x0 = w, x1 = 0, y0 = -1, y1 = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* row = pixels + std::size_t{y} * w;
    std::int64_t first = 0;
    while (first < w && row[first] == 0) ++first;
    if (first == w) continue;
    // Needs no lower limit, since the scan from the left has already found a pixel where this one
    // must stop.
    std::int64_t last = std::int64_t{w} - 1;
    while (row[last] == 0) --last;
    if (y0 < 0) y0 = y;
    y1 = std::int64_t{y} + 1;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    if (x0 == 0 && x1 == w) {
      // The widest box already: only the last row that holds a pixel is left to find.
      for (std::uint32_t r = h; r-- > y + 1;) {
        const std::uint32_t* rr = pixels + std::size_t{r} * w;
        if (std::any_of(rr, rr + w, [](std::uint32_t p) { return p != 0; })) {
          y1 = std::int64_t{r} + 1;
          break;
        }
      }
      break;
    }
  }
  if (y0 < 0) return {};
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
          static_cast<std::int32_t>(y1)};
}

// Left and top edges go down and right and bottom edges up, so the scaled rectangle covers the
// original: 3 at scale 1.5 is 4.5, giving 4 or 5.
std::int32_t scale_bitmap_edge(double v, double s, std::uint32_t limit, bool up) noexcept {
  const double e = up ? std::ceil(v * s) : std::floor(v * s);
  // Clamping would let NaN through to the integer cast, where it is undefined.
  if (std::isnan(e)) return 0;
  const double held = std::clamp(e, 0.0, static_cast<double>(limit));
  return static_cast<std::int32_t>(std::min(held, 2147483647.0));
}

Matrix snap_hires_matrix(const Matrix& m, std::uint32_t w, std::uint32_t h) noexcept {
  // Written as a negated test so that NaN also returns the matrix unchanged.
  if (!(m.b == 0 && m.c == 0 && w * std::fabs(m.a - 1) < 0.5 && h * std::fabs(m.d - 1) < 0.5)) return m;
  const auto snap = [](double t) {
    const double r = std::round(t);  // halves away from zero
    return std::fabs(t - r) <= 0.001 ? r : t;
  };
  // Looser than whole_pixel_offset: 5.0008 becomes 5 here and can then be copied by rows, while
  // 5.3 stays and is resampled.
  return Matrix{1, 0, 0, 1, snap(m.tx), snap(m.ty)};
}

const drawing::HiBacking* drawn_backing(const drawing::BitmapStore& s, bool high_quality) noexcept {
  const drawing::HiBacking* hi = s.hi.get();
  if (!high_quality || hi == nullptr || hi->width == 0 || hi->height == 0) return nullptr;
  // Multiplied in 64 bits so that a large size cannot wrap and let a short plane pass.
  if (hi->plane.v.size() < std::uint64_t{hi->width} * hi->height) return nullptr;
  return hi;
}

// a and b multiply the column and are divided by scale_x, c and d the row and by scale_y; the
// translation is in target pixels and stays. With a = d = 2 and a backing at scale 2 the scale
// becomes 1, so a whole translation copies the backing pixel for pixel.
Matrix store_draw_matrix(const drawing::BitmapStore& s, const Matrix& m, bool high_quality) noexcept {
  const drawing::HiBacking* hi = drawn_backing(s, high_quality);
  if (hi == nullptr) return m;
  const double sx = hi->scale_x, sy = hi->scale_y;
  return snap_hires_matrix(Matrix{m.a / sx, m.b / sx, m.c / sy, m.d / sy, m.tx, m.ty}, hi->width, hi->height);
}

void draw_bitmap_pixels(RenderContext& ctx, const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h,
                        const drawing::PixelRect& rect, bool smoothing, const Matrix& m,
                        const RenderColorTransform& ct, const TargetView& target, std::uint8_t blend) {
  if (pixels == nullptr || w == 0 || h == 0) return;
  const std::int32_t rx0 = std::max(rect.x0, 0), ry0 = std::max(rect.y0, 0);
  const std::int32_t rx1 = static_cast<std::int32_t>(std::min<std::int64_t>(rect.x1, w));
  const std::int32_t ry1 = static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, h));
  if (rx0 >= rx1 || ry0 >= ry1) return;
  // Fills the full w x h plane and not the narrowed rectangle, because a mask is the bitmap's box
  // whatever its pixels hold.
  if (ctx.mask_mode != 0) {
    fill_rect(ctx, RectGeometry{0, 0, static_cast<double>(w), static_cast<double>(h)}, nullptr, 0xFFFFFFFFu, m, ct,
              target);
    return;
  }
  if (ctx.vector_fills) return;  // the GPU renderer draws bitmaps itself
  if (ctx.leaf_box != nullptr) {
    // Both the whole-pixel copy and the quad stay inside the rectangle's device box.
    const PixelBounds b = device_box(m, rx0, ry0, rx1, ry1, false);
    if (!b.empty()) ctx.leaf_box->add(std::int64_t{b.x0} - 2, std::int64_t{b.y0} - 2, std::int64_t{b.x1} + 2, std::int64_t{b.y1} + 2);
    return;
  }
  if (ctx.recording) {
    // Bare pixels have no store that the recording could refer to, so the draw is flagged as not
    // captured.
    ctx.recording->recording_incomplete |= 1;  // only stores are recorded (draw_bitmap_leaf)
    return;
  }
  std::int32_t ox = 0, oy = 0;
  if (whole_pixel_offset(m, ox, oy)) {
    blit_plane_at(pixels, std::uint64_t{w} * h, static_cast<std::int32_t>(w), rx0, ry0, rx1, ry1, ox, oy, ct, target,
                  blend);
    return;
  }
  const double det = m.a * m.d - m.b * m.c;
  // A matrix that flattens the bitmap to a line or point has no inverse to sample through.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  const PixelBounds area = meet_clip(device_box(m, rx0, ry0, rx1, ry1, false), target);
  const PixelBounds room = writable(target);
  const std::int32_t x0 = std::max(area.x0, room.x0), x1 = std::min(area.x1, room.x1);
  const std::int32_t y0 = std::max(area.y0, room.y0), y1 = std::min(area.y1, room.y1);
  if (x0 >= x1 || y0 >= y1) return;
  const PaintMatrix inverse{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
  // A smoothed draw at half size or less samples a reduced copy made for this draw.
  const std::optional<MipSelection> mip = select_mip(pixels, std::size_t{w} * h, w, h, inverse, smoothing);
  if (mip) {
    // Taken from the level's real size, so odd sizes still fit: if 101 columns shrink to 50, lm
    // puts level column 50 where m puts bitmap column 101.
    const double rw = static_cast<double>(mip->level.width) / w, rh = static_cast<double>(mip->level.height) / h;
    // The forward matrix of the level: bitmap columns scaled by 1 / rw, rows by 1 / rh.
    const Matrix lm{m.a / rw, m.b / rw, m.c / rh, m.d / rh, m.tx, m.ty};
    const drawing::PixelRect lr{scale_bitmap_edge(rx0, rw, mip->level.width, false),
                                scale_bitmap_edge(ry0, rh, mip->level.height, false),
                                scale_bitmap_edge(rx1, rw, mip->level.width, true),
                                scale_bitmap_edge(ry1, rh, mip->level.height, true)};
    // mip holds the level's pixels until this call returns. At exactly half size 0.5 / 0.5 gives a
    // scale of 1, so the nested call can end in the row copy.
    draw_bitmap_pixels(ctx, mip->level.pixels.data(), mip->level.width, mip->level.height, lr, true, lm, ct, target,
                       blend);
    return;
  }
  // The rectangle's quad goes through the rasteriser, its edges antialiased, filled with the
  // bitmap paint (edge pixels extended outside the bitmap).
  PreparedPaint paint;
  paint.kind = PreparedPaint::bitmap;
  paint.pixels = pixels;
  paint.bitmap_width = w;
  paint.bitmap_height = h;
  paint.repeat = 0;
  paint.smooth = smoothing ? 1 : 0;
  paint.lanczos = selects_lanczos(inverse, smoothing, ctx.high_quality != 0) ? 1 : 0;
  paint.identity = new_paint_identity();
  // Sends (tx, ty) back to bitmap point (0, 0): with a = 2, no skew and tx = 10 the inverse is 0.5
  // and -5, so target x 14 reads column 2.
  paint.inverse = {inverse.a, inverse.b, inverse.c, inverse.d, -(inverse.a * m.tx + inverse.c * m.ty),
                   -(inverse.b * m.tx + inverse.d * m.ty)};
  paint.ct = ct;
  EdgeList& list = ctx.raster.fill_edges;
  list.clear();
  const double u0 = rx0, v0 = ry0, u1 = rx1, v1 = ry1;
  const RasterPoint corners[] = {map_point(m, {u0, v0}), map_point(m, {u1, v0}), map_point(m, {u1, v1}),
                                 map_point(m, {u0, v1})};
  list.start = list.current = corners[0];
  list.open = true;
  // The fourth step wraps to corner 0 and closes the outline; corners that land on the same point
  // add no edge.
  for (int i = 1; i <= 4; ++i) {
    const RasterPoint q = corners[i % 4];
    if (q.x != list.current.x || q.y != list.current.y) list.edges.push_back({list.current.x, list.current.y, q.x, q.y});
    list.current = q;
  }
  list.open = false;
  // A mirroring matrix reverses the quad's winding, which the nonzero rule fills all the same.
  // Layer mode draws as normal here, as RowBlitter does for the row copy.
  rasterize_edges(ctx, 0, kNonZero, paint, with_clip(target, PixelBounds{x0, y0, x1, y1}),
                  blend == kBlendLayer ? std::uint8_t{kBlendNormal} : blend);
}

void draw_bitmap_leaf(RenderContext& ctx, const flash::BitmapKindData& bitmap, const Matrix& m,
                      const RenderColorTransform& ct, const TargetView& target) {
  // On a drawing thread: the store is looked up only, never flushed, realised or waited for;
  // the preparation pass on the game thread did all three.
  drawing::BitmapStore* s = drawing::bitmap_store_of(bitmap.bitmap_data);
  if (s == nullptr || s->disposed != 0 || s->width == 0 || s->height == 0) return;
  // Mask and vector-fill draws pass by, since draw_bitmap_pixels settles both before it looks at
  // the recording.
  if (ctx.recording && ctx.mask_mode == 0 && !ctx.vector_fills) {
    std::vector<drawing::BitmapStore*>& sources = ctx.recording->bitmap_sources;
    const auto found = std::find(sources.begin(), sources.end(), s);
    // Worked out before push_back, which may invalidate found. For a new store it equals the old
    // size, the very slot push_back fills, and a store drawn twice keeps one entry.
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
  assert(s->lazy == 0 && "a bitmap reached a band before the preparation pass realised it");
  // Still guards against reading past a short plane in builds where the assert is compiled out.
  if (s->plane.v.size() < std::uint64_t{s->width} * s->height) return;
  // Opaque bounds, unless the transform adds alpha (which makes transparent pixels show).
  drawing::PixelRect bounds{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(s->width, INT32_MAX)),
                            static_cast<std::int32_t>(std::min<std::uint32_t>(s->height, INT32_MAX))};
  bool bounded = false;
  // Bounds from an older version could cut off pixels drawn since. A mask ignores them, or an
  // empty bitmap would return below without its rectangle.
  if (ct.off_a <= 0 && s->content_bounds && s->bounds_version == s->version && ctx.mask_mode == 0) {
    const drawing::PixelRect& b = *s->content_bounds;
    if (b.empty()) return;
    // Held to the plane after growing: columns 1 to 99 of a 100-wide bitmap become 0 to 100.
    bounds = {std::max(b.x0 - 2, 0), std::max(b.y0 - 2, 0), std::min(b.x1 + 2, bounds.x1),
              std::min(b.y1 + 2, bounds.y1)};
    bounded = true;
  }
  const std::uint32_t* pixels = s->plane.v.data();
  std::uint32_t w = s->width, h = s->height;
  Matrix mm = m;
  if (const drawing::HiBacking* hi = drawn_backing(*s, ctx.high_quality != 0)) {
    pixels = hi->plane.v.data();
    w = hi->width;
    h = hi->height;
    const double sx = hi->scale_x, sy = hi->scale_y;
    // Must match store_draw_matrix, or recorded and direct draws of one bitmap would land
    // differently.
    mm = snap_hires_matrix(Matrix{m.a / sx, m.b / sx, m.c / sy, m.d / sy, m.tx, m.ty}, w, h);
    if (bounded) {
      // The bounds were measured in the store's pixels: 10 to 20 becomes 20 to 40 in a backing at
      // scale 2.
      bounds = {scale_bitmap_edge(bounds.x0, sx, w, false), scale_bitmap_edge(bounds.y0, sy, h, false),
                scale_bitmap_edge(bounds.x1, sx, w, true), scale_bitmap_edge(bounds.y1, sy, h, true)};
    } else {
      bounds = {0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX)),
                static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX))};
    }
  }
  // A bitmap drawn into its own pixels is drawn from a copy taken first.
  std::vector<std::uint32_t> copy;
  const std::size_t count = std::size_t{w} * h;
  // Two ranges overlap when each starts before the other ends. Without the copy, pixels already
  // composited would be read again as source.
  if (target.pixels != nullptr && target.pixels < pixels + count && pixels < target.pixels + target.length) {
    copy.assign(pixels, pixels + count);
    pixels = copy.data();
  }
  draw_bitmap_pixels(ctx, pixels, w, h, bounds, bitmap.smoothing, mm, ct, target);
}

}  // namespace orv::render
