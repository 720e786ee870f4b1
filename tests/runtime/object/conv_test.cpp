/*
 * Checks the conversions and comparisons of boxed values, mostly through tables of inputs and
 * expected results. The objects made here have no class and no methods of their own, so turning
 * one into a primitive gives the default text. Conversions return a result that is empty after a
 * throw; none of these inputs throws, so most tests read the result directly. Expected values are
 * compared as raw boxed words, which tells an int from a double of the same size.
 */
#include "runtime/object/conv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "runtime/object/names.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::object {
namespace {

using abi::box_int;
using abi::box_number;
using abi::kFalse;
using abi::kNull;
using abi::kTrue;
using abi::kUndefined;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Makes a new string object at each call, so two equal texts have different addresses and a
// comparison must look at their contents.
Value str(const char* text) { return string_value(new_string(text)); }
Value atom(const char* text) { return string_value(intern_str(text)); }
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Built without a class or code, since these closures are only compared and not called. The method
// index stands for the identity of the method.
Value closure(Value receiver, std::uint32_t method, bool bound = true) {
  ObjectPayload p;
  p.function.bound = bound ? 1 : 0;
  p.function.receiver = receiver;
  p.function.method.kind = MethodKind::kTranslated;
  p.function.method.method_index = method;
  return object_value(new_object(nullptr, {}, ObjectKind::kFunction, p));
}

TEST(ValueConv, ToNumber) {
  struct Case { Value v; double want; };
  const Case cases[] = {
      {box_number(2.5), 2.5},        {box_int(-3), -3.0},   {kTrue, 1.0},
      {kFalse, 0.0},                 {kNull, 0.0},          {kUndefined, kNaN},
      {abi::kExceptionMarker, kNaN}, {str(" 0x10 "), 16.0}, {str(""), 0.0},
      {str("1e"), kNaN},
  };
  // Spaces around a numeric string are ignored and hex is accepted, so " 0x10 " gives 16. Empty
  // text gives 0, but an unfinished exponent gives NaN.
  for (const Case& c : cases) {
    const Result<double> got = to_number(c.v);
    ASSERT_TRUE(got.has_value());
    if (std::isnan(c.want)) {
      // NaN is unequal to itself, so the bits are compared; this also demands the one canonical
      // pattern.
      EXPECT_EQ(bits(*got), abi::kCanonicalNaN) << std::hex << c.v;
    } else {
      EXPECT_EQ(*got, c.want) << std::hex << c.v;
    }
  }
}

TEST(ValueConv, ToInt32AndToBoolean) {
  // The value wraps modulo 2 to the 32nd: 2147483648 becomes the lowest int. That int is written
  // as a subtraction because its positive form does not fit an int literal.
  EXPECT_EQ(*to_int32(box_number(2147483648.0)), -2147483647 - 1);
  // Fractions are cut towards zero, so -1.5 gives -1 and not -2.
  EXPECT_EQ(*to_int32(box_number(-1.5)), -1);
  EXPECT_EQ(*to_int32(box_number(4294967296.0)), 0);
  // A string first becomes the number 12.9 and is then cut to 12.
  EXPECT_EQ(*to_int32(str("12.9")), 12);
  EXPECT_EQ(*to_int32(box_int(-5)), -5);

  struct Case { Value v; bool want; };
  const Case cases[] = {
      {box_number(0.0), false}, {box_number(-0.0), false}, {box_number(kNaN), false},
      {box_number(0.1), true},  {box_int(0), false},       {box_int(-1), true},
      {kTrue, true},            {kFalse, false},           {kNull, false},
      {kUndefined, false},      {abi::kExceptionMarker, false},
      {str(""), false},         {str("0"), true},
      {object_value(new_object(nullptr, {}, ObjectKind::kPlain)), true},
  };
  // Only emptiness counts for strings, so "0" is true while "" is false. Both zeros and NaN are
  // false.
  for (const Case& c : cases) EXPECT_EQ(to_boolean(c.v), c.want) << std::hex << c.v;
}

TEST(ValueConv, ToString) {
  struct Case { Value v; const char* want; };
  const Case cases[] = {
      {box_number(0.1 + 0.2), "0.30000000000000004"}, {box_number(-0.0), "0"},
      {box_number(kNaN), "NaN"},  {box_int(-12), "-12"}, {box_int(7), "7"},
      {kTrue, "true"},            {kFalse, "false"},     {kNull, "null"},
      {kUndefined, "undefined"},  {abi::kExceptionMarker, "undefined"},
      {object_value(new_object(nullptr, {}, ObjectKind::kPlain)), "[object Object]"},
  };
  // Numbers print the shortest digits that read back as the same double, which for 0.1 + 0.2 takes
  // 17. Negative zero loses its sign.
  for (const Case& c : cases) EXPECT_EQ(to_utf8(*to_string(c.v)), c.want);

  // Digits and constant words are the existing atoms; other ints make new strings.
  EXPECT_EQ(*to_string(box_int(7)), *to_string(box_int(7)));
  EXPECT_EQ(*to_string(box_int(7)), names().digits[7]);
  EXPECT_EQ(*to_string(kNull), names().null_text);
  AsString* ten1 = *to_string(box_int(10));
  AsString* ten2 = *to_string(box_int(10));
  // 10 has two digits and no ready-made atom, so each conversion allocates: the addresses differ
  // while the text is equal.
  EXPECT_NE(ten1, ten2);
  EXPECT_TRUE(equal_units(ten1, ten2));
  const Value s = str("same");
  // A string converts to itself, not to a copy.
  EXPECT_EQ(string_value(*to_string(s)), s);
}

TEST(ValueConv, Coerce) {
  struct Case { Value v; CoercionKind kind; Value want; };
  const Case cases[] = {
      {box_int(-1), CoercionKind::kUint, box_number(4294967295.0)},
      {box_int(5), CoercionKind::kUint, box_int(5)},
      {box_number(3.7), CoercionKind::kInt, box_int(3)},
      {kUndefined, CoercionKind::kInt, box_int(0)},
      {kUndefined, CoercionKind::kNumber, abi::kCanonicalNaN},
      {box_int(2), CoercionKind::kNumber, box_number(2.0)},
      {box_number(-0.0), CoercionKind::kNumber, box_number(-0.0)},
      {box_int(2), CoercionKind::kBoolean, kTrue},
      {kUndefined, CoercionKind::kString, kNull},
      {kNull, CoercionKind::kString, kNull},
      {kUndefined, CoercionKind::kClass, kNull},
      {box_int(1), CoercionKind::kClass, box_int(1)},
      {kUndefined, CoercionKind::kAny, kUndefined},
      {kUndefined, static_cast<CoercionKind>(7), kUndefined},
  };
  // As uint, -1 becomes 4294967295, which is too large for a boxed int and so is stored as a
  // double, while 5 stays an int. Undefined becomes null for strings and classes but is kept by
  // kAny and by a kind outside the known ones.
  for (const Case& c : cases) {
    EXPECT_EQ(*coerce(c.v, c.kind), c.want) << std::hex << c.v << " kind " << int(c.kind);
  }
  // The conversion makes a new string, so its text is compared and not the boxed word.
  EXPECT_EQ(to_utf8(as_string(*coerce(box_number(1.5), CoercionKind::kString))), "1.5");
}

TEST(ValueConv, StrictEquals) {
  const Value obj = object_value(new_object(nullptr, {}, ObjectKind::kPlain));
  const Value other = object_value(new_object(nullptr, {}, ObjectKind::kPlain));
  struct Case { Value a, b; bool want; };
  const Case cases[] = {
      {box_int(1), box_number(1.0), true},
      {box_number(kNaN), box_number(kNaN), false},
      {box_number(0.0), box_number(-0.0), true},
      {str("ab"), str("ab"), true},
      {str("ab"), str("abc"), false},
      {kTrue, box_int(1), false},
      {kNull, kUndefined, false},
      {obj, obj, true},
      {obj, other, false},
      {closure(obj, 3), closure(obj, 3), true},
      {closure(obj, 3), closure(other, 3), false},
      {closure(obj, 3), closure(obj, 4), false},
      {closure(box_int(2), 3), closure(box_number(2.0), 3), true},
      {closure(closure(obj, 1), 3), closure(closure(obj, 1), 3), true},
      {closure(obj, 3, false), closure(obj, 3, false), false},
  };
  // Bound closures are equal when their methods match and their receivers are strictly equal. That
  // holds for receivers 2 and 2.0, and for receivers that are themselves equal closures. Unbound
  // closures are equal only if they are the same object.
  for (const Case& c : cases) EXPECT_EQ(strict_equals(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
}

TEST(ValueConv, LooseEquals) {
  const Value obj = object_value(new_object(nullptr, {}, ObjectKind::kPlain));
  struct Case { Value a, b; EqualityResult want; };
  constexpr auto T = EqualityResult::kTrue, F = EqualityResult::kFalse;
  const Case cases[] = {
      {kNull, kUndefined, T},         {kNull, box_int(0), F},         {kUndefined, kUndefined, T},
      {box_int(0), kNull, F},         {str("1"), kTrue, T},           {kTrue, str("1"), T},
      {str(""), box_int(0), T},       {box_number(0.0), str(" "), T}, {str("x"), box_number(kNaN), F},
      {kFalse, box_int(0), T},        {kTrue, box_number(2), F},      {str("a"), str("a"), T},
      {obj, str("[object Object]"), T}, {obj, obj, T},                {obj, box_int(1), F},
      {kTrue, kTrue, T},              {box_int(3), box_number(3.0), T},
  };
  // Null equals undefined but not 0. Booleans become numbers first, so true equals "1" but not 2.
  // An object becomes "[object Object]", which matches that string, but as a number it is NaN and
  // so differs from 1.
  for (const Case& c : cases) EXPECT_EQ(loose_equals(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
}

TEST(ValueConv, ConcatAndText) {
  AsString* a = new_string("ab");
  // The last two bytes are one accented letter in UTF-8, so the join is also checked beyond ASCII.
  AsString* b = new_string("c\xC3\xA9");
  EXPECT_EQ(to_utf8(concat_strings(a, b)), "abc\xC3\xA9");
  // Each join of two non-empty strings allocates a new string that is not interned.
  EXPECT_NE(concat_strings(a, b), concat_strings(a, b));
  // With one side empty the other string itself is returned, so a caller may get back an object it
  // already holds.
  EXPECT_EQ(concat_strings(empty_string(), b), b);
  EXPECT_EQ(concat_strings(a, empty_string()), a);
  EXPECT_EQ(concat_strings(a, b)->interned, 0);

  // The second unit is a low surrogate without its partner. UTF-8 cannot encode it, so the text
  // has the replacement character, bytes EF BF BD.
  const char16_t lone[] = {u'x', 0xDFFF};
  struct Case { Value v; const char* want; };
  const Case cases[] = {
      {box_number(1e21), "1e+21"}, {box_int(-2147483647 - 1), "-2147483648"}, {kTrue, "true"},
      {kNull, "null"}, {kUndefined, "undefined"},
      {string_value(new_string_utf16(std::u16string_view(lone, 2))), "x\xEF\xBF\xBD"},
      {object_value(new_object(nullptr, {}, ObjectKind::kPlain)), "[object ?]"},
  };
  // This text is for messages and differs from string conversion: an object without a class gives
  // "[object ?]" here but "[object Object]" there.
  for (const Case& c : cases) EXPECT_EQ(value_to_text(c.v), c.want);
  EXPECT_EQ(atom("k"), atom("k"));
}

}  // namespace
}  // namespace orv::object
