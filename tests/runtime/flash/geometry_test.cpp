/*
 * Checks the numeric helpers behind display geometry: rounding to fixed steps, folding of angles,
 * splitting a matrix into scales and axis angles, lengths, matrix products, bounds and the scales
 * for a wanted size. These are plain functions on doubles, so no runtime fixture is needed. Most
 * cases are tables of inputs and results. The length function is also compared bit for bit with a
 * second formula defined here, over random and boundary values.
 */
#include "runtime/flash/geometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace orv::flash {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

TEST(GeometryTest, SnapAlphaAndRotationQuantisation) {
  struct Row {
    double in;
    double twips;
    double alpha;
  };
  // Both roundings cut toward zero. 10.07 * 20 = 201.4 becomes 201 / 20 = 10.05, and 0.3 * 256 =
  // 76.8 becomes 76 / 256 = 0.296875. Results are held to the range of a 32-bit integer for twips
  // and a 16-bit one for alpha: 2147483647 / 20 = 107374182.35 and 32767 / 256 = 127.99609375. NaN
  // becomes 0.
  const Row rows[] = {
      {10.07, 10.05, 10.06640625},
      {-10.07, -10.05, -10.06640625},
      {kNaN, 0, 0},
      {1e12, 107374182.35, 127.99609375},
      {-1e12, -107374182.4, -128},
      {2, 2, 2},
      {200, 200, 127.99609375},
      {-0.001, 0, 0},
      {0.3, 0.3, 0.296875},
      {0.5, 0.5, 0.5},
  };
  for (const Row& r : rows) {
    // Multiples of 1/20 are inexact in binary and need a tolerance; multiples of 1/256 are exact.
    EXPECT_DOUBLE_EQ(snap_to_twips(r.in), r.twips) << r.in;
    EXPECT_EQ(quantize_alpha(r.in), r.alpha) << r.in;
  }
  // -0.0 compares equal to 0, so the table can't show that the result is a positive zero.
  EXPECT_FALSE(std::signbit(quantize_alpha(-0.001)));

  struct Turn {
    double in;
    double folded;
  };
  // Whole turns are removed: 190 - 360 = -170 and 540 - 360 = 180. Both -180 and 180 stay as they
  // are.
  const Turn turns[] = {{270, -90}, {-180, -180}, {180, 180}, {190, -170}, {540, 180}, {-190, 170}, {30, 30}};
  for (const Turn& t : turns) {
    ASSERT_TRUE(fold_rotation_degrees(t.in).has_value()) << t.in;
    EXPECT_EQ(*fold_rotation_degrees(t.in), t.folded) << t.in;
  }
  EXPECT_FALSE(fold_rotation_degrees(kNaN).has_value());
  EXPECT_FALSE(fold_rotation_degrees(kInf).has_value());
  // Degrees to radians and back is not exact.
  EXPECT_EQ(30 * kRadiansPerDegree * kDegreesPerRadian, 29.999999999999996);
}

TEST(GeometryTest, DerivedFormOfMatrices) {
  struct Row {
    const char* what;
    DisplayMatrix m;
    DerivedTransform d;
  };
  // A scale is the length of its axis and so isn't negative; the mirrored matrix shows its flip as
  // an x axis angle of pi. In the skewed one the y axis is (1, 1), with length sqrt(2) and angle
  // -pi/4.
  const Row rows[] = {
      {"identity", {1, 0, 0, 1, 5, 6}, {1, 1, 0, 0}},
      {"mirrored x", {-1, 0, 0, 1, 0, 0}, {1, 1, kPi, 0}},
      {"scaled 2, 3", {2, 0, 0, 3, 0, 0}, {2, 3, 0, 0}},
      {"rotated 90", {0, 1, -1, 0, 0, 0}, {1, 1, kPi / 2, kPi / 2}},
      {"skewed", {1, 0, 1, 1, 0, 0}, {1, std::sqrt(2.0), 0, -kPi / 4}},
  };
  for (const Row& r : rows) {
    const DerivedTransform d = derive_transform(r.m);
    EXPECT_DOUBLE_EQ(d.scale_x, r.d.scale_x) << r.what;
    EXPECT_DOUBLE_EQ(d.scale_y, r.d.scale_y) << r.what;
    EXPECT_DOUBLE_EQ(d.x_axis_angle, r.d.x_axis_angle) << r.what;
    EXPECT_DOUBLE_EQ(d.y_axis_angle, r.d.y_axis_angle) << r.what;
    // The nines must all be overwritten, while tx and ty must be left as they are.
    DisplayMatrix back = {9, 9, 9, 9, r.m.tx, r.m.ty};
    rebuild_linear_part(d, back);
    const double got[6] = {back.a, back.b, back.c, back.d, back.tx, back.ty};
    const double want[6] = {r.m.a, r.m.b, r.m.c, r.m.d, r.m.tx, r.m.ty};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-15) << r.what << " entry " << i;
  }
}

TEST(GeometryTest, HypotWithoutOverflowOrUnderflow) {
  // The square of 1e300 overflows and that of 1e-300 underflows to 0, so a plain sqrt(a * a + b *
  // b) fails on both lines.
  EXPECT_DOUBLE_EQ(careful_hypot(1e300, 1e300), 1.4142135623730951e300);
  EXPECT_DOUBLE_EQ(careful_hypot(1e-300, 1e-300), 1.4142135623730951e-300);
  EXPECT_EQ(careful_hypot(3, 4), 5);
  EXPECT_EQ(careful_hypot(-3, 0), 3);
  EXPECT_EQ(careful_hypot(1, 0x1p-70), 1);
  EXPECT_EQ(careful_hypot(kNaN, kInf), kInf);
  EXPECT_TRUE(std::isnan(careful_hypot(kNaN, 1)));
  for (double a : {0.1, 1.5, 7e100, 3e-200, 123456.789})
    for (double b : {0.3, 2.25, 5e99, 1e-201})
      EXPECT_DOUBLE_EQ(careful_hypot(a, b), std::hypot(a, b)) << a << " " << b;
}

// The same exact sum of squares with the rounding errors of the squares found by fused
// multiply-add: the split squares must give the same bits everywhere.
double hypot_by_fma(double a, double b) {
  double x = std::fabs(a), y = std::fabs(b);
  // Infinity is tested before NaN because it wins even when the other side is NaN.
  if (std::isinf(x) || std::isinf(y)) return kInf;
  if (std::isnan(x) || std::isnan(y)) return kNaN;
  if (x < y) std::swap(x, y);
  // With exponents this far apart the smaller value is too small to matter beyond the rounding of
  // the sum.
  if (y == 0 || std::ilogb(x) - std::ilogb(y) >= 65) return x + y;
  double z = 1;
  // Scaling by a power of two keeps the squares, and the rounding errors taken from them, within
  // range. z undoes it at the end.
  if (x >= 0x1p511) {
    z = 0x1p700, x *= 0x1p-700, y *= 0x1p-700;
  } else if (y < 0x1p-450) {
    z = 0x1p-700, x *= 0x1p700, y *= 0x1p700;
  }
  const double hx = x * x, hy = y * y;
  // Each fma gives the exact rounding error of one square. The small terms are added first, and a
  // changed order could change the last bit.
  return z * std::sqrt(std::fma(y, y, -hy) + std::fma(x, x, -hx) + hy + hx);
}

TEST(GeometryTest, HypotMatchesTheFusedMultiplyAddFormulaBitForBit) {
  // The fixed seed gives the same pairs on each run, so a failure can be repeated.
  std::mt19937_64 rng(20261227);
  // Any bit pattern of a finite double, and pairs within a few binades of each other, across the
  // whole range (the scaled ends, subnormals, the 2^64 cut-off).
  std::uniform_int_distribution<std::uint64_t> bits(0, 0x7FEFFFFFFFFFFFFFull);
  std::uniform_int_distribution<int> binades(-70, 70);
  for (int i = 0; i < 200000; ++i) {
    const double a = std::bit_cast<double>(bits(rng));
    // Two unrelated bit patterns mostly differ too much in size for both to count, so odd rounds
    // derive b from a.
    const double b = i % 2 == 0 ? std::bit_cast<double>(bits(rng)) : std::ldexp(a, binades(rng)) * 1.37;
    const double sa = i % 3 == 0 ? -a : a;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(careful_hypot(sa, b)), std::bit_cast<std::uint64_t>(hypot_by_fma(sa, b)))
        << a << " " << b;
  }
  // These sit on and just below the scaling limits. 1.0 with 0x1p-64 and 0x1p-65 falls on either
  // side of the exponent cut-off.
  for (double a : {0x1p511, 0x1p-450, 0x1.fffffffffffffp510, 0x1p-1074, 0x1p-1022, 1.0, 0x1.fffffffffffffp1023})
    for (double b : {0x1p511, 0x1p-450, 0x1.fffffffffffffp-451, 0x1p-1074, 0.0, 0x1p-64, 0x1p-65, 3.0})
      EXPECT_EQ(std::bit_cast<std::uint64_t>(careful_hypot(a, b)), std::bit_cast<std::uint64_t>(hypot_by_fma(a, b)))
          << a << " " << b;
}

TEST(GeometryTest, ConcatInvertAndBoxes) {
  const DisplayMatrix scale2{2, 0, 0, 2, 10, 0};
  const DisplayMatrix move{1, 0, 0, 1, 3, 4};
  // The inner matrix applies first.
  const DisplayMatrix m = matrix_concat(scale2, move);
  // The move gives (3, 4) for the origin; scaling makes it (6, 8), and adding 10 to x gives 16.
  EXPECT_EQ(m, (DisplayMatrix{2, 0, 0, 2, 16, 8}));
  const auto p = transform_point(matrix_concat(m, matrix_invert(m)), 7, -2);
  EXPECT_DOUBLE_EQ(p[0], 7);
  EXPECT_DOUBLE_EQ(p[1], -2);
  EXPECT_EQ(matrix_invert({2, 0, 0, 4, 10, 20}), (DisplayMatrix{0.5, 0, 0, 0.25, -5, -5}));
  // One zero on the diagonal makes the matrix singular, and then the valid a = 2 is dropped too.
  EXPECT_EQ(matrix_invert({2, 0, 0, 0, 5, 7}), (DisplayMatrix{1, 0, 0, 1, -5, -7}));

  EXPECT_TRUE(Bounds{}.empty());
  EXPECT_TRUE((Bounds{0, kNaN, 1, 1}.empty()));
  // An empty box must stay empty and not turn into a real area at the translated position.
  EXPECT_TRUE(transform_rect_bounds(scale2, Bounds{}).empty());
  // The quarter turn maps (x, y) to (-y, x), so y from 0 to 5 becomes x from -5 to 0. The edges
  // must be sorted again.
  const Bounds turned = transform_rect_bounds({0, 1, -1, 0, 0, 0}, {0, 0, 10, 5});
  EXPECT_DOUBLE_EQ(turned.min_x, -5);
  EXPECT_DOUBLE_EQ(turned.max_x, 0);
  EXPECT_DOUBLE_EQ(turned.min_y, 0);
  EXPECT_DOUBLE_EQ(turned.max_y, 10);

  Bounds box;
  box.unite({1, 2, 3, 4});
  // NaN edges are skipped one by one: min_y and max_x are taken from this box, the other two stay.
  box.unite({kNaN, 0, 5, kNaN});
  EXPECT_EQ(box.min_x, 1);
  EXPECT_EQ(box.min_y, 0);
  EXPECT_EQ(box.max_x, 5);
  EXPECT_EQ(box.max_y, 4);
}

TEST(GeometryTest, ScalesForWidthAndHeight) {
  struct Row {
    const char* what;
    double v, w, h;
    DerivedTransform d;
    bool height;
    double scale_x, scale_y;
  };
  // Plain cases divide the wanted size by the content size: 50 / 100 = 0.5 and 60 / 20 = 3. In the
  // rotated row the kept height is 160 + 30 = 190, divided by 80 + 30 = 110, about 1.727.
  const Row rows[] = {
      {"plain width", 50, 100, 20, {1, 1, 0, 0}, false, 0.5, 1},
      {"plain height", 60, 100, 20, {1, 1, 0, 0}, true, 1, 3},
      {"empty content", 50, 0, 0, {1, 1, 0, 0}, false, 0, 0},
      {"zero height unrotated", 50, 100, 0, {2, 3, 0, 0}, false, 0, 0},
      {"zero height rotated keeps old scale_x as scale_y", 50, 100, 0, {2, 3, kPi / 2, kPi / 2}, false, 0, 2},
      // Bounding width w·c + h·s = 100·0.6 + 50·0.8 = 100.
      // The new scale_y keeps the bounding height h' = w·sx·s + h·sy·c with the old scales.
      {"rotated", 50, 100, 50, {2, 1, std::atan2(0.8, 0.6), std::atan2(0.8, 0.6)}, false, 0.5,
       (100 * 2 * 0.8 + 50 * 1 * 0.6) / (100 * 0.8 + 50 * 0.6)},
  };
  for (const Row& r : rows) {
    const ScalePair s = r.height ? scales_for_height(r.v, r.w, r.h, r.d) : scales_for_width(r.v, r.w, r.h, r.d);
    EXPECT_NEAR(s.scale_x, r.scale_x, 1e-12) << r.what;
    EXPECT_NEAR(s.scale_y, r.scale_y, 1e-12) << r.what;
  }
}

}  // namespace
}  // namespace orv::flash
