#pragma once

// The one road for reading, writing, testing and deleting properties of ActionScript values,
// element access by index names, and the scope search with its FindCache. Failures leave an
// exception pending and come back as Thrown.

#include <cstdint>
#include <optional>

#include "abi/value.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/thrown.h"

namespace orv::object {

using abi::Value;

struct AsClass;
struct AsObject;
struct AsString;

enum class LookupState : std::uint8_t { kNotFound = 0, kFound = 1, kThrew = 2 };
struct Lookup {
  LookupState state = LookupState::kNotFound;
  Value value = abi::kUndefined;
};

// What the scope search needs from the script runtime and the Flash installer; null until they
// install theirs.
struct PropertyHooks {
  // The global object of the script that declares the name, running its initializer when needed.
  Lookup (*find_script_trait)(const AsString* name, const NamespaceSelector& ns) = nullptr;
  // Defines a placeholder class for a missing Flash API class on the global object.
  bool (*stub_missing_class)(const AsString* name, const NamespaceSelector& ns) = nullptr;
};
PropertyHooks& property_hooks();

// The value of an index name: 1 to 10 digits, no leading zero but "0" itself, at most 4294967294.
std::optional<std::uint32_t> index_name_value(const AsString* name);

Result<Value> get_property(Value receiver, AsString* name, const NamespaceSelector& ns, PropertyCacheEntry* entry);
Result<void> set_property(Value receiver, AsString* name, const NamespaceSelector& ns, Value value,
                          PropertyCacheEntry* entry, bool init);

Result<Value> get_trait_value(Value receiver, AsObject* owner, const Trait& trait);
Result<void> set_trait_value(Value receiver, AsObject* owner, const Trait& trait, Value value, bool init);

// Scope search: the scope stack innermost last, then the chain from `chain` outward, script
// traits, the global object. Strict searches throw #1065; others give scope_base_object.
Result<Value> find_property(const Value* scope_stack, std::uint32_t scope_length, AsObject* chain, AsString* name,
                            const NamespaceSelector& ns, bool strict, FindCache* record);
// Find and read, caching resolved values in the record and class objects in their lex cell.
Result<Value> get_lex(const Value* scope_stack, std::uint32_t scope_length, AsObject* chain, AsString* name,
                      const NamespaceSelector& ns, FindCache* record);

Lookup get_global_property(AsString* name, const NamespaceSelector& ns);
Value scope_base_object(const Value* scope_stack, std::uint32_t scope_length, AsObject* chain);

bool has_trait(Value v, const AsString* name, const NamespaceSelector& ns, bool include_dynamic);
bool has_property(Value v, AsString* name);  // the `in` test
bool delete_property(Value receiver, AsString* name);

enum class IndexedState : std::uint8_t { kNotHandled = 0, kHandled = 1, kThrew = 2 };
struct IndexedGet {
  IndexedState state = IndexedState::kNotHandled;
  Value value = abi::kUndefined;
};
// Array, Vector and ByteArray elements; other kinds are not handled.
IndexedGet get_indexed(AsObject* o, std::uint32_t index);
IndexedState set_indexed(AsObject* o, std::uint32_t index, Value value);

// Array growth by an element write stops here.
inline constexpr std::uint32_t kMaxArrayIndex = 100'000'000;

Result<Value> get_property_by_value(Value receiver, Value key, const NamespaceSelector& ns);
Result<void> set_property_by_value(Value receiver, Value key, const NamespaceSelector& ns, Value value, bool init);

bool value_is_type(Value v, const AsClass* cls);

// TypeError #1010 for undefined, #1009 otherwise; "?" stands for a missing name.
std::unexpected<Thrown> throw_null_access(Value receiver, const AsString* name);

}  // namespace orv::object
