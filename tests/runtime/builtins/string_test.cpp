/*
 * Checks the built-in String methods by calling them as a running program would and comparing what
 * comes back. Most tests are tables: run_rows builds the receiver and arguments of a row, makes
 * the call, and compares the text that shown gives for the result. Tests that depend on identity,
 * on callback arguments or on raw 16-bit units make their calls directly instead. The count of
 * unimplemented calls and the g_seen log outlive a single call, so one is read as a difference and
 * the other is cleared before use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/builtins/builtin_args.h"
#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/object.h"
#include "runtime/object/traits.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::builtins::testing {
namespace {

using StringTest = BuiltinsTest;

// One call and the text expected from it. Because only text is compared, the number 97 and the
// string "97" would both satisfy a row.
struct Row {
  std::string receiver;
  std::string method;
  std::vector<Arg> args;
  std::string expected;
};

// Array results as their elements joined by "|", with the count first.
std::string shown(Value v) {
  if (abi::is_object(v) && object::as_object(v)->kind == abi::ObjectKind::kArray) {
    const object::ElementsPayload& e = object::as_object(v)->payload.array;
    // The count keeps apart results that look alike once joined: an empty array gives "0:", an
    // array holding one empty string gives "1:".
    std::string out = std::to_string(e.length) + ":";
    for (std::uint64_t i = 0; i < e.length; ++i) out += (i > 0 ? "|" : "") + text(e.data[i]);
    return out;
  }
  if (abi::is_double(v) && std::isnan(abi::as_double(v))) return "NaN";
  return text(v);
}

// A throwing row ends the whole table, since ASSERT returns from this function, while a wrong
// result is recorded and the next row still runs.
void run_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    const NativeResult res = call_with(str(r.receiver), r.method, make_values(r.args));
    ASSERT_EQ(res.threw & 1, 0u) << r.receiver << "." << r.method;
    EXPECT_EQ(shown(res.value), r.expected) << r.receiver << "." << r.method << " #args " << r.args.size();
  }
}

// Positions are cut to whole numbers, so 1.9 reads index 1, and NaN or a missing position counts
// as 0. lastIndexOf differs: NaN means searching from the end (3), and -1 is raised to 0. A
// missing search text is the word "undefined". In search the "." is plain text, found at 1, where
// a pattern would match at 0.
TEST_F(StringTest, PositionsAndSearch) {
  run_rows({
      {"abc", "charAt", {I(1)}, "b"},
      {"abc", "charAt", {I(-1)}, ""},
      {"abc", "charAt", {I(3)}, ""},
      {"abc", "charAt", {N(1e20)}, ""},
      {"abc", "charAt", {}, "a"},
      {"abc", "charAt", {N(1.9)}, "b"},
      {"abc", "charAt", {N(NAN)}, "a"},
      {"abc", "charCodeAt", {I(3)}, "NaN"},
      {"abc", "charCodeAt", {I(0)}, "97"},
      {"abc", "indexOf", {S("b"), I(-5)}, "1"},
      {"abc", "indexOf", {S(""), I(10)}, "3"},
      {"abc", "indexOf", {S("c"), I(3)}, "-1"},
      {"xundefined", "indexOf", {}, "1"},
      {"abcabc", "lastIndexOf", {S("abc")}, "3"},
      {"abcabc", "lastIndexOf", {S("abc"), I(2)}, "0"},
      {"abcabc", "lastIndexOf", {S("abc"), N(NAN)}, "3"},
      {"abcabc", "lastIndexOf", {S("abc"), I(-1)}, "0"},
      {"abcabc", "lastIndexOf", {S("")}, "6"},
      {"ab", "lastIndexOf", {S("abc")}, "-1"},
      {"a.b", "search", {S(".")}, "1"},
      {"abc", "search", {S("")}, "0"},
      {"abc", "search", {S("abcd")}, "-1"},
      {"a", "localeCompare", {S("b")}, "-1"},
      {"b", "localeCompare", {S("a")}, "1"},
      {"ab", "localeCompare", {S("a")}, "1"},
      {"a", "localeCompare", {S("a")}, "0"},
      {"Z", "localeCompare", {S("a")}, "-1"},
      {"ab", "concat", {I(1), Null(), U()}, "ab1nullundefined"},
  });
}

// slice counts negative positions from the end, so -2 of 6 starts at 4. substring raises them to 0
// and swaps ends given in the wrong order, so (4, 1) covers 1 to 4. substr takes a length second,
// so (-3, 2) starts at 3 and gives "de". An explicit undefined end makes slice empty, while a
// missing one reaches the end.
TEST_F(StringTest, SlicesAndSubstrings) {
  run_rows({
      {"abcdef", "slice", {I(-2)}, "ef"},
      {"abcdef", "slice", {I(2), I(-1)}, "cde"},
      {"abcdef", "slice", {I(4), I(2)}, ""},
      {"abcdef", "slice", {I(1), U()}, ""},
      {"abcdef", "slice", {}, "abcdef"},
      {"abcdef", "substring", {I(4), I(1)}, "bcd"},
      {"abcdef", "substring", {I(-3)}, "abcdef"},
      {"abcdef", "substring", {N(NAN), I(2)}, "ab"},
      {"abcdef", "substring", {I(2), N(1e30)}, "cdef"},
      {"abcdef", "substr", {I(-3), I(2)}, "de"},
      {"abcdef", "substr", {I(1), I(-1)}, ""},
      {"abcdef", "substr", {I(4)}, "ef"},
      {"abcdef", "substr", {I(4), I(100)}, "ef"},
  });
  // The whole range is the receiver itself.
  const Value s = str("abcdef");
  EXPECT_EQ(call_with(s, "slice", {}).value, s);
  EXPECT_EQ(call_with(s, "substring", {int_value(0), int_value(6)}).value, s);
}

// A limit of 0 gives no elements, but -1 cuts nothing. Matches are taken from the left without
// overlap, so "aaa" split by "aa" leaves "" and "a".
TEST_F(StringTest, Split) {
  run_rows({
      {"a,b,,c", "split", {S(",")}, "4:a|b||c"},
      {"a,b,,c", "split", {S(","), I(2)}, "2:a|b"},
      {"a,b,,c", "split", {S(","), I(0)}, "0:"},
      {"a,b,,c", "split", {S(","), I(-1)}, "4:a|b||c"},
      {"abc", "split", {S("")}, "3:a|b|c"},
      {"", "split", {S(",")}, "1:"},
      {"", "split", {S("")}, "0:"},
      {"a,b", "split", {}, "1:a,b"},
      {"a,b", "split", {U()}, "1:a,b"},
      {"aaa", "split", {S("aa")}, "2:|a"},
      {"ab", "split", {S("abc")}, "1:ab"},
      {"a--b--", "split", {S("--")}, "3:a|b|"},
  });
}

// Only the first occurrence is replaced. With X at index 1 of "aXbX", the text before it is "a"
// and the text after it is "bX", so "<$'>" gives "a", "<bX>", "bX". A dollar sign that starts no
// known code, "$1" included, stays as written.
TEST_F(StringTest, ReplaceWithText) {
  run_rows({
      {"aXbX", "replace", {S("X"), S("-")}, "a-bX"},
      {"aXbX", "replace", {S(""), S("x")}, "xaXbX"},
      {"aXbX", "replace", {S("X"), S("[$&]")}, "a[X]bX"},
      {"aXbX", "replace", {S("X"), S("<$`>")}, "a<a>bX"},
      {"aXbX", "replace", {S("X"), S("<$'>")}, "a<bX>bX"},
      {"aXbX", "replace", {S("X"), S("$$")}, "a$bX"},
      {"aXbX", "replace", {S("X"), S("$1")}, "a$1bX"},
      {"aXbX", "replace", {S("X"), S("$")}, "a$bX"},
      {"aXbX", "replace", {S("X"), S("$x$")}, "a$x$bX"},
      {"aXbX", "replace", {S("X")}, "aundefinedbX"},
      {"aXbX", "replace", {S("Q"), S("-")}, "aXbX"},
  });
}

// A replacement function records its receiver and arguments.
std::vector<std::string> g_seen;
// A plain function pointer can't capture anything, hence the global log. Returning the int 7 makes
// replace turn a result that is not a string into text.
NativeResult record_args(Value receiver, const Value* argv, std::uint64_t argc) {
  g_seen.push_back(abi::is_null(receiver) ? "null" : "not null");
  for (std::uint64_t i = 0; i < argc; ++i) g_seen.push_back(text(argv[i]));
  return {0, int_value(7)};
}

TEST_F(StringTest, ReplaceWithFunction) {
  g_seen.clear();
  const Value fn = new_native_function("rec", &record_args);
  EXPECT_TRUE(gives_text(call_with(str("aXbX"), "replace", {str("bX"), fn}), "aX7"));
  // The arguments are the matched text, its index and the whole string.
  EXPECT_EQ(g_seen, (std::vector<std::string>{"null", "bX", "2", "aXbX"}));
  // No occurrence: the function is never called.
  g_seen.clear();
  EXPECT_TRUE(gives_text(call_with(str("aXbX"), "replace", {str("Q"), fn}), "aXbX"));
  EXPECT_TRUE(g_seen.empty());
}

// Mapping can change the length: ß becomes two letters, and İ becomes i plus a combining dot. A
// sigma ending a word takes its final form, even before a full stop, but not at the start of a
// word. The last row needs a surrogate pair mapped as one character.
TEST_F(StringTest, CaseMapping) {
  run_rows({
      {"straße", "toUpperCase", {}, "STRASSE"},
      {"İ", "toLowerCase", {}, "i\xCC\x87"},
      {"ΟΔΟΣ", "toLowerCase", {}, "οδος"},
      {"ΣΑ", "toLowerCase", {}, "σα"},
      {"ΟΔΟΣ.", "toLowerCase", {}, "οδος."},
      {"AbC1", "toLowerCase", {}, "abc1"},
      {"AbC1", "toLocaleUpperCase", {}, "ABC1"},
      {"éa", "toUpperCase", {}, "ÉA"},
      {"𐐨", "toUpperCase", {}, "𐐀"},
  });
  for (const char* method : {"toUpperCase", "toLowerCase"}) {
    // 0xD800 has no low surrogate after it, so it is no valid character. The result keeps three
    // units, with U+FFFD in its place.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    const NativeResult r = call_with(object::string_value(object::new_string_utf16({lone, 3})), method, {});
    const std::u16string_view units = object::as_string(r.value)->units();
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[1], 0xFFFD) << method;
  }
}

TEST_F(StringTest, FromCharCodeAndCalls) {
  EXPECT_TRUE(gives_text(call_static("String", "fromCharCode", {int_value(65), int_value(66)}), "AB"));
  // Codes are reduced to 16 bits: 65601 - 65536 = 65, which is "A".
  EXPECT_TRUE(gives_text(call_static("String", "fromCharCode", {num(65536 + 65)}), "A"));
  EXPECT_TRUE(gives_text(call_static("String", "fromCharCode", {}), ""));
  const NativeResult zero = call_static("String", "fromCharCode", {num(NAN)});
  ASSERT_EQ(object::as_string(zero.value)->length, 1u);
  EXPECT_EQ(object::as_string(zero.value)->data[0], 0);
  // One unit is the atom of its text, the same record every time, whatever the unit.
  const struct {
    Value code;
    char16_t unit;
  } units[] = {{int_value(-1), 0xFFFF}, {int_value(0x10041), u'A'}, {num(0xD800), 0xD800}, {int_value(0), 0}};
  for (const auto& row : units) {
    const NativeResult r = call_static("String", "fromCharCode", {row.code});
    ASSERT_EQ(object::as_string(r.value)->length, 1u);
    EXPECT_EQ(object::as_string(r.value)->data[0], row.unit);
    // This compares record pointers, so a fresh string with equal contents would fail.
    EXPECT_EQ(object::as_string(r.value), object::intern_utf16(std::u16string_view(&row.unit, 1)));
    EXPECT_EQ(call_static("String", "fromCharCode", {row.code}).value, r.value);
  }
  // No argument and a null argument differ: the first gives "", the second "null".
  EXPECT_TRUE(gives_text(call_class("String", {}), ""));
  EXPECT_TRUE(gives_text(call_class("String", {abi::kNull}), "null"));
  EXPECT_TRUE(gives_text(call_class("String", {num(1.5)}), "1.5"));
  EXPECT_TRUE(gives_text(get(str("ab"), "length"), "2"));
  // A Number receiver works as its text.
  const object::Trait* t = object::trait_table_lookup(class_named("String")->instance_traits, object::intern_str("charAt"),
                                                      object::NamespaceSelector::of(object::NS_PUBLIC));
  ASSERT_NE(t, nullptr);
  const Value two = int_value(2);
  // Calling the method's code directly lets a number be the receiver. Index 2 of "12.5" is the
  // point.
  EXPECT_TRUE(gives_text(reinterpret_cast<abi::NativeFn>(const_cast<void*>(t->method.code))(num(12.5), &two, 1), "."));
}

TEST_F(StringTest, MatchAndRegExpReplaceAreReported) {
  const std::size_t before = object::unimplemented_count();
  EXPECT_EQ(call_with(str("abc"), "match", {str("b")}).value, abi::kNull);
  EXPECT_EQ(object::unimplemented_count(), before + 1);
  Installer in;
  AsClass* regexp = in.define_class("", "RegExp", class_named("Object"));
  const Value pattern = object::object_value(object::new_object(regexp, {}, abi::ObjectKind::kPlain));
  for (int i = 0; i < 2; ++i) {
    // The receiver contains the usual text form of such an object, so treating the pattern as text
    // would give "a-b" instead of the unchanged string.
    EXPECT_TRUE(gives_text(call_with(str("a[object RegExp]b"), "replace", {pattern, str("-")}), "a[object RegExp]b"));
  }
  // One count comes from match and one from replace; the second pass of the loop adds none.
  EXPECT_EQ(object::unimplemented_count(), before + 2);
}

TEST_F(StringTest, NoMemberLeftUnimplemented) {
  // Comparing with an empty list makes a failure print the entries that remain.
  EXPECT_EQ(still_not_implemented(class_named("String")), std::vector<std::string>{});
}

}  // namespace
}  // namespace orv::builtins::testing
