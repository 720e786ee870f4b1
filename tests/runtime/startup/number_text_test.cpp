/*
 * Checks how numbers are read from text and how a double is printed with a fixed count of
 * decimals. The integer table sends each text through parse_u32, parse_u64 and parse_i32, so their
 * differing ranges and sign rules stand side by side. parse_float has its own table, with NaN
 * tested apart from it. A refused text gives an empty optional, so zero remains an ordinary
 * result.
 */
#include "runtime/startup/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orv::startup {
namespace {

TEST(NumberText, UnsignedAndSignedGrammars) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> u32;
    std::optional<std::uint64_t> u64;
    std::optional<std::int64_t> i32;
  };
  // Typed empty values for the table: no for the unsigned columns, none for the signed one.
  const std::optional<std::uint64_t> no;
  const std::optional<std::int64_t> none;
  // The unsigned parsers take a plus but refuse a minus even for "-0", which the signed parser
  // reads as 0. The limits come in pairs: 4294967295 fits u32, while one more fits only u64.
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"+12", 12, 12, 12},
      {"007", 7, 7, 7},
      {"4294967295", 4294967295u, 4294967295u, none},
      {"4294967296", no, 4294967296u, none},
      {"18446744073709551615", no, 18446744073709551615u, none},
      {"18446744073709551616", no, no, none},
      {"99999999999999999999999", no, no, none},
      {"2147483647", 2147483647u, 2147483647u, 2147483647},
      {"2147483648", 2147483648u, 2147483648u, none},
      {"-2147483648", no, no, -2147483648ll},
      {"-2147483649", no, no, none},
      {"-1", no, no, -1},
      {"-0", no, no, 0},
      {"", no, no, none},
      {"+", no, no, none},
      {"-", no, no, none},
      {"+-1", no, no, none},
      {" 1", no, no, none},
      {"1 ", no, no, none},
      {"1e3", no, no, none},
      {"0x10", no, no, none},
      {"١", no, no, none},  // a non-ASCII digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto u32 = parse_u32(c.text);
    auto u64 = parse_u64(c.text);
    auto i32 = parse_i32(c.text);
    // Widens the result to the table's type without losing whether it was empty.
    EXPECT_EQ(u32 ? std::optional<std::uint64_t>(*u32) : no, c.u32);
    EXPECT_EQ(u64, c.u64);
    EXPECT_EQ(i32 ? std::optional<std::int64_t>(*i32) : none, c.i32);
  }
}

TEST(NumberText, FloatGrammar) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Too large an exponent gives infinity and too small a one gives zero, so neither counts as a
  // syntax error. The last accepted row is the smallest positive double and must not be flushed to
  // zero.
  const Case cases[] = {
      {"1", 1.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"+2.25", 2.25},
      {"-0.125", -0.125},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"2.5e-1", 0.25},
      {"0.1", 0.1},
      {"inf", inf},
      {"-Infinity", -inf},
      {"+INF", inf},
      {"1e999", inf},
      {"-1e999", -inf},
      {"1e-999", 0.0},
      {"0e999999999999999999999", 0.0},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"0,5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {"0x1p3", std::nullopt},
      {"infin", std::nullopt},
      {"nan(1)", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_float(c.text), c.value);
  }
  // NaN is unequal to itself, so these texts can't go in the table above, which compares with ==.
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
    SCOPED_TRACE(nan);
    auto v = parse_float(nan);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(std::isnan(*v));
  }
}

TEST(FixedText, DecimalsAsPrintfRoundsThem) {
  EXPECT_EQ(fixed_text(60.4, 0), "60");
  EXPECT_EQ(fixed_text(2.5, 0), "2");  // to even, as printf
  // The double nearest to 1.005 lies slightly below it, so this is no tie and rounds down.
  EXPECT_EQ(fixed_text(1.005, 2), "1.00");
  EXPECT_EQ(fixed_text(12.3456, 3), "12.346");
  // The sign survives even though the digits round to zero.
  EXPECT_EQ(fixed_text(-0.04, 1), "-0.0");
  EXPECT_EQ(fixed_text(std::numeric_limits<double>::max(), 2).size(), 312u);  // 309 digits, ".00"
  EXPECT_EQ(fixed_text(std::numeric_limits<double>::infinity(), 1), "inf");
}

}  // namespace
}  // namespace orv::startup
