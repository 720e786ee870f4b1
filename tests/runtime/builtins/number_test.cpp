/*
 * Checks how Number, int, uint and Boolean format, convert and reject values, mostly through
 * tables of input and expected text. The formatting table fetches each native from the class's
 * trait table and runs it on the receiver directly, so a receiver may be of another type, such as
 * the string "12.5". The order test gives one call two reasons to fail and reads from the error
 * which check ran first. Fixed formatting is also compared on random doubles with a slow reference
 * that builds the exact decimal expansion digit by digit. The random engines have constant seeds,
 * so a failing case comes back on the next run.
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
#include "runtime/builtins/number.h"
#include "runtime/object/calls.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"
#include "runtime/object/traits.h"
#include "runtime/object/number_conv.h"

namespace orv::builtins::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const Value kNone = abi::kExceptionMarker;  // "no argument" in the tables below

// Leaves the argument out altogether for kNone, so argc is 0. That is a different call from
// passing undefined, which the tables list as its own case.
NativeResult call_with(Value receiver, std::string_view member, Value arg) {
  if (arg == kNone) return call(receiver, member);
  return call(receiver, member, {arg});
}

class NumberTest : public BuiltinsTest {};

// One formatting case. The receiver is handed to the native unconverted, and arg may be kNone for
// a call with no argument.
struct FormatRow {
  Value receiver;
  const char* member;
  Value arg;
  const char* expected;
};

TEST_F(NumberTest, FormattingTable) {
  // The rows pin two rounding rules. toFixed rounds an exact tie away from zero, so 2.5 gives "3",
  // while toExponential goes to the even digit, so 2.5 gives "2e+0" and 3.5 gives "4e+0".
  // toPrecision shows both: 2.5 to one digit is "3" in plain notation, but 25 is "2e+1" in
  // exponent notation. 1.005 is no tie, since the stored double lies just below it, hence "1.00".
  // A radix other than 10 drops the fraction but keeps the sign, so -0.5 in base 2 is "-0".
  const FormatRow rows[] = {
      {num(255), "toString", int_value(16), "ff"},
      {num(-255), "toString", int_value(2), "-11111111"},
      {num(255.9), "toString", int_value(16), "ff"},
      {num(0.5), "toString", int_value(2), "0"},
      {num(-0.5), "toString", int_value(2), "-0"},
      {num(-0.0), "toString", int_value(2), "0"},
      {num(kNaN), "toString", int_value(16), "NaN"},
      {num(-kInf), "toString", int_value(2), "-Infinity"},
      {num(255), "toString", str("16"), "ff"},
      {num(0.5), "toString", num(10.7), "0.5"},
      {num(0.5), "toString", abi::kUndefined, "0.5"},
      {num(1e21), "toString", kNone, "1e+21"},
      {num(4294967295.0), "toString", int_value(16), "ffffffff"},
      {int_value(-1), "toString", int_value(16), "-1"},
      {num(35), "toLocaleString", int_value(36), "z"},
      {num(1.005), "toFixed", int_value(2), "1.00"},
      {num(2.5), "toFixed", int_value(0), "3"},
      {num(-2.5), "toFixed", int_value(0), "-3"},
      {num(0.5), "toFixed", int_value(0), "1"},
      {num(99.99), "toFixed", int_value(1), "100.0"},
      {num(0.9999), "toFixed", int_value(2), "1.00"},
      {num(-0.001), "toFixed", int_value(2), "-0.00"},
      {num(-0.0), "toFixed", int_value(2), "0.00"},
      {num(1e21), "toFixed", int_value(2), "1e+21"},
      {num(kNaN), "toFixed", int_value(2), "NaN"},
      {num(2.5), "toFixed", kNone, "3"},
      {num(1.45), "toFixed", abi::kUndefined, "1"},
      {num(5e-324), "toFixed", int_value(20), "0.00000000000000000000"},
      {num(123.456), "toFixed", int_value(20), "123.45600000000000306954"},
      {int_value(7), "toFixed", int_value(3), "7.000"},
      {num(123456), "toExponential", int_value(2), "1.23e+5"},
      {num(0), "toExponential", int_value(2), "0.00e+0"},
      {num(2.5), "toExponential", int_value(0), "2e+0"},
      {num(3.5), "toExponential", int_value(0), "4e+0"},
      {num(-0.0), "toExponential", int_value(1), "0.0e+0"},
      {num(0.125), "toExponential", int_value(1), "1.2e-1"},
      {num(0.00015), "toExponential", int_value(1), "1.5e-4"},
      {num(-1e-300), "toExponential", int_value(0), "-1e-300"},
      {num(123.456), "toExponential", kNone, "1e+2"},
      {num(123.456), "toPrecision", int_value(4), "123.5"},
      {num(0.000123), "toPrecision", int_value(2), "0.00012"},
      {num(1e-7), "toPrecision", int_value(1), "1e-7"},
      {num(123456), "toPrecision", int_value(2), "1.2e+5"},
      {num(2.5), "toPrecision", int_value(1), "3"},
      {num(25), "toPrecision", int_value(1), "2e+1"},
      {num(99.96), "toPrecision", int_value(3), "100"},
      {num(0), "toPrecision", int_value(3), "0.00"},
      {num(-0.0), "toPrecision", int_value(1), "0"},
      {num(-1.5), "toPrecision", int_value(1), "-2"},
      {num(-kInf), "toPrecision", int_value(3), "-Infinity"},
      {num(0.1), "toPrecision", kNone, "0.1"},
      {str("12.5"), "toFixed", int_value(1), "12.5"},
  };
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(std::string(row.member) + " of " + text(row.receiver));
    // Receivers of another type are converted: call the Number class's native directly.
    AsClass* number = class_named("Number");
    const object::Trait* t = object::trait_table_lookup(number->instance_traits, object::intern_str(row.member),
                                                        object::NamespaceSelector::of(object::NS_PUBLIC));
    // Must stop the test here, because the next line reads through t.
    ASSERT_NE(t, nullptr);
    const auto fn = reinterpret_cast<abi::NativeFn>(const_cast<void*>(t->method.code));
    // The native takes a pointer and a count, so a missing argument is a null pointer with count
    // 0, and a single one is the address of the row's own Value.
    const NativeResult r = row.arg == kNone ? fn(row.receiver, nullptr, 0) : fn(row.receiver, &row.arg, 1);
    EXPECT_TRUE(gives_text(r, row.expected));
  }
}

TEST_F(NumberTest, RangeErrors) {
  const char* kRadix = "Error #1003: The radix argument must be between 2 and 36";
  const char* kFixed = "Error #1002: Number.toFixed has a range of 0 to 20.";
  const char* kExp = "Error #1002: Number.toExponential has a range of 0 to 20.";
  const char* kPrec = "Error #1002: Number.toPrecision has a range of 1 to 21.";
  // Each limit is probed just outside its range: 1 and 37 for the radix, -1 and 21 for toFixed, 0
  // and 22 for toPrecision. null and NaN are range errors as a radix, whereas undefined in the
  // formatting table selects base 10.
  const struct {
    const char* member;
    Value arg;
    const char* message;
  } rows[] = {
      {"toString", int_value(1), kRadix},     {"toString", int_value(37), kRadix}, {"toString", abi::kNull, kRadix},
      {"toString", num(kNaN), kRadix},        {"toFixed", int_value(21), kFixed},  {"toFixed", int_value(-1), kFixed},
      {"toExponential", int_value(21), kExp}, {"toPrecision", int_value(0), kPrec},
      {"toPrecision", int_value(22), kPrec},  {"toPrecision", num(-1), kPrec},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.member) + "(" + text(row.arg) + ")");
    // The receiver 1.5 is a valid number, so the argument is the only possible cause of the error.
    EXPECT_TRUE(throws_error(call_with(num(1.5), row.member, row.arg), ErrorKind::kRange, row.message));
  }
}

// An instance of a class whose valueOf throws a TypeError "receiver converted".
Value throwing_value() {
  AsClass* cls = define_class("test", "Thrower", object::builtin_classes().object);
  // The lambda captures nothing, which lets it serve as a plain native function pointer. It raises
  // the error first and then returns the result that tells the caller a throw is pending.
  define_method(cls->instance_traits, "valueOf", [](Value, const Value*, std::uint64_t) -> NativeResult {
    object::throw_error(ErrorKind::kType, "receiver converted");
    return object::native_threw();
  });
  const NativeResult r = object::construct_class(cls, nullptr, 0);
  // Construction must succeed, so that the TypeError seen by a test can come only from a later
  // conversion of the object.
  EXPECT_EQ(r.threw, 0u);
  return r.value;
}

TEST_F(NumberTest, CheckOrder) {
  // toFixed checks the count before it converts the receiver; toPrecision converts first.
  const Value thrower = throwing_value();
  AsClass* number = class_named("Number");
  auto native = [&](const char* name) {
    const object::Trait* t = object::trait_table_lookup(number->instance_traits, object::intern_str(name),
                                                        object::NamespaceSelector::of(object::NS_PUBLIC));
    return reinterpret_cast<abi::NativeFn>(const_cast<void*>(t->method.code));
  };
  // 99 is out of range for all four methods and the receiver throws when converted. Whichever
  // error arrives, range or type, names the check that ran first.
  const Value big = int_value(99);
  EXPECT_TRUE(throws_error(native("toFixed")(thrower, &big, 1), ErrorKind::kRange,
                           "Error #1002: Number.toFixed has a range of 0 to 20."));
  EXPECT_TRUE(throws_error(native("toExponential")(thrower, &big, 1), ErrorKind::kRange,
                           "Error #1002: Number.toExponential has a range of 0 to 20."));
  EXPECT_TRUE(throws_error(native("toPrecision")(thrower, &big, 1), ErrorKind::kType, "receiver converted"));
  EXPECT_TRUE(throws_error(native("toString")(thrower, &big, 1), ErrorKind::kType, "receiver converted"));
}

// The exact decimal expansion of a double, written with big-number arithmetic on its bits.
std::string exact_expansion(double x, int& point) {
  // With the sign cleared, the shift by 52 below yields the exponent field alone.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(std::fabs(x));
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exp = static_cast<int>(bits >> 52);
  // Zero and subnormals have an exponent field of 0. They use the scale of field 1 and get no
  // implicit leading bit.
  if (exp == 0) {
    exp = 1;
  } else {
    mantissa |= std::uint64_t{1} << 52;
  }
  // 1075 is the exponent bias 1023 plus the 52 fraction bits that the integer mantissa absorbs.
  // For 0.5 the field is 1022, so exp is -53 and the mantissa is 2^52.
  exp -= 1075;  // x = mantissa * 2^exp
  // Decimal digits, least significant first, of mantissa * 2^max(exp, 0) * 5^max(-exp, 0).
  std::vector<int> d;
  for (std::uint64_t m = mantissa; m > 0; m /= 10) d.push_back(static_cast<int>(m % 10));
  // A zero mantissa pushes no digits, and the code below needs at least one.
  if (d.empty()) d.push_back(0);
  // Multiplies the whole digit list by k in place, carrying from the lowest digit up. A carry left
  // after the last digit becomes new high digits, appended only once the loop over d has ended, as
  // growing the vector would invalidate its iteration.
  auto times = [&](int k) {
    int carry = 0;
    for (int& digit : d) {
      const int v = digit * k + carry;
      digit = v % 10;
      carry = v / 10;
    }
    while (carry > 0) {
      d.push_back(carry % 10);
      carry /= 10;
    }
  };
  for (int i = 0; i < exp; ++i) times(2);
  // At most one of these two loops runs. For a negative exponent, 2^-n equals 5^n / 10^n, so
  // multiplying by 5 n times keeps the digits whole and moves the point n places left. For 0.5
  // this gives 2^52 * 5^53 = 5 * 10^52 with 53 fraction digits; one padding zero then makes it
  // "05000..." with point 1.
  for (int i = 0; i < -exp; ++i) times(5);
  const int frac = exp < 0 ? -exp : 0;
  while (static_cast<int>(d.size()) <= frac) d.push_back(0);
  std::string s;
  for (auto it = d.rbegin(); it != d.rend(); ++it) s += static_cast<char>('0' + *it);
  point = static_cast<int>(s.size()) - frac;  // digits before the point
  return s;
}

// toFixed by hand: round the exact expansion half away from zero at the digit count.
std::string reference_fixed(double x, int digits) {
  int point = 0;
  std::string s = exact_expansion(x, point);
  // Guarantees that the digit at point + digits exists even when the expansion has no fraction, as
  // for an integer of 2^52 or more.
  s.append(static_cast<std::size_t>(digits + 1), '0');
  std::string run = s.substr(0, static_cast<std::size_t>(point + digits));
  // Looking at the first dropped digit is enough, because the expansion is exact: 5 or more means
  // at least half. For 1.005 with two digits the run is "100" and the next digit is 4, so it
  // stays.
  if (s[static_cast<std::size_t>(point + digits)] >= '5') {
    int i = static_cast<int>(run.size()) - 1;
    while (i >= 0 && run[static_cast<std::size_t>(i)] == '9') run[static_cast<std::size_t>(i--)] = '0';
    // Every kept digit was a 9 and is now 0, so the number grows by one place. 99.99 with one
    // digit has the run "999", which becomes "1000" and prints as "100.0".
    if (i < 0) {
      run.insert(run.begin(), '1');
      ++point;
    } else {
      ++run[static_cast<std::size_t>(i)];
    }
  }
  // The split is counted from the end of the run, so a digit gained by the carry falls into the
  // integer part.
  std::string ip = run.substr(0, run.size() - static_cast<std::size_t>(digits));
  while (ip.size() > 1 && ip.front() == '0') ip.erase(ip.begin());
  // Tests the value before rounding. -0.001 therefore keeps its sign as "-0.00", while -0.0 is not
  // below zero and prints without one.
  std::string out = x < 0 ? "-" : "";
  out += ip;
  if (digits > 0) out += "." + run.substr(run.size() - static_cast<std::size_t>(digits));
  return out;
}

TEST(NumberFormat, FixedAgreesWithExactReference) {
  std::mt19937_64 rng(13);
  std::uniform_int_distribution<int> digits(0, 20);
  std::uniform_real_distribution<double> scale(-12, 20);
  for (int i = 0; i < 3000; ++i) {
    double x;
    // Three kinds of input take turns: decimals that end in a 5 at the fourth place, arbitrary bit
    // patterns, and magnitudes spread evenly by exponent from 1e-12 to 1e20.
    if (i % 3 == 0) {
      // Values near ties: a few decimals, so the hidden binary error decides the rounding.
      x = std::round(std::uniform_real_distribution<double>(-1e6, 1e6)(rng)) / 1000.0 + 0.0005;
    } else if (i % 3 == 1) {
      // The mask clears the sign and the lowest exponent bit. The exponent field can then never be
      // all ones, which rules out infinity and NaN.
      x = std::bit_cast<double>(rng() & 0x7FEFFFFFFFFFFFFFull) * (rng() & 1 ? 1 : -1);
      // From 1e21 on, toFixed switches to exponent text ("1e+21" in the table), which the
      // reference does not produce.
      if (!(std::fabs(x) < 1e21)) continue;
    } else {
      x = std::pow(10.0, scale(rng)) * (rng() & 1 ? 1 : -1);
    }
    const int d = digits(rng);
    ASSERT_EQ(format_fixed(x, d), reference_fixed(x, d)) << x << " with " << d;
  }
}

TEST(NumberFormat, ExponentialSixteenDigitsReadsBack) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 3000; ++i) {
    const double x = std::bit_cast<double>(rng() & 0x7FEFFFFFFFFFFFFFull);
    // 16 digits after the first make 17 significant digits, enough to identify any double, so
    // reading the text back must give exactly x.
    const std::string t = format_exponential(x, 16);
    EXPECT_EQ(object::string_to_number(std::string_view(t)), x) << t;
  }
}

TEST_F(NumberTest, CallHooks) {
  // 2^32 + 5, which int() wraps modulo 2^32 to 5.
  const Value kLarge = num(4294967301.0);
  // The tag column checks the representation as well as the text, with 0 standing for a double.
  // Number answers a double even for the int 3. uint answers an int when the result fits, as for
  // "7", but 4294967295 exceeds the int range and comes back as a double.
  const struct {
    const char* cls;
    Value arg;
    const char* expected;
    std::uint16_t tag;  // of the result
  } rows[] = {
      {"Number", kNone, "0", 0},
      {"Number", abi::kTrue, "1", 0},
      {"Number", str("x"), "NaN", 0},
      {"Number", int_value(3), "3", 0},
      {"int", str("12.9"), "12", abi::kTagInt},
      {"int", num(-1.5), "-1", abi::kTagInt},
      {"int", kLarge, "5", abi::kTagInt},
      {"int", num(kNaN), "0", abi::kTagInt},
      {"int", kNone, "0", abi::kTagInt},
      {"uint", num(-1), "4294967295", 0},
      {"uint", int_value(-1), "4294967295", 0},
      {"uint", num(kInf), "0", abi::kTagInt},
      {"uint", str("7"), "7", abi::kTagInt},
      {"Boolean", str(""), "false", abi::kTagBoolean},
      {"Boolean", str("false"), "true", abi::kTagBoolean},
      {"Boolean", num(kNaN), "false", abi::kTagBoolean},
      {"Boolean", num(-0.0), "false", abi::kTagBoolean},
      {"Boolean", construct("Object").value, "true", abi::kTagBoolean},
      {"Boolean", kNone, "false", abi::kTagBoolean},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.cls) + "(" + (row.arg == kNone ? std::string() : text(row.arg)) + ")");
    const NativeResult r = row.arg == kNone ? call_class(row.cls) : call_class(row.cls, {row.arg});
    EXPECT_TRUE(gives_text(r, row.expected));
    if (row.tag == 0) {
      EXPECT_TRUE(abi::is_double(r.value));
    } else {
      EXPECT_EQ(abi::tag_of(r.value), row.tag);
    }
  }
}

TEST_F(NumberTest, BooleanMethodsAndValueOf) {
  AsClass* boolean = class_named("Boolean");
  // Fetches a Boolean native by name, so that it can be run on receivers that are not Booleans,
  // such as a number or a string.
  auto native = [&](const char* name) {
    const object::Trait* t = object::trait_table_lookup(boolean->instance_traits, object::intern_str(name),
                                                        object::NamespaceSelector::of(object::NS_PUBLIC));
    return reinterpret_cast<abi::NativeFn>(const_cast<void*>(t->method.code));
  };
  EXPECT_TRUE(gives_text(native("toString")(num(0), nullptr, 0), "false"));
  EXPECT_TRUE(gives_text(native("toString")(str("x"), nullptr, 0), "true"));
  EXPECT_EQ(native("valueOf")(str("x"), nullptr, 0).value, abi::kTrue);
  EXPECT_TRUE(gives_text(call(abi::kFalse, "toString"), "false"));
  // valueOf of the number classes hands back the receiver as it is.
  EXPECT_EQ(call(int_value(5), "valueOf").value, int_value(5));
  EXPECT_EQ(call(num(2.5), "valueOf").value, num(2.5));
}

TEST_F(NumberTest, NothingLeftUnimplemented) {
  // Asks for the natives of each class that are still placeholders; the list has to be empty.
  for (const char* name : {"Number", "int", "uint", "Boolean"}) {
    EXPECT_TRUE(still_not_implemented(class_named(name)).empty()) << name;
  }
}

}  // namespace
}  // namespace orv::builtins::testing
