#pragma once

// AsObject, the record of every ActionScript object: its class, its slot array, its ObjectKind
// with the kind's native payload, and the dynamic properties that no trait declares.

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "abi/object_layout.h"
#include "abi/value.h"
#include "runtime/object/host_data.h"
#include "runtime/object/method_ref.h"

namespace orv::object {

using abi::ObjectKind;
using abi::Value;

struct AsClass;
struct AsString;
struct ByteArrayData;

// Properties in insertion order; a rewrite keeps its position, a delete moves the later ones up.
struct DynamicProperties {
  std::vector<AsString*> names;  // atoms
  std::vector<Value> values;     // parallel to names

  std::size_t size() const { return names.size(); }
  // One probe in the common case: names are atoms, hashed by address.
  std::optional<std::uint32_t> find(const AsString* name) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot_of(name);; i = (i + 1) & mask) {
      const std::uint32_t s = slots_[i];
      if (s == 0) return std::nullopt;
      if (names[s - 1] == name) return s - 1;
    }
  }
  void set(AsString* name, Value value);
  // Removes position p; linear in the number of properties.
  void erase_at(std::uint32_t p);
  bool erase(const AsString* name);
  // Names the index holds (every name, once).
  std::size_t indexed() const;

 private:
  // Open addressing over the names' addresses: position + 1 of a name, 0 for a free slot; at
  // most half full, a power of two long.
  std::vector<std::uint32_t> slots_;
  unsigned shift_ = 0;

  std::size_t slot_of(const AsString* name) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void insert_slot(std::uint32_t position);
  void rebuild(std::size_t capacity);
};

// Element vector of an Array or Vector; storage from alloc_values.
struct ElementsPayload {
  std::uint64_t capacity;
  Value* data;
  std::uint64_t length;
};
struct VectorPayload {
  ElementsPayload elements;
  alignas(8) std::uint8_t fixed;
  alignas(8) abi::CoercionKind element_kind;
};
struct FunctionPayload {
  alignas(8) std::uint8_t bound;  // a method closure: receiver is meaningful
  Value receiver;
  MethodRef method;  // env: the captured scope chain (innermost node) or none
};
struct ClassObjectPayload {
  AsClass* cls;
};
struct ScopeNodePayload {
  Value scope;
  AsObject* outer;
  alignas(8) std::uint8_t with;  // pushed by a with statement: dynamic properties are searched
};
struct ByteArrayPayload {
  ByteArrayData* data;
};

// The payload member in use is the one of the object's kind.
union ObjectPayload {
  constexpr ObjectPayload() : words{} {}
  std::uint64_t words[abi::kPayloadWords];
  ElementsPayload array;
  VectorPayload vector;
  FunctionPayload function;
  ClassObjectPayload class_object;
  ScopeNodePayload scope_node;
  ByteArrayPayload byte_array;
  HostData host;
};
static_assert(sizeof(ObjectPayload) == 8 * abi::kPayloadWords);

struct alignas(abi::kObjectAlign) AsObject {
  AsClass* cls;  // may be null
  Value* slots;
  std::uint64_t slot_count;
  ObjectKind kind;
  ObjectPayload payload;
  DynamicProperties* dynamic;  // null until the first dynamic property is written
  std::uint8_t mark;           // the Collector writes it by atomic exchange
  std::uint8_t inline_slots = 0;  // 1: the slots follow the record in its own allocation
};
static_assert(sizeof(AsObject) == abi::kObjectSize);
static_assert(offsetof(AsObject, cls) == abi::kObjectClassOffset);
static_assert(offsetof(AsObject, slots) == abi::kObjectSlotsOffset);
static_assert(offsetof(AsObject, slot_count) == abi::kObjectSlotCountOffset);
static_assert(offsetof(AsObject, kind) == abi::kObjectKindOffset && sizeof(ObjectKind) == 4);
static_assert(offsetof(AsObject, payload) == abi::kObjectPayloadOffset);
static_assert(offsetof(AsObject, dynamic) == abi::kObjectDynamicOffset);
static_assert(offsetof(AsObject, mark) == abi::kObjectMarkOffset);
static_assert(abi::kObjectPayloadOffset + offsetof(ElementsPayload, capacity) == abi::kElementCapacityOffset);
static_assert(abi::kObjectPayloadOffset + offsetof(ElementsPayload, data) == abi::kElementPointerOffset);
static_assert(abi::kObjectPayloadOffset + offsetof(ElementsPayload, length) == abi::kElementLengthOffset);
static_assert(abi::kObjectPayloadOffset + offsetof(VectorPayload, fixed) == abi::kVectorFixedOffset);
static_assert(abi::kObjectPayloadOffset + offsetof(VectorPayload, element_kind) == abi::kVectorElementKindOffset);

inline Value object_value(const AsObject* o) { return abi::box_pointer(abi::kTagObject, o); }
inline AsObject* as_object(Value v) { return abi::as_pointer<AsObject>(v); }

// Value arrays owned by objects (slots, elements).
Value* alloc_values(std::size_t n);
void free_values(Value* p);

// Registers a filled record with the Collector: stamps the mark colour, appends it to the object
// list and counts 104 + 8 * slot count bytes.
AsObject* gc_alloc_object(const AsObject& filled);

// The class whose instances are always made inside a region scope, so that they and their slots
// come from the region; recorded by the Monster constructor's fast path, null until then.
extern AsClass* region_class;

// A new collectable object whose slots are a copy of slot_defaults (the class's instance slot
// defaults at this moment).
AsObject* new_object(AsClass* cls, std::span<const Value> slot_defaults, ObjectKind kind,
                     const ObjectPayload& payload = {});

// The same with the slots in the record's own allocation, right after it (one allocation, not
// two); for objects made often whose slots never grow. Instances of region_class are made as by
// new_object.
AsObject* new_object_with_slots(AsClass* cls, std::span<const Value> slots, ObjectKind kind,
                                const ObjectPayload& payload = {});
// Hands o new slot storage from alloc_values, freeing the old unless it was the record's own.
void replace_slots(AsObject* o, Value* slots, std::uint64_t count);

// Frees the record with its slots, dynamic properties, element storage and host payload (the
// Collector's freeing; a ByteArray's data is released by its owner first).
void free_object(AsObject* o);

// Adds or replaces a dynamic property; no sealed check here (the property code decides).
void set_dynamic_property(AsObject* o, AsString* name, Value value);
// undefined when v is not an object or has no such property.
Value get_dynamic_property(Value v, std::string_view name);

}  // namespace orv::object
