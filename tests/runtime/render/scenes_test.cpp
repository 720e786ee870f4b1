// Small scenes (solids, a strokes sheet, curves, gradients) drawn in row bands on 1, 2 and 8
// threads, and by cairo from the same device geometry: the band layout changes no pixel, and
// each scene agrees with cairo within the coverage tolerance (or, for gradients over whole
// pixels, within 2 per channel).
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "runtime/render/bands.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/shape.h"

namespace orv::render {
namespace {

constexpr int kW = 320, kH = 240;
constexpr double kSumTolerance = 0.002;  // of the summed coverage of each channel

PathSegment line(PathPoint a, PathPoint b) {
  PathSegment s;
  s.p0 = a;
  s.p1 = b;
  return s;
}
PathSegment quad(PathPoint a, PathPoint c, PathPoint b) {
  PathSegment s;
  s.kind = PathSegment::quadratic;
  s.p0 = a;
  s.p1 = c;
  s.p2 = b;
  return s;
}
PathSegment cubic(PathPoint a, PathPoint c1, PathPoint c2, PathPoint b) {
  PathSegment s;
  s.kind = PathSegment::cubic;
  s.p0 = a;
  s.p1 = c1;
  s.p2 = c2;
  s.p3 = b;
  return s;
}
std::vector<PathSegment> polyline(const std::vector<PathPoint>& p, bool closed) {
  std::vector<PathSegment> out;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) out.push_back(line(p[i], p[i + 1]));
  if (closed) out.push_back(line(p.back(), p.front()));
  return out;
}
std::vector<PathSegment> rect(double x0, double y0, double x1, double y1) {
  return polyline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true);
}

// One shape drawn under a matrix; cairo draws the same contours mapped to the device.
struct Item {
  RenderShape shape;
  Matrix m;
};

struct Scene {
  std::vector<Item> items;
  bool gradients = false;  // compared per channel over whole pixels
  // Added to the per-pixel bound for curves: a flattening step's chord departs from the curve by
  // up to sqrt(2) * 0.2 px, since the step rule takes the larger component of the second
  // difference, not its length; 0.283 px is 73/255 of a pixel's coverage.
  int curve_slack = 0;
};

Item item_of(std::vector<RenderPath> paths, const Matrix& m = {}) {
  Item it;
  it.shape.paths = std::move(paths);
  const PathExtent e = path_bounds(it.shape.paths);
  it.shape.bounds = e.bounds;
  it.shape.stroke_margin = e.stroke_margin;
  it.shape.widest_line = e.widest_line;
  it.m = m;
  return it;
}

FillPath fill(std::vector<PathSegment> segments, std::uint32_t argb, bool nonzero = false) {
  FillPath f;
  f.segments = std::move(segments);
  f.paint = SolidPaint{argb};
  f.nonzero = nonzero ? 1 : 0;
  return f;
}

StrokePath stroke(std::vector<std::vector<PathSegment>> runs, double width, std::uint8_t join, std::uint8_t cap,
                  double limit, std::uint32_t argb) {
  StrokePath s;
  s.style.width = width;
  s.style.join = join;
  s.style.start_cap = s.style.end_cap = cap;
  s.style.miter_limit = limit;
  s.style.paint = SolidPaint{argb};
  s.subpaths = std::move(runs);
  return s;
}

std::vector<PathSegment> concat(std::vector<PathSegment> a, const std::vector<PathSegment>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Scene solids() {
  Scene s;
  std::vector<RenderPath> p;
  p.push_back(fill(rect(10, 10, 60, 50), 0xFFFF0000u));
  p.push_back(fill(rect(70.5, 10.5, 120.5, 50.5), 0xFF00C000u));
  // A pentagram: even-odd leaves its centre empty, non-zero fills it.
  std::vector<PathPoint> star;
  for (int k = 0; k < 5; ++k) {
    const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
    star.push_back({190 + 45 * std::cos(a), 60 + 45 * std::sin(a)});
  }
  p.push_back(fill(polyline(star, true), 0xFF0000FFu));
  for (auto& q : star) q.x += 100;
  p.push_back(fill(polyline(star, true), 0xFF8000FFu, true));
  // Two overlapping squares as one fill under each rule, and a concave outline.
  p.push_back(fill(concat(rect(20, 120, 80, 180), rect(50.25, 150.25, 110.25, 210.25)), 0xFF008080u));
  p.push_back(fill(concat(rect(130, 120, 190, 180), rect(160.75, 150.75, 220.75, 210.75)), 0xFF808000u, true));
  p.push_back(fill(polyline({{240, 110}, {310, 130}, {260, 150}, {305, 225}, {233.3, 170.6}}, true), 0xFFC04000u));
  s.items.push_back(item_of(std::move(p)));
  return s;
}

Scene strokes() {
  Scene s;
  std::vector<RenderPath> p;
  const double widths[] = {0, 1, 3, 8};
  const std::uint8_t caps[] = {StrokeStyle::round_cap, StrokeStyle::no_cap, StrokeStyle::square_cap};
  // Open zigzags: every width with every cap, the joins in turn.
  for (int w = 0; w < 4; ++w)
    for (int c = 0; c < 3; ++c) {
      const double x = 16 + c * 100 + 0.3 * w, y = 14 + w * 30;
      const auto run = polyline({{x, y}, {x + 30, y + 14.6}, {x + 55, y + 1.2}, {x + 80, y + 12}}, false);
      p.push_back(stroke({run}, widths[w], static_cast<std::uint8_t>((w + c) % 3), caps[c], 3, 0xFF202080u));
    }
  // Closed outlines with sharp corners under miter limits 1.2 and 3, and round and bevel joins.
  const std::vector<PathPoint> tri = {{20, 150}, {80, 135}, {45, 200}, {20, 150}};
  const double limits[] = {1.2, 3};
  for (int k = 0; k < 2; ++k) {
    std::vector<PathPoint> t = tri;
    for (auto& q : t) q.x += k * 75;
    p.push_back(stroke({polyline(t, false)}, 6, StrokeStyle::miter_join, StrokeStyle::round_cap, limits[k], 0xFF008000u));
  }
  std::vector<PathPoint> sq = {{170.5, 140.5}, {220.5, 140.5}, {220.5, 190.5}, {170.5, 190.5}, {170.5, 140.5}};
  p.push_back(stroke({polyline(sq, false)}, 4, StrokeStyle::round_join, StrokeStyle::no_cap, 0, 0xFF800000u));
  for (auto& q : sq) q.x += 70;
  p.push_back(stroke({polyline(sq, false)}, 4, StrokeStyle::bevel_join, StrokeStyle::no_cap, 0, 0xFF804000u));
  s.items.push_back(item_of(std::move(p)));
  // Width 2 that keeps its width under 3x; width 1.5 that scales in x only under (4, 1.5).
  StrokePath fixed = stroke({polyline({{3, 70}, {30, 75}, {60, 72}}, false)}, 2, StrokeStyle::round_join,
                            StrokeStyle::round_cap, 0, 0xFF000000u);
  fixed.style.scale_x = fixed.style.scale_y = 0;
  s.items.push_back(item_of({fixed}, {3, 0, 0, 3, 0, 0}));
  StrokePath one_way = stroke({polyline({{5, 150}, {20, 140}, {40, 150}}, false)}, 1.5, StrokeStyle::round_join,
                              StrokeStyle::square_cap, 0, 0xFF006060u);
  one_way.style.scale_y = 0;
  s.items.push_back(item_of({one_way}, {4, 0, 0, 1.5, 140, 0}));
  return s;
}

Scene curves() {
  Scene s;
  std::vector<RenderPath> p;
  // A large blob of quadratics and one of cubics.
  p.push_back(fill({quad({20, 120}, {20, 10}, {130, 20}), quad({130, 20}, {200, 30}, {150, 120}),
                    quad({150, 120}, {90, 200}, {20, 120})},
                   0xFF3060C0u));
  p.push_back(fill({cubic({170, 200}, {150, 60}, {330, 250}, {300, 40}), line({300, 40}, {230, 20}),
                    cubic({230, 20}, {180, 60}, {250, 120}, {170, 200})},
                   0xFFC03060u, true));
  // Tiny curves of a few pixels, and a thin crescent.
  for (int k = 0; k < 6; ++k) {
    const double x = 20 + k * 18.37, y = 215 + (k % 2) * 0.5;
    p.push_back(fill({quad({x, y}, {x + 3 + k, y - 8}, {x + 9, y}), line({x + 9, y}, {x, y})}, 0xFF206020u));
  }
  p.push_back(fill({quad({140, 225}, {200, 150}, {260, 225}), quad({260, 225}, {200, 170}, {140, 225})}, 0xFF606000u));
  // A stroked S of quadratics.
  p.push_back(stroke({{quad({40, 150}, {80, 120}, {100, 160}), quad({100, 160}, {120, 200}, {160, 170})}}, 5,
                     StrokeStyle::round_join, StrokeStyle::round_cap, 0, 0xFF000000u));
  s.items.push_back(item_of(std::move(p)));
  s.curve_slack = 73;
  return s;
}

FillPath gradient_tile(double x0, double y0, double x1, double y1, GradientPaint g) {
  FillPath f;
  f.segments = rect(x0, y0, x1, y1);
  f.paint = std::move(g);
  return f;
}

// The gradient square (-819.2..819.2) scaled to a side of 2r around (cx, cy).
PaintMatrix gradient_box(double cx, double cy, double r) {
  const double k = r / 819.2;
  return {k, 0, 0, k, cx, cy};
}

Scene gradients() {
  Scene s;
  s.gradients = true;
  std::vector<RenderPath> p;
  GradientPaint two;
  two.stops = {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}};
  GradientPaint lin = two;
  lin.matrix = gradient_box(55, 40, 40);
  p.push_back(gradient_tile(5, 5, 105, 75, lin));
  GradientPaint refl = two;  // reflect: continuous at every turn
  refl.matrix = {20 / 819.2 * 0.8, 20 / 819.2 * 0.6, -20 / 819.2 * 0.6, 20 / 819.2 * 0.8, 160, 40};
  refl.spread = 1;
  p.push_back(gradient_tile(110, 5, 210, 75, refl));
  GradientPaint rep;  // repeat with equal end colours, so its seam is no edge
  rep.stops = {{0, 0xFF20A020u}, {128, 0xFFFFFF00u}, {255, 0xFF20A020u}};
  rep.matrix = gradient_box(265, 40, 15);
  rep.spread = 2;
  p.push_back(gradient_tile(215, 5, 315, 75, rep));
  GradientPaint rad = two;
  rad.kind = 1;
  rad.matrix = gradient_box(55, 120, 38);
  p.push_back(gradient_tile(5, 80, 105, 160, rad));
  GradientPaint focal = rad;
  focal.focal = 0.5;
  focal.matrix = gradient_box(160, 120, 38);
  p.push_back(gradient_tile(110, 80, 210, 160, focal));
  GradientPaint far = rad;  // 2.0 draws as 0.98
  far.focal = 2.0;
  far.matrix = gradient_box(265, 120, 38);
  p.push_back(gradient_tile(215, 80, 315, 160, far));
  GradientPaint many;  // 15 stops, growing more transparent
  for (int k = 0; k < 15; ++k)
    many.stops.push_back({static_cast<std::uint8_t>(k * 255 / 14),
                          static_cast<std::uint32_t>(255 - k * 8) << 24 | static_cast<std::uint32_t>(k * 17) << 16 |
                              static_cast<std::uint32_t>(255 - k * 17) << 8 | 0x40u});
  many.matrix = gradient_box(105, 200, 100);
  p.push_back(gradient_tile(5, 165, 205, 235, many));
  s.items.push_back(item_of(std::move(p)));
  return s;
}

// Ours, in row bands on `threads` threads, onto transparent black.
std::vector<std::uint32_t> draw_ours(const Scene& scene, std::uint64_t threads) {
  std::vector<std::uint32_t> plane(kW * kH, 0);
  const auto make = [] {
    RenderContext c;
    c.pixel_scale = 1;
    return c;
  };
  const auto job = [&](RenderContext& ctx, const TargetView& band) {
    for (const Item& it : scene.items) fill_paths(ctx, it.shape, it.m, {}, 0, 0, band);
  };
  run_bands(plane.data(), plane.size(), kW, 0, 0, 0, 0, kW, kH, threads, make, job);
  return plane;
}

PathPoint device(const Matrix& m, PathPoint p) { return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty}; }

// The segments as cairo path pieces from the device point of their start.
void cairo_segments(cairo_t* cr, const std::vector<PathSegment>& segs, const Matrix& m, bool join_runs) {
  PathPoint pen{NAN, NAN};
  for (const PathSegment& s : segs) {
    const PathPoint a = device(m, s.p0);
    if (!join_runs || !(a == pen)) cairo_move_to(cr, a.x, a.y);
    if (s.kind == PathSegment::line) {
      pen = device(m, s.p1);
      cairo_line_to(cr, pen.x, pen.y);
    } else if (s.kind == PathSegment::quadratic) {
      const PathPoint c = device(m, s.p1);
      pen = device(m, s.p2);
      cairo_curve_to(cr, a.x + 2.0 / 3 * (c.x - a.x), a.y + 2.0 / 3 * (c.y - a.y), pen.x + 2.0 / 3 * (c.x - pen.x),
                     pen.y + 2.0 / 3 * (c.y - pen.y), pen.x, pen.y);
    } else {
      const PathPoint c1 = device(m, s.p1), c2 = device(m, s.p2);
      pen = device(m, s.p3);
      cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, pen.x, pen.y);
    }
  }
}

void cairo_source(cairo_t* cr, std::uint32_t argb) {
  cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        (argb >> 24) / 255.0);
}

cairo_pattern_t* cairo_gradient(const GradientPaint& g) {
  const PaintMatrix& m = g.matrix;
  cairo_pattern_t* p;
  if (g.kind == 0) {
    p = cairo_pattern_create_linear(-819.2, 0, 819.2, 0);
  } else {
    const double f = std::clamp(g.focal, -0.98, 0.98);
    p = cairo_pattern_create_radial(f * 819.2, 0, 0, 0, 0, 819.2);
  }
  for (const GradientStop& s : g.stops)
    cairo_pattern_add_color_stop_rgba(p, s.ratio / 255.0, (s.argb >> 16 & 0xFF) / 255.0, (s.argb >> 8 & 0xFF) / 255.0,
                                      (s.argb & 0xFF) / 255.0, (s.argb >> 24) / 255.0);
  cairo_pattern_set_extend(p, g.spread == 1 ? CAIRO_EXTEND_REFLECT : g.spread == 2 ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  // Pattern space is gradient space: cairo takes the device-to-pattern matrix.
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
  cairo_matrix_invert(&cm);
  cairo_pattern_set_matrix(p, &cm);
  return p;
}

std::vector<std::uint32_t> draw_cairo(const Scene& scene) {
  std::vector<std::uint32_t> plane(kW * kH, 0);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(plane.data()),
                                                                 CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
  cairo_t* cr = cairo_create(surface);
  // Curves flattened to the same 0.2 px as ours; chords inside convex arcs take area away.
  cairo_set_tolerance(cr, 0.2);
  for (const Item& it : scene.items) {
    const double sx = std::hypot(it.m.a, it.m.b), sy = std::hypot(it.m.c, it.m.d);
    for (const RenderPath& path : it.shape.paths) {
      if (const auto* f = std::get_if<FillPath>(&path)) {
        cairo_new_path(cr);
        cairo_segments(cr, f->segments, it.m, true);
        cairo_close_path(cr);
        cairo_set_fill_rule(cr, f->nonzero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        if (const auto* g = std::get_if<GradientPaint>(&f->paint)) {
          cairo_pattern_t* pattern = cairo_gradient(*g);
          cairo_set_source(cr, pattern);
          cairo_fill(cr);
          cairo_pattern_destroy(pattern);
        } else {
          cairo_source(cr, std::get<SolidPaint>(f->paint).argb);
          cairo_fill(cr);
        }
        continue;
      }
      const StrokePath& st = std::get<StrokePath>(path);
      const StrokeStyle& style = st.style;
      const double scale = style.scale_x && style.scale_y ? (sx + sy) / 2 : style.scale_x ? sx : style.scale_y ? sy : 1.0;
      cairo_set_line_width(cr, std::max(1.0, style.width * scale));
      cairo_set_line_join(cr, style.join == StrokeStyle::round_join   ? CAIRO_LINE_JOIN_ROUND
                              : style.join == StrokeStyle::bevel_join ? CAIRO_LINE_JOIN_BEVEL
                                                                      : CAIRO_LINE_JOIN_MITER);
      cairo_set_miter_limit(cr, std::max(style.miter_limit, 1.0));
      cairo_set_line_cap(cr, style.start_cap == StrokeStyle::round_cap ? CAIRO_LINE_CAP_ROUND
                             : style.start_cap == StrokeStyle::no_cap  ? CAIRO_LINE_CAP_BUTT
                                                                       : CAIRO_LINE_CAP_SQUARE);
      cairo_new_path(cr);
      for (const auto& run : st.subpaths) {
        cairo_segments(cr, run, it.m, true);
        if (device(it.m, run.front().p0) == device(it.m, run.back().kind == PathSegment::line ? run.back().p1 : run.back().p2))
          cairo_close_path(cr);
      }
      cairo_source(cr, std::get<SolidPaint>(style.paint).argb);
      cairo_stroke(cr);
    }
  }
  cairo_surface_flush(surface);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return plane;
}

int channel(std::uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

void expect_like_cairo(const std::vector<std::uint32_t>& ours, const std::vector<std::uint32_t>& theirs, const Scene& scene) {
  if (scene.gradients) {
    // Over whole pixels the colours differ only by the 256-entry ramp.
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
      for (int sh = 0; sh < 32; sh += 8) worst = std::max(worst, std::abs(channel(ours[i], sh) - channel(theirs[i], sh)));
    EXPECT_LE(worst, 2);
    return;
  }
  double sum_ours[4] = {}, sum_theirs[4] = {};
  int worst = 0, uncrossed_unequal = 0, partial = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t o = ours[y * kW + x], t = theirs[y * kW + x];
      for (int c = 0; c < 4; ++c) {
        sum_ours[c] += channel(o, c * 8);
        sum_theirs[c] += channel(t, c * 8);
      }
      partial += channel(o, 24) != 0 && channel(o, 24) != 255;
      worst = std::max(worst, std::abs(channel(o, 24) - channel(t, 24)));
      // A pixel whose neighbours cairo paints alike lies in no edge's reach: both must agree.
      bool uniform = x > 0 && y > 0 && x + 1 < kW && y + 1 < kH;
      for (int dy = -1; dy <= 1 && uniform; ++dy)
        for (int dx = -1; dx <= 1 && uniform; ++dx) uniform = theirs[(y + dy) * kW + x + dx] == t;
      if (uniform && o != t) ++uncrossed_unequal;
    }
  EXPECT_LE(worst, 64 + scene.curve_slack);
  EXPECT_EQ(uncrossed_unequal, 0);
  // The painter scales by coverage twice with truncation (m = floor(k * 256), then c * m >> 8),
  // which takes up to 2 from each partly covered pixel; cairo rounds. Below cairo's sum that much
  // more is allowed.
  for (int c = 0; c < 4; ++c) {
    ASSERT_GT(sum_theirs[c], 0) << c;
    EXPECT_LE(sum_ours[c], sum_theirs[c] * (1 + kSumTolerance)) << "channel " << c;
    EXPECT_GE(sum_ours[c], sum_theirs[c] * (1 - kSumTolerance) - 2.0 * partial) << "channel " << c;
  }
}

struct NamedScene {
  const char* name;
  Scene (*make)();
};

TEST(Scenes, SameAtEveryThreadCountAndLikeCairo) {
  const NamedScene scenes[] = {{"solids", solids}, {"strokes", strokes}, {"curves", curves}, {"gradients", gradients}};
  for (const NamedScene& named : scenes) {
    SCOPED_TRACE(named.name);
    const Scene scene = named.make();
    const std::vector<std::uint32_t> one = draw_ours(scene, 1);
    EXPECT_EQ(draw_ours(scene, 2), one);
    EXPECT_EQ(draw_ours(scene, 8), one);
    expect_like_cairo(one, draw_cairo(scene), scene);
  }
}

}  // namespace
}  // namespace orv::render
