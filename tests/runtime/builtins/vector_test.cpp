/*
 * Checks typed vectors: what fills new slots, what a fixed length forbids, how elements are
 * coerced, and what each method returns and leaves behind. Vector classes come from
 * specialize_vector or the ready-made vector_classes table. Instances are built by make_vector
 * through the constructor or by vector_of straight into the payload, then read back as text with
 * show. Refused or throwing calls are followed by a second look at the elements, which must be
 * unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/builtins/array_fixtures.h"
#include "runtime/builtins/sort.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/object/calls.h"
#include "runtime/object/props.h"

namespace orv::builtins::testing {
namespace {

using VectorTest = BuiltinsTest;

const char* kFixed = "Error #1126: Cannot change the length of a fixed Vector.";

// The arguments are those of the constructor, a length and a fixed flag, not elements. EXPECT is
// used because ASSERT can't return from a function that has a value, so a throw is recorded and
// the test goes on.
Value make_vector(AsClass* cls, std::initializer_list<Value> args = {}) {
  const NativeResult r = object::construct_class(cls, args.begin(), args.size());
  EXPECT_EQ(r.threw & 1, 0u);
  return r.value;
}

// Writes the elements without coercion, as assign_elements is given no class. The values must
// therefore already suit cls, such as int_value for a vector of int.
Value vector_of(AsClass* cls, std::initializer_list<Value> elements) {
  const Value v = make_vector(cls);
  ElementsPayload& e = object::as_object(v)->payload.vector.elements;
  assign_elements(e, {elements.begin(), elements.size()});
  return v;
}

NativeResult call_with(Value receiver, const char* method, const std::vector<Value>& args) {
  return object::call_property(receiver, object::intern_str(method), object::NamespaceSelector::of(object::NS_PUBLIC),
                               args.data(), args.size(), nullptr);
}

// The caller must test the result. After a failure the exception is still pending and has to be
// taken with take_exception.
Result<void> set(Value v, const char* name, Value x) {
  return object::set_property(v, object::intern_str(name), object::NamespaceSelector::of(object::NS_PUBLIC), x, nullptr,
                              false);
}

// Calls new_class every time, so a test that needs the same class twice must keep the result.
AsClass* game_class() {
  return object::new_class(object::intern_str("Point"), "flash.geom::Point", object::builtin_classes().object);
}

TEST_F(VectorTest, DefaultElementsPerKind) {
  const object::BuiltinClassTable& b = object::builtin_classes();
  struct Row {
    AsClass* element;
    const char* shown;
  };
  for (const Row& r : {Row{b.int_class, "0,0,0"}, Row{b.uint_class, "0,0,0"}, Row{b.number, "NaN,NaN,NaN"},
                       Row{b.boolean, "false,false,false"}, Row{b.string, "null,null,null"}, Row{nullptr, "u,u,u"},
                       Row{game_class(), "null,null,null"}}) {
    AsClass* cls = specialize_vector(r.element);
    EXPECT_EQ(show(make_vector(cls, {int_value(3)})), r.shown) << cls->qualified_name;
    // Growing through length must fill the new slots with the same default that the constructor
    // uses.
    const Value grown = make_vector(cls, {int_value(1)});
    ASSERT_TRUE(set(grown, "length", int_value(3)));
    EXPECT_EQ(show(grown), r.shown) << cls->qualified_name;
  }
  AsClass* point = game_class();
  // Specializing twice must give one class, because other tests recognise a vector's type by
  // comparing class pointers.
  EXPECT_EQ(specialize_vector(point), specialize_vector(point));
  EXPECT_EQ(specialize_vector(point)->class_object, specialize_vector(point)->class_object);
}

TEST_F(VectorTest, FixedVectorRefusesLengthChanges) {
  struct Row {
    const char* method;
    std::vector<Value> args;
  };
  const Value one = int_value(1);
  // A push without arguments is refused too, although it would add nothing. The last two splices
  // each grow the vector by one: one removes 1 and inserts 2, the other removes 0 and inserts 1.
  const std::vector<Row> rows = {
      {"push", {}},          {"push", {one}},           {"pop", {}},          {"shift", {}},
      {"unshift", {one}},    {"insertAt", {one, one}},  {"removeAt", {one}},  {"splice", {one}},
      {"splice", {int_value(0), int_value(1), one, one}}, {"splice", {int_value(0), int_value(0), one}},
  };
  AsClass* of_int = vector_classes().of_int;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.method);
    // Each row gets a new vector, so a method that wrongly changed it can't disturb the rows after
    // it.
    const Value v = vector_of(of_int, {int_value(4), int_value(5), int_value(6)});
    ASSERT_TRUE(set(v, "fixed", abi::kTrue));
    EXPECT_TRUE(throws_error(call_with(v, r.method, r.args), ErrorKind::kRange, kFixed));
    EXPECT_EQ(show(v), "4,5,6");
  }
  const Value v = vector_of(of_int, {int_value(4), int_value(5), int_value(6)});
  ASSERT_TRUE(set(v, "fixed", abi::kTrue));
  EXPECT_TRUE(gives_text(get(v, "fixed"), "true"));
  ASSERT_FALSE(set(v, "length", int_value(3)));
  // Takes the exception left by the failed set, so the calls below don't start with it pending.
  object::take_exception();
  EXPECT_EQ(show(v), "4,5,6");
  // Changes that keep the length are allowed.
  EXPECT_EQ(show(call(v, "splice", {int_value(0), int_value(1), num(9.5)}).value), "4");
  // One element out and one in keeps the length at 3, and 9.5 is stored as 9.
  EXPECT_EQ(show(v), "9,5,6");
  EXPECT_EQ(call(v, "reverse").value, v);
  EXPECT_EQ(call(v, "sort", {int_value(kNumeric)}).value, v);
  // Reversing 9,5,6 gives 6,5,9, which the numeric sort then orders.
  EXPECT_EQ(show(v), "5,6,9");
  // Without arguments splice removes nothing, so the fixed flag doesn't stop it.
  EXPECT_EQ(show(call(v, "splice").value), "");
  // Undefined coerces to false, which lifts the restriction, and the push then brings the length
  // to 4.
  ASSERT_TRUE(set(v, "fixed", abi::kUndefined));
  EXPECT_TRUE(gives_text(call(v, "push", {int_value(1)}), "4"));
  // new Vector.<T>(length, fixed)
  const Value f = make_vector(of_int, {int_value(2), abi::kTrue});
  EXPECT_TRUE(gives_text(get(f, "fixed"), "true"));
  EXPECT_TRUE(throws_error(call(f, "push", {one}), ErrorKind::kRange, kFixed));
}

TEST_F(VectorTest, ElementsAreCoercedOnEveryWayIn) {
  AsClass* of_int = vector_classes().of_int;
  AsClass* of_bool = specialize_vector(object::builtin_classes().boolean);
  AsClass* of_string = specialize_vector(object::builtin_classes().string);
  const Value v = make_vector(of_int);
  EXPECT_TRUE(gives_text(call(v, "push", {num(1.7), str("5")}), "2"));
  EXPECT_TRUE(gives_text(call(v, "unshift", {str("-3.9")}), "3"));
  EXPECT_TRUE(gives_text(call(v, "insertAt", {int_value(1), abi::kTrue}), "undefined"));
  EXPECT_EQ(show(call(v, "splice", {int_value(4), int_value(0), str("x"), num(8.2)}).value), "");
  // push leaves 1,5, unshift puts -3 in front, and insertAt stores true as 1 at index 1. The
  // splice at 4 then adds 0 for "x" and 8 for 8.2. Fractions are cut toward zero, so "-3.9"
  // becomes -3.
  EXPECT_EQ(show(v), "-3,1,1,5,0,8");
  // A double 5 would show the same text, so the stored representation is checked as well.
  for (std::uint64_t i = 0; i < 6; ++i) EXPECT_TRUE(abi::is_int(object::as_object(v)->payload.vector.elements.data[i]));

  const Value b = make_vector(of_bool);
  (void)call(b, "push", {str(""), str("a"), int_value(0), plain_object()});
  EXPECT_EQ(show(b), "false,true,false,true");

  // map results take the element kind; filter keeps the elements.
  const Value texts = function_of<0>([](Value, const Value* argv, std::uint64_t) {
    // argv[1] is the element's index, so the callback returns "7" first and "seven" second, which
    // become 7 and 0 in the int result.
    return object::native_value(abi::as_int(argv[1]) == 0 ? str("7") : str("seven"));
  });
  const NativeResult mapped = call(vector_of(of_int, {int_value(1), int_value(2)}), "map", {texts});
  EXPECT_EQ(show(mapped.value), "7,0");
  EXPECT_EQ(object::as_object(mapped.value)->cls, of_int);

  // concat coerces what it appends; an Array argument is refused.
  const Value s = vector_of(of_string, {str("3"), str("x")});
  // The last argument is a vector of length 1 holding the default 0, not the element 1. The result
  // is therefore 1, then 3 and 0 from the strings "3" and "x", then that 0.
  const NativeResult joined = call(vector_of(of_int, {int_value(1)}), "concat", {s, make_vector(of_int, {int_value(1)})});
  EXPECT_EQ(show(joined.value), "1,3,0,0");
  EXPECT_EQ(object::as_object(joined.value)->cls, of_int);
  EXPECT_TRUE(throws_error(call(v, "concat", {arr({int_value(1)})}), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not a Vector."));

  // The class called as a function copies and coerces an Array or Vector.
  const Value from = object::call_value(object::object_value(of_int->class_object), abi::kUndefined,
                                        std::vector<Value>{arr({num(1.5), str("2")})}.data(), 1)
                         .value;
  EXPECT_EQ(show(from), "1,2");
  const Value null_arg = abi::kNull;
  EXPECT_TRUE(throws_error(object::call_value(object::object_value(of_int->class_object), abi::kUndefined, &null_arg, 1),
                           ErrorKind::kType, "Error #1034: Type Coercion failed: not an Array."));

  // A throwing coercion stores nothing.
  const Value boom = probe<1>([](Value, const Value*, std::uint64_t) { return throw_boom(); });
  // The good value comes before the throwing one, so a method that stored while still coercing
  // would leave a stray 1 behind.
  for (const char* m : {"push", "unshift"}) {
    EXPECT_TRUE(throws_error(call(v, m, {int_value(1), boom}), ErrorKind::kError, "boom")) << m;
  }
  // New elements must be coerced before the old one is removed, or the failed call would lose it.
  EXPECT_TRUE(throws_error(call(v, "splice", {int_value(0), int_value(1), boom}), ErrorKind::kError, "boom"));
  EXPECT_EQ(show(v), "-3,1,1,5,0,8");
}

// Each row gives the result and then the receiver afterwards, always starting from 1,2,3. A
// missing splice count removes everything to the end, but an undefined one removes nothing.
// lastIndexOf from -2 starts at index 1 and so misses the 3 at index 2.
TEST_F(VectorTest, MethodTable) {
  struct Row {
    const char* method;
    std::vector<Value> args;
    const char* result;
    const char* after;
  };
  const Value u = abi::kUndefined;
  const std::vector<Row> rows = {
      {"removeAt", {int_value(-1)}, "3", "1,2"},
      {"removeAt", {int_value(0)}, "1", "2,3"},
      {"pop", {}, "3", "1,2"},
      {"shift", {}, "1", "2,3"},
      {"slice", {int_value(-2)}, "2,3", "1,2,3"},
      {"slice", {int_value(2), int_value(1)}, "", "1,2,3"},
      {"splice", {int_value(1)}, "2,3", "1"},
      {"splice", {int_value(1), u}, "", "1,2,3"},
      {"join", {str("-")}, "1-2-3", "1,2,3"},
      {"join", {u}, "1,2,3", "1,2,3"},
      {"toString", {}, "1,2,3", "1,2,3"},
      {"indexOf", {num(2)}, "1", "1,2,3"},
      {"indexOf", {int_value(1), int_value(1)}, "-1", "1,2,3"},
      {"lastIndexOf", {int_value(3), int_value(-2)}, "-1", "1,2,3"},
      {"lastIndexOf", {int_value(1)}, "0", "1,2,3"},
      {"reverse", {}, "3,2,1", "3,2,1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.method);
    const Value v = vector_of(vector_classes().of_int, {int_value(1), int_value(2), int_value(3)});
    const NativeResult got = call_with(v, r.method, r.args);
    ASSERT_EQ(got.threw & 1, 0u);
    const bool is_vector = abi::is_object(got.value) && object::as_object(got.value)->kind == abi::ObjectKind::kVector;
    // Vector results are shown by their elements and others by their text, so "" can mean an empty
    // vector.
    EXPECT_EQ(is_vector ? show(got.value) : text(got.value), r.result);
    if (is_vector) {
      EXPECT_EQ(object::as_object(got.value)->cls, vector_classes().of_int);
    }
    EXPECT_EQ(show(v), r.after);
  }
  const Value v = vector_of(vector_classes().of_int, {int_value(1), int_value(2), int_value(3)});
  EXPECT_TRUE(throws_error(call(v, "removeAt", {int_value(3)}), ErrorKind::kRange,
                           "Error #1125: The index 3 is out of range 3."));
  // A missing index counts as 0, which is already out of range in an empty vector.
  EXPECT_TRUE(throws_error(call(make_vector(vector_classes().of_int), "removeAt", {}), ErrorKind::kRange,
                           "Error #1125: The index 0 is out of range 0."));
  EXPECT_TRUE(gives_text(call(make_vector(vector_classes().of_any), "toString"), ""));
  EXPECT_TRUE(gives_text(get(v, "length"), "3"));
  EXPECT_TRUE(gives_text(call(v, "every", {function_of<0>([](Value, const Value* argv, std::uint64_t) {
                                return object::native_value(abi::box_boolean(abi::as_int(argv[0]) > 0));
                              })}),
                         "true"));
  AsClass* vector = object::builtin_classes().vector;
  for (const char* m : {"push", "join", "map", "indexOf", "sort", "length"}) {
    // Runs the Vector members on an Array receiver. They must check the kind of object before
    // using its payload, the length getter included.
    EXPECT_TRUE(throws_error(invoke(vector, m, arr({}), {}), ErrorKind::kType,
                             "Error #1034: Type Coercion failed: not a Vector."))
        << m;
  }
}

}  // namespace
}  // namespace orv::builtins::testing
