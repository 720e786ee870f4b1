// The Vector natives, on the generic Vector class; every specialisation copies them when made.
// Elements are coerced to the element kind on every way in, so reads never convert.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/builtins/array.h"
#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/families.h"
#include "runtime/builtins/sort.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"

namespace orv::builtins {

using object::AsObject;
using object::AsString;
using object::ErrorText;
using object::ObjectKind;
using object::Thrown;
using object::VectorPayload;

namespace {

// The kind is tested before anything reads payload.vector, so the natives below go through here
// first.
Result<AsObject*> as_vector(Value v) {
  if (abi::is_object(v) && object::as_object(v)->kind == ObjectKind::kVector) return object::as_object(v);
  return object::raise(ErrorText::kNotAVector);
}

// The receiver when it is a Vector whose length may change.
Result<AsObject*> resizable_vector(Value v) {
  const Result<AsObject*> o = as_vector(v);
  if (!o) return o;
  if ((*o)->payload.vector.fixed != 0) return object::raise(ErrorText::kFixedVectorLength);
  return o;
}

VectorPayload& payload(AsObject* o) { return o->payload.vector; }

// Results go into a separate buffer, so a failure partway leaves the caller's Vector as it was.
// Coercion can run script that resizes a Vector, so values must not point into storage that such a
// script could replace.
Result<std::vector<Value>> coerce_all(abi::CoercionKind kind, std::span<const Value> values) {
  std::vector<Value> out;
  out.reserve(values.size());
  for (const Value v : values) {
    const Result<Value> c = object::coerce(v, kind);
    if (!c) return std::unexpected(Thrown{});
    out.push_back(*c);
  }
  return out;
}

// A new Vector of the same class and element kind holding the values.
AsObject* new_vector_like(const AsObject* v, std::span<const Value> values) {
  // Values are stored as given, so the caller must already have coerced them to v's element kind.
  // The copy is never fixed, even when v is.
  object::ObjectPayload p;
  Value* data = object::alloc_values(values.size());
  std::copy(values.begin(), values.end(), data);
  p.vector.elements = {values.size(), data, values.size()};
  p.vector.fixed = 0;
  p.vector.element_kind = v->payload.vector.element_kind;
  object::AsClass* cls = v->cls;
  return object::new_object(cls, cls != nullptr ? std::span<const Value>(cls->instance_traits.slot_defaults)
                                                 : std::span<const Value>(),
                            ObjectKind::kVector, p);
}

NativeResult vector_result(const AsObject* like, std::span<const Value> values) {
  return object::native_value(object::object_value(new_vector_like(like, values)));
}

NativeResult threw(ErrorText id) {
  (void)object::raise(id);
  return object::native_threw();
}

// Lengths are uint in script, so only the low 32 bits are kept.
Value length_value(std::uint64_t n) { return abi::box_uint(static_cast<std::uint32_t>(n)); }

std::string decimal(std::uint64_t n) { return std::to_string(n); }

// --- natives

NativeResult get_length(Value receiver, const Value*, std::uint64_t) {
  const Result<AsObject*> o = as_vector(receiver);
  if (!o) return object::native_threw();
  return object::native_value(length_value(payload(*o).elements.length));
}

NativeResult set_length_native(Value receiver, const Value* argv, std::uint64_t argc) {
  // The receiver's type is checked before the argument is converted, but whether it is fixed only
  // afterwards, because the conversion can run script that sets fixed.
  if (!as_vector(receiver)) return object::native_threw();
  const Result<std::uint32_t> n = to_uint32(arg(argv, argc, 0));
  if (!n) return object::native_threw();
  const Result<AsObject*> o = resizable_vector(receiver);
  if (!o) return object::native_threw();
  VectorPayload& v = payload(*o);
  // The filler is the element kind's own default, so growing keeps to the rule that stored
  // elements match the kind.
  if (!set_length(v.elements, *n, vector_default_element(v.element_kind))) return object::native_threw();
  return object::native_value(abi::kUndefined);
}

NativeResult get_fixed(Value receiver, const Value*, std::uint64_t) {
  const Result<AsObject*> o = as_vector(receiver);
  if (!o) return object::native_threw();
  return object::native_value(abi::box_boolean(payload(*o).fixed != 0));
}

NativeResult set_fixed(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsObject*> o = as_vector(receiver);
  if (!o) return object::native_threw();
  payload(*o).fixed = object::to_boolean(arg(argv, argc, 0)) ? 1 : 0;
  return object::native_value(abi::kUndefined);
}

// Coerces the values, then puts them at `at` (the end when past it).
NativeResult insert_values(Value receiver, const Value* argv, std::uint64_t argc, bool at_front) {
  const Result<AsObject*> o = resizable_vector(receiver);
  if (!o) return object::native_threw();
  // Every argument is coerced before the first one is stored, so if the third of three fails, none
  // is added.
  const Result<std::vector<Value>> items = coerce_all(payload(*o).element_kind, {argv, argc});
  if (!items) return object::native_threw();
  ElementsPayload& e = payload(*o).elements;
  // The length is read after the coercion, so push appends at the end as it is now, not where it
  // was on entry.
  if (!replace_range(e, at_front ? 0 : e.length, 0, *items)) return object::native_threw();
  return object::native_value(length_value(e.length));
}

NativeResult push(Value receiver, const Value* argv, std::uint64_t argc) {
  return insert_values(receiver, argv, argc, false);
}

NativeResult unshift(Value receiver, const Value* argv, std::uint64_t argc) {
  return insert_values(receiver, argv, argc, true);
}

// Shared by pop and shift. An empty Vector gives undefined whatever its element kind, and a fixed
// one throws even when empty.
NativeResult remove_end(Value receiver, bool front) {
  const Result<AsObject*> o = resizable_vector(receiver);
  if (!o) return object::native_threw();
  ElementsPayload& e = payload(*o).elements;
  if (e.length == 0) return object::native_value(abi::kUndefined);
  // The value is copied out first, since replace_range then overwrites or drops its place.
  const Value v = e.data[front ? 0 : e.length - 1];
  (void)replace_range(e, front ? 0 : e.length - 1, 1, {});
  return object::native_value(v);
}

NativeResult pop(Value receiver, const Value*, std::uint64_t) { return remove_end(receiver, false); }
NativeResult shift(Value receiver, const Value*, std::uint64_t) { return remove_end(receiver, true); }

NativeResult insert_at(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsObject*> o = resizable_vector(receiver);
  if (!o) return object::native_threw();
  // The index is resolved against the length before the element is coerced, so a negative index
  // counts from the end as the caller saw it.
  const Result<std::uint64_t> index = normalized_index(arg(argv, argc, 0), payload(*o).elements.length);
  if (!index) return object::native_threw();
  const Result<Value> element = object::coerce(arg(argv, argc, 1), payload(*o).element_kind);
  if (!element) return object::native_threw();
  // Conversions may have shortened or fixed the Vector meanwhile.
  if (payload(*o).fixed != 0) return threw(ErrorText::kFixedVectorLength);
  ElementsPayload& e = payload(*o).elements;
  // The index is clamped again to the current length: if it was 4 and the coercion cut the Vector
  // to 2 elements, the element goes in at 2.
  if (!replace_range(e, std::min(*index, e.length), 0, {&*element, 1})) return object::native_threw();
  return object::native_value(abi::kUndefined);
}

NativeResult remove_at(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsObject*> o = resizable_vector(receiver);
  if (!o) return object::native_threw();
  const Result<std::uint64_t> index = normalized_index(arg(argv, argc, 0), payload(*o).elements.length);
  if (!index) return object::native_threw();
  // Converting the index can run script that sets fixed, so the check made on entry is repeated.
  if (payload(*o).fixed != 0) return threw(ErrorText::kFixedVectorLength);
  ElementsPayload& e = payload(*o).elements;
  // Unlike insertAt, an index at the end is an error rather than clamped: index 3 with three
  // elements throws, and so does any index on an empty Vector.
  if (*index >= e.length) {
    (void)object::raise(ErrorText::kIndexOutOfRange, {decimal(*index), decimal(e.length)});
    return object::native_threw();
  }
  const Value removed = e.data[*index];
  (void)replace_range(e, *index, 1, {});
  return object::native_value(removed);
}

// Accepts a fixed Vector, because a splice that puts in as many elements as it takes out keeps the
// length. That can only be judged once the final count is known, so the test comes late.
NativeResult splice(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsObject*> o = as_vector(receiver);
  if (!o) return object::native_threw();
  if (argc == 0) return vector_result(*o, {});
  const std::uint64_t length = payload(*o).elements.length;
  const Result<std::uint64_t> start = normalized_index(argv[0], length);
  if (!start) return object::native_threw();
  // Without a second argument everything from start on is removed. The subtraction relies on
  // normalized_index giving at most length.
  std::uint64_t count = length - *start;
  if (argc >= 2) {
    const Result<double> d = object::to_number(argv[1]);
    if (!d) return object::native_threw();
    // NaN and negative counts fail the comparison and become 0. Taking the minimum before the cast
    // keeps infinity and huge counts in range: with length 5 and start 2, a count of 10 becomes 3.
    count = *d >= 0 ? static_cast<std::uint64_t>(std::min(std::trunc(*d), static_cast<double>(count))) : 0;
  }
  const Result<std::vector<Value>> items =
      coerce_all(payload(*o).element_kind, argc > 2 ? std::span<const Value>(argv + 2, argc - 2) : std::span<const Value>());
  if (!items) return object::native_threw();
  ElementsPayload& e = payload(*o).elements;
  // The coercions may have shortened the Vector, so both values are clamped again. With start 4
  // and count 3, a Vector now 5 long gives first 4 and count 1.
  const std::uint64_t first = std::min(*start, e.length);
  count = std::min(count, e.length - first);
  if (payload(*o).fixed != 0 && items->size() != count) {
    return threw(ErrorText::kFixedVectorLength);
  }
  // The removed elements must be copied before replace_range writes over them, as they form the
  // result.
  const std::vector<Value> removed(e.data + first, e.data + first + count);
  if (!replace_range(e, first, count, *items)) return object::native_threw();
  return vector_result(*o, removed);
}

NativeResult slice(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsObject*> o = as_vector(receiver);
  if (!o) return object::native_threw();
  const ElementsPayload& e = payload(*o).elements;
  // Works on a snapshot, since converting the indexes can run script that resizes the Vector and
  // leaves its old data pointer stale. The result therefore shows the elements as they were on
  // entry.
  const std::vector<Value> values(e.data, e.data + e.length);
  const Result<std::uint64_t> start = normalized_index(arg(argv, argc, 0), values.size());
  if (!start) return object::native_threw();
  std::uint64_t end = values.size();
  if (!abi::is_undefined(arg(argv, argc, 1))) {
    const Result<std::uint64_t> x = normalized_index(argv[1], values.size());
    if (!x) return object::native_threw();
    end = *x;
  }
  // Also keeps end - *start from wrapping: start 3 with end 1 gives an empty Vector.
  if (*start >= end) return vector_result(*o, {});
  return vector_result(*o, std::span<const Value>(values.data() + *start, end - *start));
}

// Gathers everything in a local buffer and builds a new Vector at the end, so neither the receiver
// nor the arguments change. Each argument must itself be a Vector; a plain value throws.
NativeResult concat(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsObject*> o = as_vector(receiver);
  if (!o) return object::native_threw();
  const ElementsPayload& e = payload(*o).elements;
  std::vector<Value> values(e.data, e.data + e.length);
  for (std::uint64_t i = 0; i < argc; ++i) {
    const Result<AsObject*> other = as_vector(argv[i]);
    if (!other) return object::native_threw();
    // The elements are copied into a temporary before coercion, because converting one can run
    // script that resizes this Vector.
    const ElementsPayload& x = payload(*other).elements;
    // Appended elements take the receiver's element kind like every other way in.
    const Result<std::vector<Value>> coerced =
        coerce_all(payload(*o).element_kind, std::vector<Value>(x.data, x.data + x.length));
    if (!coerced) return object::native_threw();
    values.insert(values.end(), coerced->begin(), coerced->end());
    // Tested after each argument, so an oversized result stops before more is gathered.
    if (values.size() > kMaxElements) return threw(ErrorText::kOutOfMemory);
  }
  return vector_result(*o, values);
}

// Serves both join and toString. The separator is converted before the receiver is checked, so
// when both are bad the separator's error is the one thrown.
NativeResult join_with(Value receiver, Value separator) {
  std::u16string sep = u",";
  if (!abi::is_undefined(separator)) {
    const Result<AsString*> s = object::to_string(separator);
    if (!s) return object::native_threw();
    sep = object::new_string(object::to_utf8(*s))->units();
  }
  const Result<AsObject*> o = as_vector(receiver);
  if (!o) return object::native_threw();
  const ElementsPayload& e = payload(*o).elements;
  // Turning elements into text can run script that changes the Vector, so the join reads from a
  // copy.
  const std::vector<Value> values(e.data, e.data + e.length);
  const Result<AsString*> joined = join_values(values, sep);
  if (!joined) return object::native_threw();
  return object::native_value(object::string_value(*joined));
}

NativeResult join(Value receiver, const Value* argv, std::uint64_t argc) {
  return join_with(receiver, arg(argv, argc, 0));
}

NativeResult to_string_native(Value receiver, const Value*, std::uint64_t) {
  return join_with(receiver, abi::kUndefined);
}

// Reverses in place and returns the receiver itself, not a copy. The length stays the same, so a
// fixed Vector is accepted.
NativeResult reverse(Value receiver, const Value*, std::uint64_t) {
  const Result<AsObject*> o = as_vector(receiver);
  if (!o) return object::native_threw();
  ElementsPayload& e = payload(*o).elements;
  std::reverse(e.data, e.data + e.length);
  return object::native_value(receiver);
}

NativeResult index_of(Value receiver, const Value* argv, std::uint64_t argc) {
  // Checked here so that a receiver of another kind throws kNotAVector before the search shared
  // with Array starts.
  if (!as_vector(receiver)) return object::native_threw();
  return array_index_of(receiver, argv, argc, false);
}

NativeResult last_index_of(Value receiver, const Value* argv, std::uint64_t argc) {
  if (!as_vector(receiver)) return object::native_threw();
  return array_index_of(receiver, argv, argc, true);
}

// Runs the callback through iterate_collect, then builds a new Vector of the receiver's class from
// what it gathered. The receiver's storage is not reused afterwards, only its class and element
// kind.
NativeResult collect(Value receiver, const Value* argv, std::uint64_t argc, Collect mode) {
  const Result<AsObject*> o = as_vector(receiver);
  if (!o) return object::native_threw();
  std::vector<Value> out;
  if (!iterate_collect(receiver, argv, argc, mode, out)) return object::native_threw();
  // Filtered values came out of the Vector and already have its kind. Mapped ones are whatever the
  // callback returned, so they are coerced first, and one that cannot be converted makes the whole
  // map throw.
  if (mode == Collect::kFilter) return vector_result(*o, out);
  const Result<std::vector<Value>> coerced = coerce_all(payload(*o).element_kind, out);
  if (!coerced) return object::native_threw();
  return vector_result(*o, *coerced);
}

NativeResult map(Value receiver, const Value* argv, std::uint64_t argc) {
  return collect(receiver, argv, argc, Collect::kMap);
}

NativeResult filter(Value receiver, const Value* argv, std::uint64_t argc) {
  return collect(receiver, argv, argc, Collect::kFilter);
}

}  // namespace

void install_vector(Installer& in) {
  AsClass* vector = object::builtin_classes().vector;
  in.accessor(vector, "length", &get_length, &set_length_native);
  in.accessor(vector, "fixed", &get_fixed, &set_fixed);
  struct Entry {
    const char* name;
    NativeFn fn;
  };
  // every, some and forEach use the Array natives directly, since they build no new Vector and so
  // have nothing to coerce. The methods that return or store elements have versions of their own.
  static constexpr Entry kMethods[] = {
      {"push", &push},
      {"pop", &pop},
      {"shift", &shift},
      {"unshift", &unshift},
      {"insertAt", &insert_at},
      {"removeAt", &remove_at},
      {"splice", &splice},
      {"slice", &slice},
      {"concat", &concat},
      {"join", &join},
      {"toString", &to_string_native},
      {"reverse", &reverse},
      {"indexOf", &index_of},
      {"lastIndexOf", &last_index_of},
      {"every", &array_every},
      {"some", &array_some},
      {"forEach", &array_for_each},
      {"map", &map},
      {"filter", &filter},
      {"sort", &vector_sort},
  };
  for (const Entry& m : kMethods) in.method(vector, m.name, m.fn);
}

}  // namespace orv::builtins
