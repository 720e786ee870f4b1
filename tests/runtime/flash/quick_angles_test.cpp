#include "runtime/flash/quick_angles.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace orv::flash {
namespace {

// The largest difference of both results from the long double libm values, in units of 2^-53
// (half a unit in the last place of numbers in [1, 2)); the blend multiplies both by an axis
// length, so their error counts against 1, not against their own size.
double error_against_long_double(double t, double f) {
  const CosSin got = cos_sin_of_turn_part(t, f);
  const long double angle = static_cast<long double>(f) * std::atan(static_cast<long double>(t));
  const long double dc = std::fabs(got.cos - std::cos(angle));
  const long double ds = std::fabs(got.sin - std::sin(angle));
  return static_cast<double>(std::fmax(dc, ds) / 0x1p-53L);
}

TEST(QuickAnglesTest, MatchesLongDoubleLibmOverItsRange) {
  double worst = 0;
  const double fractions[] = {0, 1e-300, 0x1p-30, 0.1, 0.25, 0.5, 0.75, 1 - 0x1p-53, 1};
  // Every table step, both sides of it and the midpoints between steps, where the series reach
  // farthest: 64 t = k and k + 1/2, each nudged by one unit.
  for (int k = -128; k <= 128; ++k) {
    for (const double at : {k / 64.0, (k + 0.5) / 64.0}) {
      for (const double t : {std::nextafter(at, -3.0), at, std::nextafter(at, 3.0)}) {
        if (std::fabs(t) > kTurnTangentRange) continue;
        for (const double f : fractions) worst = std::max(worst, error_against_long_double(t, f));
      }
    }
  }
  std::mt19937_64 rng(20261227);
  std::uniform_real_distribution<double> tangent(-2, 2), fraction(0, 1);
  for (int i = 0; i < 200000; ++i) worst = std::max(worst, error_against_long_double(tangent(rng), fraction(rng)));
  // Tangents of small angles, the range the blend of a slow turn takes.
  for (int i = 0; i < 20000; ++i) {
    const double t = std::ldexp(tangent(rng), -static_cast<int>(fraction(rng) * 60));
    worst = std::max(worst, error_against_long_double(t, fraction(rng)));
  }
  std::printf("worst difference from long double libm: %.2f units of 2^-53\n", worst);
  EXPECT_LE(worst, 2.0);
}

TEST(QuickAnglesTest, AnalyticValuesAndExactEnds) {
  const double pi = std::numbers::pi;
  struct Row {
    double t, f, angle;
  };
  const Row rows[] = {
      {1, 1, pi / 4},                   // 45 degrees
      {1, 0.5, pi / 8},                 // half of it
      {-1, 0.5, -pi / 8},               // the other way
      {std::numbers::sqrt3, 1, pi / 3},  // 60 degrees, the largest turn the blend takes
      {std::numbers::sqrt3, 0.5, pi / 6},
      {2 - std::numbers::sqrt3, 1, pi / 12},  // tan 15 degrees
  };
  for (const Row& r : rows) {
    const CosSin got = cos_sin_of_turn_part(r.t, r.f);
    EXPECT_NEAR(got.cos, std::cos(r.angle), 2e-16) << r.t << " " << r.f;
    EXPECT_NEAR(got.sin, std::sin(r.angle), 2e-16) << r.t << " " << r.f;
  }
  // No turn, or none of it: exactly the identity.
  for (const double t : {0.0, -0.0, 1.5, -2.0}) {
    const CosSin none = cos_sin_of_turn_part(t, 0);
    EXPECT_EQ(none.cos, 1) << t;
    EXPECT_EQ(none.sin, 0) << t;
  }
  EXPECT_EQ(cos_sin_of_turn_part(0, 0.7).cos, 1);
  EXPECT_EQ(cos_sin_of_turn_part(0, 0.7).sin, 0);
}

// Outside the tables libm answers, also for NaN and infinities.
TEST(QuickAnglesTest, OutsideItsRangeLibmAnswers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double rows[][2] = {{2.5, 0.5}, {-40, 1}, {inf, 0.5}, {-inf, 1}, {1, 1.5}, {1, -0.25}};
  for (const auto& r : rows) {
    const CosSin got = cos_sin_of_turn_part(r[0], r[1]);
    const double angle = r[1] * std::atan(r[0]);
    EXPECT_EQ(got.cos, std::cos(angle)) << r[0] << " " << r[1];
    EXPECT_EQ(got.sin, std::sin(angle)) << r[0] << " " << r[1];
  }
  for (const auto& r : {std::array<double, 2>{nan, 0.5}, {0.5, nan}, {nan, nan}, {0.5, inf}}) {
    const CosSin got = cos_sin_of_turn_part(r[0], r[1]);
    EXPECT_TRUE(std::isnan(got.cos) && std::isnan(got.sin)) << r[0] << " " << r[1];
  }
}

}  // namespace
}  // namespace orv::flash
