/*
 * Keeps the process-wide class records: their creation order, a registry by qualified name and the
 * table of builtins. new_class only appends to the list; a class can be found by name after
 * register_class, and gets its class object from make_class_object.
 */
#include "runtime/object/classes.h"

#include <absl/container/flat_hash_map.h>

#include "runtime/memory/global_alloc.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/script_thread.h"
#include "runtime/object/site_cache.h"

namespace orv::object {
namespace {

struct ClassState {
  std::vector<AsClass*> list;
  absl::flat_hash_map<std::string, AsClass*> registry;
  BuiltinClassTable builtins;
};

ClassState& state() {
  static ClassState* s = new ClassState();  // never destroyed
  return *s;
}

}  // namespace

AsClass* new_class(AsString* name, std::string qualified_name, AsClass* superclass) {
  ORV_ASSERT_SCRIPT_THREAD();
  const memory::RegionScopePause pause;  // records live as long as the process
  auto* cls = new AsClass();
  cls->name = name;
  cls->qualified_name = std::move(qualified_name);
  cls->superclass = superclass;
  if (superclass != nullptr) {
    // The table is cloned at creation, so traits added to either class later do not show up in the
    // other.
    cls->instance_traits = clone_trait_table(superclass->instance_traits);
    cls->interfaces = superclass->interfaces;
    cls->payload_builder = superclass->payload_builder;
  }
  state().list.push_back(cls);
  return cls;
}

void register_class(std::string_view qualified_name, AsClass* cls) {
  const memory::RegionScopePause pause;
  state().registry.insert_or_assign(std::string(qualified_name), cls);
}

AsClass* find_class(std::string_view qualified_name) {
  const auto& reg = state().registry;
  const auto it = reg.find(std::string(qualified_name));
  return it == reg.end() ? nullptr : it->second;
}

const std::vector<AsClass*>& class_list() { return state().list; }

AsObject* make_class_object(AsClass* cls) {
  ObjectPayload payload;
  payload.class_object.cls = cls;
  // Static traits must be complete by now, because the object takes its slot defaults from them.
  AsObject* o = new_object(state().builtins.class_class, cls->static_traits.slot_defaults,
                           ObjectKind::kClassObject, payload);
  cls->class_object = o;
  return o;
}

AsClass* class_of_class_object(Value v) {
  if (!abi::is_object(v)) return nullptr;
  const AsObject* o = as_object(v);
  return o->kind == ObjectKind::kClassObject ? o->payload.class_object.cls : nullptr;
}

BuiltinClassTable& builtin_classes() { return state().builtins; }

// The second argument is the ancestor looked for. If B extends A, then (B, A) and (B, B) are true
// and (A, B) is false; a null cls gives false.
bool class_extends(const AsClass* cls, const AsClass* sub) {
  for (const AsClass* c = cls; c != nullptr; c = c->superclass) {
    if (c == sub) return true;
  }
  return false;
}

bool chain_has_host_class(const AsClass* cls) {
  for (const AsClass* c = cls; c != nullptr; c = c->superclass) {
    if (!c->has_class_index && c->builtin_kind == BuiltinKind::kNone) return true;
  }
  return false;
}

// Clearing the list drops the pointers alone, so a record still held elsewhere stays readable.
void reset_classes() {
  ClassState& s = state();
  s.list.clear();
  s.registry.clear();
  s.builtins = {};
  // Cached answers are keyed by the class records just dropped.
  clear_megamorphic_cache();
  // The specialiser hands out classes of the state just cleared; the next install sets it again.
  vector_specializer() = nullptr;
}

}  // namespace orv::object
