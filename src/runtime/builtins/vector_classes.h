#pragma once

// Vector specialisations: one class Vector.<T> per element class for the whole run, their
// payload allocator, constructor and call hook.

#include <cstdint>
#include <span>

#include <absl/container/flat_hash_map.h>

#include "abi/value.h"
#include "runtime/object/classes.h"
#include "runtime/object/object.h"
#include "runtime/object/thrown.h"

namespace orv::builtins {

using abi::CoercionKind;
using abi::NativeResult;
using abi::Value;

struct VectorClasses {
  absl::flat_hash_map<const object::AsClass*, object::AsClass*> by_element;  // null key: Vector.<*>
  object::AsClass* of_any = nullptr;
  object::AsClass* of_int = nullptr;
  object::AsClass* of_uint = nullptr;
  object::AsClass* of_number = nullptr;
};

// Every specialisation made; the records are also in the class list, which the Collector marks.
VectorClasses& vector_classes();

// The class Vector.<element> (null: Vector.<*>), made on first use from the generic class's
// instance traits at that moment.
object::AsClass* specialize_vector(object::AsClass* element);

// The element kind of an element class: 0 none, 1 int, 2 uint, 3 Number, 4 Boolean, 5 String, 6 other.
CoercionKind vector_element_kind(const object::AsClass* element);
// What a Vector of the kind grows with.
Value vector_default_element(CoercionKind kind);

// The payload hook: ObjectKind 2, no elements, not fixed, the class's element kind.
void alloc_vector(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                  std::uint64_t argc);

// A new empty Vector of the specialised class.
object::AsObject* new_vector(object::AsClass* cls);

// Coerces values to the element kind into out (resized), stopping at the first that throws.
object::Result<void> coerce_vector_elements(CoercionKind kind, std::span<const Value> values,
                                            object::ElementsPayload& out);

// new Vector.<T>(length, fixed).
NativeResult vector_construct(Value receiver, const Value* argv, std::uint64_t argc);
// Vector.<T>(source): a coerced copy of an Array or Vector.
NativeResult call_vector(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::builtins
