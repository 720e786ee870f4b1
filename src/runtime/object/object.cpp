/*
 * Creates, stores and frees object records, and keeps the dynamic properties that a class does not
 * declare. Both constructors end in register_object, which lists the record on the heap and counts
 * its bytes. Slots live either in an array of their own or right behind the record, and
 * inline_slots tells free_object which release applies. DynamicProperties keeps names and values
 * in parallel vectors, with a hash index of positions beside them that has to follow every change
 * of the vectors.
 */
#include "runtime/object/object.h"

#include <algorithm>
#include <bit>
#include <new>

#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_config.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/heap.h"
#include "runtime/object/script_thread.h"
#include "runtime/object/strings.h"

namespace orv::object {

// Linear probing from the name's home slot. The name must already be in names and not yet in the
// index, and the loop ends only because rebuilding keeps at least half the slots free.
void DynamicProperties::insert_slot(std::uint32_t position) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot_of(names[position]);
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = position + 1;
}

// Capacity must be a power of two, because the probe mask and the shift both rely on it. For 8
// slots the shift is 61, so the top three bits of the product pick a slot from 0 to 7.
void DynamicProperties::rebuild(std::size_t capacity) {
  slots_.assign(capacity, 0);
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  for (std::uint32_t p = 0; p < names.size(); ++p) insert_slot(p);
}

void DynamicProperties::set(AsString* name, Value value) {
  if (const auto p = find(name)) {
    values[*p] = value;
    return;
  }
  names.push_back(name);
  values.push_back(value);
  // The new name is already counted here. The first one gives 2 > 0 and makes 8 slots, and the
  // fifth gives 10 > 8 and makes 16. A rebuild indexes the new name too, so only the other branch
  // inserts it.
  if (2 * names.size() > slots_.size()) {
    rebuild(std::max<std::size_t>(8, 2 * slots_.size()));
  } else {
    insert_slot(static_cast<std::uint32_t>(names.size() - 1));
  }
}

void DynamicProperties::erase_at(std::uint32_t p) {
  names.erase(names.begin() + p);
  values.erase(values.begin() + p);
  // Each position after p has dropped by one, so the stored numbers are stale. Starting afresh
  // also leaves no gap that would cut a probe run short.
  rebuild(slots_.size());
}

bool DynamicProperties::erase(const AsString* name) {
  const auto p = find(name);
  if (!p) return false;
  erase_at(*p);
  return true;
}

std::size_t DynamicProperties::indexed() const {
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](std::uint32_t s) { return s != 0; }));
}

AsClass* region_class = nullptr;

Value* alloc_values(std::size_t n) { return n == 0 ? nullptr : new Value[n]; }

void free_values(Value* p) { delete[] p; }

namespace {

// Stamps the mark colour, lists the record and counts it.
AsObject* register_object(AsObject* o) {
  Heap& h = heap();
  o->mark = h.colour;
  {
    const memory::RegionScopePause pause;  // the list lives as long as the process
    h.objects.push_back(o);
  }
  // Counts the slots known at this moment; a record registered with none has them added by its
  // maker.
  h.alloc_bytes += kObjectRecordBytes + 8 * o->slot_count;
  if (memory::collector_config().alloc_stats) memory::count_allocation(o->cls);
  return o;
}

}  // namespace

AsObject* gc_alloc_object(const AsObject& filled) {
  ORV_ASSERT_SCRIPT_THREAD();
  return register_object(new AsObject(filled));
}

AsObject* new_object_with_slots(AsClass* cls, std::span<const Value> slots, ObjectKind kind,
                                const ObjectPayload& payload) {
  if ((cls != nullptr && cls == region_class) || slots.empty()) return new_object(cls, slots, kind, payload);
  ORV_ASSERT_SCRIPT_THREAD();
  // A whole number of alignment units, so that every block of the allocator's size class for
  // it is aligned and none is over-allocated to find an aligned start.
  constexpr std::size_t kUnit = alignof(AsObject);
  // With a unit of 16, for example, three 8-byte slots after the record take 32 bytes instead of
  // 24.
  const std::size_t bytes = (sizeof(AsObject) + sizeof(Value) * slots.size() + kUnit - 1) / kUnit * kUnit;
  void* block = ::operator new(bytes, std::align_val_t{kUnit});
  auto* values = reinterpret_cast<Value*>(static_cast<char*>(block) + sizeof(AsObject));
  std::copy(slots.begin(), slots.end(), values);
  auto* o = new (block) AsObject{cls, values, slots.size(), kind, payload, nullptr, 0, 1};
  return register_object(o);
}

void replace_slots(AsObject* o, Value* slots, std::uint64_t count) {
  if (o->inline_slots == 0) free_values(o->slots);
  o->inline_slots = 0;
  o->slots = slots;
  o->slot_count = count;
}

AsObject* new_object(AsClass* cls, std::span<const Value> slot_defaults, ObjectKind kind,
                     const ObjectPayload& payload) {
  if (cls != nullptr && cls == region_class) {
    // Record first, then the slots, both inside one scope whatever the caller's.
    const memory::RegionScope scope;
    // Registered with no slots, so the list never shows a count without an array behind it; the
    // count is set last, after the copy.
    AsObject* o = gc_alloc_object(AsObject{cls, nullptr, 0, kind, payload, nullptr, 0});
    heap().alloc_bytes += 8 * slot_defaults.size();
    o->slots = alloc_values(slot_defaults.size());
    std::copy(slot_defaults.begin(), slot_defaults.end(), o->slots);
    o->slot_count = slot_defaults.size();
    return o;
  }
  Value* slots = alloc_values(slot_defaults.size());
  std::copy(slot_defaults.begin(), slot_defaults.end(), slots);
  const AsObject filled{cls, slots, slot_defaults.size(), kind, payload, nullptr, 0};
  return gc_alloc_object(filled);
}

void free_object(AsObject* o) {
  const bool one_block = o->inline_slots != 0;
  if (!one_block) free_values(o->slots);
  delete o->dynamic;
  switch (o->kind) {
    case ObjectKind::kArray:
    // VectorPayload begins with its ElementsPayload, so array.data reaches the storage of both
    // kinds.
    case ObjectKind::kVector: free_values(o->payload.array.data); break;
    case ObjectKind::kHost: destroy_host_data(o->payload.host); break;
    default: break;
  }
  if (one_block) {
    // The record was built by placement new in raw aligned memory, so its destructor and the
    // release of the block are separate steps.
    o->~AsObject();
    ::operator delete(o, std::align_val_t{alignof(AsObject)});
  } else {
    delete o;
  }
}

void set_dynamic_property(AsObject* o, AsString* name, Value value) {
  ORV_ASSERT_SCRIPT_THREAD();
  if (o->dynamic == nullptr) o->dynamic = new DynamicProperties();
  o->dynamic->set(name, value);
}

Value get_dynamic_property(Value v, std::string_view name) {
  if (!abi::is_object(v)) return abi::kUndefined;
  const AsObject* o = as_object(v);
  if (o->dynamic == nullptr) return abi::kUndefined;
  // Names are atoms, so a name without an atom names no property.
  const AsString* atom = find_atom_utf8(name);
  if (atom == nullptr) return abi::kUndefined;
  const auto p = o->dynamic->find(atom);
  return p ? o->dynamic->values[*p] : abi::kUndefined;
}

}  // namespace orv::object
