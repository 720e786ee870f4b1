/*
 * Measures, flattens and hit-tests vector paths. path_bounds gathers the box and stroke margins
 * that are stored with a shape, and shape_hit_test uses them to reject distant points before it
 * looks at any path. Fills are then tested by counting edge crossings and strokes by distance,
 * both on the line pieces flatten_quadratic appends to a shared point buffer. Since that function
 * leaves out a segment's start, callers push the start point first.
 */
#include "runtime/render/shape.h"

#include <algorithm>
#include <cmath>

#include "runtime/flash/geometry.h"

namespace orv::render {

namespace {

constexpr double sqrt2 = 1.4142135623730951;

void include_point(ShapeBounds& b, PathPoint p, double e) {
  // A point with one NaN coordinate is dropped whole, so its valid coordinate does not widen the
  // box either.
  if (std::isnan(p.x) || std::isnan(p.y)) return;
  b.x_min = std::min(b.x_min, p.x - e);
  b.y_min = std::min(b.y_min, p.y - e);
  b.x_max = std::max(b.x_max, p.x + e);
  b.y_max = std::max(b.y_max, p.y + e);
}

// Calls visit for every point the segment's kind uses.
template <typename F>
void for_each_point(const PathSegment& s, F&& visit) {
  visit(s.p0);
  visit(s.p1);
  if (s.kind >= PathSegment::quadratic) visit(s.p2);
  if (s.kind == PathSegment::cubic) visit(s.p3);
}

// Casts a ray from (x, y) towards larger x and adds 1 or -1 for each edge crossed, by its vertical
// direction. Edges are handled independently, so they may come in any order.
bool fill_contains(const FillPath& fill, double x, double y, std::vector<PathPoint>& points) {
  std::int64_t winding = 0;
  for (const PathSegment& s : fill.segments) {
    points.clear();
    points.push_back(s.p0);
    flatten_quadratic(s, points);
    for (std::size_t i = 1; i < points.size(); ++i) {
      const PathPoint a = points[i - 1], b = points[i];
      // Counts an edge only if its ends lie on different sides of y, with an end exactly at y
      // belonging to one side. Two edges meeting at y = 5, from 0 to 5 and from 5 to 10, thus
      // count once. It also skips horizontal edges, so the division below is never by zero.
      if ((y >= a.y) == (y >= b.y)) continue;
      const double xi = (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x;
      if (x < xi) winding += a.y < b.y ? 1 : -1;
    }
  }
  // Each crossing changes the sum by one in either direction, so its parity equals that of the
  // crossing count.
  return fill.nonzero ? winding != 0 : (winding & 1) != 0;
}

double segment_distance(PathPoint a, PathPoint b, double x, double y) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  // Clamping limits the nearest point to the segment itself; a zero-length segment keeps t = 0 and
  // measures to a.
  if (len2 > 0) t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0);
  if (std::isnan(t)) t = 0;
  return flash::careful_hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

bool stroke_contains(const StrokePath& stroke, double x, double y, std::vector<PathPoint>& points) {
  // Thin lines and hairlines still react within half a pixel.
  const double reach = std::max(stroke.style.width / 2, 0.5);
  for (const auto& subpath : stroke.subpaths) {
    if (subpath.empty()) continue;
    points.clear();
    points.push_back(subpath.front().p0);
    for (const PathSegment& s : subpath) flatten_quadratic(s, points);
    for (std::size_t i = 1; i < points.size(); ++i)
      if (reach >= segment_distance(points[i - 1], points[i], x, y)) return true;
  }
  return false;
}

}  // namespace

PathExtent path_bounds(const std::vector<RenderPath>& paths) {
  PathExtent out;
  for (const RenderPath& path : paths) {
    if (const auto* fill = std::get_if<FillPath>(&path)) {
      for (const PathSegment& s : fill->segments) for_each_point(s, [&](PathPoint p) { include_point(out.bounds, p, 0); });
      continue;
    }
    const auto& stroke = std::get<StrokePath>(path);
    const StrokeStyle& st = stroke.style;
    out.widest_line = std::max(out.widest_line, st.width);
    // A miter can extend past half the width by the limit. Width 4 with limit 3 gives 4 * 0.5 * 3
    // * 1.414, about 8.5.
    const double m = st.join == StrokeStyle::miter_join ? std::max(st.miter_limit, 1.0) : 1.0;
    const double e = std::max(st.width, 1.0) * 0.5 * m * sqrt2;
    const bool scales = st.scale_x && st.scale_y;
    if (!scales) out.stroke_margin = std::max(out.stroke_margin, e);
    if (st.scale_x != st.scale_y) out.one_scale_margin = std::max(out.one_scale_margin, e);
    // Strokes that do not scale both ways add only their bare points to the box; their extent is
    // reported as a margin, because its size in shape pixels depends on the display scale.
    for (const auto& subpath : stroke.subpaths)
      for (const PathSegment& s : subpath) for_each_point(s, [&](PathPoint p) { include_point(out.bounds, p, scales ? e : 0); });
  }
  return out;
}

void flatten_quadratic(const PathSegment& s, std::vector<PathPoint>& points) {
  switch (s.kind) {
    case PathSegment::quadratic:
      // Steps 1 to 7 are evaluated and the end point is then pushed exactly, so neighbouring
      // segments meet without rounding gaps. At k = 4 the weights are 0.25, 0.5 and 0.25.
      for (int k = 1; k < 8; ++k) {
        const double t = k / 8.0, u = 1 - t;
        const double w0 = u * u, w1 = 2 * t * u, w2 = t * t;
        points.push_back({w0 * s.p0.x + w1 * s.p1.x + w2 * s.p2.x, w0 * s.p0.y + w1 * s.p1.y + w2 * s.p2.y});
      }
      points.push_back(s.p2);
      return;
    case PathSegment::cubic:
      for (int k = 1; k < 8; ++k) {
        const double t = k / 8.0, u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * t * u * u, w2 = 3 * t * t * u, w3 = t * t * t;
        points.push_back({w0 * s.p0.x + w1 * s.p1.x + w2 * s.p2.x + w3 * s.p3.x,
                          w0 * s.p0.y + w1 * s.p1.y + w2 * s.p2.y + w3 * s.p3.y});
      }
      points.push_back(s.p3);
      return;
    default:
      points.push_back(s.p1);
      return;
  }
}

bool shape_hit_test(const RenderShape& shape, double x, double y) {
  const ShapeBounds& b = shape.bounds;
  if (b.empty()) return false;
  // The extra pixel covers the half-pixel minimum reach of thin strokes.
  const double g = shape.stroke_margin + 1;
  if (x < b.x_min - g || x > b.x_max + g || y < b.y_min - g || y > b.y_max + g) return false;
  std::vector<PathPoint> points;
  points.reserve(16);
  for (const RenderPath& path : shape.paths) {
    const bool hit = std::holds_alternative<FillPath>(path) ? fill_contains(std::get<FillPath>(path), x, y, points)
                                                            : stroke_contains(std::get<StrokePath>(path), x, y, points);
    if (hit) return true;
  }
  return false;
}

}  // namespace orv::render
