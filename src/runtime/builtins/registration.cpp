/*
 * Builds the runtime's classes, members and global bindings, and keeps track of members that are
 * only placeholders. Names become atoms and natives become method references, which are entered in
 * a class's trait tables or bound as slots of the global object. Slot defaults and live slots grow
 * together, so that a trait's index fits both. Placeholders share one native and are logged in a
 * pending list; the report checks that log against the current tables, so a member defined later
 * drops out. The tables and the list are shared state, and reset clears the list but not the
 * stored names.
 */
#include "runtime/builtins/installer.h"

#include <algorithm>
#include <mutex>

#include <absl/container/node_hash_set.h>

#include "runtime/builtins/frame_clock.h"
#include "runtime/builtins/stub.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::builtins {

using object::MethodKind;
using object::MethodRef;
using object::NamespaceKind;
using object::NamespaceSelector;
using object::NS_AS3;
using object::NS_PUBLIC;
using object::ObjectKind;
using object::ObjectPayload;
using object::Trait;

namespace {

// Member names live as long as the process: MethodRefs point at them.
const char* permanent_name(std::string_view text) {
  // A node-based set keeps each string at a fixed address when it rehashes, so c_str() stays valid
  // as names are added. A repeated name returns the pointer stored the first time.
  static auto* names = new absl::node_hash_set<std::string>();  // never destroyed
  // The pause has to be in force during the emplace, since that is what allocates a string meant
  // to last for the process.
  const memory::RegionScopePause pause;
  return names->emplace(text).first->c_str();
}

MethodRef native_ref(std::string_view name, NativeFn fn) {
  MethodRef m;
  m.kind = MethodKind::kNative;
  m.code = reinterpret_cast<const void*>(fn);
  m.native_name = permanent_name(name);
  m.native_name_length = name.size();
  return m;
}

// The list is built on first use, so it can be called at any point of startup.
std::vector<PendingMember>& pending_list() {
  static auto* list = new std::vector<PendingMember>();  // never destroyed
  return *list;
}

// Placeholders are recognised by code address, so every one of them has to use this same function.
bool is_not_implemented(const MethodRef& m) {
  return m.kind == MethodKind::kNative && m.code == reinterpret_cast<const void*>(&native_not_implemented);
}

// The trait is entered under `name`; the native is known by `native_name`.
void enter_method(TraitTable& table, std::string_view name, std::string_view native_name, NativeFn fn) {
  AsString* atom = object::intern_str(name);
  const Trait t = Trait::of_method(native_ref(native_name, fn));
  // The same trait goes in under both namespaces, so a lookup through either finds it, and a later
  // definition replaces both entries.
  object::trait_table_set(table, atom, NS_PUBLIC, t);
  object::trait_table_set(table, atom, NS_AS3, t);
}

void enter_accessor(TraitTable& table, std::string_view name, std::string_view native_name, NativeFn getter,
                    NativeFn setter) {
  AsString* atom = object::intern_str(name);
  for (const NamespaceId ns : {NS_PUBLIC, NS_AS3}) {
    const Trait* old = object::trait_table_lookup(table, atom, NamespaceSelector::of(ns));
    const bool merge = old != nullptr && old->is_accessor();
    // A null getter or setter means "leave that half alone": registering a getter and later a
    // setter under one name yields an accessor with both. An old entry that is not an accessor is
    // replaced outright. Both halves are copied out before the table is written, because old
    // points into it.
    const MethodRef get = getter != nullptr ? native_ref(native_name, getter) : (merge ? old->method : MethodRef{});
    const MethodRef set = setter != nullptr ? native_ref(native_name, setter) : (merge ? old->setter : MethodRef{});
    object::trait_table_set(table, atom, ns, Trait::accessor(get, set));
  }
}

bool global_is_pending(AsString* atom, NamespaceId ns) {
  const AsObject* global = object::builtin_classes().global_object;
  const Trait* t = object::trait_table_lookup(global->cls->instance_traits, atom, NamespaceSelector::of(ns));
  // The index comes from the trait table and the value from the live slots, so it is checked
  // against the slot count before the read.
  if (t == nullptr || !t->is_slot() || t->slot_index >= global->slot_count) return false;
  const Value g = global->slots[t->slot_index];
  return abi::is_object(g) && object::as_object(g)->kind == ObjectKind::kFunction &&
         is_not_implemented(object::as_object(g)->payload.function.method);
}

}  // namespace

std::string qualified_class_name(std::string_view package, std::string_view name) {
  // A top-level class has no "::": package "a.b" and name "C" give "a.b::C", while an empty
  // package gives "C".
  if (package.empty()) return std::string(name);
  std::string q(package);
  q += "::";
  q += name;
  return q;
}

NamespaceId package_namespace(std::string_view package) {
  if (package.empty()) return NS_PUBLIC;
  return object::intern_namespace(NamespaceKind::kPublic, object::intern_str(package));
}

AsClass* define_class(std::string_view package, std::string_view name, AsClass* superclass) {
  AsString* atom = object::intern_str(name);
  const NamespaceId ns = package_namespace(package);
  AsClass* cls = object::new_class(atom, qualified_class_name(package, name), superclass);
  object::register_class(cls->qualified_name, cls);
  // The class object has to exist before the next step, which binds it as the global value of the
  // class name.
  object::make_class_object(cls);
  bind_global(atom, ns, object::object_value(cls->class_object));
  return cls;
}

void define_method(TraitTable& table, std::string_view name, NativeFn fn) {
  enter_method(table, name, name, fn);
}

void define_accessor(TraitTable& table, std::string_view name, NativeFn getter, NativeFn setter) {
  enter_accessor(table, name, name, getter, setter);
}

void define_static(AsClass* cls, std::string_view name, Value value) {
  AsString* atom = object::intern_str(name);
  TraitTable& t = cls->static_traits;
  // The default, its kind and the trait are added together, and the index is that of the last
  // default: with three already there the new one is 3.
  t.slot_defaults.push_back(value);
  t.slot_kinds.push_back(static_cast<std::uint8_t>(abi::CoercionKind::kAny));
  const auto index = static_cast<std::uint32_t>(t.slot_defaults.size() - 1);
  object::trait_table_set(t, atom, NS_PUBLIC, Trait::slot(index, abi::CoercionKind::kAny, true));
  // An existing class object already has its slots, so the value is appended there as well. This
  // relies on the object having as many slots as there were defaults, or the index would point
  // elsewhere.
  if (cls->class_object != nullptr) push_slot_value(cls->class_object, value);
}

void push_slot_value(AsObject* o, Value value) {
  const std::uint64_t n = o->slot_count;
  // Slots are grown by one into a fresh array, which is filled completely before it replaces the
  // old one. A pointer into o->slots taken earlier should be fetched again afterwards. Each append
  // copies all existing values.
  Value* slots = object::alloc_values(n + 1);
  std::copy(o->slots, o->slots + n, slots);
  slots[n] = value;
  object::replace_slots(o, slots, n + 1);
}

void bind_global(AsString* name, NamespaceId ns, Value value) {
  object::BuiltinClassTable& b = object::builtin_classes();
  AsObject* global = b.global_object;
  TraitTable& t = global->cls->instance_traits;
  const Trait* old = object::trait_table_lookup(t, name, NamespaceSelector::of(ns));
  if (old != nullptr && old->is_slot() && old->slot_index < global->slot_count) {
    // Rebinding a name keeps its slot index and overwrites the live value, so traits already
    // handed out still fit. This is how a real function takes the place of a global placeholder.
    global->slots[old->slot_index] = value;
    return;
  }
  t.slot_defaults.push_back(value);
  t.slot_kinds.push_back(static_cast<std::uint8_t>(abi::CoercionKind::kAny));
  const auto index = static_cast<std::uint32_t>(t.slot_defaults.size() - 1);
  object::trait_table_set(t, name, ns, Trait::slot(index, abi::CoercionKind::kAny, true));
  // As in define_static, the new live slot must land at the index just given to the trait.
  push_slot_value(global, value);
}

Value new_native_function(std::string_view name, NativeFn fn) {
  ObjectPayload p;
  p.function.bound = 0;
  // The function starts out unbound, with undefined as its receiver.
  p.function.receiver = abi::kUndefined;
  p.function.method = native_ref(name, fn);
  AsClass* function = object::builtin_classes().function;
  return object::object_value(
      object::new_object(function, function->instance_traits.slot_defaults, ObjectKind::kFunction, p));
}

NativeResult native_not_implemented(Value, const Value*, std::uint64_t) {
  // One body serves all placeholders, so the member being called has to be learned from the
  // current native. The call then returns undefined instead of throwing.
  object::note_not_implemented(object::current_native());
  return {0, abi::kUndefined};
}

// The reference is to the live list: later registrations grow it and a reset empties it, so
// iterators should not be held across either.
const std::vector<PendingMember>& not_implemented_registrations() { return pending_list(); }

std::vector<std::string> still_not_implemented(const AsClass* cls) {
  std::vector<std::string> out;
  for (const PendingMember& p : pending_list()) {
    // A null cls asks for everything. With a class given, global functions are skipped too, as
    // their entries carry no class.
    if (cls != nullptr && p.cls != cls) continue;
    AsString* atom = object::intern_str(p.member);
    bool pending = false;
    if (p.kind == MemberKind::kGlobalFunction) {
      pending = global_is_pending(atom, package_namespace(p.package));
    } else {
      const TraitTable& t = p.kind == MemberKind::kStaticMethod ? p.cls->static_traits : p.cls->instance_traits;
      // Looking in the public namespace is enough, because methods and accessors are entered
      // identically under both.
      const Trait* tr = object::trait_table_lookup(t, atom, NamespaceSelector::of(NS_PUBLIC));
      if (tr != nullptr) {
        // An accessor stays pending while either half is a placeholder, so defining only the
        // getter of a placeholder pair does not clear it.
        pending = (tr->is_method() && is_not_implemented(tr->method)) ||
                  (tr->is_accessor() && (is_not_implemented(tr->method) || is_not_implemented(tr->setter)));
      }
    }
    if (!pending) continue;
    std::string text = p.cls != nullptr ? object::to_utf8(p.cls->name) + "." + p.member
                                        : qualified_class_name(p.package, p.member);
    // A getter and a setter logged separately produce the same text, and it is listed once, at its
    // first position.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

void Installer::global_function(std::string_view package, std::string_view name, NativeFn fn) {
  bind_global(object::intern_str(name), package_namespace(package), new_native_function(name, fn));
}

void Installer::not_implemented(AsClass* cls, std::string_view member, MemberKind kind) {
  // The native is known as "Class.member" while the trait keeps the bare member name; the longer
  // name tells apart placeholders that share one function.
  std::string text = object::to_utf8(cls->name);
  text += '.';
  text += member;
  const NativeFn fn = &native_not_implemented;
  switch (kind) {
    case MemberKind::kMethod: enter_method(cls->instance_traits, member, text, fn); break;
    case MemberKind::kStaticMethod: enter_method(cls->static_traits, member, text, fn); break;
    // The null setter keeps a setter that is already registered, and the next case does the same
    // for a getter.
    case MemberKind::kGetter: enter_accessor(cls->instance_traits, member, text, fn, nullptr); break;
    case MemberKind::kSetter: enter_accessor(cls->instance_traits, member, text, nullptr, fn); break;
    case MemberKind::kAccessor: enter_accessor(cls->instance_traits, member, text, fn, fn); break;
    // Globals belong to no class and go through not_implemented_global, so this returns before
    // anything is logged.
    case MemberKind::kGlobalFunction: return;
  }
  pending_list().push_back({cls, std::string(member), kind, {}});
}

void Installer::not_implemented_global(std::string_view package, std::string_view name) {
  bind_global(object::intern_str(name), package_namespace(package), new_native_function(name, &native_not_implemented));
  // The package is stored with the entry because the report needs it to rebuild the namespace and
  // the qualified name.
  pending_list().push_back({nullptr, std::string(name), MemberKind::kGlobalFunction, std::string(package)});
}

void reset_builtins_state() {
  clear_frame_clock();
  vector_classes() = {};
  {
    object::UnimplementedApiSet& unimplemented = object::unimplemented_api_set();
    // The inner block limits the lock to clearing the texts, so it is released before the
    // remaining steps run.
    std::lock_guard guard(unimplemented.lock);
    unimplemented.texts.clear();
  }
  pending_list().clear();
  reset_stub_classes();
}

}  // namespace orv::builtins
