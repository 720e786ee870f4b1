/*
 * Looks up and changes trait tables, which are keyed first by atom address and then by namespace
 * id. Each table's stamp lets a name remember that the table lacks it, so every change must go
 * through trait_table_set, which renews the stamp.
 */
#include "runtime/object/traits.h"

#include <atomic>


namespace orv::object {

std::uint64_t TableStamp::next() {
  static std::atomic<std::uint64_t> counter{0};  // 0 is never a stamp
  // The first stamp is 1, which leaves 0 free to mean no remembered table. Relaxed order is
  // enough, since only uniqueness matters.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void trait_table_set(TraitTable& table, const AsString* name, NamespaceId ns, const Trait& trait) {
  table.stamp.renew();
  TraitTable::Entries& entries = table.traits[name];
  for (auto& [id, t] : entries) {
    if (id == ns) {
      t = trait;
      return;
    }
  }
  entries.emplace_back(ns, trait);
}

const Trait* trait_table_lookup(const TraitTable& table, const AsString* name, const NamespaceSelector& ns) {
  if (table.traits.empty()) return nullptr;
  const auto it = table.traits.find(name);
  if (it == table.traits.end()) return nullptr;
  const TraitTable::Entries& entries = it->second;
  if (!ns.is_set()) {
    for (const auto& [id, t] : entries) {
      if (id == ns.single) return &t;
    }
    return nullptr;
  }
  // The set is the outer loop: with set {7, 3} and entries stored as 3, 7, the trait of 7 is
  // returned.
  for (std::uint32_t i = 0; i < ns.count; ++i) {
    for (const auto& [id, t] : entries) {
      if (id == ns.set[i]) return &t;
    }
  }
  return nullptr;
}

bool trait_table_lacks_slow(const TraitTable& table, const AsString* name) {
  // The link of a collectable string holds its atom, so no stamp may be written there.
  if (name->interned == 0) return !table.traits.contains(name);  // tables are keyed by atoms
  const std::uint64_t stamp = table.stamp.value();
  if (table.traits.contains(name)) return false;
  const_cast<AsString*>(name)->link.absent_from = stamp;  // a remembered answer, not the atom's content
  return true;
}

Trait trait_table_find(const TraitTable& table, const AsString* name, const NamespaceSelector& ns) {
  const Trait* t = trait_table_lookup(table, name, ns);
  return t != nullptr ? *t : Trait::not_found();
}

TraitTable clone_trait_table(const TraitTable& table) { return table; }

}  // namespace orv::object
