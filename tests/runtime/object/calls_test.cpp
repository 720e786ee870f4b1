/*
 * Drives calls, construction and conversion to primitives with small native functions in place of
 * script methods. A native is wrapped as a method ref, then stored in a class's traits, set as its
 * constructor or turned into a Function object; results come back as a value with a threw flag. A
 * throw also leaves an exception pending in shared state, so the tests take it before going on to
 * a step that must start without one. Two natives work with file-level variables that a test has
 * to set first. The last test stands apart and checks the text of the native profile report.
 */
#include "runtime/object/calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/core_classes_fixture.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/invoke.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::object {
namespace {

using abi::box_int;
using abi::kNull;
using abi::kUndefined;

const NamespaceSelector kPublic = NamespaceSelector::of(NS_PUBLIC);

// Equal text gives the same interned string, so a name made here matches the key that a trait or
// property was stored under.
AsString* atom(const char* s) { return intern_str(s); }

// Taking the exception also clears it. Each expected throw is therefore used up here, and a later
// check that nothing is pending starts from a clear state.
std::string pending_message() {
  EXPECT_TRUE(exception_pending());
  return to_utf8(as_string(get_dynamic_property(take_exception(), "message")));
}

// The cast drops the function's type, so kind is what records that the code pointer has the
// NativeFn signature. The length counts the four letters of the name without the terminator.
MethodRef native_ref(abi::NativeFn fn) {
  MethodRef m;
  m.kind = MethodKind::kNative;
  m.code = reinterpret_cast<const void*>(fn);
  m.native_name = "test";
  m.native_name_length = 4;
  return m;
}

// Answers the receiver's first argument plus 100, or 100 without one.
NativeResult plus_hundred(Value, const Value* argv, std::uint64_t argc) {
  // The count is tested before argv is read because several tests pass a null argv with a count of
  // zero. With a boxed 3 the answer is 103.
  return {0, box_int(100 + (argc > 0 ? abi::as_int(argv[0]) : 0))};
}
// Handing back the receiver shows a test which object the call used as this.
NativeResult answer_receiver(Value receiver, const Value*, std::uint64_t) { return {0, receiver}; }
NativeResult throws_range(Value, const Value*, std::uint64_t) {
  // A throw has two halves: throw_error leaves the exception pending, and the returned result
  // carries the flag that tells the caller to look for it.
  throw_error(ErrorKind::kRange, "boom");
  return native_threw();
}
NativeResult answer_text(Value, const Value*, std::uint64_t) { return {0, string_value(intern_str("text"))}; }

// A toString that rewrites the second element of the array it sits in.
AsObject* g_rewritten = nullptr;
// Runs while element 0 is being turned into text, so a join that read the live array would then
// see "changed" in element 1. The global must already point to an array with at least two
// elements.
NativeResult rewrite_neighbour(Value, const Value*, std::uint64_t) {
  g_rewritten->payload.array.data[1] = string_value(intern_str("changed"));
  return {0, string_value(intern_str("a"))};
}
// As a valueOf this answers the object itself, which is not a primitive, so the conversion has to
// go on to its next step.
NativeResult answer_object(Value receiver, const Value*, std::uint64_t) { return {0, receiver}; }
NativeResult hook_answers_seven(Value, const Value*, std::uint64_t) { return {0, box_int(7)}; }

// Counts over the whole process, so a test sets it to zero before the construction it measures.
int constructor_calls = 0;
// The mark is left on the receiver because the return value is undefined; a test reads it from the
// constructed object to see that the constructor ran on that very object.
NativeResult count_and_mark(Value receiver, const Value*, std::uint64_t) {
  ++constructor_calls;
  set_dynamic_property(as_object(receiver), atom("built"), abi::kTrue);
  return {0, kUndefined};
}

// An unbound function leaves this to the caller, while a bound one carries its receiver with it.
// The core classes must be installed first, since the Function class is read from the builtin
// table.
Value function_of(MethodRef m, bool bound = false, Value receiver = kUndefined) {
  ObjectPayload p;
  p.function.bound = bound ? 1 : 0;
  p.function.receiver = receiver;
  p.function.method = m;
  return object_value(new_object(builtin_classes().function, {}, ObjectKind::kFunction, p));
}

AsClass* game_class(const char* name, AsClass* super = nullptr) {
  // Comes first because the default superclass is read from the table that this call fills.
  testing::install_core_classes();
  // The class gets a short name and a qualified one. Error texts print the qualified form, as in
  // "game::Plain.nope".
  AsClass* c = new_class(atom(name), std::string("game::") + name, super ? super : builtin_classes().object);
  c->has_class_index = true;
  make_class_object(c);
  return c;
}

// Fills the slots from the class's defaults and runs no constructor. Slots added to the class
// later are not in an instance made earlier, so the traits must be complete first.
AsObject* instance(AsClass* c) { return new_object(c, c->instance_traits.slot_defaults, ObjectKind::kPlain); }

TEST(Calls, MethodSlotAndDynamicCallees) {
  AsClass* c = game_class("Callee");
  TraitTable& t = c->instance_traits;
  // Defaults and kinds run in parallel, one entry for each slot; the trait f below refers to index
  // 0 of both.
  t.slot_defaults = {kUndefined};
  t.slot_kinds = {0};
  trait_table_set(t, atom("m"), NS_PUBLIC, Trait::of_method(native_ref(&plus_hundred)));
  trait_table_set(t, atom("f"), NS_PUBLIC, Trait::slot(0, CoercionKind::kAny, false));
  AsObject* o = instance(c);
  o->slots[0] = function_of(native_ref(&answer_receiver));
  c->sealed = 0;
  // The bound receiver is 5 and not the object, so the answer tells whether the call kept the
  // closure's receiver or replaced it with o.
  set_dynamic_property(o, atom("d"), function_of(native_ref(&answer_receiver), true, box_int(5)));

  const Value arg = box_int(3);
  NativeResult r = call_property(object_value(o), atom("m"), kPublic, &arg, 1, nullptr);
  EXPECT_EQ(r.threw, 0u);
  EXPECT_EQ(r.value, box_int(103));
  // A slot's function runs with the receiver as this.
  r = call_property(object_value(o), atom("f"), kPublic, nullptr, 0, nullptr);
  EXPECT_EQ(r.value, object_value(o));
  // A bound closure keeps its own receiver.
  r = call_property(object_value(o), atom("d"), kPublic, nullptr, 0, nullptr);
  EXPECT_EQ(r.value, box_int(5));
  // Reading a method twice gives two closures; calling it made none.
  const auto a = get_property(object_value(o), atom("m"), kPublic, nullptr);
  const auto b = get_property(object_value(o), atom("m"), kPublic, nullptr);
  // The two values differ because each read allocates a closure, but strict equality compares
  // bound closures by receiver and method.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(strict_equals(*a, *b));
}

TEST(Calls, NotAFunctionTextsByReceiverType) {
  AsClass* c = game_class("Plain");
  const struct {
    Value receiver;
    const char* message;
  } cases[] = {
      {box_int(1), "Error #1006: number.nope is not a function."},
      {abi::box_number(1.5), "Error #1006: number.nope is not a function."},
      {abi::kTrue, "Error #1006: boolean.nope is not a function."},
      {string_value(atom("s")), "Error #1006: string.nope is not a function."},
      {object_value(instance(c)), "Error #1006: game::Plain.nope is not a function."},
      {object_value(new_object(nullptr, {}, ObjectKind::kPlain)), "Error #1006: object.nope is not a function."},
  };
  // Ints and doubles are both reported as number, and an object without a class as plain object.
  // Each round takes its exception, so the next one starts with none pending.
  for (const auto& k : cases) {
    const NativeResult r = call_property(k.receiver, atom("nope"), kPublic, nullptr, 0, nullptr);
    EXPECT_EQ(r.threw, 1u);
    EXPECT_EQ(pending_message(), k.message);
  }
  // A null receiver fails before any lookup, hence error 1009 with the property name and not 1006.
  EXPECT_EQ(call_property(kNull, atom("x"), kPublic, nullptr, 0, nullptr).threw, 1u);
  EXPECT_EQ(pending_message(), "Error #1009: Cannot access a property or method of a null object reference (x)");
  // A bare value has no property name to report, so the message shows the value's own text.
  EXPECT_EQ(call_value(box_int(4), kUndefined, nullptr, 0).threw, 1u);
  EXPECT_EQ(pending_message(), "Error #1006: value is not a function (4).");
}

TEST(Calls, ClassCalledAsAFunctionCoerces) {
  AsClass* base = game_class("HookBase");
  base->call_hook = &hook_answers_seven;
  AsClass* sub = game_class("HookSub", base);
  // Without a hook of its own the class must fall back to coercion. If the base's hook were used,
  // every row below would answer 7.
  sub->call_hook = nullptr;
  const Value base_object = object_value(base->class_object);
  const Value sub_object = object_value(sub->class_object);
  const Value mine = object_value(instance(sub));
  const Value other = object_value(instance(game_class("Other")));

  EXPECT_EQ(call_value(base_object, kUndefined, nullptr, 0).value, box_int(7));
  // The superclass's hook is not the subclass's.
  const struct {
    Value arg;
    bool threw;
    Value result;
  } cases[] = {{mine, false, mine}, {kUndefined, false, kNull}, {kNull, false, kNull}, {other, true, kUndefined}};
  // An instance passes through unchanged, and undefined and null both become null. The failing row
  // stands last so that its exception is still pending for the message check after the loop.
  for (const auto& k : cases) {
    const NativeResult r = call_value(sub_object, kUndefined, &k.arg, 1);
    EXPECT_EQ(r.threw != 0, k.threw);
    if (!k.threw) {
      EXPECT_EQ(r.value, k.result);
    }
  }
  EXPECT_EQ(pending_message(), "Error #1034: Type Coercion failed: cannot convert [object game::Other] to game::HookSub.");
  // Either argument alone would coerce, so only the count can cause this failure.
  const Value two[2] = {mine, mine};
  EXPECT_EQ(call_value(sub_object, kUndefined, two, 2).threw, 1u);
  EXPECT_EQ(pending_message(), "Error #1112: Argument count mismatch on class coercion");
  // Object takes anything as it is.
  const Value n = box_int(3);
  EXPECT_EQ(call_value(object_value(builtin_classes().object->class_object), kUndefined, &n, 1).value, n);
}

TEST(Calls, Construction) {
  AsClass* abstract = game_class("Shape");
  abstract->is_abstract = 1;
  EXPECT_EQ(construct_class(abstract, nullptr, 0).threw, 1u);
  EXPECT_EQ(pending_message(), "Error #1001: game::Shape cannot be instantiated");

  AsClass* base = game_class("Built");
  // The subclass sets no constructor, so construction has to reach this one through the
  // superclass, while the new object still has the subclass as its class.
  base->native_constructor = &count_and_mark;
  AsClass* sub = game_class("BuiltSub", base);
  constructor_calls = 0;
  const NativeResult r = construct_value(object_value(sub->class_object), nullptr, 0);
  ASSERT_EQ(r.threw, 0u);
  EXPECT_EQ(as_object(r.value)->cls, sub);
  EXPECT_EQ(get_dynamic_property(r.value, "built"), abi::kTrue);
  EXPECT_EQ(constructor_calls, 1);

  // The nearest constructor wins, and its throw is the construction's.
  sub->constructor = native_ref(&throws_range);
  constructor_calls = 0;
  EXPECT_EQ(construct_class(sub, nullptr, 0).threw, 1u);
  // Zero shows that the base constructor did not run in addition to the subclass's own.
  EXPECT_EQ(constructor_calls, 0);
  EXPECT_EQ(pending_message(), "boom");

  // A Function constructs a plain Object unless it answers an object itself.
  const NativeResult f = construct_value(function_of(native_ref(&plus_hundred)), nullptr, 0);
  // The function answers 100, which is a primitive, so that answer is dropped and the fresh Object
  // is the result.
  EXPECT_EQ(as_object(f.value)->cls, builtin_classes().object);
  EXPECT_EQ(construct_value(string_value(atom("s")), nullptr, 0).threw, 1u);
  EXPECT_EQ(pending_message(), "Error #1007: Instantiation attempted on a non-constructor (s).");

  MethodRef abstract_method;
  abstract_method.kind = MethodKind::kNoCode;
  abstract_method.method_index = 12;
  // A method without code is reported by its index, here 12, because the ref carries no name.
  EXPECT_EQ(invoke_method(abstract_method, kUndefined, nullptr, 0).threw, 1u);
  EXPECT_EQ(pending_message(), "Error #1001: method 12 is abstract");
}

TEST(Conversions, ToPrimitiveHintOrder) {
  AsClass* c = game_class("Prim");
  c->sealed = 0;
  AsObject* o = instance(c);
  // One method throws and the other answers text, so the outcome shows which was asked first.
  set_dynamic_property(o, atom("valueOf"), function_of(native_ref(&throws_range)));
  set_dynamic_property(o, atom("toString"), function_of(native_ref(&answer_text)));
  const Value v = object_value(o);

  // An empty result means that an exception is pending. The number hint asks valueOf first, and
  // its throw ends the conversion without trying toString.
  EXPECT_FALSE(to_number(v).has_value());
  EXPECT_EQ(pending_message(), "boom");
  // String hint asks toString first and never reaches the throwing valueOf.
  const auto s = to_string(v);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(to_utf8(*s), "text");
  EXPECT_FALSE(exception_pending());
  // Comparing an object with an int converts the object, so equality needs a third outcome for a
  // conversion that threw. The exception is then taken so that it does not leak into the next
  // checks.
  EXPECT_EQ(loose_equals(v, box_int(1)), abi::EqualityResult::kThrew);
  take_exception();

  // A valueOf answering an object moves on to toString; a non-callable one is skipped.
  set_dynamic_property(o, atom("valueOf"), function_of(native_ref(&answer_object)));
  EXPECT_EQ(to_utf8(as_string(*to_primitive(v, PrimitiveHint::kNumber))), "text");
  // Non-callable ones on an object of a class without a superclass, so that no inherited trait
  // answers in their place: the Object class this process holds may be the builtins' one, whose
  // toString native a test of the builtins installed before this test.
  AsClass* bare_class = new_class(atom("Bare"), "game::Bare", nullptr);
  bare_class->sealed = 0;
  make_class_object(bare_class);
  AsObject* bare = instance(bare_class);
  set_dynamic_property(bare, atom("valueOf"), box_int(3));
  set_dynamic_property(bare, atom("toString"), box_int(4));
  // With neither method callable the conversion falls back to the default text and does not throw.
  EXPECT_EQ(to_utf8(as_string(*to_primitive(object_value(bare), PrimitiveHint::kNone))), "[object Object]");
  set_dynamic_property(bare, atom("toString"), function_of(native_ref(&answer_text)));
  EXPECT_EQ(to_utf8(as_string(*to_primitive(object_value(bare), PrimitiveHint::kNone))), "text");

  set_dynamic_property(o, atom("valueOf"), function_of(native_ref(&plus_hundred)));
  // Called without arguments, valueOf answers 100. That equals the int directly, and the string
  // "100" after the string has been turned into a number.
  EXPECT_EQ(loose_equals(v, box_int(100)), abi::EqualityResult::kTrue);
  EXPECT_EQ(loose_equals(v, string_value(atom("100"))), abi::EqualityResult::kTrue);
  EXPECT_EQ(to_utf8(*to_string(object_value(testing::new_vector(CoercionKind::kInt, false, 2)))), "0,0");

  // An array joins a snapshot of its elements.
  AsObject* arr = testing::new_array(2);
  AsObject* first = instance(c);
  set_dynamic_property(first, atom("toString"), function_of(native_ref(&rewrite_neighbour)));
  arr->payload.array.data[0] = object_value(first);
  arr->payload.array.data[1] = string_value(intern_str("b"));
  // Must be set before the conversion starts, because the first element's toString writes through
  // it. Reading the array live would give "a,changed".
  g_rewritten = arr;
  EXPECT_EQ(to_utf8(*to_string(object_value(arr))), "a,b");

  AsObject* array = testing::new_array(3);
  array->payload.array.data[0] = box_int(1);
  array->payload.array.data[1] = kNull;
  array->payload.array.data[2] = string_value(atom("x"));
  // A null element joins as empty text, although null converted by itself gives "null".
  EXPECT_EQ(to_utf8(*to_string(object_value(array))), "1,,x");
}

TEST(NativeProfile, ReportOrderAndLimit) {
  std::vector<NativeProfileEntry> entries;
  // Entry 3 has the one large total and must move to the front; the other 29 tie at 1.0.
  for (int i = 0; i < 30; ++i) entries.push_back({"n" + std::to_string(i), i == 3 ? 50.0 : 1.0, 2});
  const std::string text = format_native_profile(entries);
  std::vector<std::string> lines;
  // Collects only text that ends in a newline, so the line count also checks that the last line is
  // terminated.
  for (std::size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(text.substr(p, q - p));
  ASSERT_EQ(lines.size(), 25u);
  // The name is padded to 40 characters, two for "n3" and 38 spaces, and the time has one decimal.
  EXPECT_EQ(lines[0], "  n3" + std::string(38, ' ') + "      50.0 ms         2 calls");
  EXPECT_EQ(lines[1].substr(0, 5), "  n0 ");  // equal totals keep their order
  // After n3 come n0 to n2 and n4 to n24, which makes 25 lines; n25 to n29 are cut off.
  EXPECT_EQ(lines[24].substr(0, 6), "  n24 ");
}

}  // namespace
}  // namespace orv::object
