// Entries of property access, calls by name, the scope search, super access and slots.

#include <string>

#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/imports.h"
#include "runtime/object/imports_common.h"
#include "runtime/object/invoke.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::object::imports {
namespace {

// The multiname of a property instruction with a compile-time name; null after raising.
const AbcMultinameEntry* named_multiname(Word index) {
  const AbcMultinameEntry* m = multiname_at(index);
  // An entry without a name is refused as well as a missing one, because the callers pass
  // m->name.name on without testing it.
  if (m == nullptr || m->name.name == nullptr) {
    raise_bad_index("property multiname", index);
    return nullptr;
  }
  return m;
}

// Accepts an entry whose name is null. The by-value entries take the name from a register and need
// only the namespaces, while rt_call_super deals with a null name itself.
const AbcMultinameEntry* any_multiname(Word index) {
  const AbcMultinameEntry* m = multiname_at(index);
  if (m == nullptr) raise_bad_index("multiname", index);
  return m;
}

Result<AsString*> interned_name(Value v) {
  const Result<AsString*> s = to_string(v);
  // A failed conversion is handed back as it is, so the caller sees the throw.
  if (!s) return s;
  return intern_string(*s);
}

// The trait of the name in the superclass of the class whose method runs; not found without one.
Trait super_trait(Word class_index, const Multiname& name) {
  // The search starts above the class whose method is running, not above the receiver's class.
  // When a method of B runs on an instance of its subclass C, the table searched is that of B's
  // superclass; starting from C would find B's own trait again.
  const AsClass* cls = abc_class_at(class_index);
  if (cls == nullptr || cls->superclass == nullptr || name.name == nullptr) return Trait::not_found();
  return trait_table_find(cls->superclass->instance_traits, name.name, name.ns);
}

// One step outward in a captured scope chain. n must be a scope node; an outer object of another
// kind ends the chain just as null does.
const AsObject* outer_node(const AsObject* n) {
  const AsObject* o = n->payload.scope_node.outer;
  return o != nullptr && o->kind == abi::ObjectKind::kScopeNode ? o : nullptr;
}

// The instance slot a cache entry holds for the receiver's class, as get_property reads it first.
const Value* cached_slot(Value receiver, const PropertyCacheEntry* entry) {
  if (entry == nullptr || !abi::is_object(receiver)) return nullptr;
  const AsObject* o = as_object(receiver);
  // The key is the address of the class the entry was filled for. The null test on cls comes first
  // so that an object without a class cannot match an entry whose key is 0.
  if (o->cls == nullptr || reinterpret_cast<std::uint64_t>(o->cls) != entry->key) return nullptr;
  const Trait& t = entry->trait;
  // A class object is refused because its slots follow the static traits of the class it stands
  // for, not the instance traits of its own class. The bound check keeps the pointer returned
  // below inside the object's slots.
  if (t.kind != TraitKind::kSlot || o->kind == abi::ObjectKind::kClassObject || t.slot_index >= o->slot_count) {
    return nullptr;
  }
  return &o->slots[t.slot_index];
}

// Null for a primitive receiver, which has no object to hold slots; the trait functions are given
// the receiver beside it.
AsObject* owner_of(Value receiver) { return abi::is_object(receiver) ? as_object(receiver) : nullptr; }

// The slot index of a 1-based id: ids below 1 wrap past every slot count.
std::uint64_t slot_index_of(const AsObject* o, Word slot_id) {
  const std::uint64_t index = slot_id - 1;
  if (o->kind == abi::ObjectKind::kClassObject || o->cls == nullptr) return index;
  const std::vector<std::uint32_t>& map = o->cls->instance_traits.slot_id_map;
  // The map turns an id into the real slot position: id 3 gives index 2 and then map[2]. An index
  // past the end of the map is used as it is, and the caller must still check the result against
  // slot_count.
  return index < map.size() ? map[index] : index;
}

CoercionKind slot_kind_of(const AsObject* o, std::uint64_t index) {
  const AsClass* cls = o->cls;
  const TraitTable* table = nullptr;
  // A class object's slots are typed by the static traits of the class it represents; any other
  // object's by the instance traits of its class.
  if (o->kind == abi::ObjectKind::kClassObject) {
    if (const AsClass* c = o->payload.class_object.cls) table = &c->static_traits;
  } else if (cls != nullptr) {
    table = &cls->instance_traits;
  }
  // No table, or an index past the recorded kinds, means an untyped slot. An index that is out of
  // range is therefore harmless here.
  if (table == nullptr || index >= table->slot_kinds.size()) return CoercionKind::kAny;
  return static_cast<CoercionKind>(table->slot_kinds[index]);
}

}  // namespace

extern "C" {

Word rt_get_property(Word receiver, Word multiname, Word site) {
  PropertyCacheEntry* entry = cache_entry_at(site);
  // A hit needs neither the name nor the lookup.
  if (const Value* slot = cached_slot(receiver, entry)) return *slot;
  const AbcMultinameEntry* m = named_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  // On a miss the same cache entry goes along with the full lookup.
  return word_of(get_property(receiver, m->name.name, m->name.ns, entry));
}

// The multiname supplies only the namespaces. The key is passed on unconverted, so
// get_property_by_value decides whether it is an index or a name.
Word rt_get_property_by_value(Word receiver, Word multiname, Word key) {
  const AbcMultinameEntry* m = any_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  return word_of(get_property_by_value(receiver, key, m->name.ns));
}

Word rt_set_property(Word receiver, Word multiname, Word value, Word site) {
  const AbcMultinameEntry* m = named_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  // The last argument separates a plain assignment from an initialization: false here, true in
  // rt_init_property. The by-value pair differs in the same way.
  return word_of(set_property(receiver, m->name.name, m->name.ns, value, cache_entry_at(site), false));
}

Word rt_set_property_by_value(Word receiver, Word multiname, Word key, Word value) {
  const AbcMultinameEntry* m = any_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  return word_of(set_property_by_value(receiver, key, m->name.ns, value, false));
}

Word rt_init_property(Word receiver, Word multiname, Word value, Word site) {
  const AbcMultinameEntry* m = named_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  return word_of(set_property(receiver, m->name.name, m->name.ns, value, cache_entry_at(site), true));
}

Word rt_init_property_by_value(Word receiver, Word multiname, Word key, Word value) {
  const AbcMultinameEntry* m = any_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  return word_of(set_property_by_value(receiver, key, m->name.ns, value, true));
}

Word rt_delete_property(Word receiver, Word multiname) {
  const AbcMultinameEntry* m = multiname_at(multiname);
  // A missing entry or name answers false here, where the get and set entries raise an error.
  if (m == nullptr || m->name.name == nullptr) return abi::kFalse;
  return abi::box_boolean(delete_property(receiver, m->name.name));
}

Word rt_delete_property_by_value(Word receiver, Word, Word key) {
  std::uint32_t index = 0;
  if (abi::is_object(receiver) && as_object(receiver)->kind == abi::ObjectKind::kArray && key_as_index(key, &index)) {
    ElementsPayload& e = as_object(receiver)->payload.array;
    // Deleting an element leaves a hole without moving the others: index 1 of [5, 6, 7] becomes
    // undefined and the length stays 3. An index past the end changes nothing and still answers
    // true.
    if (index < e.length) e.data[index] = abi::kUndefined;
    return abi::kTrue;
  }
  // Other receivers, Vectors included, and keys that are not an index are deleted by name.
  const Result<AsString*> name = interned_name(key);
  if (!name) return abi::kExceptionMarker;
  return abi::box_boolean(delete_property(receiver, *name));
}

Word rt_call_property(Word receiver, Word multiname, Word argc, Word argv, Word site) {
  const AbcMultinameEntry* m = named_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  return word_of(call_property(receiver, m->name.name, m->name.ns, values_at(argv, argc), argc, cache_entry_at(site)));
}

Word rt_call_property_by_value(Word receiver, Word multiname, Word key, Word argc, Word argv) {
  const AbcMultinameEntry* m = any_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  // The property is read first and the value found is then called with the receiver as its this.
  // If the read throws, nothing is called.
  const Result<Value> f = get_property_by_value(receiver, key, m->name.ns);
  if (!f) return abi::kExceptionMarker;
  return word_of(call_value(*f, receiver, values_at(argv, argc), argc));
}

Word rt_construct_property(Word receiver, Word multiname, Word argc, Word argv, Word site) {
  const AbcMultinameEntry* m = named_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  // The receiver serves only to find the constructor and is not passed to construct_value.
  const Result<Value> f = get_property(receiver, m->name.name, m->name.ns, cache_entry_at(site));
  if (!f) return abi::kExceptionMarker;
  return word_of(construct_value(*f, values_at(argv, argc), argc));
}

Word rt_construct_property_by_value(Word receiver, Word multiname, Word key, Word argc, Word argv) {
  const AbcMultinameEntry* m = any_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  const Result<Value> f = get_property_by_value(receiver, key, m->name.ns);
  if (!f) return abi::kExceptionMarker;
  return word_of(construct_value(*f, values_at(argv, argc), argc));
}

Word rt_find_property(Word scope, Word length, Word node, Word multiname, Word strict, Word find_site) {
  const AbcMultinameEntry* m = named_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  return word_of(find_property(values_at(scope, length), scope_length_of(length), scope_node_of(node), m->name.name,
                               m->name.ns, strict != 0, find_record_at(find_site)));
}

Word rt_find_property_by_value(Word scope, Word length, Word node, Word multiname, Word name, Word strict) {
  const AbcMultinameEntry* m = any_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  const Result<AsString*> atom = interned_name(name);
  if (!atom) return abi::kExceptionMarker;
  // The name can differ each time the instruction runs, so no find record is passed, unlike in
  // rt_find_property.
  return word_of(find_property(values_at(scope, length), scope_length_of(length), scope_node_of(node), *atom,
                               m->name.ns, strict != 0, nullptr));
}

// Finds the name in the scopes and reads its value in one step, where rt_find_property returns the
// object that holds it.
Word rt_get_lex(Word scope, Word length, Word node, Word multiname, Word find_site) {
  const AbcMultinameEntry* m = named_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  return word_of(get_lex(values_at(scope, length), scope_length_of(length), scope_node_of(node), m->name.name,
                         m->name.ns, find_record_at(find_site)));
}

Word rt_get_super(Word receiver, Word class_index, Word multiname) {
  const AbcMultinameEntry* m = named_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  const Trait t = super_trait(class_index, m->name);
  // A trait found above the running class is read on the receiver itself, so an override in a
  // subclass is bypassed. Without such a trait the lookup is an ordinary one on the receiver, with
  // no cache entry.
  if (t.found()) return word_of(get_trait_value(receiver, owner_of(receiver), t));
  return word_of(get_property(receiver, m->name.name, m->name.ns, nullptr));
}

Word rt_set_super(Word receiver, Word class_index, Word multiname, Word value) {
  const AbcMultinameEntry* m = named_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  const Trait t = super_trait(class_index, m->name);
  // Follows the two paths of rt_get_super: the superclass trait when there is one, else an
  // ordinary assignment by name.
  if (t.found()) return word_of(set_trait_value(receiver, owner_of(receiver), t, value, false));
  return word_of(set_property(receiver, m->name.name, m->name.ns, value, nullptr, false));
}

Word rt_call_super(Word receiver, Word class_index, Word multiname, Word argc, Word argv) {
  const AbcMultinameEntry* m = any_multiname(multiname);
  if (m == nullptr) return abi::kExceptionMarker;
  const Value* args = values_at(argv, argc);
  const Trait t = super_trait(class_index, m->name);
  // A method is invoked directly on the receiver, with no closure made for it.
  if (t.is_method()) return word_of(invoke_method(t.method, receiver, args, argc));
  // Any other trait, such as a slot or getter, is read first, and the value it gives is called
  // with the receiver as this.
  if (t.found()) {
    const Result<Value> f = get_trait_value(receiver, owner_of(receiver), t);
    if (!f) return abi::kExceptionMarker;
    return word_of(call_value(*f, receiver, args, argc));
  }
  // Unlike rt_get_super there is no fallback to an ordinary lookup: an unmatched name is an error.
  // A multiname without a compile-time name also ends here, hence the placeholder text.
  const std::string name = m->name.name != nullptr ? to_utf8(m->name.name) : std::string("<runtime>");
  raise(ErrorText::kSuperMethodNotFound, {name});
  return abi::kExceptionMarker;
}

Word rt_construct_super(Word receiver, Word class_index, Word argc, Word argv) {
  // Gives a native constructor a readable pointer even when argc is 0; its one value is undefined.
  static const Value kNoArgs[1] = {abi::kUndefined};
  const AsClass* cls = abc_class_at(class_index);
  // Walks up from the superclass to the first class that has a constructor, runs that one and
  // stops, so classes without one are passed over. If B has none, constructing from its subclass C
  // runs the constructor of B's superclass. Reaching the top without finding any is not an error.
  for (const AsClass* c = cls != nullptr ? cls->superclass : nullptr; c != nullptr; c = c->superclass) {
    if (c->constructor.kind != MethodKind::kNone) {
      const NativeResult r = invoke_method(c->constructor, receiver, values_at(argv, argc), argc);
      // Only bit 0 of threw tells of an exception. Whatever the constructor returns is discarded.
      return (r.threw & 1) != 0 ? abi::kExceptionMarker : abi::kUndefined;
    }
    if (c->native_constructor != nullptr) {
      const NativeResult r = c->native_constructor(receiver, argc == 0 ? kNoArgs : values_at(argv, argc), argc);
      return (r.threw & 1) != 0 ? abi::kExceptionMarker : abi::kUndefined;
    }
  }
  return abi::kUndefined;
}

Word rt_call(Word callee, Word this_value, Word argc, Word argv) {
  return word_of(call_value(callee, this_value, values_at(argv, argc), argc));
}

Word rt_construct(Word callee, Word argc, Word argv) {
  return word_of(construct_value(callee, values_at(argv, argc), argc));
}

Word rt_get_slot(Word object, Word slot_id) {
  if (!abi::is_object(object)) {
    raise(ErrorText::kNullReference);
    return abi::kExceptionMarker;
  }
  const AsObject* o = as_object(object);
  const std::uint64_t index = slot_index_of(o, slot_id);
  // This test also catches id 0, whose index has wrapped to a huge value.
  if (index >= o->slot_count) {
    raise(ErrorText::kSlotOutOfRange);
    return abi::kExceptionMarker;
  }
  return o->slots[index];
}

Word rt_set_slot(Word object, Word slot_id, Word value) {
  if (!abi::is_object(object)) {
    raise(ErrorText::kNullReference);
    return abi::kExceptionMarker;
  }
  AsObject* o = as_object(object);
  const std::uint64_t index = slot_index_of(o, slot_id);
  // The value is converted to the slot's declared kind before the store, so a conversion that
  // throws leaves the old value in place.
  const Result<Value> v = coerce(value, slot_kind_of(o, index));
  if (!v) return abi::kExceptionMarker;
  if (index < o->slot_count) o->slots[index] = *v;
  return abi::kUndefined;
}

Word rt_get_global_scope(Word scope, Word length, Word node) {
  return scope_base_object(values_at(scope, length), scope_length_of(length), scope_node_of(node));
}

// index counts from the outermost scope, but the chain links from the innermost outward, so its
// depth is counted first. With three nodes, index 0 takes 2 steps to the outermost and index 2
// takes none. A null node has depth 0, and any index then gives undefined.
Word rt_capture_scope(Word node, Word index) {
  std::uint64_t depth = 0;
  for (const AsObject* n = scope_node_of(node); n != nullptr; n = outer_node(n)) ++depth;
  if (index >= depth) return abi::kUndefined;
  const AsObject* n = scope_node_of(node);
  // index is below depth here, so the subtraction cannot wrap and the walk stops before n can
  // become null.
  for (std::uint64_t steps = depth - 1 - index; steps > 0; --steps) n = outer_node(n);
  return n->payload.scope_node.scope;
}

}  // extern "C"

}  // namespace orv::object::imports
