#pragma once

// Helpers for the Array, sorting and Vector tests: arrays from values, an element listing that
// tells undefined from the empty string, and natives whose behaviour a test supplies.

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "runtime/builtins/array.h"
#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::builtins::testing {

inline Value arr(std::initializer_list<Value> values) {
  return object::object_value(new_array(values.begin(), values.size()));
}

// The elements of an Array or Vector joined by ","; undefined shows as "u".
inline std::string show(Value v) {
  const Result<ElementsPayload*> e = as_array(v);
  if (!e) {
    object::take_exception();
    return "<not an array>";
  }
  std::string out;
  for (std::uint64_t i = 0; i < (*e)->length; ++i) {
    if (i > 0) out += ',';
    const Value x = (*e)->data[i];
    out += abi::is_undefined(x) ? std::string("u") : text(x);
  }
  return out;
}

using Hook = std::function<NativeResult(Value receiver, const Value* argv, std::uint64_t argc)>;

template <int N>
Hook& hook_slot() {
  static Hook h;
  return h;
}

template <int N>
NativeResult run_hook(Value receiver, const Value* argv, std::uint64_t argc) {
  return hook_slot<N>()(receiver, argv, argc);
}

// A Function object running the hook.
template <int N>
Value function_of(Hook h) {
  hook_slot<N>() = std::move(h);
  return new_native_function("hook", &run_hook<N>);
}

// An object whose valueOf and toString run the hook.
template <int N>
Value probe(Hook h) {
  hook_slot<N>() = std::move(h);
  AsClass* c = object::new_class(object::intern_str("Probe"), "Probe", object::builtin_classes().object);
  define_method(c->instance_traits, "valueOf", &run_hook<N>);
  define_method(c->instance_traits, "toString", &run_hook<N>);
  return object::object_value(object::new_object(c, c->instance_traits.slot_defaults, abi::ObjectKind::kPlain));
}

inline Value plain_object() {
  AsClass* c = object::builtin_classes().object;
  return object::object_value(object::new_object(c, c->instance_traits.slot_defaults, abi::ObjectKind::kPlain));
}

inline NativeResult throw_boom() {
  object::throw_error(ErrorKind::kError, "boom");
  return object::native_threw();
}

// The native of the instance method `name` of the class, run on any receiver.
inline NativeResult invoke(AsClass* cls, std::string_view name, Value receiver, std::initializer_list<Value> args = {}) {
  const object::Trait* t = object::trait_table_lookup(cls->instance_traits, object::intern_str(name),
                                                      object::NamespaceSelector::of(object::NS_PUBLIC));
  if (t == nullptr) {
    ADD_FAILURE() << "no member " << name;
    return {0, abi::kUndefined};
  }
  const auto fn = reinterpret_cast<NativeFn>(t->method.code);
  return fn(receiver, args.begin(), args.size());
}

}  // namespace orv::builtins::testing
