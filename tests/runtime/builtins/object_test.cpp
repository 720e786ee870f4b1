/*
 * Checks the natives of Object, Class and Function: type names as text, property queries, the
 * constructor getter, Function's call and apply, and the way conversions choose an object's own
 * toString or valueOf. Most tests run a table of receivers through object_native, which takes
 * Object's native from its trait table so that null and primitives can be receivers too. The call
 * and apply test hands a native function to the runtime and reads what it received from two
 * variables at namespace scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::builtins::testing {
namespace {

using object::AsObject;

// Gives each test a fresh class game.items::Widget and helpers that build the receivers. The class
// is defined only after the base fixture's own setup has run.
class ObjectTest : public BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    widget = define_class("game.items", "Widget", object::builtin_classes().object);
  }
  Value new_widget() { return object::construct_class(widget, nullptr, 0).value; }
  // Builds an Array from the listed values; an empty list gives an empty Array.
  Value array_of(std::initializer_list<Value> values) {
    return object::object_value(new_array(values.begin(), values.size()));
  }
  // Builds a Vector of the given element class by coercing the values straight into its payload. A
  // value that cannot be coerced leaves the result without a value and fails the test.
  Value vector_of(AsClass* element, std::initializer_list<Value> values) {
    AsObject* v = new_vector(specialize_vector(element));
    EXPECT_TRUE(coerce_vector_elements(vector_element_kind(element), std::span<const Value>(values.begin(), values.size()),
                                       v->payload.vector.elements)
                    .has_value());
    return object::object_value(v);
  }
  // Builds a plain object with one dynamic property, whose value is the int 1.
  Value plain_with(std::string_view name) {
    const Value o = call_class("Object").value;
    object::set_dynamic_property(object::as_object(o), object::intern_str(name), int_value(1));
    return o;
  }
  AsClass* widget = nullptr;
};

// Object's own native, reachable with any receiver (primitives use their class's own toString).
NativeResult object_native(std::string_view name, Value receiver, std::initializer_list<Value> args = {}) {
  const object::Trait* t = object::trait_table_lookup(object::builtin_classes().object->instance_traits,
                                                      object::intern_str(name),
                                                      object::NamespaceSelector::of(object::NS_PUBLIC));
  // Reports the failure and returns undefined, as the fatal ASSERT macros work only in functions
  // that return void.
  if (t == nullptr || !t->is_method()) {
    ADD_FAILURE() << "no method " << name;
    return {0, abi::kUndefined};
  }
  return reinterpret_cast<abi::NativeFn>(const_cast<void*>(t->method.code))(receiver, args.begin(), args.size());
}

TEST_F(ObjectTest, ToStringForms) {
  // Kept in a variable because a later row also needs the class object of this very Vector type.
  const Value vec = vector_of(widget, {});
  // Widget is shown by its short name when it is the object or class itself, but with its package
  // when it is the element type of a Vector. A class object reads "[class ...]" and an instance
  // "[object ...]".
  const struct {
    Value receiver;
    const char* expected;
  } rows[] = {
      {call_class("Object").value, "[object Object]"},
      {class_object("Object"), "[class Object]"},
      {new_widget(), "[object Widget]"},
      {class_object("game.items::Widget"), "[class Widget]"},
      {vec, "[object Vector.<game.items::Widget>]"},
      {object::object_value(object::as_object(vec)->cls->class_object), "[class Vector.<game.items::Widget>]"},
      {array_of({}), "[object Array]"},
      {num(2.5), "[object Number]"},
      {abi::kNull, "[object null]"},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(gives_text(object_native("toString", row.receiver), row.expected));
    EXPECT_TRUE(gives_text(object_native("toLocaleString", row.receiver), row.expected));
  }
  // The same answer is expected when the method is found by ordinary lookup on the Vector and not
  // fetched from Object.
  EXPECT_TRUE(gives_text(call(vec, "toLocaleString"), "[object Vector.<game.items::Widget>]"));
}

TEST_F(ObjectTest, OwnAndEnumerableProperties) {
  const Value pair = array_of({int_value(1), int_value(2)});
  const Value ints = vector_of(object::builtin_classes().int_class, {int_value(4), int_value(5)});
  const Value dyn = plain_with("a");
  // Members that come from a class, such as push or length, count as own but not as enumerable;
  // elements and dynamic properties are both. An index must be in its canonical form and within
  // the length: a two-element Array has "1" but neither "01" nor "2". undefined and null as
  // receivers answer false and do not throw.
  const struct {
    Value receiver;
    const char* name;
    bool own;
    bool enumerable;
  } rows[] = {
      {array_of({}), "push", true, false},
      {pair, "1", true, true},
      {pair, "01", false, false},
      {pair, "2", false, false},
      {ints, "1", true, true},
      {ints, "length", true, false},
      {dyn, "a", true, true},
      {dyn, "b", false, false},
      {dyn, "hasOwnProperty", true, false},
      {new_widget(), "toString", true, false},
      {str("abc"), "length", true, false},
      {abi::kUndefined, "length", false, false},
      {abi::kNull, "x", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(text(row.receiver) + " " + row.name);
    EXPECT_EQ(object_native("hasOwnProperty", row.receiver, {str(row.name)}).value, abi::box_boolean(row.own));
    EXPECT_EQ(object_native("propertyIsEnumerable", row.receiver, {str(row.name)}).value,
              abi::box_boolean(row.enumerable));
  }
  // The name goes through ToString: the int 1 names element 1.
  EXPECT_EQ(call(pair, "propertyIsEnumerable", {int_value(1)}).value, abi::kTrue);
}

TEST_F(ObjectTest, ConstructorAndCallHook) {
  const struct {
    Value receiver;
    Value expected;
  } rows[] = {
      {int_value(3), class_object("int")},
      {num(2.5), class_object("Number")},
      {str("s"), class_object("String")},
      {abi::kTrue, class_object("Boolean")},
      {new_widget(), class_object("game.items::Widget")},
      {class_object("game.items::Widget"), class_object("Class")},
      {abi::kUndefined, abi::kNull},
      {abi::kNull, abi::kNull},
  };
  // The getter's code is called directly, because undefined and null are among the receivers and
  // are expected to answer null.
  const object::Trait* getter = object::trait_table_lookup(object::builtin_classes().object->instance_traits,
                                                           object::intern_str("constructor"),
                                                           object::NamespaceSelector::of(object::NS_PUBLIC));
  ASSERT_NE(getter, nullptr);
  const auto fn = reinterpret_cast<abi::NativeFn>(const_cast<void*>(getter->method.code));
  for (const auto& row : rows) EXPECT_EQ(fn(row.receiver, nullptr, 0).value, row.expected) << text(row.receiver);

  // A value other than undefined or null is handed back unchanged, while those two yield a new
  // plain Object.
  EXPECT_EQ(call_class("Object", {int_value(5)}).value, int_value(5));
  for (const Value arg : {abi::kUndefined, abi::kNull}) {
    const Value o = call_class("Object", {arg}).value;
    ASSERT_TRUE(abi::is_object(o));
    EXPECT_EQ(object::as_object(o)->cls, object::builtin_classes().object);
    EXPECT_EQ(object::as_object(o)->kind, abi::ObjectKind::kPlain);
  }
  // Two calls without an argument must create two separate objects.
  EXPECT_NE(call_class("Object").value, call_class("Object").value);
}

// A Function that records its receiver and arguments.
Value seen_this = abi::kUndefined;
// Namespace-scope state is needed because probe is passed as a plain function pointer and cannot
// capture anything. Each call overwrites what the last one left.
std::vector<Value> seen_args;
// Returns the argument count, so that a test can also see the result travel back through call.
NativeResult probe(Value receiver, const Value* argv, std::uint64_t argc) {
  seen_this = receiver;
  seen_args.assign(argv, argv + argc);
  return {0, int_value(static_cast<std::int32_t>(argc))};
}

TEST_F(ObjectTest, FunctionCallAndApply) {
  const Value f = new_native_function("probe", &probe);
  const Value self = new_widget();

  // The first argument becomes the receiver and only the other two are passed on, hence the count
  // 2.
  EXPECT_EQ(call(f, "call", {self, int_value(1), int_value(2)}).value, int_value(2));
  EXPECT_EQ(seen_this, self);
  EXPECT_EQ(seen_args, (std::vector<Value>{int_value(1), int_value(2)}));
  // With no arguments at all the function still runs, with undefined as its receiver.
  call(f, "call");
  EXPECT_EQ(seen_this, abi::kUndefined);
  EXPECT_TRUE(seen_args.empty());

  const Value pts = vector_of(object::builtin_classes().number, {num(1.5), num(2.5)});
  // The second argument may be an Array or a Vector, whose elements become the arguments. An empty
  // Array, null, undefined and a missing argument all spread to nothing.
  const struct {
    std::initializer_list<Value> args;
    std::vector<Value> spread;
  } rows[] = {
      {{self, array_of({str("a"), abi::kNull})}, {str("a"), abi::kNull}},
      {{self, pts}, {num(1.5), num(2.5)}},
      {{self, array_of({})}, {}},
      {{self, abi::kNull}, {}},
      {{self, abi::kUndefined}, {}},
      {{self}, {}},
  };
  for (const auto& row : rows) {
    // A leftover value is planted first. If apply failed to run the function, the rows that expect
    // no arguments would still find one here and fail.
    seen_args = {int_value(-1)};
    const NativeResult r = call(f, "apply", row.args);
    ASSERT_EQ(r.threw, 0u);
    EXPECT_EQ(seen_this, self);
    // The sizes must match before the loop below indexes both lists. Elements are compared as
    // text, so a string need not be the same Value as the one in the row.
    ASSERT_EQ(seen_args.size(), row.spread.size());
    for (std::size_t i = 0; i < seen_args.size(); ++i) EXPECT_EQ(text(seen_args[i]), text(row.spread[i]));
  }
  // A number, a string and a plain object are all refused, even though the string has a length.
  for (const Value bad : {int_value(5), str("ab"), call_class("Object").value}) {
    EXPECT_TRUE(throws_error(call(f, "apply", {self, bad}), ErrorKind::kType,
                             "Error #1116: second argument to Function.prototype.apply must be an array."));
  }
  // The text does not use the name "probe" given at creation.
  EXPECT_TRUE(gives_text(call(f, "toString"), "function Function() {}"));
}

NativeResult answer_custom(Value, const Value*, std::uint64_t) { return {0, str("custom")}; }
NativeResult answer_forty(Value, const Value*, std::uint64_t) { return {0, int_value(40)}; }

// A plain object's own toString and valueOf functions (an object literal's) are what conversions
// call, not the natives every Object has as traits; an own value that is not a function is passed over.
TEST_F(ObjectTest, ConversionsCallOwnToStringAndValueOf) {
  const Value o = call_class("Object").value;
  AsObject* obj = object::as_object(o);
  // Only toString is replaced so far. The number conversion below falls back to 0 if it fails, and
  // since 0 is not NaN, a failure cannot pass for the expected result.
  object::set_dynamic_property(obj, object::intern_str("toString"), new_native_function("toString", &answer_custom));
  EXPECT_EQ(text(o), "custom");
  // The inherited valueOf answers the object itself, so the number comes from "custom".
  EXPECT_TRUE(std::isnan(object::to_number(o).value_or(0)));
  object::set_dynamic_property(obj, object::intern_str("valueOf"), new_native_function("valueOf", &answer_forty));
  // Once valueOf is a function that answers a number, it wins over toString for numbers, while the
  // text conversion still uses toString.
  EXPECT_EQ(object::to_number(o).value_or(0), 40.0);
  EXPECT_EQ(text(o), "custom");
  // Both own values are now non-functions. The text conversion skips them and reaches Object's
  // native, which answers "[object Object]".
  object::set_dynamic_property(obj, object::intern_str("toString"), int_value(3));
  object::set_dynamic_property(obj, object::intern_str("valueOf"), str("x"));
  EXPECT_EQ(text(o), "[object Object]");
}

TEST_F(ObjectTest, NothingLeftUnimplemented) {
  for (const char* name : {"Object", "Class", "Function"}) {
    EXPECT_TRUE(still_not_implemented(class_named(name)).empty()) << name;
  }
}

}  // namespace
}  // namespace orv::builtins::testing
