/*
 * Exercises construction of arrays and typed vectors, the trace output line and the millisecond
 * timer, calling them the way script code would through harness helpers such as construct,
 * call_class and call_global. Results come back as a NativeResult, and joined() flattens an array
 * or vector into comma-separated text so that a table row can state its expected contents as one
 * string. The timer test installs a frame clock that stays in force until it is cleared, so its
 * steps depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/builtins/trace.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/calls.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::builtins::testing {
namespace {

using BootObjectsTest = BuiltinsTest;

constexpr Value kOne = abi::box_int(1);
constexpr Value kThree = abi::box_int(3);
constexpr Value kMinusOne = abi::box_int(-1);

// Any kind other than kArray is read through the vector payload, so v must be an array or a
// vector. The result refers into the object itself and is no copy.
const object::ElementsPayload& elements(Value v) {
  const object::AsObject* o = object::as_object(v);
  return o->kind == abi::ObjectKind::kArray ? o->payload.array : o->payload.vector.elements;
}

// Elements are converted with text(), so the int 1 and the string "1" look alike here; a test that
// cares about the type has to look at elements() as well. No elements give an empty string.
std::string joined(Value v) {
  std::string out;
  const object::ElementsPayload& e = elements(v);
  for (std::uint64_t i = 0; i < e.length; ++i) {
    if (i > 0) out += ',';
    out += text(e.data[i]);
  }
  return out;
}

TEST_F(BootObjectsTest, ArrayConstructor) {
  struct Row {
    std::vector<Value> args;
    const char* elements;  // null: RangeError #1005 with `error` in the parentheses
    const char* error;
  };
  // A lone number is a length, so 3 and 2.0 give that many undefined elements, while a lone "3" or
  // two numbers become the elements themselves. Negative, fractional, NaN and infinite lengths are
  // refused, as is 4294967296. The check after the loop uses 4294967295, one less, which gets past
  // that range test and meets the memory error instead.
  const std::vector<Row> rows = {
      {{int_value(3)}, "undefined,undefined,undefined", nullptr},
      {{num(2.0)}, "undefined,undefined", nullptr},
      {{str("3")}, "3", nullptr},
      {{int_value(3), int_value(4)}, "3,4", nullptr},
      {{}, "", nullptr},
      {{int_value(0)}, "", nullptr},
      {{abi::kNull}, "null", nullptr},
      {{int_value(-1)}, nullptr, "-1"},
      {{num(2.5)}, nullptr, "2.5"},
      {{num(4294967296.0)}, nullptr, "4294967296"},
      {{num(1e21)}, nullptr, "1000000000000000000000"},
      {{abi::kCanonicalNaN}, nullptr, "NaN"},
      {{num(-INFINITY)}, nullptr, "-inf"},
  };
  for (const Row& r : rows) {
    const std::vector<Value>& args = r.args;
    // Each row runs as a construction and as a plain call, which must behave alike.
    for (const bool called : {false, true}) {
      // The label falls back to the error text because a std::string must not be built from a null
      // pointer.
      SCOPED_TRACE(std::string(r.elements ? r.elements : r.error) + (called ? " (called)" : ""));
      const NativeResult a = called ? call_class("Array", args) : construct("Array", args);
      if (r.elements == nullptr) {  // NOLINT
        EXPECT_TRUE(throws_error(a, ErrorKind::kRange,
                                 std::string("Error #1005: Array index is not a positive integer (") + r.error + ")."));
        continue;
      }
      // Stops the test on an unexpected throw, before the value is used as an object below.
      ASSERT_EQ(a.threw, 0u);
      EXPECT_EQ(object::as_object(a.value)->cls, class_named("Array"));
      EXPECT_EQ(joined(a.value), r.elements);
    }
  }
  // Lengths the process could not hold are an error, not an allocation.
  EXPECT_TRUE(throws_error(construct("Array", {num(4294967295.0)}), ErrorKind::kError,
                           "Error #1000: The system is out of memory."));
}

TEST_F(BootObjectsTest, VectorSpecialisations) {
  const object::BuiltinClassTable& b = object::builtin_classes();
  const VectorClasses& v = vector_classes();
  // A null element stands for the untyped `*` vector. A null made means there is no ready field in
  // VectorClasses to compare with. The text in three is what a vector of length 3 holds when new,
  // which shows the default value of the element type.
  struct Row {
    AsClass* element;
    AsClass* made;
    const char* name;
    abi::CoercionKind kind;
    const char* three;
  };
  AsClass* byte_array = class_named("flash.utils::ByteArray");
  const std::vector<Row> rows = {
      {b.int_class, v.of_int, "Vector.<int>", abi::CoercionKind::kInt, "0,0,0"},
      {b.uint_class, v.of_uint, "Vector.<uint>", abi::CoercionKind::kUint, "0,0,0"},
      {b.number, v.of_number, "Vector.<Number>", abi::CoercionKind::kNumber, "NaN,NaN,NaN"},
      {nullptr, v.of_any, "Vector.<*>", abi::CoercionKind::kAny, "undefined,undefined,undefined"},
      {b.string, nullptr, "Vector.<String>", abi::CoercionKind::kString, "null,null,null"},
      {b.boolean, nullptr, "Vector.<Boolean>", abi::CoercionKind::kBoolean, "false,false,false"},
      {byte_array, nullptr, "Vector.<flash.utils::ByteArray>", abi::CoercionKind::kClass, "null,null,null"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AsClass* c = specialize_vector(r.element);
    if (r.made != nullptr) {
      EXPECT_EQ(c, r.made);
    }
    // Asking again must give the same pointer, since other tests here compare classes by identity.
    // The specializer registered with the object layer has to lead to that same class.
    EXPECT_EQ(specialize_vector(r.element), c);
    EXPECT_EQ(object::vector_specializer()(r.element), c);
    EXPECT_EQ(object::to_utf8(c->name), r.name);
    EXPECT_EQ(c->qualified_name, std::string("__AS3__.vec::") + r.name);
    EXPECT_EQ(c->builtin_kind, object::BuiltinKind::kVector);
    EXPECT_EQ(c->class_data.element_kind, r.kind);
    // The class carries a qualified name, yet a lookup by that name does not find it;
    // specialize_vector() is the way to reach it.
    EXPECT_EQ(object::find_class(c->qualified_name), nullptr);
    EXPECT_NE(object::trait_table_lookup(c->instance_traits, object::intern_str("push"),
                                         object::NamespaceSelector::of(object::NS_AS3)),
              nullptr);
    const NativeResult made = object::construct_class(c, &kThree, 1);
    ASSERT_EQ(made.threw, 0u);
    EXPECT_EQ(joined(made.value), r.three);
    EXPECT_EQ(object::as_object(made.value)->payload.vector.fixed, 0);
  }
  // The second argument makes the vector fixed; without it, as in the loop above, fixed is 0.
  const Value args[2] = {num(2), abi::kTrue};
  const NativeResult fixed = object::construct_class(v.of_int, args, 2);
  EXPECT_EQ(object::as_object(fixed.value)->payload.vector.fixed, 1);
  EXPECT_EQ(elements(fixed.value).length, 2u);
  // A length of -1 gives the memory error here, unlike Array, which reports #1005 for it.
  EXPECT_TRUE(throws_error(object::construct_class(v.of_int, &kMinusOne, 1),
                           ErrorKind::kError, "Error #1000: The system is out of memory."));
}

TEST_F(BootObjectsTest, VectorCalledAsAFunctionCoercesACopy) {
  const VectorClasses& v = vector_classes();
  // Coerced to int, 1.5 is cut to 1, "2" is parsed to 2 and true becomes 1. The source is checked
  // afterwards to show that its own elements were not converted in place.
  const Value source = call_class("Array", {num(1.5), str("2"), abi::kTrue}).value;
  const NativeResult ints = object::call_value(object::object_value(v.of_int->class_object), abi::kUndefined, &source, 1);
  ASSERT_EQ(ints.threw, 0u);
  EXPECT_EQ(object::as_object(ints.value)->cls, v.of_int);
  EXPECT_EQ(joined(ints.value), "1,2,1");
  EXPECT_EQ(joined(source), "1.5,2,true");
  const NativeResult strings =
      object::call_value(object::object_value(specialize_vector(object::builtin_classes().string)->class_object),
                         abi::kUndefined, &ints.value, 1);
  // Checks the type itself, because joined() would print the same text for an int left
  // unconverted.
  EXPECT_TRUE(abi::is_string(elements(strings.value).data[0]));
  // A string is not split at its commas; it is refused as a source.
  const Value bad = str("1,2");
  EXPECT_TRUE(throws_error(object::call_value(object::object_value(v.of_int->class_object), abi::kUndefined, &bad, 1),
                           ErrorKind::kType, "Error #1034: Type Coercion failed: not an Array."));
}

// After two collections the same class must come back for the element type, its class object must
// still map to it, and it must still construct a vector, here of one null.
TEST_F(BootObjectsTest, SpecialisationsSurviveCollections) {
  AsClass* points = specialize_vector(class_named("flash.utils::ByteArray"));
  ASSERT_TRUE(memory::collect());
  ASSERT_TRUE(memory::collect());
  EXPECT_EQ(specialize_vector(class_named("flash.utils::ByteArray")), points);
  EXPECT_EQ(object::class_of_class_object(object::object_value(points->class_object)), points);
  const NativeResult made = object::construct_class(points, &kOne, 1);
  EXPECT_TRUE(gives_text(made, "null") || joined(made.value) == "null");
}

TEST_F(BootObjectsTest, TraceWritesOneLine) {
  struct Row {
    std::vector<Value> args;
    const char* line;
  };
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  // With no arguments the space after the tag remains. The unpaired surrogate 0xD800 has no UTF-8
  // form and comes out as U+FFFD, the bytes EF BF BD. That literal is split before "b" because the
  // hex escape would otherwise take the b as another digit.
  const std::vector<Row> rows = {
      {{}, "[trace] \n"},
      {{str("hello")}, "[trace] hello\n"},
      {{str("a"), int_value(1), abi::kUndefined, abi::kNull, num(2.5)}, "[trace] a 1 undefined null 2.5\n"},
      {{object::string_value(object::new_string_utf16({lone, 3}))}, "[trace] a\xEF\xBF\xBD" "b\n"},
  };
  for (const Row& r : rows) {
    ::testing::internal::CaptureStderr();
    const NativeResult t = call_global("trace", r.args);
    // Reading the captured text also ends the capture, so it has to happen once per pass before
    // the next one starts.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.line);
    EXPECT_EQ(t.threw, 0u);
    EXPECT_EQ(t.value, abi::kUndefined);
  }
}

TEST_F(BootObjectsTest, TraceStopsAtAThrowingConversion) {
  AsClass* bad = define_class("game", "Unprintable", class_named("Object"));
  // The unary plus turns the captureless lambda into a plain function pointer. The native raises
  // its error first and then returns native_threw() to report it.
  define_method(bad->instance_traits, "toString", +[](Value, const Value*, std::uint64_t) -> NativeResult {
    object::throw_error(ErrorKind::kArgument, "no text");
    return object::native_threw();
  });
  const Value b = construct("game::Unprintable").value;
  ::testing::internal::CaptureStderr();
  const NativeResult t = call_global("trace", {str("before"), b});
  // Although "before" converts without trouble, nothing is printed: output waits until all
  // arguments have been converted.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(throws_error(t, ErrorKind::kArgument, "no text"));
}

TEST_F(BootObjectsTest, GetTimerReadsTheFrameClock) {
  // Frames at 30 per second, with fractions cut off: frame 2 is at 66.67 ms and reads 66, not 67.
  const int expected[] = {0, 33, 66, 100};
  for (int k = 0; k < 4; ++k) {
    set_frame_clock(k * 1000.0 / 30.0);
    EXPECT_EQ(call_global("getTimer").value, int_value(expected[k])) << k;
  }
  struct Row {
    double ms;
    std::int32_t value;
  };
  // Fractions are dropped toward zero, so -0.9 gives 0; values outside the int range stop at its
  // ends and NaN gives 0. The minimum is written as a subtraction because 2147483648 does not fit
  // in an int.
  const std::vector<Row> rows = {
      {0.9, 0}, {-0.9, 0}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}, {NAN, 0}, {INFINITY, 2147483647},
      {2147483646.5, 2147483646},
  };
  for (const Row& r : rows) EXPECT_EQ(timer_value(r.ms), r.value) << r.ms;
  // With the frame clock cleared the reading is no longer predictable, so only its type and sign
  // are checked.
  clear_frame_clock();
  const NativeResult now = call_global("getTimer");
  EXPECT_TRUE(abi::is_int(now.value));
  EXPECT_GE(abi::as_int(now.value), 0);
}

}  // namespace
}  // namespace orv::builtins::testing
