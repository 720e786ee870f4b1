// The rasteriser and painters against cairo drawing the same geometry into a 1088 x 612 ARGB
// image on one thread: Arg 1 is ours, Arg 0 cairo's. BM_BandCulling compares one large shape in
// 16 row bands (Arg 16) with one band (Arg 1).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/render/fill_paths.h"
#include "runtime/render/paint.h"
#include "runtime/render/shape.h"

namespace orv::render {
namespace {

constexpr int kW = 1088, kH = 612;

struct Scene {
  std::vector<std::vector<PathPoint>> polygons;  // closed outlines
  bool curves = false;
};

// A fixed seed makes the two sides draw the same 1000 outlines. Radii run from 10 to 100 pixels
// around centres inside the image, so outlines may reach past its edges or cross themselves.
Scene make_scene(bool curves) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> pos(0, 1), size(20, 200);
  Scene s;
  s.curves = curves;
  for (int i = 0; i < 1000; ++i) {
    const double cx = pos(rng) * kW, cy = pos(rng) * kH, r = size(rng) / 2;
    std::vector<PathPoint> p;
    // pos is below 1, so polygons get 5 to 10 points; curves get 8, an even number because
    // shape_of and cairo_path_of read them in pairs, which makes 4 segments.
    const int n = curves ? 8 : 5 + static_cast<int>(pos(rng) * 6);  // curves: control, anchor pairs
    for (int k = 0; k < n; ++k) p.push_back({cx + (pos(rng) * 2 - 1) * r, cy + (pos(rng) * 2 - 1) * r});
    s.polygons.push_back(std::move(p));
  }
  return s;
}

RenderShape shape_of(const Scene& s) {
  RenderShape shape;
  for (const auto& p : s.polygons) {
    FillPath f;
    f.paint = SolidPaint{0xC0336699u};
    if (s.curves) {
      for (std::size_t k = 0; k < p.size(); k += 2) {
        PathSegment seg;
        seg.kind = PathSegment::quadratic;
        // Each segment starts at the anchor of the pair before it. For k = 0 the index wraps to 7,
        // the last anchor of 8 points, so the curve closes.
        seg.p0 = p[(k + p.size() - 1) % p.size()];
        seg.p1 = p[k];
        seg.p2 = p[k + 1];
        f.segments.push_back(seg);
      }
    } else {
      for (std::size_t k = 0; k < p.size(); ++k) {
        PathSegment seg;
        seg.p0 = p[k];
        seg.p1 = p[(k + 1) % p.size()];
        f.segments.push_back(seg);
      }
    }
    shape.paths.emplace_back(std::move(f));
  }
  const PathExtent e = path_bounds(shape.paths);
  shape.bounds = e.bounds;
  return shape;
}

void cairo_path_of(cairo_t* cr, const Scene& s, const std::vector<PathPoint>& p) {
  if (s.curves) {
    cairo_move_to(cr, p.back().x, p.back().y);
    PathPoint from = p.back();
    for (std::size_t k = 0; k < p.size(); k += 2) {
      const PathPoint c = p[k], to = p[k + 1];
      // cairo has no quadratic curve, so each is raised to the equal cubic, whose control points
      // lie two thirds of the way from either end to c: from 0 over 3 to 6 gives 2 and 4.
      cairo_curve_to(cr, from.x + 2.0 / 3 * (c.x - from.x), from.y + 2.0 / 3 * (c.y - from.y), to.x + 2.0 / 3 * (c.x - to.x),
                     to.y + 2.0 / 3 * (c.y - to.y), to.x, to.y);
      from = to;
    }
  } else {
    cairo_move_to(cr, p[0].x, p[0].y);
    for (std::size_t k = 1; k < p.size(); ++k) cairo_line_to(cr, p[k].x, p[k].y);
  }
  cairo_close_path(cr);
}

// Fills into the same plane without clearing it, so a translucent colour builds up over the
// iterations, as it does on cairo's side. The shape is ready-made, so building the segments is not
// timed.
void draw_repeatedly(benchmark::State& state, const RenderShape& shape, std::vector<std::uint32_t>& plane) {
  RenderContext ctx;
  const TargetView t{plane.data(), plane.size(), 0, 0, kW, kH, kW, 0, 0};
  for (auto _ : state) fill_paths(ctx, shape, {}, {}, 0, 0, t);
}

// The surface borrows the plane's memory: the plane must outlive it and must not be resized. A row
// is 1088 * 4 = 4352 bytes, without padding.
cairo_surface_t* cairo_surface_of(std::vector<std::uint32_t>& plane) {
  return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(plane.data()), CAIRO_FORMAT_ARGB32, kW, kH,
                                             kW * 4);
}

void run_fill(benchmark::State& state, bool curves) {
  const Scene scene = make_scene(curves);
  std::vector<std::uint32_t> plane(kW * kH, 0xFFFFFFFFu);
  if (state.range(0) == 1) {
    draw_repeatedly(state, shape_of(scene), plane);
  } else {
    cairo_surface_t* surface = cairo_surface_of(plane);
    cairo_t* cr = cairo_create(surface);
    // cairo's default is the winding rule, which would also fill areas that a self-crossing
    // outline encloses twice in the same direction.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (auto _ : state)
      for (const auto& p : scene.polygons) {
        // cairo_fill clears the path, so it is built again for each polygon in each iteration and
        // its cost is part of the timing.
        cairo_path_of(cr, scene, p);
        cairo_set_source_rgba(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0xC0 / 255.0);
        cairo_fill(cr);
      }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}

void BM_FillPolygons(benchmark::State& state) { run_fill(state, false); }
BENCHMARK(BM_FillPolygons)->Arg(1)->Arg(0)->UseRealTime();
void BM_FillCurves(benchmark::State& state) { run_fill(state, true); }
BENCHMARK(BM_FillCurves)->Arg(1)->Arg(0)->UseRealTime();

// The polygons' outlines as open polylines of width 3 with round joins and caps.
void BM_Strokes(benchmark::State& state) {
  const Scene scene = make_scene(false);
  std::vector<std::uint32_t> plane(kW * kH, 0xFFFFFFFFu);
  if (state.range(0) == 1) {
    RenderShape shape;
    for (const auto& p : scene.polygons) {
      StrokePath s;
      s.style.width = 3;
      s.style.join = StrokeStyle::round_join;
      s.style.start_cap = s.style.end_cap = StrokeStyle::round_cap;
      s.style.paint = SolidPaint{0xC0336699u};
      std::vector<PathSegment> run;
      // Stops one short of the last point, so nothing joins the ends: 5 points give 4 segments and
      // two caps.
      for (std::size_t k = 0; k + 1 < p.size(); ++k) {
        PathSegment seg;
        seg.p0 = p[k];
        seg.p1 = p[k + 1];
        run.push_back(seg);
      }
      s.subpaths.push_back(std::move(run));
      shape.paths.emplace_back(std::move(s));
    }
    const PathExtent e = path_bounds(shape.paths);
    shape.bounds = e.bounds;
    // Strokes reach past the bounds of their centre lines, so the margin is kept too; shape_of
    // leaves it out because it makes fills.
    shape.stroke_margin = e.stroke_margin;
    draw_repeatedly(state, shape, plane);
  } else {
    cairo_surface_t* surface = cairo_surface_of(plane);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (auto _ : state)
      for (const auto& p : scene.polygons) {
        cairo_move_to(cr, p[0].x, p[0].y);
        for (std::size_t k = 1; k < p.size(); ++k) cairo_line_to(cr, p[k].x, p[k].y);
        cairo_set_source_rgba(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0xC0 / 255.0);
        cairo_stroke(cr);
      }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}
BENCHMARK(BM_Strokes)->Arg(1)->Arg(0)->UseRealTime();

// Arg 0/1 cairo/ours, the second argument 0 linear, 1 radial, 2 focal.
void BM_GradientFill(benchmark::State& state) {
  std::vector<std::uint32_t> plane(kW * kH, 0xFFFFFFFFu);
  const int kind = static_cast<int>(state.range(1));
  if (state.range(0) == 1) {
    GradientPaint g;
    g.stops = {{0, 0xFFFF0000u}, {128, 0xFF00FF00u}, {255, 0xFF0000FFu}};
    // Scales the gradient's 819.2 units to the 306 pixels of half the height, about 0.3735,
    // centred at (544, 306). The cairo patterns below use the same radius r of 306.
    const double s = kH / 2 / 819.2;
    g.matrix = {s, 0, 0, s, kW / 2.0, kH / 2.0};
    g.kind = kind == 0 ? 0 : 1;
    // Kind 2 is a radial gradient with its focus halfway from the centre to the rim; on cairo's
    // side that is a start circle at x = 544 + 153 = 697.
    g.focal = kind == 2 ? 0.5 : 0;
    FillPath f;
    f.paint = g;
    const PathPoint c[] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
    for (int k = 0; k < 4; ++k) {
      PathSegment seg;
      seg.p0 = c[k];
      seg.p1 = c[(k + 1) % 4];
      f.segments.push_back(seg);
    }
    RenderShape shape;
    shape.paths.emplace_back(std::move(f));
    shape.bounds = path_bounds(shape.paths).bounds;
    draw_repeatedly(state, shape, plane);
  } else {
    cairo_surface_t* surface = cairo_surface_of(plane);
    cairo_t* cr = cairo_create(surface);
    const double r = kH / 2.0;
    cairo_pattern_t* p = kind == 0   ? cairo_pattern_create_linear(kW / 2.0 - r, 0, kW / 2.0 + r, 0)
                         : kind == 1 ? cairo_pattern_create_radial(kW / 2.0, kH / 2.0, 0, kW / 2.0, kH / 2.0, r)
                                     : cairo_pattern_create_radial(kW / 2.0 + r / 2, kH / 2.0, 0, kW / 2.0, kH / 2.0, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(p, 128 / 255.0, 0, 1, 0);
    cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 1);
    cairo_set_source(cr, p);
    for (auto _ : state) {
      cairo_rectangle(cr, 0, 0, kW, kH);
      cairo_fill(cr);
    }
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}
BENCHMARK(BM_GradientFill)->ArgsProduct({{1, 0}, {0, 1, 2}})->UseRealTime();

void BM_BandCulling(benchmark::State& state) {
  Scene scene = make_scene(false);
  scene.polygons.resize(1);
  scene.polygons[0] = {{10, 5}, {1080, 40}, {900, 600}, {30, 580}, {500, 300}};
  const RenderShape shape = shape_of(scene);
  std::vector<std::uint32_t> plane(kW * kH, 0xFFFFFFFFu);
  const int bands = static_cast<int>(state.range(0));
  RenderContext ctx;
  for (auto _ : state)
    for (int b = 0; b < bands; ++b) {
      // Neighbouring bands share a rounded edge, so they leave no gap and do not overlap: with 16
      // bands of 612 rows the first ones are 0-38, 38-76 and 76-114, and the last ends at 612.
      const int y0 = kH * b / bands, y1 = kH * (b + 1) / bands;
      // The view's memory starts at the band's own first row and its length covers just that band,
      // so y0 is given both as the top and as the row the memory begins at.
      const TargetView t{plane.data() + y0 * kW, static_cast<std::uint64_t>((y1 - y0) * kW), 0, y0, kW, y1, kW, 0, y0};
      fill_paths(ctx, shape, {}, {}, 0, 0, t);
    }
}
BENCHMARK(BM_BandCulling)->Arg(16)->Arg(1)->UseRealTime();

}  // namespace
}  // namespace orv::render
