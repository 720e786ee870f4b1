// Drawing with a context in steady use makes no allocation: polygons, curves, strokes, gradients
// and rectangle frames, once the context's scratch has grown. Every block of the process
// allocator is counted per thread (support/allocation_counter.h).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/render/fill_paths.h"
#include "runtime/render/render_context.h"
#include "runtime/render/shape.h"
#include "support/allocation_counter.h"

namespace orv::render {
namespace {

PathSegment segment(std::uint8_t kind, PathPoint p0, PathPoint p1, PathPoint p2 = {}) {
  PathSegment s;
  s.kind = kind;
  s.p0 = p0;
  s.p1 = p1;
  s.p2 = p2;
  return s;
}

// Closed outlines of n corners around (cx, cy); curved ones bend every side.
std::vector<PathSegment> outline(double cx, double cy, double r, int n, bool curved) {
  std::vector<PathSegment> out;
  for (int k = 0; k < n; ++k) {
    const PathPoint a{cx + r * ((k * 7) % 5 - 2) / 2.0, cy + r * ((k * 3) % 5 - 2) / 2.0};
    const PathPoint b{cx + r * (((k + 1) % n * 7) % 5 - 2) / 2.0, cy + r * (((k + 1) % n * 3) % 5 - 2) / 2.0};
    out.push_back(curved ? segment(PathSegment::quadratic, a, {cx, cy - r}, b) : segment(PathSegment::line, a, b));
  }
  return out;
}

RenderShape test_shape() {
  RenderShape shape;
  for (int i = 0; i < 30; ++i) {
    FillPath f;
    f.segments = outline(20 + i * 5, 20 + (i * 37) % 150, 10 + i, 5 + i % 6, i % 2 == 1);
    f.nonzero = static_cast<std::uint8_t>(i % 3 == 0);
    if (i % 5 == 4) {
      GradientPaint g;
      g.stops = {{0, 0xFFFF0000u}, {128, 0x8000FF00u}, {255, 0xFF0000FFu}};
      g.matrix = {0.05, 0, 0, 0.05, 100, 100};
      g.kind = i % 10 == 9 ? 1 : 0;
      g.focal = i % 20 == 19 ? 0.5 : 0;
      g.spread = static_cast<std::uint8_t>(i % 3);
      g.interpolation = static_cast<std::uint8_t>(i % 2);
      f.paint = g;
    } else {
      f.paint = SolidPaint{0xC0336699u + static_cast<std::uint32_t>(i)};
    }
    shape.paths.emplace_back(std::move(f));
  }
  for (int i = 0; i < 20; ++i) {
    StrokePath s;
    s.style.width = 3;
    s.style.join = static_cast<std::uint8_t>(i % 3);
    s.style.start_cap = s.style.end_cap = static_cast<std::uint8_t>(i % 3);
    s.style.miter_limit = 3;
    s.style.paint = SolidPaint{0xFF000000u};
    s.subpaths.push_back(outline(30 + i * 7, 40 + (i * 53) % 120, 8 + i, 4 + i % 5, i % 2 == 0));
    s.subpaths.back().pop_back();  // open
    shape.paths.emplace_back(std::move(s));
  }
  // Rectangles on whole pixels: whole pieces over repeated rows, with a row-free gradient's
  // colours kept for the fill, and an opaque solid.
  for (int i = 0; i < 2; ++i) {
    const PathPoint c[] = {{5, 5.0 + 90 * i}, {200, 5.0 + 90 * i}, {200, 80.0 + 90 * i}, {5, 80.0 + 90 * i}};
    FillPath f;
    for (int k = 0; k < 4; ++k) f.segments.push_back(segment(PathSegment::line, c[k], c[(k + 1) % 4]));
    if (i == 0) {
      GradientPaint g;
      g.stops = {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}};
      g.matrix = {0.1, 0, 0, 0.1, 100, 0};
      f.paint = g;
    } else {
      f.paint = SolidPaint{0xFF336699u};
    }
    shape.paths.emplace_back(std::move(f));
  }
  const PathExtent e = path_bounds(shape.paths);
  shape.bounds = e.bounds;
  shape.stroke_margin = e.stroke_margin;
  return shape;
}

TEST(FillAllocations, ASteadyContextDrawsWithoutAllocating) {
  // The counter counts: one allocation on this thread is seen.
  const std::uint64_t seen = orv::test::thread_allocations();
  auto probe = std::make_unique<int>(1);
  ASSERT_GT(orv::test::thread_allocations(), seen);

  const RenderShape shape = test_shape();
  constexpr int w = 240, h = 200;
  std::vector<std::uint32_t> plane(w * h, 0xFFFFFFFFu);
  const TargetView whole{plane.data(), plane.size(), 0, 0, w, h, w, 0, 0};
  const TargetView band{plane.data() + 50 * w, static_cast<std::uint64_t>(60 * w), 0, 50, w, 110, w, 0, 50};
  const RectGeometry outer{10, 10, 100, 50}, inner{11, 11, 98, 48};
  RenderContext ctx;
  const auto draw = [&] {
    fill_paths(ctx, shape, {1, 0, 0, 1, 0, 0}, {}, 0, 0, whole);
    fill_paths(ctx, shape, {0.8, 0.3, -0.3, 0.8, 40, 10}, {}, 0, 0, band);
    fill_paths(ctx, shape, {1, 0, 0, 1, 5, 5}, {}, 1, 0xFF00FF00u, whole);
    fill_rect(ctx, outer, &inner, 0xFF102030u, {2, 0, 0, 2, 0, 0}, {}, whole);
  };
  draw();  // the scratch grows to what these draws need
  const std::uint64_t before = orv::test::thread_allocations();
  for (int i = 0; i < 3; ++i) draw();
  EXPECT_EQ(orv::test::thread_allocations() - before, 0u);
  int drawn = 0;
  for (std::uint32_t p : plane) drawn += p != 0xFFFFFFFFu;
  EXPECT_GT(drawn, w * h / 4);
}

}  // namespace
}  // namespace orv::render
