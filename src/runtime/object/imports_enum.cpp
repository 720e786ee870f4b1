// Entries of the `in` test and for-in enumeration. The enumerable entries of an object are its
// elements (Arrays and Vectors), then its dynamic properties in insertion order; indices are
// 1-based. Traits and prototypes are not enumerated.

#include <algorithm>
#include <cstdint>
#include <string>

#include "runtime/object/conv.h"
#include "runtime/object/imports.h"
#include "runtime/object/imports_common.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::object::imports {
namespace {

std::uint64_t element_count(const AsObject* o) {
  switch (o->kind) {
    case abi::ObjectKind::kArray: return o->payload.array.length;
    case abi::ObjectKind::kVector: return o->payload.vector.elements.length;
    default: return 0;
  }
}

const Value* elements_of(const AsObject* o) {
  return o->kind == abi::ObjectKind::kArray ? o->payload.array.data : o->payload.vector.elements.data;
}

std::uint64_t entry_count(const AsObject* o) {
  return element_count(o) + (o->dynamic != nullptr ? o->dynamic->size() : 0);
}

// An index register: ints as they are, anything else through ToNumber and ToInt32.
Result<std::int32_t> enumeration_index(Value index) {
  if (abi::is_int(index)) return abi::as_int(index);
  return to_int32(index);
}

// The index after i when the object has one, else 0.
std::int64_t next_index(const AsObject* o, std::int32_t index) {
  const std::int64_t next = std::int64_t{std::max(index, 0)} + 1;
  return static_cast<std::uint64_t>(next) <= entry_count(o) ? next : 0;
}

// The dynamic property at entry k (1-based) past the elements, or null.
const DynamicProperties* dynamic_at(const AsObject* o, std::int64_t k, std::uint64_t* position) {
  const std::uint64_t e = element_count(o);
  if (o->dynamic == nullptr || static_cast<std::uint64_t>(k) <= e) return nullptr;
  *position = static_cast<std::uint64_t>(k) - 1 - e;
  return *position < o->dynamic->size() ? o->dynamic : nullptr;
}

}  // namespace

extern "C" {

Word rt_in(Word name, Word object) {
  std::uint32_t index = 0;
  if (abi::is_object(object) && key_as_index(name, &index)) {
    const AsObject* o = as_object(object);
    if (o->kind == abi::ObjectKind::kArray || o->kind == abi::ObjectKind::kVector) {
      return abi::box_boolean(index < element_count(o));
    }
  }
  const Result<AsString*> s = to_string(name);
  if (!s) return abi::kExceptionMarker;
  return abi::box_boolean(has_property(object, intern_string(*s)));
}

Word rt_has_next(Word object, Word index) {
  if (!abi::is_object(object)) return abi::kIntZero;  // before the index is converted: no throw
  const Result<std::int32_t> i = enumeration_index(index);
  if (!i) return abi::kExceptionMarker;
  return abi::box_int(static_cast<std::int32_t>(next_index(as_object(object), *i)));
}

Word rt_has_next2(Word object_register, Word index_register) {
  Value* obj = pointer_of<Value>(object_register);
  Value* idx = pointer_of<Value>(index_register);
  const Result<std::int32_t> i = enumeration_index(*idx);
  if (!i) return abi::kExceptionMarker;
  if (abi::is_object(*obj)) {
    if (const std::int64_t next = next_index(as_object(*obj), *i); next != 0) {
      *idx = abi::box_int(static_cast<std::int32_t>(next));
      return abi::kTrue;
    }
  }
  *obj = abi::kNull;
  *idx = abi::kIntZero;
  return abi::kFalse;
}

Word rt_next_name(Word object, Word index) {
  const Result<std::int32_t> i = enumeration_index(index);
  if (!i) return abi::kExceptionMarker;
  if (!abi::is_object(object)) return abi::kUndefined;
  const AsObject* o = as_object(object);
  const std::int64_t k = std::max(*i, 1);
  if (static_cast<std::uint64_t>(k) <= element_count(o)) {
    if (o->kind == abi::ObjectKind::kVector) return abi::box_int(static_cast<std::int32_t>(k - 1));
    return string_value(new_string(std::to_string(k - 1)));
  }
  std::uint64_t p = 0;
  if (const DynamicProperties* d = dynamic_at(o, k, &p)) return string_value(d->names[p]);
  return abi::kUndefined;
}

Word rt_next_value(Word object, Word index) {
  const Result<std::int32_t> i = enumeration_index(index);
  if (!i) return abi::kExceptionMarker;
  if (!abi::is_object(object)) return abi::kUndefined;
  const AsObject* o = as_object(object);
  const std::int64_t k = std::max(*i, 1);
  if (static_cast<std::uint64_t>(k) <= element_count(o)) return elements_of(o)[k - 1];
  std::uint64_t p = 0;
  if (const DynamicProperties* d = dynamic_at(o, k, &p)) return d->values[p];
  return abi::kUndefined;
}

}  // extern "C"

}  // namespace orv::object::imports
