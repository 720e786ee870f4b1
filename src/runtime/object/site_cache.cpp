/*
 * Resolves a property name against a receiver and keeps the answer per site, so that repeated
 * accesses skip the trait-table search. Resolution tries the site's entry, then the site's own
 * small table, then a process-wide map, and last the trait tables. The answer then becomes the
 * site's entry and, where its kind allows, fills the record that translated code reads. All of
 * this is shared state without locks, and the tables must be allocated for the module before its
 * sites are used.
 */
#include "runtime/object/site_cache.h"

#include <absl/container/flat_hash_map.h>

#include <tuple>

#include "runtime/memory/global_alloc.h"
#include "runtime/object/classes.h"
#include "runtime/object/invoke.h"
#include "runtime/object/object.h"
#include "runtime/startup/switches.h"

namespace orv::object {

SiteTables& site_tables() {
  static SiteTables* t = new SiteTables();  // never destroyed
  return *t;
}

namespace {

// (receiver key, name, namespace selector) of a megamorphic site's lookup.
using MegamorphicKey = std::tuple<std::uint64_t, const AsString*, const NamespaceId*, std::uint32_t, NamespaceId>;
inline constexpr std::size_t kMegamorphicLimit = 4096;  // emptied when it grows past this

// The fill flag is kept with the trait, so that a later hit treats the site's record just as the
// first lookup did.
struct MegamorphicAnswer {
  Trait trait;
  bool fill = true;
};

absl::flat_hash_map<MegamorphicKey, MegamorphicAnswer>& megamorphic_cache() {
  static auto* cache = new absl::flat_hash_map<MegamorphicKey, MegamorphicAnswer>();  // never destroyed
  return *cache;
}

// A namespace set is identified by its address and count, not its contents. The unused half of the
// selector gets fixed values, so equal selectors give equal keys.
MegamorphicKey megamorphic_key(std::uint64_t key, const AsString* name, const NamespaceSelector& ns) {
  return {key, name, ns.is_set() ? ns.set : nullptr, ns.is_set() ? ns.count : 0, ns.is_set() ? NS_PUBLIC : ns.single};
}

// The trait a site's other keys or the megamorphic cache hold for the key; none: not there.
const Trait* cached_elsewhere(const PropertyCacheEntry& entry, std::uint64_t key, const AsString* name,
                              const NamespaceSelector& ns, bool& fill) {
  // The index is stored plus one: 1 names the first table and 0 means the site has none.
  if (entry.polymorphic == 0) return nullptr;
  const PolymorphicCache& p = site_tables().polymorphic[entry.polymorphic - 1];
  for (std::uint32_t i = 0; i < p.count; ++i) {
    if (p.keys[i] == key) {
      fill = p.fills[i] != 0;
      return &p.traits[i];
    }
  }
  if (!p.megamorphic) return nullptr;
  const auto& mega = megamorphic_cache();
  const auto it = mega.find(megamorphic_key(key, name, ns));
  if (it == mega.end()) return nullptr;
  fill = it->second.fill;
  // This points into the map, where a later insert may move it, so the caller must copy the trait
  // before remembering anything.
  return &it->second.trait;
}

// Keeps a looked-up trait for the key beside the entry's: in the site's own table while it has
// room, else in the megamorphic cache.
// The call words the trait gives receiver key k (owner: the receiver's object).
void fill_call_entry(std::uint64_t* words, std::uint64_t k, const Trait& trait, const AsObject* owner) {
  if (!trait.is_method()) return;
  SiteRecord r;
  fill_site_record(r, k, trait, owner);
  words[0] = r.call_key;
  words[1] = r.call_target;
  words[2] = r.call_env;
}

void remember_elsewhere(PropertyCacheEntry& entry, std::uint64_t key, const Trait& trait, bool fill,
                        const AsString* name, const NamespaceSelector& ns, std::uint64_t record_key,
                        const AsObject* owner) {
  SiteTables& t = site_tables();
  if (entry.polymorphic == 0) {
    const memory::RegionScopePause pause;  // lives as long as the site tables
    // A deque leaves existing elements in place as it grows. Call-site records hold addresses of
    // call_entries, which a moving container would leave dangling.
    t.polymorphic.emplace_back();
    entry.polymorphic = static_cast<std::uint32_t>(t.polymorphic.size());
  }
  PolymorphicCache& p = t.polymorphic[entry.polymorphic - 1];
  if (p.count < kPolymorphicKeys) {
    p.keys[p.count] = key;
    p.traits[p.count] = trait;
    p.fills[p.count] = fill ? 1 : 0;
    // Three words per key: the entry at count 2 starts at word 6. These words carry the record
    // key, which for a class object differs from the one in keys. An entry that is not filled
    // keeps its empty key and so matches no receiver.
    if (fill && owner != nullptr) fill_call_entry(&p.call_entries[3 * p.count], record_key, trait, owner);
    ++p.count;
    return;
  }
  p.megamorphic = true;
  const memory::RegionScopePause pause;  // lives as long as the process
  auto& mega = megamorphic_cache();
  // Dropping everything costs only new lookups, since the map is a cache. It bounds the map at
  // 4096 answers.
  if (mega.size() >= kMegamorphicLimit) mega.clear();
  mega.insert_or_assign(megamorphic_key(key, name, ns), MegamorphicAnswer{trait, fill});
}

// Members every class object shares (methods and accessors only: a slot there would index the
// wrong object's slots).
const Trait* shared_class_member(const AsString* name, const NamespaceSelector& ns) {
  const AsClass* cc = builtin_classes().class_class;
  if (cc == nullptr) return nullptr;
  const Trait* t = trait_table_lookup(cc->instance_traits, name, ns);
  return t != nullptr && (t->is_method() || t->is_accessor()) ? t : nullptr;
}

}  // namespace

// Unused entries are visited too, and a trait held in several places is visited more than once.
// The visitor must not resolve properties through these caches, because an insert would break the
// loops.
void for_each_cached_trait(const std::function<void(const Trait&)>& visit) {
  const SiteTables& t = site_tables();
  for (const PropertyCacheEntry& e : t.property_caches) visit(e.trait);
  for (const PolymorphicCache& p : t.polymorphic) {
    for (std::uint32_t i = 0; i < p.count; ++i) visit(p.traits[i]);
  }
  for (const auto& [key, answer] : megamorphic_cache()) visit(answer.trait);
}

void clear_megamorphic_cache() {
  const memory::RegionScopePause pause;
  megamorphic_cache().clear();
}

std::expected<void, std::string> allocate_site_tables(std::uint32_t site_count, std::uint32_t find_count,
                                                      std::uint32_t class_count) {
  // The limits are checked before anything is replaced, so a refused module leaves the old tables
  // intact.
  if (site_count > kMaxSites || find_count > kMaxSites) {
    return std::unexpected("the module names more property sites than a module can hold");
  }
  if (class_count > kMaxClasses) return std::unexpected("the module names more classes than a module can hold");
  const memory::RegionScopePause pause;
  SiteTables& t = site_tables();
  t.site_count = site_count;
  t.site_records = std::make_unique<SiteRecord[]>(site_count);
  t.property_caches.assign(site_count, PropertyCacheEntry{});
  // The entries were reset just above, so no old index into this list survives the clear.
  t.polymorphic.clear();
  t.full_lookups = 0;
  clear_megamorphic_cache();
  // The record array is new, so each entry must be pointed at the record with its own site number.
  for (std::uint32_t i = 0; i < site_count; ++i) t.property_caches[i].site_record = &t.site_records[i];
  t.find_caches.assign(find_count, FindCache{});
  t.class_table.assign(std::size_t{class_count} + abi::kExtraClassRecords, ClassTableRecord{});
  return {};
}

// Null, undefined and objects without a class get an empty scope, whose null table tells the
// caller that nothing can be resolved. Primitives use their class's instance traits but have no
// owner, since they have no slots.
TraitScope trait_scope_of(Value receiver) {
  const BuiltinClassTable& b = builtin_classes();
  const AsClass* cls = nullptr;
  if (abi::is_object(receiver)) {
    AsObject* o = as_object(receiver);
    if (o->kind == ObjectKind::kClassObject) {
      const AsClass* c = o->payload.class_object.cls;
      if (c == nullptr) return {};
      // Class pointers are aligned, so the low bit is free to mark static traits. A class at
      // 0x1000 gives key 0x1000 for its instances and 0x1001 for the class object.
      return {&c->static_traits, reinterpret_cast<std::uint64_t>(c) | 1, o};
    }
    if (o->cls == nullptr) return {};
    return {&o->cls->instance_traits, reinterpret_cast<std::uint64_t>(o->cls), o};
  }
  if (abi::is_double(receiver)) {
    cls = b.number;
  } else if (abi::is_int(receiver)) {
    cls = b.int_class;
  } else if (abi::is_boolean(receiver)) {
    cls = b.boolean;
  } else if (abi::is_string(receiver)) {
    cls = b.string;
  }
  if (cls == nullptr) return {};
  return {&cls->instance_traits, reinterpret_cast<std::uint64_t>(cls), nullptr};
}

void reset_site_record(SiteRecord& r) { r = SiteRecord{}; }

// Writes just the words the trait justifies and clears none, hence the reset beforehand. Kinds
// other than slots and methods leave the record as it was.
void fill_site_record(SiteRecord& r, std::uint64_t k, const Trait& trait, const AsObject* owner) {
  switch (trait.kind) {
    case TraitKind::kSlot: {
      // An index beyond the owner's slots must not reach the record, because its offset would
      // point outside them.
      if (owner == nullptr || trait.slot_index >= owner->slot_count) return;
      r.slot_read_key = k;
      // Slots are 8 bytes wide, so slot 3 gives offset 24.
      r.slot_offset = std::uint64_t{trait.slot_index} * 8;
      const abi::StoreGuard g = abi::store_guard(trait.coercion);
      r.guard_base = g.base;
      r.guard_limit = g.limit;
      // A read-only slot keeps the empty write key, so the record matches reads but not writes.
      if (trait.read_only == 0) r.slot_write_key = k;
      return;
    }
    case TraitKind::kMethod:
      if (trait.method.kind == MethodKind::kTranslated) {
        r.call_key = k;
        r.call_target = reinterpret_cast<std::uint64_t>(trait.method.code);
        r.call_env = reinterpret_cast<std::uint64_t>(trait.method.env);
      } else if (trait.method.kind == MethodKind::kNative &&
                 !startup::switches::present(startup::Switch::ProfileNatives)) {
        r.call_key = k;
        // Native methods share one thunk as their target; the env word tells it which method to
        // run.
        r.call_target = reinterpret_cast<std::uint64_t>(&native_call_thunk);
        r.call_env = reinterpret_cast<std::uint64_t>(native_thunk_record(trait.method));
      }
      return;
    default: return;
  }
}

// A null entry means an uncached lookup. Otherwise the entry always ends up holding this
// receiver's key and trait, misses included, and the record is rebuilt when the key changes.
ResolvedTrait resolve_trait_cached(Value receiver, const AsString* name, const NamespaceSelector& ns,
                                   PropertyCacheEntry* entry, bool call_site) {
  if (entry != nullptr && abi::is_object(receiver)) {
    // The common hit: an instance whose class the entry belongs to.
    AsObject* o = as_object(receiver);
    if (o->cls != nullptr && reinterpret_cast<std::uint64_t>(o->cls) == entry->key &&
        o->kind != ObjectKind::kClassObject) {
      return {entry->trait, o};
    }
  }
  const TraitScope scope = trait_scope_of(receiver);
  if (scope.table == nullptr) return {};
  const bool class_object = (scope.key & 1) != 0;
  if (entry == nullptr) {
    // No cache (accesses by run-time name): the table's answer, copied once.
    if (trait_table_lacks(*scope.table, name)) {
      if (!class_object) return {Trait::not_found(), scope.owner};
    } else if (const Trait* found = trait_table_lookup(*scope.table, name, ns)) {
      return {*found, scope.owner};
    }
    if (const Trait* shared = class_object ? shared_class_member(name, ns) : nullptr) return {*shared, scope.owner};
    return {Trait::not_found(), scope.owner};
  }
  // Catches the hits the first test leaves out: class objects and primitives.
  if (entry->key == scope.key) return {entry->trait, scope.owner};

  // Class objects are keyed by their own Value in the record, by the class pointer | 1 here.
  const std::uint64_t record_key = class_object && scope.owner != nullptr ? object_value(scope.owner) : scope.key;
  // Shared members of class objects are never filled into the record.
  bool fill = true;
  Trait outcome;
  if (const Trait* known = cached_elsewhere(*entry, scope.key, name, ns, fill)) {
    // Copied at once, since the pointer refers to cache storage.
    outcome = *known;
  } else {
    ++site_tables().full_lookups;
    const Trait* found = trait_table_lookup(*scope.table, name, ns);
    outcome = found != nullptr ? *found : Trait::not_found();
    if (found == nullptr && class_object) {
      // Cleared even when the shared lookup misses as well, and remembered with the answer.
      fill = false;
      if (const Trait* shared = shared_class_member(name, ns)) outcome = *shared;
    }
    // The first key lives in the entry alone and is not saved when displaced. For receivers A, B,
    // A the site searches three times; its table then holds B and A, and both are answered without
    // a search.
    if (entry->key != 0) remember_elsewhere(*entry, scope.key, outcome, fill, name, ns, record_key, scope.owner);
  }
  entry->trait = outcome;
  entry->key = scope.key;
  if (SiteRecord* r = entry->site_record) {
    // The record must match the entry's key, so the previous receiver's words go before new ones
    // are written.
    reset_site_record(*r);
    if (fill && outcome.found() && scope.owner != nullptr && (!call_site || outcome.is_method())) {
      fill_site_record(*r, record_key, outcome, scope.owner);
    }
    if (call_site && entry->polymorphic != 0) {
      // A call site's record never gets slot words, so its slot keys stay empty and this word is
      // free to carry the address of the call table.
      r->slot_offset =
          reinterpret_cast<std::uint64_t>(site_tables().polymorphic[entry->polymorphic - 1].call_entries.data());
    }
  }
  return {outcome, scope.owner};
}

}  // namespace orv::object
