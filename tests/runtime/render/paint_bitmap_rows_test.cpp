// The fast forms of the bitmap paint against the rules written out here one pixel and one
// channel at a time: 16.16 positions taken afresh for every pixel (position + i * step), nearest
// by shifting, bilinear with the four 8-bit weights and one truncation per channel, indices
// wrapped or clamped; and the span loops against the plain reference model of compositing
// (coverage, colour transform, blend mode) on random runs.
#include "runtime/render/paint_bitmap_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/render/paint.h"
#include "runtime/render/paint_bitmap.h"
#include "runtime/render/pixel_fuzz.h"
#include "support/reference_composer.h"

namespace orv::render {
namespace {

namespace ref = orv::test::reference;

// In C++ the remainder of a negative number is negative or zero, so adding n and reducing again
// brings it into 0..n-1. With n = 40, index -1 gives -1 + 40 = 39 when repeating and 0 when
// clamped. n must be above zero.
std::int64_t index_of(std::int64_t i, std::int64_t n, bool repeat) {
  if (repeat) return ((i % n) + n) % n;
  return std::clamp<std::int64_t>(i, 0, n - 1);
}

// Column and row are resolved separately, so a position past a corner wraps or clamps on both
// axes. Rows lie w pixels apart with no padding.
std::uint32_t at(const std::vector<std::uint32_t>& px, std::int64_t w, std::int64_t h, bool repeat, std::int64_t c,
                 std::int64_t r) {
  return px[static_cast<std::size_t>(index_of(r, h, repeat) * w + index_of(c, w, repeat))];
}

// u and v are 16.16 positions in bitmap pixels, and they may lie outside the bitmap because at()
// resolves the index.
std::uint32_t ref_sample(const std::vector<std::uint32_t>& px, std::int64_t w, std::int64_t h, bool repeat,
                         bool smooth, std::int64_t u, std::int64_t v) {
  // The shift rounds down for negative positions too: -1 >> 16 is -1, the pixel left of the edge,
  // where a division would give pixel 0.
  if (!smooth) return at(px, w, h, repeat, u >> 16, v >> 16);
  // Pixel centres lie at half positions, so half a pixel is taken off before splitting into index
  // and fraction. For u = 1.25, 81920 - 32768 = 49152 gives column 0 and fx = 192: 64/256 of
  // column 0 and 192/256 of column 1.
  u -= 0x8000;
  v -= 0x8000;
  const std::int64_t c = u >> 16, r = v >> 16;
  // The top 8 bits of the fraction serve as the weight. Below zero they still measure the distance
  // up from the floored index, so they agree with c and r.
  const std::uint32_t fx = static_cast<std::uint32_t>((u >> 8) & 0xFF), fy = static_cast<std::uint32_t>((v >> 8) & 0xFF);
  std::uint32_t ch[4];
  for (int k = 0; k < 4; ++k) {
    // The four weights add up to 256 * 256 = 65536, so the largest sum is 255 * 65536 and fits 32
    // bits.
    const std::uint32_t sum = ref::channel(at(px, w, h, repeat, c, r), k) * (256 - fx) * (256 - fy) +
                              ref::channel(at(px, w, h, repeat, c + 1, r), k) * fx * (256 - fy) +
                              ref::channel(at(px, w, h, repeat, c, r + 1), k) * (256 - fx) * fy +
                              ref::channel(at(px, w, h, repeat, c + 1, r + 1), k) * fx * fy;
    // The single division comes after both axes are summed; truncating after one axis and again
    // after the other could give a lower value.
    ch[k] = sum / 65536;
  }
  return ref::make_pixel(ch[3], ch[2], ch[1], ch[0]);
}

// A bitmap paint over the W x H pixels under the inverse matrix m.
PreparedPaint bitmap_paint(const std::vector<std::uint32_t>& px, std::uint32_t w, std::uint32_t h, const PaintMatrix& m,
                           bool repeat = false, std::uint8_t lanczos = 0) {
  // The identity is left at its default here; the test of kept row sums sets one itself.
  PreparedPaint p;
  p.kind = PreparedPaint::bitmap;
  // The paint only points at the pixels, so px must outlive it and must not be resized meanwhile.
  p.pixels = px.data();
  p.bitmap_width = w;
  p.bitmap_height = h;
  p.inverse = m;
  p.repeat = repeat;
  p.lanczos = lanczos;
  return p;
}

// Turns a position or step into 16.16, truncating toward zero: -0.77 * 65536 = -50462.72 becomes
// -50462.
std::int64_t fixed(double x) { return static_cast<std::int64_t>(x * 65536.0); }

// Runs the cases through all four mixes of edge rule and filter, and checks both the forms chosen
// by the avx2 flag and the scalar forms called directly against ref_sample.
TEST(BitmapRows, FastFormsFollowThePerPixelRule) {
  test_fuzz::PixelFuzz fuzz(561);
  // Two cases pin special values. At exact centres both fractions are 0, so bilinear must return
  // the pixels unchanged; in the bitmap one pixel wide, columns c and c + 1 are the same pixel
  // under either edge rule.
  const struct Case {
    const char* name;
    std::uint32_t w, h;
    // Start position and step per output pixel, in bitmap pixels.
    double u, v, du, dv;
    // Length of the run in output pixels.
    std::int32_t n;
  } cases[] = {
      {"inside, rotated", 64, 48, 3.3, 2.7, 0.81, 0.43, 70},
      {"inside, a fixed row", 64, 48, 1.2, 20.5, 0.66, 0.0, 90},
      {"leaving on the right", 40, 30, 20.1, 10.2, 0.9, 0.05, 200},
      {"starting left and above", 40, 30, -15.7, -9.3, 0.71, 0.37, 256},
      {"going backwards", 40, 30, 39.9, 29.4, -0.77, -0.31, 129},
      {"reduced, many pixels a step", 300, 200, -50.2, 10.4, 3.7, 0.9, 181},
      {"one pixel wide", 1, 30, 0.5, 2.2, 0.3, 0.2, 33},
      {"exact pixel centres", 32, 32, 0.5, 0.5, 1.0, 0.0, 32},
  };
  for (const Case& k : cases) {
    std::vector<std::uint32_t> px(std::size_t{k.w} * k.h);
    for (auto& p : px) p = fuzz.premultiplied();
    // Start and step are converted once, so pixel i lies at s.u + i * s.du in whole numbers and
    // both sides share the same rounding.
    const FixedStep s{fixed(k.u), fixed(k.v), fixed(k.du), fixed(k.dv)};
    for (const bool repeat : {false, true}) {
      for (const bool smooth : {false, true}) {
        std::vector<std::uint32_t> want(static_cast<std::size_t>(k.n));
        for (std::int32_t i = 0; i < k.n; ++i)
          want[static_cast<std::size_t>(i)] =
              ref_sample(px, k.w, k.h, repeat, smooth, s.u + i * s.du, s.v + i * s.dv);
        for (const bool avx2 : {false, true}) {
          if (avx2 && !__builtin_cpu_supports("avx2")) continue;
          // The filler makes a pixel that the row function leaves unwritten show up as a
          // difference.
          std::vector<std::uint32_t> got(static_cast<std::size_t>(k.n), 0xDEADBEEFu);
          if (smooth)
            bilinear_row(px.data(), k.w, k.h, repeat, s, k.n, got.data(), avx2);
          else
            nearest_row(px.data(), k.w, k.h, repeat, s, k.n, got.data(), avx2);
          EXPECT_EQ(got, want) << k.name << (repeat ? " repeated" : " clamped") << (smooth ? " bilinear" : " nearest")
                               << (avx2 ? " avx2" : "");
        }
        // These calls bypass the avx2 flag, so the scalar loops are checked on any processor.
        std::vector<std::uint32_t> plain(static_cast<std::size_t>(k.n));
        if (smooth)
          bilinear_row_scalar(px.data(), k.w, k.h, repeat, s, k.n, plain.data());
        else
          nearest_row_scalar(px.data(), k.w, k.h, repeat, s, k.n, plain.data());
        EXPECT_EQ(plain, want) << k.name << " scalar";
      }
    }
  }
}

TEST(BitmapRows, SixteenPixelBilinearMatchesOnRandomRuns) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  test_fuzz::PixelFuzz fuzz(562);
  std::vector<std::uint32_t> px(97 * 61);
  for (auto& p : px) p = fuzz.premultiplied();
  for (int trial = 0; trial < 300; ++trial) {
    // Maps a random integer linearly onto lo..hi: for -3..3, the value 2^19 gives 0.
    const auto r = [&](double lo, double hi) { return lo + (hi - lo) * static_cast<double>(fuzz.below(1 << 20)) / (1 << 20); };
    // Starts up to 30 pixels outside the 97 x 61 bitmap, with steps of either sign, let runs
    // enter, leave or miss it.
    const FixedStep s{fixed(r(-30, 130)), fixed(r(-30, 90)), fixed(r(-3, 3)), fixed(r(-3, 3))};
    // At least 16 pixels, so the sixteen-pixel step has a full group to work on; other lengths
    // leave a remainder.
    const auto n = static_cast<std::int32_t>(16 + fuzz.below(240));
    std::vector<std::uint32_t> got(static_cast<std::size_t>(n)), want(static_cast<std::size_t>(n));
    bilinear_row(px.data(), 97, 61, false, s, n, got.data(), true);
    for (std::int32_t i = 0; i < n; ++i)
      want[static_cast<std::size_t>(i)] = ref_sample(px, 97, 61, false, true, s.u + i * s.du, s.v + i * s.dv);
    ASSERT_EQ(got, want) << "trial " << trial;
  }
}

TEST(BitmapRows, SpanLoopsCompositeAsThePixelRules) {
  test_fuzz::PixelFuzz fuzz(563);
  constexpr std::uint32_t kW = 50, kH = 20;
  std::vector<std::uint32_t> px(kW * kH);
  for (auto& p : px) p = fuzz.premultiplied();
  // An aligned placement (the bitmap row used in place) and a scaled one (samples gathered).
  const struct Case {
    const char* name;
    // Maps target pixel centres to bitmap positions: u = a * x + c * y + tx and v = b * x + d * y
    // + ty.
    PaintMatrix inverse;
  } cases[] = {{"aligned", {1, 0, 0, 1, -3, 2}}, {"scaled", {0.7, 0, 0, 0.8, 1.1, 0.6}}};
  for (const Case& k : cases) {
    for (int trial = 0; trial < 120; ++trial) {
      PreparedPaint p = bitmap_paint(px, kW, kH, k.inverse);
      p.ct = fuzz.transform();
      // One trial in three draws its blend mode at random; the others use mode 0.
      const auto mode = static_cast<std::uint8_t>(trial % 3 == 0 ? fuzz.below(15) : 0);
      constexpr std::int32_t n = 40;
      std::vector<float> cov(n);
      for (std::int32_t i = 0; i < n; ++i) {
        // Long wholly covered stretches beside partial and empty pixels.
        const std::uint64_t pick = fuzz.below(10);
        // Pixels 0 to 7, 16 to 23 and 32 to 39 are wholly covered. In the blocks between, about a
        // fifth are empty, a fifth full and the rest random.
        cov[static_cast<std::size_t>(i)] = (i / 8) % 2 == 0 ? 1.0f : pick < 2 ? 0.0f : pick < 4 ? 1.0f : fuzz.coverage();
      }
      std::vector<std::uint32_t> dst(n), want(n);
      // Both buffers start from the same random pixels, because compositing reads the destination.
      for (std::int32_t i = 0; i < n; ++i) dst[static_cast<std::size_t>(i)] = want[static_cast<std::size_t>(i)] = fuzz.premultiplied();
      const std::int32_t x0 = 2, y = 5;
      paint_spans(p, dst.data(), n, x0, y, cov.data(), mode);
      for (std::int32_t i = 0; i < n; ++i) {
        // The aligned run starts at u = 2.5 - 3 = -0.5, one column left of the bitmap, so its
        // first pixel also checks clamping.
        const double u = k.inverse.a * (x0 + 0.5) + k.inverse.c * (y + 0.5) + k.inverse.tx + i * k.inverse.a;
        const double v = k.inverse.b * (x0 + 0.5) + k.inverse.d * (y + 0.5) + k.inverse.ty + i * k.inverse.b;
        // The scaled case takes the run's start back out of u and steps in 16.16, as the span loop
        // does. Converting u directly would differ: 0.7 becomes 45875 instead of 45875.2, which
        // adds up to 7.8 units after 39 steps.
        const std::uint32_t s = k.inverse.a == 1
                                    ? at(px, kW, kH, false, static_cast<std::int64_t>(std::floor(u)),
                                         static_cast<std::int64_t>(std::floor(v)))
                                    : ref_sample(px, kW, kH, false, false, fixed(u - i * k.inverse.a) + i * fixed(k.inverse.a),
                                                 fixed(v - i * k.inverse.b) + i * fixed(k.inverse.b));
        auto& d = want[static_cast<std::size_t>(i)];
        // The colour transform is applied to the sample before coverage and blend mode.
        d = ref::composite(d, ref::transform(s, test_fuzz::to_reference(p.ct)), cov[static_cast<std::size_t>(i)], mode);
      }
      ASSERT_EQ(dst, want) << k.name << " trial " << trial << " mode " << int(mode);
    }
  }
}

TEST(BitmapRows, LanczosFixedRowsGiveTheGeneralSumsBits) {
  // Runs on one bitmap row position (b = 0) take the fixed-row sums; each pixel must equal the
  // general 6 x 6 sample at its position, composited over the destination.
  test_fuzz::PixelFuzz fuzz(564);
  constexpr std::uint32_t kW = 30, kH = 20;
  std::vector<std::uint32_t> px(kW * kH);
  for (auto& p : px) p = fuzz.premultiplied();
  // The second matrix has c = 0.05, which shifts the columns from row to row but keeps v constant
  // along a run. The third runs right to left, from u = 26.3 down to 2.3, at v = 0.05, so its
  // kernel reaches above the top row.
  const PaintMatrix inverses[] = {{0.25, 0, 0, 0.25, 1.1, 2.3}, {0.37, 0, 0.05, 0.3, -4.2, 1.7}, {-0.4, 0, 0, 0.5, 25.3, -2.2}};
  for (const PaintMatrix& m : inverses) {
    for (const bool repeat : {false, true}) {
      PreparedPaint p = bitmap_paint(px, kW, kH, m, repeat, 1);
      constexpr std::int32_t n = 61, x0 = -3, y = 4;
      std::vector<float> cov(n, 1.0f);
      // Pixels 0, 14, 28 and so on are half covered, and 7, 21, 35 and so on are empty, which
      // leaves stretches of six full pixels between them.
      for (std::int32_t i = 0; i < n; i += 7) cov[static_cast<std::size_t>(i)] = i % 2 ? 0.0f : 0.5f;
      std::vector<std::uint32_t> dst(n), want(n);
      for (std::int32_t i = 0; i < n; ++i) dst[static_cast<std::size_t>(i)] = want[static_cast<std::size_t>(i)] = fuzz.premultiplied();
      paint_spans(p, dst.data(), n, x0, y, cov.data(), 0);
      const double u0 = m.a * (x0 + 0.5) + m.c * (y + 0.5) + m.tx, v0 = m.b * (x0 + 0.5) + m.d * (y + 0.5) + m.ty;
      for (std::int32_t i = 0; i < n; ++i) {
        // Lanczos positions are plain doubles, not 16.16, so the reference computes them without
        // fixed().
        const std::uint32_t s = sample_fill_lanczos(px.data(), kW, kH, repeat, u0 + i * m.a, v0 + i * m.b);
        auto& d = want[static_cast<std::size_t>(i)];
        d = ref::composite(d, s, cov[static_cast<std::size_t>(i)], 0);
      }
      EXPECT_EQ(dst, want) << m.a << (repeat ? " repeated" : " clamped");
    }
  }
  // The wide and four-pixel forms against the plain one on random floats.
  std::vector<float> paired(3 * 40 * 8);
  // The 960 floats are as many as six rows of 40 columns with four channels take.
  for (auto& f : paired) f = static_cast<float>(fuzz.byte());
  for (int trial = 0; trial < 50; ++trial) {
    // First column of each pixel's six-wide window; even 34 would end at column 39, the last one.
    std::size_t firsts[4];
    // Six column weights for each of four pixels, six row weights shared by all four, and four
    // channel sums per pixel.
    float wx[24], wy[6], plain[16], four[16];
    for (auto& f : firsts) f = fuzz.below(34);
    // Arbitrary weights from -0.5 to just under 1.5, not a normalised kernel: the forms must agree
    // whatever they are given.
    for (auto& w : wx) w = static_cast<float>(static_cast<double>(fuzz.below(2000)) / 1000.0 - 0.5);
    for (auto& w : wy) w = static_cast<float>(static_cast<double>(fuzz.below(2000)) / 1000.0 - 0.5);
    for (int q = 0; q < 4; ++q) lanczos_fixed_rows(paired.data(), 40, firsts[q], wx + 6 * q, wy, plain + 4 * q);
    lanczos_fixed_rows4(paired.data(), 40, firsts, wx, wy, four);
    // Compares bits, not values, so a form that adds in another order and rounds differently
    // fails.
    EXPECT_EQ(0, std::memcmp(plain, four, sizeof plain));
    // Moves on to the next trial instead of skipping the test, so the four-pixel form is still
    // checked without AVX2.
    if (!__builtin_cpu_supports("avx2")) continue;
    float wide[16];
    for (int q = 0; q < 4; ++q) lanczos_fixed_rows_avx2(paired.data(), 40, firsts[q], wx + 6 * q, wy, wide + 4 * q);
    EXPECT_EQ(0, std::memcmp(plain, wide, sizeof plain));
    lanczos_fixed_rows4_avx2(paired.data(), 40, firsts, wx, wy, wide);
    EXPECT_EQ(0, std::memcmp(plain, wide, sizeof plain));
  }
}

TEST(BitmapRows, LanczosTurnedRunsGiveTheGeneralSumsBits) {
  // Runs whose bitmap row position moves (b != 0: turned or sheared) take their kernels a chunk
  // at a time and sum two pixels side by side; each pixel must equal the general 6 x 6 sample
  // at its position, composited over the destination. Runs longer than a chunk, odd counts of
  // covered pixels and positions past every edge are among them.
  test_fuzz::PixelFuzz fuzz(566);
  constexpr std::uint32_t kW = 23, kH = 17;
  std::vector<std::uint32_t> px(kW * kH);
  for (auto& p : px) p = fuzz.premultiplied();
  const PaintMatrix inverses[] = {{0.21, 0.13, -0.13, 0.21, 3.1, -1.7}, {-0.3, 0.05, 0.2, 0.4, 30.2, 4.4},
                                  {0.0625, -0.25, 0.25, 0.0625, -5.5, 12.25}};
  // With the first matrix at y = 3, the 300-pixel run goes from about (-5.7, -6.1) to (57.1,
  // 32.8), crossing the whole 23 x 17 bitmap. The one-pixel run leaves a covered pixel with no
  // partner.
  const struct Run {
    std::int32_t x0, n;
  } runs[] = {{-40, 300}, {4, 7}, {10, 1}};
  for (const PaintMatrix& m : inverses) {
    for (const bool repeat : {false, true}) {
      PreparedPaint p = bitmap_paint(px, kW, kH, m, repeat, 1);
      for (const Run& r : runs) {
        for (const std::int32_t y : {-6, 3, 40}) {
          std::vector<float> cov(static_cast<std::size_t>(r.n), 1.0f);
          // Empty pixels at 5, 15, 25 and so on break up the covered ones, so the two summed
          // together are not always neighbours.
          for (std::int32_t i = 0; i < r.n; i += 5) cov[static_cast<std::size_t>(i)] = i % 2 ? 0.0f : 0.25f;
          std::vector<std::uint32_t> dst(static_cast<std::size_t>(r.n));
          for (auto& d : dst) d = fuzz.premultiplied();
          std::vector<std::uint32_t> want = dst;
          paint_spans(p, dst.data(), r.n, r.x0, y, cov.data(), 0);
          const double u0 = m.a * (r.x0 + 0.5) + m.c * (y + 0.5) + m.tx, v0 = m.b * (r.x0 + 0.5) + m.d * (y + 0.5) + m.ty;
          for (std::int32_t i = 0; i < r.n; ++i) {
            auto& d = want[static_cast<std::size_t>(i)];
            d = ref::composite(d, sample_fill_lanczos(px.data(), kW, kH, repeat, u0 + i * m.a, v0 + i * m.b),
                               cov[static_cast<std::size_t>(i)], 0);
          }
          ASSERT_EQ(dst, want) << m.a << (repeat ? " repeated" : " clamped") << " run " << r.x0 << " row " << y;
        }
      }
    }
  }
}

TEST(BitmapRows, LanczosRowSumsKeptForAPaintGiveTheGeneralSumsBits) {
  // A prepared Lanczos paint keeps its source rows' column sums for later runs on the same
  // columns. Rows painted top to bottom (edge rows clamped or wrapped, rows reused and
  // replaced), with short runs and runs at other columns between them, must each equal the
  // general 6 x 6 sample composited over the destination; so must a new paint reading new
  // pixels at the same address.
  test_fuzz::PixelFuzz fuzz(565);
  constexpr std::uint32_t kW = 30, kH = 20;
  std::vector<std::uint32_t> px(kW * kH);
  const PaintMatrix inverses[] = {{0.25, 0, 0, 0.25, 1.1, 2.3}, {-0.4, 0, 0, 0.5, 25.3, -2.2}, {0.3, 0, 0, 0.7, -2.5, 3.5}};
  // The run from -3 comes three times per row, with a short run and one at other columns between,
  // so sums kept for its columns must survive or be rebuilt correctly.
  const struct Run {
    std::int32_t x0, n;
  } runs[] = {{-3, 61}, {5, 3}, {-3, 61}, {2, 40}, {-3, 61}};
  for (const PaintMatrix& m : inverses) {
    for (const bool repeat : {false, true}) {
      for (int refill = 0; refill < 2; ++refill) {
        // Refills the same buffer in place: the address stays the same while the contents change,
        // so sums kept by address alone would be stale on the second pass.
        for (auto& q : px) q = fuzz.premultiplied();
        PreparedPaint p = bitmap_paint(px, kW, kH, m, repeat, 1);
        // A new identity for each paint separates its kept sums from those of the paint before it.
        p.identity = new_paint_identity();
        // y runs from -4 to 45. With d = 0.5 the bitmap row goes from -3.95 to 20.55, past both
        // the first row and the last, 19.
        for (std::int32_t y = -4; y < 4 * static_cast<std::int32_t>(kH) / 2 + 6; ++y) {
          for (const Run& r : runs) {
            std::vector<float> cov(static_cast<std::size_t>(r.n), 1.0f);
            for (std::int32_t i = 0; i < r.n; i += 7) cov[static_cast<std::size_t>(i)] = i % 2 ? 0.0f : 0.5f;
            std::vector<std::uint32_t> dst(static_cast<std::size_t>(r.n)), want(static_cast<std::size_t>(r.n));
            for (auto& d : dst) d = fuzz.premultiplied();
            want = dst;
            paint_spans(p, dst.data(), r.n, r.x0, y, cov.data(), 0);
            // b and c are 0 in these matrices, so their terms are left out and v0 holds for the
            // whole run.
            const double u0 = m.a * (r.x0 + 0.5) + m.tx, v0 = m.d * (y + 0.5) + m.ty;
            for (std::int32_t i = 0; i < r.n; ++i) {
              auto& d = want[static_cast<std::size_t>(i)];
              d = ref::composite(d, sample_fill_lanczos(px.data(), kW, kH, repeat, u0 + i * m.a, v0),
                                 cov[static_cast<std::size_t>(i)], 0);
            }
            ASSERT_EQ(dst, want) << m.a << (repeat ? " repeated" : " clamped") << " row " << y << " from " << r.x0
                                 << (refill ? " after new pixels" : "");
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orv::render
