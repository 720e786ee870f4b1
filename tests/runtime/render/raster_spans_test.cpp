// Whole-span scan conversion and the painters' whole-span and cached-row paths, against the
// row-at-a-time conversion painted by paint_spans alone: the same coverage, and the same pixels
// for random shapes, paints, colour transforms, blend modes and destinations, drawn in 1, 2 and
// 8 bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "pixel_fuzz.h"
#include "runtime/render/bands.h"
#include "runtime/render/fill.h"
#include "runtime/render/paint.h"
#include "runtime/render/paint_row_copy.h"
#include "runtime/render/paint_row_fill.h"
#include "runtime/render/paint_solid_rows.h"
#include "runtime/render/raster.h"
#include "runtime/render/render_context.h"

namespace orv::render {
namespace {

using test_fuzz::PixelFuzz;

// A coverage image filled by either kind of sink; `full` pieces count as coverage 1.
struct Pieces {
  std::int32_t w, h;
  std::vector<float> v;
  std::vector<int> writes;  // how many pieces reached each pixel
  int row_calls = 0, full_calls = 0, full_rows = 0, rows_calls = 0;
  Pieces(std::int32_t w_, std::int32_t h_)
      : w(w_), h(h_), v(static_cast<std::size_t>(w_) * h_, 0.0f), writes(static_cast<std::size_t>(w_) * h_, 0) {}
  std::size_t at(std::int32_t x, std::int32_t y) const { return static_cast<std::size_t>(y) * w + x; }
  static void row(void* self, std::int32_t x, std::int32_t y, const float* c, std::int32_t n) {
    auto* p = static_cast<Pieces*>(self);
    ++p->row_calls;
    for (std::int32_t i = 0; i < n; ++i) {
      p->v[p->at(x + i, y)] = c[i];
      ++p->writes[p->at(x + i, y)];
    }
  }
  static void rows(void* self, std::int32_t x, std::int32_t y, const float* c, std::int32_t n, std::int32_t rows) {
    auto* p = static_cast<Pieces*>(self);
    ++p->rows_calls;
    for (std::int32_t k = 0; k < rows; ++k) {
      --p->row_calls;
      row(self, x, y + k, c, n);
    }
  }
  static void full(void* self, std::int32_t x, std::int32_t y, std::int32_t n, std::int32_t rows) {
    auto* p = static_cast<Pieces*>(self);
    ++p->full_calls;
    p->full_rows += rows;
    for (std::int32_t k = 0; k < rows; ++k)
      for (std::int32_t i = 0; i < n; ++i) {
        p->v[p->at(x + i, y + k)] = 1.0f;
        ++p->writes[p->at(x + i, y + k)];
      }
  }
};

// Whether `got` holds the bits of `want`'s coverage everywhere, each pixel reached once at most.
::testing::AssertionResult same_coverage_once(const Pieces& want, const Pieces& got, int run) {
  for (std::int32_t y = 0; y < want.h; ++y)
    for (std::int32_t x = 0; x < want.w; ++x) {
      const std::size_t i = want.at(x, y);
      if (std::bit_cast<std::uint32_t>(got.v[i]) != std::bit_cast<std::uint32_t>(want.v[i]) || got.writes[i] > 1) {
        return ::testing::AssertionFailure() << "run " << run << " at " << x << "," << y << ": " << got.v[i]
                                             << " (" << got.writes[i] << " writes) for " << want.v[i];
      }
    }
  return ::testing::AssertionSuccess();
}

std::vector<RasterEdge> polygon_edges(const std::vector<RasterPoint>& pts, bool reverse = false) {
  std::vector<RasterEdge> e;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const RasterPoint a = pts[i], b = pts[(i + 1) % pts.size()];
    e.push_back(reverse ? RasterEdge{b.x, b.y, a.x, a.y} : RasterEdge{a.x, a.y, b.x, b.y});
  }
  return e;
}

void add_rect(std::vector<RasterEdge>& e, float x0, float y0, float x1, float y1, bool reverse) {
  const auto r = polygon_edges({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, reverse);
  e.insert(e.end(), r.begin(), r.end());
}

// Shapes of every class the whole-span path treats differently: rectangles on whole pixels, on
// sample rows and anywhere (whole rows, trimmed ends, repeated rows), frames, overlapping
// rectangles under both rules, staircases of vertical edges, edges a hair off vertical,
// self-intersecting polygons, and edges whose crossings are huge, infinite or NaN.
std::vector<RasterEdge> random_edges(std::mt19937& rng, std::int32_t w, std::int32_t h) {
  std::uniform_real_distribution<float> ux(-6.0f, static_cast<float>(w) + 6), uy(-6.0f, static_cast<float>(h) + 6);
  const auto snap = [&](float v, int steps) { return steps == 0 ? v : std::round(v * steps) / steps; };
  std::vector<RasterEdge> e;
  switch (rng() % 8) {
    case 0:
    case 1:
    case 2: {  // rectangles on whole pixels (1), on quarter or eighth pixels (4, 8), or anywhere (0)
      const int steps[] = {1, 4, 8, 0};
      const int s = steps[rng() % 4];
      const int count = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < count; ++k) {
        float x0 = snap(ux(rng), s), x1 = snap(ux(rng), s), y0 = snap(uy(rng), s), y1 = snap(uy(rng), s);
        if (rng() % 3 == 0) {  // a frame
          add_rect(e, x0, y0, x1, y1, false);
          const float in = snap(std::uniform_real_distribution<float>(0.0f, 6.0f)(rng), s);
          if (x0 > x1) std::swap(x0, x1);
          if (y0 > y1) std::swap(y0, y1);
          add_rect(e, x0 + in, y0 + in, x1 - in, y1 - in, rng() % 2 == 0);
        } else {
          add_rect(e, x0, y0, x1, y1, rng() % 2 == 0);
        }
      }
      break;
    }
    case 3: {  // a staircase: vertical edges that start and end between rows
      std::vector<RasterPoint> p;
      const float x0 = ux(rng);
      float y = uy(rng);
      const int stairs = 2 + static_cast<int>(rng() % 5);
      p.push_back({x0, y});
      for (int k = 0; k < stairs; ++k) {
        const float x = snap(ux(rng), rng() % 2 ? 4 : 0);
        p.push_back({x, y});
        y = snap(y + std::uniform_real_distribution<float>(0.1f, 12.0f)(rng), rng() % 2 ? 8 : 0);
        p.push_back({x, y});
      }
      p.push_back({x0, y});
      e = polygon_edges(p, rng() % 2 == 0);
      break;
    }
    case 4: {  // a hair off vertical
      const float x0 = snap(ux(rng), 1), x1 = snap(ux(rng), 1), y0 = uy(rng), y1 = uy(rng);
      e = polygon_edges({{x0, y0}, {x1, y0}, {std::nextafter(x1, 1e9f), y1}, {x0 + 1e-4f, y1}});
      break;
    }
    case 5:
    case 6: {  // self-intersecting polygons
      const int n = 3 + static_cast<int>(rng() % 10);
      std::vector<RasterPoint> p;
      for (int k = 0; k < n; ++k) p.push_back({snap(ux(rng), rng() % 3 == 0 ? 1 : 0), snap(uy(rng), rng() % 3 == 0 ? 4 : 0)});
      e = polygon_edges(p);
      break;
    }
    default: {  // wide rectangles with crossings that overflow or turn NaN
      add_rect(e, -1e30f, snap(uy(rng), 4), 1e30f, snap(uy(rng), 4), false);
      const float y = uy(rng);
      e.push_back({ux(rng), y, 3e38f, y + 1e-30f});  // x step infinite
      e.push_back({-3e38f, y, ux(rng), y + 1e-30f});
      e.push_back({ux(rng), uy(rng), ux(rng), 1e9f});
      add_rect(e, ux(rng), uy(rng), ux(rng), uy(rng), true);
      // Starting on a sample row with an infinite x step, an edge crosses it at NaN, which the
      // sort leaves in place, ahead of the crossings of a rectangle that starts there too:
      // spans out of order.
      for (int k = 0; k < 3; ++k) {
        const float top = std::floor(uy(rng)) + 0.125f + 0.25f * static_cast<float>(rng() % 4);
        const RasterEdge nan_edge{ux(rng), top, rng() % 2 ? 3e38f : -3e38f, std::nextafter(top, 1e9f)};
        e.push_back(rng() % 2 ? nan_edge : RasterEdge{nan_edge.x1, nan_edge.y1, nan_edge.x0, nan_edge.y0});
        add_rect(e, ux(rng), top, ux(rng), top + std::uniform_real_distribution<float>(0.5f, 20.0f)(rng), rng() % 2 == 0);
      }
      break;
    }
  }
  return e;
}

PaintMatrix random_matrix(std::mt19937& rng, bool axis_aligned) {
  std::uniform_real_distribution<double> s(-2, 2), t(-100, 300);
  PaintMatrix m{s(rng), s(rng), s(rng), s(rng), t(rng), t(rng)};
  if (axis_aligned) m.b = m.c = 0;
  if (rng() % 13 == 0) m.a = m.b = m.c = m.d = 0;  // singular: a translation
  return m;
}

// Solids and gradients of every kind and spread, with opaque or translucent stops, through
// random colour transforms; gradient matrices that keep the rows alike (axis-aligned) or not,
// and inverse matrices with zeros, NaN and infinities set directly.
PreparedPaint random_paint(std::mt19937& rng, PixelFuzz& fz) {
  const RenderColorTransform ct = rng() % 3 == 0 ? RenderColorTransform{} : fz.transform();
  const auto colour = [&] {
    const std::uint32_t rgb = static_cast<std::uint32_t>(rng()) & 0xFFFFFFu;
    return (rng() % 2 ? 0xFF000000u : static_cast<std::uint32_t>(rng()) & 0xFF000000u) | rgb;
  };
  if (rng() % 3 == 0) return prepare_paint(false, false, SolidPaint{colour()}, {}, ct, false, 0);
  GradientPaint g;
  const int stops = 1 + static_cast<int>(rng() % 5);
  const bool opaque = rng() % 2 == 0;
  for (int k = 0; k < stops; ++k)
    g.stops.push_back({static_cast<std::uint8_t>(rng()), opaque ? 0xFF000000u | colour() : colour()});
  if (rng() % 4 != 0)
    std::sort(g.stops.begin(), g.stops.end(), [](const GradientStop& a, const GradientStop& b) { return a.ratio < b.ratio; });
  g.kind = static_cast<std::uint8_t>(rng() % 3 == 0);
  const double focals[] = {0, 0.5, -0.9, 2.0, NAN};
  g.focal = focals[rng() % 5];
  g.spread = static_cast<std::uint8_t>(rng() % 3);
  g.interpolation = static_cast<std::uint8_t>(rng() % 2);
  const bool aligned = rng() % 3 != 0;
  g.matrix = random_matrix(rng, aligned);
  g.matrix.a *= 0.1, g.matrix.b *= 0.1, g.matrix.c *= 0.1, g.matrix.d *= 0.1;
  PreparedPaint p = prepare_paint(false, false, g, random_matrix(rng, aligned), ct, false, 0);
  switch (rng() % 12) {
    case 0: p.inverse.c = p.inverse.d = 0; break;  // radial rows alike too
    case 1: p.inverse.c = -0.0; break;
    case 2: p.inverse.c = NAN; break;
    case 3: p.inverse.c = 1e-300; break;
    case 4: p.inverse.a = INFINITY; break;
    case 5: p.inverse.tx = 0, p.inverse.a = 0; break;  // positions of zero at any sign
    default: break;
  }
  return p;
}

struct Fill {
  std::vector<RasterEdge> edges;
  std::uint8_t rule = 0;
  PreparedPaint paint;
  std::uint8_t blend = 0;
};

struct Case {
  std::vector<std::uint32_t> dst;
  std::vector<Fill> fills;
  ScanClip clip;
};

constexpr std::int32_t kW = 96, kH = 80;

Case random_case(std::mt19937& rng, PixelFuzz& fz) {
  Case c;
  c.dst.resize(static_cast<std::size_t>(kW) * kH);
  const bool uniform = rng() % 3 == 0;
  const std::uint32_t fill = fz.premultiplied();
  for (auto& px : c.dst) px = uniform ? fill : (rng() % 5 == 0 ? static_cast<std::uint32_t>(rng()) : fz.premultiplied());
  const int fills = 1 + static_cast<int>(rng() % 3);
  for (int k = 0; k < fills; ++k) {
    Fill f;
    f.edges = random_edges(rng, kW, kH);
    f.rule = static_cast<std::uint8_t>(rng() % 2);
    f.paint = random_paint(rng, fz);
    f.blend = rng() % 2 ? 0 : static_cast<std::uint8_t>(rng() % 16);
    c.fills.push_back(std::move(f));
  }
  c.clip = {0, 0, kW, kH};
  if (rng() % 3 == 0) {
    c.clip.x0 = static_cast<std::int32_t>(rng() % 20);
    c.clip.y0 = static_cast<std::int32_t>(rng() % 20);
    c.clip.x1 = kW - static_cast<std::int32_t>(rng() % 20);
    c.clip.y1 = kH - static_cast<std::int32_t>(rng() % 20);
  }
  return c;
}

struct ReferenceRow {
  const Fill* fill;
  std::uint32_t* pixels;
  static void row(void* self, std::int32_t x, std::int32_t y, const float* c, std::int32_t n) {
    const auto* r = static_cast<ReferenceRow*>(self);
    paint_spans(r->fill->paint, r->pixels + static_cast<std::size_t>(y) * kW + x, n, x, y, c, r->fill->blend);
  }
};

// The row-at-a-time conversion, each row painted by paint_spans without a cache.
std::vector<std::uint32_t> draw_reference(const Case& c) {
  std::vector<std::uint32_t> plane = c.dst;
  RasterScratch scratch;
  for (const Fill& f : c.fills) {
    ReferenceRow r{&f, plane.data()};
    scan_convert(scratch, f.edges, f.rule, c.clip, {&ReferenceRow::row, &r});
  }
  return plane;
}

// rasterize_edges in row bands on `threads` threads, one context per thread.
std::vector<std::uint32_t> draw_banded(const Case& c, std::uint64_t threads) {
  std::vector<std::uint32_t> plane = c.dst;
  const auto make = [] { return RenderContext{}; };
  const auto job = [&](RenderContext& ctx, const TargetView& band) {
    for (const Fill& f : c.fills) {
      ctx.raster.fill_edges.edges = f.edges;
      rasterize_edges(ctx, 0, f.rule, f.paint, band, f.blend);
    }
  };
  run_bands(plane.data(), plane.size(), kW, 0, 0, c.clip.x0, c.clip.y0, c.clip.x1, c.clip.y1, threads, make, job);
  return plane;
}

TEST(WholeSpans, PiecesGiveTheRowAtATimeCoverage) {
  std::mt19937 rng(41);
  int full_pieces = 0;
  for (int run = 0; run < 400; ++run) {
    const std::vector<RasterEdge> edges = random_edges(rng, kW, kH);
    const std::uint8_t rule = static_cast<std::uint8_t>(run % 2);
    RasterScratch a, b;  // b used twice: what one conversion leaves must not reach the next
    Pieces ref(kW, kH), fast(kW, kH), again(kW, kH);
    scan_convert(a, edges, rule, {0, 0, kW, kH}, {&Pieces::row, &ref});
    scan_convert(b, edges, rule, {0, 0, kW, kH}, {&Pieces::row, &fast, &Pieces::full});
    scan_convert(b, edges, rule, {0, 0, kW, kH}, {&Pieces::row, &again, &Pieces::full});
    full_pieces += fast.full_calls;
    ASSERT_TRUE(same_coverage_once(ref, fast, run));
    ASSERT_TRUE(same_coverage_once(ref, again, run));
  }
  EXPECT_GT(full_pieces, 1000);  // the cases exercise the whole-span path
}

// A sink that takes a piece down several rows at once gets the same coverage, each pixel once.
TEST(WholeSpans, PiecesDownSeveralRowsGiveTheRowAtATimeCoverage) {
  std::mt19937 rng(47);
  int rows_calls = 0;
  for (int run = 0; run < 400; ++run) {
    const std::vector<RasterEdge> edges = random_edges(rng, kW, kH);
    const std::uint8_t rule = static_cast<std::uint8_t>(run % 2);
    RasterScratch a, b;
    Pieces ref(kW, kH), fast(kW, kH);
    scan_convert(a, edges, rule, {0, 0, kW, kH}, {&Pieces::row, &ref});
    scan_convert(b, edges, rule, {0, 0, kW, kH}, {&Pieces::row, &fast, &Pieces::full, &Pieces::rows});
    rows_calls += fast.rows_calls;
    ASSERT_TRUE(same_coverage_once(ref, fast, run));
  }
  EXPECT_GT(rows_calls, 100);  // the cases reach the several-row pieces
}

// Edge lists on whole pixels only, which go to the painter without walking rows: staircases
// whose steps start and end mid-shape, boxes in boxes under both rules, edges far outside and
// clips that cut every side, against the row-at-a-time coverage.
TEST(WholeSpans, WholePixelEdgeListsGiveTheRowAtATimeCoverage) {
  std::mt19937 rng(43);
  std::uniform_int_distribution<int> ux(-8, kW + 8), uy(-8, kH + 8);
  const float far[] = {-1e30f, -3e9f, 1e30f, 3e9f};
  for (int run = 0; run < 300; ++run) {
    std::vector<RasterEdge> e;
    if (run % 3 == 0) {
      std::vector<RasterPoint> p;
      const float x0 = static_cast<float>(ux(rng));
      float y = static_cast<float>(uy(rng));
      p.push_back({x0, y});
      for (int k = 0, n = 2 + static_cast<int>(rng() % 6); k < n; ++k) {
        const float x = static_cast<float>(ux(rng));
        p.push_back({x, y});
        y += static_cast<float>(1 + rng() % 12);
        p.push_back({x, y});
      }
      p.push_back({x0, y});
      e = polygon_edges(p, rng() % 2 == 0);
    } else {
      for (int k = 0, n = 1 + static_cast<int>(rng() % 5); k < n; ++k) {
        float x0 = static_cast<float>(ux(rng)), x1 = static_cast<float>(ux(rng));
        if (rng() % 6 == 0) (rng() % 2 ? x0 : x1) = far[rng() % 4];
        add_rect(e, x0, static_cast<float>(uy(rng)), x1, static_cast<float>(uy(rng)), rng() % 2 == 0);
      }
    }
    const std::uint8_t rule = static_cast<std::uint8_t>(run % 2);
    const ScanClip clip = run % 4 == 0 ? ScanClip{0, 0, kW, kH}
                                       : ScanClip{static_cast<std::int32_t>(rng() % 20), static_cast<std::int32_t>(rng() % 20),
                                                  kW - static_cast<std::int32_t>(rng() % 20), kH - static_cast<std::int32_t>(rng() % 20)};
    RasterScratch a, b;
    Pieces ref(kW, kH), fast(kW, kH);
    scan_convert(a, e, rule, clip, {&Pieces::row, &ref});
    scan_convert(b, e, rule, clip, {&Pieces::row, &fast, &Pieces::full});
    EXPECT_EQ(fast.row_calls, 0) << "run " << run;
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        const std::size_t i = ref.at(x, y);
        ASSERT_EQ(fast.v[i], ref.v[i]) << "run " << run << " at " << x << "," << y;
        ASSERT_LE(fast.writes[i], 1) << "run " << run << " at " << x << "," << y;
      }
  }
}

TEST(WholeSpans, AnAlignedRectangleComesAsOneWholePiece) {
  // Columns 3..60, rows 2..40 on whole pixels: one whole piece for all the rows, whatever the
  // rule or orientation, and no coverage row is handed over.
  for (int variant = 0; variant < 4; ++variant) {
    std::vector<RasterEdge> e;
    add_rect(e, 3, 2, 61, 41, variant % 2 == 1);
    RasterScratch s;
    Pieces p(kW, kH);
    scan_convert(s, e, static_cast<std::uint8_t>(variant / 2), {0, 0, kW, kH}, {&Pieces::row, &p, &Pieces::full});
    EXPECT_EQ(p.full_calls, 1);
    EXPECT_EQ(p.full_rows, 39);
    EXPECT_EQ(p.row_calls, 0);
    float sum = 0;
    for (float v : p.v) sum += v;
    EXPECT_EQ(sum, 58.0f * 39.0f);
  }
  // On quarter pixels the edge columns keep their exact coverage: 0.75 of the left column,
  // 0.5 of the right, and the top and bottom rows 0.75 and 0.25 of each.
  std::vector<RasterEdge> e;
  add_rect(e, 3.25f, 2.25f, 50.5f, 6.25f, false);
  RasterScratch s;
  Pieces p(kW, kH);
  scan_convert(s, e, kNonZero, {0, 0, kW, kH}, {&Pieces::row, &p, &Pieces::full});
  EXPECT_EQ(p.v[p.at(3, 3)], 0.75f);
  EXPECT_EQ(p.v[p.at(50, 3)], 0.5f);
  EXPECT_EQ(p.v[p.at(5, 2)], 0.75f);
  EXPECT_EQ(p.v[p.at(5, 6)], 0.25f);
  EXPECT_EQ(p.v[p.at(3, 2)], 0.75f * 0.75f);
  EXPECT_EQ(p.v[p.at(5, 4)], 1.0f);
  EXPECT_EQ(p.full_calls, 1);  // rows 3 to 5, the last two repeating the first
  EXPECT_EQ(p.full_rows, 3);
  // Narrower than 32 whole cells, the rows go through the coverage row alone.
  std::vector<RasterEdge> narrow;
  add_rect(narrow, 3.25f, 2.25f, 35.5f, 6.25f, false);
  Pieces q(kW, kH);
  scan_convert(s, narrow, kNonZero, {0, 0, kW, kH}, {&Pieces::row, &q, &Pieces::full});
  EXPECT_EQ(q.full_calls, 0);
  EXPECT_EQ(q.v[q.at(5, 4)], 1.0f);
}

TEST(WholeSpans, PixelsMatchThePaintSpansPathInEveryBandLayout) {
  std::mt19937 rng(43);
  PixelFuzz fz(44);
  for (int run = 0; run < 300; ++run) {
    const Case c = random_case(rng, fz);
    const std::vector<std::uint32_t> ref = draw_reference(c);
    for (const std::uint64_t threads : {1u, 2u, 8u}) {
      const std::vector<std::uint32_t> ours = draw_banded(c, threads);
      for (std::size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(ours[i], ref[i]) << "run " << run << " threads " << threads << " pixel " << i % kW << "," << i / kW
                                   << " blend " << int{c.fills[0].blend};
    }
  }
}

TEST(RowCache, OnlyRowFreeGradientsAreCached) {
  PreparedPaint p;
  p.kind = PreparedPaint::gradient;
  struct Row {
    PaintMatrix inverse;
    bool radial, row_free;
  };
  const Row table[] = {
      {{1, 0, 0, 1, 0, 0}, false, true},   {{1, 0, -0.0, 1, 0, 0}, false, true}, {{1, 0, 1e-300, 1, 0, 0}, false, false},
      {{1, 0, NAN, 1, 0, 0}, false, false}, {{1, 0, 0, 1, 0, 0}, true, false},    {{1, 2, 0, 0, 0, 0}, true, true},
      {{1, 0, 0, 1e-300, 0, 0}, true, false},
  };
  for (const Row& r : table) {
    p.inverse = r.inverse;
    p.radial = r.radial;
    EXPECT_EQ(positions_independent_of_row(p), r.row_free) << r.inverse.c << " " << r.inverse.d << " " << r.radial;
  }
  p.kind = PreparedPaint::solid;
  p.inverse = {1, 0, 0, 1, 0, 0};
  EXPECT_FALSE(positions_independent_of_row(p));
}

TEST(SolidRows, WholeSpansGiveTheScalarBits) {
  PixelFuzz fz(7);
  std::mt19937 rng(8);
  for (int run = 0; run < 300; ++run) {
    const std::int32_t n = static_cast<std::int32_t>(rng() % 23);
    const std::uint32_t color = run % 7 == 0 ? static_cast<std::uint32_t>(rng()) : fz.premultiplied();
    std::vector<std::uint32_t> a(static_cast<std::size_t>(n)), b;
    for (auto& d : a) d = run % 5 == 0 ? static_cast<std::uint32_t>(rng()) : fz.premultiplied();
    b = a;
    solid_over_full(color, a.data(), n);
    solid_over_full_scalar(color, b.data(), n);
    ASSERT_EQ(a, b) << "run " << run;
  }
}

TEST(RowCopy, EveryFormCopiesTheRunAndNothingElse) {
  std::mt19937 rng(12);
  for (std::int32_t n = 0; n < 70; ++n) {
    std::vector<std::uint32_t> src(static_cast<std::size_t>(n) + 2);
    for (auto& v : src) v = static_cast<std::uint32_t>(rng());
    for (auto* copy : {copy_pixels, copy_pixels_scalar, copy_pixels_sse2, copy_pixels_avx2}) {
      if (copy == copy_pixels_avx2 && !__builtin_cpu_supports("avx2")) continue;
      std::vector<std::uint32_t> dst(static_cast<std::size_t>(n) + 2, 0xDEADBEEFu);
      copy(dst.data() + 1, src.data() + 1, n);
      EXPECT_EQ(dst.front(), 0xDEADBEEFu);
      EXPECT_EQ(dst.back(), 0xDEADBEEFu);
      EXPECT_TRUE(std::equal(dst.begin() + 1, dst.end() - 1, src.begin() + 1)) << n;
    }
  }
}

TEST(RowFill, EveryLengthAndOffsetFillsTheRunAndNothingElse) {
  // Across the four-pixel stores, their overlapping tail and the string store from 512 on.
  for (std::size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 33, 63, 64, 65, 511, 512, 513, 1000}) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      std::vector<std::uint32_t> dst(n + 8, 0xDEADBEEFu), reference(n + 8, 0xDEADBEEFu);
      fill_pixels(dst.data() + 2 + offset, n, 0x80FF4020u);
      for (std::size_t i = 0; i < n; ++i) reference[2 + offset + i] = 0x80FF4020u;
      EXPECT_EQ(dst, reference) << n << " at " << offset;
      std::vector<std::uint32_t> scalar(n + 8, 0xDEADBEEFu);
      fill_pixels_scalar(scalar.data() + 2 + offset, n, 0x80FF4020u);
      EXPECT_EQ(scalar, reference) << n << " at " << offset;
    }
  }
}

// The row fill and its AVX2 form: every length across the 32-byte stores, their overlapping
// tail and the hand-over to the string store at 512, from every offset within a store, against
// the scalar fill; no pixel outside the run touched.
TEST(RowFill, TheRowFillAndItsVectorFormFillTheRunAndNothingElse) {
  const bool avx2 = __builtin_cpu_supports("avx2");
  for (std::int32_t n = 0; n <= 600; n += n < 80 ? 1 : 37) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      std::vector<std::uint32_t> reference(static_cast<std::size_t>(n) + 20, 0xDEADBEEFu);
      fill_pixels_scalar(reference.data() + 2 + offset, static_cast<std::uint64_t>(n), 0xFF00FF80u);
      std::vector<std::uint32_t> dst(reference.size(), 0xDEADBEEFu);
      fill_row(dst.data() + 2 + offset, n, 0xFF00FF80u);
      ASSERT_EQ(dst, reference) << n << " at " << offset;
      if (!avx2 || n < 8) continue;
      std::vector<std::uint32_t> wide(reference.size(), 0xDEADBEEFu);
      fill_row_avx2(wide.data() + 2 + offset, n, 0xFF00FF80u);
      ASSERT_EQ(wide, reference) << n << " at " << offset;
    }
  }
}

// Several rows: each row filled as the scalar fill fills it, the pixels between the rows untouched.
TEST(RowFill, SeveralRowsFillEachRowAndNothingBetween) {
  const bool avx2 = __builtin_cpu_supports("avx2");
  for (std::int32_t n : {0, 1, 5, 8, 9, 31, 40, 511, 512, 600}) {
    for (std::int32_t rows : {1, 2, 5}) {
      const std::int32_t stride = n + 3;
      std::vector<std::uint32_t> reference(static_cast<std::size_t>(stride) * rows + 4, 0xDEADBEEFu);
      for (std::int32_t k = 0; k < rows; ++k)
        fill_pixels_scalar(reference.data() + 1 + static_cast<std::size_t>(stride) * k, static_cast<std::uint64_t>(n), 0xFF102030u);
      std::vector<std::uint32_t> dst(reference.size(), 0xDEADBEEFu);
      fill_rows(dst.data() + 1, stride, n, rows, 0xFF102030u);
      ASSERT_EQ(dst, reference) << n << " x " << rows;
      if (!avx2 || n < 8) continue;
      std::vector<std::uint32_t> wide(reference.size(), 0xDEADBEEFu);
      fill_rows_avx2(wide.data() + 1, stride, n, rows, 0xFF102030u);
      ASSERT_EQ(wide, reference) << n << " x " << rows;
    }
  }
}

}  // namespace
}  // namespace orv::render
