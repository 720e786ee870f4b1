/*
 * Turns a parsed ABC into the tables the runtime works from, and resolves names against them on
 * demand. build_abc_runtime interns strings, then namespaces, then multinames, each step using the
 * one before, and creates a global object per script without running it. A later name lookup finds
 * the script that declares the name and runs its initializer the first time. Class resolution goes
 * through such lookups and caches what it finds. Activation and catch scopes get a class on first
 * use and share it afterwards. All of this hangs off one current runtime, and most entry points
 * tolerate its absence.
 */
#include "runtime/object/abc_runtime.h"

#include <string>

#include "abi/utf8.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/invoke.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::object {
namespace {

using swf::MultinameKind;

std::unique_ptr<AbcRuntime>& current() {
  static auto* rt = new std::unique_ptr<AbcRuntime>();  // never destroyed
  return *rt;
}

// Index 0 means no name and gives null, although string_atoms holds the empty string there.
// Callers can therefore tell a missing name from an empty one.
AsString* atom_at(const AbcRuntime& rt, std::uint32_t index) {
  return index != 0 && index < rt.string_atoms.size() ? rt.string_atoms[index] : nullptr;
}

// Falls back to the public namespace for an index outside the table.
NamespaceId ns_id_at(const AbcRuntime& rt, std::uint32_t index) {
  return index < rt.namespace_ids.size() ? rt.namespace_ids[index] : NS_PUBLIC;
}

// Converts one ABC multiname. Parts supplied at run time are flagged rather than filled in, so
// code that needs a fixed name has to test runtime_ns and runtime_name.
AbcMultinameEntry build_multiname(AbcRuntime& rt, const swf::AbcMultiname& m) {
  AbcMultinameEntry e;
  switch (m.kind) {
    case MultinameKind::QName:
    case MultinameKind::QNameA:
      e.name = Multiname::qname(ns_id_at(rt, m.ns), atom_at(rt, m.name));
      break;
    case MultinameKind::RTQName:
    case MultinameKind::RTQNameA:
      e.name.name = atom_at(rt, m.name);
      e.name.runtime_ns = true;
      break;
    case MultinameKind::RTQNameL:
    case MultinameKind::RTQNameLA:
      e.name.runtime_ns = true;
      e.name.runtime_name = true;
      break;
    case MultinameKind::Multiname:
    case MultinameKind::MultinameA:
      e.name.ns = copy_index_list(rt, m.ns_set);
      e.name.name = atom_at(rt, m.name);
      break;
    case MultinameKind::MultinameL:
    case MultinameKind::MultinameLA:
      e.name.ns = copy_index_list(rt, m.ns_set);
      e.name.runtime_name = true;
      break;
    case MultinameKind::TypeName:
      // The name stays blank here because the base may have a higher index and not be built yet;
      // fix_type_names fills it in later. Of the type parameters, only the first is kept.
      e.base_index = m.base;
      e.param_index = m.params.empty() ? 0 : m.params.front();
      break;
  }
  e.name.attribute = m.kind == MultinameKind::QNameA || m.kind == MultinameKind::RTQNameA ||
                     m.kind == MultinameKind::RTQNameLA || m.kind == MultinameKind::MultinameA ||
                     m.kind == MultinameKind::MultinameLA;
  return e;
}

// A TypeName takes its base's names (a set is copied, not shared) and keeps its type fields.
void fix_type_names(AbcRuntime& rt) {
  for (AbcMultinameEntry& e : rt.multinames) {
    if (e.base_index == 0 || e.base_index >= rt.multinames.size()) continue;
    const AbcMultinameEntry& base = rt.multinames[e.base_index];
    if (base.base_index != 0) continue;  // no applications of applications
    Multiname copy = base.name;
    if (copy.ns.is_set()) {
      // The selector points into the stored vector, so the list must stay unchanged in the runtime
      // for as long as the multiname is used.
      rt.namespace_lists.emplace_back(copy.ns.set, copy.ns.set + copy.ns.count);
      const std::vector<NamespaceId>& ids = rt.namespace_lists.back();
      copy.ns = {ids.data(), static_cast<std::uint32_t>(ids.size()), NS_PUBLIC, true};
    }
    e.name = copy;
  }
}

// Prepares the global object and scope of script i. Scripts must be built in ascending order,
// because script_traits refers to them by their position in rt.scripts.
void build_script(AbcRuntime& rt, std::uint32_t i) {
  const swf::AbcScript& script = rt.abc->scripts[i];
  const std::string name = "global$" + std::to_string(i);
  AsClass* cls = new_class(intern_str(name), name, nullptr);
  // The global comes before its traits: the scope wraps it, and the traits' methods capture that
  // scope. It therefore starts without slots, and init_slots adds them once the table is filled.
  AsObject* global = new_object(cls, {}, ObjectKind::kGlobal);
  AsObject* scope = new_scope_node(object_value(global), nullptr, false);
  apply_traits(rt, script.traits, cls->instance_traits, scope, 0);
  init_slots(global, cls->instance_traits.slot_defaults);
  // Indexes each named trait under the same namespace that trait_key would choose, so a lookup
  // here agrees with the trait table.
  for (const swf::AbcTrait& t : script.traits) {
    const AbcMultinameEntry* e = multiname_entry(rt, t.name);
    if (e == nullptr || e->name.name == nullptr) continue;
    const NamespaceSelector& s = e->name.ns;
    const NamespaceId ns = s.is_set() ? (s.count > 0 ? s.set[0] : NS_PUBLIC) : s.single;
    rt.script_traits[e->name.name].push_back({ns, i});
  }
  rt.scripts.push_back({global, scope, script.init, ScriptState::kNotRun});
}

Lookup script_trait_hook(const AsString* name, const NamespaceSelector& ns) { return find_script_trait(name, ns); }

AsClass* make_scope_class(const char* name) {
  AsClass* cls = new_class(intern_str(name), name, nullptr);
  cls->sealed = 1;
  cls->is_abstract = 0;
  return cls;
}

}  // namespace

// Returns a reference so that the specializer can be installed by assignment. While it is null,
// type applications resolve to the plain builtin vector class.
VectorSpecializer& vector_specializer() {
  static VectorSpecializer fn = nullptr;
  return fn;
}

AbcRuntime* current_abc_runtime() { return current().get(); }

// Ends the life of the tables, and with them of any pointer from multiname_entry and any selector
// into namespace_lists.
void drop_abc_runtime() {
  const memory::RegionScopePause pause;
  current().reset();
}

// Turns a namespace set into a selector. A set of one collapses to a single namespace and stores
// nothing; otherwise the runtime keeps the list and the selector borrows it. A missing set gives
// an empty one, not the public namespace.
NamespaceSelector copy_index_list(AbcRuntime& rt, std::uint32_t set_index) {
  const std::vector<std::uint32_t>* set = rt.abc->ns_set_at(set_index);
  std::vector<NamespaceId> ids;
  if (set != nullptr) {
    ids.reserve(set->size());
    for (std::uint32_t ns : *set) ids.push_back(ns_id_at(rt, ns));
  }
  if (ids.size() == 1) return NamespaceSelector::of(ids[0]);
  rt.namespace_lists.push_back(std::move(ids));
  const std::vector<NamespaceId>& kept = rt.namespace_lists.back();
  return {kept.data(), static_cast<std::uint32_t>(kept.size()), NS_PUBLIC, true};
}

// Null means out of range. Index 0 returns the blank placeholder entry, so callers must still
// check for a null name.
const AbcMultinameEntry* multiname_entry(const AbcRuntime& rt, std::uint32_t index) {
  return index < rt.multinames.size() ? &rt.multinames[index] : nullptr;
}

// Returns a copy, so callers can set env on it without touching the shared record. An unknown
// index gives a record marked kNoCode that still carries the index.
MethodRef method_record(const AbcRuntime& rt, std::uint32_t index) {
  if (index < rt.methods.size()) return rt.methods[index];
  MethodRef m;
  m.kind = MethodKind::kNoCode;
  m.method_index = index;
  return m;
}

AsObject* new_scope_node(Value scope, AsObject* outer, bool with) {
  ObjectPayload p;
  p.scope_node.scope = scope;
  p.scope_node.outer = outer;
  p.scope_node.with = with ? 1 : 0;
  return new_object(builtin_classes().scope, {}, ObjectKind::kScopeNode, p);
}

// Builds the runtime and makes it current, replacing any earlier one. Regions are paused since the
// tables outlive whatever region is active.
void build_abc_runtime(std::shared_ptr<const swf::AbcFile> abc, AbcRuntimeInputs inputs) {
  const memory::RegionScopePause pause;
  auto rt = std::make_unique<AbcRuntime>();
  rt->abc = std::move(abc);
  const swf::AbcFile& f = *rt->abc;

  rt->string_atoms.reserve(f.strings.size() + 1);
  // The parsed pools leave out entry 0, so each table starts with a placeholder. ABC string index
  // 1 is then f.strings[0] and lands at position 1. Methods have no such entry and keep their
  // index.
  rt->string_atoms.push_back(empty_string());
  for (std::string_view s : f.strings) rt->string_atoms.push_back(intern_str(abi::utf8_with_replacements(s)));
  rt->string_values.reserve(rt->string_atoms.size());
  for (AsString* a : rt->string_atoms) rt->string_values.push_back(string_value(a));

  rt->namespace_ids.reserve(f.namespaces.size() + 1);
  rt->namespace_ids.push_back(NS_PUBLIC);
  for (const swf::AbcNamespace& ns : f.namespaces) {
    const NamespaceKind kind = namespace_kind_from_abc(static_cast<std::uint8_t>(ns.kind)).value_or(NamespaceKind::kPublic);
    AsString* uri = atom_at(*rt, ns.name);
    rt->namespace_ids.push_back(intern_namespace(kind, uri != nullptr ? uri : empty_string()));
  }

  rt->multinames.reserve(f.multinames.size() + 1);
  rt->multinames.emplace_back();
  for (const swf::AbcMultiname& m : f.multinames) rt->multinames.push_back(build_multiname(*rt, m));

  rt->methods.reserve(f.methods.size());
  for (std::size_t i = 0; i < f.methods.size(); ++i) {
    MethodRef m;
    m.method_index = static_cast<std::uint32_t>(i);
    // A method without an entry point, or past the end of the list, is kept as kNoCode so that
    // method indices still line up.
    const void* code = i < inputs.entry_points.size() ? inputs.entry_points[i] : nullptr;
    m.kind = code != nullptr ? MethodKind::kTranslated : MethodKind::kNoCode;
    m.code = code;
    rt->methods.push_back(m);
  }

  rt->classes.assign(f.instances.size(), nullptr);
  // Has one cell per multiname, because resolve_class_at checks its index against multinames and
  // then uses it here.
  rt->class_cache.assign(rt->multinames.size(), {});
  rt->layout_hashes = std::move(inputs.layout_hashes);
  fix_type_names(*rt);

  current() = std::move(rt);
  property_hooks().find_script_trait = &script_trait_hook;
  AbcRuntime& made = *current();
  for (std::uint32_t i = 0; i < made.abc->scripts.size(); ++i) build_script(made, i);
}

// Runs a script's initializer at most once and returns false only if that run threw. An unknown
// script counts as done.
bool run_script_init(std::uint32_t script) {
  AbcRuntime* rt = current_abc_runtime();
  if (rt == nullptr || script >= rt->scripts.size()) return true;
  ScriptRecord& s = rt->scripts[script];
  if (s.state != ScriptState::kNotRun) return true;
  // Set before the call so that a lookup made by the initializer itself does not start it again;
  // such a lookup sees the global as far as it has been filled.
  s.state = ScriptState::kRunning;
  const Value self = s.global != nullptr ? object_value(s.global) : abi::kNull;
  const MethodRef init = method_record(*rt, s.init_method);
  const NativeResult r = invoke_method(init, self, nullptr, 0);
  // Set after a throw as well: a failed script is not retried, and later lookups use its global as
  // it was left.
  rt->scripts[script].state = ScriptState::kRun;
  return (r.threw & 1) == 0;
}

// Finds the script that declares a name, runs it if needed, and returns its global object rather
// than the trait's value.
Lookup find_script_trait(const AsString* name, const NamespaceSelector& ns) {
  AbcRuntime* rt = current_abc_runtime();
  if (rt == nullptr || name == nullptr) return {};
  const auto it = rt->script_traits.find(name);
  if (it == rt->script_traits.end()) return {};
  const ScriptTraitRef* hit = nullptr;
  // Declaration order decides, not the order of the set. If script 0 declares the name in
  // namespace 5 and script 2 in namespace 3, the set {3, 5} finds script 0.
  if (ns.is_set()) {
    for (const ScriptTraitRef& r : it->second) {
      if (ns.contains(r.ns)) {
        hit = &r;
        break;
      }
    }
  } else {
    for (const ScriptTraitRef& r : it->second) {
      if (r.ns == ns.single) {
        hit = &r;
        break;
      }
    }
  }
  if (hit == nullptr) return {};
  // The index is copied out because hit points into a table, and the initializer about to run is
  // arbitrary code.
  const std::uint32_t script = hit->script;
  if (!run_script_init(script)) return {LookupState::kThrew};
  AsObject* global = rt->scripts[script].global;
  return {LookupState::kFound, global != nullptr ? object_value(global) : abi::kNull};
}

namespace {

// Type applications nest (Vector.<Vector.<int>>); a damaged ABC may make them cycle.
constexpr int kMaxTypeNesting = 16;

// Resolves multiname m to a class. A thrown error and a null class are different results: null
// without an exception covers index 0, names known only at run time, and values that are not
// classes.
Result<AsClass*> resolve_class_at(std::uint32_t m, int depth) {
  AbcRuntime* rt = current_abc_runtime();
  if (rt == nullptr || m == 0 || m >= rt->multinames.size()) return nullptr;
  if (rt->class_cache[m].resolved) return rt->class_cache[m].cls;
  // Copied rather than referenced, as the lookups below can run script initializers.
  const AbcMultinameEntry e = rt->multinames[m];
  if (e.base_index != 0) {
    AsClass* element = nullptr;
    if (e.param_index != 0) {
      // Vector.<Vector.<int>> uses depths 0, 1 and 2. In a cycle the call at depth 16 gives a null
      // class, so the level above is built with a null element and the recursion ends.
      if (depth >= kMaxTypeNesting) return nullptr;
      const Result<AsClass*> p = resolve_class_at(e.param_index, depth + 1);
      if (!p) return std::unexpected(Thrown{});
      element = *p;
    }
    AsClass* cls = vector_specializer() != nullptr ? vector_specializer()(element) : builtin_classes().vector;
    rt->class_cache[m] = {true, cls};
    return cls;
  }
  if (e.name.name == nullptr || e.name.runtime_ns) return nullptr;
  Lookup found = get_global_property(e.name.name, e.name.ns);
  // The hook gets one chance to supply a missing class; if it reports success the lookup is
  // repeated, and a second miss raises the error.
  if (found.state == LookupState::kNotFound && property_hooks().stub_missing_class != nullptr &&
      property_hooks().stub_missing_class(e.name.name, e.name.ns)) {
    found = get_global_property(e.name.name, e.name.ns);
  }
  switch (found.state) {
    case LookupState::kThrew: return std::unexpected(Thrown{});
    case LookupState::kNotFound: return raise(ErrorText::kVariableNotDefined, {to_utf8(e.name.name)});
    case LookupState::kFound: break;
  }
  AsClass* cls = class_of_class_object(found.value);
  // Not cached, so a name that holds something other than a class for now is looked up again next
  // time.
  if (cls == nullptr) return nullptr;
  rt->class_cache[m] = {true, cls};
  return cls;
}

}  // namespace

Result<AsClass*> resolve_class(std::uint32_t m) { return resolve_class_at(m, 0); }

// Makes the activation object for one call. The class with the method's local slots is built on
// first use and shared, while each call gets its own object starting from the defaults.
Value rt_new_activation(std::uint32_t method_index) {
  AbcRuntime* rt = current_abc_runtime();
  if (rt == nullptr) return object_value(new_object(nullptr, {}, ObjectKind::kActivation));
  auto it = rt->activation_classes.find(method_index);
  if (it == rt->activation_classes.end()) {
    // The pause covers just the cached class, which outlives this call; the object itself is
    // allocated after it has ended.
    const memory::RegionScopePause pause;
    AsClass* cls = make_scope_class("activation");
    if (const swf::AbcMethodBody* body = rt->abc->method_body(method_index)) {
      apply_traits(*rt, body->traits, cls->instance_traits, nullptr, 0);
    }
    it = rt->activation_classes.emplace(method_index, cls).first;
  }
  AsClass* cls = it->second;
  return object_value(new_object(cls, cls->instance_traits.slot_defaults, ObjectKind::kActivation));
}

// Makes the scope object for a catch block. Its class has one slot for the caught variable at
// position 0, or none if the handler names no variable or has no entry.
Value rt_new_catch(std::uint32_t method_index, std::uint32_t handler_index) {
  AbcRuntime* rt = current_abc_runtime();
  if (rt == nullptr) return object_value(new_object(nullptr, {}, ObjectKind::kActivation));
  // Packs both indices into one key, with the method in the upper half: method 3 and handler 1
  // give 0x300000001, so no two pairs collide.
  const std::uint64_t key = (std::uint64_t{method_index} << 32) | handler_index;
  auto it = rt->catch_classes.find(key);
  if (it == rt->catch_classes.end()) {
    const memory::RegionScopePause pause;
    AsClass* cls = make_scope_class("catch");
    const swf::AbcMethodBody* body = rt->abc->method_body(method_index);
    if (body != nullptr && handler_index < body->exceptions.size()) {
      const AbcMultinameEntry* var = multiname_entry(*rt, body->exceptions[handler_index].var_name);
      if (body->exceptions[handler_index].var_name != 0 && var != nullptr && var->name.name != nullptr) {
        const NamespaceSelector& s = var->name.ns;
        const NamespaceId ns = s.is_set() ? (s.count > 0 ? s.set[0] : NS_PUBLIC) : s.single;
        cls->instance_traits.slot_defaults.push_back(abi::kUndefined);
        cls->instance_traits.slot_kinds.push_back(static_cast<std::uint8_t>(CoercionKind::kAny));
        trait_table_set(cls->instance_traits, var->name.name, ns, Trait::slot(0, CoercionKind::kAny, false));
      }
    }
    it = rt->catch_classes.emplace(key, cls).first;
  }
  AsClass* cls = it->second;
  return object_value(new_object(cls, cls->instance_traits.slot_defaults, ObjectKind::kActivation));
}

}  // namespace orv::object
