/*
 * Reads, writes, finds and deletes the properties of ActionScript values. A named read or write
 * tries the cached slot, then the traits, then an element index, and last the dynamic properties.
 * The by-value forms take a run-time key, answer element indexes and purely dynamic names
 * directly, and hand the rest to the named forms as an atom. Name lookup searches the scope stack
 * from the inside out, then the captured scope chain, the scripts and the global object, and may
 * leave its answer in a FindCache for the next call. Errors come back as Thrown, or as a kThrew
 * state that callers turn into Thrown.
 */
#include "runtime/object/props.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/object/byte_array_data.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/invoke.h"
#include "runtime/object/object.h"
#include "runtime/object/script_thread.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::object {
namespace {

// Objects of these kinds take dynamic properties even when their class is sealed, and a failed
// read on them is not noted as missing.
bool is_scope_like(ObjectKind k) {
  return k == ObjectKind::kClassObject || k == ObjectKind::kActivation || k == ObjectKind::kGlobal ||
         k == ObjectKind::kScopeNode;
}

// The verb brings its own trailing space, so class Foo and name bar give "get Foo.bar". The object
// must have a class.
void note_missing(const char* verb, const AsObject* o, const AsString* name) {
  std::string text = verb;
  text += o->cls->qualified_name;
  text += '.';
  text += to_utf8(name);
  note_not_implemented(text);
}

std::optional<Value> find_dynamic(const AsObject* o, const AsString* name) {
  if (o->dynamic == nullptr) return std::nullopt;
  const auto p = o->dynamic->find(name);
  if (!p) return std::nullopt;
  return o->dynamic->values[*p];
}

// The answer is kept on the atom, so the digits are parsed once per name however often it is used
// as a key.
bool is_index_name(AsString* atom) {
  if (atom->index_name == AsString::kIndexNameUnknown) {
    atom->index_name = index_name_value(atom) ? AsString::kIsIndexName : AsString::kNotIndexName;
  }
  return atom->index_name == AsString::kIsIndexName;
}

// The atom of a String key (remembered by the key after its first use), or null for other keys.
AsString* string_key_atom(Value key) { return abi::is_string(key) ? intern_string(as_string(key)) : nullptr; }

// The receiver when its dynamic properties alone answer for the run-time key's atom: an
// instance whose class's traits lack the name (known from the name's negative entry after the
// first time), for a name that is no element index. Null: the general road decides.
AsObject* dynamic_only(Value receiver, AsString* atom, const NamespaceSelector& ns) {
  if (atom == nullptr || !abi::is_object(receiver)) return nullptr;
  AsObject* o = as_object(receiver);
  // Dynamic properties are visible only through the public namespace, so a selector without it
  // cannot be answered here.
  if (o->cls == nullptr || o->kind == ObjectKind::kClassObject || !ns.contains(NS_PUBLIC)) return nullptr;
  if (is_index_name(atom) || !trait_table_lacks(o->cls->instance_traits, atom)) return nullptr;
  return o;
}

const AsClass* class_of_value(Value v) { return abi::is_object(v) ? as_object(v)->cls : nullptr; }

// Does nothing without a record, so callers need not test for one. Later calls read value back
// from the record, guided by state.
void set_find(FindCache* r, Value result, FindState state, std::uint32_t index, AsClass* cls, Value value) {
  if (r == nullptr) return;
  r->result = result;
  r->state = state;
  r->scope_index = index;
  r->scope_class = cls;
  r->value = value;
}

// Grows an element vector to hold n elements, the new ones undefined.
void grow_elements(ElementsPayload& e, std::uint64_t n, std::uint64_t cap_limit) {
  if (n > e.capacity) {
    // Doubling keeps repeated appends cheap: a full vector of 4 that needs 5 gets 8. A far write
    // takes what it needs, so 101 elements in an empty vector get exactly 101. The limit holds
    // back only the doubling, never n itself, and the smallest allocation is 4.
    std::uint64_t cap = std::max<std::uint64_t>(n, std::min<std::uint64_t>(e.capacity * 2, cap_limit));
    cap = std::max<std::uint64_t>(cap, 4);
    Value* data = alloc_values(cap);
    std::copy(e.data, e.data + e.length, data);
    free_values(e.data);
    e.data = data;
    e.capacity = cap;
  }
  // Spare capacity may hold old values, so the new range is cleared even when nothing was
  // allocated. n must not be below the current length.
  std::fill(e.data + e.length, e.data + n, abi::kUndefined);
  e.length = n;
}

// A key Value used as an element index: a non-negative int, or an integral double below 2^32 - 1.
std::optional<std::uint32_t> key_index(Value key) {
  if (abi::is_int(key)) {
    const std::int32_t i = abi::as_int(key);
    if (i >= 0) return static_cast<std::uint32_t>(i);
    // A negative key is an ordinary name: -1 goes on as the property "-1".
    return std::nullopt;
  }
  if (abi::is_double(key)) {
    const double d = abi::as_double(key);
    // The range is tested before the cast, which would be undefined for a value that does not fit.
    // NaN fails the first comparison; 3.0 gives index 3, while 1.5 stays a name.
    if (d >= 0 && d < 4294967295.0 && std::trunc(d) == d) return static_cast<std::uint32_t>(d);
  }
  return std::nullopt;
}

// The global object's own traits and dynamic properties come before the scripts. from_trait is
// written only when the global object has the name, so the caller sets it beforehand.
Lookup global_lookup(AsString* name, const NamespaceSelector& ns, bool* from_trait) {
  AsObject* global = builtin_classes().global_object;
  if (global != nullptr) {
    const TraitScope s = trait_scope_of(object_value(global));
    const bool trait = s.table != nullptr && trait_table_lookup(*s.table, name, ns) != nullptr;
    if (trait || find_dynamic(global, name)) {
      if (from_trait != nullptr) *from_trait = trait;
      const Result<Value> v = get_property(object_value(global), name, ns, nullptr);
      if (!v) return {LookupState::kThrew};
      return {LookupState::kFound, *v};
    }
  }
  if (property_hooks().find_script_trait == nullptr) return {};
  const Lookup script = property_hooks().find_script_trait(name, ns);
  if (script.state != LookupState::kFound) return script;
  // The hook gives the object that holds the definition, not its value, so the value is read from
  // it here. A getter that throws turns the lookup into kThrew.
  const Result<Value> v = get_property(script.value, name, ns, nullptr);
  if (!v) return {LookupState::kThrew};
  return {LookupState::kFound, *v};
}

// An instance slot through an entry of its class, or null.
Value* cached_instance_slot(Value receiver, const PropertyCacheEntry* entry) {
  if (entry == nullptr || !abi::is_object(receiver)) return nullptr;
  AsObject* o = as_object(receiver);
  // The entry's key is the class address, so a receiver of another class, even a subclass, misses
  // here and takes the full lookup.
  if (o->cls == nullptr || reinterpret_cast<std::uint64_t>(o->cls) != entry->key) return nullptr;
  const Trait& t = entry->trait;
  // Class objects share one class while their traits differ, so a match on the class proves
  // nothing for them. The slot index is checked against this very object's count.
  if (t.kind != TraitKind::kSlot || o->kind == ObjectKind::kClassObject || t.slot_index >= o->slot_count) return nullptr;
  return &o->slots[t.slot_index];
}

}  // namespace

PropertyHooks& property_hooks() {
  // Built on first use, with empty hooks until someone fills them in, which is why callers test a
  // hook before calling it.
  static PropertyHooks hooks;
  return hooks;
}

// Accepts only the canonical decimal form, so that a name and an index match one to one: "0" and
// "4294967294" are indexes, while "", "07", "+1" and "4294967295" are plain names. Ten digits at
// most fit the 64-bit sum without overflow.
std::optional<std::uint32_t> index_name_value(const AsString* name) {
  const std::uint64_t n = name->length;
  if (n == 0 || n > 10) return std::nullopt;
  const char16_t* d = name->data;
  if (d[0] == u'0' && n > 1) return std::nullopt;
  std::uint64_t v = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (d[i] < u'0' || d[i] > u'9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(d[i] - u'0');
  }
  if (v > 0xFFFFFFFEull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Undefined and null receivers get different error texts; a key that is not a string shows as "?".
std::unexpected<Thrown> throw_null_access(Value receiver, const AsString* name) {
  const std::string text = name != nullptr ? to_utf8(name) : std::string("?");
  return raise(abi::is_undefined(receiver) ? ErrorText::kUndefinedAccess : ErrorText::kNullAccess, {text});
}

Result<Value> get_trait_value(Value receiver, AsObject* owner, const Trait& trait) {
  switch (trait.kind) {
    case TraitKind::kSlot:
      // An object without that slot reads as undefined instead of reaching past its array.
      if (owner == nullptr || trait.slot_index >= owner->slot_count) return abi::kUndefined;
      return owner->slots[trait.slot_index];
    case TraitKind::kMethod: {
      // Reading a method makes a new closure bound to the receiver, so two reads of the same
      // method give two different objects.
      ObjectPayload payload;
      payload.function.bound = 1;
      payload.function.receiver = receiver;
      payload.function.method = trait.method;
      AsClass* fn = builtin_classes().function;
      const std::span<const Value> defaults =
          fn != nullptr ? std::span<const Value>(fn->instance_traits.slot_defaults) : std::span<const Value>();
      return object_value(new_object(fn, defaults, ObjectKind::kFunction, payload));
    }
    case TraitKind::kAccessor: {
      if (trait.method.kind == MethodKind::kNone) return raise(ErrorText::kReadWriteOnly);
      const NativeResult r = invoke_method(trait.method, receiver, nullptr, 0);
      // Only the low bit of threw is the flag; the value is meaningless once it is set.
      if ((r.threw & 1) != 0) return std::unexpected(Thrown{});
      return r.value;
    }
    default: return abi::kUndefined;
  }
}

Result<void> set_trait_value(Value receiver, AsObject* owner, const Trait& trait, Value value, bool init) {
  switch (trait.kind) {
    case TraitKind::kSlot: {
      // An initialising write may set a read-only slot; this is how a constant gets its value.
      if (!init && trait.read_only != 0) return raise(ErrorText::kWriteReadOnly);
      // Coerced before the store, so a value that fails leaves the slot as it was.
      const Result<Value> v = coerce(value, trait.coercion);
      if (!v) return std::unexpected(Thrown{});
      if (owner != nullptr && trait.slot_index < owner->slot_count) owner->slots[trait.slot_index] = *v;
      return {};
    }
    case TraitKind::kMethod: return raise(ErrorText::kAssignToMethod);
    case TraitKind::kAccessor: {
      if (trait.setter.kind == MethodKind::kNone) return raise(ErrorText::kWriteReadOnly);
      // The setter receives the value as given, with no coercion on this side.
      const NativeResult r = invoke_method(trait.setter, receiver, &value, 1);
      if ((r.threw & 1) != 0) return std::unexpected(Thrown{});
      return {};
    }
    default: return {};
  }
}

Result<Value> get_property(Value receiver, AsString* name, const NamespaceSelector& ns, PropertyCacheEntry* entry) {
  ORV_ASSERT_SCRIPT_THREAD();
  // This may come before the null test because the helper returns null for anything that is not an
  // object, so a null receiver still reaches the error below.
  if (const Value* slot = cached_instance_slot(receiver, entry)) return *slot;
  if (abi::is_nullish(receiver)) return throw_null_access(receiver, name);
  const ResolvedTrait r = resolve_trait_cached(receiver, name, ns, entry);
  if (r.trait.found()) return get_trait_value(receiver, r.owner, r.trait);
  if (!abi::is_object(receiver)) return abi::kUndefined;
  AsObject* o = as_object(receiver);
  if (const auto index = index_name_value(name)) {
    // An Array answers every index itself, so one past its end is undefined and never looks among
    // the dynamic properties. Objects without elements report neither state, and the name goes on
    // as a dynamic one.
    const IndexedGet g = get_indexed(o, *index);
    if (g.state == IndexedState::kHandled) return g.value;
    if (g.state == IndexedState::kThrew) return std::unexpected(Thrown{});
  }
  if (ns.contains(NS_PUBLIC)) {
    if (const auto v = find_dynamic(o, name)) return *v;
  }
  // The read still gives undefined; the note only records that a class with a host class in its
  // chain was asked for something it lacks.
  if (o->cls != nullptr && o->cls->sealed != 0 && !is_scope_like(o->kind) && chain_has_host_class(o->cls)) {
    note_missing("get ", o, name);
  }
  return abi::kUndefined;
}

Result<void> set_property(Value receiver, AsString* name, const NamespaceSelector& ns, Value value,
                          PropertyCacheEntry* entry, bool init) {
  ORV_ASSERT_SCRIPT_THREAD();
  // Initialising writes skip the short cut, since it refuses read-only slots and would bypass the
  // site record update below.
  if (!init) {
    if (Value* slot = cached_instance_slot(receiver, entry)) {
      const Trait& t = entry->trait;
      // The guard passes a value only if it can be stored without conversion. Any other value
      // takes the long way, where set_trait_value coerces it.
      if (t.read_only == 0 && abi::passes_store_guard(abi::store_guard(t.coercion), value)) {
        *slot = value;
        return {};
      }
    }
  }
  if (abi::is_nullish(receiver)) return throw_null_access(receiver, name);
  const ResolvedTrait r = resolve_trait_cached(receiver, name, ns, entry);
  if (r.trait.found()) {
    if (init && entry != nullptr && entry->site_record != nullptr) {
      entry->site_record->slot_write_key = entry->site_record->slot_read_key;
    }
    return set_trait_value(receiver, r.owner, r.trait, value, init);
  }
  // Writing an undeclared name on a primitive value is dropped without an error.
  if (!abi::is_object(receiver)) return {};
  AsObject* o = as_object(receiver);
  if (const auto index = index_name_value(name)) {
    const IndexedState s = set_indexed(o, *index, value);
    if (s == IndexedState::kHandled) return {};
    if (s == IndexedState::kThrew) return std::unexpected(Thrown{});
  }
  if (is_scope_like(o->kind) || o->cls == nullptr || o->cls->sealed == 0) {
    set_dynamic_property(o, name, value);
    return {};
  }
  // Sealed classes with a host class in their chain note the write and carry on; other sealed
  // classes raise the error below.
  if (chain_has_host_class(o->cls)) {
    note_missing("set ", o, name);
    return {};
  }
  return raise(ErrorText::kCannotCreateProperty, {to_utf8(name), o->cls->qualified_name});
}

IndexedGet get_indexed(AsObject* o, std::uint32_t index) {
  switch (o->kind) {
    case ObjectKind::kArray: {
      const ElementsPayload& e = o->payload.array;
      return {IndexedState::kHandled, index < e.length ? e.data[index] : abi::kUndefined};
    }
    case ObjectKind::kVector: {
      const ElementsPayload& e = o->payload.vector.elements;
      if (index < e.length) return {IndexedState::kHandled, e.data[index]};
      // The result of raise is not needed, because this function reports through its state and the
      // caller returns Thrown.
      raise(ErrorText::kIndexOutOfRange, {std::to_string(index), std::to_string(e.length)});
      return {IndexedState::kThrew};
    }
    case ObjectKind::kByteArray: {
      const ByteArrayData* d = o->payload.byte_array.data;
      if (d == nullptr) return {};
      if (index < d->bytes.size()) return {IndexedState::kHandled, abi::box_int(d->bytes[index])};
      // Reading past the end is undefined and counts as handled, unlike a Vector, which raises.
      return {IndexedState::kHandled, abi::kUndefined};
    }
    default: return {};
  }
}

IndexedState set_indexed(AsObject* o, std::uint32_t index, Value value) {
  switch (o->kind) {
    case ObjectKind::kArray: {
      ElementsPayload& e = o->payload.array;
      if (index >= e.length) {
        if (index > kMaxArrayIndex) {
          raise(ErrorText::kArrayIndexTooLarge);
          return IndexedState::kThrew;
        }
        // Writing index 5 of an Array of length 3 makes the length 6, with elements 3 and 4
        // undefined. The 64-bit sum keeps index + 1 from wrapping.
        grow_elements(e, std::uint64_t{index} + 1, std::uint64_t{kMaxArrayIndex} + 1);
      }
      e.data[index] = value;
      return IndexedState::kHandled;
    }
    case ObjectKind::kVector: {
      VectorPayload& vp = o->payload.vector;
      ElementsPayload& e = vp.elements;
      // A Vector may grow by exactly one element, by writing at its length, and not at all when
      // fixed. With length 3, index 3 appends and index 4 raises.
      if (index > e.length || (index == e.length && vp.fixed != 0)) {
        raise(ErrorText::kIndexOutOfRange, {std::to_string(index), std::to_string(e.length)});
        return IndexedState::kThrew;
      }
      // Coercion comes before growth, so a value that cannot be converted does not leave an extra
      // element behind.
      const Result<Value> v = coerce(value, vp.element_kind);
      if (!v) return IndexedState::kThrew;
      if (index == e.length) grow_elements(e, e.length + 1, UINT64_MAX);
      e.data[index] = *v;
      return IndexedState::kHandled;
    }
    case ObjectKind::kByteArray: {
      ByteArrayData* d = o->payload.byte_array.data;
      if (d == nullptr) return IndexedState::kNotHandled;
      std::int32_t i;
      if (abi::is_int(value)) {
        i = abi::as_int(value);
      } else {
        // Converted before the length is touched, so a failing value does not lengthen the array.
        const Result<std::int32_t> r = to_int32(value);
        if (!r) return IndexedState::kThrew;
        i = *r;
      }
      if (index >= d->bytes.size()) {
        // Growth the process cannot afford raises instead of stopping it.
        if (std::uint64_t{index} + 1 > kByteArrayMaxLength) {
          raise(ErrorText::kIndexOutOfBounds);
          return IndexedState::kThrew;
        }
        // The bytes between the old end and the index become zero.
        d->bytes.resize(std::size_t{index} + 1, 0);
      }
      // Only the low eight bits are kept: -1 stores 255 and 256 stores 0.
      d->bytes[index] = static_cast<std::uint8_t>(i & 0xFF);
      return IndexedState::kHandled;
    }
    default: return IndexedState::kNotHandled;
  }
}

namespace {
// The name an access error shows for KEY: the key itself when it is a string.
const AsString* key_name(Value key) { return abi::is_string(key) ? as_string(key) : nullptr; }
}  // namespace

Result<Value> get_property_by_value(Value receiver, Value key, const NamespaceSelector& ns) {
  AsString* const atom = string_key_atom(key);
  if (AsObject* o = dynamic_only(receiver, atom, ns)) {
    if (o->dynamic != nullptr) {
      if (const auto p = o->dynamic->find(atom)) return o->dynamic->values[*p];
    }
    // A miss on an unsealed class is final. A sealed one goes on to get_property, which decides
    // whether the miss is noted.
    if (o->cls->sealed == 0) return abi::kUndefined;
  }
  if (abi::is_object(receiver)) {
    // Numeric keys reach the elements without making a string. A string key such as "3" is not
    // taken here; get_property recognises it by its digits.
    if (const auto index = key_index(key)) {
      const IndexedGet g = get_indexed(as_object(receiver), *index);
      if (g.state == IndexedState::kHandled) return g.value;
      if (g.state == IndexedState::kThrew) return std::unexpected(Thrown{});
    }
  }
  // Tested before the key is converted, so a null receiver raises its own error and the key's
  // conversion never runs.
  if (abi::is_nullish(receiver)) return throw_null_access(receiver, key_name(key));
  const Result<AsString*> s = to_string(key);
  if (!s) return std::unexpected(Thrown{});
  return get_property(receiver, intern_string(*s), ns, nullptr);
}

Result<void> set_property_by_value(Value receiver, Value key, const NamespaceSelector& ns, Value value, bool init) {
  AsString* const atom = string_key_atom(key);
  if (AsObject* o = dynamic_only(receiver, atom, ns)) {
    // A sealed class is left to set_property, which either notes the write or raises.
    if (o->cls->sealed == 0 || is_scope_like(o->kind)) {
      set_dynamic_property(o, atom, value);
      return {};
    }
  }
  if (abi::is_object(receiver)) {
    if (const auto index = key_index(key)) {
      const IndexedState st = set_indexed(as_object(receiver), *index, value);
      if (st == IndexedState::kHandled) return {};
      if (st == IndexedState::kThrew) return std::unexpected(Thrown{});
    }
  }
  if (abi::is_nullish(receiver)) return throw_null_access(receiver, key_name(key));
  const Result<AsString*> s = to_string(key);
  if (!s) return std::unexpected(Thrown{});
  return set_property(receiver, intern_string(*s), ns, value, nullptr, init);
}

// Answers for the scopes in a name search. Activations and the global object count their dynamic
// properties as variables; other objects do so only on request, as for a with statement.
bool has_trait(Value v, const AsString* name, const NamespaceSelector& ns, bool include_dynamic) {
  const TraitScope s = trait_scope_of(v);
  if (s.table != nullptr && trait_table_lookup(*s.table, name, ns) != nullptr) return true;
  if (!abi::is_object(v)) return false;
  const AsObject* o = as_object(v);
  if (include_dynamic || o->kind == ObjectKind::kActivation || o->kind == ObjectKind::kGlobal) {
    return find_dynamic(o, name).has_value();
  }
  return false;
}

bool has_property(Value v, AsString* name) {
  const TraitScope s = trait_scope_of(v);
  // The test for a known absence comes first, so that a repeated miss avoids the full lookup. Only
  // public traits count here.
  if (s.table != nullptr && !trait_table_lacks(*s.table, name) &&
      trait_table_lookup(*s.table, name, NamespaceSelector::of(NS_PUBLIC)) != nullptr) {
    return true;
  }
  if (!abi::is_object(v)) return false;
  const AsObject* o = as_object(v);
  if (o->kind == ObjectKind::kArray || o->kind == ObjectKind::kVector) {
    if (const auto index = index_name_value(name)) {
      const std::uint64_t length =
          o->kind == ObjectKind::kArray ? o->payload.array.length : o->payload.vector.elements.length;
      // Presence goes by length alone, so an element filled with undefined when the Array grew
      // still counts as present.
      return *index < length;
    }
  }
  return find_dynamic(o, name).has_value();
}

bool delete_property(Value receiver, AsString* name) {
  if (!abi::is_object(receiver)) return false;
  AsObject* o = as_object(receiver);
  if (o->kind == ObjectKind::kArray) {
    if (const auto index = index_name_value(name)) {
      // The element is emptied, not removed, so the length and the later indexes stay. An index
      // past the end also reports success.
      if (*index < o->payload.array.length) o->payload.array.data[*index] = abi::kUndefined;
      return true;
    }
  }
  // Traits cannot be deleted: a declared name that is not also dynamic gives false.
  return o->dynamic != nullptr && o->dynamic->erase(name);
}

// The fallback object for a name found nowhere: the outermost captured scope, else the bottom of
// the scope stack, else the global object, else null.
Value scope_base_object(const Value* scope_stack, std::uint32_t scope_length, AsObject* chain) {
  const AsObject* outermost = nullptr;
  for (const AsObject* n = chain; n != nullptr && n->kind == ObjectKind::kScopeNode; n = n->payload.scope_node.outer) {
    outermost = n;
  }
  if (outermost != nullptr && !abi::is_undefined(outermost->payload.scope_node.scope)) {
    return outermost->payload.scope_node.scope;
  }
  if (scope_length > 0) return scope_stack[0];
  AsObject* global = builtin_classes().global_object;
  return global != nullptr ? object_value(global) : abi::kNull;
}

Result<Value> find_property(const Value* scope_stack, std::uint32_t scope_length, AsObject* chain, AsString* name,
                            const NamespaceSelector& ns, bool strict, FindCache* record) {
  ORV_ASSERT_SCRIPT_THREAD();
  if (record != nullptr) {
    // The object on the stack differs from call to call, so the record keeps its position and
    // class, and the object is taken from the current stack. A shorter stack or another class
    // there falls back to the full search.
    if (record->state == FindState::kOnScopeStack && record->scope_index < scope_length &&
        class_of_value(scope_stack[record->scope_index]) == record->scope_class) {
      return scope_stack[record->scope_index];
    }
    if (record->state == FindState::kFixedObject) return record->value;
  }
  // Runs from the innermost scope down to 0, so inner names hide outer ones; a length of 0 skips
  // the loop.
  for (std::uint32_t i = scope_length; i-- > 0;) {
    const Value v = scope_stack[i];
    if (!has_trait(v, name, ns, false)) continue;
    // Every class object shares the class Class, so its class cannot tell two of them apart.
    if (abi::is_object(v) && as_object(v)->kind != ObjectKind::kClassObject) {
      set_find(record, abi::kExceptionMarker, FindState::kOnScopeStack, i, as_object(v)->cls, abi::kUndefined);
    }
    return v;
  }
  bool fixed = true;  // every node so far held a class object without a with flag
  for (const AsObject* n = chain; n != nullptr && n->kind == ObjectKind::kScopeNode; n = n->payload.scope_node.outer) {
    const ScopeNodePayload& node = n->payload.scope_node;
    if (has_trait(node.scope, name, ns, node.with != 0)) {
      // Recorded only if no scope passed on the way could later gain the name. An instance or a
      // with scope in between might, and a fixed answer would then hide it.
      if (fixed && class_of_class_object(node.scope) != nullptr) {
        set_find(record, node.scope, FindState::kFixedObject, 0, nullptr, node.scope);
      }
      return node.scope;
    }
    fixed = fixed && node.with == 0 && class_of_class_object(node.scope) != nullptr;
  }
  if (property_hooks().find_script_trait != nullptr) {
    const Lookup script = property_hooks().find_script_trait(name, ns);
    if (script.state == LookupState::kThrew) return std::unexpected(Thrown{});
    if (script.state == LookupState::kFound) {
      set_find(record, script.value, FindState::kFixedObject, 0, nullptr, script.value);
      return script.value;
    }
  }
  if (AsObject* global = builtin_classes().global_object) {
    const Value g = object_value(global);
    const auto stub = property_hooks().stub_missing_class;
    // A true answer from the stub hook counts as found, and the global object then stands as the
    // holder of the name.
    if (has_trait(g, name, ns, false) || (stub != nullptr && stub(name, ns))) {
      set_find(record, g, FindState::kFixedObject, 0, nullptr, g);
      return g;
    }
  }
  // A strict search raises for an unknown name; otherwise the caller gets an object to work on,
  // such as the target of an assignment.
  if (strict) return raise(ErrorText::kVariableNotDefined, {to_utf8(name)});
  return scope_base_object(scope_stack, scope_length, chain);
}

Lookup get_global_property(AsString* name, const NamespaceSelector& ns) { return global_lookup(name, ns, nullptr); }

Result<Value> get_lex(const Value* scope_stack, std::uint32_t scope_length, AsObject* chain, AsString* name,
                      const NamespaceSelector& ns, FindCache* record) {
  if (record != nullptr && record->state == FindState::kResolved) return record->value;
  const Result<Value> found = find_property(scope_stack, scope_length, chain, name, ns, true, record);
  if (!found) return found;
  // The search may have put the holder object in result, but the answer here is the property's
  // value, so the holder must not remain there.
  if (record != nullptr) record->result = abi::kExceptionMarker;
  const Value obj = *found;
  AsObject* global = builtin_classes().global_object;
  if (global != nullptr && obj == object_value(global)) {
    bool from_trait = false;
    // With a dynamic property the record keeps the global object as its fixed answer: later calls
    // skip the search but read the value again.
    const Lookup g = global_lookup(name, ns, &from_trait);
    if (g.state == LookupState::kThrew) return std::unexpected(Thrown{});
    // Only a trait's value is fixed; a miss or a dynamic property may change later.
    if (g.state == LookupState::kFound && from_trait) {
      set_find(record, g.value, FindState::kResolved, 0, nullptr, g.value);
    }
    return g.state == LookupState::kFound ? g.value : abi::kUndefined;
  }
  const Result<Value> v = get_property(obj, name, ns, nullptr);
  if (!v) return v;
  // A read-only slot that is still null or undefined may yet receive its value from an
  // initialising write, so it is not pinned.
  if (record == nullptr || record->state != FindState::kFixedObject || abi::is_nullish(*v)) return v;
  const TraitScope s = trait_scope_of(obj);
  const Trait* t = s.table != nullptr ? trait_table_lookup(*s.table, name, ns) : nullptr;
  // Only a read-only slot can be remembered by value; accessors and writable slots must be read
  // each time.
  if (t != nullptr && t->is_slot() && t->read_only != 0) {
    set_find(record, *v, FindState::kResolved, 0, nullptr, *v);
    const AsClass* cls = class_of_class_object(*v);
    auto& table = site_tables().class_table;
    // A class that resolved to a constant is also published in the site table under its index,
    // when the table is long enough to have that entry.
    if (cls != nullptr && cls->has_class_index && cls->class_index < table.size()) {
      table[cls->class_index].lex_cell = *v;
    }
  }
  return v;
}

bool value_is_type(Value v, const AsClass* cls) {
  // No class means any type, so this precedes the null test and lets null and undefined through.
  if (cls == nullptr) return true;
  if (abi::is_nullish(v)) return false;
  const BuiltinClassTable& b = builtin_classes();
  if (cls == b.object) return true;
  if (abi::is_double(v)) {
    const double d = abi::as_double(v);
    const bool integral = std::isfinite(d) && std::trunc(d) == d;
    if (cls == b.number) return true;
    // The number's value decides, not how it is stored: 3.0 is an int and 3.5 is not. Negative
    // zero is refused because an int cannot hold its sign.
    if (cls == b.int_class) return integral && d >= -2147483648.0 && d <= 2147483647.0 && !(d == 0 && std::signbit(d));
    if (cls == b.uint_class) return integral && d >= 0 && d <= 4294967295.0;
    return false;
  }
  if (abi::is_int(v)) {
    if (cls == b.int_class || cls == b.number) return true;
    // A non-negative int is also a uint, so 5 passes and -1 does not.
    return cls == b.uint_class && abi::as_int(v) >= 0;
  }
  if (abi::is_boolean(v)) return cls == b.boolean;
  if (abi::is_string(v)) return cls == b.string;
  if (!abi::is_object(v)) return false;
  const AsObject* o = as_object(v);
  // Functions and class objects are judged by their kind alone; a test against Object has already
  // been answered above.
  if (o->kind == ObjectKind::kFunction) return cls == b.function;
  if (o->kind == ObjectKind::kClassObject) return cls == b.class_class;
  if (class_extends(o->cls, cls)) return true;
  if (o->cls == nullptr) return false;
  // Interfaces are looked up in the list of the object's own class, after the superclass chain has
  // failed to match.
  return std::find(o->cls->interfaces.begin(), o->cls->interfaces.end(), cls) != o->cls->interfaces.end();
}

}  // namespace orv::object
