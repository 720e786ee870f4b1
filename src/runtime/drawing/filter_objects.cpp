/*
 * Builds and copies filter objects by walking their typed slots row by row. filter_of finds the
 * table class a value derives from, and the slot kinds of that class decide how a row is
 * converted, defaulted or copied. Matrix rows have the kind kAny and go through number_array, so a
 * constructed or cloned filter gets an Array of its own. A conversion that throws ends the work at
 * once with a threw result, and install_filter_hooks hands the constructor to the flash classes.
 */
#include "runtime/drawing/filter_objects.h"

#include <array>
#include <span>

#include "runtime/builtins/array_alloc.h"
#include "runtime/flash/installer.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::drawing {

namespace {

using object::AsClass;
using object::AsObject;

// Four rows of five: the ones at indexes 0, 6, 12 and 18 pass each channel through, and the fifth
// column adds nothing.
constexpr std::array<double, 20> kIdentityMatrix{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

NativeResult threw() { return object::native_threw(); }

Value identity_matrix_array() {
  std::array<Value, 20> v;
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = abi::box_number(kIdentityMatrix[i]);
  return object::object_value(builtins::new_array(v.data(), v.size()));
}

// The filter class a value is an instance of (or derives from), with its property rows: the
// slots that class declares.
struct FilterOf {
  const AsClass* filter_class = nullptr;  // null: no filter
  std::uint8_t kind = 0;
};

// Takes the first table class that the object's class is or extends, so an instance of a subclass
// resolves to the table class and only that class's rows count as filter properties.
FilterOf filter_of(Value v) {
  if (!abi::is_object(v)) return {};
  const AsClass* cls = object::as_object(v)->cls;
  if (cls == nullptr) return {};
  for (const flash::FilterClass& f : flash::filter_class_table()) {
    if (object::class_extends(cls, f.cls)) return {f.cls, f.kind};
  }
  return {};
}

std::span<const std::uint8_t> row_kinds(const AsClass* filter_class) {
  return filter_class->instance_traits.slot_kinds;
}

// A row's default as a constructor stores it: strings and the matrix fresh for each object.
Value row_default(const AsClass* filter_class, std::size_t k) {
  const Value d = filter_class->instance_traits.slot_defaults[k];
  const auto kind = static_cast<abi::CoercionKind>(filter_class->instance_traits.slot_kinds[k]);
  // kAny marks a matrix row; one default Array shared by several filters would let a change in one
  // show in the others.
  if (kind == abi::CoercionKind::kAny) return identity_matrix_array();
  if (abi::is_string(d)) return object::string_value(object::new_string_utf16(object::as_string(d)->units()));
  return d;
}

// A kAny row is not stored as given: number_array makes a new Array from it, or the identity
// matrix when the value is no Array.
Result<Value> convert_row(abi::CoercionKind kind, Value v) {
  if (kind == abi::CoercionKind::kAny) {
    const NativeResult r = number_array(v);
    if (r.threw != 0) return std::unexpected(object::Thrown{});
    return r.value;
  }
  return object::coerce(v, kind);
}

}  // namespace

// Slots are filled in order, so when an argument throws, the earlier slots are already written and
// the later ones untouched. With three rows and one argument, slot 0 comes from argv[0] and slots
// 1 and 2 from the defaults.
NativeResult construct_filter(Value receiver, const Value* argv, std::uint64_t argc) {
  const FilterOf f = filter_of(receiver);
  if (f.filter_class == nullptr) return object::native_value(abi::kUndefined);
  AsObject* o = object::as_object(receiver);
  const std::span<const std::uint8_t> kinds = row_kinds(f.filter_class);
  // The object's own slot count limits the rows as well, so no write runs past its slots; surplus
  // arguments are ignored.
  const std::size_t rows = std::min<std::size_t>(kinds.size(), o->slot_count);
  for (std::size_t k = 0; k < rows; ++k) {
    if (k < argc) {
      const Result<Value> v = convert_row(static_cast<abi::CoercionKind>(kinds[k]), argv[k]);
      if (!v) return threw();
      o->slots[k] = *v;
    } else {
      o->slots[k] = row_default(f.filter_class, k);
    }
  }
  return object::native_value(abi::kUndefined);
}

// The new Array is made only after the last element has converted, so an exception midway yields
// no partial result.
NativeResult number_array(Value v) {
  if (!abi::is_object(v) || object::as_object(v)->kind != object::ObjectKind::kArray) {
    return object::native_value(identity_matrix_array());
  }
  const AsObject* a = object::as_object(v);
  std::vector<Value> numbers;
  // ToNumber may run code that changes the Array: read its length and element anew each step.
  for (std::uint64_t i = 0; i < a->payload.array.length; ++i) {
    const Result<double> d = object::to_number(a->payload.array.data[i]);
    if (!d) return threw();
    numbers.push_back(abi::box_number(*d));
  }
  return object::native_value(object::object_value(builtins::new_array(numbers.data(), numbers.size())));
}

NativeResult clone_filter(Value v) {
  const FilterOf f = filter_of(v);
  if (f.filter_class == nullptr) {
    object::raise(object::ErrorText::kNotAFilter);
    return threw();
  }
  const AsObject* from = object::as_object(v);
  AsClass* cls = from->cls;
  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
  // The object starts from the defaults of its real class, which may be a subclass; slots outside
  // the filter rows keep those defaults, since the loop below copies only the rows.
  AsObject* copy = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  const std::span<const std::uint8_t> kinds = row_kinds(f.filter_class);
  const std::size_t rows = std::min<std::size_t>({kinds.size(), from->slot_count, copy->slot_count});
  for (std::size_t k = 0; k < rows; ++k) {
    // A matrix is copied by content so that source and clone do not share an Array; the other rows
    // take over the same value.
    if (static_cast<abi::CoercionKind>(kinds[k]) == abi::CoercionKind::kAny) {
      const NativeResult m = number_array(from->slots[k]);
      if (m.threw != 0) return threw();
      copy->slots[k] = m.value;
    } else {
      copy->slots[k] = from->slots[k];
    }
  }
  return object::native_value(object::object_value(copy));
}

NativeResult filter_clone(Value receiver, const Value*, std::uint64_t) { return clone_filter(receiver); }

Result<std::vector<Value>> clone_filter_list(const Value* values, std::uint64_t count) {
  // Order is kept but positions may shift: a filter, null and another filter give two clones.
  std::vector<Value> out;
  object::AsString* clone_name = nullptr;
  for (std::uint64_t i = 0; i < count; ++i) {
    const Value v = values[i];
    if (abi::is_nullish(v)) continue;
    NativeResult r;
    if (filter_of(v).filter_class != nullptr) {
      r = clone_filter(v);
    } else {
      if (clone_name == nullptr) clone_name = object::intern_str("clone");
      r = object::call_property(v, clone_name, object::NamespaceSelector::of(object::NS_PUBLIC), nullptr, 0, nullptr);
    }
    if (r.threw != 0) return std::unexpected(object::Thrown{});
    out.push_back(r.value);
  }
  return out;
}

void install_filter_hooks() { flash::flash_hooks().construct_filter = &construct_filter; }

}  // namespace orv::drawing
