/*
 * Builds the whole-ABC tables that translation reads. The steps depend on each other: namespaces
 * are interned by string id, name keys use both kinds of id, and script traits look their names up
 * through the finished keys; only the method owners stand apart. Tables made per string, namespace
 * or multiname have one more element than the ABC's list, so a pool index can be used directly and
 * index 0 keeps its default.
 */
#include "codegen/context.h"

#include <unordered_map>

namespace orv::codegen {
namespace {

using swf::NamespaceKind;
using swf::TraitKind;

constexpr std::uint32_t kPrivate = 0xFFFFFFFF;

// The class keeps namespaces of different kinds apart when their names are equal. kPrivate is not
// used in a key; it tells intern_namespaces to give a fresh id.
std::uint32_t namespace_class(NamespaceKind kind) {
  switch (kind) {
    case NamespaceKind::PackageInternalNs: return 1;
    case NamespaceKind::ProtectedNamespace: return 2;
    case NamespaceKind::StaticProtectedNs: return 3;
    case NamespaceKind::PrivateNs: return kPrivate;
    default: return 0;
  }
}

// Only for these kinds is a trait's index taken as a method index; for a class trait it is a class
// index.
bool names_a_method(TraitKind kind) {
  return kind == TraitKind::Method || kind == TraitKind::Getter || kind == TraitKind::Setter ||
         kind == TraitKind::Function;
}

std::uint32_t id_at(const std::vector<std::uint32_t>& ids, std::uint32_t index) {
  return index < ids.size() ? ids[index] : 0;
}

// Ids are given in order of first appearance, without gaps: strings a, b, a give string_ids {0, 1,
// 2, 1}. The table's keys are views, so the string bytes must outlive the context.
void intern_strings(TranslationContext& c) {
  const auto& strings = c.abc.strings;
  c.string_ids.assign(strings.size() + 1, 0);
  c.string_table.reserve(strings.size() + 1);
  c.string_table.emplace(std::string_view{}, 0);
  for (std::size_t i = 0; i < strings.size(); ++i) {
    auto [it, fresh] = c.string_table.try_emplace(strings[i], static_cast<std::uint32_t>(c.string_table.size()));
    c.string_ids[i + 1] = it->second;
  }
}

void intern_namespaces(TranslationContext& c) {
  const auto& namespaces = c.abc.namespaces;
  c.namespace_ids.assign(namespaces.size() + 1, 0);
  std::unordered_map<std::uint64_t, std::uint32_t> table;
  // The class fills the upper 32 bits and the name id the lower, so class 1 with name 5 cannot
  // meet class 0 with name 5.
  auto key = [](std::uint32_t cls, std::uint32_t name) { return std::uint64_t{cls} << 32 | name; };
  table.emplace(key(0, 0), 0);
  std::uint32_t next = 1;
  for (std::size_t i = 0; i < namespaces.size(); ++i) {
    const std::uint32_t cls = namespace_class(namespaces[i].kind);
    if (cls == kPrivate) {
      c.namespace_ids[i + 1] = next++;
      continue;
    }
    auto [it, fresh] = table.try_emplace(key(cls, id_at(c.string_ids, namespaces[i].name)), next);
    // Private and shared namespaces draw from one counter, which moves only when an id is used, so
    // a private id never equals another.
    if (fresh) ++next;
    c.namespace_ids[i + 1] = it->second;
  }
  // A lookup only: without a namespace of that name in class 0, as3_namespace stays empty.
  if (auto uri = c.string_id(kAs3NamespaceUri)) {
    if (auto it = table.find(key(0, *uri)); it != table.end()) c.as3_namespace = it->second;
  }
}

void build_name_keys(TranslationContext& c) {
  const auto& multinames = c.abc.multinames;
  c.key_ranges.assign(multinames.size() + 1, {});
  for (std::size_t i = 0; i < multinames.size(); ++i) {
    const swf::AbcMultiname& mn = multinames[i];
    if (mn.name == 0) continue;
    TranslationContext::KeyRange& range = c.key_ranges[i + 1];
    if (mn.kind == swf::MultinameKind::QName) {
      // Ranges are stored as offsets, because key_namespaces still grows and spans into it would
      // dangle. A name whose namespace set is missing is present with a count of 0.
      range.first = static_cast<std::uint32_t>(c.key_namespaces.size());
      c.key_namespaces.push_back(id_at(c.namespace_ids, mn.ns));
    } else if (mn.kind == swf::MultinameKind::Multiname) {
      range.first = static_cast<std::uint32_t>(c.key_namespaces.size());
      if (const auto* set = c.abc.ns_set_at(mn.ns_set)) {
        for (std::uint32_t ns : *set) c.key_namespaces.push_back(id_at(c.namespace_ids, ns));
      }
    } else {
      continue;
    }
    range.present = true;
    range.name = id_at(c.string_ids, mn.name);
    range.count = static_cast<std::uint32_t>(c.key_namespaces.size()) - range.first;
  }
}

void build_script_traits(TranslationContext& c) {
  for (const swf::AbcScript& script : c.abc.scripts) {
    for (const swf::AbcTrait& trait : script.traits) {
      std::uint32_t name = 0, ns = 0;
      if (auto keys = c.multiname_keys(trait.name)) {
        name = keys->name;
        if (!keys->namespaces.empty()) ns = keys->namespaces.front();
      }
      const bool is_class = trait.kind == TraitKind::Class;
      c.script_traits[name].push_back({ns, is_class ? 1u : 0u, is_class ? trait.index : 0u});
    }
  }
}

void build_method_owners(TranslationContext& c) {
  const std::size_t methods = c.abc.methods.size();
  c.method_owner.assign(methods, std::nullopt);
  c.is_static_method.assign(methods, 0);
  // The first claim wins: lower class indices come first, and within a class the initialisers,
  // then instance traits, then class traits. Indices outside the method list are ignored.
  auto own = [&](std::uint32_t method, std::uint32_t cls) {
    if (method < methods && !c.method_owner[method]) c.method_owner[method] = cls;
  };
  const std::size_t classes = std::min(c.abc.instances.size(), c.abc.classes.size());
  for (std::uint32_t x = 0; x < classes; ++x) {
    const swf::AbcInstance& instance = c.abc.instances[x];
    const swf::AbcClass& klass = c.abc.classes[x];
    own(instance.iinit, x);
    own(klass.cinit, x);
    for (const swf::AbcTrait& t : instance.traits) {
      if (names_a_method(t.kind)) own(t.index, x);
    }
    for (const swf::AbcTrait& t : klass.traits) {
      if (names_a_method(t.kind)) own(t.index, x);
    }
  }
  for (const swf::AbcClass& klass : c.abc.classes) {
    if (klass.cinit < methods) c.is_static_method[klass.cinit] = 1;
    for (const swf::AbcTrait& t : klass.traits) {
      if (names_a_method(t.kind) && t.index < methods) c.is_static_method[t.index] = 1;
    }
  }
}

}  // namespace

// The returned span points into this context's key_namespaces and must not outlive it.
std::optional<NameKeys> TranslationContext::multiname_keys(std::uint32_t multiname) const {
  if (multiname >= key_ranges.size() || !key_ranges[multiname].present) return std::nullopt;
  const KeyRange& r = key_ranges[multiname];
  return NameKeys{r.name, std::span(key_namespaces).subspan(r.first, r.count)};
}

std::optional<std::uint32_t> TranslationContext::string_id(std::string_view text) const {
  if (auto it = string_table.find(text); it != string_table.end()) return it->second;
  return std::nullopt;
}

TranslationContext build_translation_context(const swf::AbcFile& abc, const ModuleAnalysis& analysis) {
  TranslationContext c{abc, analysis, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  build_method_owners(c);
  intern_strings(c);
  intern_namespaces(c);
  build_name_keys(c);
  build_script_traits(c);
  return c;
}

}  // namespace orv::codegen
