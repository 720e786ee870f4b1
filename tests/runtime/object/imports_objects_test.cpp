// Object-making, rest-argument, exception and constant entries.

#include <gtest/gtest.h>

#include <vector>

#include "runtime/object/abc_runtime.h"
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

// A native reports failure in two steps that belong together: throw_error fills the pending slot,
// and the returned result tells the caller to look there.
NativeResult to_string_throws(Value, const Value*, std::uint64_t) {
  throw_error(ErrorKind::kError, "no text");
  return native_threw();
}

// Copies the elements out so that whole arrays can be compared by value.
std::vector<Value> elements(Value array) {
  const ElementsPayload& e = as_object(array)->payload.array;
  return {e.data, e.data + e.length};
}

class ImportObjects : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_imports_abc(); }
};

TEST_F(ImportObjects, ObjectsAndArraysFromOperands) {
  const Value pairs[] = {text("a"), abi::box_int(1), abi::box_int(2), abi::box_int(2), text("a"), abi::box_int(3)};
  // The operands lie flat as name, value, name, value, and the count is in pairs: 3 stands for six
  // words. Names are converted to strings, so the int 2 becomes "2". The second "a" replaces the
  // value 1 with 3 and keeps its first position.
  const Value o = rt_new_object(reinterpret_cast<Word>(pairs), 3);
  const AsObject* obj = as_object(o);
  EXPECT_EQ(obj->cls, builtin_classes().object);
  EXPECT_EQ(obj->kind, ObjectKind::kPlain);
  ASSERT_NE(obj->dynamic, nullptr);
  ASSERT_EQ(obj->dynamic->size(), 2u);  // the repeated name overwrote in place
  EXPECT_EQ(to_utf8(obj->dynamic->names[1]), "2");
  EXPECT_EQ(obj->dynamic->values[0], abi::box_int(3));
  EXPECT_EQ(obj->dynamic->names[0]->interned, 1);

  // Turning this object into a property name calls its own toString, which throws. The entry then
  // returns the marker and leaves that error pending, so the caller sees the original message.
  AsObject* bad_name = new_object(builtin_classes().object, {}, ObjectKind::kPlain);
  ObjectPayload fp;
  fp.function.method.kind = MethodKind::kNative;
  fp.function.method.code = reinterpret_cast<const void*>(&to_string_throws);
  set_dynamic_property(bad_name, intern_str("toString"),
                       object_value(new_object(builtin_classes().function, {}, ObjectKind::kFunction, fp)));
  const Value bad[] = {object_value(bad_name), abi::kNull};
  EXPECT_EQ(rt_new_object(reinterpret_cast<Word>(bad), 1), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "no text");

  const Value values[] = {abi::box_int(1), text("x"), abi::kNull};
  const Value a = rt_new_array(reinterpret_cast<Word>(values), 3);
  EXPECT_EQ(as_object(a)->kind, ObjectKind::kArray);
  EXPECT_EQ(as_object(a)->cls, builtin_classes().array);
  EXPECT_EQ(elements(a), (std::vector<Value>(values, values + 3)));
  // With a count of 0 the address may be 0 as well.
  EXPECT_TRUE(elements(rt_new_array(0, 0)).empty());
}

// The result holds the arguments from position declared onwards: 5 passed and 2 declared leave
// args[2] to args[4]. With 1 passed and 2 declared the plain difference would be below zero, and
// the result has to be empty.
TEST_F(ImportObjects, RestArguments) {
  const Value args[] = {abi::box_int(0), abi::box_int(1), abi::box_int(2), abi::box_int(3), abi::box_int(4)};
  const Word argv = reinterpret_cast<Word>(args);
  struct Case { Word argc, declared; std::vector<Value> expected; };
  const Case cases[] = {
      {5, 2, {args[2], args[3], args[4]}}, {1, 2, {}}, {0, 0, {}}, {5, 0, {args, args + 5}}, {5, 5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(elements(rt_rest_args(c.argc, argv, c.declared)), c.expected) << c.argc;
}

TEST_F(ImportObjects, ClosuresGetOneScopeNodePerScopeValue) {
  AsObject* enclosing = new_scope_node(text("global"), nullptr, false);
  // The scope values are listed from outermost to innermost. Each new node points to the one
  // before it, so walking outwards from the function meets "b", then "a", then the enclosing
  // "global".
  const Value stack[] = {text("a"), text("b")};
  const Value f = rt_new_function(3, reinterpret_cast<Word>(stack), 2, object_value(enclosing));
  const AsObject* fn = as_object(f);
  EXPECT_EQ(fn->kind, ObjectKind::kFunction);
  EXPECT_EQ(fn->cls, builtin_classes().function);
  EXPECT_EQ(fn->payload.function.bound, 0);
  EXPECT_EQ(fn->payload.function.method.method_index, 3u);
  std::vector<std::string> chain;
  for (const AsObject* n = fn->payload.function.method.env; n != nullptr; n = n->payload.scope_node.outer) {
    EXPECT_EQ(n->kind, ObjectKind::kScopeNode);
    EXPECT_EQ(n->payload.scope_node.with, 0);
    chain.push_back(text_of(n->payload.scope_node.scope));
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"b", "a", "global"}));
  // Without scope values no node is made, and the function holds the enclosing node itself.
  const Value bare = rt_new_function(0, 0, 0, object_value(enclosing));
  EXPECT_EQ(as_object(bare)->payload.function.method.env, enclosing);

  EXPECT_EQ(as_object(imports::rt_new_activation(0))->kind, ObjectKind::kActivation);
  // A catch scope has the same object kind as an activation, so code that looks at the kind alone
  // cannot tell them apart.
  EXPECT_EQ(as_object(imports::rt_new_catch(0, 0))->kind, ObjectKind::kActivation);
}

TEST_F(ImportObjects, TypeApplicationNeedsTheGenericVectorAndOneType) {
  const BuiltinClassTable& b = builtin_classes();
  const Value vector = object_value(b.vector->class_object);
  const Value number = object_value(b.number->class_object);
  EXPECT_EQ(rt_apply_type(vector, 1, reinterpret_cast<Word>(&number)), vector);  // no specializer installed
  const Value two[] = {number, number};
  struct Case { Value factory; Word argc; const Value* argv; };
  // Two types, no type, a class that is not the generic vector, and null all end in the same
  // error; null does not get the null-reference text.
  const Case bad[] = {{vector, 2, two}, {vector, 0, nullptr}, {number, 1, &number}, {abi::kNull, 1, &number}};
  for (const Case& c : bad) {
    EXPECT_EQ(rt_apply_type(c.factory, c.argc, reinterpret_cast<Word>(c.argv)), abi::kExceptionMarker);
    EXPECT_EQ(take_message(), "Error #1127: Type application attempted on a non-parameterized type.");
  }
}

// Matching only looks at the pending value and leaves it in place, so several catch types can be
// tried in turn. Taking it is the separate step that empties the slot.
TEST_F(ImportObjects, ThrowAndCatchKeepTheExceptionPending) {
  EXPECT_EQ(rt_take_exception(), abi::kUndefined);
  EXPECT_EQ(rt_catch_matches(0), 1u);  // the any type catches even nothing

  EXPECT_EQ(rt_throw(abi::box_int(42)), abi::kExceptionMarker);
  EXPECT_EQ(rt_catch_matches(0), 1u);
  EXPECT_TRUE(exception_pending());
  // A type that fails to resolve does not catch, and its own error is dropped.
  EXPECT_EQ(rt_catch_matches(testing::kNameTop), 0u);
  // The hand-made table has five multinames, so 999 lies outside it. That counts as "does not
  // catch", and the pending 42 must survive it.
  EXPECT_EQ(rt_catch_matches(999), 0u);
  ASSERT_TRUE(exception_pending());
  EXPECT_EQ(pending_exception().value, abi::box_int(42));
  // The name resolves through the global object, so Object has to be defined there before the
  // match can succeed; the int 42 then counts as an Object.
  set_dynamic_property(builtin_classes().global_object, intern_str("Object"),
                       object_value(builtin_classes().object->class_object));
  EXPECT_EQ(rt_catch_matches(testing::kNameObject), 1u);
  EXPECT_EQ(rt_take_exception(), abi::box_int(42));
  EXPECT_FALSE(exception_pending());
  EXPECT_EQ(rt_take_exception(), abi::kUndefined);
}

TEST_F(ImportObjects, UnsupportedAndStringConstants) {
  EXPECT_EQ(rt_unsupported(12, 345), abi::kExceptionMarker);
  // The error is read here without being taken, because take_message below empties the slot.
  const Value e = pending_exception().value;
  EXPECT_EQ(as_object(e)->cls, error_classes()[static_cast<std::size_t>(ErrorKind::kVerify)]);
  EXPECT_EQ(take_message(), "unsupported instruction in method 12 at offset 345");

  const Value hello = rt_string_constant(testing::kStringHello);
  EXPECT_EQ(text_of(hello), "hello");
  EXPECT_EQ(as_string(hello)->interned, 1);
  // The values are compared as words, so a repeated lookup must return the same string object and
  // not an equal copy.
  EXPECT_EQ(rt_string_constant(testing::kStringHello), hello);
  EXPECT_EQ(text_of(rt_string_constant(0)), "");
  // Index 0 and an index far beyond the pool both give a string, not the exception marker. Pool
  // indices start at 1, which makes "hello", the fifth entry, number 5.
  EXPECT_EQ(text_of(rt_string_constant(1u << 31)), "");
}

}  // namespace
}  // namespace orv::object
