// Arithmetic, conversion, comparison, typeof and type-test entries.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "runtime/object/classes.h"
#include "runtime/object/imports.h"
#include "runtime/object/imports_fixture.h"
#include "runtime/object/object.h"

namespace orv::object {
namespace {

using namespace imports;
using testing::take_message;
using testing::text;
using testing::text_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Value num(double d) { return abi::box_number(d); }

NativeResult value_of_five(Value, const Value*, std::uint64_t) { return native_value(abi::box_int(5)); }
// Stands for a conversion that fails: it leaves a range error pending and returns the matching
// result, so the tests can follow that error through each operator.
NativeResult value_of_throws(Value, const Value*, std::uint64_t) {
  throw_error(ErrorKind::kRange, "valueOf failed");
  return native_threw();
}

Value native_function(abi::NativeFn fn) {
  ObjectPayload p;
  p.function.method.kind = MethodKind::kNative;
  // The code is stored as an untyped pointer, so the method kind must say native for a caller to
  // use the right signature.
  p.function.method.code = reinterpret_cast<const void*>(fn);
  p.function.method.native_name = "valueOf";
  // The name's length is kept apart from its text and must match it: "valueOf" has 7 characters.
  p.function.method.native_name_length = 7;
  return object_value(new_object(builtin_classes().function, {}, ObjectKind::kFunction, p));
}

// A plain Object whose valueOf is the native.
Value with_value_of(abi::NativeFn fn) {
  AsObject* o = new_object(builtin_classes().object, {}, ObjectKind::kPlain);
  set_dynamic_property(o, intern_str("valueOf"), native_function(fn));
  return object_value(o);
}

Value array_of(std::initializer_list<Value> values) {
  AsObject* a = testing::new_array(values.size());
  // The array was created with exactly this many elements, so the copy fills it and cannot run
  // past its end.
  std::copy(values.begin(), values.end(), a->payload.array.data);
  return object_value(a);
}

class ImportOps : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_imports_abc(); }
};

// Both operands are first turned into primitives. If either is then a string, the texts are
// joined; otherwise both become doubles and are added. So the array [1, 2] plus 1 turns into "1,2"
// and then "1,21".
TEST_F(ImportOps, AddNumbersGiveDoublesAndStringsConcatenate) {
  EXPECT_EQ(rt_add(abi::box_int(1), abi::box_int(2)), num(3.0));  // a double, not the int 3
  // The largest int plus 1 gives 2147483648 as a double and does not wrap to a negative int.
  EXPECT_EQ(rt_add(abi::box_int(2147483647), abi::box_int(1)), num(2147483648.0));
  EXPECT_EQ(rt_add(num(0.5), abi::box_int(-1)), num(-0.5));
  EXPECT_LT(rt_add(num(kInf), num(-kInf)), abi::kIntBase);  // NaN stays out of the tag range

  struct StringCase { Value a, b; const char* expected; };
  const StringCase cases[] = {
      {text("a"), abi::box_int(1), "a1"},
      {num(1.5), text("b"), "1.5b"},
      {text("x"), text("y"), "xy"},
      {text(""), abi::kNull, "null"},
      {abi::kUndefined, text("!"), "undefined!"},
      {array_of({abi::box_int(1), abi::box_int(2)}), abi::box_int(1), "1,21"},
      {with_value_of(&value_of_five), text("|"), "5|"},
  };
  for (const StringCase& c : cases) EXPECT_EQ(text_of(rt_add(c.a, c.b)), c.expected) << c.expected;

  EXPECT_EQ(rt_add(with_value_of(&value_of_five), abi::box_int(1)), num(6.0));
  // True counts as 1 and null as 0, while undefined becomes NaN and makes the whole sum NaN.
  EXPECT_EQ(rt_add(abi::kTrue, abi::kNull), num(1.0));
  EXPECT_TRUE(std::isnan(abi::as_double(rt_add(abi::kUndefined, abi::box_int(1)))));

  // The left operand's conversion throws before the right one is converted.
  EXPECT_EQ(rt_add(with_value_of(&value_of_throws), with_value_of(&value_of_five)), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "valueOf failed");
}

// The result is a bare 0, 1 or 2 and not a boxed boolean. The 2 keeps "cannot be ordered" apart
// from "not less": a caller that works out a <= b as the opposite of b < a would otherwise get
// true for NaN.
TEST_F(ImportOps, LessThanIsRawWithTwoForUnordered) {
  struct Case { Value a, b; Word expected; };
  // Two strings compare by their units, so "10" is less than "9", but "10" against the int 9
  // compares as numbers. In the last string pair the first byte EF is below F0, yet the answer is
  // 0: in UTF-16 a four-byte character is stored as surrogates, which sort below the end of the
  // basic plane.
  const Case cases[] = {
      {num(kNaN), abi::box_int(1), 2},     {abi::box_int(1), num(kNaN), 2},
      {abi::box_int(1), num(1.5), 1},       {num(2), abi::box_int(1), 0},
      {abi::box_int(1), abi::box_int(1), 0}, {num(-0.0), num(0.0), 0},
      {text("a"), text("b"), 1},            {text("ab"), text("a"), 0},
      {text("a"), text("ab"), 1},           {text("10"), text("9"), 1},
      {text("10"), abi::box_int(9), 0},     {abi::kNull, abi::box_int(1), 1},
      {abi::kUndefined, abi::box_int(1), 2}, {text("\xEF\xBF\xBF"), text("\xF0\x9F\x98\x80"), 0},
      {with_value_of(&value_of_five), abi::box_int(6), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(rt_less_than(c.a, c.b), c.expected) << &c - cases;
  // Here the right operand's conversion throws, and the marker takes the place of 0, 1 or 2, so
  // callers must test for it before using the number.
  EXPECT_EQ(rt_less_than(abi::box_int(1), with_value_of(&value_of_throws)), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "valueOf failed");
}

TEST_F(ImportOps, TypeofNamesEveryKind) {
  AsClass* object = builtin_classes().object;
  struct Case { Value v; const char* expected; };
  const Case cases[] = {
      {abi::box_int(1), "number"},
      {num(kNaN), "number"},
      {abi::kFalse, "boolean"},
      {abi::kUndefined, "undefined"},
      {abi::kNull, "object"},
      {text("s"), "string"},
      {object_value(new_object(object, {}, ObjectKind::kPlain)), "object"},
      {object_value(object->class_object), "object"},
      {native_function(&value_of_five), "function"},
  };
  for (const Case& c : cases) {
    const Value t = rt_typeof(c.v);
    EXPECT_EQ(text_of(t), c.expected);
    // The kind names come back as interned strings, whichever value was asked about.
    EXPECT_EQ(as_string(t)->interned, 1);
  }
}

TEST_F(ImportOps, Conversions) {
  struct IntCase { Value v; std::int32_t expected; };
  // The fraction is dropped first, then the value wraps modulo 2^32: 2147483648.5 becomes
  // 2147483648 and then -2147483648, and 4294967297 becomes 1. NaN and the infinities give 0.
  const IntCase ints[] = {
      {num(2147483648.5), -2147483647 - 1}, {num(-1.9), -1}, {num(kNaN), 0}, {num(-kInf), 0},
      {num(4294967297.0), 1}, {text(" 12 "), 12}, {abi::kTrue, 1}, {abi::box_int(-7), -7},
  };
  for (const IntCase& c : ints) EXPECT_EQ(rt_to_int(c.v), abi::box_int(c.expected)) << c.expected;

  EXPECT_EQ(rt_to_number(text("0x10")), num(16));
  EXPECT_EQ(rt_to_number(abi::box_int(3)), num(3));
  // Truth is returned as a bare 0 or 1. Negative zero is false, but the string "0" is true because
  // only its length counts.
  EXPECT_EQ(rt_to_boolean(num(-0.0)), 0u);
  EXPECT_EQ(rt_to_boolean(text("0")), 1u);
  EXPECT_EQ(text_of(rt_to_string(abi::kNull)), "null");
  // Coercing to the string type keeps "no value" as null, unlike the plain conversion one line up,
  // which turns null into the text "null".
  EXPECT_EQ(rt_coerce_string(abi::kUndefined), abi::kNull);
  EXPECT_EQ(rt_coerce(num(2.7), static_cast<Word>(abi::CoercionKind::kInt)), abi::box_int(2));
  EXPECT_EQ(rt_coerce(num(2.7), 0x103), num(2.7));  // no kind: unchanged

  // The remainder takes the sign of the left operand: 5.5 by 2 leaves 1.5, -1 by infinity stays
  // -1, and a divisor of 0 gives NaN.
  EXPECT_EQ(rt_modulo(num(5.5), num(2)), num(1.5));
  EXPECT_EQ(rt_modulo(num(-1), num(kInf)), num(-1));
  EXPECT_TRUE(std::isnan(abi::as_double(rt_modulo(num(1), num(0)))));

  // Loose equality converts the string "1" to a number, strict equality does not. An int and a
  // double of the same value are still strictly equal, since both are the one number type.
  EXPECT_EQ(rt_equals(text("1"), abi::box_int(1)), 1u);
  EXPECT_EQ(rt_strict_equals(text("1"), abi::box_int(1)), 0u);
  EXPECT_EQ(rt_strict_equals(num(1.0), abi::box_int(1)), 1u);
  EXPECT_EQ(rt_equals(with_value_of(&value_of_throws), abi::box_int(1)), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "valueOf failed");

  // Only null and undefined are refused; the int 0 passes through unchanged.
  EXPECT_EQ(rt_check_not_null(abi::box_int(0)), abi::box_int(0));
  for (const Value v : {abi::kNull, abi::kUndefined}) {
    EXPECT_EQ(rt_check_not_null(v), abi::kExceptionMarker);
    EXPECT_EQ(take_message(), "Error #1009: Cannot access a property or method of a null object reference.");
  }
}

TEST_F(ImportOps, TypeTests) {
  const BuiltinClassTable& b = builtin_classes();
  const Value number_class = object_value(b.number->class_object);
  const Value array = array_of({});
  EXPECT_EQ(rt_is_type(abi::box_int(3), number_class), abi::kTrue);
  // A failed "as" test answers null and raises nothing, while a successful one returns the operand
  // itself.
  EXPECT_EQ(rt_as_type(text("s"), number_class), abi::kNull);
  EXPECT_EQ(rt_as_type(array, object_value(b.array->class_object)), array);
  EXPECT_EQ(rt_instance_of(abi::box_int(3), number_class), abi::kFalse);  // primitives are no instances
  EXPECT_EQ(rt_instance_of(array, object_value(b.object->class_object)), abi::kTrue);
  // A right-hand side that is no class simply gives false here, whereas the "is" and "as" entries
  // below raise error 1041 for the same operand.
  EXPECT_EQ(rt_instance_of(array, array), abi::kFalse);

  for (Word (*test)(Word, Word) : {&rt_is_type, &rt_as_type}) {
    EXPECT_EQ(test(abi::box_int(1), array), abi::kExceptionMarker);
    EXPECT_EQ(take_message(), "Error #1041: The right-hand side of operator must be a class.");
  }

  // By multiname: 0 is the any type; a name is resolved through the global object.
  EXPECT_EQ(rt_is_type_index(abi::kNull, 0), abi::kTrue);
  set_dynamic_property(b.global_object, intern_str("Object"), object_value(b.object->class_object));
  EXPECT_EQ(rt_is_type_index(array, testing::kNameObject), abi::kTrue);
  EXPECT_EQ(rt_as_type_index(abi::kNull, testing::kNameObject), abi::kNull);
  // Top was never defined on the global object, so resolving it raises an error. Unlike
  // rt_catch_matches, which treats such a failure as "no match", these entries pass it on to the
  // caller.
  EXPECT_EQ(rt_is_type_index(array, testing::kNameTop), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "Error #1065: Variable Top is not defined.");
  // An index outside the multiname table has its own message and no error number, so it can be
  // told apart from a name that is merely undefined.
  EXPECT_EQ(rt_as_type_index(array, 999), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "type multiname index 999 is out of range");
}

}  // namespace
}  // namespace orv::object
