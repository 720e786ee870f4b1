#pragma once

// The per-site tables: PropertyCache entries with their SiteRecords (what translated code reads
// inline), FindCache records of scope searches, and the ClassTable. Trait resolution through a
// cache entry lives here too.

#include <cstddef>
#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "abi/module_format.h"
#include "abi/value.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/traits.h"

namespace orv::object {

struct AsClass;
struct AsObject;
struct AsString;

struct alignas(64) SiteRecord {
  std::uint64_t slot_read_key = abi::kEmptySiteKey;
  std::uint64_t slot_write_key = abi::kEmptySiteKey;
  std::uint64_t call_key = abi::kEmptySiteKey;
  std::uint64_t slot_offset = 0;
  std::uint64_t guard_base = 0;
  std::uint64_t guard_limit = 0;
  std::uint64_t call_target = 0;
  std::uint64_t call_env = 0;
};
static_assert(sizeof(SiteRecord) == abi::kSiteRecordStride);
static_assert(offsetof(SiteRecord, slot_read_key) == 8 * abi::kSlotReadKey);
static_assert(offsetof(SiteRecord, slot_write_key) == 8 * abi::kSlotWriteKey);
static_assert(offsetof(SiteRecord, call_key) == 8 * abi::kCallKey);
static_assert(offsetof(SiteRecord, slot_offset) == 8 * abi::kSlotOffset);
static_assert(offsetof(SiteRecord, guard_base) == 8 * abi::kGuardBase);
static_assert(offsetof(SiteRecord, guard_limit) == 8 * abi::kGuardLimit);
static_assert(offsetof(SiteRecord, call_target) == 8 * abi::kCallTarget);
static_assert(offsetof(SiteRecord, call_env) == 8 * abi::kCallEnv);

struct PropertyCacheEntry {
  Trait trait;            // kNotFound: a cached miss
  std::uint64_t key = 0;  // no receiver key is 0
  SiteRecord* site_record = nullptr;
  // 0: the site has met one receiver key; else 1 + its PolymorphicCache in the site tables.
  std::uint32_t polymorphic = 0;
};

// The receiver keys a site met besides its entry's, each with its trait, so a site over a few
// classes answers each of them without a trait lookup. Past kPolymorphicKeys keys the site is
// megamorphic and its answers come from the process-wide (key, name) cache.
inline constexpr std::uint32_t kPolymorphicKeys = 4;
struct PolymorphicCache {
  std::array<std::uint64_t, kPolymorphicKeys> keys{};
  std::array<Trait, kPolymorphicKeys> traits{};
  std::array<std::uint8_t, kPolymorphicKeys> fills{};  // 1: the trait may be filled into the record
  std::uint32_t count = 0;
  bool megamorphic = false;
  // A call site's record names this table: key, target and env of each key's method.
  std::array<std::uint64_t, 3 * kPolymorphicKeys> call_entries = empty_call_entries();

  static constexpr std::array<std::uint64_t, 3 * kPolymorphicKeys> empty_call_entries() {
    std::array<std::uint64_t, 3 * kPolymorphicKeys> e{};
    for (std::uint32_t i = 0; i < kPolymorphicKeys; ++i) e[3 * i] = abi::kEmptySiteKey;
    return e;
  }
};
static_assert(kPolymorphicKeys == abi::kCallTableEntries && 3 * 8 == abi::kCallTableEntryStride);

enum class FindState : std::uint8_t { kEmpty = 0, kOnScopeStack = 1, kFixedObject = 2, kResolved = 3 };

struct FindCache {
  Value result = abi::kExceptionMarker;  // what translated code may use without a call
  FindState state = FindState::kEmpty;
  std::uint32_t scope_index = 0;
  AsClass* scope_class = nullptr;
  Value value = abi::kUndefined;
};
static_assert(sizeof(FindCache) == abi::kFindCacheStride);
static_assert(offsetof(FindCache, result) == abi::kFindResultOffset);
static_assert(offsetof(FindCache, state) == abi::kFindStateOffset);
static_assert(offsetof(FindCache, scope_index) == abi::kFindScopeIndexOffset);
static_assert(offsetof(FindCache, scope_class) == abi::kFindScopeClassOffset);
static_assert(offsetof(FindCache, value) == abi::kFindValueOffset);

struct ClassTableRecord {
  std::uint64_t class_record = abi::kFreshClassRecord[abi::kClassRecord];
  Value class_object = abi::kExceptionMarker;
  Value lex_cell = abi::kExceptionMarker;
  std::uint64_t scope_env = 0;
};
static_assert(sizeof(ClassTableRecord) == abi::kClassTableStride);

// The boot's tables, made once with the module's counts and never resized.
struct SiteTables {
  std::vector<PropertyCacheEntry> property_caches;  // by site number
  std::deque<PolymorphicCache> polymorphic;         // made for sites as they meet a second key
  std::uint64_t full_lookups = 0;                   // trait-table searches by cached sites
  std::unique_ptr<SiteRecord[]> site_records;       // by site number, 64-byte aligned
  std::vector<FindCache> find_caches;               // by find-site number
  std::vector<ClassTableRecord> class_table;        // classes, then the Math, Number and global records
  std::uint32_t site_count = 0;
};

SiteTables& site_tables();

// Counts above these come from a damaged module.
inline constexpr std::uint32_t kMaxSites = abi::kMaxModuleSites;
inline constexpr std::uint32_t kMaxClasses = abi::kMaxModuleClasses;

// Replaces the tables with fresh ones for the module's counts (and the three trailing class records).
std::expected<void, std::string> allocate_site_tables(std::uint32_t site_count, std::uint32_t find_count,
                                                      std::uint32_t class_count);

// The traits that apply to a receiver, the key its cached results go under, and the object whose
// slots they index.
struct TraitScope {
  const TraitTable* table = nullptr;
  std::uint64_t key = 0;
  AsObject* owner = nullptr;
};
TraitScope trait_scope_of(Value receiver);

struct ResolvedTrait {
  Trait trait;
  AsObject* owner = nullptr;
};

void reset_site_record(SiteRecord& r);
// After a reset: the words the trait allows for receiver key k.
void fill_site_record(SiteRecord& r, std::uint64_t k, const Trait& trait, const AsObject* owner);

// Every trait the site caches hold (entries, polymorphic and megamorphic caches): the Collector
// marks the method environments they name.
void for_each_cached_trait(const std::function<void(const Trait&)>& visit);
// Empties the process-wide megamorphic cache; class records it names are being reset.
void clear_megamorphic_cache();

// Trait of the name for the receiver through the entry (none: no cache). A call site's record
// gets only call words, and the table of its further receivers.
ResolvedTrait resolve_trait_cached(Value receiver, const AsString* name, const NamespaceSelector& ns,
                                   PropertyCacheEntry* entry, bool call_site = false);

}  // namespace orv::object
