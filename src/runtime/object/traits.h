#pragma once

// Trait tables: a class side's slot defaults and kinds, and the map from a name atom and a
// namespace id to a Trait (a slot, a method or an accessor).

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "abi/value.h"
#include "runtime/object/method_ref.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/strings.h"

namespace orv::object {

using abi::CoercionKind;
using abi::Value;


enum class TraitKind : std::int32_t {
  kThrew = -3,     // lookup caches only: the lookup raised an exception
  kNotFound = -2,  // lookup caches and results only
  kAccessor = 0,
  kSlot = 3,
  kMethod = 4,
};

struct Trait {
  TraitKind kind = TraitKind::kNotFound;
  std::uint32_t slot_index = 0;  // slots: 0-based position
  CoercionKind coercion = CoercionKind::kAny;
  std::uint8_t read_only = 0;  // slots: constants
  MethodRef method;            // methods: the method; accessors: the getter (kNone: no getter)
  MethodRef setter;            // accessors: kNone when there is no setter

  static Trait slot(std::uint32_t index, CoercionKind coercion, bool read_only) {
    Trait t;
    t.kind = TraitKind::kSlot;
    t.slot_index = index;
    t.coercion = coercion;
    t.read_only = read_only ? 1 : 0;
    return t;
  }
  static Trait of_method(const MethodRef& m) {
    Trait t;
    t.kind = TraitKind::kMethod;
    t.method = m;
    return t;
  }
  static Trait accessor(const MethodRef& getter, const MethodRef& setter) {
    Trait t;
    t.kind = TraitKind::kAccessor;
    t.method = getter;
    t.setter = setter;
    return t;
  }
  static Trait not_found() { return {}; }

  bool found() const { return kind != TraitKind::kNotFound && kind != TraitKind::kThrew; }
  bool is_slot() const { return kind == TraitKind::kSlot; }
  bool is_method() const { return kind == TraitKind::kMethod; }
  bool is_accessor() const { return kind == TraitKind::kAccessor; }
};

// Slot kinds hold this while traits are applied, for positions no trait has claimed yet.
inline constexpr std::uint8_t kUnclaimedSlot = 0xFF;

// A number no other trait table, nor this one before a change, ever had: a name's remembered
// absence from a table (strings.h) holds only while the table keeps the stamp it was seen with.
// Copies and assignments take a fresh one.
class TableStamp {
 public:
  TableStamp() : value_(next()) {}
  TableStamp(const TableStamp&) : value_(next()) {}
  TableStamp& operator=(const TableStamp&) {
    value_ = next();
    return *this;
  }
  std::uint64_t value() const { return value_; }
  void renew() { value_ = next(); }

 private:
  static std::uint64_t next();
  std::uint64_t value_;
};

struct TraitTable {
  using Entries = absl::InlinedVector<std::pair<NamespaceId, Trait>, 1>;

  std::vector<Value> slot_defaults;
  std::vector<std::uint8_t> slot_kinds;    // CoercionKind per slot, parallel to slot_defaults
  std::vector<std::uint32_t> slot_id_map;  // by ABC slot id - 1; empty unless slots were reordered
  absl::flat_hash_map<const AsString*, Entries> traits;  // by atom address; changed through trait_table_set
  TableStamp stamp;

  bool empty() const { return traits.empty(); }
};

// Replaces the trait of (name, ns) or adds it after the name's other namespaces.
void trait_table_set(TraitTable& table, const AsString* name, NamespaceId ns, const Trait& trait);

// The namespace set's order decides: the first id of the set that has the name wins.
Trait trait_table_find(const TraitTable& table, const AsString* name, const NamespaceSelector& ns);

// The same, without the copy; null when not found.
const Trait* trait_table_lookup(const TraitTable& table, const AsString* name, const NamespaceSelector& ns);

// Whether the table holds the name in no namespace at all. A name found absent remembers the
// table's stamp, so asking again costs one comparison until the table changes (game thread only).
bool trait_table_lacks_slow(const TraitTable& table, const AsString* name);
inline bool trait_table_lacks(const TraitTable& table, const AsString* name) {
  return (name->interned != 0 && name->link.absent_from == table.stamp.value()) || trait_table_lacks_slow(table, name);
}

TraitTable clone_trait_table(const TraitTable& table);

}  // namespace orv::object
