/*
 * Checks the conversions between numbers and text, and the wrap to 32-bit integers, by tables of
 * edge cases and by random doubles. Reading and writing are tied together: up to a million random
 * bit patterns are written by format_number and must come back through string_to_number with the
 * same bits. Plain text, which has no exponent, is read back with strtod instead. Doubles are
 * mostly compared as bits, so a lost sign of zero or an error in the last place shows.
 */
#include "runtime/object/number_conv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace orv::object {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(StringToNumber, Table) {
  struct Case { std::u16string text; double want; };
  // Blanks are trimmed from both ends, and nothing but blanks gives 0. A sign may stand before hex
  // digits, but a prefix, sign, point or exponent without digits gives NaN, as does anything left
  // over at the end. Huge exponents must not overflow on the way: a tiny fraction with e9999 is
  // still infinite, and 100000e-999999999999 is 0.
  const Case cases[] = {
      {u"", 0.0},
      {u" \t\n\u00A0\u2028\u2029\uFEFF\r\v\f", 0.0},
      {u"  12\u00A0", 12.0},
      {u"0x1F", 31.0},
      {u"0X1f", 31.0},
      {u"-0x10", -16.0},
      {u"+0x10", 16.0},
      {u"0x", kNaN},
      {u"0xG", kNaN},
      {u"0x1G", kNaN},
      {u".5", 0.5},
      {u"5.", 5.0},
      {u".", kNaN},
      {u"-", kNaN},
      {u"+", kNaN},
      {u"1e", kNaN},
      {u"1e+", kNaN},
      {u"1e5x", kNaN},
      {u"1e5", 1e5},
      {u"1E-2", 0.01},
      {u"-2.5e+3", -2500.0},
      {u"Infinity", kInf},
      {u"+Infinity", kInf},
      {u"-Infinity", -kInf},
      {u"infinity", kNaN},
      {u"inf", kNaN},
      {u"nan", kNaN},
      {u"1e400", kInf},
      {u"-1e400", -kInf},
      {u"1e-400", 0.0},
      {u"0e999999999999", 0.0},
      {u"0.0000000000000000000000000000001e9999", kInf},
      {u"100000e-999999999999", 0.0},
      {u"4.9e-324", 4.9e-324},
      {u"1 2", kNaN},
      {u"12abc", kNaN},
      {u"--1", kNaN},
      {u"+-1", kNaN},
      {u"1.2.3", kNaN},
      {u"e5", kNaN},
      {u"0.1", 0.1},
      {u"00012", 12.0},
      {u"\u0661", kNaN},  // non-ASCII digit
      {u"1\u00A02", kNaN},
      {u"9007199254740993", 9007199254740992.0},  // ties to even
      {u"0x20000000000001", 9007199254740992.0},  // accumulated in double arithmetic
      {u"123456789012345", 123456789012345.0},
      {u"1234567890123456.5", 1234567890123456.5},
      {u"0.000000000000000000001", 1e-21},
      {u"1e22", 1e22},
      {u"1e23", 1e23},
      {u"7.0e-10", 7e-10},
      {u"000.00012500", 0.000125},
      {u"2.2250738585072011e-308", 2.2250738585072011e-308},
  };
  for (const Case& c : cases) {
    const double got = string_to_number(c.text);
    // NaN is unequal to itself, so it is recognised by isnan; other results have to match bit for
    // bit.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << std::string(c.text.begin(), c.text.end());
    } else {
      EXPECT_EQ(bits(got), bits(c.want)) << std::string(c.text.begin(), c.text.end()) << " -> " << got;
    }
  }
}

TEST(StringToNumber, SignsOfZeroAndSurrogates) {
  EXPECT_EQ(bits(string_to_number(u"-0")), bits(-0.0));
  EXPECT_EQ(bits(string_to_number(u"-0.0e5")), bits(-0.0));
  // The sign is kept even when the size underflows to zero.
  EXPECT_EQ(bits(string_to_number(u"-1e-400")), bits(-0.0));
  EXPECT_EQ(bits(string_to_number(u"0")), bits(0.0));
  const char16_t lone[] = {0xD800};
  EXPECT_TRUE(std::isnan(string_to_number(std::u16string_view(lone, 1))));
  const char16_t lone_after[] = {u'1', 0xDC00};
  EXPECT_TRUE(std::isnan(string_to_number(std::u16string_view(lone_after, 2))));
  // A long text takes the heap path.
  std::u16string long_text(300, u'0');
  long_text += u"7.25";
  EXPECT_EQ(string_to_number(long_text), 7.25);
  EXPECT_EQ(string_to_number(std::string_view(" 42 ")), 42.0);
}

TEST(NumberToString, Table) {
  struct Case { double x; const char* want; };
  // Digits are the shortest that read back. Exponent form begins at 1e21 and below 0.000001: 1e20
  // is written out in full, 1e-7 is not. Both zeros give "0".
  const Case cases[] = {
      {kNaN, "NaN"},
      {0.0, "0"},
      {-0.0, "0"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123.456, "123.456"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.5, "-1.5"},
      {9007199254740992.0, "9007199254740992"},
      {-9007199254740991.0, "-9007199254740991"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.5, "0.5"},
      {1.0, "1"},
      {-42.0, "-42"},
      {1.2345e21, "1.2345e+21"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e100, "1e+100"},
      {0.00001234, "0.00001234"},
      {1.234e-7, "1.234e-7"},
      {3.14159, "3.14159"},
      {1e16, "10000000000000000"},
      {2.5e16, "25000000000000000"},
      {4294967295.0, "4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_to_string(c.x), c.want) << c.want;
}

TEST(NumberToString, RoundTripsRandomDoubles) {
  std::mt19937_64 rng(12345);
  char buf[kNumberTextMax];
  int failures = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    const double x = std::bit_cast<double>(rng());
    // NaN has no single bit pattern to come back to, and -0.0 is written as "0", which loses its
    // sign.
    if (std::isnan(x) || bits(x) == bits(-0.0)) continue;
    const std::size_t n = format_number(x, buf);
    // The bound is reached by numbers such as -0.0000012345678901234567: a sign, "0.", five zeros
    // and 17 digits make 25.
    ASSERT_LE(n, 25u);
    const double back = string_to_number(std::string_view(buf, n));
    // A match stops at the first test, so failures counts mismatches alone; the first four are
    // printed.
    if (bits(back) != bits(x) && ++failures < 5) {
      ADD_FAILURE() << std::string(buf, n) << " does not read back as " << std::hexfloat << x;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(PlainNumberText, ShortestDigitsWrittenOutInFull) {
  struct Case { double x; const char* want; };
  // 2 to the 70 is 1180591620717411303424, but 17 digits are enough to tell it apart, so zeros
  // fill the rest. Unlike in number_to_string, the sign of -0.0 is kept.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {1.5e-7, "0.00000015"},
      {-2.5e-5, "-0.000025"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},
      {0x1p70, "1180591620717411300000"},
      {4294967296.0, "4294967296"},
      {kNaN, "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_number_text(c.x), c.want) << c.want;
  // The second argument replaces the word for infinity; the minus sign is still put in front, and
  // finite numbers ignore it.
  EXPECT_EQ(plain_number_text(kInf, "inf"), "inf");
  EXPECT_EQ(plain_number_text(-kInf, "inf"), "-inf");
  EXPECT_EQ(plain_number_text(-1, "inf"), "-1");
  EXPECT_EQ(plain_number_text(std::numeric_limits<double>::max()).size(), 309u);

  std::mt19937_64 rng(99);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::bit_cast<double>(rng());
    if (std::isnan(x) || std::isinf(x)) continue;
    const std::string text = plain_number_text(x);
    ASSERT_EQ(text.find('e'), std::string::npos) << text;
    ASSERT_EQ(bits(std::strtod(text.c_str(), nullptr)), bits(x)) << text;
  }
}

TEST(IntToDecimal, Table) {
  struct Case { std::int32_t i; const char* want; };
  // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int. It has no
  // positive counterpart either, so code that negates first would overflow on it.
  const Case cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {-1, "-1"}, {99, "99"}, {100, "100"},
      {123456789, "123456789"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(int_to_decimal(c.i), c.want);
}

TEST(ToInt32, Table) {
  struct Case { double d; std::int32_t want; };
  // The fraction is dropped, then the value wraps modulo 2 to the 32 into the signed range:
  // 2147483648 becomes -2147483648, and 4294967297.5 becomes 1. NaN and the infinities give 0, and
  // so does the largest double, a multiple of 2 to the 32.
  const Case cases[] = {
      {2147483648.0, -2147483647 - 1},
      {2147483647.0, 2147483647},
      {-2147483648.0, -2147483647 - 1},
      {-2147483649.0, 2147483647},
      {-1.5, -1},
      {1.9, 1},
      {4294967296.0, 0},
      {4294967297.5, 1},
      {-4294967297.0, -1},
      {1e20, 1661992960},
      {kNaN, 0},
      {kInf, 0},
      {-kInf, 0},
      {-0.0, 0},
      {std::numeric_limits<double>::max(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(double_to_int32(c.d), c.want) << c.d;
  EXPECT_EQ(double_to_uint32(-1.0), 4294967295u);
  EXPECT_EQ(double_to_uint32(4294967297.0), 1u);
}

}  // namespace
}  // namespace orv::object
