// Traits of the ABC applied to trait tables, the layout check, and NewClass.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "abi/layout_hash.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/invoke.h"
#include "runtime/object/object.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/strings.h"

namespace orv::object {
namespace {

using swf::ConstantKind;

// Identifies where a trait goes in a table: the interned name plus one namespace. A trait whose
// multiname names several namespaces is still entered under just one of them.
struct TraitKey {
  const AsString* name = nullptr;
  NamespaceId ns = 0;
};

// A trait's name atom and the namespace it is entered under: the single id, or the first of a set.
TraitKey trait_key(const AbcRuntime& rt, std::uint32_t multiname) {
  // An index past the multiname table gives the empty name in the public namespace, and an empty
  // namespace set also falls back to public, so callers get a usable key without checking for
  // failure.
  const AbcMultinameEntry* e = multiname_entry(rt, multiname);
  if (e == nullptr) return {empty_string(), NS_PUBLIC};
  const NamespaceSelector& s = e->name.ns;
  const NamespaceId ns = s.is_set() ? (s.count > 0 ? s.set[0] : NS_PUBLIC) : s.single;
  return {e->name.name != nullptr ? e->name.name : empty_string(), ns};
}

// Picks the coercion a slot applies from its declared type. Type index 0 means the slot is
// untyped. A type index with no entry still counts as typed, but without a name to match.
CoercionKind slot_coercion(const AbcRuntime& rt, std::uint32_t type) {
  const AbcMultinameEntry* e = multiname_entry(rt, type);
  if (type == 0 || e == nullptr) return abi::slot_builtin_kind(type != 0, false, false, {});
  // Builtin types are recognised by local name, so the public namespace has to be checked as well;
  // a class named int in some package must not be taken for the builtin. A type application
  // carries its base's name, which is why base_index is passed along: without it, Vector.<int>
  // would look the same as plain Vector.
  const bool in_public = !e->name.runtime_ns && e->name.ns.contains(NS_PUBLIC);
  const std::string local = e->name.name != nullptr ? to_utf8(e->name.name) : std::string();
  return abi::slot_builtin_kind(true, in_public, e->base_index != 0, local);
}

// Gives the value a slot holds before any code assigns it. The result is not yet coerced to the
// slot's kind; apply_traits does that next.
Value slot_default(const AbcRuntime& rt, const swf::AbcTrait& t, CoercionKind kind) {
  const swf::AbcFile& abc = *rt.abc;
  // Value index 0 means that no initial value was written, so the kind decides below. That holds
  // for true, false and null too: they count only with a nonzero index. A constant index outside
  // its pool yields undefined.
  if (t.value.index != 0) {
    const std::uint32_t i = t.value.index;
    switch (t.value.kind) {
      case ConstantKind::Int:
        if (const auto* v = abc.int_at(i)) return abi::box_int(*v);
        return abi::kUndefined;
      case ConstantKind::UInt:
        if (const auto* v = abc.uint_at(i)) return abi::box_uint(*v);
        return abi::kUndefined;
      case ConstantKind::Double:
        if (const auto* v = abc.double_at(i)) return abi::box_number(*v);
        return abi::kUndefined;
      case ConstantKind::Utf8: return i < rt.string_values.size() ? rt.string_values[i] : abi::kUndefined;
      case ConstantKind::True: return abi::kTrue;
      case ConstantKind::False: return abi::kFalse;
      case ConstantKind::Null: return abi::kNull;
      case ConstantKind::Undefined: return abi::kUndefined;
      default: return abi::kNull;
    }
  }
  // With no written value the type decides: int and uint start at 0, Number at NaN, Boolean at
  // false, and the rest at undefined.
  switch (kind) {
    case CoercionKind::kInt:
    case CoercionKind::kUint: return abi::box_int(0);
    case CoercionKind::kNumber: return abi::kCanonicalNaN;
    case CoercionKind::kBoolean: return abi::kFalse;
    default: return abi::kUndefined;
  }
}

// An absent half of an accessor equals only another absent half. Testing the kind first keeps two
// empty records from being compared as methods.
bool same_target(const MethodRef& a, const MethodRef& b) {
  if (a.kind == MethodKind::kNone || b.kind == MethodKind::kNone) return a.kind == b.kind;
  return a.same_method(b);
}

// Whether a and b refer to the same method or accessor pair.
bool same_member(const Trait& a, const Trait& b) {
  // Slots and other kinds fall through to false, so an override never replaces a slot entry by way
  // of this test.
  if (a.kind != b.kind) return false;
  if (a.is_method()) return same_target(a.method, b.method);
  if (a.is_accessor()) return same_target(a.method, b.method) && same_target(a.setter, b.setter);
  return false;
}

// Builds the name used for registration and messages: uri "flash.display" and name "Sprite" give
// "flash.display::Sprite", while an empty or null uri gives plain "Sprite".
std::string qualified_class_name(const AsString* uri, const AsString* name) {
  const std::string local = name != nullptr ? to_utf8(name) : std::string();
  if (uri == nullptr || uri->length == 0) return local;
  return to_utf8(uri) + "::" + local;
}

// The fixed slot order of the game's Monster class, when the class qualifies.
void apply_fixed_slot_order(TraitTable& table, const AsString* class_name) {
  if (table.slot_kinds.empty() || class_name == nullptr) return;
  // Gathers slot names by position, since the order is chosen from the class name and its list of
  // fields. A position that no trait names keeps an empty text.
  std::vector<std::string> texts(table.slot_kinds.size());
  for (const auto& [name, entries] : table.traits) {
    for (const auto& [ns, t] : entries) {
      if (t.is_slot() && t.slot_index < texts.size()) texts[t.slot_index] = to_utf8(name);
    }
  }
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const auto order = abi::monster_slot_order(to_utf8(class_name), views);
  if (!order) return;
  const std::size_t n = order->size();
  std::vector<Value> defaults(n);
  std::vector<std::uint8_t> kinds(n);
  // order maps an old position to its new one. With order {2, 0, 1}, the default at 0 moves to 2,
  // the one at 1 to 0 and the one at 2 to 1. Defaults, kinds and the trait indices below must all
  // move by the same map, or a name would reach another field's value.
  for (std::size_t i = 0; i < n; ++i) {
    defaults[(*order)[i]] = table.slot_defaults[i];
    kinds[(*order)[i]] = table.slot_kinds[i];
  }
  table.slot_defaults = std::move(defaults);
  table.slot_kinds = std::move(kinds);
  for (auto& [name, entries] : table.traits) {
    for (auto& [ns, t] : entries) {
      if (t.is_slot() && t.slot_index < n) t.slot_index = (*order)[t.slot_index];
    }
  }
  // Keeps the old-to-new map with the table, because slot ids from the ABC still count in the old
  // order.
  table.slot_id_map = *order;
}

// Ends the process instead of raising an ActionScript error: translated code addresses fields by
// position, so it can't go on with a class laid out differently.
[[noreturn]] void layout_mismatch(const AsClass* cls) {
  const std::string line = "error: class " + cls->qualified_name + " has other fields than the translated code expects\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

// Enters a trait and also replaces the overridden member wherever else the same name holds it. A
// method entered under both a superclass's protected namespace and the subclass's own is thus
// overridden in both, and superclass code calling through its own namespace reaches the new one.
void trait_table_override(TraitTable& table, const AsString* name, NamespaceId ns, const Trait& trait) {
  if (const Trait* old = trait_table_lookup(table, name, NamespaceSelector::of(ns))) {
    // A copy is needed because the loop may overwrite the very entry that old points to, after
    // which the remaining entries would be compared with the new trait.
    const Trait previous = *old;
    if (previous.is_method() || previous.is_accessor()) {
      for (auto& [id, t] : table.traits[name]) {
        if (same_member(t, previous)) t = trait;
      }
    }
  }
  trait_table_set(table, name, ns, trait);
}

// Adds traits to a table in three passes. Methods and accessors go in at once, and slots whose id
// is free take position id - 1. The other slots are then appended at the end, and last come the
// function objects. inherited is the number of leading slots that belong to the superclass, and
// env becomes the scope of each method entered.
void apply_traits(AbcRuntime& rt, std::span<const swf::AbcTrait> traits, TraitTable& table, AsObject* env,
                  std::uint32_t inherited) {
  struct Deferred {
    TraitKey key;
    Trait trait;
    Value value;
  };
  std::vector<Deferred> deferred;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> functions;  // slot position, method index
  std::vector<std::size_t> deferred_functions;                      // into deferred, method in trait.slot_index
  // An id beyond what the side can hold counts as a clash, so no id makes a huge table.
  const std::uint64_t limit = std::uint64_t{inherited} + traits.size();
  for (const swf::AbcTrait& t : traits) {
    const TraitKey key = trait_key(rt, t.name);
    Trait slot;
    Value value = abi::kUndefined;
    switch (t.kind) {
      case swf::TraitKind::Method: {
        MethodRef m = method_record(rt, t.index);
        m.env = env;
        trait_table_override(table, key.name, key.ns, Trait::of_method(m));
        continue;
      }
      case swf::TraitKind::Getter:
      case swf::TraitKind::Setter: {
        // A getter and a setter arrive as separate traits but share one entry. Starting from the
        // accessor already in the table keeps the other half, so a subclass that overrides just
        // the getter still has the inherited setter.
        Trait acc = Trait::accessor(MethodRef{}, MethodRef{});
        if (const Trait* old = trait_table_lookup(table, key.name, NamespaceSelector::of(key.ns));
            old != nullptr && old->is_accessor()) {
          acc.method = old->method;
          acc.setter = old->setter;
        }
        MethodRef m = method_record(rt, t.index);
        m.env = env;
        (t.kind == swf::TraitKind::Getter ? acc.method : acc.setter) = m;
        trait_table_override(table, key.name, key.ns, acc);
        continue;
      }
      case swf::TraitKind::Slot:
      case swf::TraitKind::Const: {
        const CoercionKind kind = slot_coercion(rt, t.index);
        const Value raw = slot_default(rt, t, kind);
        // Defaults are primitives, so this cannot run code; a throw would only leave a stale
        // exception behind, so none is kept.
        const Result<Value> coerced = coerce(raw, kind);
        if (!coerced) take_exception();
        value = coerced ? *coerced : raw;
        slot = Trait::slot(0, kind, t.kind == swf::TraitKind::Const);
        break;
      }
      case swf::TraitKind::Class:
      case swf::TraitKind::Function:
        slot = Trait::slot(0, CoercionKind::kAny, true);
        value = abi::kNull;
        break;
    }
    const bool is_function = t.kind == swf::TraitKind::Function;
    const std::uint32_t s = t.id;
    std::vector<std::uint8_t>& kinds = table.slot_kinds;
    // Ids count from 1, and 0 asks for automatic placement. Take inherited = 2 and three slots
    // with ids 5, 0 and 3, so limit is 5. Id 5 grows the table to five slots and takes position 4,
    // id 0 is deferred, and id 3 takes position 2. The deferred slot is then appended at position
    // 5, and position 3 stays an unnamed gap.
    if (s > inherited && s <= limit && (s > kinds.size() || kinds[s - 1] == kUnclaimedSlot)) {
      if (s > kinds.size()) {
        kinds.resize(s, kUnclaimedSlot);
        table.slot_defaults.resize(s, abi::kUndefined);
      }
      kinds[s - 1] = static_cast<std::uint8_t>(slot.coercion);
      table.slot_defaults[s - 1] = value;
      slot.slot_index = s - 1;
      trait_table_set(table, key.name, key.ns, slot);
      if (is_function) functions.emplace_back(s - 1, t.index);
    } else {
      if (is_function) deferred_functions.push_back(deferred.size());
      slot.slot_index = t.index;  // the method until the slot is placed
      deferred.push_back({key, slot, value});
    }
  }
  // deferred_functions was filled in ascending order, so a single cursor is enough to match it
  // against deferred.
  std::size_t next_function = 0;
  for (std::size_t i = 0; i < deferred.size(); ++i) {
    Deferred& d = deferred[i];
    const auto pos = static_cast<std::uint32_t>(table.slot_defaults.size());
    if (next_function < deferred_functions.size() && deferred_functions[next_function] == i) {
      // Must read slot_index before it is overwritten below, as until then it holds the method
      // index and not a position.
      functions.emplace_back(pos, d.trait.slot_index);
      ++next_function;
    }
    d.trait.slot_index = pos;
    table.slot_defaults.push_back(d.value);
    table.slot_kinds.push_back(static_cast<std::uint8_t>(d.trait.coercion));
    trait_table_set(table, d.key.name, d.key.ns, d.trait);
  }
  // The unclaimed marker has meaning only while ids are being placed. It has to be gone before
  // trait_layout_hash reads the kinds.
  std::ranges::replace(table.slot_kinds, kUnclaimedSlot, std::uint8_t{0});
  // Function slots held null until now. Their objects are made once every slot has its final
  // position, and each closes over env with no bound receiver.
  for (const auto& [pos, method] : functions) {
    ObjectPayload payload;
    payload.function.bound = 0;
    payload.function.receiver = abi::kUndefined;
    payload.function.method = method_record(rt, method);
    payload.function.method.env = env;
    AsClass* fn = builtin_classes().function;
    const std::span<const Value> defaults =
        fn != nullptr ? std::span<const Value>(fn->instance_traits.slot_defaults) : std::span<const Value>();
    table.slot_defaults[pos] = object_value(new_object(fn, defaults, ObjectKind::kFunction, payload));
  }
}

// Hashes slot names, positions, kinds and the read-only flag. The per-slot hashes are added up, so
// the order in which the table is walked makes no difference; methods and accessors do not count.
std::uint64_t trait_layout_hash(const TraitTable& table) {
  std::uint64_t sum = 0;
  for (const auto& [name, entries] : table.traits) {
    const std::string text = to_utf8(name);
    for (const auto& [ns, t] : entries) {
      if (t.is_slot()) sum += abi::hash_slot(text, t.slot_index, static_cast<std::uint8_t>(t.coercion), t.read_only);
    }
  }
  return abi::layout_hash(table.slot_kinds, sum);
}

// Grows an object made before its traits were known. Values it already holds win: an object with
// one slot and three defaults keeps slot 0 and takes defaults 1 and 2. An object that is large
// enough is left alone.
void init_slots(AsObject* o, std::span<const Value> defaults) {
  if (o->slot_count >= defaults.size()) return;
  Value* grown = alloc_values(defaults.size());
  for (std::size_t i = 0; i < defaults.size(); ++i) grown[i] = i < o->slot_count ? o->slots[i] : defaults[i];
  replace_slots(o, grown, defaults.size());
}

// Compares both halves of a class with the hashes recorded for its index. An instance hash of 0
// skips the instance check, whereas the static hash has to match in every case. An index without a
// record counts as a mismatch.
bool class_layout_matches(const AbcRuntime& rt, std::uint32_t class_index, const AsClass* cls) {
  if (class_index >= rt.layout_hashes.size()) return false;
  const LayoutHashPair& p = rt.layout_hashes[class_index];
  const std::uint64_t hi = trait_layout_hash(cls->instance_traits);
  const std::uint64_t hs = trait_layout_hash(cls->static_traits);
  return (p.instance == 0 || p.instance == hi) && p.statics == hs;
}

// Builds class i of the ABC, publishes it, then runs its static initializer. It returns the class
// object, or kExceptionMarker with the exception raised. The order of steps matters: scope before
// traits, all trait changes before the layout check, and that check before any code of the class
// runs.
Value rt_new_class(std::uint32_t i, Value base, const Value* scope_values, std::uint32_t scope_count,
                   AsObject* enclosing) {
  AbcRuntime* rt = current_abc_runtime();
  if (rt == nullptr || i >= rt->abc->instances.size() || i >= rt->abc->classes.size()) {
    raise(ErrorKind::kVerify, "class index " + std::to_string(i) + " is not a class of the ABC");
    return abi::kExceptionMarker;
  }
  // The class, its tables and its scope live as long as the process: none of it from a region.
  std::optional<memory::RegionScopePause> pause(std::in_place);
  const swf::AbcInstance& inst = rt->abc->instances[i];
  const swf::AbcClass& statics = rt->abc->classes[i];
  const bool is_interface = (inst.flags & swf::instance_flag::interface) != 0;

  AsObject* chain = enclosing;
  // Each value wraps the chain so far, so the last one in scope_values becomes the innermost
  // scope.
  for (std::uint32_t k = 0; k < scope_count; ++k) chain = new_scope_node(scope_values[k], chain, false);

  AsClass* super = nullptr;
  if (AsClass* c = class_of_class_object(base)) {
    super = c;
  } else if (abi::is_nullish(base)) {
    // A null base means Object for a class, but no superclass at all for an interface.
    super = is_interface ? nullptr : builtin_classes().object;
  } else {
    raise(ErrorText::kExtendNonClass);
    return abi::kExceptionMarker;
  }

  // Interfaces first, so a failed resolution leaves nothing of the class behind.
  std::vector<AsClass*> declared;
  for (std::uint32_t m : inst.interfaces) {
    const Result<AsClass*> r = resolve_class(m);
    if (!r) return abi::kExceptionMarker;
    if (*r != nullptr) declared.push_back(*r);
  }

  const TraitKey key = trait_key(*rt, inst.name);
  const AsString* uri = namespace_entry(key.ns).uri;
  AsClass* cls = new_class(const_cast<AsString*>(key.name), qualified_class_name(uri, key.name), super);
  cls->is_abstract = is_interface ? 1 : 0;
  cls->sealed = ((inst.flags & swf::instance_flag::sealed) != 0 || is_interface) ? 1 : 0;
  cls->has_class_index = true;
  cls->class_index = i;
  if ((inst.flags & swf::instance_flag::protected_ns) != 0) {
    cls->has_protected_ns = true;
    cls->protected_ns = inst.protected_ns < rt->namespace_ids.size() ? rt->namespace_ids[inst.protected_ns] : 0;
  }
  // Each class may have its own protected namespace. Members inherited under the superclass's are
  // entered again under this class's, so that lookups through either find them. This has to
  // precede apply_traits, so that an override sees both entries.
  if (super != nullptr && super->has_protected_ns && cls->has_protected_ns &&
      super->protected_ns != cls->protected_ns) {
    // Collected first and entered afterwards, because adding to the table while walking it could
    // invalidate the iteration.
    std::vector<std::pair<const AsString*, Trait>> copies;
    for (const auto& [name, entries] : cls->instance_traits.traits) {
      for (const auto& [ns, t] : entries) {
        if (ns == super->protected_ns) copies.emplace_back(name, t);
      }
    }
    for (const auto& [name, t] : copies) trait_table_set(cls->instance_traits, name, cls->protected_ns, t);
  }
  auto add_interface = [&](AsClass* c) {
    if (std::ranges::find(cls->interfaces, c) == cls->interfaces.end()) cls->interfaces.push_back(c);
  };
  // An interface built here already lists those it extends, so one level of copying gives the full
  // set; add_interface drops duplicates.
  for (AsClass* c : declared) {
    add_interface(c);
    for (AsClass* sub : c->interfaces) add_interface(sub);
  }

  register_class(cls->qualified_name, cls);
  {
    const memory::RegionScopePause pause;
    rt->classes[i] = cls;
  }
  AsObject* class_object = make_class_object(cls);
  // The class object becomes the innermost scope, which lets methods find static members by name.
  // apply_traits copies this scope into each method, so it must be set first.
  cls->scope = new_scope_node(class_object != nullptr ? object_value(class_object) : abi::kNull, chain, false);

  apply_traits(*rt, statics.traits, cls->static_traits, cls->scope, 0);
  init_slots(class_object, cls->static_traits.slot_defaults);
  // Read before the class's own traits are added, while the table still holds just the
  // superclass's slots.
  const auto inherited = static_cast<std::uint32_t>(cls->instance_traits.slot_defaults.size());
  apply_traits(*rt, inst.traits, cls->instance_traits, cls->scope, inherited);
  // Reordering moves every slot in the table, so it is limited to classes that inherit none;
  // otherwise fields would no longer sit where superclass code expects them.
  if (inherited == 0) apply_fixed_slot_order(cls->instance_traits, key.name);

  cls->constructor = method_record(*rt, inst.iinit);
  cls->constructor.env = cls->scope;

  // Interface members live under the interface's namespace, while the class implements them as
  // public. Entering the public method or accessor under that namespace too lets a call through
  // the interface find it.
  for (const AsClass* iface : cls->interfaces) {
    for (const auto& [name, entries] : iface->instance_traits.traits) {
      if (entries.empty()) continue;
      const NamespaceId ins = entries.front().first;
      // Interfaces declare methods and accessors; a public slot of the same name stays where the
      // translated code laid it out.
      if (const Trait* t = trait_table_lookup(cls->instance_traits, name, NamespaceSelector::of(NS_PUBLIC));
          t != nullptr && !t->is_slot()) {
        const Trait copy = *t;
        trait_table_set(cls->instance_traits, name, ins, copy);
      }
    }
  }

  if (!class_layout_matches(*rt, i, cls)) layout_mismatch(cls);

  const Value class_value = object_value(class_object);
  std::vector<ClassTableRecord>& table = site_tables().class_table;
  if (i < table.size()) {
    table[i].class_record = reinterpret_cast<std::uint64_t>(cls);
    table[i].class_object = class_value;
    table[i].lex_cell = abi::kExceptionMarker;
    table[i].scope_env = reinterpret_cast<std::uint64_t>(cls->scope);
  }

  // Region allocation resumes here, since the static initializer is ordinary program code and not
  // part of the permanent class data.
  pause.reset();
  MethodRef cinit = method_record(*rt, statics.cinit);
  cinit.env = cls->scope;
  // A throwing initializer changes only the return value; the class stays registered and its table
  // record stays filled.
  const NativeResult r = invoke_method(cinit, class_value, nullptr, 0);
  return (r.threw & 1) != 0 ? abi::kExceptionMarker : class_value;
}

}  // namespace orv::object
