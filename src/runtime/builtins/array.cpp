/*
 * Implements Array's methods and length property over a flat buffer of values, and lends its
 * element operations to sorting and Vector. Typically a native gets the element payload from
 * as_array, converts its arguments, and then works on the elements; growth goes through
 * replace_range or set_length, which call reserve. Conversions and callbacks can run script code
 * that changes the same array, so lengths are clamped or read again after them, or the work is
 * done on a copy. A failed Result means an exception is already raised, and the native just
 * reports it with native_threw.
 */
#include "runtime/builtins/array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/families.h"
#include "runtime/builtins/sort.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"

namespace orv::builtins {

using object::AsObject;
using object::AsString;
using object::ErrorText;
using object::ObjectKind;
using object::Thrown;

namespace {

std::unexpected<Thrown> out_of_memory() { return object::raise(ErrorText::kOutOfMemory); }

// Makes room for n elements without changing the length. Growth takes the larger of n and twice
// the capacity, so repeated pushes seldom copy: from capacity 8, a request for 9 gives 16. The
// result is held to kMaxElements, so a capacity of 60 million grows to 100 million, not 120. A
// request past the cap fails before anything is touched.
Result<void> reserve(ElementsPayload& e, std::uint64_t n) {
  if (n > kMaxElements) return out_of_memory();
  if (n <= e.capacity) return {};
  const std::uint64_t grown = std::min<std::uint64_t>(std::max<std::uint64_t>(n, e.capacity * 2), kMaxElements);
  Value* data = object::alloc_values(grown);
  // Just the live elements move over. The old buffer is freed right after, so a data pointer taken
  // before this call is stale once the storage has grown.
  if (e.length > 0) std::memcpy(data, e.data, e.length * sizeof(Value));
  object::free_values(e.data);
  e.data = data;
  e.capacity = grown;
  return {};
}

// kMaxElements is far below 2^32, so the cast keeps the full length.
Value length_value(std::uint64_t n) { return abi::box_uint(static_cast<std::uint32_t>(n)); }

// A lone surrogate becomes U+FFFD, as a trip through UTF-8 does.
std::u16string well_formed(std::u16string_view s) {
  std::u16string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    // A high half directly followed by a low half is a valid pair and both stay: D83D DE00 is
    // kept, while D83D before a letter is replaced.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      // Steps over the low half, which the next turn would otherwise take for a lone one.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out[i] = u'\uFFFD';
    }
  }
  return out;
}

// The separator argument: "," when missing or undefined.
Result<std::u16string> separator_of(Value v) {
  if (abi::is_undefined(v)) return std::u16string(u",");
  const Result<AsString*> s = object::to_string(v);
  if (!s) return std::unexpected(Thrown{});
  return well_formed((*s)->units());
}

// Converts the separator before copying the elements, so a change that its conversion makes to the
// array shows in the text. After that the elements come from the copy, and their own conversions
// cannot disturb the loop in join_values.
NativeResult join_native(Value receiver, Value separator) {
  const Result<std::u16string> sep = separator_of(separator);
  if (!sep) return object::native_threw();
  const Result<std::vector<Value>> values = array_values_copy(receiver);
  if (!values) return object::native_threw();
  const Result<AsString*> s = join_values(*values, *sep);
  if (!s) return object::native_threw();
  return object::native_value(object::string_value(*s));
}

// --- natives

NativeResult get_length(Value receiver, const Value*, std::uint64_t) {
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  return object::native_value(length_value((*e)->length));
}

NativeResult set_length_native(Value receiver, const Value* argv, std::uint64_t argc) {
  if (!as_array(receiver)) return object::native_threw();
  // This conversion can run script code, so the payload is looked up again after it. The check
  // above comes first so that a wrong receiver raises before the argument is converted.
  const Result<std::uint32_t> n = to_uint32(arg(argv, argc, 0));
  if (!n) return object::native_threw();
  ElementsPayload* e = *as_array(receiver);
  // A longer length is filled with undefined. 4294967295 is a valid uint32 but lies past the cap,
  // so it raises and leaves the array as it was.
  if (!set_length(*e, *n, abi::kUndefined)) return object::native_threw();
  return object::native_value(abi::kUndefined);
}

NativeResult push(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  // Replacing zero elements at position length appends the arguments, with at most one
  // reallocation; if the cap would be passed, none of them is added.
  if (!replace_range(**e, (*e)->length, 0, {argv, argc})) return object::native_threw();
  return object::native_value(length_value((*e)->length));
}

NativeResult pop(Value receiver, const Value*, std::uint64_t) {
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  if ((*e)->length == 0) return object::native_value(abi::kUndefined);
  // Lowering the length is enough: the storage stays for later pushes, and the next one overwrites
  // the slot.
  return object::native_value((*e)->data[--(*e)->length]);
}

NativeResult shift(Value receiver, const Value*, std::uint64_t) {
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  if ((*e)->length == 0) return object::native_value(abi::kUndefined);
  // Read before the other elements move down over slot 0. Removing an element needs no new
  // storage, so the result of replace_range is not checked.
  const Value first = (*e)->data[0];
  (void)replace_range(**e, 0, 1, {});
  return object::native_value(first);
}

NativeResult unshift(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  if (!replace_range(**e, 0, 0, {argv, argc})) return object::native_threw();
  return object::native_value(length_value((*e)->length));
}

// Index 2 puts the element before the third one, -1 puts it before the last, and an index at or
// past the length appends it.
NativeResult insert_at(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  const Result<std::uint64_t> index = normalized_index(arg(argv, argc, 0), (*e)->length);
  if (!index) return object::native_threw();
  const Value element = arg(argv, argc, 1);
  // A conversion may have shortened the array: clamp.
  if (!replace_range(**e, std::min(*index, (*e)->length), 0, {&element, 1})) return object::native_threw();
  return object::native_value(abi::kUndefined);
}

NativeResult remove_at(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  const Result<std::uint64_t> index = normalized_index(arg(argv, argc, 0), (*e)->length);
  if (!index) return object::native_threw();
  // normalized_index turns an index past the end into the length itself, and there is nothing to
  // remove there. The length is read again because the conversion may have shortened the array.
  if (*index >= (*e)->length) return object::native_value(abi::kUndefined);
  const Value removed = (*e)->data[*index];
  (void)replace_range(**e, *index, 1, {});
  return object::native_value(removed);
}

NativeResult splice(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  if (argc == 0) return object::native_value(object::object_value(new_array(nullptr, 0)));
  const std::uint64_t length = (*e)->length;
  const Result<std::uint64_t> start = normalized_index(argv[0], length);
  if (!start) return object::native_threw();
  // Without a second argument, everything from start to the end is removed.
  std::uint64_t count = length - *start;
  if (argc >= 2) {
    const Result<double> d = object::to_number(argv[1]);
    if (!d) return object::native_threw();
    // A negative or NaN count fails the comparison and removes nothing; a large one is held to
    // what follows start. With length 5, a start of -2 becomes 3, so a count of 9 removes 2
    // elements.
    count = *d >= 0 ? static_cast<std::uint64_t>(std::min(std::trunc(*d), static_cast<double>(count))) : 0;
  }
  // The conversions above may have changed the array, so start and count are fitted to its present
  // length. replace_range depends on first + count staying within it.
  const std::uint64_t first = std::min(*start, (*e)->length);
  count = std::min(count, (*e)->length - first);
  // The removed elements are copied out before replace_range writes over their slots.
  AsObject* removed = new_array((*e)->data + first, count);
  const std::span<const Value> items = argc > 2 ? std::span<const Value>(argv + 2, argc - 2) : std::span<const Value>();
  if (!replace_range(**e, first, count, items)) return object::native_threw();
  return object::native_value(object::object_value(removed));
}

NativeResult slice(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<std::vector<Value>> values = array_values_copy(receiver);
  if (!values) return object::native_threw();
  const std::uint64_t n = values->size();
  // Both indices are taken against the copy's length, so script code run by a conversion cannot
  // put them out of range. For five elements, slice(1, -1) gives start 1 and end 4, which is three
  // elements.
  const Result<std::uint64_t> start = normalized_index(arg(argv, argc, 0), n);
  if (!start) return object::native_threw();
  std::uint64_t end = n;
  if (!abi::is_undefined(arg(argv, argc, 1))) {
    const Result<std::uint64_t> x = normalized_index(argv[1], n);
    if (!x) return object::native_threw();
    end = *x;
  }
  // Equal or crossed bounds give an empty Array; without this test the unsigned end - start would
  // wrap around.
  if (*start >= end) return object::native_value(object::object_value(new_array(nullptr, 0)));
  return object::native_value(object::object_value(new_array(values->data() + *start, end - *start)));
}

NativeResult concat(Value receiver, const Value* argv, std::uint64_t argc) {
  Result<std::vector<Value>> values = array_values_copy(receiver);
  if (!values) return object::native_threw();
  for (std::uint64_t i = 0; i < argc; ++i) {
    const Value v = argv[i];
    // Just an Array is spread, and one level deep; a Vector or another value goes in as a single
    // element. The receiver's elements are already in the copy, so it can also be passed as an
    // argument.
    if (abi::is_object(v) && object::as_object(v)->kind == ObjectKind::kArray) {
      const ElementsPayload& a = object::as_object(v)->payload.array;
      values->insert(values->end(), a.data, a.data + a.length);
    } else {
      values->push_back(v);
    }
    if (values->size() > kMaxElements) {
      (void)out_of_memory();
      return object::native_threw();
    }
  }
  return object::native_value(object::object_value(new_array(values->data(), values->size())));
}

NativeResult join(Value receiver, const Value* argv, std::uint64_t argc) {
  return join_native(receiver, arg(argv, argc, 0));
}

// Arguments are ignored, so the separator is the default comma; toLocaleString is bound to this
// function too.
NativeResult to_string_native(Value receiver, const Value*, std::uint64_t) {
  return join_native(receiver, abi::kUndefined);
}

NativeResult reverse(Value receiver, const Value*, std::uint64_t) {
  const Result<ElementsPayload*> e = as_array(receiver);
  if (!e) return object::native_threw();
  // Works in place and returns the receiver itself, so other references to the array see the new
  // order.
  std::reverse((*e)->data, (*e)->data + (*e)->length);
  return object::native_value(receiver);
}

NativeResult index_of(Value receiver, const Value* argv, std::uint64_t argc) {
  return array_index_of(receiver, argv, argc, false);
}

NativeResult last_index_of(Value receiver, const Value* argv, std::uint64_t argc) {
  return array_index_of(receiver, argv, argc, true);
}

// The callback result that ends the loop in iterate: every stops at the first false, some at the
// first true, and forEach ignores the results.
enum class Until : std::uint8_t { kFalse, kTrue, kNever };

// Calls the callback on each element while the result differs from `stop`; the result is
// whether it stopped.
Result<bool> iterate(Value receiver, const Value* argv, std::uint64_t argc, Until stop) {
  const Value callback = arg(argv, argc, 0);
  const Value this_object = arg(argv, argc, 1);
  for (std::uint64_t i = 0;; ++i) {
    // The payload is fetched and its length compared on each turn, because the callback may grow,
    // shrink or reallocate the array. Elements it appends are visited too, and a shrink ends the
    // loop early.
    const Result<ElementsPayload*> e = as_array(receiver);
    if (!e) return std::unexpected(Thrown{});
    if (i >= (*e)->length) return false;
    const Value args[3] = {(*e)->data[i], abi::box_int(static_cast<std::int32_t>(i)), receiver};
    const NativeResult r = object::call_value(callback, this_object, args, 3);
    if ((r.threw & 1) != 0) return std::unexpected(Thrown{});
    if (stop != Until::kNever && object::to_boolean(r.value) == (stop == Until::kTrue)) return true;
  }
}

// Results gather in a plain vector and become an Array at the end, also for a Vector receiver. An
// exception in the callback discards what was gathered.
NativeResult map(Value receiver, const Value* argv, std::uint64_t argc) {
  std::vector<Value> out;
  if (!iterate_collect(receiver, argv, argc, Collect::kMap, out)) return object::native_threw();
  return object::native_value(object::object_value(new_array(out.data(), out.size())));
}

NativeResult filter(Value receiver, const Value* argv, std::uint64_t argc) {
  std::vector<Value> out;
  if (!iterate_collect(receiver, argv, argc, Collect::kFilter, out)) return object::native_threw();
  return object::native_value(object::object_value(new_array(out.data(), out.size())));
}

}  // namespace

// The returned pointer leads to the length, capacity and buffer fields inside the object, so it
// still serves after the buffer is reallocated. A copy of its data field does not.
Result<ElementsPayload*> as_array(Value v) {
  if (abi::is_object(v)) {
    AsObject* o = object::as_object(v);
    if (o->kind == ObjectKind::kArray) return &o->payload.array;
    if (o->kind == ObjectKind::kVector) return &o->payload.vector.elements;
  }
  return object::raise(ErrorText::kNotAnArray);
}

Result<std::vector<Value>> array_values_copy(Value v) {
  const Result<ElementsPayload*> e = as_array(v);
  if (!e) return std::unexpected(Thrown{});
  return std::vector<Value>((*e)->data, (*e)->data + (*e)->length);
}

Result<AsString*> join_values(std::span<const Value> values, std::u16string_view separator) {
  std::u16string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The separator goes in before the nullish test, so an empty place keeps its separators: 1,
    // null, 3 joined with a comma reads 1,,3.
    if (i > 0) out += separator;
    if (abi::is_nullish(values[i])) continue;
    const Result<AsString*> s = object::to_string(values[i]);
    if (!s) return std::unexpected(Thrown{});
    out += (*s)->units();
  }
  if (out.empty()) return object::empty_string();
  return object::new_string_utf16(out);
}

Result<AsString*> array_join(Value v, std::string_view separator) {
  const Result<std::vector<Value>> values = array_values_copy(v);
  if (!values) return std::unexpected(Thrown{});
  return join_values(*values, object::intern_str(separator)->units());
}

// An int takes the short way without a conversion: -1 gives 4294967295.
Result<std::uint32_t> to_uint32(Value v) {
  if (abi::is_int(v)) return static_cast<std::uint32_t>(abi::as_int(v));
  const Result<double> d = object::to_number(v);
  if (!d) return std::unexpected(Thrown{});
  return object::double_to_uint32(*d);
}

// A fraction is cut toward zero, and a negative index counts from the end. With length 5, -2 gives
// 3, -9 gives 0, 2.7 gives 2 and 9 gives 5. The result can equal length, so a caller must test it
// before reading an element there.
Result<std::uint64_t> normalized_index(Value v, std::uint64_t length) {
  if (abi::is_undefined(v)) return 0;
  const Result<double> d = object::to_number(v);
  if (!d) return std::unexpected(Thrown{});
  if (std::isnan(*d)) return 0;
  // The limits are applied while the value is still a double, because casting an infinity or an
  // out-of-range double to an integer is undefined.
  const double x = std::trunc(*d);
  const double n = static_cast<double>(length);
  if (x < 0) return static_cast<std::uint64_t>(std::max(n + x, 0.0));
  return static_cast<std::uint64_t>(std::min(x, n));
}

Result<void> set_length(ElementsPayload& e, std::uint64_t length, Value fill) {
  if (length <= e.length) {
    // Shrinking keeps the storage and cannot fail.
    e.length = length;
    return {};
  }
  if (!reserve(e, length)) return std::unexpected(Thrown{});
  // Slots past the old length can still hold values from before a shrink, so the fill starts at
  // the length and not at the old capacity.
  std::fill(e.data + e.length, e.data + length, fill);
  e.length = length;
  return {};
}

// Needs start + count <= e.length, or tail wraps around. With length 5, start 1, count 2 and three
// items, tail is 2 and the new length 6: the last two elements move from index 3 to index 4, then
// the items fill 1 to 3. When the length does not grow, reserve has nothing to do.
Result<void> replace_range(ElementsPayload& e, std::uint64_t start, std::uint64_t count, std::span<const Value> items) {
  const std::uint64_t tail = e.length - start - count;
  const std::uint64_t length = start + items.size() + tail;
  if (!reserve(e, length)) return std::unexpected(Thrown{});
  // The tail moves before the items are copied in, as a longer list would overwrite its start. The
  // two ranges can overlap, hence memmove; with equal counts the tail is already in place.
  if (tail > 0 && items.size() != count) {
    std::memmove(e.data + start + items.size(), e.data + start + count, tail * sizeof(Value));
  }
  std::copy(items.begin(), items.end(), e.data + start);
  e.length = length;
  return {};
}

// The values are copied before the old storage is freed, so they may be a view of that same
// storage.
void assign_elements(ElementsPayload& e, std::span<const Value> values) {
  Value* data = object::alloc_values(values.size());
  std::copy(values.begin(), values.end(), data);
  object::free_values(e.data);
  e = {values.size(), data, values.size()};
}

NativeResult array_index_of(Value receiver, const Value* argv, std::uint64_t argc, bool last) {
  const Value needle = arg(argv, argc, 0);
  const Value from = arg(argv, argc, 1);
  // An object needle other than a bound closure matches by identity only, and a number
  // fromIndex runs no code: scan the live elements.
  const bool identity = abi::is_object(needle) && (argc < 2 || abi::is_number(from)) &&
                        !(object::as_object(needle)->kind == ObjectKind::kFunction &&
                          object::as_object(needle)->payload.function.bound != 0);
  // Owns the elements on the copying path. It is declared out here because data points into it for
  // the rest of the function.
  std::vector<Value> snapshot;
  const Value* data = nullptr;
  std::uint64_t n = 0;
  if (identity) {
    const Result<ElementsPayload*> e = as_array(receiver);
    if (!e) return object::native_threw();
    data = (*e)->data;
    n = (*e)->length;
  } else {
    Result<std::vector<Value>> values = array_values_copy(receiver);
    if (!values) return object::native_threw();
    snapshot = std::move(*values);
    data = snapshot.data();
    n = snapshot.size();
  }
  const auto matches = [&](std::uint64_t i) { return identity ? data[i] == needle : object::strict_equals(data[i], needle); };
  if (!last) {
    const Result<std::uint64_t> start = normalized_index(from, n);
    if (!start) return object::native_threw();
    for (std::uint64_t i = *start; i < n; ++i) {
      if (matches(i)) return object::native_value(abi::box_int(static_cast<std::int32_t>(i)));
    }
    return object::native_value(abi::box_int(-1));
  }
  // Infinity stands for a missing fromIndex and is cut down to the last element below.
  double f = std::numeric_limits<double>::infinity();
  if (argc >= 2) {
    const Result<double> d = object::to_number(from);
    if (!d) return object::native_threw();
    f = *d;
  }
  // A negative start counts from the end: with 5 elements, -1 starts at index 4, while -6 stays
  // below zero and finds nothing. An empty array leaves here too, before n - 1 can wrap around.
  if (f < 0) f += static_cast<double>(n);
  if (f < 0 || n == 0) return object::native_value(abi::box_int(-1));
  const double top = static_cast<double>(n - 1);
  // NaN starts at the last element. It needs its own case because it cannot be cast to an index.
  const std::uint64_t start = std::isnan(f) ? n - 1 : static_cast<std::uint64_t>(std::trunc(std::min(top, f)));
  // The counter is lowered inside the test, so index 0 is still visited and the unsigned value
  // does not wrap during the scan.
  for (std::uint64_t i = start + 1; i-- > 0;) {
    if (matches(i)) return object::native_value(abi::box_int(static_cast<std::int32_t>(i)));
  }
  return object::native_value(abi::box_int(-1));
}

Result<void> iterate_collect(Value receiver, const Value* argv, std::uint64_t argc, Collect mode,
                             std::vector<Value>& out) {
  const Value callback = arg(argv, argc, 0);
  const Value this_object = arg(argv, argc, 1);
  for (std::uint64_t i = 0;; ++i) {
    const Result<ElementsPayload*> e = as_array(receiver);
    if (!e) return std::unexpected(Thrown{});
    if (i >= (*e)->length) return {};
    // Taken before the call, so filter keeps the value that the callback was given, even if the
    // callback overwrites the slot.
    const Value element = (*e)->data[i];
    const Value args[3] = {element, abi::box_int(static_cast<std::int32_t>(i)), receiver};
    const NativeResult r = object::call_value(callback, this_object, args, 3);
    if ((r.threw & 1) != 0) return std::unexpected(Thrown{});
    if (mode == Collect::kMap) {
      out.push_back(r.value);
    } else if (object::to_boolean(r.value)) {
      out.push_back(element);
    }
  }
}

// The loop stops at the first false result, so not having stopped means true; an empty array
// therefore gives true here and false in array_some.
NativeResult array_every(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<bool> stopped = iterate(receiver, argv, argc, Until::kFalse);
  if (!stopped) return object::native_threw();
  return object::native_value(abi::box_boolean(!*stopped));
}

NativeResult array_some(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<bool> stopped = iterate(receiver, argv, argc, Until::kTrue);
  if (!stopped) return object::native_threw();
  return object::native_value(abi::box_boolean(*stopped));
}

NativeResult array_for_each(Value receiver, const Value* argv, std::uint64_t argc) {
  if (!iterate(receiver, argv, argc, Until::kNever)) return object::native_threw();
  return object::native_value(abi::kUndefined);
}

// Binds script names to natives on the built-in Array class. sort and sortOn come from the sorting
// code, and length is the one accessor pair.
void install_array(Installer& in) {
  AsClass* array = object::builtin_classes().array;
  in.accessor(array, "length", &get_length, &set_length_native);
  struct Entry {
    const char* name;
    NativeFn fn;
  };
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
      {"toLocaleString", &to_string_native},
      {"reverse", &reverse},
      {"indexOf", &index_of},
      {"lastIndexOf", &last_index_of},
      {"every", &array_every},
      {"some", &array_some},
      {"forEach", &array_for_each},
      {"map", &map},
      {"filter", &filter},
      {"sort", &array_sort},
      {"sortOn", &array_sort_on},
  };
  for (const Entry& m : kMethods) in.method(array, m.name, m.fn);
}

}  // namespace orv::builtins
