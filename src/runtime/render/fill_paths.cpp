/*
 * Turns shapes and rectangles into device-space edges with a prepared paint and sends them one of
 * four ways: their bounds into a leaf box, their arguments into a recording, their edges into the
 * vector fill list, or their pixels through the rasteriser. The modes are tested in that order,
 * and the first two return before any edge is built. A fill's edges go into scratch lists on the
 * context, so they are rasterised or copied out before the next path overwrites them. The cull
 * boxes given to callers come from the same helpers as the drawing, so the two must change
 * together.
 */
#include "runtime/render/fill_paths.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "runtime/flash/geometry.h"
#include "runtime/render/paint.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/profile.h"
#include "runtime/render/raster.h"
#include "runtime/render/stroke.h"

namespace orv::render {

namespace {

// The device box of the shape, widened by the largest device half-extent of its strokes.
PixelBounds device_cull_box(const RenderShape& shape, const Matrix& m, double sx, double sy, double pixel_scale) {
  const ShapeBounds& b = shape.bounds;
  if (b.empty()) return {};
  // All four corners are mapped, since under a rotation any of them can be the extreme one: with a
  // = 0, b = 1, c = -1, d = 0 the corner (10, 20) lands on (-20, 10). A NaN coordinate is skipped
  // for its own axis only.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  const double xs[] = {b.x_min, b.x_max}, ys[] = {b.y_min, b.y_max};
  for (double x : xs)
    for (double y : ys) {
      const double dx = m.a * x + m.c * y + m.tx, dy = m.b * x + m.d * y + m.ty;
      if (!std::isnan(dx)) x0 = std::min(x0, dx), x1 = std::max(x1, dx);
      if (!std::isnan(dy)) y0 = std::min(y0, dy), y1 = std::max(y1, dy);
    }
  // A stroke that follows one scale only keeps its width under that scale, which can exceed
  // pixel_scale: the margin takes the larger of both, so no band that the stroke reaches culls it.
  double margin = shape.stroke_margin * pixel_scale;
  if (shape.one_scale_margin > 0) {
    margin = std::max(margin, shape.one_scale_margin * std::max(sx, sy));
  } else if (shape.one_scale_margin < 0) {
    // A negative one_scale_margin holds no usable size, so the strokes are walked here and the
    // widest reach is taken.
    for (const RenderPath& path : shape.paths)
      if (const auto* stroke = std::get_if<StrokePath>(&path)) {
        const StrokeStyle& st = stroke->style;
        if (st.scale_x == st.scale_y) continue;
        const double m_ = st.join == StrokeStyle::miter_join ? std::max(st.miter_limit, 1.0) : 1.0;
        // Half the width, at least half a unit, times the miter reach and the square root of 2.
        // Width 4 with miter limit 3 gives 4 * 0.5 * 3 * 1.4142 = 8.49; at sx = 2, sy = 1 the
        // margin is 16.97, and 18.97 after the two pixels added below.
        const double e = std::max(st.width, 1.0) * 0.5 * m_ * 1.4142135623730951;
        margin = std::max(margin, e * std::max(sx, sy));
      }
  }
  // The in_rows shortcut in fill_shape counts on this slack.
  margin += 2;
  return rect_to_pixel_bounds(x0 - margin, y0 - margin, x1 + margin, y1 + margin);
}

RenderPhase fill_phase(const PreparedPaint& p) {
  return p.kind == PreparedPaint::gradient ? RenderPhase::fill_gradient
         : p.kind == PreparedPaint::bitmap ? RenderPhase::fill_bitmap
                                           : RenderPhase::fill_solid;
}

// Flattens the fill's segments into device edges in ctx.raster.fill_edges, replacing what was
// there. Culling looks at rows only: a segment wholly above or below the clip crosses none of its
// rows, while one to the left still counts towards the winding of the pixels on its right and must
// stay.
void build_fill(RenderContext& ctx, const FillPath& fill, const Matrix& m, const TargetView& target, bool cull) {
  RasterScratch& s = ctx.raster;
  s.fill_edges.clear();
  for (const PathSegment& seg : fill.segments) {
    const YRange r = segment_y_range(seg, m);
    // One pixel of slack on both sides: with clip rows 100 to 200, a segment ending at y = 98.5 is
    // dropped and one ending at 99.5 is kept.
    if (cull && (r.max < static_cast<float>(target.clip_y0) - 1 || r.min > static_cast<float>(target.clip_y1) + 1)) continue;
    s.points.clear();
    // The start point goes in first because neighbouring points are paired into edges below; three
    // points make two edges.
    s.points.push_back(map_point(m, seg.p0));
    flatten_segment(seg, m, s.points);
    for (std::size_t i = 1; i < s.points.size(); ++i) {
      const RasterPoint a = s.points[i - 1], b = s.points[i];
      if (a.x != b.x || a.y != b.y) s.fill_edges.edges.push_back({a.x, a.y, b.x, b.y});
    }
  }
}

// The sides of the box the rasteriser may touch for the rectangle's quad: its mapped corners'
// box grown by 2; a corner that is not finite leaves nothing to tell.
struct RectSides {
  std::int64_t x0, y0, x1, y1;
};
// Under the identity, a 10 x 5 rectangle at (0.5, 0.5) spans x 0.5..10.5 and y 0.5..5.5, which
// gives the sides -2, -2, 13, 8.
std::optional<RectSides> rect_sides(const Matrix& m, const RectGeometry& r) {
  const RasterPoint c[] = {map_point(m, {r.x, r.y}), map_point(m, {r.x + r.w, r.y}), map_point(m, {r.x + r.w, r.y + r.h}),
                           map_point(m, {r.x, r.y + r.h})};
  float x0 = c[0].x, y0 = c[0].y, x1 = c[0].x, y1 = c[0].y;
  for (const RasterPoint& p : c) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  // The clamp keeps the sides, even after the growth by 2, within 32 bits; rect_cull_box narrows
  // them without another check.
  const auto side = [](double v) { return static_cast<std::int64_t>(std::clamp(v, -1e9, 1e9)); };
  return RectSides{side(std::floor(x0)) - 2, side(std::floor(y0)) - 2, side(std::ceil(x1)) + 2, side(std::ceil(y1)) + 2};
}

void add_rect_box(LeafBox& box, const Matrix& m, const RectGeometry& r) {
  if (const std::optional<RectSides> s = rect_sides(m, r)) {
    box.add(s->x0, s->y0, s->x1, s->y1);
  } else {
    // With no finite box to add, the leaf box is marked as covering everything rather than left
    // too small.
    box.everything = true;
  }
}

PixelBounds clip_of(const TargetView& t) { return {t.clip_x0, t.clip_y0, t.clip_x1, t.clip_y1}; }

// Looks at fills and strokes alike and stops at the first bitmap paint that reads a
// BitmapDataSource, since one is enough to mark a recording incomplete.
bool reads_bitmap_data(const RenderShape& shape) {
  for (const RenderPath& path : shape.paths) {
    const Paint& paint = std::holds_alternative<FillPath>(path) ? std::get<FillPath>(path).paint : std::get<StrokePath>(path).style.paint;
    if (const auto* bm = std::get_if<BitmapPaint>(&paint); bm != nullptr && std::holds_alternative<BitmapDataSource>(bm->source))
      return true;
  }
  return false;
}

// Copies the edges, because the list is scratch that the next path refills, and takes over the
// paint. ctx.vector_fills must be present.
void collect(RenderContext& ctx, const EdgeList& list, PreparedPaint&& paint, const TargetView& target, std::uint8_t rule) {
  ctx.vector_fills->push_back({list.edges, std::move(paint), clip_of(target), rule});
}

// The common body of both fill_paths forms. `shared` is null for a cached shape; otherwise it
// points to the caller's pointer, which is copied only when recording.
void fill_shape(RenderContext& ctx, const RenderShape& shape, const std::shared_ptr<const RenderShape>* shared,
                const Matrix& m, const RenderColorTransform& ct, std::int32_t override_set, std::uint32_t override_color,
                const TargetView& target) {
  // Measuring comes before recording, so a context with a leaf box neither records nor draws. The
  // box is added whole, without regard to the target's clip.
  if (ctx.leaf_box != nullptr) {
    const PixelBounds box = shape_cull_box(shape, m, ctx.pixel_scale);
    ctx.leaf_box->add(box.x0, box.y0, box.x1, box.y1);
    return;
  }
  if (ctx.recording) {
    if (reads_bitmap_data(shape)) ctx.recording->recording_incomplete |= 1;
    // Made in its place: a moved item would pass its shape count through a variant move.
    ShapeDrawItem& item = std::get<ShapeDrawItem>(ctx.recording->draw_items.emplace_back(std::in_place_type<ShapeDrawItem>));
    item.shared = shared != nullptr ? 1 : 0;
    item.shape = &shape;
    // Without this count the item has only the raw pointer, so a shape passed by reference must
    // outlive the recording.
    if (shared != nullptr) item.hold = *shared;
    item.override_set = override_set;
    item.override_color = override_color;
    item.matrix = m;
    item.ct = ct;
    item.bounds = clip_of(target);
    return;
  }
  const bool collecting = ctx.vector_fills.has_value();
  const double sx = flash::careful_hypot(m.a, m.b), sy = flash::careful_hypot(m.c, m.d);
  const PixelBounds box = device_cull_box(shape, m, sx, sy, ctx.pixel_scale);
  // The boxes are half-open: a shape box ending at x = 10 and a clip starting at x = 10 give 10 >=
  // 10 and do not meet.
  if (std::max(box.x0, target.clip_x0) >= std::min(box.x1, target.clip_x1) ||
      std::max(box.y0, target.clip_y0) >= std::min(box.y1, target.clip_y1))
    return;
  // A shape whose box lies within the target's rows has no segment to cull: every point of its
  // paths lies in the box, which is grown by more than a float's rounding there.
  const bool in_rows = box.y0 >= target.clip_y0 && box.y1 <= target.clip_y1;
  // Ends after the loop, so the fill and stroke phases timed inside lie within it.
  const PhaseStart geom = begin_phase();
  for (const RenderPath& path : shape.paths) {
    const bool is_fill = std::holds_alternative<FillPath>(path);
    const Paint& paint = is_fill ? std::get<FillPath>(path).paint : std::get<StrokePath>(path).style.paint;
    // Only the raster form is given the target's pixels; a collected paint is prepared without
    // them.
    PreparedPaint prepared = collecting ? prepare_vector_paint(ctx.mask_mode, paint, m, ct, override_set != 0, override_color)
                                        : prepare_paint(ctx.mask_mode, ctx.high_quality, paint, m, ct, override_set != 0, override_color,
                                                        target.pixels, target.length);
    // A paint that draws nothing is dropped before any of its geometry is built.
    if (prepared.kind == PreparedPaint::none) continue;
    if (is_fill) {
      const FillPath& fill = std::get<FillPath>(path);
      // The GPU renderer draws the whole fill itself, so its segments are not culled.
      build_fill(ctx, fill, m, target, !collecting && !in_rows);
      if (collecting) {
        // A fill whose segments all shrink to points leaves no edges and adds no entry.
        if (!ctx.raster.fill_edges.edges.empty()) collect(ctx, ctx.raster.fill_edges, std::move(prepared), target, fill.nonzero ? 1 : 0);
        continue;
      }
      const PhaseStart t = begin_phase();
      // The 0 goes with fill_edges, as the 1 does with stroke_edges in the stroke branch.
      rasterize_edges(ctx, 0, fill.nonzero ? kNonZero : kEvenOdd, prepared, target, kBlendNormal);
      end_phase(fill_phase(prepared), t);
    } else {
      build_stroke(ctx, std::get<StrokePath>(path), m, sx, sy, target, !in_rows);
      if (collecting) {
        if (!ctx.raster.stroke_edges.edges.empty()) collect(ctx, ctx.raster.stroke_edges, std::move(prepared), target, 1);
        continue;
      }
      const PhaseStart t = begin_phase();
      // Strokes use the non-zero rule because the pieces of an outline may overlap; under even-odd
      // the overlaps would become holes.
      rasterize_edges(ctx, 1, kNonZero, prepared, target, kBlendNormal);
      end_phase(RenderPhase::stroke, t);
    }
  }
  end_phase(RenderPhase::geom, geom);
}

}  // namespace

// Takes both axis scales from the matrix as fill_shape does, so a caller gets the very box that
// the drawing is culled by.
PixelBounds shape_cull_box(const RenderShape& shape, const Matrix& m, double pixel_scale) {
  return device_cull_box(shape, m, flash::careful_hypot(m.a, m.b), flash::careful_hypot(m.c, m.d), pixel_scale);
}

void fill_paths(RenderContext& ctx, const RenderShape& shape, const Matrix& m, const RenderColorTransform& ct,
                std::int32_t override_set, std::uint32_t override_color, const TargetView& target) {
  fill_shape(ctx, shape, nullptr, m, ct, override_set, override_color, target);
}

void fill_paths(RenderContext& ctx, const std::shared_ptr<const RenderShape>& shape, const Matrix& m,
                const RenderColorTransform& ct, std::int32_t override_set, std::uint32_t override_color,
                const TargetView& target) {
  // A null shape does nothing in any mode; it adds neither a recorded item nor a leaf box.
  if (shape == nullptr) return;
  fill_shape(ctx, *shape, &shape, m, ct, override_set, override_color, target);
}

std::optional<PixelBounds> rect_cull_box(const RectGeometry& rect, const RectGeometry* inner, const Matrix& m) {
  std::optional<RectSides> s = rect_sides(m, rect);
  if (!s) return std::nullopt;
  if (inner != nullptr) {
    const std::optional<RectSides> i = rect_sides(m, *inner);
    if (!i) return std::nullopt;
    // The union is needed because the inner rectangle may stick out of the outer one, and under
    // even-odd the part outside is painted too.
    s = RectSides{std::min(s->x0, i->x0), std::min(s->y0, i->y0), std::max(s->x1, i->x1), std::max(s->y1, i->y1)};
  }
  return PixelBounds{static_cast<std::int32_t>(s->x0), static_cast<std::int32_t>(s->y0), static_cast<std::int32_t>(s->x1),
                     static_cast<std::int32_t>(s->y1)};
}

// Follows the same order of modes as fill_shape, but tests no cull box of its own before building
// edges.
void fill_rect(RenderContext& ctx, const RectGeometry& rect, const RectGeometry* inner, std::uint32_t color,
               const Matrix& m, const RenderColorTransform& ct, const TargetView& target) {
  if (ctx.leaf_box != nullptr) {
    add_rect_box(*ctx.leaf_box, m, rect);
    if (inner != nullptr) add_rect_box(*ctx.leaf_box, m, *inner);
    return;
  }
  if (ctx.recording) {
    RectDrawItem& item = std::get<RectDrawItem>(ctx.recording->draw_items.emplace_back(std::in_place_type<RectDrawItem>));
    item.has_inner = inner != nullptr ? 1 : 0;
    if (inner != nullptr) item.inner = *inner;
    item.rect = rect;
    item.matrix = m;
    item.ct = ct;
    item.bounds = clip_of(target);
    item.color = color;
    return;
  }
  PreparedPaint paint;
  paint.kind = PreparedPaint::solid;
  // A mask ignores both the colour and the transform and draws opaque white, so the zero test
  // below can drop only ordinary colours.
  paint.color = ctx.mask_mode ? 0xFFFFFFFFu : prepare_solid_color(color, ct);
  if (paint.color == 0) return;
  EdgeList& list = ctx.raster.fill_edges;
  list.clear();
  // Adds one closed contour; i % 4 visits corners 1, 2, 3 and 0, so the last edge returns to the
  // start. Repeated corners add no edge: a zero-width rectangle keeps two opposite edges on the
  // same line, which enclose nothing.
  const auto add = [&](const RectGeometry& r) {
    const RasterPoint c[] = {map_point(m, {r.x, r.y}), map_point(m, {r.x + r.w, r.y}), map_point(m, {r.x + r.w, r.y + r.h}),
                             map_point(m, {r.x, r.y + r.h})};
    list.start = list.current = c[0];
    list.open = true;
    for (int i = 1; i <= 4; ++i) {
      const RasterPoint p = c[i % 4];
      if (p.x != list.current.x || p.y != list.current.y) list.edges.push_back({list.current.x, list.current.y, p.x, p.y});
      list.current = p;
    }
  };
  add(rect);
  // Both contours share one list, so a pixel inside both is enclosed twice and even-odd leaves it
  // unpainted. The frame needs no separate subtraction.
  if (inner != nullptr) add(*inner);
  if (ctx.vector_fills) {
    collect(ctx, list, std::move(paint), target, 0);
    return;
  }
  rasterize_edges(ctx, 0, kEvenOdd, paint, target, kBlendNormal);
}

}  // namespace orv::render
