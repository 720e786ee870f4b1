// The painters: solid preparation, ramps in sRGB and linear RGB, gradient positions and spreads,
// and whole gradient fills against cairo.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/render/gradient_ramp_cache.h"
#include "runtime/render/paint.h"
#include "runtime/render/paint_gradient_rows.h"
#include "runtime/render/paint_solid_rows.h"

namespace orv::render {
namespace {

TEST(PreparePaint, SolidColoursAndMasks) {
  // Alpha 0x80 is 128, so full red premultiplies to 255 * 128 / 255 = 128, or 0x80.
  EXPECT_EQ(prepare_solid_color(0x80FF0000u, {}), 0x80800000u);
  RenderColorTransform no_alpha;
  no_alpha.mul_a = 0;
  // The zero alpha multiplier leaves nothing visible, so the paint is dropped altogether and not
  // kept as a transparent solid.
  EXPECT_EQ(prepare_paint(false, false, SolidPaint{0x80FF0000u}, {}, no_alpha, false, 0).kind, PreparedPaint::none);
  GradientPaint g;
  g.stops = {{0, 0xFF000000u}};
  // With the first argument true the gradient's black stop is ignored and the paint becomes solid
  // opaque white.
  const PreparedPaint mask = prepare_paint(true, false, g, {}, {}, false, 0);
  EXPECT_EQ(mask.kind, PreparedPaint::solid);
  EXPECT_EQ(mask.color, 0xFFFFFFFFu);
  const PreparedPaint over = prepare_paint(false, false, g, {}, {}, true, 0xFF123456u);
  EXPECT_EQ(over.color, 0xFF123456u);
  EXPECT_EQ(prepare_paint(false, false, BitmapPaint{}, {}, {}, false, 0).kind, PreparedPaint::none);
  // A singular product inverts to the pure translation back.
  const PaintMatrix inv = inverse_paint_matrix({0, 0, 0, 0, 3, 4}, {});
  EXPECT_EQ(inv, (PaintMatrix{1, 0, 0, 1, -3, -4}));
}

TEST(SolidRows, FourAtATimeGiveTheScalarBits) {
  std::mt19937 rng(5);
  // Coverage is fed outside 0 to 1 as well, with NaN and infinity, because the four-wide
  // comparisons and clamps must treat them as the scalar ones do.
  const float special[] = {0.0f, -0.5f, NAN, 1.0f, 1.5f, INFINITY, 0.99999994f, 1e-9f, 0.5f, 0.00390625f};
  for (int run = 0; run < 200; ++run) {
    // Lengths 0 to 22 take in the empty row and each remainder modulo 4.
    const std::int32_t n = static_cast<std::int32_t>(rng() % 23);
    const std::uint32_t alphas[] = {0, 1, 128, 254, 255};
    const std::uint32_t a = run % 2 ? alphas[rng() % 5] : rng() >> 24;
    // A premultiplied colour, and at times one whose colour exceeds its alpha.
    const std::uint32_t color = run % 7 == 0 ? static_cast<std::uint32_t>(rng())
                                             : a << 24 | (rng() % (a + 1)) << 16 | (rng() % (a + 1)) << 8 | rng() % (a + 1);
    std::vector<float> cov(static_cast<std::size_t>(n));
    for (float& k : cov) k = rng() % 3 == 0 ? special[rng() % std::size(special)] : static_cast<float>(rng() % 100000) / 99999.0f;
    std::vector<std::uint32_t> a_dst(static_cast<std::size_t>(n)), b_dst;
    for (auto& d : a_dst) d = static_cast<std::uint32_t>(rng());
    b_dst = a_dst;
    solid_over_row(color, a_dst.data(), n, cov.data());
    solid_over_row_scalar(color, b_dst.data(), n, cov.data());
    ASSERT_EQ(a_dst, b_dst) << "run " << run;
  }
}

// Every length across the four-pixel steps and their one to three last pixels, from every
// offset in the buffer: the scalar bits, and no pixel outside the run touched.
TEST(SolidRows, EveryLengthAndOffsetGivesTheScalarBitsInsideTheRunOnly) {
  std::mt19937 rng(6);
  const float special[] = {0.0f, -0.0f, NAN, -NAN, 1.0f, 2.0f, INFINITY, -INFINITY, 0.99999994f, 1e-30f, 0.00390625f};
  for (const std::uint32_t color : {0xFF204080u, 0x80402010u, 0x01000000u, 0x00000000u, 0xFFFFFFFFu}) {
    for (std::int32_t n = 0; n <= 19; ++n) {
      for (std::size_t offset = 0; offset < 4; ++offset) {
        // Eight spare elements leave 2 to 5 in front of the run and 3 to 6 behind it.
        std::vector<float> cov(static_cast<std::size_t>(n) + 8);
        for (float& k : cov) k = rng() % 2 ? special[rng() % std::size(special)] : static_cast<float>(rng() % 1001) / 1000.0f;
        std::vector<std::uint32_t> a(static_cast<std::size_t>(n) + 8);
        for (auto& d : a) d = static_cast<std::uint32_t>(rng());
        std::vector<std::uint32_t> b = a;
        const std::vector<std::uint32_t> before = a;
        solid_over_row(color, a.data() + 2 + offset, n, cov.data() + 2 + offset);
        solid_over_row_scalar(color, b.data() + 2 + offset, n, cov.data() + 2 + offset);
        ASSERT_EQ(a, b) << std::hex << color << std::dec << " n " << n << " at " << offset;
        // Comparing the two buffers would miss a stray write that both painters make, so the
        // surroundings are also held against the original.
        for (std::size_t i = 0; i < a.size(); ++i) {
          if (i < 2 + offset || i >= 2 + offset + static_cast<std::size_t>(n)) {
            ASSERT_EQ(a[i], before[i]) << i;
          }
        }
      }
    }
  }
}

// Several rows with one coverage row: each row as the scalar reference paints it, and the
// pixels between the rows (the stride's rest) untouched.
TEST(SolidRows, SeveralRowsGiveTheScalarBitsOfEachRow) {
  std::mt19937 rng(8);
  for (int run = 0; run < 200; ++run) {
    const std::int32_t n = static_cast<std::int32_t>(rng() % 13), rows = 1 + static_cast<std::int32_t>(rng() % 5);
    // The stride exceeds the width by 0 to 3, so the rows are at times adjacent and at times
    // apart.
    const std::int32_t stride = n + static_cast<std::int32_t>(rng() % 4);
    // The multiplication repeats one byte in all four channels, 0x80 giving 0x80808080, so colour
    // equals alpha and the value is a valid premultiplied one.
    const std::uint32_t color = run % 3 == 0 ? 0xFF336699u : (rng() % 256) * 0x01010101u;
    std::vector<float> cov(static_cast<std::size_t>(n));
    // Subtracting 0.1 makes some coverages negative; the range is -0.1 to 0.9, with exact 1 mixed
    // in.
    for (float& k : cov) k = rng() % 4 == 0 ? 1.0f : static_cast<float>(rng() % 1001) / 1000.0f - 0.1f;
    // The extra word keeps the buffer from being empty when the stride is 0, and shows a write
    // just past the last row.
    std::vector<std::uint32_t> a(static_cast<std::size_t>(stride) * rows + 1);
    for (auto& d : a) d = static_cast<std::uint32_t>(rng());
    std::vector<std::uint32_t> b = a;
    solid_over_rows(color, a.data(), stride, n, cov.data(), rows);
    for (std::int32_t k = 0; k < rows; ++k) solid_over_row_scalar(color, b.data() + static_cast<std::size_t>(stride) * k, n, cov.data());
    ASSERT_EQ(a, b) << "run " << run;
  }
}

TEST(GradientRows, TwoAtATimeGiveTheScalarBits) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> coef(-3, 3);
  const double focals[] = {0, 0.5, -0.7, 2.0, -5.0, NAN, 0.98, 1e-300};
  for (int run = 0; run < 300; ++run) {
    PreparedPaint p;
    p.kind = PreparedPaint::gradient;
    p.radial = run % 3 != 0;
    p.focal = focals[run % std::size(focals)];
    p.inverse = {coef(rng), coef(rng), coef(rng), coef(rng), coef(rng) * 500, coef(rng) * 500};
    // A huge, a tiny and a NaN coefficient together, which the two versions must carry through to
    // the same bits.
    if (run % 17 == 0) p.inverse = {1e300, 0, 0, 1e-300, NAN, 1};
    // Run 19 takes focal 2.0, drawn as 0.98, and the zero factors put u at 802.816 for each pixel,
    // so the distance to the focal point is 0.
    if (run % 19 == 0) p.inverse = {0, 0, 0, 0, 0.98 * 819.2, 0};  // every pixel at the focal point
    const std::int32_t n = static_cast<std::int32_t>(rng() % 40), x0 = static_cast<std::int32_t>(rng() % 2000) - 1000;
    const std::int32_t y = static_cast<std::int32_t>(rng() % 2000) - 1000;
    std::vector<double> fast(static_cast<std::size_t>(n)), slow(static_cast<std::size_t>(n));
    gradient_positions(p, x0, y, n, fast.data());
    gradient_positions_scalar(p, x0, y, n, slow.data());
    // Bits are compared because a NaN is not equal to itself and -0.0 equals 0.0.
    for (std::int32_t i = 0; i < n; ++i)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fast[i]), std::bit_cast<std::uint64_t>(slow[i])) << "run " << run << " pixel " << i;
  }
}

// The ramp rule entry by entry: the first stop (in stored order) whose ratio is at least j,
// the colours of the stops around it transformed, mixed and premultiplied.
GradientRamp ramp_by_the_rule(const GradientPaint& g, const RenderColorTransform& ct) {
  GradientRamp ramp{};
  // Without stops each entry is 0, transparent black; front() and back() below need at least one
  // stop.
  if (g.stops.empty()) return ramp;
  struct Argb {
    std::uint32_t a, r, g, b;
  };
  // The transform works on straight channels, before mixing and premultiplying; changing that
  // order would give other rounded values.
  const auto straight = [&](std::uint32_t c) {
    return Argb{transform_channel(c >> 24, ct.mul_a, ct.off_a), transform_channel((c >> 16) & 0xFF, ct.mul_r, ct.off_r),
                transform_channel((c >> 8) & 0xFF, ct.mul_g, ct.off_g), transform_channel(c & 0xFF, ct.mul_b, ct.off_b)};
  };
  const auto decode = [](double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); };
  const auto encode = [](double y) { return y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055; };
  const auto byte = [](double e) { return static_cast<std::uint32_t>(std::clamp(e, 0.0, 1.0) * 255 + 0.5); };
  for (std::uint32_t j = 0; j < 256; ++j) {
    std::size_t k = 0;
    while (k < g.stops.size() && g.stops[k].ratio < j) ++k;
    Argb c;
    // Entries up to the first stop's ratio take its colour, and entries above all ratios take the
    // last stop's: nothing is extrapolated.
    if (k == 0) {
      c = straight(g.stops.front().argb);
    } else if (k == g.stops.size()) {
      c = straight(g.stops.back().argb);
    } else {
      const Argb c0 = straight(g.stops[k - 1].argb), c1 = straight(g.stops[k].argb);
      const double r0 = g.stops[k - 1].ratio, r1 = g.stops[k].ratio;
      // The search leaves r0 < j <= r1, so w is above 0 and at most 1; stops at 0 and 255 give w =
      // 128 / 255 for j = 128.
      const double w = r0 == r1 ? 1.0 : (j - r0) / (r1 - r0);
      const auto mix = [&](std::uint32_t v0, std::uint32_t v1, bool colour) {
        const double e0 = v0 / 255.0, e1 = v1 / 255.0;
        // Alpha is mixed as stored even in linear mode; only colours are decoded to linear light
        // and encoded again.
        if (colour && g.interpolation == 1) return byte(encode(decode(e0) + (decode(e1) - decode(e0)) * w));
        return byte(e0 + (e1 - e0) * w);
      };
      c = {mix(c0.a, c1.a, false), mix(c0.r, c1.r, true), mix(c0.g, c1.g, true), mix(c0.b, c1.b, true)};
    }
    // Adding 127 rounds to the nearest: 255 * 128 is 32640, and 32767 / 255 gives 128. With alpha
    // 255 the formula would return the channel unchanged, so the short form is exact.
    ramp[j] = c.a == 255 ? 0xFF000000u | c.r << 16 | c.g << 8 | c.b
                         : c.a << 24 | (c.r * c.a + 127) / 255 << 16 | (c.g * c.a + 127) / 255 << 8 | (c.b * c.a + 127) / 255;
  }
  return ramp;
}

TEST(GradientRamp, RandomStopsFollowTheRuleEntryByEntry) {
  std::mt19937 rng(21);
  for (int run = 0; run < 400; ++run) {
    GradientPaint g;
    const int stops = static_cast<int>(rng() % 16);
    for (int k = 0; k < stops; ++k) {
      const std::uint32_t ratio = run % 5 == 0 ? rng() % 4 * 85 : rng() % 256;  // repeated ratios at times
      g.stops.push_back({static_cast<std::uint8_t>(ratio), static_cast<std::uint32_t>(rng())});
    }
    if (run % 3 != 0)  // sorted mostly, as the file stores them; in any order at times
      std::sort(g.stops.begin(), g.stops.end(), [](const GradientStop& a, const GradientStop& b) { return a.ratio < b.ratio; });
    g.interpolation = static_cast<std::uint8_t>(run % 2);
    RenderColorTransform ct;
    if (run % 4 == 1) {
      // Factors from -100 to 499 and offsets from -300 to 299 push channels past both ends of the
      // byte range.
      ct.mul_r = static_cast<std::int32_t>(rng() % 600) - 100, ct.mul_a = static_cast<std::int32_t>(rng() % 600) - 100;
      ct.off_g = static_cast<std::int32_t>(rng() % 600) - 300, ct.off_a = static_cast<std::int32_t>(rng() % 600) - 300;
    }
    ASSERT_EQ(gradient_ramp(g, ct), ramp_by_the_rule(g, ct)) << "run " << run;
  }
}

// The per-thread cache hands back the rule's ramp whatever came before: more gradients than it
// holds, drawn over and over, and pairs that differ only in one stop, the interpolation or the
// colour transform.
TEST(GradientRamp, CachedRampsFollowTheRule) {
  std::mt19937 rng(5);
  std::vector<std::pair<GradientPaint, RenderColorTransform>> cases;
  // Each round adds four near-identical cases, 2800 in all, so a cache that left a field out of
  // its key would return a neighbour's ramp.
  for (int i = 0; i < 700; ++i) {
    GradientPaint g;
    const int stops = 1 + static_cast<int>(rng() % (i % 50 == 0 ? 20 : 15));  // past 16 at times
    for (int k = 0; k < stops; ++k) g.stops.push_back({static_cast<std::uint8_t>(rng() % 256), static_cast<std::uint32_t>(rng())});
    std::sort(g.stops.begin(), g.stops.end(), [](const GradientStop& a, const GradientStop& b) { return a.ratio < b.ratio; });
    RenderColorTransform ct;
    if (i % 3 == 0) ct.mul_a = 128;
    cases.emplace_back(g, ct);
    GradientPaint other = g;
    other.stops.back().argb ^= 1;
    cases.emplace_back(other, ct);
    // Back to g first, so that this case differs in the interpolation alone.
    other = g;
    other.interpolation = 1;
    cases.emplace_back(other, ct);
    RenderColorTransform other_ct = ct;
    other_ct.off_r = 1;
    cases.emplace_back(g, other_ct);
  }
  // The step grows with the pass: each case, then each second, then each third, so ramps are asked
  // for in different orders and intervals.
  for (int pass = 0; pass < 3; ++pass)
    for (std::size_t i = 0; i < cases.size(); i += pass + 1) {
      GradientRamp out{};
      cached_gradient_ramp(cases[i].first, cases[i].second, out);
      ASSERT_EQ(out, ramp_by_the_rule(cases[i].first, cases[i].second)) << "pass " << pass << " case " << i;
    }
}

TEST(GradientRamp, SrgbLinearAndSingleStop) {
  GradientPaint g;
  g.stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
  EXPECT_EQ(gradient_ramp(g, {})[128], 0xFF808080u);
  g.interpolation = 1;
  // In linear light 128 / 255 = 0.502 encodes to about 0.7367, and times 255 that rounds to 188,
  // or 0xBC.
  EXPECT_EQ(gradient_ramp(g, {})[128], 0xFFBCBCBCu);
  g.stops = {{100, 0x80FF0000u}};
  for (std::uint32_t e : gradient_ramp(g, {})) EXPECT_EQ(e, 0x80800000u);
  g.stops.clear();
  for (std::uint32_t e : gradient_ramp(g, {})) EXPECT_EQ(e, 0u);
}

// A ramp whose entry i is i in the blue channel, so a painted pixel names its index.
PreparedPaint index_paint(std::uint8_t radial, std::uint8_t spread, double focal = 0) {
  PreparedPaint p;
  p.kind = PreparedPaint::gradient;
  // The entries are opaque, so at full coverage source-over replaces the pixel and the index
  // survives unblended.
  for (std::uint32_t i = 0; i < 256; ++i) p.ramp[i] = 0xFF000000u | i;
  p.radial = radial;
  p.spread = spread;
  p.focal = focal;
  return p;
}

// The index painted at gradient-space (u, v); the pixel centre (0.5, 0.5) maps there.
std::uint32_t index_at(PreparedPaint p, double u, double v) {
  // A pure translation: 0.5 + (u - 0.5) = u.
  p.inverse = {1, 0, 0, 1, u - 0.5, v - 0.5};
  std::uint32_t px = 0;
  const float one = 1;
  paint_spans(p, &px, 1, 0, 0, &one, 0);
  return px & 0xFF;
}

TEST(GradientPaint, PositionsAndSpreads) {
  // The linear position is t = (u + 819.2) / 1638.4, and the index is 255 * t rounded: u = 0 gives
  // 127.5, hence 128.
  EXPECT_EQ(index_at(index_paint(0, 0), -819.2, 0), 0u);
  EXPECT_EQ(index_at(index_paint(0, 0), 0, 0), 128u);
  EXPECT_EQ(index_at(index_paint(0, 0), 819.2, 0), 255u);
  EXPECT_EQ(index_at(index_paint(0, 0), 2000, 0), 255u);
  // Here t is 1.25. Spread 2 repeats, leaving 0.25 and index 63.75, so 64; spread 1 reflects to
  // 0.75 and 191.25, so 191.
  EXPECT_EQ(index_at(index_paint(0, 2), 819.2 + 1638.4 * 0.25, 0), 64u);
  EXPECT_EQ(index_at(index_paint(0, 1), 819.2 + 1638.4 * 0.25, 0), 191u);
  // With focal 0 the radial position is the distance from the centre over 819.2.
  EXPECT_EQ(index_at(index_paint(1, 0), 0, 0), 0u);
  EXPECT_EQ(index_at(index_paint(1, 0), 0, 819.2), 255u);
  // Focal 2.0 draws as 0.98: t = 0 at (0.98 * 819.2, 0); at the far rim t = 1.
  EXPECT_EQ(index_at(index_paint(1, 0, 2.0), 0.98 * 819.2, 0), 0u);
  EXPECT_EQ(index_at(index_paint(1, 0, 2.0), -819.2, 0), 255u);
  EXPECT_EQ(index_at(index_paint(1, 0, 2.0), 0, 0), index_at(index_paint(1, 0, 0.98), 0, 0));
  // Zero coverage leaves the pixel in every mode.
  PreparedPaint p = index_paint(0, 0);
  std::uint32_t px = 0x12345678u;
  const float zero = 0;
  for (std::uint8_t mode = 0; mode <= 13; ++mode) paint_spans(p, &px, 1, 0, 0, &zero, mode);
  EXPECT_EQ(px, 0x12345678u);
}

// Fills 256 x 256 with the gradient, ours and cairo's, and compares every channel.
void expect_like_cairo(const GradientPaint& g, cairo_pattern_t* pattern) {
  constexpr int n = 256;
  std::vector<std::uint32_t> ours(n * n, 0);
  const PreparedPaint p = prepare_paint(false, false, g, {}, {}, false, 0);
  std::vector<float> full(n, 1.0f);
  for (int y = 0; y < n; ++y) paint_spans(p, ours.data() + y * n, n, 0, y, full.data(), 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  // Cairo may still hold back drawing; the flush must come before the pixels are read directly.
  cairo_surface_flush(surface);
  // CAIRO_FORMAT_ARGB32 keeps premultiplied pixels in native-endian 32-bit words, the layout of
  // ours, so the same shifts pick the same channels.
  const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface) / 4;
  int worst = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      for (int sh = 0; sh < 32; sh += 8)
        worst = std::max(worst, std::abs(static_cast<int>((ours[y * n + x] >> sh) & 0xFF) -
                                         static_cast<int>((data[y * stride + x] >> sh) & 0xFF)));
  EXPECT_LE(worst, 2);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // The caller's pattern is released here, so each call needs a newly made one.
  cairo_pattern_destroy(pattern);
}

TEST(GradientPaint, AgreesWithCairo) {
  GradientPaint g;
  g.stops = {{0, 0xFFFF0000u}, {255, 0x800000FFu}};
  // Gradient square scaled to 256 px, centred at (128, 128).
  const double s = 128 / 819.2;
  // s is 0.15625, which takes -819.2 to 0 and 819.2 to 256 in device pixels.
  g.matrix = {s, 0, 0, s, 128, 128};
  const auto stops = [](cairo_pattern_t* p) {
    // Cairo takes straight colours as fractions, so 0x800000FF becomes blue with alpha 128 / 255.
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 128 / 255.0);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    return p;
  };
  expect_like_cairo(g, stops(cairo_pattern_create_linear(0, 0, 256, 0)));
  g.kind = 1;
  expect_like_cairo(g, stops(cairo_pattern_create_radial(128, 128, 0, 128, 128, 128)));
  // Focal 0.5 of the 128-pixel radius shifts the starting point 64 pixels to the right.
  g.focal = 0.5;
  expect_like_cairo(g, stops(cairo_pattern_create_radial(128 + 64, 128, 0, 128, 128, 128)));
}

}  // namespace
}  // namespace orv::render
