// Scan conversion against analytic coverage, a brute-force per-sample-row reference and cairo;
// solid painting through rasterize_edges; polygons, circles and curve flattening.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/render/paint.h"
#include "runtime/render/raster.h"
#include "runtime/render/render_context.h"

namespace orv::render {
namespace {

// Coverage of a w x h image at the origin.
struct CoverageImage {
  std::int32_t w, h;
  std::vector<float> v;
  std::int32_t rows = 0;
  std::int32_t first_x = 0, last_x = 0;  // of the last row handed over
  CoverageImage(std::int32_t w_, std::int32_t h_) : w(w_), h(h_), v(static_cast<std::size_t>(w_) * h_, 0.0f) {}
  float at(std::int32_t x, std::int32_t y) const { return v[static_cast<std::size_t>(y) * w + x]; }
  static void row(void* self, std::int32_t x, std::int32_t y, const float* c, std::int32_t n) {
    auto* img = static_cast<CoverageImage*>(self);
    ++img->rows;
    img->first_x = x;
    img->last_x = x + n - 1;
    for (std::int32_t i = 0; i < n; ++i) img->v[static_cast<std::size_t>(y) * img->w + x + i] = c[i];
  }
};

CoverageImage scan(const std::vector<RasterEdge>& edges, std::uint8_t rule, std::int32_t w, std::int32_t h) {
  RasterScratch scratch;
  CoverageImage img(w, h);
  scan_convert(scratch, edges, rule, {0, 0, w, h}, {&CoverageImage::row, &img});
  return img;
}

std::vector<RasterEdge> polygon_edges(const std::vector<RasterPoint>& pts) {
  std::vector<RasterEdge> e;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const RasterPoint a = pts[i], b = pts[(i + 1) % pts.size()];
    e.push_back({a.x, a.y, b.x, b.y});
  }
  return e;
}

std::vector<RasterEdge> rect_edges(float x0, float y0, float x1, float y1) {
  return polygon_edges({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

TEST(ScanConvert, AxisAlignedRectangles) {
  const CoverageImage img = scan(rect_edges(10, 10, 20, 20), kEvenOdd, 32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) EXPECT_EQ(img.at(x, y), (x >= 10 && x < 20 && y >= 10 && y < 20) ? 1.0f : 0.0f) << x << "," << y;
  EXPECT_EQ(img.rows, 10);
  EXPECT_EQ(img.first_x, 10);
  EXPECT_EQ(img.last_x, 20);  // the extra column, handed over with coverage 0

  const CoverageImage half = scan(rect_edges(10.5f, 10, 20.5f, 20), kEvenOdd, 32, 32);
  EXPECT_EQ(half.at(10, 12), 0.5f);
  EXPECT_EQ(half.at(15, 12), 1.0f);
  EXPECT_EQ(half.at(20, 12), 0.5f);
  EXPECT_EQ(half.at(21, 12), 0.0f);

  const CoverageImage top = scan(rect_edges(2, 10.2f, 8, 14), kEvenOdd, 16, 16);
  EXPECT_EQ(top.at(4, 10), 0.75f);
  EXPECT_EQ(top.at(4, 9), 0.0f);
  EXPECT_EQ(top.at(4, 11), 1.0f);
}

TEST(ScanConvert, DiagonalGivesHalf) {
  // The triangle below the diagonal y = x of the square (0,0)-(8,8).
  const CoverageImage img = scan(polygon_edges({{0, 0}, {8, 8}, {0, 8}}), kEvenOdd, 10, 10);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(img.at(i, i), 0.5f) << i;
  EXPECT_EQ(img.at(0, 5), 1.0f);
  EXPECT_EQ(img.at(5, 0), 0.0f);
}

TEST(ScanConvert, OverlapUnderEachRule) {
  std::vector<RasterEdge> two = rect_edges(0, 0, 10, 10);
  const auto second = rect_edges(5, 5, 15, 15);
  two.insert(two.end(), second.begin(), second.end());
  const CoverageImage eo = scan(two, kEvenOdd, 16, 16);
  const CoverageImage nz = scan(two, kNonZero, 16, 16);
  EXPECT_EQ(eo.at(7, 7), 0.0f);
  EXPECT_EQ(nz.at(7, 7), 1.0f);
  EXPECT_EQ(eo.at(2, 2), 1.0f);
  EXPECT_EQ(nz.at(12, 12), 1.0f);
}

TEST(ScanConvert, BadEdgesAreIgnored) {
  std::vector<RasterEdge> edges = rect_edges(1, 1, 3, 3);
  edges.push_back({NAN, 0, 5, 5});
  edges.push_back({0, 0, INFINITY, 5});
  edges.push_back({0, -1e30f, 1e30f, 1e30f});  // huge: crosses everything, yet stays inside the columns
  RasterScratch scratch;
  CoverageImage img(8, 8);
  scan_convert(scratch, edges, kNonZero, {0, 0, 8, 8}, {&CoverageImage::row, &img});
  for (float c : img.v) EXPECT_TRUE(c >= 0.0f && c <= 1.0f);
  EXPECT_EQ(scan({{NAN, NAN, NAN, NAN}}, kEvenOdd, 4, 4).rows, 0);
  // Left of the clip by more than the 32-bit range (its right end wraps to column 513 in 32
  // bits): nothing is drawn and the rows stay the clip's width.
  const int rows = img.rows;
  scan_convert(scratch, rect_edges(-4294967296.0f, 1, -4294966784.0f, 3), kEvenOdd, {0, 0, 8, 8}, {&CoverageImage::row, &img});
  EXPECT_EQ(img.rows, rows);
  EXPECT_LE(scratch.coverage.capacity(), 9u);
}

// Per sample row, the inside intervals of all edges under the rule overlapped with each pixel.
CoverageImage brute_force(const std::vector<RasterEdge>& edges, std::uint8_t rule, std::int32_t w, std::int32_t h) {
  CoverageImage img(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (int s = 0; s < 4; ++s) {
      const float sy = static_cast<float>(y) + (s + 0.5f) * 0.25f;
      std::vector<std::pair<float, int>> xs;
      for (const RasterEdge& e : edges) {
        if (e.y0 == e.y1) continue;
        const bool down = e.y0 < e.y1;
        const float top = down ? e.y0 : e.y1, bot = down ? e.y1 : e.y0;
        if (!(sy >= top && sy < bot)) continue;
        const float xt = down ? e.x0 : e.x1, xb = down ? e.x1 : e.x0;
        xs.push_back({(sy - top) * ((xb - xt) / (bot - top)) + xt, down ? 1 : -1});
      }
      std::stable_sort(xs.begin(), xs.end(), [](auto& a, auto& b) { return a.first < b.first; });
      int wind = 0;
      for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        wind += xs[i].second;
        const bool in = rule == kEvenOdd ? (wind & 1) != 0 : wind != 0;
        if (!in) continue;
        const double a = xs[i].first, b = xs[i + 1].first;
        for (std::int32_t x = std::max(0, static_cast<int>(std::floor(a))); x < w && x <= b; ++x)
          img.v[static_cast<std::size_t>(y) * w + x] += static_cast<float>(std::max(0.0, std::min<double>(b, x + 1) - std::max<double>(a, x)) * 0.25);
      }
    }
  for (float& c : img.v) c = std::min(c, 1.0f);
  return img;
}

std::vector<std::vector<RasterPoint>> random_polygons(unsigned seed, int count, float size) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coord(1, size - 1);
  std::uniform_int_distribution<int> sides(3, 12);
  std::vector<std::vector<RasterPoint>> out;
  for (int i = 0; i < count; ++i) {
    std::vector<RasterPoint> p(static_cast<std::size_t>(sides(rng)));
    for (auto& q : p) q = {coord(rng), coord(rng)};
    out.push_back(std::move(p));
  }
  return out;
}

// The scan edges ordered by their tops as a stable sort orders them: lists below and above the
// insertion sort's limit, few distinct tops (many ties), both zeros, and lists sorted already
// or backwards.
TEST(ScanConvert, EdgesSortedByTopAsAStableSortDoes) {
  std::mt19937 rng(17);
  const float tops[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.25f, -1e30f, 1e30f, 3.5f, 1e-40f, -1e-40f};
  RasterScratch s;  // reused: what one sort leaves must not reach the next
  for (int run = 0; run < 300; ++run) {
    const std::size_t n = static_cast<std::size_t>(run % 3 == 0 ? rng() % 24 : rng() % 200);
    std::vector<ScanEdge> edges(n);
    for (std::size_t i = 0; i < n; ++i) {
      ScanEdge& e = edges[i];
      e.y_top = run % 4 == 0 ? tops[rng() % std::size(tops)] : static_cast<float>(rng() % (run % 5 + 2)) - 1.0f;
      if (run % 11 == 0) e.y_top = static_cast<float>(i);
      if (run % 13 == 0) e.y_top = -static_cast<float>(i);
      e.x_top = static_cast<float>(i);  // tells the edges apart
      e.y_bottom = e.y_top + 1;
    }
    std::vector<ScanEdge> want = edges;
    std::stable_sort(want.begin(), want.end(), [](const ScanEdge& a, const ScanEdge& b) { return a.y_top < b.y_top; });
    s.scan_edges = edges;
    sort_scan_edges_by_top(s);
    ASSERT_EQ(s.scan_edges.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(s.scan_edges[i].x_top, want[i].x_top) << "run " << run << " at " << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(s.scan_edges[i].y_top), std::bit_cast<std::uint32_t>(want[i].y_top));
    }
  }
}

TEST(ScanConvert, AgreesWithBruteForce) {
  for (const auto& poly : random_polygons(7, 40, 48))
    for (std::uint8_t rule : {kEvenOdd, kNonZero}) {
      const auto edges = polygon_edges(poly);
      const CoverageImage got = scan(edges, rule, 48, 48);
      const CoverageImage want = brute_force(edges, rule, 48, 48);
      for (std::size_t i = 0; i < got.v.size(); ++i) ASSERT_NEAR(got.v[i], want.v[i], 1e-5) << i << " rule " << int(rule);
    }
}

// The exact area inside the polygon under the rule: the inside width is linear in y between
// the ys of its vertices and of its edges' crossings, so the midpoint of each such interval gives
// its integral exactly.
double exact_area(const std::vector<RasterPoint>& poly, std::uint8_t rule) {
  const std::size_t n = poly.size();
  const auto edge = [&](std::size_t i) {
    const RasterPoint a = poly[i], b = poly[(i + 1) % n];
    return std::array<double, 4>{a.x, a.y, b.x, b.y};
  };
  std::vector<double> ys;
  for (const RasterPoint& p : poly) ys.push_back(p.y);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto [ax, ay, bx, by] = edge(i);
      const auto [cx, cy, dx, dy] = edge(j);
      const double den = (bx - ax) * (dy - cy) - (by - ay) * (dx - cx);
      if (den == 0) continue;
      const double t = ((cx - ax) * (dy - cy) - (cy - ay) * (dx - cx)) / den;
      const double u = ((cx - ax) * (by - ay) - (cy - ay) * (bx - ax)) / den;
      if (t >= 0 && t <= 1 && u >= 0 && u <= 1) ys.push_back(ay + t * (by - ay));
    }
  std::sort(ys.begin(), ys.end());
  double area = 0;
  for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
    const double y = (ys[k] + ys[k + 1]) / 2;
    std::vector<std::pair<double, int>> xs;
    for (std::size_t i = 0; i < n; ++i) {
      const auto [ax, ay, bx, by] = edge(i);
      if (!((ay <= y && y < by) || (by <= y && y < ay))) continue;
      xs.push_back({ax + (y - ay) * (bx - ax) / (by - ay), ay < by ? 1 : -1});
    }
    std::sort(xs.begin(), xs.end());
    int w = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      w += xs[i].second;
      if (rule == kEvenOdd ? (w & 1) != 0 : w != 0) area += (xs[i + 1].first - xs[i].first) * (ys[k + 1] - ys[k]);
    }
  }
  return area;
}

// Four sample rows come close to the exact area: the midpoint rule is exact for an inside width
// that is linear in y and errs only near vertices and crossings.
TEST(ScanConvert, SummedCoverageIsTheExactArea) {
  constexpr int n = 160;
  double worst = 0;
  for (const auto& poly : random_polygons(11, 40, n))
    for (std::uint8_t rule : {kEvenOdd, kNonZero}) {
      const CoverageImage got = scan(polygon_edges(poly), rule, n, n);
      double ours = 0;
      for (float c : got.v) ours += c;
      const double exact = exact_area(poly, rule);
      worst = std::max(worst, std::fabs(ours / exact - 1));
    }
  EXPECT_LT(worst, 0.0005);
  // A triangle, whose area is half the cross product.
  const std::vector<RasterPoint> tri = {{3.3f, 7.9f}, {150.2f, 21.4f}, {60.7f, 140.1f}};
  const double ux = double{tri[1].x} - tri[0].x, uy = double{tri[1].y} - tri[0].y;
  const double vx = double{tri[2].x} - tri[0].x, vy = double{tri[2].y} - tri[0].y;
  EXPECT_NEAR(exact_area(tri, kEvenOdd), std::fabs(ux * vy - vx * uy) / 2, 1e-6);
}

TEST(ScanConvert, AgreesWithCairo) {
  constexpr int n = 160;
  for (const auto& poly : random_polygons(11, 40, n))
    for (std::uint8_t rule : {kEvenOdd, kNonZero}) {
      const CoverageImage got = scan(polygon_edges(poly), rule, n, n);
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, n, n);
      cairo_t* cr = cairo_create(surface);
      cairo_set_fill_rule(cr, rule == kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_move_to(cr, poly[0].x, poly[0].y);
      for (std::size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_surface_flush(surface);
      const unsigned char* data = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      double ours = 0, theirs = 0;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const double c = data[y * stride + x];
          const double o = got.at(x, y) * 255.0;
          ours += o;
          theirs += c;
          ASSERT_LE(std::fabs(o - c), 64.0) << x << "," << y;
          if (o == 0 || o == 255) {
            // A pixel that no edge crosses is whole in both.
            bool crossed = false;
            for (std::size_t i = 0; i < poly.size() && !crossed; ++i) {
              const RasterPoint a = poly[i], b = poly[(i + 1) % poly.size()];
              crossed = std::max(a.y, b.y) >= y && std::min(a.y, b.y) <= y + 1 && std::max(a.x, b.x) >= x &&
                        std::min(a.x, b.x) <= x + 1;
            }
            if (!crossed) {
              EXPECT_EQ(o, c) << x << "," << y;
            }
          }
        }
      if (theirs > 0) {
        // cairo's own A8 output misses the exact area of these polygons by up to 0.24 %: its edge
        // pixels read low or high by up to about 4/255 each, by polygon (worst a triangle of
        // 1407 px with 227 edge pixels). Ours stays within 0.02 % of the exact area
        // (SummedCoverageIsTheExactArea).
        EXPECT_NEAR(ours / theirs, 1.0, 0.003);
      }
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
}

TEST(RasterizeEdges, SolidPaintThroughTheTarget) {
  RenderContext ctx;
  std::vector<std::uint32_t> plane(16 * 16, 0xFF0000FFu);
  TargetView t{plane.data(), plane.size(), 0, 0, 16, 16, 16, 0, 0};
  ctx.raster.fill_edges.edges = rect_edges(2.5f, 2, 6, 6);
  PreparedPaint paint = prepare_paint(false, false, SolidPaint{0xFFFF0000u}, {}, {}, false, 0);
  rasterize_edges(ctx, 0, kEvenOdd, paint, t, kBlendNormal);
  EXPECT_EQ(plane[3 * 16 + 3], 0xFFFF0000u);
  EXPECT_EQ(plane[3 * 16 + 6], 0xFF0000FFu);
  // Half coverage of opaque red over opaque blue: red scaled by 128/256, then source-over.
  EXPECT_EQ(plane[3 * 16 + 2], composite_full(0xFF0000FFu, scale_pixel(0xFFFF0000u, 128), kBlendNormal));
  // Zero coverage leaves every pixel, in every mode.
  std::vector<std::uint32_t> before = plane;
  const float zeros[4] = {0, 0, 0, 0};
  for (std::uint8_t mode = 0; mode <= kBlendHardlight; ++mode) paint_spans(paint, plane.data(), 4, 0, 0, zeros, mode);
  EXPECT_EQ(plane, before);
}

TEST(Polygons, OrientationDegeneracyAndCircles) {
  EdgeList list;
  const RasterPoint ccw[] = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};  // negative shoelace sum: reversed
  add_polygon(ccw, 4, list);
  ASSERT_EQ(list.edges.size(), 4u);
  EXPECT_EQ(list.edges[0], (RasterEdge{0, 4, 0, 0}));
  EXPECT_EQ(list.edges[3], (RasterEdge{0, 0, 4, 0}));
  list.clear();
  const RasterPoint flat[] = {{0, 0}, {1, 1}, {2, 2}};
  add_polygon(flat, 3, list);
  add_polygon(flat, 2, list);
  EXPECT_TRUE(list.edges.empty());
  EXPECT_EQ(circle_point_count(0.1f), 8u);
  EXPECT_EQ(circle_point_count(2.0f), 16u);
  EXPECT_EQ(circle_point_count(300.0f), 96u);
  EXPECT_EQ(circle_point_count(NAN), 8u);
  add_circle(5, 5, 2, list);
  EXPECT_EQ(list.edges.size(), 16u);

  EdgeList contour;
  contour.open = true;
  contour.start = {1, 1};
  contour.current = {3, 1};
  close_contour(contour);
  EXPECT_EQ(contour.edges, (std::vector<RasterEdge>{{3, 1, 1, 1}}));
  close_contour(contour);
  EXPECT_EQ(contour.edges.size(), 1u);
}

// Every point count's circle, point for point, against the angles worked out directly.
TEST(Polygons, CirclePointsAtEveryCount) {
  const float radii[] = {0.1f, 1.0f, 2.0f, 4.6f, 7.9f, 18.0f, 40.0f, 71.9f, 72.1f, 300.0f};
  for (const float r : radii) {
    const std::uint32_t n = circle_point_count(r);
    std::vector<RasterPoint> want(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const double theta = static_cast<double>(i) * 2 * M_PI / n;
      want[i] = {-3.5f + r * static_cast<float>(std::cos(theta)), 12.25f + r * static_cast<float>(std::sin(theta))};
    }
    EdgeList got, expected;
    add_circle(-3.5f, 12.25f, r, got);
    add_polygon(want.data(), n, expected);
    EXPECT_EQ(got.edges, expected.edges) << "radius " << r << ", " << n << " points";
  }
}

TEST(Flatten, CurveStepRules) {
  PathSegment q;
  q.kind = PathSegment::quadratic;
  q.p0 = {0, 0};
  q.p1 = {5, 5};
  q.p2 = {10, 10};
  std::vector<RasterPoint> pts;
  flatten_segment(q, {}, pts);
  EXPECT_EQ(pts, (std::vector<RasterPoint>{{10, 10}}));

  PathSegment c;
  c.kind = PathSegment::cubic;
  c.p0 = {0, 0};
  c.p1 = {1e4, 0};
  c.p2 = {-1e4, 100};
  c.p3 = {3, 100};
  pts.clear();
  flatten_segment(c, {}, pts);
  EXPECT_EQ(pts.size(), 256u);
  EXPECT_EQ(pts.back(), (RasterPoint{3, 100}));
  RasterPoint prev{0, 0};
  for (const RasterPoint& p : pts) {
    EXPECT_FALSE(p == prev);
    prev = p;
  }
  // A cubic of four equal points still ends with its end point.
  PathSegment dot;
  dot.kind = PathSegment::cubic;
  dot.p0 = dot.p1 = dot.p2 = dot.p3 = {2, 2};
  pts.clear();
  flatten_segment(dot, {}, pts);
  EXPECT_EQ(pts, (std::vector<RasterPoint>{{2, 2}}));
}

}  // namespace
}  // namespace orv::render
