/*
 * Looks names up in class layouts and binds one only when the layouts settle it; otherwise the
 * name is reported as unresolved. A multiname becomes a name id with namespace ids, which are
 * matched against one side of a layout to give found, absent or open. Instance queries repeat that
 * match over the descendants, because the object may belong to one of them. The scope query goes
 * through instance members, static sides up the superclass chain, script definitions and builtin
 * names, and gives up at the first uncertain answer, since a later match might be hidden at run
 * time.
 */
#include "codegen/resolve.h"

#include <algorithm>

namespace orv::codegen {
namespace {

bool is_open_namespace(const TranslationContext& ctx, std::uint32_t ns) {
  return ns == 0 || (ctx.as3_namespace && ns == *ctx.as3_namespace);
}

// Having Object as native base does not open the whole side, but names such as `toString` can
// still come out open through the list of object members.
SideLookup find_on_instance(const TranslationContext& ctx, const ClassLayout& layout, const NameKeys& keys) {
  return find_in_side(ctx, layout.instance, layout.native_base != NativeBase::Object, keys);
}

bool has_public_namespace(const NameKeys& keys) {
  return std::ranges::find(keys.namespaces, 0u) != keys.namespaces.end();
}

constexpr std::string_view kOtherBuiltinGlobals[] = {"isNaN", "int", "uint", "Number", "Boolean"};

}  // namespace

bool name_in_list(const TranslationContext& ctx, std::uint32_t name, std::span<const std::string_view> texts) {
  return std::ranges::any_of(texts, [&](std::string_view text) { return ctx.string_id(text) == name; });
}

// Namespaces are tried in the order of the keys, and the first to give an entry or an open answer
// decides. For `toString` with its only entry in namespace 7, the keys {7, 0} find the entry,
// while {0, 7} give open, because the public namespace is asked first.
SideLookup find_in_side(const TranslationContext& ctx, const LayoutSide& side, bool open, const NameKeys& keys) {
  // Asked only once an entry is missed: most lookups of a known class find their entry.
  std::optional<bool> is_open;
  const auto name_is_open = [&] {
    if (!is_open) is_open = open || name_in_list(ctx, keys.name, kObjectMemberNames);
    return *is_open;
  };
  const auto it = side.entries.find(keys.name);
  for (std::uint32_t ns : keys.namespaces) {
    if (it != side.entries.end()) {
      for (const LayoutEntry& e : it->second) {
        if (e.namespace_id == ns) return {Lookup::Found, &e};
      }
    }
    if (is_open_namespace(ctx, ns) && name_is_open()) return {Lookup::Open, nullptr};
  }
  // Keys without namespaces never enter the loop, so for them only the name decides between open
  // and absent.
  return {keys.namespaces.empty() && name_is_open() ? Lookup::Open : Lookup::Absent, nullptr};
}

// Starts from the class's own entry and compares each descendant with it. An override clears
// `final` but the walk goes on, since a later descendant may still have something other than a
// method under that name, which cancels the binding.
std::optional<InstanceMember> find_in_instance_side(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                                    std::uint32_t class_index, std::uint32_t multiname) {
  if (class_index >= layouts.size()) return std::nullopt;
  const ClassLayout& x = layouts[class_index];
  const std::optional<NameKeys> keys = ctx.multiname_keys(multiname);
  if (!keys || x.is_interface) return std::nullopt;
  const SideLookup own = find_on_instance(ctx, x, *keys);
  if (own.outcome != Lookup::Found) return std::nullopt;
  InstanceMember member{own.entry, true};
  for (std::uint32_t d : x.descendants) {
    if (d >= layouts.size()) return std::nullopt;
    const SideLookup there = find_on_instance(ctx, layouts[d], *keys);
    // The descendant's own side must yield the entry; absent or open there means that no single
    // answer fits every possible object.
    if (there.outcome != Lookup::Found) return std::nullopt;
    if (same_payload(*there.entry, *own.entry)) continue;
    if (there.entry->kind == EntryKind::Method && own.entry->kind == EntryKind::Method) {
      member.final = false;
      continue;
    }
    return std::nullopt;
  }
  return member;
}

// No descendants are consulted, as the question concerns the statics of this one class. An open
// name such as `toString` gives null just like an absent one.
const LayoutEntry* find_in_static_side(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                       std::uint32_t class_index, std::uint32_t multiname) {
  if (class_index >= layouts.size()) return nullptr;
  const std::optional<NameKeys> keys = ctx.multiname_keys(multiname);
  if (!keys) return nullptr;
  const SideLookup found = find_in_side(ctx, layouts[class_index].static_side, false, *keys);
  return found.outcome == Lookup::Found ? found.entry : nullptr;
}

ScriptClassMatch find_script_class(const TranslationContext& ctx, const NameKeys& keys) {
  ScriptClassMatch match;
  const auto it = ctx.script_traits.find(keys.name);
  if (it == ctx.script_traits.end()) return match;
  for (const ScriptTraitEntry& e : it->second) {
    if (std::ranges::find(keys.namespaces, e.namespace_id) == keys.namespaces.end()) continue;
    // Counting continues past the first match so that callers can tell a unique definition from an
    // ambiguous one.
    if (match.count++ == 0) {
      match.is_class = e.is_class;
      match.class_index = e.class_index;
    }
  }
  return match;
}

std::optional<std::uint32_t> class_by_multiname(const TranslationContext& ctx, std::uint32_t multiname) {
  const std::optional<NameKeys> keys = ctx.multiname_keys(multiname);
  if (!keys) return std::nullopt;
  const ScriptClassMatch match = find_script_class(ctx, *keys);
  // A class needs an entry in both tables, so the shorter one sets the limit for valid indices.
  const std::size_t classes = std::min(ctx.abc.instances.size(), ctx.abc.classes.size());
  if (match.count != 1 || !match.is_class || match.class_index >= classes) return std::nullopt;
  return match.class_index;
}

// Indices are not deduplicated: entries naming methods 5, 5 and 9 return all three. Classes where
// the lookup gives no method are skipped, so the list alone does not prove that the name is a
// method everywhere.
std::vector<std::uint32_t> implementations_of(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                              std::uint32_t class_index, const NameKeys& keys) {
  std::vector<std::uint32_t> methods;
  if (class_index >= layouts.size()) return methods;
  auto add = [&](const ClassLayout& layout) {
    const SideLookup found = find_on_instance(ctx, layout, keys);
    if (found.outcome == Lookup::Found && found.entry->kind == EntryKind::Method)
      methods.push_back(found.entry->method);
  };
  add(layouts[class_index]);
  for (std::uint32_t d : layouts[class_index].descendants) {
    if (d < layouts.size()) add(layouts[d]);
  }
  return methods;
}

std::optional<std::string_view> public_name_text(const TranslationContext& ctx, std::uint32_t multiname) {
  const std::optional<NameKeys> keys = ctx.multiname_keys(multiname);
  if (!keys || !has_public_namespace(*keys)) return std::nullopt;
  const swf::AbcMultiname* mn = ctx.abc.multiname_at(multiname);
  const std::string_view* text = mn ? ctx.abc.string_at(mn->name) : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

ScopeResolution resolve_scope_name(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                   std::span<const ScopeEntry> scopes, std::optional<std::uint32_t> owner,
                                   std::uint32_t multiname) {
  const ScopeResolution unresolved;
  if (!owner || *owner >= layouts.size()) return unresolved;
  const std::uint32_t x = *owner;
  bool has_this = false;
  for (const ScopeEntry& s : scopes) {
    // One scope entry of another kind or class could hold the name itself, so it rules out any
    // static answer.
    if (s.kind == ScopeEntryKind::Other || s.class_index != x) return unresolved;
    if (s.kind == ScopeEntryKind::Instance) has_this = true;
  }
  const std::optional<NameKeys> keys = ctx.multiname_keys(multiname);
  if (!keys) return unresolved;

  if (has_this) {
    const SideLookup own = find_on_instance(ctx, layouts[x], *keys);
    if (own.outcome == Lookup::Found) {
      // The name exists on the owner, but it binds only if the descendants agree; otherwise the
      // search must not fall through to the statics.
      const auto member = find_in_instance_side(ctx, layouts, x, multiname);
      if (!member) return unresolved;
      return {scope_code::instance_member, *member->entry, x};
    }
    if (own.outcome == Lookup::Open) return unresolved;
    // `this` may be an instance of a descendant that adds the name, so each of them must lack it
    // before the outer scopes count.
    for (std::uint32_t d : layouts[x].descendants) {
      if (d >= layouts.size() || find_on_instance(ctx, layouts[d], *keys).outcome != Lookup::Absent) return unresolved;
    }
  }

  // Static sides upwards; only the owner's own statics bind, an inherited one stays dynamic.
  std::uint32_t c = x;
  // The step limit ends the walk even if the superclass links form a loop.
  for (std::size_t steps = 0; steps <= layouts.size(); ++steps) {
    const SideLookup found = find_in_side(ctx, layouts[c].static_side, false, *keys);
    if (found.outcome == Lookup::Found) {
      if (c != x) return unresolved;
      // The entry kind serves directly as the scope code, so its values must stay equal to static
      // codes 0 to 3.
      return {static_cast<std::uint32_t>(found.entry->kind), *found.entry, x};
    }
    if (found.outcome == Lookup::Open) return unresolved;
    if (!layouts[c].super_is_abc || layouts[c].super_index >= layouts.size()) break;
    c = layouts[c].super_index;
  }

  const ScriptClassMatch match = find_script_class(ctx, *keys);
  if (match.count == 1) {
    const std::size_t classes = std::min(ctx.abc.instances.size(), ctx.abc.classes.size());
    if (match.is_class && match.class_index < classes) return {scope_code::script_class, {}, match.class_index};
    // A single script definition that is not a usable class still hides a builtin of the same
    // name.
    return unresolved;
  }
  if (match.count > 1 || !has_public_namespace(*keys)) return unresolved;
  if (ctx.string_id("Math") == keys->name) return {scope_code::math, {}, 0};
  // `Number` is also in the list of other builtins; testing it first gives it its own code.
  if (ctx.string_id("Number") == keys->name) return {scope_code::number, {}, 0};
  if (ctx.string_id("String") == keys->name) return {scope_code::string_class, {}, 0};
  if (name_in_list(ctx, keys->name, kOtherBuiltinGlobals)) return {scope_code::builtin_global, {}, 0};
  return unresolved;
}

}  // namespace orv::codegen
