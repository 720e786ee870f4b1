// Strings built with + and += in translated code (the string_append fixture) read exactly as the
// language defines them: the conversion of every kind of operand, number formatting, equality,
// length and char codes, an exception in the middle of a loop, and values kept while the loop
// appends on. Hand-checked rows, a reference built with std::u16string, and a seeded mix run on
// both the typed road and the road where every concatenation is untyped and every conversion a
// runtime call.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "codegen/fixture_module.h"

namespace orv::codegen {
namespace {

using abi::Value;
using fixture::FixtureModule;

struct Row {
  const char* function;
  std::vector<Value> args;
  const char* expected;
};

Value num(double d) { return abi::box_number(d); }

// Values that need a runtime (strings) are made inside the test.
std::vector<Row> hand_checked_rows() {
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"appendAny", {abi::kNull}, "<null>"},
      {"appendAny", {abi::kUndefined}, "<undefined>"},
      {"appendAny", {abi::kTrue}, "<true>"},
      {"appendAny", {abi::kFalse}, "<false>"},
      {"appendAny", {abi::box_int(7)}, "<7>"},
      {"appendAny", {abi::box_int(-2147483647 - 1)}, "<-2147483648>"},
      {"appendAny", {num(0.1 + 0.2)}, "<0.30000000000000004>"},
      {"appendAny", {num(1e21)}, "<1e+21>"},
      {"appendAny", {num(1e20)}, "<100000000000000000000>"},
      {"appendAny", {num(1e-7)}, "<1e-7>"},
      {"appendAny", {num(0.000001)}, "<0.000001>"},
      {"appendAny", {num(-0.0)}, "<0>"},
      {"appendAny", {num(std::nan(""))}, "<NaN>"},
      {"appendAny", {num(inf)}, "<Infinity>"},
      {"appendAny", {num(-inf)}, "<-Infinity>"},
      {"appendAny", {num(9007199254740992.0)}, "<9007199254740992>"},
      {"appendAny", {num(123456789012.5)}, "<123456789012.5>"},
      {"prependAny", {abi::kNull}, "[null]"},
      {"prependAny", {abi::kUndefined}, "[undefined]"},
      {"prependAny", {num(-1.5)}, "[-1.5]"},
      {"prependAny", {abi::box_int(0)}, "[0]"},
      {"appendNumber", {num(4294967295.0)}, "n=4294967295"},
      {"appendNumber", {num(-0.0)}, "n=0"},
      {"appendNumber", {abi::box_int(3)}, "n=3"},
      {"appendInt", {abi::box_int(-5), num(4294967295.0), abi::kTrue}, "-5/4294967295/truenullundefined"},
      {"coerceAny", {abi::box_int(5)}, "string:false:5"},
      {"coerceAny", {abi::kUndefined}, "object:true:null"},
      {"coerceAny", {abi::kNull}, "object:true:null"},
      {"coerceAny", {abi::kFalse}, "string:false:false"},
      {"addAny", {abi::box_int(1), abi::box_int(2)}, "string:3"},
      {"addAny", {abi::kNull, abi::kTrue}, "string:1"},
      {"addAny", {abi::kUndefined, abi::box_int(1)}, "string:NaN"},
      {"readBack", {}, "true,true,true,2,98,string,3,true,ab23,5ab"},
      {"objects", {}, "42o:named,42,1,x,"},
      {"throwsMidway", {abi::box_int(10), abi::box_int(4)}, "abcd!bad text"},
      {"throwsMidway", {abi::box_int(10), abi::box_int(20)}, "abcdefghij"},
  };
}

// What snapshots(n, every) reports, built with std::u16string.
std::string snapshots_reference(int n, int every) {
  std::u16string acc;
  std::vector<std::u16string> kept;
  for (int i = 0; i < n; ++i) {
    acc.push_back(static_cast<char16_t>(65 + i % 26));
    if (i % every == 0) kept.push_back(acc);
  }
  std::string out = std::to_string(acc.size()) + ":" + std::to_string(static_cast<int>(acc[n - 1]));
  for (const std::u16string& k : kept) out += "," + std::to_string(k.size()) + static_cast<char>(k.back());
  return out + "," + std::to_string(kept[0].size() + acc.size());
}

// What escapes(n) returns, built with std::string.
std::string escapes_reference(int n) {
  std::string s;
  std::string kept;
  for (int i = 0; i < n; ++i) {
    s += static_cast<char>(97 + i % 26);
    kept += (i == 0 ? "" : "|") + s;
    s += ".";
    s += i % 3 == 0 ? "-" : "+";
    kept += "|" + s;
    s += std::to_string(s.size());
  }
  return kept + "#" + s;
}

// What unitCodes(rounds) returns: the code units of its numbers, worked out by hand (ToUint16:
// 65601 = 2^16 + 65, -65471 = 65 - 2^16, 4294967361 = 2^32 + 65, 1e20 = 2^20 * 5^20 has no low
// 16 bits, NaN, Infinity and -0.5 give 0, -1 gives 65535), each number as a Number, untyped and
// as an int.
std::string unit_codes_reference(int rounds) {
  constexpr int kUnits[] = {65, 65, 65, 65, 65, 0, 0, 65535, 0, 0xD83D, 0};
  std::string out = "012345678901:";
  bool first = true;
  for (int r = 0; r < 3 * rounds; ++r) {
    for (const int u : kUnits) {
      out += (first ? "" : ",") + std::to_string(u);
      first = false;
    }
  }
  return out;
}

std::string text(const FixtureModule& m, const Row& row) { return m.text(row.function, row.args); }

TEST(StringAppend, ReadsAsTheLanguageDefinesOnBothRoads) {
  const std::vector<std::uint8_t> abc = fixture::fixture_abc("string_append");
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed concatenation" : "untyped concatenation");
    FixtureModule m(abc, /*inline_calls=*/true, /*run_scripts=*/true, /*loop_copies=*/true, typed);
    ASSERT_EQ(m.error(), "");
    for (const Row& row : hand_checked_rows()) {
      SCOPED_TRACE(row.function);
      EXPECT_EQ(text(m, row), row.expected);
    }
    // A string operand, non-ASCII, on either side.
    const Value e_acute = object::string_value(object::new_string("\xC3\xA9"));
    EXPECT_EQ(m.text("appendAny", {e_acute}), "<\xC3\xA9>");
    EXPECT_EQ(m.text("prependAny", {e_acute}), "[\xC3\xA9]");
    // A string the runtime made by concatenation, held by the caller too.
    const Value ab = object::string_value(object::concat_strings(object::new_string("a"), object::new_string("b")));
    EXPECT_EQ(m.text("sharedOperand", {ab, abi::box_int(3)}), "ab|ababab|ababab!");
    EXPECT_EQ(m.text("sharedOperand", {ab, abi::box_int(1)}), "ab|ab|ab!");
    EXPECT_EQ(object::to_utf8(object::as_string(ab)), "ab");
    EXPECT_EQ(m.text("escapes", {abi::box_int(40)}), escapes_reference(40));
    for (const int rounds : {1, 3, 400}) {
      EXPECT_EQ(m.text("unitCodes", {abi::box_int(rounds)}), unit_codes_reference(rounds)) << rounds;
    }
    for (const auto& [n, every] : {std::pair{100, 10}, std::pair{200'000, 50'000}}) {
      EXPECT_EQ(m.text("snapshots", {abi::box_int(n), abi::box_int(every)}), snapshots_reference(n, every)) << n;
    }
  }
}

TEST(StringAppend, SeededMixesAreTheSameOnBothRoads) {
  const std::vector<std::uint8_t> abc = fixture::fixture_abc("string_append");
  constexpr int kSeeds = 120;
  auto run = [&](bool typed) {
    std::vector<std::u16string> out;
    FixtureModule m(abc, /*inline_calls=*/true, /*run_scripts=*/true, /*loop_copies=*/true, typed);
    EXPECT_EQ(m.error(), "");
    for (int seed = 1; seed <= kSeeds; ++seed) {
      const Value v = m.call("mix", {abi::box_int(seed * 7919), abi::box_int(seed * 5 % 300)});
      out.push_back(abi::is_string(v) ? std::u16string(object::as_string(v)->units()) : u"(not a string)");
    }
    return out;
  };
  const std::vector<std::u16string> typed = run(true);
  const std::vector<std::u16string> untyped = run(false);
  ASSERT_EQ(typed.size(), untyped.size());
  std::size_t units = 0;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(typed[i], untyped[i]) << "seed " << i + 1;
    units += typed[i].size();
  }
  EXPECT_GT(units, 10'000u);  // the mixes are not trivially empty
}

}  // namespace
}  // namespace orv::codegen
