/*
 * Drives the Array natives as a script would, by construction, class calls and property calls, and
 * compares the outcome as text. The render helpers turn a returned value or a thrown error into a
 * string, while show lists what the receiver holds afterwards, so a test can check result and side
 * effect apart. Hooks from the fixtures let a C++ lambda run inside a native, during argument
 * conversion or as a callback, where it changes the array or throws. That pins the order in which
 * a native converts, reads and writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/builtins/array_fixtures.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/object/calls.h"
#include "runtime/object/props.h"

namespace orv::builtins::testing {
namespace {

using ArrayTest = BuiltinsTest;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An Array or Vector as "[elements]", undefined as "u", anything else by its text.
std::string render(Value v) {
  // Comes first so that undefined shows as "u" and cannot be confused with a string of the same
  // text.
  if (abi::is_undefined(v)) return "u";
  if (abi::is_object(v)) {
    const abi::ObjectKind k = object::as_object(v)->kind;
    // Only the outermost array gets brackets. show prints nested ones by their text, so an array
    // holding [7] renders as "[7]", not "[[7]]".
    if (k == abi::ObjectKind::kArray || k == abi::ObjectKind::kVector) return "[" + show(v) + "]";
  }
  return text(v);
}

// For a throw, takes the exception and describes it, so a failed call shows up as a readable
// mismatch instead of leaving the exception behind for the next call.
std::string render(const NativeResult& r) {
  if ((r.threw & 1) != 0) {
    const Value e = object::take_exception();
    return "threw " + object::describe_thrown(e);
  }
  return render(r.value);
}

// Assigns through the property path, so the setter's own conversion and checks run. After a
// failure the caller has to take the exception.
Result<void> set_length(Value a, Value n) {
  return object::set_property(a, object::intern_str("length"), object::NamespaceSelector::of(object::NS_PUBLIC), n,
                              nullptr, false);
}

// Array(...) called as a function must give the same as new Array(...), so every row and every bad
// length goes through both.
TEST_F(ArrayTest, ConstructorAndCallHook) {
  struct Row {
    std::vector<Value> args;
    const char* expected;
  };
  const Value u = abi::kUndefined;
  // A single number is a length: 3 gives three undefined elements. A single value of another type
  // is an element, so the string "3" gives [3], and two or more arguments are elements even when
  // they are numbers.
  const std::vector<Row> rows = {
      {{int_value(3)}, "[u,u,u]"},
      {{num(2)}, "[u,u]"},
      {{str("3")}, "[3]"},
      {{int_value(3), int_value(4)}, "[3,4]"},
      {{int_value(0)}, "[]"},
      {{}, "[]"},
      {{u}, "[u]"},
      {{abi::kNull}, "[null]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    const NativeResult made = object::construct_class(object::builtin_classes().array, r.args.data(), r.args.size());
    EXPECT_EQ(render(made), r.expected);
    const NativeResult called =
        object::call_value(class_object("Array"), abi::kUndefined, r.args.data(), r.args.size());
    EXPECT_EQ(render(called), r.expected);
  }
  struct Bad {
    double d;
    const char* shown;
  };
  // Each value breaks the rule for a length differently: negative, fractional, not finite, or too
  // large. 4294967296 is 2^32, one more than an unsigned 32-bit length can hold.
  for (const Bad& b : {Bad{-1, "-1"}, Bad{2.5, "2.5"}, Bad{4294967296.0, "4294967296"}, Bad{kNaN, "NaN"},
                       Bad{kInf, "inf"}, Bad{-kInf, "-inf"}}) {
    const std::string message = std::string("Error #1005: Array index is not a positive integer (") + b.shown + ").";
    EXPECT_TRUE(throws_error(construct("Array", {num(b.d)}), ErrorKind::kRange, message));
    EXPECT_TRUE(throws_error(call_class("Array", {num(b.d)}), ErrorKind::kRange, message));
  }
}

TEST_F(ArrayTest, LengthAccessor) {
  struct Row {
    Value length;
    const char* after;
  };
  // One array serves all the rows below, each starting from what the row before left, so their
  // order matters.
  const Value a = arr({int_value(1), int_value(2), int_value(3)});
  EXPECT_TRUE(gives_text(get(a, "length"), "3"));
  // 1.9 is cut to 1 and drops two elements. Growing back to 3 gives "1,u,u": the dropped values do
  // not return. Undefined and NaN both count as 0, so the later length of 2 finds nothing but
  // undefined.
  for (const Row& r : {Row{num(1.9), "1"}, Row{int_value(3), "1,u,u"}, Row{abi::kUndefined, ""}, Row{int_value(2), "u,u"},
                       Row{num(kNaN), ""}}) {
    ASSERT_TRUE(set_length(a, r.length));
    EXPECT_EQ(show(a), r.after);
  }
  // -1 is 4294967295 elements: refused with a catchable error, the array unchanged.
  ASSERT_FALSE(set_length(a, int_value(-1)));
  const Value e = object::take_exception();
  EXPECT_EQ(text(object::get_dynamic_property(e, "message")), "Error #1000: The system is out of memory.");
  // The NaN row left the array empty, so empty is the unchanged state here.
  EXPECT_EQ(show(a), "");
}

TEST_F(ArrayTest, MethodTable) {
  // result is rendered, with brackets around an array, while after is the receiver's plain
  // listing. Both are checked, so a method that returns the right value but wrongly alters the
  // array fails.
  struct Row {
    std::vector<Value> elements;
    const char* method;
    std::vector<Value> args;
    const char* result;
    const char* after;
  };
  const Value u = abi::kUndefined;
  const Value n = abi::kNull;
  const Value a = str("a");
  const Value b = str("b");
  const Value c = str("c");
  const Value x = str("x");
  // Every row that names inner holds the same object, which lets the searches at the end of the
  // table find it by identity.
  const Value inner = arr({int_value(7)});
  // An empty Vector. concat spreads Arrays one level but adds a Vector as a single element, whose
  // text is empty.
  const Value vec = object::object_value(new_vector(vector_classes().of_int));
  // Negative positions count from the end: insertAt(-1) on two elements inserts at 1, and
  // splice(-2, 1.9, x) on three starts at 1 and removes one. Positions past the end are clamped by
  // insertAt but make removeAt do nothing. An absent argument can differ from undefined: splice(1)
  // removes the rest, splice(1, undefined) removes nothing. For lastIndexOf both mean a search
  // from the end, while -10 on three elements falls before the start and finds nothing.
  const std::vector<Row> rows = {
      {{a, b}, "push", {x, u}, "4", "a,b,x,u"},
      {{}, "push", {}, "0", ""},
      {{a, b}, "pop", {}, "b", "a"},
      {{}, "pop", {}, "u", ""},
      {{a, b}, "shift", {}, "a", "b"},
      {{}, "shift", {}, "u", ""},
      {{a, b}, "unshift", {x, c}, "4", "x,c,a,b"},
      {{a, b}, "insertAt", {int_value(-1), x}, "u", "a,x,b"},
      {{a, b}, "insertAt", {int_value(99), x}, "u", "a,b,x"},
      {{a, b}, "insertAt", {int_value(0)}, "u", "u,a,b"},
      {{a, b, c}, "removeAt", {int_value(5)}, "u", "a,b,c"},
      {{a, b, c}, "removeAt", {int_value(-1)}, "c", "a,b"},
      {{a, b, c}, "removeAt", {str("1")}, "b", "a,c"},
      {{a, b, c}, "splice", {int_value(1)}, "[b,c]", "a"},
      {{a, b, c}, "splice", {int_value(1), u}, "[]", "a,b,c"},
      {{a, b, c}, "splice", {int_value(1), int_value(-2)}, "[]", "a,b,c"},
      {{a, b, c}, "splice", {}, "[]", "a,b,c"},
      {{a, b, c}, "splice", {int_value(1), int_value(1), x, x}, "[b]", "a,x,x,c"},
      {{a, b, c}, "splice", {int_value(-2), num(1.9), x}, "[b]", "a,x,c"},
      {{a, b, c}, "splice", {int_value(0), int_value(99)}, "[a,b,c]", ""},
      {{a, b, c}, "slice", {int_value(-2)}, "[b,c]", "a,b,c"},
      {{a, b, c}, "slice", {int_value(3), int_value(1)}, "[]", "a,b,c"},
      {{a, b, c}, "slice", {int_value(1), u}, "[b,c]", "a,b,c"},
      {{a, b, c}, "slice", {num(kNaN), int_value(-1)}, "[a,b]", "a,b,c"},
      {{a}, "concat", {arr({int_value(1), int_value(2)}), int_value(3), arr({inner})}, "[a,1,2,3,7]", "a"},
      {{a}, "concat", {vec}, "[a,]", "a"},
      {{u, n, int_value(0)}, "join", {str("-")}, "--0", "u,null,0"},
      {{}, "join", {}, "", ""},
      {{u}, "join", {}, "", "u"},
      {{u, u, u}, "join", {}, ",,", "u,u,u"},
      {{a, b}, "join", {n}, "anullb", "a,b"},
      {{a, arr({int_value(1), arr({int_value(2), int_value(3)})})}, "join", {str(";")}, "a;1,2,3", "a,1,2,3"},
      {{a, u, b}, "toString", {}, "a,,b", "a,u,b"},
      {{a, u, b}, "toLocaleString", {}, "a,,b", "a,u,b"},
      {{a, b, c}, "reverse", {}, "[c,b,a]", "c,b,a"},
      {{num(kNaN)}, "indexOf", {num(kNaN)}, "-1", "NaN"},
      {{a, b, a}, "indexOf", {str("a")}, "0", "a,b,a"},
      {{a, b, a}, "indexOf", {str("a"), int_value(-1)}, "2", "a,b,a"},
      {{a, b, a}, "indexOf", {str("b"), int_value(-1)}, "-1", "a,b,a"},
      {{a, b, a}, "indexOf", {str("a"), int_value(3)}, "-1", "a,b,a"},
      {{int_value(1), num(1)}, "indexOf", {num(1.0)}, "0", "1,1"},
      {{a, b, a}, "lastIndexOf", {str("a")}, "2", "a,b,a"},
      {{a, b, a}, "lastIndexOf", {str("a"), int_value(-10)}, "-1", "a,b,a"},
      {{a, b, a}, "lastIndexOf", {str("a"), u}, "2", "a,b,a"},
      {{a, b, a}, "lastIndexOf", {str("a"), int_value(1)}, "0", "a,b,a"},
      {{a, b, a}, "lastIndexOf", {str("a"), int_value(-2)}, "0", "a,b,a"},
      {{}, "lastIndexOf", {u}, "-1", ""},
      {{inner, a}, "indexOf", {inner}, "0", "7,a"},
      {{inner, a}, "lastIndexOf", {inner, int_value(0)}, "0", "7,a"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.method) + " -> " + r.result);
    // A new array for each row, so no row sees the changes of another.
    const Value array = object::object_value(new_array(r.elements.data(), r.elements.size()));
    const NativeResult got =
        object::call_property(array, object::intern_str(r.method), object::NamespaceSelector::of(object::NS_PUBLIC),
                              r.args.data(), r.args.size(), nullptr);
    EXPECT_EQ(render(got), r.result);
    EXPECT_EQ(show(array), r.after);
  }
}

TEST_F(ArrayTest, ArgumentsAreConvertedBeforeAnyChange) {
  const Value a = arr({str("a"), str("b"), str("c")});
  // A conversion that empties the array: the index was taken against three elements, the change
  // is applied to what is left.
  const Value shrink = probe<0>([&](Value, const Value*, std::uint64_t) {
    // splice has already seen three elements when this runs. The hook empties the array and
    // answers 2, so the splice must clamp to the new length of 0 and remove nothing, not reach for
    // the old third element.
    EXPECT_TRUE(set_length(a, int_value(0)));
    return object::native_value(int_value(2));
  });
  EXPECT_EQ(render(call(a, "splice", {shrink, int_value(1)})), "[]");
  EXPECT_EQ(show(a), "");
  // The hook empties a, not this array, so removeAt simply gets index 2 for one element and
  // returns undefined.
  EXPECT_EQ(render(call(arr({int_value(1)}), "removeAt", {shrink})), "u");

  const Value boom = probe<1>([](Value, const Value*, std::uint64_t) { return throw_boom(); });
  struct Row {
    const char* method;
    std::vector<Value> args;
  };
  // The throwing argument stands first in some rows and second in others, so a method that starts
  // its change after converting only the first one is caught.
  const std::vector<Row> rows = {
      {"splice", {int_value(0), boom, str("x")}}, {"splice", {boom}},   {"insertAt", {boom, str("x")}},
      {"removeAt", {boom}},                       {"join", {boom}},     {"slice", {int_value(0), boom}},
      {"lastIndexOf", {str("a"), boom}},          {"indexOf", {str("a"), boom}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.method);
    const Value b = arr({str("a"), str("b")});
    const NativeResult got =
        object::call_property(b, object::intern_str(r.method), object::NamespaceSelector::of(object::NS_PUBLIC),
                              r.args.data(), r.args.size(), nullptr);
    EXPECT_TRUE(throws_error(got, ErrorKind::kError, "boom"));
    // The throw must leave the elements as they were, which holds only if all the conversions come
    // before the first write.
    EXPECT_EQ(show(b), "a,b");
  }
  // The separator is converted before the elements are read.
  const Value c = arr({str("a"), str("b")});
  // Converting the separator appends "z". Its presence in the joined text shows that the length
  // and elements were read afterwards.
  const Value sep = probe<2>([&](Value, const Value*, std::uint64_t) {
    EXPECT_TRUE(gives_text(call(c, "push", {str("z")}), "3"));
    return object::native_value(str("+"));
  });
  EXPECT_TRUE(gives_text(call(c, "join", {sep}), "a+b+z"));
}

TEST_F(ArrayTest, IterationReadsTheLengthEachStep) {
  const Value a = arr({int_value(1), int_value(2), int_value(3)});
  std::string log;
  // Each number given to function_of selects one static slot, and using it again would replace the
  // hook of the earlier function. That is why every function in this test has its own.
  const Value pusher = function_of<0>([&](Value self, const Value* argv, std::uint64_t argc) {
    EXPECT_EQ(argc, 3u);
    EXPECT_EQ(argv[2], a);
    EXPECT_TRUE(abi::is_null(self));
    log += text(argv[0]) + "@" + text(argv[1]) + " ";
    const double v = abi::number_of(argv[0]);
    if (v < 3) {
      // Pushes only for the values 1 and 2, which appends 11 and 12 and lets the loop end. At
      // index 0 the new length is 4 and at index 1 it is 5, hence the index plus 4.
      EXPECT_TRUE(gives_text(call(a, "push", {num(v + 10)}), std::to_string(abi::as_int(argv[1]) + 4)));
    }
    return object::native_value(abi::kTrue);
  });
  EXPECT_TRUE(gives_text(call(a, "every", {pusher, abi::kNull}), "true"));
  // Five visits for an array that began with three elements: the appended ones are visited too.
  EXPECT_EQ(log, "1@0 2@1 3@2 11@3 12@4 ");

  // A callback that removes elements ends the loop early.
  log.clear();
  const Value b = arr({int_value(1), int_value(2), int_value(3), int_value(4)});
  const Value popper = function_of<1>([&](Value, const Value* argv, std::uint64_t) {
    // After the first visit the length is 3, after the second it is 2. The next index is 2, so the
    // loop ends with 3 and 4 never visited.
    log += text(argv[0]) + " ";
    (void)call(b, "pop");
    return object::native_value(abi::kUndefined);
  });
  EXPECT_EQ(render(call(b, "forEach", {popper})), "u");
  EXPECT_EQ(log, "1 2 ");

  const Value above2 = function_of<2>([](Value, const Value* argv, std::uint64_t) {
    return object::native_value(abi::box_boolean(abi::number_of(argv[0]) > 2));
  });
  const Value doubled = function_of<3>([](Value, const Value* argv, std::uint64_t) {
    return object::native_value(num(abi::number_of(argv[0]) * 2));
  });
  const Value c = arr({int_value(1), int_value(3), int_value(2), int_value(4)});
  EXPECT_EQ(render(call(c, "some", {above2})), "true");
  EXPECT_EQ(render(call(c, "every", {above2})), "false");
  EXPECT_EQ(render(call(c, "filter", {above2})), "[3,4]");
  EXPECT_EQ(render(call(c, "map", {doubled})), "[2,6,4,8]");
  // With no elements the callback has no say: every is true and some is false.
  EXPECT_EQ(render(call(arr({}), "every", {above2})), "true");
  EXPECT_EQ(render(call(arr({}), "some", {above2})), "false");
  const Value empty = arr({});
  const NativeResult mapped = call(empty, "map", {doubled});
  EXPECT_EQ(render(mapped), "[]");
  // Even an empty map returns a new array, not the receiver.
  EXPECT_NE(mapped.value, empty);

  // A throw ends the method and drops the partial result.
  int calls = 0;
  // Throws on its second call. The count staying at 2 shows that map did not go on to the
  // remaining elements.
  const Value second_throws = function_of<4>([&](Value, const Value*, std::uint64_t) {
    return ++calls == 2 ? throw_boom() : object::native_value(abi::kTrue);
  });
  EXPECT_TRUE(throws_error(call(c, "map", {second_throws}), ErrorKind::kError, "boom"));
  EXPECT_EQ(calls, 2);
  const NativeResult not_callable = call(c, "forEach", {int_value(5)});
  // Makes sure that something was thrown before render is asked to describe it. Only the error
  // number is checked below, not the whole message.
  ASSERT_EQ(not_callable.threw & 1, 1u);
  EXPECT_NE(render(not_callable).find("Error #1006"), std::string::npos);
  // None of the calls on c above may have changed it, including the two that threw.
  EXPECT_EQ(show(c), "1,3,2,4");
}

// Uses invoke, which takes the native from Array's own table, because an ordinary property call on
// a string or null would not reach it.
TEST_F(ArrayTest, ReceiverMustBeAnArrayOrVector) {
  AsClass* array = object::builtin_classes().array;
  const char* kNotAnArray = "Error #1034: Type Coercion failed: not an Array.";
  for (const Value receiver : {str("abc"), abi::kNull, int_value(1), plain_object()}) {
    // No arguments are passed, so every and map lack a callback as well. The receiver error must
    // still be the one reported, which means the receiver is checked first.
    for (const char* m : {"push", "pop", "join", "slice", "indexOf", "every", "map", "sort", "sortOn", "reverse"}) {
      EXPECT_TRUE(throws_error(invoke(array, m, receiver, {}), ErrorKind::kType, kNotAnArray)) << m;
    }
  }
  // A Vector's elements serve too.
  const Value v = object::object_value(new_vector(vector_classes().of_int));
  EXPECT_EQ(render(invoke(array, "push", v, {int_value(4), int_value(5)})), "2");
  EXPECT_EQ(render(invoke(array, "join", v, {str("+")})), "4+5");
}

// Guards against members that are declared but still bound to the placeholder native.
TEST_F(ArrayTest, NoMemberLeftUnimplemented) {
  EXPECT_EQ(still_not_implemented(object::builtin_classes().array), std::vector<std::string>{});
  EXPECT_EQ(still_not_implemented(object::builtin_classes().vector), std::vector<std::string>{});
  // Covers Vector types that exist as ready classes and one specialised on demand, since each has
  // a trait table that needs the real natives.
  for (AsClass* v : {vector_classes().of_int, vector_classes().of_any, specialize_vector(object::builtin_classes().string)}) {
    for (const char* m : {"push", "sort", "length", "fixed", "concat"}) {
      const object::Trait* t = object::trait_table_lookup(v->instance_traits, object::intern_str(m),
                                                          object::NamespaceSelector::of(object::NS_PUBLIC));
      ASSERT_NE(t, nullptr) << m;
      // Compares code addresses, so nothing has to be called to tell a real native from the
      // placeholder.
      EXPECT_NE(t->method.code, reinterpret_cast<const void*>(&native_not_implemented)) << v->qualified_name << m;
    }
  }
}

}  // namespace
}  // namespace orv::builtins::testing
