/*
 * Dispatches calls and constructions of Values until they end in invoke_method, a native hook or a
 * raised error. call_property resolves a name on a receiver and either enters the method at once
 * or reads the property and passes it to call_value. construct_value sends a Function through
 * call_value with a fresh object as `this`, and a class object through construct_class. Failing
 * paths return a threw result with the exception already pending, so a caller has to test the flag
 * before it uses the value.
 */
#include "runtime/object/calls.h"

#include <string>

#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/invoke.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::object {
namespace {

// A class object counts as callable because call_value runs its call hook or coerces the argument
// to it.
bool is_callable(Value v) {
  if (!abi::is_object(v)) return false;
  const ObjectKind k = as_object(v)->kind;
  return k == ObjectKind::kFunction || k == ObjectKind::kClassObject;
}

// The receiver's type as the not-a-function message names it.
std::string receiver_type_name(Value v) {
  if (abi::is_number(v)) return "number";
  if (abi::is_boolean(v)) return "boolean";
  if (abi::is_undefined(v)) return "undefined";
  if (abi::is_string(v)) return "string";
  if (!abi::is_object(v)) return "object";
  const AsObject* o = as_object(v);
  // The class name wins for a function object too; "function" is left for one without a class
  // record.
  if (o->cls != nullptr) return o->cls->qualified_name;
  return o->kind == ObjectKind::kFunction ? "function" : "object";
}


}  // namespace

NativeResult call_property(Value receiver, AsString* name, const NamespaceSelector& ns, const Value* argv,
                           std::uint64_t argc, PropertyCacheEntry* entry) {
  if (abi::is_nullish(receiver)) {
    throw_null_access(receiver, name);
    return native_threw();
  }
  const ResolvedTrait r = resolve_trait_cached(receiver, name, ns, entry, /*call_site=*/true);
  // The lookup itself failed and its exception is pending, so this is tested before the trait is
  // used.
  if (r.trait.kind == TraitKind::kThrew) return native_threw();
  if (r.trait.is_method()) return invoke_method(r.trait.method, receiver, argv, argc);
  if (r.trait.found()) {
    // A trait that holds a value is read first and then called with the original receiver as
    // `this`. If that value is not callable, the error is call_value's kValueNotAFunction, not the
    // kNotAFunction below.
    const Result<Value> v = get_trait_value(receiver, r.owner, r.trait);
    if (!v) return native_threw();
    return call_value(*v, receiver, argv, argc);
  }
  const Result<Value> v = get_property(receiver, name, ns, nullptr);
  if (!v) return native_threw();
  if (is_callable(*v)) return call_value(*v, receiver, argv, argc);
  const std::string type = receiver_type_name(receiver);
  const std::string text = to_utf8(name);
  // The gap is noted for receivers with a host class in their chain, and the script still gets the
  // ordinary error afterwards.
  if (abi::is_object(receiver) && chain_has_host_class(as_object(receiver)->cls)) {
    note_not_implemented("call " + type + "." + text);
  }
  raise(ErrorText::kNotAFunction, {type, text});
  return native_threw();
}

NativeResult coerce_to_class(Value x, const AsClass* cls) {
  if (abi::is_nullish(x)) return native_value(abi::kNull);
  // The value comes back unchanged, as this tests the type and converts nothing. Object accepts
  // whatever is not nullish without a type test.
  if (cls == builtin_classes().object || value_is_type(x, cls)) return native_value(x);
  raise(ErrorText::kCoercionFailed, {value_to_text(x), cls->qualified_name});
  return native_threw();
}

NativeResult call_value(Value callee, Value this_value, const Value* argv, std::uint64_t argc) {
  static const Value kNoArgs[1] = {abi::kUndefined};
  // Gives the callee a readable pointer when the caller has no arguments; argc is passed on as it
  // was.
  if (argv == nullptr) argv = kNoArgs;
  if (abi::is_object(callee)) {
    AsObject* f = as_object(callee);
    if (f->kind == ObjectKind::kFunction) {
      const FunctionPayload& p = f->payload.function;
      // A bound closure keeps the object it was taken from, so this_value matters for unbound
      // functions alone.
      return invoke_method(p.method, p.bound != 0 ? p.receiver : this_value, argv, argc);
    }
    if (f->kind == ObjectKind::kClassObject) {
      const AsClass* cls = f->payload.class_object.cls;
      // Only the class's own hook: a subclass called as a function coerces rather than
      // running a builtin superclass's conversion.
      if (cls != nullptr && cls->call_hook != nullptr) return cls->call_hook(callee, argv, argc);
      if (argc != 1) {
        raise(ErrorText::kCoercionArgCount);
        return native_threw();
      }
      if (cls == nullptr) return native_value(argv[0]);
      return coerce_to_class(argv[0], cls);
    }
  }
  raise(ErrorText::kValueNotAFunction, {value_to_text(callee)});
  return native_threw();
}

NativeResult construct_value(Value callee, const Value* argv, std::uint64_t argc) {
  if (abi::is_object(callee)) {
    AsObject* f = as_object(callee);
    if (f->kind == ObjectKind::kFunction) {
      AsClass* object_class = builtin_classes().object;
      const std::span<const Value> defaults =
          object_class != nullptr ? std::span<const Value>(object_class->instance_traits.slot_defaults)
                                  : std::span<const Value>();
      const Value self = object_value(new_object(object_class, defaults, ObjectKind::kPlain));
      const NativeResult r = call_value(callee, self, argv, argc);
      // Only the low bit of threw is the flag tested here.
      if ((r.threw & 1) != 0) return r;
      // An object returned by the function replaces the new one; a primitive is dropped. A
      // function that returns 5 therefore still constructs self.
      return native_value(abi::is_object(r.value) ? r.value : self);
    }
    if (f->kind == ObjectKind::kClassObject && f->payload.class_object.cls != nullptr) {
      return construct_class(f->payload.class_object.cls, argv, argc);
    }
  }
  raise(ErrorText::kNotAConstructor, {value_to_text(callee)});
  return native_threw();
}

NativeResult construct_class(AsClass* cls, const Value* argv, std::uint64_t argc) {
  if (cls->is_abstract != 0) {
    raise(ErrorText::kCannotInstantiate, {cls->qualified_name});
    return native_threw();
  }
  ObjectKind kind = ObjectKind::kPlain;
  ObjectPayload payload;
  // The builder has to run before the allocation, since new_object takes the kind and payload it
  // writes. It sees the argument count but not the arguments.
  if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, argc);
  const Value self = object_value(new_object(cls, cls->instance_traits.slot_defaults, kind, payload));
  // Walks up to the first class with a constructor and stops there. If B extends A and has none,
  // A's constructor runs on the B instance. The constructor's own return value is dropped in
  // favour of self.
  for (const AsClass* c = cls; c != nullptr; c = c->superclass) {
    if (c->constructor.kind != MethodKind::kNone) {
      const NativeResult r = invoke_method(c->constructor, self, argv, argc);
      return {r.threw, self};
    }
    if (c->native_constructor != nullptr) {
      static const Value kNoArgs[1] = {abi::kUndefined};
      const NativeResult r = c->native_constructor(self, argc == 0 ? kNoArgs : argv, argc);
      return {r.threw, self};
    }
  }
  return native_value(self);
}

}  // namespace orv::object
