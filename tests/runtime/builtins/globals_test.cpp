/*
 * Checks the global functions for parsing numbers, testing them, coding text for URIs and naming
 * classes. Most tests are tables whose rows hold the arguments and the expected result, with
 * call_global finding the function by name and calling it as script would. The random round trip
 * skips the fixture and works on the text functions directly. The last test looks for these names
 * among the registrations that are still placeholders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/globals.h"
#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/object/calls.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::builtins::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class GlobalsTest : public BuiltinsTest {};

const std::u16string kLone(1, char16_t{0xD800});
const std::u16string kHigh(1, char16_t{0xD83D});

// Takes raw UTF-16 units, since str takes UTF-8, which has no valid form for a lone surrogate.
Value units(std::u16string_view u) { return object::string_value(object::new_string_utf16(u)); }

// Bits compared, so -0 and +0 differ; NaNs are equal.
::testing::AssertionResult gives_number(const NativeResult& r, double expected) {
  // The exception is taken here so that a row that throws does not leave it pending for the next
  // row.
  if (r.threw != 0) {
    object::take_exception();
    return ::testing::AssertionFailure() << "threw";
  }
  if (!abi::is_number(r.value)) return ::testing::AssertionFailure() << "not a number: " << text(r.value);
  const double d = abi::number_of(r.value);
  if ((std::isnan(d) && std::isnan(expected)) || (d == expected && std::signbit(d) == std::signbit(expected))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "gave " << d << ", expected " << expected;
}

// Both functions read the longest valid prefix and ignore the rest: "12abc" gives 12 and "1e"
// gives 1. Without one valid digit the result is NaN. parseInt accepts 0x when the radix is absent
// or 16; under radix 10 it reads the 0 of "0x1F", stops at the x and gives 0.
TEST_F(GlobalsTest, ParseIntAndParseFloat) {
  const struct {
    const char* fn;
    // U+2028 is skipped as leading space by parseFloat but not by parseInt, which gives NaN for
    // it; U+00A0 and tab are skipped by parseInt. A sign on zero is kept, so "-0" gives -0.
    std::u16string input;
    // The radix is converted before use: the String "36" works, and 4294967298, which is 2^32 + 2,
    // wraps to 2, so "11" reads as 3. The values 1, 37 and -1 give NaN.
    Value radix;  // kExceptionMarker: not passed
    double expected;
  } rows[] = {
      {"parseInt", u" -0x1F", abi::kExceptionMarker, -31},
      {"parseInt", u"0x1F", int_value(16), 31},
      {"parseInt", u"0x1F", int_value(10), 0},
      {"parseInt", u"0x", int_value(16), kNaN},
      {"parseInt", u"08", abi::kExceptionMarker, 8},
      {"parseInt", u"12abc", abi::kExceptionMarker, 12},
      {"parseInt", u"z", int_value(36), 35},
      {"parseInt", u"Z", str("36"), 35},
      {"parseInt", u"1", int_value(1), kNaN},
      {"parseInt", u"1", int_value(37), kNaN},
      {"parseInt", u"1", int_value(-1), kNaN},
      {"parseInt", u"11", num(4294967298.0), 3},
      {"parseInt", u"\u20283", abi::kExceptionMarker, kNaN},
      {"parseInt", u"\u00A0\t+42", abi::kExceptionMarker, 42},
      {"parseInt", u"-0", abi::kExceptionMarker, -0.0},
      {"parseInt", u"", abi::kExceptionMarker, kNaN},
      {"parseInt", u"9" + kLone, abi::kExceptionMarker, 9},
      // Accumulated digit by digit in doubles, so not the nearest double of the text.
      {"parseInt", u"123456789012345678901234567890", abi::kExceptionMarker, 1.2345678901234566e29},
      {"parseFloat", u" \u20283.5x", abi::kExceptionMarker, 3.5},
      {"parseFloat", u".5", abi::kExceptionMarker, 0.5},
      {"parseFloat", u"-.5e1", abi::kExceptionMarker, -5},
      {"parseFloat", u"5.", abi::kExceptionMarker, 5},
      {"parseFloat", u"1e", abi::kExceptionMarker, 1},
      {"parseFloat", u"1e+5", abi::kExceptionMarker, 100000},
      {"parseFloat", u"1E-2x", abi::kExceptionMarker, 0.01},
      {"parseFloat", u"-Infinityxyz", abi::kExceptionMarker, -kInf},
      {"parseFloat", u"+Infinity", abi::kExceptionMarker, kInf},
      {"parseFloat", u"infinity", abi::kExceptionMarker, kNaN},
      {"parseFloat", u"0x10", abi::kExceptionMarker, 0},
      {"parseFloat", u"-0", abi::kExceptionMarker, -0.0},
      {"parseFloat", u".", abi::kExceptionMarker, kNaN},
      {"parseFloat", u"", abi::kExceptionMarker, kNaN},
      {"parseFloat", u"\u3000", abi::kExceptionMarker, kNaN},
      {"parseFloat", u"0.1000000000000000055511151231257827", abi::kExceptionMarker, 0.1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.fn) + " of " + text(units(row.input)));
    // A row without a radix leaves the argument out altogether, so that the default is tested and
    // not the conversion of some passed value.
    const NativeResult r = row.radix == abi::kExceptionMarker ? call_global(row.fn, {units(row.input)})
                                                              : call_global(row.fn, {units(row.input), row.radix});
    EXPECT_TRUE(gives_number(r, row.expected));
  }
  // An argument that is no String is read through its text, so the int 77 parses as "77".
  EXPECT_TRUE(gives_number(call_global("parseInt", {int_value(77)}), 77));
  EXPECT_TRUE(gives_number(call_global("parseFloat"), kNaN));
}

// The argument is converted to a number first: null and "" become 0, while undefined and "x"
// become NaN. A missing argument counts as undefined, so isNaN() is true and isFinite() is false.
TEST_F(GlobalsTest, NumberTests) {
  const struct {
    const char* fn;
    // An initializer_list does not own its elements. Their arrays live as long as rows because the
    // braces initialise this aggregate directly; copying the rows into a std::vector would leave
    // the lists dangling.
    std::initializer_list<Value> args;
    bool expected;
  } rows[] = {
      {"isNaN", {}, true},           {"isNaN", {str("x")}, true},        {"isNaN", {str("1")}, false},
      {"isNaN", {abi::kUndefined}, true}, {"isNaN", {abi::kNull}, false}, {"isFinite", {}, false},
      {"isFinite", {num(kInf)}, false}, {"isFinite", {num(kNaN)}, false}, {"isFinite", {int_value(3)}, true},
      {"isFinite", {str("")}, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(call_global(row.fn, row.args).value, abi::box_boolean(row.expected)) << row.fn;
  }
}

// escape works on single units, as %XX below 0x100 and %uXXXX above, so a lone surrogate keeps its
// value. The URI functions go through UTF-8: U+20AC becomes %E2%82%AC, and a lone surrogate is
// replaced by U+FFFD, which is %EF%BF%BD.
TEST_F(GlobalsTest, EscapesAndUris) {
  // Malformed input does not throw. An incomplete or non-hex sequence such as "%zz" is copied as
  // it stands and reading goes on after it, so "%%41" gives "%A". Bytes that are well written but
  // not valid UTF-8 become U+FFFD: one for the truncated %E2%82, two for %C0%80. decodeURI also
  // decodes %2F, although encodeURI leaves "/" alone.
  const struct {
    const char* fn;
    std::u16string input;
    std::u16string expected;
  } rows[] = {
      {"escape", u"a b\u00E9\u20AC", u"a%20b%E9%u20AC"},
      {"escape", u"@-_.*+/~" + kHigh, u"@-_.*+/%7E%uD83D"},
      {"unescape", u"a%20b%E9%u20AC", u"a b\u00E9\u20AC"},
      {"unescape", u"%4", u"%4"},
      {"unescape", u"%u12G4%41", u"%u12G4A"},
      {"unescape", u"%u004", u"%u004"},
      {"unescape", u"%%41", u"%A"},
      {"unescape", u"", u""},
      {"encodeURIComponent", u"/?\u20AC", u"%2F%3F%E2%82%AC"},
      {"encodeURIComponent", u"-_.!~*'() a", u"-_.!~*'()%20a"},
      {"encodeURI", u"/?\u20AC#;", u"/?%E2%82%AC#;"},
      {"encodeURI", kLone + u"x", u"%EF%BF%BDx"},
      {"encodeURI", u"\U0001F600", u"%F0%9F%98%80"},
      {"decodeURI", u"%2F", u"/"},
      {"decodeURIComponent", u"%E2%82%AC%3f", u"\u20AC?"},
      {"decodeURI", u"%E2%82", u"\uFFFD"},
      {"decodeURI", u"%zz", u"%zz"},
      {"decodeURI", u"%4\u00E9", u"%4\u00E9"},
      {"decodeURI", u"%F0%9F%98%80", u"\U0001F600"},
      {"decodeURI", u"%C0%80", u"\uFFFD\uFFFD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.fn) + " of " + text(units(row.input)));
    const NativeResult r = call_global(row.fn, {units(row.input)});
    ASSERT_EQ(r.threw, 0u);
    ASSERT_TRUE(abi::is_string(r.value));
    EXPECT_EQ(std::u16string(object::as_string(r.value)->units()), row.expected);
  }
  // A missing argument is converted as undefined, and its text is what gets escaped.
  EXPECT_TRUE(gives_text(call_global("escape"), "undefined"));
}

// Random text: any units through escape and back; well-formed text through the URI pair.
TEST(GlobalsText, RoundTrips) {
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    std::u16string any, well_formed;
    // Lengths run from 0 to 23, so the empty text is covered too.
    const int n = static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) {
      const auto pick = rng() % 4;
      // One pick in four is ASCII, one in four lies below 0x800, where UTF-8 needs at most two
      // bytes, and the other half can be any unit, surrogates included.
      const char16_t u = pick == 0 ? static_cast<char16_t>(rng() % 128)
                         : pick == 1 ? static_cast<char16_t>(rng() % 0x800)
                                     : static_cast<char16_t>(rng() % 0x10000);
      any += u;
      // For pick 3 well_formed gets a whole surrogate pair instead of u, to reach the four-byte
      // UTF-8 forms. Otherwise a surrogate is left out of it, because an unpaired one would encode
      // as U+FFFD and not come back.
      if (pick == 3) {
        well_formed += static_cast<char16_t>(0xD800 + rng() % 0x400);
        well_formed += static_cast<char16_t>(0xDC00 + rng() % 0x400);
      } else if (u < 0xD800 || u > 0xDFFF) {
        well_formed += u;
      }
    }
    ASSERT_EQ(unescape_text(escape_text(any)), any);
    // decode_uri_text is not told which characters were kept, so one decoder has to undo both
    // encodings.
    for (const std::string_view keep : {kUriKeep, kUriComponentKeep}) {
      const std::string encoded = encode_uri_text(well_formed, keep);
      // Percent-encoded text is ASCII, so widening it char by char changes nothing.
      const std::u16string wide(encoded.begin(), encoded.end());
      ASSERT_EQ(decode_uri_text(wide), well_formed);
    }
  }
}

// Numbers are named by value and not by how they are boxed: the doubles 3 and -0 are "int", as is
// 2147483647, but -2147483648 is "Number" although it fits an int32. A class object is described
// as the class it stands for, so Gadget and an instance of it give the same names.
TEST_F(GlobalsTest, QualifiedClassNames) {
  AsClass* widget = define_class("game.items", "Widget", object::builtin_classes().object);
  AsClass* gadget = define_class("game.items", "Gadget", widget);
  const Value a_widget = object::construct_class(widget, nullptr, 0).value;
  const Value a_gadget = object::construct_class(gadget, nullptr, 0).value;
  const Value ints = object::object_value(new_vector(vector_classes().of_int));
  const Value error = object::new_error(ErrorKind::kType, "x");
  // Marks the row that calls with no argument; the result is "void", as for undefined.
  const Value none = abi::kExceptionMarker;
  const struct {
    Value v;
    const char* name;
    const char* superclass;  // null: null
  } rows[] = {
      {none, "void", nullptr},
      {abi::kUndefined, "void", nullptr},
      {abi::kNull, "null", nullptr},
      {abi::kTrue, "Boolean", "Object"},
      {int_value(3), "int", "Object"},
      {num(3), "int", "Object"},
      {num(-0.0), "int", "Object"},
      {num(2147483647.0), "int", "Object"},
      {num(-2147483648.0), "Number", "Object"},
      {num(3.5), "Number", "Object"},
      {num(kNaN), "Number", "Object"},
      {num(-kInf), "Number", "Object"},
      {str("s"), "String", "Object"},
      {call_class("Object").value, "Object", nullptr},
      {class_object("Object"), "Object", nullptr},
      {a_widget, "game.items::Widget", "Object"},
      {a_gadget, "game.items::Gadget", "game.items::Widget"},
      {class_object("game.items::Gadget"), "game.items::Gadget", "game.items::Widget"},
      {ints, "__AS3__.vec::Vector.<int>", "Object"},
      {error, "TypeError", "Error"},
      {object::object_value(new_array(nullptr, 0)), "Array", "Object"},
      {new_native_function("f", nullptr), "Function", "Object"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool given = row.v != none;
    EXPECT_TRUE(gives_text(given ? call_global("getQualifiedClassName", {row.v}) : call_global("getQualifiedClassName"),
                           row.name));
    const NativeResult s =
        given ? call_global("getQualifiedSuperclassName", {row.v}) : call_global("getQualifiedSuperclassName");
    if (row.superclass == nullptr) {
      // Compared as a value, because gives_text would also accept the String "null".
      EXPECT_EQ(s.value, abi::kNull);
    } else {
      EXPECT_TRUE(gives_text(s, row.superclass));
    }
  }
}

// A placeholder returns undefined without throwing, so the list of pending registrations is read
// instead of calling the functions.
TEST_F(GlobalsTest, NothingLeftUnimplemented) {
  const std::vector<std::string> pending = still_not_implemented();
  for (const char* name : {"parseInt", "parseFloat", "isNaN", "isFinite", "escape", "unescape", "encodeURIComponent",
                           "encodeURI", "decodeURIComponent", "decodeURI", "getQualifiedClassName",
                           "getQualifiedSuperclassName"}) {
    EXPECT_EQ(std::find(pending.begin(), pending.end(), name), pending.end()) << name;
  }
}

}  // namespace
}  // namespace orv::builtins::testing
