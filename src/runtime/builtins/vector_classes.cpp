/*
 * Makes and fills Vector classes, one class per element class, looked up in a shared map keyed by
 * the element class. specialize_vector stores the element class and its coercion kind in the class
 * record and hangs the allocator, constructor and call hook on it. alloc_vector copies that kind
 * into each object's payload, where the constructor and the call hook later read it to choose
 * default elements and coerce values. An object therefore has to go through alloc_vector before
 * vector_construct can fill it.
 */
#include "runtime/builtins/vector_classes.h"

#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::builtins {

using object::AsClass;
using object::AsObject;
using object::ElementsPayload;
using object::ErrorText;
using object::ObjectKind;
using object::ObjectPayload;
using object::Result;

VectorClasses& vector_classes() {
  static auto* v = new VectorClasses();  // never destroyed
  return *v;
}

// Classes are matched by pointer, so a class derived from a builtin one counts as kClass. Null is
// tested first so that it cannot match a table entry that is itself null.
CoercionKind vector_element_kind(const AsClass* element) {
  const object::BuiltinClassTable& b = object::builtin_classes();
  if (element == nullptr) return CoercionKind::kAny;
  if (element == b.int_class) return CoercionKind::kInt;
  if (element == b.uint_class) return CoercionKind::kUint;
  if (element == b.number) return CoercionKind::kNumber;
  if (element == b.boolean) return CoercionKind::kBoolean;
  if (element == b.string) return CoercionKind::kString;
  return CoercionKind::kClass;
}

Value vector_default_element(CoercionKind kind) {
  switch (kind) {
    case CoercionKind::kAny: return abi::kUndefined;
    case CoercionKind::kInt:
    case CoercionKind::kUint: return abi::kIntZero;
    case CoercionKind::kNumber: return abi::kCanonicalNaN;
    case CoercionKind::kBoolean: return abi::kFalse;
    case CoercionKind::kString:
    case CoercionKind::kClass: return abi::kNull;
  }
  // Reached only when kind holds a value that matches no case above.
  return abi::kUndefined;
}

AsClass* specialize_vector(AsClass* element) {
  VectorClasses& v = vector_classes();
  // Repeated requests must return the same record, since callers compare classes by pointer.
  if (const auto it = v.by_element.find(element); it != v.by_element.end()) return it->second;
  const object::BuiltinClassTable& b = object::builtin_classes();
  // For int the short name is Vector.<int> when that is the class's qualified name; a null element
  // gives Vector.<*>.
  std::string name = "Vector.<";
  name += element != nullptr ? element->qualified_name : std::string("*");
  name += '>';
  package_namespace("__AS3__.vec");
  AsClass* cls = object::new_class(object::intern_str(name), "__AS3__.vec::" + name, b.object);
  // The traits are cloned, so each specialisation has a table of its own. Without a generic class
  // the new class keeps the traits new_class gave it.
  if (b.vector != nullptr) cls->instance_traits = object::clone_trait_table(b.vector->instance_traits);
  cls->builtin_kind = object::BuiltinKind::kVector;
  cls->payload_builder = &alloc_vector;
  cls->native_constructor = &vector_construct;
  cls->call_hook = &call_vector;
  cls->class_data.tag = object::ClassData::Tag::kVector;
  cls->class_data.element_class = element;
  cls->class_data.element_kind = vector_element_kind(element);
  object::make_class_object(cls);
  v.by_element.emplace(element, cls);
  return cls;
}

void alloc_vector(ObjectKind* kind, ObjectPayload* payload, const AsClass* cls, std::uint64_t) {
  *kind = ObjectKind::kVector;
  payload->vector.elements = {0, nullptr, 0};
  payload->vector.fixed = 0;
  // A class without the kVector tag has no element kind to offer, so its objects accept anything.
  payload->vector.element_kind =
      cls->class_data.tag == object::ClassData::Tag::kVector ? cls->class_data.element_kind : CoercionKind::kAny;
}

// Allocates the payload directly and does not run vector_construct, so the Vector starts empty and
// not fixed.
AsObject* new_vector(AsClass* cls) {
  ObjectKind kind = ObjectKind::kVector;
  ObjectPayload p;
  alloc_vector(&kind, &p, cls, 0);
  return object::new_object(cls, cls->instance_traits.slot_defaults, kind, p);
}

Result<void> coerce_vector_elements(CoercionKind kind, std::span<const Value> values, ElementsPayload& out) {
  // Results are gathered here first. If the third of five values throws, out still holds its old
  // elements.
  std::vector<Value> coerced;
  coerced.reserve(values.size());
  for (const Value v : values) {
    const Result<Value> c = object::coerce(v, kind);
    if (!c) return std::unexpected(c.error());
    coerced.push_back(*c);
  }
  reset_elements(out, coerced.size(), abi::kUndefined);
  std::copy(coerced.begin(), coerced.end(), out.data);
  return {};
}

NativeResult vector_construct(Value receiver, const Value* argv, std::uint64_t argc) {
  // A receiver that is not a Vector is left alone and the call returns undefined without raising.
  if (!abi::is_object(receiver) || object::as_object(receiver)->kind != ObjectKind::kVector) {
    return {0, abi::kUndefined};
  }
  std::uint32_t length = 0;
  if (argc >= 1 && !abi::is_undefined(argv[0])) {
    const Result<std::int32_t> n = object::to_int32(argv[0]);
    if (!n) return object::native_threw();
    // A negative length wraps to a large unsigned number, -1 to 4294967295, before the limit is
    // tested.
    length = static_cast<std::uint32_t>(*n);
  }
  const bool fixed = argc >= 2 && object::to_boolean(argv[1]);
  if (length > kMaxElements) {
    object::raise(ErrorText::kOutOfMemory);
    return object::native_threw();
  }
  object::VectorPayload& v = object::as_object(receiver)->payload.vector;
  // With kInt and a length of 3 this leaves three integer zeros. It replaces whatever elements the
  // receiver had.
  reset_elements(v.elements, length, vector_default_element(v.element_kind));
  v.fixed = fixed ? 1 : 0;
  return {0, abi::kUndefined};
}

NativeResult call_vector(Value receiver, const Value* argv, std::uint64_t argc) {
  AsClass* cls = object::class_of_class_object(receiver);
  const Value source = argc >= 1 ? argv[0] : abi::kUndefined;
  const AsObject* src = abi::is_object(source) ? object::as_object(source) : nullptr;
  if (cls == nullptr || src == nullptr || (src->kind != ObjectKind::kArray && src->kind != ObjectKind::kVector)) {
    object::raise(ErrorText::kNotAnArray);
    return object::native_threw();
  }
  const ElementsPayload& e = src->kind == ObjectKind::kArray ? src->payload.array : src->payload.vector.elements;
  // The values are copied before construct_class runs, so the coercion below does not depend on
  // the source's storage staying as it was.
  const std::vector<Value> copy(e.data, e.data + e.length);
  const NativeResult made = object::construct_class(cls, nullptr, 0);
  // Bit 0 of threw marks a pending exception; the result is passed on as it is.
  if ((made.threw & 1) != 0) return made;
  AsObject* out = object::as_object(made.value);
  if (out->kind != ObjectKind::kVector) return made;
  if (!coerce_vector_elements(out->payload.vector.element_kind, copy, out->payload.vector.elements)) {
    return object::native_threw();
  }
  return made;
}

}  // namespace orv::builtins
