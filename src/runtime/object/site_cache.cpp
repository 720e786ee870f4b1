#include "runtime/object/site_cache.h"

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

std::expected<void, std::string> allocate_site_tables(std::uint32_t site_count, std::uint32_t find_count,
                                                      std::uint32_t class_count) {
  if (site_count > kMaxSites || find_count > kMaxSites) {
    return std::unexpected("the module names more property sites than a module can hold");
  }
  if (class_count > kMaxClasses) return std::unexpected("the module names more classes than a module can hold");
  const memory::RegionScopePause pause;
  SiteTables& t = site_tables();
  t.site_count = site_count;
  t.site_records = std::make_unique<SiteRecord[]>(site_count);
  t.property_caches.assign(site_count, PropertyCacheEntry{});
  for (std::uint32_t i = 0; i < site_count; ++i) t.property_caches[i].site_record = &t.site_records[i];
  t.find_caches.assign(find_count, FindCache{});
  t.class_table.assign(std::size_t{class_count} + abi::kExtraClassRecords, ClassTableRecord{});
  return {};
}

TraitScope trait_scope_of(Value receiver) {
  const BuiltinClassTable& b = builtin_classes();
  const AsClass* cls = nullptr;
  if (abi::is_object(receiver)) {
    AsObject* o = as_object(receiver);
    if (o->kind == ObjectKind::kClassObject) {
      const AsClass* c = o->payload.class_object.cls;
      if (c == nullptr) return {};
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

void fill_site_record(SiteRecord& r, std::uint64_t k, const Trait& trait, const AsObject* owner) {
  switch (trait.kind) {
    case TraitKind::kSlot: {
      if (owner == nullptr || trait.slot_index >= owner->slot_count) return;
      r.slot_read_key = k;
      r.slot_offset = std::uint64_t{trait.slot_index} * 8;
      const abi::StoreGuard g = abi::store_guard(trait.coercion);
      r.guard_base = g.base;
      r.guard_limit = g.limit;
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
        r.call_target = reinterpret_cast<std::uint64_t>(&native_call_thunk);
        r.call_env = reinterpret_cast<std::uint64_t>(native_thunk_record(trait.method));
      }
      return;
    default: return;
  }
}

ResolvedTrait resolve_trait_cached(Value receiver, const AsString* name, const NamespaceSelector& ns,
                                   PropertyCacheEntry* entry) {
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
  if (entry != nullptr && entry->key == scope.key) return {entry->trait, scope.owner};

  const Trait* found = trait_table_lookup(*scope.table, name, ns);
  const bool class_object = (scope.key & 1) != 0;
  if (found == nullptr && class_object) {
    // Members every class object shares; a slot there would index the wrong object's slots.
    Trait shared;
    if (const AsClass* cc = builtin_classes().class_class) {
      const Trait* t = trait_table_lookup(cc->instance_traits, name, ns);
      if (t != nullptr && (t->is_method() || t->is_accessor())) shared = *t;
    }
    if (entry != nullptr) {
      entry->trait = shared;
      entry->key = scope.key;
      if (entry->site_record != nullptr) reset_site_record(*entry->site_record);
    }
    return {shared, scope.owner};
  }
  const Trait outcome = found != nullptr ? *found : Trait::not_found();
  if (entry != nullptr) {
    entry->trait = outcome;
    entry->key = scope.key;
    if (SiteRecord* r = entry->site_record) {
      reset_site_record(*r);
      if (found != nullptr && scope.owner != nullptr) {
        // Class objects are keyed by their own Value in the record, by the class pointer | 1 here.
        const std::uint64_t k = class_object ? object_value(scope.owner) : scope.key;
        fill_site_record(*r, k, outcome, scope.owner);
      }
    }
  }
  return {outcome, scope.owner};
}

}  // namespace orv::object
