// The filters against hand-worked cases and the scalar models of filter_reference.h; the SIMD
// forms of every kernel against their scalar form over random rows, widths 0..40, with guards.
#include "runtime/render/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "filter_reference.h"
#include "platform/system_info.h"
#include "runtime/render/filter_kernels.h"
#include "runtime/render/pool.h"
#include "runtime/render/shadow.h"
#include "runtime/render/shadow_kernels.h"

namespace orv::render::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Plane = std::vector<std::uint32_t>;

// bx and by are box sizes in pixels, and q is the number of steps.
drawing::RenderBlur blur(double bx, double by, std::uint32_t q) { return {bx, by, q}; }

// On average one pixel in transparent_share is fully clear and a third of the rest are opaque.
// Colours are drawn from 0 to alpha, so the plane is premultiplied. transparent_share is a divisor
// and must not be 0.
Plane random_plane(std::mt19937& rng, std::size_t n, int transparent_share = 4) {
  Plane p(n);
  for (auto& v : p) {
    const std::uint32_t a = rng() % transparent_share == 0 ? 0 : (rng() % 3 == 0 ? 255 : rng() % 256);
    const auto c = [&] { return a == 0 ? 0u : rng() % (a + 1); };
    v = a << 24 | c() << 16 | c() << 8 | c();
  }
  return p;
}

// A single opaque white pixel in the middle of a transparent 7 x 7 plane.
Plane dot() {
  // 24 is row 3, column 3: 3 x 7 + 3. Three clear pixels lie on each side, so a small box stays
  // off the edges.
  Plane p(49, 0);
  p[24] = 0xFFFFFFFFu;
  return p;
}

// The product copies the byte into all four channels: 85 is 0x55 and gives 0x55555555. A v above
// 255 would carry into the next channel.
std::uint32_t grey(std::uint32_t v) { return v * 0x01010101u; }

// With q 0 no step runs, whatever the sizes; a size of 1 or less, even a negative one, leaves its
// axis alone.
TEST(Blur, NothingChangesForNoStepsOrSmallSizes) {
  std::mt19937 rng(1);
  const Plane src = random_plane(rng, 30 * 20);
  for (const auto& f : {blur(8, 8, 0), blur(1, 1, 3), blur(0.5, -2, 2), blur(1, 0, 1)}) {
    Plane p = src;
    apply_filter(f, p.data(), 30, 20);
    EXPECT_EQ(p, src) << f.bx << " " << f.by << " q " << f.q;
  }
}

// by is 1, so only the row is blurred. Size 3 shares 255 among three pixels, 85 each. Size 2 takes
// the middle at full weight and each neighbour at half, over 2: 127.5 and 63.75, cut to 127 and
// 63. p[22] is two columns away and p[17] one row up, so both stay clear.
TEST(Blur, SinglePixelGivesTheBoxWeights) {
  struct Case {
    double bx;
    std::uint32_t self, side;
  } cases[] = {{3, 85, 85}, {2, 127, 63}};
  for (const Case& c : cases) {
    Plane p = dot();
    apply_filter(blur(c.bx, 1, 1), p.data(), 7, 7);
    EXPECT_EQ(p[24], grey(c.self)) << c.bx;
    EXPECT_EQ(p[23], grey(c.side)) << c.bx;
    EXPECT_EQ(p[25], grey(c.side)) << c.bx;
    EXPECT_EQ(p[22], 0u);
    EXPECT_EQ(p[17], 0u);
  }
}

// A window full of 255 sums to 255 x size, is multiplied by a rounded reciprocal and then
// truncated. Where the product falls just below 255 the byte becomes 254; an exact division would
// give 255 for all four sizes.
TEST(Blur, OpaqueInsideKeepsOrLosesOneStepByTheReciprocal) {
  struct Case {
    double size;
    std::uint8_t inside;
  } cases[] = {{3, 255}, {41, 254}, {1.1, 254}, {2.2, 254}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> src(100 * 100, 255), dst(src.size());
    box_pass_rows(src.data(), dst.data(), 100, 100, c.size);
    EXPECT_EQ(dst[50 * 100 + 50], c.inside) << c.size;
    EXPECT_LT(dst[0], 255) << "the edge reads zeros beyond the plane";
  }
}

// A window of 255 reaches 127 pixels each way and covers the whole 64-pixel row, so a larger one
// would only raise the divisor and darken the result. Equal planes therefore show that the size is
// held at 255, for NaN too.
TEST(Blur, HugeAndNaNSizesBlurLike255) {
  std::mt19937 rng(2);
  const Plane src = random_plane(rng, 64 * 40);
  Plane capped = src;
  apply_filter(blur(255, 3, 1), capped.data(), 64, 40);
  for (const double big : {300.0, 1e300, kNaN, std::numeric_limits<double>::infinity()}) {
    Plane p = src;
    apply_filter(blur(big, 3, 1), p.data(), 64, 40);
    EXPECT_EQ(p, capped) << big;
  }
}

// Odd sizes have no part-weighted edge rows, so a plain integer sum over s rows can be the model.
// The pass multiplies by a rounded reciprocal instead of dividing, hence the tolerance of one.
TEST(Blur, OneOddPassAgreesWithExactIntegerBoxWithinOne) {
  std::mt19937 rng(3);
  for (const std::uint32_t s : {3u, 5u, 9u, 21u}) {
    const std::uint32_t w = 37, h = 29;
    std::vector<std::uint8_t> src(w * h), dst(w * h);
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    box_pass_rows(src.data(), dst.data(), w, h, s);
    const long e = (s - 1) / 2;
    for (std::uint32_t c = 0; c < w; ++c)
      for (long i = 0; i < static_cast<long>(h); ++i) {
        long sum = 0;
        // The window moves down the column, w bytes per row. Rows outside the plane add nothing
        // but still count in the divisor, so the edges darken.
        for (long r = i - e; r <= i + e; ++r)
          if (r >= 0 && r < static_cast<long>(h)) sum += src[static_cast<std::size_t>(r) * w + c];
        const long exact = sum / static_cast<long>(s);
        const long got = dst[static_cast<std::size_t>(i) * w + c];
        ASSERT_LE(std::labs(got - exact), 1) << "size " << s << " col " << c << " row " << i;
      }
  }
}

// Sides of one pixel, fractional sizes and one-axis blurs all go through here. No tolerance is
// given, because each step truncates and the next one starts from those bytes.
TEST(Blur, MultiPassMatchesTheModelBitForBit) {
  std::mt19937 rng(4);
  struct Case {
    std::uint32_t w, h;
    double bx, by;
    std::uint32_t q;
  } cases[] = {{53, 31, 4, 4, 1}, {53, 31, 2, 10, 2}, {17, 70, 10, 2, 3}, {200, 9, 5.5, 1, 2},
               {9, 200, 1, 7.25, 3}, {80, 80, 16, 16, 3}, {1, 40, 6, 6, 2}, {40, 1, 6, 6, 2}};
  for (const Case& c : cases) {
    Plane p = random_plane(rng, std::size_t{c.w} * c.h), want = p;
    apply_filter(blur(c.bx, c.by, c.q), p.data(), c.w, c.h);
    fref::blur_filter(want, c.w, c.h, c.bx, c.by, c.q);
    EXPECT_EQ(p, want) << c.w << "x" << c.h << " " << c.bx << "," << c.by << " q" << c.q;
    // The input is premultiplied and the result must stay so: no colour may exceed its pixel's
    // alpha.
    for (const std::uint32_t v : p) ASSERT_LE(std::max({v >> 16 & 255, v >> 8 & 255, v & 255}), v >> 24);
  }
}

TEST(Blur, WideLayerUsesColumnChunksWithTheSameBytes) {
  // 1088 x 70 leaves the columns in chunks on the pool; the model is single-threaded.
  std::mt19937 rng(5);
  Plane p = random_plane(rng, 1088 * 70), want = p;
  apply_filter(blur(10, 10, 3), p.data(), 1088, 70);
  fref::blur_filter(want, 1088, 70, 10, 10, 3);
  EXPECT_EQ(p, want);
}

TEST(Blur, RowBandsGiveTheModelsBytesOnThePoolAndInline) {
  // Tall planes are blurred in row bands, each passing the vertical reach beyond its rows again
  // (on several threads after a first horizontal pass in row chunks): several bands, a last band
  // shorter than the reach, a reach wider than the default band, a last chunk of one row under a
  // reach across several chunks, and steps that blur only rows or only columns.
  std::mt19937 rng(6);
  // A step of size 10 reaches 5 rows, so three steps reach 15. Size 120 at two steps reaches 2 x
  // 60 = 120 rows, and size 200 at two steps reaches 200, more than the plane's 193.
  struct Case {
    std::uint32_t w, h;
    double bx, by;
    std::uint32_t q;
  } cases[] = {{300, 450, 10, 10, 3}, {64, 300, 40, 3, 2}, {50, 500, 3, 120, 2}, {31, 129, 7, 1, 3},
               {31, 129, 1, 9, 3},    {5, 1000, 255, 255, 1}, {97, 65, 2.5, 6.5, 2}, {64, 2000, 4, 4, 2},
               {130, 193, 9, 200, 2}};
  for (const bool inline_run : {false, true}) {
    for (const Case& c : cases) {
      Plane p = random_plane(rng, std::size_t{c.w} * c.h), want = p;
      // With the flag set the blur runs inline instead of on the pool. It is cleared right after
      // the call, so that it does not carry over into later tests.
      set_inside_pixel_job(inline_run);
      apply_filter(blur(c.bx, c.by, c.q), p.data(), c.w, c.h);
      set_inside_pixel_job(false);
      fref::blur_filter(want, c.w, c.h, c.bx, c.by, c.q);
      EXPECT_EQ(p, want) << c.w << "x" << c.h << " " << c.bx << "," << c.by << " q" << c.q << " inline " << inline_run;
    }
  }
}

TEST(Blur, BytePlanesGiveTheModelsBytesInEveryBandLayout) {
  // Every band passes its neighbours' rows again and reads the plane it is written back to:
  // bands of one row, bands thinner than the reach, a last band shorter than the others,
  // steps that blur only rows or only columns, and the bands the blur picks for a tall plane.
  std::mt19937 rng(11);
  // band is the number of rows per band; 0 leaves the choice to the blur. Size 255 reaches 128
  // rows, so in the 17 x 64 case each band of 5 needs the whole plane.
  struct Case {
    std::uint32_t w, h;
    double bx, by;
    std::uint32_t q, band;
  } cases[] = {{40, 100, 10, 10, 3, 7}, {33, 90, 3, 40, 2, 16}, {17, 64, 255, 255, 1, 5}, {64, 50, 1, 9, 3, 4},
               {50, 61, 7, 1, 3, 8},    {97, 65, 2.5, 6.5, 2, 1}, {20, 300, 4, 4, 20, 33}, {300, 700, 10, 10, 3, 0},
               {5, 1000, 255, 255, 1, 0}, {64, 2000, 4, 4, 2, 0}};
  for (const bool inline_run : {false, true}) {
    for (const Case& c : cases) {
      std::vector<std::uint8_t> plane(std::size_t{c.w} * c.h);
      for (auto& b : plane) b = static_cast<std::uint8_t>(rng());
      std::vector<std::uint8_t> want = plane;
      set_inside_pixel_job(inline_run);
      blur_bytes_in_bands(plane, c.w, c.h, c.bx, c.by, c.q, c.band);
      set_inside_pixel_job(false);
      fref::blur(want, c.w, c.h, c.bx, c.by, c.q);
      EXPECT_EQ(plane, want) << c.w << "x" << c.h << " " << c.bx << "," << c.by << " q" << c.q << " band " << c.band
                             << " inline " << inline_run;
    }
  }
}

TEST(Blur, BandLayoutsCoverThePlaneAndShrinkDownIt) {
  // Bands on several threads shrink from about three times the last band's rows at the top,
  // never thinner than twice the reach, for every thread count; one thread takes the plane
  // whole; a plane too short for shrinking bands gets even ones.
  struct Case {
    std::size_t count;
    std::uint32_t w, h;
    std::int64_t reach;
  } cases[] = {{4, 1088, 612, 15}, {1, 1088, 612, 15}, {4, 64, 2000, 4}, {4, 300, 450, 15},
               {1, 5, 1000, 128},  {4, 97, 65, 6},     {3, 8, 1, 0},      {4, 1088, 40000, 15},
               {4, 0, 10, 1}};
  for (const Case& c : cases) {
    for (const std::uint64_t threads : {1, 2, 3, 8, 15, 32}) {
      // Band j runs from s[j] up to, not including, s[j + 1], so n bands have n + 1 starts.
      // Strictly rising starts from 0 to h leave no gap, overlap or empty band.
      const std::vector<std::uint64_t> s = blur_band_starts(c.count, c.w, c.h, c.reach, threads);
      const std::string at = std::to_string(c.h) + " rows, " + std::to_string(threads) + " threads";
      ASSERT_GE(s.size(), 2u) << at;
      EXPECT_EQ(s.front(), 0u) << at;
      EXPECT_EQ(s.back(), c.h) << at;
      const std::size_t n = s.size() - 1;
      const auto rows = [&](std::size_t j) { return s[j + 1] - s[j]; };
      for (std::size_t j = 0; j < n; ++j) {
        ASSERT_LT(s[j], s[j + 1]) << at;
        // Every band but an even layout's last holds at least twice the reach.
        if (j + 1 < n) {
          EXPECT_GE(rows(j), std::uint64_t(2 * c.reach)) << at << " band " << j;
        }
      }
      // Only the last band of an even layout may be shorter, so the first is compared with the
      // last but one. n < 3 has to be asked first: with a single band n - 2 would wrap round.
      if (n < 3 || rows(0) == rows(n - 2)) {
        // Even bands, the last no taller than the others.
        for (std::size_t j = 0; j + 1 < n; ++j) EXPECT_EQ(rows(j), rows(0)) << at << " band " << j;
        EXPECT_LE(rows(n - 1), rows(0)) << at;
        continue;
      }
      EXPECT_GT(threads, 1u) << at;
      // Shrinking, each band rounded down on its own.
      for (std::size_t j = 0; j + 1 < n; ++j) EXPECT_GE(rows(j) + 1, rows(j + 1)) << at << " band " << j;
      EXPECT_GE(rows(n - 1), std::uint64_t(2 * c.reach + 1)) << at;
      // The first band weighs three times the last; the tolerance covers starts rounded down. For
      // 612 rows on eight threads it is 153 / 51 = 3.
      EXPECT_NEAR(double(rows(0)) / double(rows(n - 1)), 3.0, 0.35) << at;
    }
  }
  // The benchmark's layer on eight threads: band_rows gives six bands of 102 rows (24 tasks);
  // the same six weighed 15, 13, 11, 9, 7, 5 of 60 give these starts (612 x the running
  // weight / 60, rounded down).
  EXPECT_EQ(blur_band_starts(4, 1088, 612, 15, 8), (std::vector<std::uint64_t>{0, 153, 285, 397, 489, 561, 612}));
  EXPECT_EQ(blur_band_starts(4, 1088, 612, 15, 1), (std::vector<std::uint64_t>{0, 612}));
  // No rows give the single start 0, and so no band.
  EXPECT_EQ(blur_band_starts(4, 8, 0, 1, 8), (std::vector<std::uint64_t>{0}));
  // 450 rows on fifteen threads would shrink to a last band of 28 rows, thinner than 31:
  // the even bands of 57 rows (30 tasks), the last of 51.
  EXPECT_EQ(blur_band_starts(4, 300, 450, 15, 15),
            (std::vector<std::uint64_t>{0, 57, 114, 171, 228, 285, 342, 399, 450}));
}

// The vector is longer than w x h. The three marked bytes would be lost if the blur resized it,
// wrote past the plane or swapped in a buffer of the plane's size.
TEST(Blur, BlurBytesKeepsWhatFollowsThePlane) {
  std::vector<std::uint8_t> plane(7 * 7 + 3, 0);
  plane[24] = 255;
  plane[49] = 1, plane[50] = 2, plane[51] = 3;
  blur_bytes(plane, 7, 7, 3, 3, 1);
  EXPECT_EQ(plane[24], 28);  // 255 / 9, truncated
  EXPECT_EQ(plane[49], 1);
  EXPECT_EQ(plane[50], 2);
  EXPECT_EQ(plane[51], 3);
}

// Sides on and off multiples of 8 and 16 make block-wise forms meet leftover rows and columns.
// back is filled from src again, not from t, so each form must give the model's transpose by
// itself.
TEST(Blur, TransposeRoundTripsAtOddSizes) {
  std::mt19937 rng(6);
  for (const auto& [w, h] : {std::pair{1u, 1u}, {3u, 17u}, {16u, 16u}, {33u, 8u}, {41u, 23u}, {48u, 35u}, {17u, 64u}, {97u, 40u}}) {
    std::vector<std::uint8_t> src(w * h), t(w * h), back(w * h);
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    transpose_bytes(src.data(), t.data(), w, h);
    EXPECT_EQ(t, fref::transpose(src, w, h));
    fk::transpose_bytes_tiled(src.data(), back.data(), w, h);
    EXPECT_EQ(back, t);
    if (platform::cpu_has_avx2()) {
      fk::transpose_bytes_wide(src.data(), back.data(), w, h);
      EXPECT_EQ(back, t);
    }
  }
}

// Each form starts from fresh copies of the same inputs. The vectors are eight elements longer
// than n and are compared whole, sums as well as output, so a write past the row shows up like a
// wrong value inside it.
TEST(Blur, RowKernelsAgreeAtEveryWidthWithGuards) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n <= 72; ++n) {
    std::vector<std::uint8_t> top(n + 8), bot(n + 8), mid(n + 8);
    for (auto* v : {&top, &bot, &mid})
      for (auto& b : *v) b = static_cast<std::uint8_t>(rng());
    std::vector<std::int32_t> sums(n + 8);
    for (auto& s : sums) s = static_cast<std::int32_t>(rng() % (255 * 9));
    // These belong to a size of 9.75: nine whole rows and two edge rows at 0.375 weigh 9 + 2 x
    // 0.375, and inv is the reciprocal. The sums above stay below 255 x 9, the most that nine rows
    // can hold.
    const float frac = 0.375f, inv = 1.0f / 9.75f;
    const auto run = [&](auto fn) {
      std::vector<std::int32_t> s = sums;
      std::vector<std::uint8_t> out(n + 8, 0xAB);
      fn(top.data(), bot.data(), mid.data(), s.data(), out.data(), n, frac, inv);
      return std::pair{s, out};
    };
    const auto want = run(fk::box_pass_row_step_scalar);
    EXPECT_EQ(want.second[n], 0xAB);
    EXPECT_EQ(run(fk::box_pass_row_step_sse41), want) << n;
    // AVX2 instructions fault on a CPU that lacks them, so this form is called only after asking.
    if (platform::cpu_has_avx2()) {
      EXPECT_EQ(run(fk::box_pass_row_step_avx2), want) << n;
    }
    const auto adds = [&](auto fn) {
      std::vector<std::int32_t> s = sums;
      fn(s.data(), top.data(), n);
      return s;
    };
    EXPECT_EQ(adds(fk::add_byte_row_sse41), adds(fk::add_byte_row_scalar));
    if (platform::cpu_has_avx2()) {
      EXPECT_EQ(adds(fk::add_byte_row_avx2), adds(fk::add_byte_row_scalar));
    }
  }
}

TEST(Blur, ScansAgreeAtEveryWidth) {
  if (!platform::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(8);
  for (std::size_t n = 0; n <= 40; ++n) {
    for (const std::uint32_t fillv : {0u, 0xFF000000u, 0xFF123456u}) {
      Plane p(n + 4, fillv);
      // Alpha 0x12 is neither opaque nor clear, so a scan reading one pixel too far would turn a
      // true answer into false.
      p[n] = 0x12345678u;  // guard
      EXPECT_EQ(fk::all_opaque_avx2(p.data(), n), fk::all_opaque_scalar(p.data(), n));
      EXPECT_EQ(fk::all_clear_avx2(p.data(), n), fk::all_clear_scalar(p.data(), n));
      if (n) {
        // One pixel of alpha 1 breaks both answers. Its random place can fall in a vector block or
        // in the tail, and neither may be skipped.
        p[rng() % n] = 0x01000000u;
        EXPECT_EQ(fk::all_opaque_avx2(p.data(), n), fk::all_opaque_scalar(p.data(), n));
        EXPECT_EQ(fk::all_clear_avx2(p.data(), n), fk::all_clear_scalar(p.data(), n));
      }
      std::vector<std::uint8_t> a(n + 8, 7), b(n + 8, 7);
      Plane r = random_plane(rng, n + 4);
      fk::extract_alpha_row_avx2(r.data(), a.data(), n);
      fk::extract_alpha_row_scalar(r.data(), b.data(), n);
      EXPECT_EQ(a, b);
    }
  }
}

TEST(Blur, MergeFormsHoldColoursToAlphaAtEveryWidth) {
  // Hand-checked pixels: a colour above its alpha is cut to it; one at or below it stays.
  const std::uint8_t a[3] = {0x80, 0xFF, 0x00}, r[3] = {0xFF, 0x12, 0x01}, g[3] = {0x80, 0x34, 0x00},
                     b[3] = {0x7F, 0x56, 0xFF};
  std::uint32_t px[3];
  // In pixel 0 red FF is cut to alpha 80, green 80 equals it and stays, and blue 7F stays:
  // 8080807F. Alpha 0 in pixel 2 clears all its colours.
  fk::merge_channel_planes_scalar(px, a, r, g, b, 3);
  EXPECT_EQ(px[0], 0x8080807Fu);
  EXPECT_EQ(px[1], 0xFF123456u);
  EXPECT_EQ(px[2], 0x00000000u);
  std::mt19937 rng(9);
  for (std::size_t n = 0; n <= 100; ++n) {
    std::vector<std::uint8_t> planes[4];
    for (auto& p : planes) {
      p.resize(n + 1);
      for (auto& v : p) v = static_cast<std::uint8_t>(rng());
    }
    const auto run = [&](auto fn) {
      Plane out(n + 1, 0xABCDEF01u);
      fn(out.data(), planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(), n);
      return out;
    };
    const Plane want = run(fk::merge_channel_planes_scalar);
    EXPECT_EQ(want[n], 0xABCDEF01u);
    EXPECT_EQ(run(fk::merge_channel_planes_sse41), want) << n;
    if (platform::cpu_has_avx2()) {
      EXPECT_EQ(run(fk::merge_channel_planes_avx2), want) << n;
    }
  }
}

// Four rows of five entries, each four factors and an offset, with the alpha row last. The entries
// not set here keep RenderMatrix's defaults, which must be zero for the alpha-only checks to hold.
drawing::RenderMatrix identity() {
  drawing::RenderMatrix m;
  m.m[0] = m.m[6] = m.m[12] = m.m[18] = 1;
  return m;
}

// Only alpha's own factor and offset vary. Half of 255 is 127.5 and rounds up to 128, so white
// becomes 80808080. An offset of 255 turns a clear pixel into opaque black, as its colours are
// zero.
TEST(ColorMatrix, AlphaOnlyCases) {
  struct Case {
    float mul, off;
    std::uint32_t in, out;
  } cases[] = {
      {1, 0, 0x8D8D0000u, 0x8D8C0000u},  // un-premultiplied and back loses a step
      {1, 0, 0xFF102030u, 0xFF102030u},
      {1, 0, 0, 0},
      {0.5f, 0, 0xFFFFFFFFu, 0x80808080u},
      {1, 255, 0, 0xFF000000u},
  };
  for (const Case& c : cases) {
    drawing::RenderMatrix m = identity();
    m.m[18] = c.mul;
    m.m[19] = c.off;
    EXPECT_TRUE(matrix_is_alpha_only(m));
    Plane p(300, c.in);
    apply_filter(m, p.data(), 20, 15);
    EXPECT_EQ(p[0], c.out) << std::hex << c.in;
    EXPECT_EQ(p[299], c.out);
  }
}

// Entries are compared without tolerance: -0 equals 0 and passes, NaN equals nothing and fails,
// and even 1e-30 fails. m[15] feeds a colour into alpha, which an alpha-only path would drop.
TEST(ColorMatrix, DetectionIsExact) {
  drawing::RenderMatrix m = identity();
  m.m[1] = -0.0f;
  EXPECT_TRUE(matrix_is_alpha_only(m));
  m.m[1] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(matrix_is_alpha_only(m));
  m = identity();
  m.m[15] = 1e-30f;
  EXPECT_FALSE(matrix_is_alpha_only(m));
}

TEST(ColorMatrix, BothFormsMatchTheModelOnRandomPlanes) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f), off(-100, 100);
  for (int round = 0; round < 12; ++round) {
    drawing::RenderMatrix m;
    const bool alpha_only = round % 2 == 0;
    if (alpha_only) {
      m = identity();
      m.m[18] = u(rng);
      m.m[19] = off(rng);
    } else {
      for (auto& v : m.m) v = u(rng);
      for (int k = 4; k < 20; k += 5) m.m[static_cast<std::size_t>(k)] = off(rng);
    }
    // Runs of equal pixels and opaque blocks beside random ones.
    Plane p = random_plane(rng, 700 * 3);
    // i / 40 goes up to 7, and 7 x 0x030507 is 0x152331, so the colours never carry into alpha.
    for (std::size_t i = 0; i < 300; ++i) p[i] = 0xFF000000u | (i / 40) * 0x030507u;
    for (std::size_t i = 300; i < 600; ++i) p[i] = 0x80402010u;
    Plane want = p;
    for (auto& v : want)
      v = alpha_only ? fref::alpha_table_pixel(m.m[18], m.m[19], v) : fref::matrix_pixel(m.m.data(), v);
    apply_filter(m, p.data(), 700, 3);
    EXPECT_EQ(p, want) << round;
  }
}

// These forms get opaque pixels only, whose colours need no un-premultiplying. Pixels from n on
// are left out of the model loop and must stay as they were.
TEST(ColorMatrix, OpaqueBlockFormsEqualTheModelAtEveryWidth) {
  std::mt19937 rng(14);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f), off(-100, 300);
  for (std::size_t n = 0; n <= 40; ++n) {
    float m[20];
    for (auto& v : m) v = u(rng);
    for (int k = 4; k < 20; k += 5) m[k] = off(rng);
    if (n % 3 == 0) m[15] = m[16] = m[17] = 0, m[18] = 1, m[19] = 0;  // alpha stays 255
    Plane src(n + 4);
    for (auto& v : src) v = 0xFF000000u | (rng() & 0xFFFFFF);
    Plane want = src;
    for (std::size_t i = 0; i < n; ++i) want[i] = fref::matrix_pixel(m, src[i]);
    const auto run = [&](auto fn) {
      Plane p = src;
      fn(m, p.data(), n);
      return p;
    };
    EXPECT_EQ(run(fk::color_matrix_opaque_block_scalar), want) << n;
    EXPECT_EQ(run(fk::color_matrix_opaque_block_sse41), want) << n;
    if (platform::cpu_has_avx2()) {
      EXPECT_EQ(run(fk::color_matrix_opaque_block_avx2), want) << n;
    }
  }
}

// The patch is the box round the pixels that have alpha, grown by the blur's reach and clipped to
// the plane. A clear plane has no such box and gives an empty patch, whose rows still have to be
// zeroed.
TEST(AlphaPatch, EmptyAndBoxPlusReach) {
  Plane clear(40 * 30, 0);
  const AlphaPatch none = blurred_alpha_patch(clear.data(), 40, 30, 4, 4, 2);
  EXPECT_EQ(none.w, 0u);
  EXPECT_EQ(none.h, 0u);
  EXPECT_TRUE(none.data.empty());
  std::vector<std::uint8_t> row(40, 9);
  EXPECT_FALSE(alpha_patch_row(none, 3, 0, 0, row.data(), 40));
  EXPECT_EQ(row, std::vector<std::uint8_t>(40, 0));

  Plane p(40 * 30, 0);
  p[10 * 40 + 20] = 0xFF000000u;
  p[12 * 40 + 22] = 0x80000000u;
  // bx 4: e 1, reach 2 x 2 = 4; by 2: e 0, reach 1 x 2 = 2.
  const AlphaPatch patch = blurred_alpha_patch(p.data(), 40, 30, 4, 2, 2);
  // Alpha lies in columns 20 to 22 and rows 10 to 12. The patch takes columns 20 - 4 = 16 to 26,
  // 11 wide, and rows 10 - 2 = 8 to 14, 7 high.
  EXPECT_EQ(patch.x, 16u);
  EXPECT_EQ(patch.w, 23u - 16u + 4u);
  EXPECT_EQ(patch.y, 8u);
  EXPECT_EQ(patch.h, 13u + 2u - 8u);
  // Clipped at the plane's corner.
  Plane c(40 * 30, 0);
  c[0] = 0xFF000000u;
  const AlphaPatch corner = blurred_alpha_patch(c.data(), 40, 30, 255, 255, 1);
  EXPECT_EQ(corner.x, 0u);
  EXPECT_EQ(corner.w, 40u);
  EXPECT_EQ(corner.h, 30u);
}

TEST(AlphaPatch, RowsMoveByTheOffsetAndHugeOffsetsReadZero) {
  AlphaPatch patch;
  patch.x = 2;
  patch.y = 1;
  patch.w = 3;
  patch.h = 2;
  patch.data = {1, 2, 3, 4, 5, 6};
  std::vector<std::uint8_t> row(8);
  // Row 2 of the plane holds 4, 5, 6 from column 2 on; a shift of 1 puts them at column 3.
  EXPECT_TRUE(alpha_patch_row(patch, 2, 1, 0, row.data(), 8));
  EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 0, 0, 4, 5, 6, 0, 0}));
  // Row 3 moved by 1 reads plane row 2. Its first column is 2 - 3 = -1, so the 4 is cut off and 5
  // and 6 land in columns 0 and 1.
  EXPECT_TRUE(alpha_patch_row(patch, 3, -3, 1, row.data(), 8));
  EXPECT_EQ(row, (std::vector<std::uint8_t>{5, 6, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(alpha_patch_row(patch, 2, 10, 0, row.data(), 8));
  // 9.3e18 is just above 2^63, where a plain cast to a 64-bit integer is undefined. Offsets held
  // within 2^31 can be negated and added to positions without overflow. The row calls only have to
  // finish.
  for (const double big : {1e300, -1e300, 9.3e18, -9.3e18, kNaN}) {
    const std::int64_t o = filter_offset(big);
    EXPECT_LE(std::llabs(o), std::int64_t{1} << 31);
    alpha_patch_row(patch, 1, o, o, row.data(), 8);
    alpha_patch_row(patch, 1, -o, -o, row.data(), 8);
  }
  // Halves round away from zero, and NaN counts as no offset.
  EXPECT_EQ(filter_offset(2.5), 3);
  EXPECT_EQ(filter_offset(-2.5), -3);
  EXPECT_EQ(filter_offset(kNaN), 0);
}

// Each step widens the blur, so a cap on the step count below twenty would differ from the model.
TEST(Blur, QualityTwentyRunsTwentySteps) {
  std::mt19937 rng(10);
  Plane p = random_plane(rng, 60 * 60), want = p;
  apply_filter(blur(3, 3, 20), p.data(), 60, 60);
  fref::blur_filter(want, 60, 60, 3, 3, 20);
  EXPECT_EQ(p, want);
}

}  // namespace
}  // namespace orv::render::testing
