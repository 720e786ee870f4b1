/*
 * Builds Array objects and sets up their element storage. alloc_array leaves a new payload empty,
 * and array_construct then replaces its storage through reset_elements; call_array runs that same
 * constructor on a fresh empty Array. After each of these, length and capacity are equal.
 */
#include "runtime/builtins/array_alloc.h"

#include <cmath>
#include <string>

#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"

namespace orv::builtins {

using object::AsObject;
using object::ElementsPayload;
using object::ErrorText;
using object::ObjectKind;
using object::ObjectPayload;

namespace {

// Shortest digits that read back, never an exponent; an infinity reads "inf".
std::string plain_number_text(double d) { return object::plain_number_text(d, "inf"); }

NativeResult too_many(std::uint64_t) {
  object::raise(ErrorText::kOutOfMemory);
  return object::native_threw();
}

}  // namespace

void alloc_array(ObjectKind* kind, ObjectPayload* payload, const object::AsClass*, std::uint64_t) {
  *kind = ObjectKind::kArray;
  payload->array = {0, nullptr, 0};
}

// The old buffer is freed here, so a data pointer taken earlier is stale afterwards.
void reset_elements(ElementsPayload& elements, std::uint64_t length, Value fill) {
  Value* data = object::alloc_values(length);
  for (std::uint64_t i = 0; i < length; ++i) data[i] = fill;
  object::free_values(elements.data);
  elements = {length, data, length};
}

AsObject* new_array(const Value* values, std::uint64_t count) {
  ObjectPayload p;
  p.array = {count, object::alloc_values(count), count};
  for (std::uint64_t i = 0; i < count; ++i) p.array.data[i] = values[i];
  object::AsClass* array = object::builtin_classes().array;
  return object::new_object(array, array->instance_traits.slot_defaults, ObjectKind::kArray, p);
}

AsObject* new_array_of_length(std::uint64_t length) {
  AsObject* a = new_array(nullptr, 0);
  reset_elements(a->payload.array, length, abi::kUndefined);
  return a;
}

NativeResult array_construct(Value receiver, const Value* argv, std::uint64_t argc) {
  // A receiver of another kind is left alone, and the call still counts as a success.
  if (!abi::is_object(receiver) || object::as_object(receiver)->kind != ObjectKind::kArray) {
    return {0, abi::kUndefined};
  }
  ElementsPayload& elements = object::as_object(receiver)->payload.array;
  // Just a lone number is a length: the number 3 gives three undefined elements, while the string
  // "3" becomes the single element.
  if (argc == 1 && abi::is_number(argv[0])) {
    const double d = abi::number_of(argv[0]);
    // The condition is written as a negated whole so that NaN fails it as well, along with -1 and
    // 2.5. 4294967295 passes here and is then refused by the lower cap.
    if (!(d >= 0 && d <= 4294967295.0 && std::trunc(d) == d)) {
      object::raise(ErrorText::kArrayIndexNotPositive, {plain_number_text(d)});
      return object::native_threw();
    }
    const auto length = static_cast<std::uint64_t>(d);
    if (length > kMaxElements) return too_many(length);
    reset_elements(elements, length, abi::kUndefined);
    return {0, abi::kUndefined};
  }
  reset_elements(elements, argc, abi::kUndefined);
  for (std::uint64_t i = 0; i < argc; ++i) elements.data[i] = argv[i];
  return {0, abi::kUndefined};
}

NativeResult call_array(Value, const Value* argv, std::uint64_t argc) {
  AsObject* a = new_array(nullptr, 0);
  const NativeResult r = array_construct(object::object_value(a), argv, argc);
  if ((r.threw & 1) != 0) return r;
  return {0, object::object_value(a)};
}

}  // namespace orv::builtins
