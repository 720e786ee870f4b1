/*
 * Gives a lookup of an undefined class a placeholder to find. The namespaces of the lookup are
 * tried in order, and the first public one whose URI qualifies either gets the class already made
 * for that simple name or a new one derived from Object. Those classes live in a table shared
 * across calls until reset_stub_classes empties it.
 */
#include "runtime/builtins/stub.h"

#include <string>

#include <absl/container/flat_hash_map.h>

#include "runtime/builtins/installer.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::builtins {

using object::NamespaceKind;

namespace {

// substr clamps to s's length, so an s shorter than p compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The placeholder made for each simple name (an atom).
absl::flat_hash_map<const AsString*, AsClass*>& stub_classes() {
  static auto* m = new absl::flat_hash_map<const AsString*, AsClass*>();  // never destroyed
  return *m;
}

}  // namespace

void reset_stub_classes() { stub_classes().clear(); }

bool stub_package_qualifies(std::string_view uri) {
  return uri == "flash" || starts_with(uri, "flash.") || starts_with(uri, "air.") || starts_with(uri, "adobe.") ||
         starts_with(uri, "com.rezavuzeverid.");
}

bool stub_missing_class(const AsString* name, const object::NamespaceSelector& ns) {
  if (name == nullptr || name->length == 0 || name->data[0] < u'A' || name->data[0] > u'Z') return false;
  // A selector without a set counts as a set of one, its single namespace.
  const std::uint32_t count = ns.is_set() ? ns.count : 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const NamespaceId id = ns.is_set() ? ns.set[i] : ns.single;
    if (id >= object::namespace_count()) continue;
    const object::NamespaceEntry& e = object::namespace_entry(id);
    if (e.kind != NamespaceKind::kPublic || e.uri == nullptr || e.uri->length == 0) continue;
    const std::string uri = object::to_utf8(e.uri);
    if (!stub_package_qualifies(uri)) continue;
    // One placeholder per simple name: a lookup from another package set gets the same class.
    auto& stubs = stub_classes();
    // Only the binding is new here, so the class is reported once however many packages ask for
    // it.
    if (const auto it = stubs.find(name); it != stubs.end()) {
      bind_global(const_cast<AsString*>(name), id, object::object_value(it->second->class_object));
      return true;
    }
    const std::string simple = object::to_utf8(name);
    object::note_not_implemented("class " + uri + "." + simple);
    AsClass* c = define_class(uri, simple, object::builtin_classes().object);
    c->sealed = 0;
    // Keys compare by pointer, so later lookups match only through the same atom.
    stubs.emplace(c->name, c);
    return true;
  }
  return false;
}

}  // namespace orv::builtins
