// Strokes against exact areas and on their edge lists; fill_paths' culling and banding;
// fill_rect frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "path_fixtures.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/profile.h"
#include "runtime/render/raster.h"
#include "runtime/render/stroke.h"

namespace orv::render {
namespace {

constexpr auto line = testing::line_segment;


// Both ends get the same cap. The limit matters only to the miter joins below, so the calls with
// round joins leave it at 0.
StrokePath make_stroke(std::vector<std::vector<PathSegment>> subpaths, double width, std::uint8_t join, std::uint8_t cap,
                       double limit = 0) {
  StrokePath p;
  p.style.width = width;
  p.style.join = join;
  p.style.start_cap = p.style.end_cap = cap;
  p.style.miter_limit = limit;
  p.style.paint = SolidPaint{0xFF000000};
  p.subpaths = std::move(subpaths);
  return p;
}

// It has no pixels and a stride of 0, so it may only go to code that reads its box. Here that is
// build_stroke; drawing into it would write through null.
const TargetView kWide{nullptr, 0, -1000, -1000, 1000, 1000, 0, 0, 0};

// Summed coverage of the stroke's edge list.
double stroke_area(RenderContext& ctx, const StrokePath& stroke, const Matrix& m = {}) {
  // The edges are left in ctx.raster.stroke_edges, where scan_convert reads them below, so the two
  // calls must share one context.
  build_stroke(ctx, stroke, m, 1, 1, kWide);
  double sum = 0;
  // The lambda captures nothing so that it can serve as a plain function pointer; the sum is
  // reached through self instead.
  CoverageSink sink{[](void* self, std::int32_t, std::int32_t, const float* c, std::int32_t n) {
                      for (std::int32_t i = 0; i < n; ++i) *static_cast<double*>(self) += c[i];
                    },
                    &sum};
  // Under the nonzero rule, places where the pieces of a stroke overlap count once, so the sum can
  // be compared with the area of the outline.
  scan_convert(ctx.raster, ctx.raster.stroke_edges.edges, kNonZero, {-1000, -1000, 1000, 1000}, sink);
  return sum;
}

TEST(StrokeArea, AgreesWithExactAreas) {
  RenderContext ctx;
  const std::vector<PathSegment> square = {line(0, 0, 100, 0), line(100, 0, 100, 100), line(100, 100, 0, 100),
                                           line(0, 100, 0, 0)};
  // Width 4 puts 2 on each side of the line: outer side 104, inner side 96, area 10816 - 9216 =
  // 1600. The path is closed, so the round cap adds nothing.
  EXPECT_NEAR(stroke_area(ctx, make_stroke({square}, 4, StrokeStyle::miter_join, StrokeStyle::round_cap, 3)),
              104.0 * 104 - 96.0 * 96, 1e-3);
  const double len = 50, v = 6;
  // Square caps add half the width at each end, so the area is 56 * 6 = 336; without caps it is 50
  // * 6 = 300.
  EXPECT_NEAR(stroke_area(ctx, make_stroke({{line(10, 20, 10 + len, 20)}}, v, StrokeStyle::round_join, StrokeStyle::square_cap)),
              (len + v) * v, 1e-3);
  EXPECT_NEAR(stroke_area(ctx, make_stroke({{line(10, 20, 10 + len, 20)}}, v, StrokeStyle::round_join, StrokeStyle::no_cap)),
              len * v, 1e-3);
  // Round caps are polygons, so the expected area uses the polygon with the same number of points
  // and not pi * r * r. The halves beyond the two ends together make one polygon, hence a single
  // ngon and a relative tolerance.
  const double n = circle_point_count(static_cast<float>(v / 2));
  const double ngon = 0.5 * n * (v / 2) * (v / 2) * std::sin(2 * std::numbers::pi / n);
  EXPECT_NEAR(stroke_area(ctx, make_stroke({{line(10, 20, 10 + len, 20)}}, v, StrokeStyle::round_join, StrokeStyle::round_cap)),
              len * v + ngon, 0.005 * (len * v + ngon));
}

TEST(StrokeEdges, PiecesOfCapsJoinsAndDots) {
  RenderContext ctx;
  // All calls share ctx, so the counts hold only if build_stroke starts its edge list afresh each
  // time.
  const auto edges_of = [&](const StrokePath& s, const Matrix& m = {}, double sx = 1, double sy = 1) {
    build_stroke(ctx, s, m, sx, sy, kWide);
    return ctx.raster.stroke_edges.edges.size();
  };
  // One quadrilateral and two circles of radius 2 (16 points each).
  EXPECT_EQ(edges_of(make_stroke({{line(0, 0, 10, 0)}}, 4, StrokeStyle::round_join, StrokeStyle::round_cap)), 4u + 16 + 16);
  EXPECT_EQ(edges_of(make_stroke({{line(0, 0, 10, 0)}}, 4, StrokeStyle::round_join, StrokeStyle::no_cap)), 4u);
  // Dots.
  const std::vector<PathSegment> dot = {line(5, 5, 5.00005, 5)};
  // A length of 0.00005 counts as a point: there is no body quadrilateral, and one cap shape is
  // drawn instead of two. With no cap nothing is left.
  EXPECT_EQ(edges_of(make_stroke({dot}, 4, StrokeStyle::round_join, StrokeStyle::round_cap)), 16u);
  EXPECT_EQ(edges_of(make_stroke({dot}, 4, StrokeStyle::round_join, StrokeStyle::square_cap)), 4u);
  EXPECT_EQ(edges_of(make_stroke({dot}, 4, StrokeStyle::round_join, StrokeStyle::no_cap)), 0u);
  // A closed square: four sides and four corner pieces (quadrilaterals under limit 3, triangles
  // under 1.2).
  const std::vector<PathSegment> square = {line(0, 0, 10, 0), line(10, 0, 10, 10), line(10, 10, 0, 10), line(0, 10, 0, 0)};
  // A right angle needs a miter ratio of about 1.41. Limit 3 allows it, giving 4 * 4 corner edges;
  // limit 1.2 does not, giving 4 * 3.
  EXPECT_EQ(edges_of(make_stroke({square}, 2, StrokeStyle::miter_join, StrokeStyle::round_cap, 3)), 16u + 16);
  EXPECT_EQ(edges_of(make_stroke({square}, 2, StrokeStyle::miter_join, StrokeStyle::round_cap, 1.2)), 16u + 12);
  // A slight turn with a round join is a triangle, not a circle.
  const std::vector<PathSegment> bend = {line(0, 0, 10, 0), line(10, 0, 20, 1)};
  // Two segments give 8 edges, and the turn of about 6 degrees adds 3.
  EXPECT_EQ(edges_of(make_stroke({bend}, 4, StrokeStyle::round_join, StrokeStyle::no_cap)), 8u + 3);
  // Widths 0, and 2 under scale 0.25, are one pixel wide.
  StrokeStyle hair;
  hair.width = 0;
  EXPECT_EQ(stroke_device_width(hair, 1, 1, 1), 1.0f);
  // 2 * 0.25 is 0.5, which is raised to 1.
  hair.width = 2;
  EXPECT_EQ(stroke_device_width(hair, 0.25, 0.25, 1), 1.0f);
  // NaN compares false with everything, so the minimum has to catch it too.
  hair.width = NAN;
  EXPECT_EQ(stroke_device_width(hair, 1, 1, 1), 1.0f);
}

// The bounds and margins are taken from the stored path, since p has been moved from by then.
// Culling relies on them, so a test that changes the paths afterwards must renew them.
RenderShape one_path(RenderPath p) {
  RenderShape s;
  s.paths.push_back(std::move(p));
  const PathExtent e = path_bounds(s.paths);
  s.bounds = e.bounds;
  s.stroke_margin = e.stroke_margin;
  s.one_scale_margin = e.one_scale_margin;
  return s;
}

// The clock stands still because the test looks at counts and not at durations.
struct FakeTicks {
  static std::uint64_t now() { return 0; }
  static double per_us() { return 1; }
};

TEST(FillPaths, CullingBeforeTheGeometryTiming) {
  // The profile source outlives the test, so it is put back once the counts are read.
  const ProfileSource saved = profile_source();
  set_profile_source({true, FakeTicks::now, FakeTicks::per_us});
  reset_render_profile();
  FillPath f;
  f.paint = SolidPaint{0xFFFF0000};
  f.segments = {line(0, 0, 10, 0), line(10, 0, 10, 10), line(10, 10, 0, 10), line(0, 10, 0, 0)};
  const RenderShape shape = one_path(f);
  std::vector<std::uint32_t> plane(32 * 32, 0);
  const TargetView t{plane.data(), plane.size(), 0, 0, 32, 32, 32, 0, 0};
  RenderContext ctx;
  // Moved by 100, the square lies wholly outside the 32 x 32 target and must be dropped before the
  // geometry phase is counted.
  fill_paths(ctx, shape, {1, 0, 0, 1, 100, 100}, {}, 0, 0, t);
  EXPECT_EQ(thread_render_profile()[static_cast<std::size_t>(RenderPhase::geom)].count, 0);
  // Now it covers 5 to 15 on both axes, so pixel (6, 6) is inside and (4, 4) is not.
  fill_paths(ctx, shape, {1, 0, 0, 1, 5, 5}, {}, 0, 0, t);
  EXPECT_EQ(thread_render_profile()[static_cast<std::size_t>(RenderPhase::geom)].count, 1);
  EXPECT_EQ(thread_render_profile()[static_cast<std::size_t>(RenderPhase::fill_solid)].count, 1);
  set_profile_source(saved);
  EXPECT_EQ(plane[6 * 32 + 6], 0xFFFF0000u);
  EXPECT_EQ(plane[4 * 32 + 4], 0u);
  // The override colour replaces the paint.
  fill_paths(ctx, shape, {1, 0, 0, 1, 5, 5}, {}, 1, 0xFF00FF00u, t);
  EXPECT_EQ(plane[6 * 32 + 6], 0xFF00FF00u);
}

TEST(FillPaths, OneScaleStrokeIsTheSameInBands) {
  // Scales 8x in x only: its device half-width exceeds stroke_margin * pixel_scale.
  StrokePath s = make_stroke({{line(0, 2, 4, 2), line(4, 2, 4, 6)}}, 2, StrokeStyle::round_join, StrokeStyle::round_cap);
  s.style.scale_y = 0;
  const RenderShape shape = one_path(s);
  // The axes swap: (4, 2) lands at (20, 36) and (4, 6) at (52, 36). The lower run follows y 36, so
  // whatever it covers from row 40 on comes from its width alone, and too small a margin could
  // cull that band.
  const Matrix m{0, 8, 8, 0, 4, 4};  // rotated, so the x scale widens the stroke vertically
  constexpr int w = 80, h = 64;
  std::vector<std::uint32_t> whole(w * h, 0), banded(w * h, 0);
  RenderContext ctx;
  fill_paths(ctx, shape, m, {}, 0, 0, {whole.data(), whole.size(), 0, 0, w, h, w, 0, 0});
  for (int band = 0; band < 8; ++band) {
    // The data pointer and the last field move together: band 3 starts at index 24 * 80 and names
    // row 24 as its first stored row.
    const TargetView t{banded.data() + band * 8 * w, 8 * w, 0, band * 8, w, band * 8 + 8, w, 0, band * 8};
    fill_paths(ctx, shape, m, {}, 0, 0, t);
  }
  EXPECT_EQ(whole, banded);
  // The same shape without its kept margin: the culling looks through its paths instead.
  RenderShape looked = one_path(s);
  looked.one_scale_margin = -1;
  std::vector<std::uint32_t> looked_banded(w * h, 0);
  for (int band = 0; band < 8; ++band) {
    const TargetView t{looked_banded.data() + band * 8 * w, 8 * w, 0, band * 8, w, band * 8 + 8, w, 0, band * 8};
    fill_paths(ctx, looked, m, {}, 0, 0, t);
  }
  EXPECT_EQ(whole, looked_banded);
  int drawn = 0;
  // Two empty pictures would also be equal, so this makes sure that something was drawn.
  for (auto p : whole) drawn += p != 0;
  EXPECT_GT(drawn, 100);
}

TEST(FillPaths, ShapesWithinTheRowsDrawAsWithSegmentCulling) {
  // Drawn into rows 8..40 alone (nothing to cull), and with a far piece at y 200 that widens
  // the box past the rows (each segment culled by its rows): the band's pixels are the same.
  const double nan = std::nan("");
  PathSegment curve;
  curve.kind = PathSegment::quadratic;
  curve.p0 = {30, 12};
  curve.p1 = {44, 20};
  curve.p2 = {30, 28};
  FillPath fill;
  fill.paint = SolidPaint{0xFF2040C0};
  // The NaN segments are in both shapes, so the two culling routes must treat them alike.
  fill.segments = {line(3.3, 10.5, 30, 12), curve, line(30, 28, 3.3, 10.5), line(nan, nan, nan, nan), line(5, nan, 9, nan)};
  FillPath far = fill;
  far.segments = {line(2, 200, 6, 200), line(6, 200, 2, 204), line(2, 204, 2, 200)};
  StrokePath stroke = make_stroke({{line(40.5, 11, 58, 30.25), line(58, 30.25, 44, 33)}, {line(nan, nan, 50, nan)}}, 2.5,
                                  StrokeStyle::round_join, StrokeStyle::round_cap);
  StrokePath far_stroke = stroke;
  far_stroke.subpaths = {{line(40, 200, 50, 200)}};
  const std::vector<std::pair<RenderPath, RenderPath>> cases = {{fill, far}, {stroke, far_stroke}};
  constexpr int w = 64, rows = 32, y0 = 8;
  for (const auto& [path, far_path] : cases) {
    const RenderShape alone = one_path(path);
    // The margins copied from alone still hold, because the far stroke has the same style; only
    // the bounds need renewing.
    RenderShape widened = alone;
    widened.paths.push_back(far_path);
    const PathExtent e = path_bounds(widened.paths);
    widened.bounds = e.bounds;
    std::vector<std::uint32_t> a(w * rows, 0), b(w * rows, 0);
    const TargetView ta{a.data(), a.size(), 0, y0, w, y0 + rows, w, 0, y0};
    const TargetView tb{b.data(), b.size(), 0, y0, w, y0 + rows, w, 0, y0};
    RenderContext ctx;
    // The planes are not cleared between the matrices. The second drawing goes over the first in
    // both, and its fractional offset puts the edges elsewhere within the pixels.
    for (const Matrix& m : {Matrix{1, 0, 0, 1, 0, 0}, Matrix{1, 0, 0, 1, 0.37, 0.61}}) {
      fill_paths(ctx, alone, m, {}, 0, 0, ta);
      fill_paths(ctx, widened, m, {}, 0, 0, tb);
      EXPECT_EQ(a, b);
    }
    int drawn = 0;
    for (auto p : a) drawn += p != 0;
    EXPECT_GT(drawn, 40);
  }
}

TEST(FillRect, FramesAndEmptyFrames) {
  constexpr int n = 16;
  std::vector<std::uint32_t> plane(n * n, 0);
  const TargetView t{plane.data(), plane.size(), 0, 0, n, n, n, 0, 0};
  RenderContext ctx;
  // The fields are x, y, width and height: outer covers 2 to 12 and inset 3 to 11, leaving a ring
  // one pixel wide of 100 - 64 = 36 pixels.
  const RectGeometry outer{2, 2, 10, 10}, inset{3, 3, 8, 8};
  fill_rect(ctx, outer, &inset, 0xFF0000FFu, {}, {}, t);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const bool in_outer = x >= 2 && x < 12 && y >= 2 && y < 12, in_inner = x >= 3 && x < 11 && y >= 3 && y < 11;
      EXPECT_EQ(plane[y * n + x], in_outer && !in_inner ? 0xFF0000FFu : 0u) << x << "," << y;
    }
  std::vector<std::uint32_t> before = plane;
  // With the hole as large as the frame nothing remains. Red differs from the blue already there,
  // so a stray pixel would show.
  fill_rect(ctx, outer, &outer, 0xFFFF0000u, {}, {}, t);
  EXPECT_EQ(plane, before);
  // Transparent after the colour transform: nothing.
  RenderColorTransform clear;
  clear.mul_a = 0;
  // No hole is given here, so only the zero alpha keeps the rectangle from being filled.
  fill_rect(ctx, outer, nullptr, 0xFFFF0000u, {}, clear, t);
  EXPECT_EQ(plane, before);
}

}  // namespace
}  // namespace orv::render
