/*
 * Turns a stroke's subpaths into filled pieces in device space: a quadrilateral per segment, a
 * join at each bend and caps at open ends. build_stroke maps and flattens a subpath into the
 * context's scratch points, thins them into a second list and passes that to stroke_points, which
 * appends to the shared edge list. Pieces overlap freely, since the edges are filled as one union.
 */
#include "runtime/render/stroke.h"

#include <algorithm>
#include <cmath>

#include "runtime/render/raster.h"

namespace orv::render {

namespace {

RasterPoint operator+(RasterPoint a, RasterPoint b) { return {a.x + b.x, a.y + b.y}; }
RasterPoint operator-(RasterPoint a, RasterPoint b) { return {a.x - b.x, a.y - b.y}; }
RasterPoint operator*(RasterPoint a, float k) { return {a.x * k, a.y * k}; }

// The points must differ: equal ones give 0/0, a NaN direction.
RasterPoint unit(RasterPoint a, RasterPoint b) {
  const RasterPoint d = b - a;
  const float len = std::hypot(d.x, d.y);
  return {d.x / len, d.y / len};
}

// Fills the gap on the outer side of the bend, chosen by the sign of cross. Turning from (1,0) to
// (0,1) gives cross 1 and s -1, so a is p+(0,-h), b is p+(h,0) and the miter tip is p+(h,-h).
void add_join(EdgeList& out, RasterPoint prev, RasterPoint p, RasterPoint next, const StrokeStyle& st, float h, float ml) {
  const RasterPoint u1 = unit(prev, p), u2 = unit(p, next);
  const float cross = u1.x * u2.y - u1.y * u2.x, dot = u1.x * u2.x + u1.y * u2.y;
  // Going straight on leaves no gap; a full reversal also has cross 0 but dot below 0, and still
  // gets its join.
  if (std::fabs(cross) < 0.000001f && dot > 0) return;
  const float s = cross > 0 ? -1.0f : 1.0f;
  const RasterPoint a = p + RasterPoint{-u1.y, u1.x} * (s * h);
  const RasterPoint b = p + RasterPoint{-u2.y, u2.x} * (s * h);
  const RasterPoint tri[] = {p, a, b};
  if (st.join == StrokeStyle::round_join) {
    // Below about 10 degrees of turn a triangle stands in for the circle.
    if (dot > 0.985f)
      add_polygon(tri, 3, out);
    else
      add_circle(p.x, p.y, h, out);
    return;
  }
  if (st.join == StrokeStyle::bevel_join) {
    add_polygon(tri, 3, out);
    return;
  }
  // Cosine of half the turn; the tip lies h / c from p, so 1 / c is compared with the miter limit.
  // A right angle gives 1.414.
  const float c = std::sqrt(std::max(0.0f, (1 + dot) / 2));
  if (c <= 0.0001f || 1 / c > ml) {
    add_polygon(tri, 3, out);
    return;
  }
  RasterPoint v = ((a - p) + (b - p)) * 0.5f;
  const float len = std::max(std::hypot(v.x, v.y), 0.000001f);
  v = v * (1 / len);
  const RasterPoint quad[] = {p, a, p + v * (h / c), b};
  add_polygon(quad, 4, out);
}

// Needs at least one point, and neighbouring points that differ.
void stroke_points(EdgeList& out, std::vector<RasterPoint>& pts, const StrokeStyle& st, float h, float ml, bool closed) {
  std::size_t n = pts.size();
  // A subpath shrunk to one point leaves a dot shaped by the start cap, or nothing without a round
  // or square one.
  if (n == 1) {
    const RasterPoint p = pts[0];
    if (st.start_cap == StrokeStyle::round_cap) {
      add_circle(p.x, p.y, h, out);
    } else if (st.start_cap == StrokeStyle::square_cap) {
      const RasterPoint sq[] = {{p.x - h, p.y - h}, {p.x + h, p.y - h}, {p.x + h, p.y + h}, {p.x - h, p.y + h}};
      add_polygon(sq, 4, out);
    }
    return;
  }
  closed = closed && n >= 3;
  // A repeated first point would make a zero-length closing segment.
  if (closed && pts[n - 1] == pts[0]) --n;
  const std::size_t segments = closed ? n : n - 1;
  for (std::size_t k = 0; k < segments; ++k) {
    RasterPoint a = pts[k], b = pts[(k + 1) % n];
    const RasterPoint u = unit(a, b);
    if (!closed && k == 0 && st.start_cap == StrokeStyle::square_cap) a = a - u * h;
    if (!closed && k + 1 == segments && st.end_cap == StrokeStyle::square_cap) b = b + u * h;
    const RasterPoint nrm = RasterPoint{-u.y, u.x} * h;
    const RasterPoint quad[] = {a + nrm, b + nrm, b - nrm, a - nrm};
    add_polygon(quad, 4, out);
  }
  if (closed) {
    for (std::size_t k = 0; k < n; ++k) add_join(out, pts[(k + n - 1) % n], pts[k], pts[(k + 1) % n], st, h, ml);
    return;
  }
  for (std::size_t k = 1; k + 1 < n; ++k) add_join(out, pts[k - 1], pts[k], pts[k + 1], st, h, ml);
  if (st.start_cap == StrokeStyle::round_cap) add_circle(pts[0].x, pts[0].y, h, out);
  if (st.end_cap == StrokeStyle::round_cap) add_circle(pts[n - 1].x, pts[n - 1].y, h, out);
}

}  // namespace

float stroke_device_width(const StrokeStyle& st, double sx, double sy, double pixel_scale) {
  // Following both axes averages them: scales 2 and 4 with width 3 give 9.
  const double scale = st.scale_x && st.scale_y ? (sx + sy) / 2 : st.scale_x ? sx : st.scale_y ? sy : pixel_scale;
  const float v = static_cast<float>(scale * st.width);
  return std::isnan(v) ? 1.0f : std::max(1.0f, v);
}

void build_stroke(RenderContext& ctx, const StrokePath& stroke, const Matrix& m, double sx, double sy,
                  const TargetView& target, bool cull) {
  RasterScratch& s = ctx.raster;
  const StrokeStyle& st = stroke.style;
  const float v = stroke_device_width(st, sx, sy, ctx.pixel_scale);
  const float h = v / 2;
  const float ml = std::max(static_cast<float>(st.miter_limit), 1.0f);
  // Outreaches the longest miter, h * ml: width 4 and limit 3 reach 6 pixels, against a margin of
  // 14.
  const float margin = st.join == StrokeStyle::miter_join ? v * std::max(static_cast<float>(st.miter_limit), 1.5f) + 2 : v * 1.5f + 2;
  s.stroke_edges.clear();
  for (const auto& subpath : stroke.subpaths) {
    if (subpath.empty()) continue;
    if (cull) {
      float y_min = INFINITY, y_max = -INFINITY;
      for (const PathSegment& seg : subpath) {
        const YRange r = segment_y_range(seg, m);
        y_min = std::min(y_min, r.min);
        y_max = std::max(y_max, r.max);
      }
      if (y_max < target.clip_y0 - margin || y_min > target.clip_y1 + margin) continue;
    }
    s.points.clear();
    s.points.push_back(map_point(m, subpath.front().p0));
    for (const PathSegment& seg : subpath) flatten_segment(seg, m, s.points);
    const RasterPoint first = s.points.front(), last = s.points.back();
    const bool closed = std::fabs(first.x - last.x) < 0.001f && std::fabs(first.y - last.y) < 0.001f && s.points.size() >= 3;
    s.kept.clear();
    // Compares with the last point kept, so a run of tiny steps still adds up to a new point.
    for (const RasterPoint& p : s.points)
      if (s.kept.empty() || std::fabs(p.x - s.kept.back().x) > 0.0001f || std::fabs(p.y - s.kept.back().y) > 0.0001f)
        s.kept.push_back(p);
    stroke_points(s.stroke_edges, s.kept, st, h, ml, closed);
  }
}

}  // namespace orv::render
