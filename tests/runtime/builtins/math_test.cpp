/*
 * Calls the Math functions through the harness and checks their results as doubles, down to the
 * sign of zero. A table pins special values, and objects with their own valueOf show when
 * arguments are converted. Two further tests compare the native functions with the rt_ entry
 * points on the same inputs and check that random numbers come from one shared state. The
 * conversion counter and the random state outlive a single call, so tests reset or seed them
 * before relying on them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/calls.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/imports.h"
#include "runtime/object/math_random.h"

namespace orv::builtins::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class MathTest : public BuiltinsTest {};

// The result's bits as a double; NaN of any payload compares by isnan below.
double math(std::string_view name, std::initializer_list<Value> args) {
  const NativeResult r = call_static("Math", name, args);
  // EXPECT is used because the fatal ASSERT macros need a function returning void; after a failure
  // the rest still runs.
  EXPECT_EQ(r.threw, 0u) << name;
  // A double is required even for integer arguments, so abs of the integer -4 has to come back as
  // 4.0.
  EXPECT_TRUE(abi::is_double(r.value)) << name;
  return abi::as_double(r.value);
}

// Plain equality would call 0.0 and -0.0 equal and NaN unequal to itself. Comparing bits separates
// the zeros, and the first test accepts NaN against NaN.
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The round rows match floor(x + 0.5) computed in doubles. -2.5 gives floor(-2.0) = -2. For
// 0.49999999999999994 the sum already rounds to 1.0, so the result is 1, and 9007199254740991 +
// 0.5 rounds to 9007199254740992. A zero result is positive, even for -0.0.
TEST_F(MathTest, SpecialValues) {
  // A plain array matters here: aggregate initialisation keeps the storage behind each args list
  // alive as long as rows. Moving the rows into a std::vector would leave those lists dangling.
  const struct {
    const char* name;
    // May be shorter than the function expects. A missing operand acts as NaN, as in pow(2), while
    // max and min without arguments give -infinity and infinity.
    std::initializer_list<Value> args;
    double expected;  // compared bit for bit, so the sign of a zero counts
  } rows[] = {
      {"round", {num(2.5)}, 3},
      {"round", {num(-2.5)}, -2},
      {"round", {num(-0.5)}, 0.0},
      {"round", {num(-0.2)}, 0.0},
      {"round", {num(-0.0)}, 0.0},
      {"round", {num(-0.7)}, -1},
      {"round", {num(0.49999999999999994)}, 1},
      {"round", {num(9007199254740991.0)}, 9007199254740992.0},
      {"round", {num(kNaN)}, kNaN},
      {"round", {num(-kInf)}, -kInf},
      {"floor", {num(-0.5)}, -1},
      {"floor", {num(-0.0)}, -0.0},
      {"floor", {num(0.5)}, 0.0},
      {"floor", {num(4503599627370497.0)}, 4503599627370497.0},
      {"ceil", {num(-0.5)}, -0.0},
      {"ceil", {num(0.2)}, 1},
      {"ceil", {num(-kInf)}, -kInf},
      {"pow", {num(1), num(kNaN)}, kNaN},
      {"pow", {num(-1), num(kInf)}, kNaN},
      {"pow", {num(1), num(-kInf)}, kNaN},
      {"pow", {num(kNaN), num(0)}, 1},
      {"pow", {num(2)}, kNaN},
      {"pow", {num(2), num(10)}, 1024},
      {"pow", {num(-0.0), num(-1)}, -kInf},
      {"log", {num(0)}, -kInf},
      {"log", {num(-0.0)}, -kInf},
      {"log", {num(-1)}, kNaN},
      {"log", {num(1)}, 0.0},
      {"log", {num(kInf)}, kInf},
      {"sqrt", {num(-0.0)}, -0.0},
      {"sqrt", {num(-1)}, kNaN},
      {"sqrt", {int_value(9)}, 3},
      {"abs", {num(-0.0)}, 0.0},
      {"abs", {int_value(-4)}, 4},
      {"abs", {}, kNaN},
      {"sin", {}, kNaN},
      {"sin", {num(-0.0)}, -0.0},
      {"cos", {num(kInf)}, kNaN},
      {"exp", {num(-kInf)}, 0.0},
      {"atan2", {num(0.0), num(-0.0)}, M_PI},
      {"atan2", {num(1)}, kNaN},
      {"max", {}, -kInf},
      {"min", {}, kInf},
      {"max", {num(1), num(kNaN), num(3)}, kNaN},
      {"max", {num(-0.0), num(0.0)}, 0.0},
      {"max", {num(0.0), num(-0.0)}, 0.0},
      {"min", {num(0.0), num(-0.0)}, -0.0},
      {"min", {num(-0.0), num(0.0)}, -0.0},
      {"max", {str("3"), int_value(2)}, 3},
      {"min", {int_value(5), num(-2.5), str("1")}, -2.5},
  };
  // The pow rows differ from C's pow, which returns 1 for 1 to the power NaN and for 1 or -1 to an
  // infinite power; here these give NaN. For max and min, 0.0 ranks above -0.0 in either argument
  // order.
  for (const auto& row : rows) {
    const double got = math(row.name, row.args);
    EXPECT_TRUE(same(got, row.expected)) << row.name << " gave " << got << ", expected " << row.expected;
  }
}

// An object whose valueOf throws, counting how many were converted.
int conversions = 0;
// Returns an ordinary number, so the call carries on and the counter shows how many arguments it
// reached.
NativeResult counting_value_of(Value, const Value*, std::uint64_t) {
  ++conversions;
  return {0, abi::box_number(1.0)};
}
// Raises the error and then returns the result that reports it. It leaves the counter alone, so
// only the Counter instances are counted.
NativeResult throwing_value_of(Value, const Value*, std::uint64_t) {
  object::throw_error(ErrorKind::kType, "no number");
  return object::native_threw();
}
// Defines a class derived from Object whose instances have fn as valueOf, and returns one instance
// of it.
Value instance_with_value_of(std::string_view name, abi::NativeFn fn) {
  AsClass* cls = define_class("test", name, object::builtin_classes().object);
  define_method(cls->instance_traits, "valueOf", fn);
  return object::construct_class(cls, nullptr, 0).value;
}

TEST_F(MathTest, ConversionStopsAtTheFirstThrow) {
  const Value counter = instance_with_value_of("Counter", &counting_value_of);
  const Value thrower = instance_with_value_of("Thrower", &throwing_value_of);
  conversions = 0;
  EXPECT_TRUE(throws_error(call_static("Math", "max", {counter, thrower, counter}), ErrorKind::kType, "no number"));
  // The count of 1 is the first argument; the one after the thrower must not have been converted.
  EXPECT_EQ(conversions, 1);
  // After a NaN the rest is still converted.
  conversions = 0;
  EXPECT_TRUE(std::isnan(math("min", {num(kNaN), counter, counter})));
  // A NaN already settles the result, yet both counters must still run, because valueOf may have
  // side effects.
  EXPECT_EQ(conversions, 2);
  EXPECT_TRUE(throws_error(call_static("Math", "pow", {thrower, counter}), ErrorKind::kType, "no number"));
}

// The native and translated code's entry of each function give the same bits.
TEST_F(MathTest, RoadsAgree) {
  namespace im = object::imports;
  using Unary = im::Word (*)(im::Word);
  using Binary = im::Word (*)(im::Word, im::Word);
  const struct {
    const char* name;
    Unary entry;
  } unary[] = {{"sin", &im::rt_sin},   {"cos", &im::rt_cos},   {"tan", &im::rt_tan}, {"asin", &im::rt_asin},
               {"acos", &im::rt_acos}, {"atan", &im::rt_atan}, {"exp", &im::rt_exp}, {"log", &im::rt_log}};
  const struct {
    const char* name;
    Binary entry;
  } binary[] = {{"atan2", &im::rt_atan2}, {"pow", &im::rt_pow}};
  std::mt19937_64 rng(2024);
  const double specials[] = {0.0, -0.0, kInf, -kInf, kNaN, 1.0, -1.0, 0.5, 1e300, -1e-310, 710.0, 3.0e9};
  // Indices 0 to 11 pick a special value and anything higher draws at random, so the 12 has to
  // match the length of specials.
  auto input = [&](int i) {
    if (i < 12) return specials[i];
    switch (rng() % 3) {
      case 0: return std::uniform_real_distribution<double>(-10, 10)(rng);
      case 1: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
      // The mask clears the lowest exponent bit, so the exponent can never be all ones: 0x7FF
      // becomes 0x7FE. That rules out NaN and infinity while the sign and the mantissa stay
      // random.
      default: return std::bit_cast<double>(rng() & 0xFFEFFFFFFFFFFFFFull);
    }
  };
  for (int i = 0; i < 10000; ++i) {
    const double x = input(i < 12 ? i : 12);
    const double y = input(12);
    for (const auto& f : unary) {
      const Value native = call_static("Math", f.name, {num(x)}).value;
      // Boxed results are compared directly and not through same(), so two different NaN patterns
      // do not pass as equal.
      ASSERT_EQ(native, f.entry(num(x))) << f.name << "(" << x << ")";
    }
    for (const auto& f : binary) {
      const Value native = call_static("Math", f.name, {num(x), num(y)}).value;
      ASSERT_EQ(native, f.entry(num(x), num(y))) << f.name << "(" << x << ", " << y << ")";
    }
  }
}

TEST_F(MathTest, RandomIsOneSequenceOnEveryRoad) {
  object::seed_from_u64(0);
  const std::uint64_t expected[] = {8984989061629129, 3261624153048743, 4185575490537986};
  // Multiplying by 2^53 recovers the integer behind the fraction without rounding:
  // 8984989061629129 / 2^53 is about 0.9975. The three calls use different entry points but must
  // yield consecutive numbers of one sequence.
  EXPECT_EQ(math("random", {}) * 0x1p53, static_cast<double>(expected[0]));
  EXPECT_EQ(abi::as_double(object::imports::rt_random()) * 0x1p53, static_cast<double>(expected[1]));
  EXPECT_EQ(object::random_next() * 0x1p53, static_cast<double>(expected[2]));

  // A long interleaving matches a copy of the state stepped alone.
  object::seed_from_u64(99);
  // A copy, taken after seeding and before the first draw, so that the same run can be replayed
  // below.
  const object::MathRandomState start = object::math_random_state();
  std::vector<double> mixed;
  for (int i = 0; i < 300; ++i) {
    switch (i % 3) {
      // The argument must have no effect on the value or on the sequence.
      case 0: mixed.push_back(math("random", {num(5)})); break;
      case 1: mixed.push_back(abi::as_double(object::imports::rt_random())); break;
      default: mixed.push_back(object::random_next()); break;
    }
  }
  // The accessor returns a reference, so this assignment rewinds the shared generator.
  object::math_random_state() = start;
  for (int i = 0; i < 300; ++i) {
    const double v = object::random_next();
    ASSERT_EQ(v, mixed[static_cast<std::size_t>(i)]) << "step " << i;
    ASSERT_TRUE(v >= 0.0 && v < 1.0);
  }
}

TEST_F(MathTest, NothingLeftUnimplemented) { EXPECT_TRUE(still_not_implemented(class_named("Math")).empty()); }

}  // namespace
}  // namespace orv::builtins::testing
