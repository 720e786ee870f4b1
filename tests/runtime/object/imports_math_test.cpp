// The Math entries, the shared logarithm and the random generator with its seeding rule.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "abi/value.h"
#include "runtime/object/imports.h"
#include "runtime/object/math_core.h"
#include "runtime/object/math_random.h"

namespace orv::object {
namespace {

using namespace imports;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Word bits(double d) { return abi::box_number(d); }
// A boxed number is the double's own bit pattern, so reinterpreting the word is enough. This holds
// for number words only, not for boxed ints.
double value(Word w) { return std::bit_cast<double>(w); }

// Same double, NaN matching any NaN and zeros by sign.
void expect_same(double got, double expected, const char* what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << what << " gave " << got;
  }
}

// The first four cases differ from the C library's pow, which returns 1 for a base of 1 with any
// exponent and for -1 with an infinite one; here the result is NaN. An exponent of either zero
// gives 1 even for a NaN base.
TEST(ImportMath, PowAndLogSpecialCases) {
  struct PowCase { double x, y, expected; };
  const PowCase pows[] = {
      {1, kInf, kNaN}, {-1, -kInf, kNaN}, {1, -kInf, kNaN}, {1, kNaN, kNaN}, {2, kNaN, kNaN},
      {kNaN, 0, 1},    {kNaN, -0.0, 1},   {2, 10, 1024},    {-8, 1.0 / 3, kNaN}, {0.5, kInf, 0},
      {-0.0, -1, -kInf}, {-2, 3, -8},
  };
  for (const PowCase& c : pows) expect_same(value(rt_pow(bits(c.x), bits(c.y))), c.expected, "pow");

  struct LogCase { double x, expected; };
  const LogCase logs[] = {
      {0, -kInf}, {-0.0, -kInf}, {-1, kNaN}, {-kInf, kNaN}, {1, 0}, {kInf, kInf}, {kNaN, kNaN},
      {std::exp(1.0), 1}, {0.5, -0.6931471805599453}, {2, 0.6931471805599453},
      {std::numeric_limits<double>::denorm_min(), -744.4400719213812},
  };
  for (const LogCase& c : logs) expect_same(value(rt_log(bits(c.x))), c.expected, "log");
  EXPECT_EQ(rt_log(bits(1)), bits(0.0));  // exactly +0
}

TEST(ImportMath, LogStaysWithinOneUlpOfTheLibrary) {
  // Across the binades, subnormals and the neighbourhood of 1 where the short path is taken.
  int checked = 0;
  // Growing by the golden ratio visits the whole range in roughly 2980 steps. It cannot get stuck
  // at the bottom, because 1.618 times the smallest subnormal rounds to two units. The count
  // checked after the loop guards against a walk that ends early.
  for (double x = std::numeric_limits<double>::denorm_min(); x < 1e300; x *= 1.618033988749895, ++checked) {
    // Until x nears 1e284 the offset is lost in rounding and both neighbours are exactly 1; after
    // that they spread from 1 towards 2 and towards 0.
    for (const double v : {x, 1 + x * 1e-300, 1 - x * 1e-300}) {
      const double got = math_log(v);
      const double want = std::log(v);
      // For two doubles of the same sign, the difference of their bit patterns as integers is the
      // number of representable steps between them, so 1 means adjacent values.
      const auto diff = std::bit_cast<std::int64_t>(got) - std::bit_cast<std::int64_t>(want);
      EXPECT_LE(std::llabs(diff), 1) << v;
    }
  }
  EXPECT_GT(checked, 2000);
}

TEST(ImportMath, ResultsOutsideTheTagRange) {
  // The sine of infinity is NaN, whose sign and payload bits may vary. The word must stay below
  // kIntBase, or it would be taken for a tagged value and not for a double.
  EXPECT_LT(rt_sin(bits(kInf)), abi::kIntBase);
  EXPECT_LT(rt_acos(bits(2)), abi::kIntBase);
  EXPECT_EQ(rt_sin(abi::box_int(0)), bits(0.0));  // an int argument is taken exactly
  EXPECT_EQ(rt_log(abi::kUndefined), abi::kCanonicalNaN);
  expect_same(value(rt_atan2(bits(0.0), bits(-0.0))), std::atan2(0.0, -0.0), "atan2");
  expect_same(value(rt_exp(bits(-kInf))), 0, "exp");
  expect_same(value(rt_tan(bits(-0.0))), -0.0, "tan");
}

TEST(ImportMath, RandomGoldensForSeeds) {
  seed_from_u64(0);
  EXPECT_EQ(math_random_state().a, 0xE220A8397B1DCDAFull);
  EXPECT_EQ(math_random_state().b, 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(random_next_bits(), 8984989061629129ull);
  EXPECT_EQ(random_next_bits(), 3261624153048743ull);
  // The third draw goes through the script entry, which scales the integer by 2^-53:
  // 4185575490537986 becomes about 0.4647.
  EXPECT_EQ(rt_random(), bits(4185575490537986.0 * 0x1p-53));

  seed_from_u64(1);
  EXPECT_EQ(random_next_bits(), 5367901961372595ull);

  seed_from_u64(7);
  const std::uint64_t seven = random_next_bits();

  // The first value after seeding from SWDM_SEED as the boot does.
  struct BootCase { const char* text; std::uint64_t first; };
  const BootCase boots[] = {{"0", 8984989061629129ull}, {"1", 5367901961372595ull}, {"+7", seven}};
  for (const BootCase& c : boots) {
    ::setenv("SWDM_SEED", c.text, 1);
    // Seeding reads the variable again on each call, which is why one process can run through
    // several seeds.
    seed_math_random();
    EXPECT_EQ(rt_random(), bits(static_cast<double>(c.first) * 0x1p-53)) << c.text;
  }

  // Text that is no unsigned decimal (or too large) seeds like 0.
  struct SeedCase { const char* text; std::uint64_t seed; };
  const SeedCase cases[] = {{"+7", 7}, {"7", 7}, {"-7", 0}, {"", 0}, {"7 ", 0}, {" 7", 0}, {"0x10", 0},
                            {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0}};
  for (const SeedCase& c : cases) {
    ::setenv("SWDM_SEED", c.text, 1);
    EXPECT_EQ(boot_seed(), c.seed) << '"' << c.text << '"';
  }
  ::unsetenv("SWDM_SEED");

  for (int i = 0; i < 1000; ++i) {
    const double r = value(rt_random());
    // The upper bound is open: the largest 53-bit draw scales to (2^53 - 1) / 2^53, which a double
    // holds exactly, so it does not round up to 1.
    ASSERT_TRUE(r >= 0 && r < 1) << r;
  }
}

TEST(ImportMath, ClockSeedRule) {
  constexpr std::uint64_t k1970 = 116444736000000000ull;
  // Clock values before 1970 all give the seed 1, while the first tick of 1970 gives 0. From there
  // each tick counts as 100 nanoseconds, so 5 ticks give 500.
  EXPECT_EQ(seed_from_ticks_since_1601(0), 1u);
  EXPECT_EQ(seed_from_ticks_since_1601(k1970 - 1), 1u);
  EXPECT_EQ(seed_from_ticks_since_1601(k1970), 0u);
  EXPECT_EQ(seed_from_ticks_since_1601(k1970 + 5), 500u);
  EXPECT_EQ(seed_from_ticks_since_1601(~0ull), (~0ull - k1970) * 100);  // wraps modulo 2^64
  ::unsetenv("SWDM_SEED");
  EXPECT_GT(boot_seed(), 1'600'000'000'000'000'000ull);  // nanoseconds since 1970, past 2020
}

}  // namespace
}  // namespace orv::object
