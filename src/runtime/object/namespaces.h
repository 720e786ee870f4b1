#pragma once

// The namespace table: (kind, URI atom) pairs as small integer ids by which traits are keyed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orv::object {

struct AsString;

enum class NamespaceKind : std::uint8_t {
  kPublic = 0,  // Namespace, PackageNamespace, ExplicitNamespace
  kPackageInternal = 1,
  kProtected = 2,
  kStaticProtected = 3,
  kPrivate = 4,  // never merged: each interning gives a new id
};

using NamespaceId = std::uint32_t;

// Fixed ids, interned before anything else: the public namespace (empty URI) and the
// ActionScript 3 builtin namespace.
inline constexpr NamespaceId NS_PUBLIC = 0;
inline constexpr NamespaceId NS_AS3 = 1;
inline constexpr const char* kAs3NamespaceUri = "http://adobe.com/AS3/2006/builtin";

struct NamespaceEntry {
  AsString* uri;  // an atom
  NamespaceKind kind;
};

// The kind an ABC namespace kind byte maps to; none for bytes that are not namespace kinds.
std::optional<NamespaceKind> namespace_kind_from_abc(std::uint8_t abc_kind);

NamespaceId intern_namespace(NamespaceKind kind, AsString* uri_atom);
const NamespaceEntry& namespace_entry(NamespaceId id);
std::size_t namespace_count();

// What a multiname selects: a set of namespace ids (set order decides lookups) or one id.
struct NamespaceSelector {
  const NamespaceId* set = nullptr;
  std::uint32_t count = 0;
  NamespaceId single = NS_PUBLIC;
  bool has_set = false;  // false: the single form

  static NamespaceSelector of(NamespaceId id) { return {nullptr, 0, id, false}; }
  // A set of exactly one namespace is kept in the single form.
  static NamespaceSelector of_set(std::span<const NamespaceId> ids) {
    if (ids.size() == 1) return of(ids[0]);
    return {ids.data(), static_cast<std::uint32_t>(ids.size()), NS_PUBLIC, true};
  }
  bool is_set() const { return has_set; }
  bool contains(NamespaceId id) const {
    if (!is_set()) return single == id;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (set[i] == id) return true;
    }
    return false;
  }
};

}  // namespace orv::object
