/*
 * Hands out namespace ids as positions in a vector that only grows, so an id keeps its meaning
 * once given. A hash map beside it finds the id of a pair already interned. Interning must happen
 * on the script thread.
 */
#include "runtime/object/namespaces.h"

#include <absl/container/flat_hash_map.h>

#include <utility>
#include <vector>

#include "runtime/memory/global_alloc.h"
#include "runtime/object/script_thread.h"
#include "runtime/object/strings.h"

namespace orv::object {
namespace {

struct NamespaceTable {
  std::vector<NamespaceEntry> entries;
  // Keyed by the atom's address, not its text, so equal URIs merge only if they are the same atom.
  absl::flat_hash_map<std::pair<std::uint8_t, const AsString*>, NamespaceId> ids;

  NamespaceId add(NamespaceKind kind, AsString* uri) {
    const auto id = static_cast<NamespaceId>(entries.size());
    entries.push_back({uri, kind});
    // Private entries stay out of the map, so no lookup can find and share them.
    if (kind != NamespaceKind::kPrivate) ids.emplace(std::pair{static_cast<std::uint8_t>(kind), uri}, id);
    return id;
  }
};

NamespaceTable& table() {
  static NamespaceTable* const t = [] {
    const memory::RegionScopePause pause;
    auto* nt = new NamespaceTable();
    // These two calls must stay first and in this order: they produce ids 0 and 1, the values of
    // NS_PUBLIC and NS_AS3.
    nt->add(NamespaceKind::kPublic, empty_string());
    nt->add(NamespaceKind::kPublic, intern_str(kAs3NamespaceUri));
    return nt;
  }();
  return *t;
}

}  // namespace

std::optional<NamespaceKind> namespace_kind_from_abc(std::uint8_t abc_kind) {
  switch (abc_kind) {
    case 0x08:
    case 0x16:
    case 0x19: return NamespaceKind::kPublic;
    case 0x17: return NamespaceKind::kPackageInternal;
    case 0x18: return NamespaceKind::kProtected;
    case 0x1A: return NamespaceKind::kStaticProtected;
    case 0x05: return NamespaceKind::kPrivate;
    default: return std::nullopt;
  }
}

NamespaceId intern_namespace(NamespaceKind kind, AsString* uri_atom) {
  ORV_ASSERT_SCRIPT_THREAD();
  NamespaceTable& t = table();
  if (kind != NamespaceKind::kPrivate) {
    auto it = t.ids.find(std::pair{static_cast<std::uint8_t>(kind), static_cast<const AsString*>(uri_atom)});
    if (it != t.ids.end()) return it->second;
  }
  const memory::RegionScopePause pause;
  return t.add(kind, uri_atom);
}

// An id outside the table throws std::out_of_range. Interning another namespace may move the
// entries, so don't hold the reference across it.
const NamespaceEntry& namespace_entry(NamespaceId id) { return table().entries.at(id); }

std::size_t namespace_count() { return table().entries.size(); }

}  // namespace orv::object
