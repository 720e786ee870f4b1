// The Lanczos filter against hand-worked cases (the kernel at a whole position, a table over a
// one-pixel source) and against a double-precision transcription of the three-lobed kernel
// written here: uniform colours come back unchanged, a sharp edge's overshoot is clamped, and
// random enlargements agree within 1 per channel.
#include "runtime/render/lanczos.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <cstdint>
#include <vector>

#include "runtime/render/pixel_fuzz.h"
#include "support/lanczos_reference.h"

namespace orv::render {
namespace {

using test::lanczos3;

// One enlarged picture by the separable filter in double precision, taps clamped at the edges,
// the vertical sums first, rounded half away from zero and clamped like the routine.
std::vector<std::uint32_t> reference_resize(const std::vector<std::uint32_t>& src, int sw, int sh, double sx,
                                            double sy, int dw, int dh) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(dw) * dh);
  // The six taps start two below the floor of the position. Weights use the real distance, and
  // only the index is clamped, so an edge pixel is counted repeatedly: position -0.25 gives taps
  // -3 to 2, read as 0, 0, 0, 0, 1, 2 when the source has at least three pixels.
  const auto taps = [](double pos, int n, int* idx, double* w) {
    const double f = std::floor(pos);
    double s = 0;
    for (int k = 0; k < 6; ++k) {
      const double src_i = f - 2 + k;
      w[k] = lanczos3(pos - src_i);
      idx[k] = static_cast<int>(std::clamp<double>(src_i, 0, n - 1));
      s += w[k];
    }
    // The raw kernel values do not add up to exactly 1; without this division a flat colour would
    // drift.
    for (int k = 0; k < 6; ++k) w[k] /= s;
  };
  for (int y = 0; y < dh; ++y) {
    int ry[6];
    double wy[6];
    // Pixel centres are mapped, not corners: at scale 2, rows 0 and 1 land on source positions
    // -0.25 and 0.25.
    taps((y + 0.5) / sy - 0.5, sh, ry, wy);
    for (int x = 0; x < dw; ++x) {
      int rx[6];
      double wx[6];
      taps((x + 0.5) / sx - 0.5, sw, rx, wx);
      double sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 6; ++i) {
          const std::uint32_t p = src[static_cast<std::size_t>(ry[j]) * sw + rx[i]];
          // Channel 0 is the top byte, alpha, and the three colour bytes follow it downwards.
          for (int c = 0; c < 4; ++c) sum[c] += ((p >> (24 - 8 * c)) & 0xFF) * wy[j] * wx[i];
        }
      }
      const auto conv = [](double v, double hi) { return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, hi)); };
      // Alpha is settled first because its rounded value is the upper bound for the colours, which
      // keeps the result premultiplied.
      const std::uint32_t a = conv(sum[0], 255);
      out[static_cast<std::size_t>(y) * dw + x] =
          a << 24 | conv(sum[1], a) << 16 | conv(sum[2], a) << 8 | conv(sum[3], a);
    }
  }
  return out;
}

// Runs the routine under test over a whole picture: one table for the columns, one for the rows,
// then one call per output row with its six source rows and their weights.
std::vector<std::uint32_t> resize(const std::vector<std::uint32_t>& src, int sw, int sh, double sx, double sy, int dw,
                                  int dh) {
  const LanczosTable cols = lanczos_weights(0, dw, sx, static_cast<std::uint32_t>(sw));
  const LanczosTable rows = lanczos_weights(0, dh, sy, static_cast<std::uint32_t>(sh));
  std::vector<std::uint32_t> out(static_cast<std::size_t>(dw) * dh);
  // One scratch serves all rows, so a result that depended on what an earlier row left in it would
  // show up as a difference.
  LanczosScratch scratch;
  for (int y = 0; y < dh; ++y) {
    std::array<const std::uint32_t*, 6> r{};
    std::array<float, 6> w{};
    for (int k = 0; k < 6; ++k) {
      // Row y owns entries y * 6 to y * 6 + 5 of the table. Near the top and bottom several of
      // them name the same source row, so pointers may repeat.
      r[static_cast<std::size_t>(k)] = src.data() + static_cast<std::size_t>(rows.indices[y * 6 + k]) * sw;
      w[static_cast<std::size_t>(k)] = rows.weights[y * 6 + k];
    }
    lanczos_resample(r, w, cols, scratch, out.data() + static_cast<std::size_t>(y) * dw, static_cast<std::uint32_t>(dw));
  }
  return out;
}

// Largest gap in a single channel, not a sum over channels. The loop runs to the size of a, so b
// must be at least as long.
int worst_difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The bytes become int before the subtraction; in unsigned arithmetic 3 - 5 would wrap to a
    // huge value.
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF)));
  }
  return worst;
}

TEST(Lanczos, KernelAtAWholePosition) {
  const LanczosTaps t = lanczos_kernel(3.0);
  EXPECT_EQ(t.base, 1);
  // Taps at indices 1 .. 6 lie at distances 2, 1, 0, 1, 2, 3.
  EXPECT_NEAR(t.weights[2], 1.0f, 1e-6f);
  // The sine of a rounded multiple of pi is not quite zero, so these weights must be tiny but
  // nonzero; replacing them with exact zeros would fail here.
  for (const int k : {0, 1, 3, 4}) {
    EXPECT_NE(t.weights[static_cast<std::size_t>(k)], 0.0f) << k;
    EXPECT_LT(std::fabs(t.weights[static_cast<std::size_t>(k)]), 1e-7f) << k;
  }
  // Distance 3 is the end of the kernel, where the weight is exactly zero and no rounding residue
  // is accepted.
  EXPECT_EQ(t.weights[5], 0.0f);
}

TEST(Lanczos, SineWithinOneStepOfTheDoubleSine) {
  // Every argument the kernel can pass (p and p / 3 for distances up to 3) on a fine grid, the
  // tiny ones that come back unchanged among them, against the double-precision sine rounded.
  for (int i = 1; i <= 3 << 16; ++i) {
    // The integer i divided by 65536 is exact in a float, so the distance runs from 1/65536 to 3
    // without accumulated error.
    const float p = static_cast<float>(i) / 65536.0f * 3.1415927f;
    for (const float y : {p, p / 3.0f, p * 1e-3f}) {
      const float got = lanczos_sine(y);
      const float want = static_cast<float>(std::sin(static_cast<double>(y)));
      // The tolerance is the gap from the expected magnitude to the next float towards 1. It
      // shrinks with the value, and where the expected sine is exactly 1 or -1 it is zero.
      ASSERT_LE(std::fabs(got - want), std::nextafter(std::fabs(want), 1.0f) - std::fabs(want)) << y;
    }
  }
  EXPECT_EQ(lanczos_sine(0.0f), 0.0f);
  EXPECT_EQ(lanczos_sine(1e-5f), 1e-5f);
}

TEST(Lanczos, KernelsTogetherEqualTheKernelAlone) {
  // The fixed positions stress the split into floor and fraction: -1e-12 has floor -1 and a
  // fraction that rounds to 1 in single precision, and the large ones leave few bits for the
  // fraction.
  std::vector<double> xs = {0.0, 3.0, -0.5, 2.5, 7.25, -3.75, 0.999999999, -1e-12, 1e9 - 0.5, -1e9 - 0.5,
                            5.0000001, 1.0 / 3.0, std::nextafter(4.0, 0.0), 12.000000001};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> pos(-300, 300);
  for (int i = 0; i < 4000; ++i) xs.push_back(pos(rng));
  xs.push_back(std::nan(""));
  xs.push_back(INFINITY);
  // The same positions are run as a long batch, as a batch of three and as an empty one, which
  // must write nothing.
  for (const std::size_t n : {xs.size(), std::size_t{3}, std::size_t{0}}) {
    std::vector<LanczosTaps> together(n);
    lanczos_kernels(xs.data(), n, together.data());
    for (std::size_t i = 0; i < n; ++i) {
      const LanczosTaps alone = lanczos_kernel(xs[i]);
      ASSERT_EQ(together[i].base, alone.base) << xs[i];
      for (std::size_t k = 0; k < 6; ++k) {
        // NaN never equals itself and its bits may differ, so only its presence is compared. Other
        // weights are compared by bits, which also tells 0 from -0.
        if (std::isnan(alone.weights[k])) {
          EXPECT_TRUE(std::isnan(together[i].weights[k])) << xs[i];
        } else {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(together[i].weights[k]), std::bit_cast<std::uint32_t>(alone.weights[k]))
              << xs[i] << " tap " << k;
        }
      }
    }
  }
}

TEST(Lanczos, TableOverOnePixelClampsEveryIndex) {
  const LanczosTable t = lanczos_weights(0, 2, 2.0, 1);
  ASSERT_EQ(t.indices.size(), 12u);
  for (const std::uint32_t i : t.indices) EXPECT_EQ(i, 0u);
  EXPECT_EQ(t.least, 0u);
  EXPECT_EQ(t.greatest, 0u);
  // The range is empty because start equals end, so no index is needed even though the source has
  // no pixels.
  const LanczosTable empty = lanczos_weights(4, 4, 2.0, 0);
  EXPECT_TRUE(empty.indices.empty());
}

TEST(Lanczos, UniformColoursComeBackUnchanged) {
  for (const double scale : {1.05, 1.5, 2.0, 3.7}) {
    // Each colour byte is at most its alpha, as in 0x80402010; otherwise the clamp to alpha would
    // alter the colour.
    for (const std::uint32_t colour : {0xFF3A7FC2u, 0x80402010u, 0xFFFFFFFFu}) {
      const std::vector<std::uint32_t> src(13 * 9, colour);
      const int dw = static_cast<int>(13 * scale), dh = static_cast<int>(9 * scale);
      for (const std::uint32_t p : resize(src, 13, 9, scale, scale, dw, dh)) ASSERT_EQ(p, colour) << scale;
    }
  }
}

TEST(Lanczos, SharpEdgeOvershootIsClamped) {
  std::vector<std::uint32_t> src(8 * 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) src[static_cast<std::size_t>(y) * 8 + x] = x < 4 ? 0xFFFFFFFFu : 0xFF000000u;
  }
  const std::vector<std::uint32_t> out = resize(src, 8, 2, 4.0, 1.0, 32, 2);
  for (const std::uint32_t p : out) EXPECT_EQ(p >> 24, 0xFFu);
  // Near the edge the white side rings above 255 and the black side below 0: both clamp.
  EXPECT_EQ(out[12], 0xFFFFFFFFu);
  // Output 19 samples position 19.5 / 4 - 0.5 = 4.375. White pixels 2 and 3 weigh about 0.03 and
  // -0.15 there, so the sum is negative. Output 12, at 2.625, is the mirror image and exceeds 255.
  EXPECT_EQ(out[19], 0xFF000000u);
}

TEST(Lanczos, AgreesWithTheDoublePrecisionKernel) {
  test_fuzz::PixelFuzz fuzz(111);
  const int sw = 23, sh = 17;
  std::vector<std::uint32_t> src(static_cast<std::size_t>(sw) * sh);
  for (auto& p : src) p = fuzz.premultiplied();
  // The unequal scales would expose swapped axes; a scale of 1.0 puts the vertical positions on
  // whole rows.
  const struct Case {
    double sx, sy;
  } cases[] = {{2.0, 2.0}, {1.05, 1.3}, {3.7, 1.0}, {4.0, 4.0}};
  for (const Case& c : cases) {
    const int dw = static_cast<int>(sw * c.sx), dh = static_cast<int>(sh * c.sy);
    EXPECT_LE(worst_difference(resize(src, sw, sh, c.sx, c.sy, dw, dh), reference_resize(src, sw, sh, c.sx, c.sy, dw, dh)), 1)
        << c.sx << " x " << c.sy;
  }
}

TEST(Lanczos, RowRoutineEqualsThePlainFloatTranscription) {
  std::mt19937 rng(1124);
  const auto pixel = [&] {
    // Roughly a quarter of the pixels are forced fully transparent. Taking the remainder by a + 1
    // keeps each colour within alpha and avoids dividing by zero when alpha is 0.
    const std::uint32_t a = rng() % 4 == 0 ? 0 : rng() & 0xFF;
    return a << 24 | (rng() % (a + 1)) << 16 | (rng() % (a + 1)) << 8 | rng() % (a + 1);
  };
  std::vector<std::uint32_t> plane(6 * 300);
  for (auto& p : plane) p = pixel();
  // Rows as the edges give them: all different, and the first ones repeated.
  const std::array<std::array<int, 6>, 3> row_sets = {{{0, 1, 2, 3, 4, 5}, {0, 0, 0, 1, 2, 3}, {2, 2, 2, 2, 2, 2}}};
  for (const auto& set : row_sets) {
    for (const double scale : {1.3, 2.0, 3.7}) {
      std::array<const std::uint32_t*, 6> rows{};
      for (int k = 0; k < 6; ++k) rows[static_cast<std::size_t>(k)] = plane.data() + set[static_cast<std::size_t>(k)] * 300;
      const std::array<float, 6> w = lanczos_kernel(0.37).weights;
      const std::uint32_t width = 400;
      // The table starts at output column 3, so got[0] is column 3. At scale 1.3 the last position
      // is about 309, past the 300 source pixels, so indices clamp; at 3.7 the taps reach only
      // pixel 111.
      const LanczosTable cols = lanczos_weights(3, 3 + static_cast<std::int32_t>(width), scale, 300);
      LanczosScratch scratch;
      std::vector<std::uint32_t> got(width), want(width);
      lanczos_resample(rows, w, cols, scratch, got.data(), width);
      // Both sides share the same table and row weights, so a mismatch comes from the row
      // arithmetic, which must agree exactly rather than within 1.
      test::lanczos_row_reference(rows, w, cols.indices, cols.weights, cols.least, cols.greatest, want.data(), width);
      EXPECT_EQ(got, want) << "scale " << scale;
    }
  }
}

}  // namespace
}  // namespace orv::render
