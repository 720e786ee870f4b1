/*
 * Tests property access, indexed elements, type tests and scope search, mostly on small classes
 * built by hand. A lookup can go through a PropertyCacheEntry, which remembers the trait for one
 * receiver class, and a linked SiteRecord, whose words describe a slot or a call by key, offset,
 * guard and target. Scope searches keep a FindCache in a similar way. A failed call leaves an
 * exception pending, so pending_message has to take it before the next failure is checked. Core
 * classes, hooks, site tables and the global object are process-wide state.
 */
#include "runtime/object/props.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/imports.h"
#include "runtime/object/core_classes_fixture.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/unimplemented.h"

namespace orv::object {
namespace {

using abi::box_int;
using abi::CoercionKind;
using abi::kUndefined;

const NamespaceSelector kPublic = NamespaceSelector::of(NS_PUBLIC);

AsString* atom(const char* s) { return intern_str(s); }

// The answers 7 here and 8 in native_method tell which of the two bodies a call reached.
Value translated_method(std::uint64_t, Value, std::uint64_t, const Value*) { return box_int(7); }
NativeResult native_method(Value, const Value*, std::uint64_t) { return {0, box_int(8)}; }
NativeResult get_first_slot(Value receiver, const Value*, std::uint64_t) { return {0, as_object(receiver)->slots[0]}; }
// Stores the argument as it comes, without coercion, and reads argv[0] unchecked, so it needs an
// argument and an object with a slot.
NativeResult set_first_slot(Value receiver, const Value* argv, std::uint64_t) {
  as_object(receiver)->slots[0] = argv[0];
  return {0, kUndefined};
}

MethodRef translated_ref() {
  MethodRef m;
  m.kind = MethodKind::kTranslated;
  m.code = reinterpret_cast<const void*>(&translated_method);
  return m;
}
// The length is counted from the text, so the name has to end in a null character.
MethodRef native_ref(abi::NativeFn fn, const char* name) {
  MethodRef m;
  m.kind = MethodKind::kNative;
  m.code = reinterpret_cast<const void*>(fn);
  m.native_name = name;
  m.native_name_length = std::char_traits<char>::length(name);
  return m;
}

// A game class: slots a (int), k (constant), s (String); method m; native n; accessors acc and ro.
AsClass* game_class(const char* name, AsClass* super = nullptr) {
  // Comes first, since the default superclass is read from the builtin table.
  testing::install_core_classes();
  AsClass* c = new_class(atom(name), std::string("game::") + name, super ? super : builtin_classes().object);
  c->has_class_index = true;
  c->class_index = 0;
  TraitTable& t = c->instance_traits;
  // Assigned rather than appended, so a class built over another game class also starts with
  // exactly these three slots. A default pushed later becomes slot 3.
  t.slot_defaults = {box_int(1), box_int(2), abi::kNull};
  t.slot_kinds = {1, 0, 5};
  trait_table_set(t, atom("a"), NS_PUBLIC, Trait::slot(0, CoercionKind::kInt, false));
  trait_table_set(t, atom("k"), NS_PUBLIC, Trait::slot(1, CoercionKind::kAny, true));
  trait_table_set(t, atom("s"), NS_PUBLIC, Trait::slot(2, CoercionKind::kString, false));
  trait_table_set(t, atom("m"), NS_PUBLIC, Trait::of_method(translated_ref()));
  trait_table_set(t, atom("n"), NS_PUBLIC, Trait::of_method(native_ref(&native_method, "Game.n")));
  trait_table_set(t, atom("acc"), NS_PUBLIC,
                  Trait::accessor(native_ref(&get_first_slot, "get"), native_ref(&set_first_slot, "set")));
  // An empty MethodRef leaves out half of an accessor: wo has no getter, ro no setter, and the
  // missing half raises an error when used.
  trait_table_set(t, atom("wo"), NS_PUBLIC, Trait::accessor(MethodRef{}, native_ref(&set_first_slot, "set")));
  trait_table_set(t, atom("ro"), NS_PUBLIC, Trait::accessor(native_ref(&get_first_slot, "get"), MethodRef{}));
  return c;
}

AsObject* instance(AsClass* c) { return new_object(c, c->instance_traits.slot_defaults, ObjectKind::kPlain); }

// Taking the exception also clears it, so a test can go on to provoke its next failure. With none
// pending, the first check fails.
std::string pending_message() {
  EXPECT_TRUE(exception_pending());
  return to_utf8(as_string(get_dynamic_property(take_exception(), "message")));
}

// Entry and record belong together by address: a copied Site would still point at the record of
// the first one.
struct Site {
  SiteRecord record;
  PropertyCacheEntry entry;
  Site() { entry.site_record = &record; }
};

// One site sees A, then B, then A again. The same name lies in slot 0 for A and slot 3 for B, so
// the offset in the record goes 0, 24, 0 at 8 bytes a slot, and the guard changes from int to
// Number and back. Words left over from the class before would lead to the wrong slot.
TEST(PropertyCache, ReceiverClassChangesRewriteEntryAndRecord) {
  AsClass* a = game_class("A");
  AsClass* b = game_class("B", a);
  // B puts "a" somewhere else, so the two classes resolve the same name differently.
  b->instance_traits.slot_defaults.push_back(box_int(40));
  trait_table_set(b->instance_traits, atom("a"), NS_PUBLIC, Trait::slot(3, CoercionKind::kNumber, false));
  AsObject* oa = instance(a);
  AsObject* ob = instance(b);
  Site s;
  const auto ka = reinterpret_cast<std::uint64_t>(a);
  const auto kb = reinterpret_cast<std::uint64_t>(b);
  struct Step {
    AsObject* o;
    std::uint64_t key;
    std::uint64_t offset;
    abi::StoreGuard guard;
    Value value;
  } steps[] = {
      {oa, ka, 0, abi::store_guard(CoercionKind::kInt), box_int(1)},
      {ob, kb, 24, abi::store_guard(CoercionKind::kNumber), box_int(40)},
      {oa, ka, 0, abi::store_guard(CoercionKind::kInt), box_int(1)},
  };
  for (const Step& st : steps) {
    const Result<Value> v = get_property(object_value(st.o), atom("a"), kPublic, &s.entry);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, st.value);
    EXPECT_EQ(s.entry.key, st.key);
    EXPECT_EQ(s.record.slot_read_key, st.key);
    EXPECT_EQ(s.record.slot_write_key, st.key);
    EXPECT_EQ(s.record.slot_offset, st.offset);
    EXPECT_EQ(s.record.guard_base, st.guard.base);
    EXPECT_EQ(s.record.guard_limit, st.guard.limit);
    EXPECT_EQ(s.record.call_key, abi::kEmptySiteKey);
  }
  // Through the filled entry: a value the guard admits is stored as is, any other is coerced.
  ASSERT_TRUE(set_property(object_value(oa), atom("a"), kPublic, box_int(-4), &s.entry, false));
  EXPECT_EQ(oa->slots[0], box_int(-4));
  // 2.7 is outside the int guard and is cut to 2 before the store.
  ASSERT_TRUE(set_property(object_value(oa), atom("a"), kPublic, abi::box_number(2.7), &s.entry, false));
  EXPECT_EQ(oa->slots[0], box_int(2));
  EXPECT_EQ(s.entry.key, ka);
}

TEST(PropertyCache, CachedMissAnswersWithoutLookup) {
  AsClass* a = game_class("Miss");
  a->sealed = 0;
  AsObject* o = instance(a);
  Site s;
  // Reading an undeclared name succeeds here and still fills the entry: the class is its key and
  // the trait says not found. The record stays empty, since there is no slot to read.
  ASSERT_TRUE(get_property(object_value(o), atom("nope"), kPublic, &s.entry));
  EXPECT_EQ(s.entry.key, reinterpret_cast<std::uint64_t>(a));
  EXPECT_EQ(s.entry.trait.kind, TraitKind::kNotFound);
  EXPECT_EQ(s.record.slot_read_key, abi::kEmptySiteKey);
  // A trait added later is not seen through the cached miss until another class reaches the site.
  trait_table_set(a->instance_traits, atom("nope"), NS_PUBLIC, Trait::slot(0, CoercionKind::kInt, false));
  // The entry still answers for this class with the old miss. Passing no entry forces a full
  // lookup, which finds the new trait. So traits have to be in place before a site first sees the
  // class.
  EXPECT_FALSE(resolve_trait_cached(object_value(o), atom("nope"), kPublic, &s.entry).trait.found());
  EXPECT_TRUE(resolve_trait_cached(object_value(o), atom("nope"), kPublic, nullptr).trait.found());
}

TEST(PropertyCache, MethodsAndAccessorsFillTheCallWords) {
  AsClass* a = game_class("Calls");
  AsObject* o = instance(a);
  const auto k = reinterpret_cast<std::uint64_t>(a);
  Site m, n, acc;
  resolve_trait_cached(object_value(o), atom("m"), kPublic, &m.entry);
  EXPECT_EQ(m.record.call_key, k);
  EXPECT_EQ(m.record.call_target, reinterpret_cast<std::uint64_t>(&translated_method));
  EXPECT_EQ(m.record.slot_read_key, abi::kEmptySiteKey);

  resolve_trait_cached(object_value(o), atom("n"), kPublic, &n.entry);
  ASSERT_EQ(n.record.call_key, k);
  // A native body has another signature, so the target is a function of the translated form, and
  // call_env has to be handed to it. The result 8 shows that it reached native_method, and
  // current_native then reports that method's name.
  const auto thunk = reinterpret_cast<abi::TranslatedFn>(n.record.call_target);
  EXPECT_EQ(thunk(n.record.call_env, object_value(o), 0, nullptr), box_int(8));
  EXPECT_EQ(current_native(), "Game.n");

  resolve_trait_cached(object_value(o), atom("acc"), kPublic, &acc.entry);
  // An accessor is neither a plain load nor a direct call, so both keys stay empty and the site
  // goes through the entry.
  EXPECT_EQ(acc.record.call_key, abi::kEmptySiteKey);
  EXPECT_EQ(acc.record.slot_read_key, abi::kEmptySiteKey);
}

TEST(PropertyCache, ReadOnlySlotAndInitProperty) {
  AsClass* a = game_class("Consts");
  AsObject* o = instance(a);
  Site s;
  ASSERT_TRUE(get_property(object_value(o), atom("k"), kPublic, &s.entry));
  EXPECT_EQ(s.record.slot_read_key, reinterpret_cast<std::uint64_t>(a));
  // The slot is constant, so the write key stays empty and a plain store cannot pass by the
  // read-only check.
  EXPECT_EQ(s.record.slot_write_key, abi::kEmptySiteKey);

  EXPECT_FALSE(set_property(object_value(o), atom("k"), kPublic, box_int(5), &s.entry, false));
  EXPECT_EQ(pending_message(), "Error #1074: Illegal write to read-only property");
  EXPECT_EQ(o->slots[1], box_int(2));

  // The last argument marks an initialising write, which may set a constant slot. Afterwards the
  // record's write key is filled as well.
  ASSERT_TRUE(set_property(object_value(o), atom("k"), kPublic, box_int(5), &s.entry, true));
  EXPECT_EQ(o->slots[1], box_int(5));
  EXPECT_EQ(s.record.slot_write_key, s.record.slot_read_key);
}

// A store is admitted by a single unsigned comparison, value - base < limit. A value below the
// base wraps to a huge number and fails the same test, so one check covers both ends. Values that
// need converting are meant to fail: an int for a Number slot, undefined for a String slot.
TEST(PropertyCache, StoreGuardPerCoercionKind) {
  testing::install_core_classes();
  AsObject* holder = new_object(nullptr, std::vector<Value>(1, kUndefined), ObjectKind::kPlain);
  const Value str = string_value(new_string("s"));
  const Value obj = object_value(holder);
  struct Case {
    CoercionKind kind;
    std::vector<Value> pass, fail;
  } cases[] = {
      {CoercionKind::kInt, {box_int(0), box_int(-1)}, {abi::box_number(1.5), kUndefined}},
      {CoercionKind::kUint, {box_int(0), box_int(0x7FFFFFFF)}, {box_int(-1), abi::box_number(1.0)}},
      {CoercionKind::kNumber, {abi::box_number(1.5), abi::kCanonicalNaN}, {box_int(1), abi::kTrue}},
      {CoercionKind::kBoolean, {abi::kTrue, abi::kFalse}, {box_int(1), abi::kNull}},
      {CoercionKind::kString, {abi::kNull, str}, {kUndefined, obj}},
      {CoercionKind::kClass, {abi::kNull, str, obj}, {kUndefined, box_int(1)}},
      {CoercionKind::kAny, {kUndefined, obj, box_int(1), abi::box_number(2.5)}, {}},
  };
  for (const Case& c : cases) {
    SiteRecord r;
    fill_site_record(r, 0x1000, Trait::slot(0, c.kind, false), holder);
    ASSERT_EQ(r.slot_write_key, 0x1000u);
    for (Value v : c.pass) EXPECT_LT(v - r.guard_base, r.guard_limit) << int(c.kind) << " " << std::hex << v;
    for (Value v : c.fail) EXPECT_GE(v - r.guard_base, r.guard_limit) << int(c.kind) << " " << std::hex << v;
  }
  // A slot beyond the owner's slots fills nothing.
  SiteRecord r;
  fill_site_record(r, 0x1000, Trait::slot(1, CoercionKind::kAny, false), holder);
  EXPECT_EQ(r.slot_read_key, abi::kEmptySiteKey);
}

TEST(PropertyCache, StaticMembersAndTheClassFallback) {
  AsClass* a = game_class("Statics");
  a->static_traits.slot_defaults = {box_int(11)};
  trait_table_set(a->static_traits, atom("count"), NS_PUBLIC, Trait::slot(0, CoercionKind::kInt, false));
  AsObject* co = make_class_object(a);
  AsClass* cc = builtin_classes().class_class;
  trait_table_set(cc->instance_traits, atom("shared"), NS_PUBLIC, Trait::of_method(translated_ref()));
  trait_table_set(cc->instance_traits, atom("shared_slot"), NS_PUBLIC, Trait::slot(0, CoercionKind::kAny, false));

  Site s;
  const Result<Value> v = get_property(object_value(co), atom("count"), kPublic, &s.entry);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, box_int(11));
  // A class object's key is its class address with the low bit set, so it cannot be mixed up with
  // an instance of the same class, whose key is the plain address.
  EXPECT_EQ(s.entry.key, reinterpret_cast<std::uint64_t>(a) | 1);
  // The record is keyed by the class object itself, because each class object has static slots of
  // its own.
  EXPECT_EQ(s.record.slot_read_key, object_value(co));

  // A different receiver class at the same site: found among Class's traits, record left empty.
  AsObject* other = instance(a);
  // Sends the site to an instance in between, so the last read of count has to fill entry and
  // record anew.
  ASSERT_TRUE(get_property(object_value(other), atom("a"), kPublic, &s.entry));
  Site u;
  u.record.call_key = 0x77;  // stale words are reset
  ASSERT_TRUE(get_property(object_value(co), atom("shared"), kPublic, &u.entry));
  EXPECT_TRUE(u.entry.trait.is_method());
  EXPECT_EQ(u.record.call_key, abi::kEmptySiteKey);
  EXPECT_EQ(u.record.slot_read_key, abi::kEmptySiteKey);
  ASSERT_TRUE(get_property(object_value(co), atom("count"), kPublic, &s.entry));
  EXPECT_EQ(s.record.slot_read_key, object_value(co));

  // Only methods and accessors come from the fallback: a slot there would index this object's slots.
  Site t;
  const Result<Value> w = get_property(object_value(co), atom("shared_slot"), kPublic, &t.entry);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, kUndefined);
  EXPECT_FALSE(t.entry.trait.found());
}

TEST(Properties, TraitValues) {
  AsClass* a = game_class("Values");
  AsObject* o = instance(a);
  const Value ov = object_value(o);
  ASSERT_TRUE(set_property(ov, atom("a"), kPublic, abi::box_number(3.9), nullptr, false));
  EXPECT_EQ(o->slots[0], box_int(3));
  // undefined is no value for a String slot and is stored as null.
  ASSERT_TRUE(set_property(ov, atom("s"), kPublic, kUndefined, nullptr, false));
  EXPECT_EQ(o->slots[2], abi::kNull);

  // The setter puts 9 in slot 0 and the getter reads it from there, so both halves ran.
  ASSERT_TRUE(set_property(ov, atom("acc"), kPublic, box_int(9), nullptr, false));
  EXPECT_EQ(*get_property(ov, atom("acc"), kPublic, nullptr), box_int(9));

  // Reading a method makes a closure that carries its receiver. A second read makes another one,
  // so two closures of the same method are not equal.
  const Result<Value> closure = get_property(ov, atom("m"), kPublic, nullptr);
  ASSERT_TRUE(closure && abi::is_object(*closure));
  const AsObject* f = as_object(*closure);
  EXPECT_EQ(f->kind, ObjectKind::kFunction);
  EXPECT_EQ(f->payload.function.bound, 1);
  EXPECT_EQ(f->payload.function.receiver, ov);
  EXPECT_NE(*closure, *get_property(ov, atom("m"), kPublic, nullptr));

  struct Fail {
    const char* name;
    bool write;
    const char* message;
  } fails[] = {
      {"m", true, "Error #1037: Cannot assign to a method"},
      {"ro", true, "Error #1074: Illegal write to read-only property"},
      {"wo", false, "Error #1077: Illegal read of write-only property"},
  };
  for (const Fail& c : fails) {
    const bool ok = c.write ? set_property(ov, atom(c.name), kPublic, box_int(1), nullptr, false).has_value()
                            : get_property(ov, atom(c.name), kPublic, nullptr).has_value();
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(pending_message(), c.message);
  }
}

TEST(Properties, UndeclaredNames) {
  AsClass* sealed = game_class("Sealed");
  const Value o = object_value(instance(sealed));
  // On a sealed class a write to an undeclared name throws, but a read gives undefined without an
  // exception.
  EXPECT_FALSE(set_property(o, atom("zz"), kPublic, box_int(1), nullptr, false));
  EXPECT_EQ(pending_message(), "Error #1056: Cannot create property zz on game::Sealed.");
  EXPECT_EQ(*get_property(o, atom("zz"), kPublic, nullptr), kUndefined);
  EXPECT_FALSE(exception_pending());

  // A sealed class made by another installer: dropped, reported once.
  AsClass* host = new_class(atom("Sprite"), "flash.display::Sprite", builtin_classes().object);
  AsClass* sub = game_class("MySprite", host);
  const Value h = object_value(instance(sub));
  const std::size_t before = unimplemented_count();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(set_property(h, atom("gone"), kPublic, box_int(1), nullptr, false));
  EXPECT_TRUE(set_property(h, atom("gone"), kPublic, box_int(1), nullptr, false));
  EXPECT_EQ(*get_property(h, atom("gone"), kPublic, nullptr), kUndefined);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[runtime] not implemented: set game::MySprite.gone\n"
            "[runtime] not implemented: get game::MySprite.gone\n");
  // Two sets and one get give two reports, as a repeated operation on the same member is not
  // reported again.
  EXPECT_EQ(unimplemented_count(), before + 2);

  // Dynamic classes and primitives.
  AsClass* dyn = game_class("Dyn");
  dyn->sealed = 0;
  const Value d = object_value(instance(dyn));
  ASSERT_TRUE(set_property(d, atom("zz"), kPublic, box_int(4), nullptr, false));
  EXPECT_EQ(*get_property(d, atom("zz"), kPublic, nullptr), box_int(4));
  // Dynamic properties belong to the public namespace, so the same name in another one finds
  // nothing.
  EXPECT_EQ(*get_property(d, atom("zz"), NamespaceSelector::of(NS_AS3), nullptr), kUndefined);
  EXPECT_TRUE(has_property(d, atom("zz")));
  EXPECT_TRUE(delete_property(d, atom("zz")));
  EXPECT_FALSE(delete_property(d, atom("zz")));
  EXPECT_FALSE(has_property(d, atom("zz")));
  for (Value p : {box_int(1), abi::box_number(2.5), abi::kTrue, string_value(new_string("x"))}) {
    EXPECT_TRUE(set_property(p, atom("zz"), kPublic, box_int(1), nullptr, false));
    EXPECT_FALSE(exception_pending());
  }
}

// Keys built at run time: two distinct Strings of one text, each made by concatenation, reach
// the same dynamic property by get, set, `in`, delete and enumeration, and each remembers the
// atom it was interned to, also across collections.
TEST(Properties, RunTimeStringKeysRememberTheirAtom) {
  testing::install_core_classes();
  AsClass* dyn = game_class("DynKeys");
  dyn->sealed = 0;
  const Value d = object_value(instance(dyn));
  // "ke" + "y7" and "k" + "ey7" both spell key7 but are two String objects, so comparing addresses
  // alone would miss the property.
  AsString* first = concat_strings(new_string("ke"), new_string("y7"));
  AsString* second = concat_strings(new_string("k"), new_string("ey7"));
  ASSERT_NE(first, second);
  const Value k1 = string_value(first), k2 = string_value(second);
  ASSERT_TRUE(set_property_by_value(d, k1, kPublic, box_int(5), false));
  // The first use as a key stores the atom on the String itself, so a later use can skip the
  // interning.
  EXPECT_EQ(first->link.atom, atom("key7"));
  EXPECT_EQ(*get_property_by_value(d, k2, kPublic), box_int(5));
  EXPECT_EQ(second->link.atom, atom("key7"));
  // The keys and the object live across a collection.
  static std::vector<Value> held;
  // The static initialiser registers the callback once per process, even if the test is repeated.
  // held is static because the callback captures nothing and outlives the test.
  static const bool rooted = [] {
    memory::register_root_callback([](memory::MarkStack& stack) {
      for (Value v : held) memory::mark_value(stack, v);
    });
    return true;
  }();
  (void)rooted;
  // Held as roots through the callback, so the collection below keeps the object and both keys.
  held = {d, k1, k2};
  ASSERT_TRUE(memory::collect());
  ASSERT_TRUE(set_property_by_value(d, k2, kPublic, box_int(6), false));
  EXPECT_EQ(*get_property_by_value(d, k1, kPublic), box_int(6));
  EXPECT_EQ(*get_property(d, atom("key7"), kPublic, nullptr), box_int(6));
  EXPECT_EQ(imports::rt_in(k1, d), abi::kTrue);
  // Enumeration names the one property, by its atom.
  EXPECT_EQ(imports::rt_has_next(d, 0), box_int(1));
  EXPECT_EQ(as_string(imports::rt_next_name(d, 1)), atom("key7"));
  EXPECT_TRUE(delete_property(d, intern_string(second)));
  EXPECT_EQ(imports::rt_in(k1, d), abi::kFalse);
  EXPECT_EQ(*get_property_by_value(d, k1, kPublic), kUndefined);
  held.clear();
}

// A run-time key the class's traits lack is answered by the dynamic properties after the first
// time; a trait of that name added later, a copied table, or a table built anew at the same
// place answers again, as do index names, sealed classes and the other namespaces.
TEST(Properties, RunTimeKeysRememberWhereTheyAreNoTrait) {
  testing::install_core_classes();
  AsClass* dyn = game_class("DynAbsent");
  dyn->sealed = 0;
  const Value d = object_value(instance(dyn));
  const Value key = string_value(concat_strings(new_string("lat"), new_string("er")));
  ASSERT_TRUE(set_property_by_value(d, key, kPublic, box_int(3), false));
  EXPECT_EQ(*get_property_by_value(d, key, kPublic), box_int(3));
  EXPECT_TRUE(trait_table_lacks(dyn->instance_traits, atom("later")));
  // The lookups left a note on the atom: the stamp of the table that was found to lack it. While
  // the stamps match, the search among the traits can be skipped.
  EXPECT_EQ(atom("later")->link.absent_from, dyn->instance_traits.stamp.value());
  EXPECT_FALSE(trait_table_lacks(dyn->instance_traits, atom("m")));

  // The trait now wins over the dynamic property, on every road.
  trait_table_set(dyn->instance_traits, atom("later"), NS_PUBLIC, Trait::slot(0, CoercionKind::kInt, false));
  // Adding the trait must make the note stale, or the dynamic 3 would go on hiding the slot's 1.
  EXPECT_FALSE(trait_table_lacks(dyn->instance_traits, atom("later")));
  EXPECT_EQ(*get_property_by_value(d, key, kPublic), box_int(1));
  ASSERT_TRUE(set_property_by_value(d, key, kPublic, box_int(9), false));
  EXPECT_EQ(as_object(d)->slots[0], box_int(9));
  // The write went to slot 0; the dynamic property is still there with its 3, shadowed by the
  // trait.
  EXPECT_EQ(as_object(d)->dynamic->values[*as_object(d)->dynamic->find(atom("later"))], box_int(3));
  EXPECT_TRUE(has_property(d, atom("later")));

  // Copies and rebuilt tables never share a stamp with what a name remembers.
  TraitTable empty;
  // Asking about the empty table first may leave its stamp on the atom. Assigning a table that has
  // the trait must then change that stamp, or the old answer would be repeated.
  EXPECT_TRUE(trait_table_lacks(empty, atom("later")));
  TraitTable copy = dyn->instance_traits;
  EXPECT_NE(copy.stamp.value(), dyn->instance_traits.stamp.value());
  EXPECT_FALSE(trait_table_lacks(copy, atom("later")));
  empty = copy;
  EXPECT_FALSE(trait_table_lacks(empty, atom("later")));

  // Index names go to the elements, other namespaces and sealed classes to the general road.
  AsObject* array = testing::new_array(0);
  // An array of length 0 written at "2" grows to length 3, so the text was taken as an index.
  ASSERT_TRUE(set_property_by_value(object_value(array), string_value(new_string("2")), kPublic, box_int(4), false));
  EXPECT_EQ(array->payload.array.length, 3u);
  EXPECT_EQ(*get_property_by_value(object_value(array), string_value(new_string("2")), kPublic), box_int(4));
  const Value other = string_value(new_string("other"));
  ASSERT_TRUE(set_property_by_value(d, other, kPublic, box_int(5), false));
  EXPECT_EQ(*get_property_by_value(d, other, NamespaceSelector::of(NS_AS3)), kUndefined);
  AsClass* sealed = game_class("SealedAbsent");
  // other was used as a key on a dynamic class just before; the sealed class must still refuse it.
  EXPECT_FALSE(set_property_by_value(object_value(instance(sealed)), other, kPublic, box_int(1), false));
  EXPECT_EQ(pending_message(), "Error #1056: Cannot create property other on game::SealedAbsent.");
}

TEST(Properties, NullAndUndefinedReceivers) {
  testing::install_core_classes();
  EXPECT_FALSE(get_property(abi::kNull, atom("x"), kPublic, nullptr));
  EXPECT_EQ(pending_message(), "Error #1009: Cannot access a property or method of a null object reference (x)");
  EXPECT_FALSE(set_property(kUndefined, atom("y"), kPublic, box_int(1), nullptr, false));
  EXPECT_EQ(pending_message(), "Error #1010: A term is undefined and has no properties (y)");
  // By value: a string key is named, other keys are not.
  EXPECT_FALSE(get_property_by_value(abi::kNull, string_value(new_string("k")), kPublic));
  EXPECT_EQ(pending_message(), "Error #1009: Cannot access a property or method of a null object reference (k)");
  EXPECT_FALSE(set_property_by_value(kUndefined, string_value(new_string("v")), kPublic, box_int(1), false));
  EXPECT_EQ(pending_message(), "Error #1010: A term is undefined and has no properties (v)");
  EXPECT_FALSE(set_property_by_value(abi::kNull, box_int(3), kPublic, box_int(1), false));
  EXPECT_EQ(pending_message(), "Error #1009: Cannot access a property or method of a null object reference (?)");
}

TEST(Elements, IndexNames) {
  testing::install_core_classes();
  // An index name is a decimal without sign, leading zero or point, at most 4294967294; the next
  // number is an ordinary name.
  struct Case {
    const char* name;
    std::optional<std::uint32_t> index;
  } cases[] = {
      {"5", 5u},           {"0", 0u},     {"05", std::nullopt}, {"4294967294", 4294967294u},
      {"4294967295", std::nullopt},       {"99999999999", std::nullopt}, {"", std::nullopt},
      {"1a", std::nullopt}, {"-1", std::nullopt}, {"1.0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(index_name_value(atom(c.name)), c.index) << c.name;

  AsObject* arr = testing::new_array(6);
  arr->payload.array.data[5] = box_int(55);
  const Value av = object_value(arr);
  struct Key {
    Value key;
    Value expect;
  } keys[] = {
      {string_value(new_string("5")), box_int(55)},
      {box_int(5), box_int(55)},
      {abi::box_number(5.0), box_int(55)},
      {string_value(new_string("05")), kUndefined},
      {string_value(new_string("4294967295")), kUndefined},
  };
  for (const Key& k : keys) EXPECT_EQ(*get_property_by_value(av, k.key, kPublic), k.expect);
  // "05" is an ordinary name: a dynamic property, not element 5.
  ASSERT_TRUE(set_property_by_value(av, string_value(new_string("05")), kPublic, box_int(1), false));
  EXPECT_EQ(arr->payload.array.data[5], box_int(55));
  EXPECT_EQ(*get_property(av, atom("05"), kPublic, nullptr), box_int(1));
  EXPECT_TRUE(has_property(av, atom("5")));
  EXPECT_FALSE(has_property(av, atom("6")));
}

TEST(Elements, ArrayGrowth) {
  testing::install_core_classes();
  AsObject* arr = testing::new_array();
  // Writing at 5 on an empty array sets the length to 6 and fills 0 to 4 with undefined.
  ASSERT_EQ(set_indexed(arr, 5, box_int(1)), IndexedState::kHandled);
  ASSERT_EQ(arr->payload.array.length, 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(arr->payload.array.data[i], kUndefined);
  EXPECT_EQ(arr->payload.array.data[5], box_int(1));
  EXPECT_EQ(get_indexed(arr, 9).value, kUndefined);

  EXPECT_EQ(set_indexed(arr, kMaxArrayIndex + 1, box_int(1)), IndexedState::kThrew);
  EXPECT_EQ(pending_message(), "Array index too large");
  EXPECT_EQ(arr->payload.array.length, 6u);

  EXPECT_TRUE(delete_property(object_value(arr), atom("5")));
  EXPECT_EQ(arr->payload.array.data[5], kUndefined);
  EXPECT_EQ(arr->payload.array.length, 6u);
}

TEST(Elements, Vector) {
  testing::install_core_classes();
  AsObject* v = testing::new_vector(CoercionKind::kInt, false, 2);
  // A Vector may grow by one: the index equal to the length, here 2, appends. Beyond that, at 4
  // with length 3, it throws. Reads past the end throw too, where an Array gives undefined.
  ASSERT_EQ(set_indexed(v, 2, abi::box_number(7.8)), IndexedState::kHandled);  // appends, coerced
  EXPECT_EQ(v->payload.vector.elements.length, 3u);
  EXPECT_EQ(get_indexed(v, 2).value, box_int(7));
  EXPECT_EQ(set_indexed(v, 4, box_int(1)), IndexedState::kThrew);
  EXPECT_EQ(pending_message(), "Error #1125: The index 4 is out of range 3.");
  EXPECT_EQ(get_indexed(v, 3).state, IndexedState::kThrew);
  EXPECT_EQ(pending_message(), "Error #1125: The index 3 is out of range 3.");

  AsObject* fixed = testing::new_vector(CoercionKind::kAny, true, 1);
  EXPECT_EQ(set_indexed(fixed, 0, box_int(3)), IndexedState::kHandled);
  EXPECT_EQ(set_indexed(fixed, 1, box_int(3)), IndexedState::kThrew);
  EXPECT_EQ(pending_message(), "Error #1125: The index 1 is out of range 1.");
  // The name "1" is taken as an index and meets the same range check.
  EXPECT_FALSE(get_property(object_value(fixed), atom("1"), kPublic, nullptr));
  EXPECT_EQ(pending_message(), "Error #1125: The index 1 is out of range 1.");
}

TEST(Elements, ByteArray) {
  testing::install_core_classes();
  ByteArrayData* bytes = nullptr;
  AsObject* b = testing::new_byte_array(bytes);
  ByteArrayData& data = *bytes;
  // The value is made an integer and its low 8 bits are kept: 256 gives 0, -1 gives 255, 258.9
  // gives 258 and then 2. NaN gives 0.
  struct Case {
    std::uint32_t index;
    Value value;
    std::uint8_t stored;
  } cases[] = {
      {0, box_int(256), 0}, {1, box_int(-1), 255}, {2, abi::box_number(258.9), 2},
      {3, string_value(new_string("65")), 65}, {4, abi::kCanonicalNaN, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(set_indexed(b, c.index, c.value), IndexedState::kHandled);
    EXPECT_EQ(data.bytes[c.index], c.stored);
    EXPECT_EQ(get_indexed(b, c.index).value, box_int(c.stored));
  }
  // Five bytes are present, so writing at 9 fills 5 to 8 with zeros and makes 10.
  ASSERT_EQ(set_indexed(b, 9, box_int(7)), IndexedState::kHandled);
  EXPECT_EQ(data.bytes, (std::vector<std::uint8_t>{0, 255, 2, 65, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(get_indexed(b, 10).value, kUndefined);

  // A write that would grow past what a ByteArray may hold raises instead of stopping the process.
  EXPECT_EQ(set_indexed(b, 4294967294u, box_int(1)), IndexedState::kThrew);
  EXPECT_EQ(pending_message(), "Error #2006: The supplied index is out of bounds.");
  EXPECT_EQ(data.bytes.size(), 10u);
}

TEST(Types, ValueIsType) {
  testing::install_core_classes();
  const BuiltinClassTable& b = builtin_classes();
  AsClass* iface = new_class(atom("IFace"), "game::IFace", nullptr);
  AsClass* base = game_class("TypeBase");
  AsClass* sub = game_class("TypeSub", base);
  // The interface is set on the subclass alone, so a base instance must fail the test for it.
  sub->interfaces = {iface};
  const Value o = object_value(instance(sub));
  const Value bo = object_value(instance(base));
  // Numbers are tested by value, not by how they are stored: 2.0 is an int, 3e9 a uint but no int,
  // and an int counts as a Number. -0.0 is not an int, since an int cannot keep its sign. A null
  // class accepts undefined, while Object accepts neither null nor undefined.
  struct Case {
    Value v;
    const AsClass* cls;
    bool is;
  } cases[] = {
      {kUndefined, nullptr, true},          {kUndefined, b.object, false},
      {abi::kNull, b.object, false},        {box_int(1), b.object, true},
      {abi::box_number(2.0), b.int_class, true}, {abi::box_number(2.5), b.int_class, false},
      {abi::box_number(-0.0), b.int_class, false}, {abi::box_number(3e9), b.uint_class, true},
      {abi::box_number(3e9), b.int_class, false}, {abi::box_number(-1.0), b.uint_class, false},
      {box_int(-1), b.uint_class, false},   {box_int(-1), b.number, true},
      {abi::kTrue, b.boolean, true},        {abi::kTrue, b.number, false},
      {string_value(new_string("s")), b.string, true},
      {o, base, true},                      {o, iface, true},
      {bo, sub, false},                     {bo, iface, false},
      {object_value(base->class_object ? base->class_object : make_class_object(base)), b.class_class, true},
  };
  for (const Case& c : cases) EXPECT_EQ(value_is_type(c.v, c.cls), c.is) << std::hex << c.v;
}

// Gives each test a class Lexed with a class object, fresh site tables and a global object of its
// own. Tests pass their scopes as a stack array, as a chain of nodes, or as neither, which leaves
// the global object.
class ScopeSearch : public ::testing::Test {
 protected:
  // The core classes are installed once per process, and a test of the builtins that ran before
  // may have put its own global object in their table, with slots of its own. The tests here
  // give the global object slots and take them away, so they search a global object of their
  // own, and the one they found is put back afterwards, whole.
  void SetUp() override {
    testing::install_core_classes();
    // Room for 4 property sites, 4 find sites and 2 classes, so class index 1 below has a record.
    ASSERT_TRUE(allocate_site_tables(4, 4, 2));
    cls = game_class("Lexed");
    cls->class_index = 1;
    make_class_object(cls);
    found_global = builtin_classes().global_object;
    AsClass* global_class = new_class(atom("global"), "global", builtin_classes().object);
    global = new_object(global_class, {}, ObjectKind::kGlobal);
    builtin_classes().global_object = global;
    // The slot is declared although the global object has none yet; only
    // GetLexOfAClassResolvesOnce gives it one.
    trait_table_set(global->cls->instance_traits, atom("Lexed"), NS_PUBLIC, Trait::slot(0, CoercionKind::kClass, true));
  }
  void TearDown() override {
    // A failed ASSERT in SetUp returns early, before the old object is saved; then there is
    // nothing to put back.
    if (found_global != nullptr) builtin_classes().global_object = found_global;
  }
  // Makes one link of a captured chain; outer is the next scope outward, or null at the end. with
  // marks a node whose object's dynamic properties are searched as well.
  AsObject* node(Value scope, AsObject* outer, bool with) {
    ObjectPayload p;
    p.scope_node = {scope, outer, static_cast<std::uint8_t>(with ? 1 : 0)};
    return new_object(builtin_classes().scope, {}, ObjectKind::kScopeNode, p);
  }
  AsClass* cls = nullptr;
  AsObject* global = nullptr;
  AsObject* found_global = nullptr;
};

TEST_F(ScopeSearch, StrictAndNonStrict) {
  AsObject* o = instance(cls);
  const Value stack[] = {object_value(o)};
  FindCache rec;
  const Result<Value> f = find_property(stack, 1, nullptr, atom("a"), kPublic, true, &rec);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, object_value(o));
  // The record keeps the class found on the stack, not the object: result stays the marker, as
  // another call may have another instance there.
  EXPECT_EQ(rec.state, FindState::kOnScopeStack);
  EXPECT_EQ(rec.scope_class, cls);
  EXPECT_EQ(rec.result, abi::kExceptionMarker);

  EXPECT_FALSE(find_property(stack, 1, nullptr, atom("undeclared"), kPublic, true, nullptr));
  EXPECT_EQ(pending_message(), "Error #1065: Variable undeclared is not defined.");

  AsObject* outer = node(object_value(o), nullptr, false);
  AsObject* inner = node(kUndefined, outer, false);
  // Three fallbacks for a miss that is not strict: the outermost node of the chain, without a
  // chain the bottom of the stack, and with neither the global object.
  EXPECT_EQ(*find_property(nullptr, 0, inner, atom("undeclared"), kPublic, false, nullptr), object_value(o));
  EXPECT_EQ(*find_property(stack, 1, nullptr, atom("undeclared"), kPublic, false, nullptr), object_value(o));
  EXPECT_EQ(*find_property(nullptr, 0, nullptr, atom("undeclared"), kPublic, false, nullptr), object_value(global));
}

TEST_F(ScopeSearch, ChainCachesClassObjectsOnly) {
  trait_table_set(cls->static_traits, atom("st"), NS_PUBLIC, Trait::slot(0, CoercionKind::kAny, false));
  const Value co = object_value(cls->class_object);
  FindCache rec;
  AsObject* chain = node(co, nullptr, false);
  EXPECT_EQ(*find_property(nullptr, 0, chain, atom("st"), kPublic, true, &rec), co);
  EXPECT_EQ(rec.state, FindState::kFixedObject);
  EXPECT_EQ(rec.result, co);

  // Behind a with node nothing is fixed.
  FindCache rec2;
  AsObject* with = node(object_value(instance(cls)), chain, true);
  EXPECT_EQ(*find_property(nullptr, 0, with, atom("st"), kPublic, true, &rec2), co);
  EXPECT_EQ(rec2.state, FindState::kEmpty);
}

TEST_F(ScopeSearch, ClassObjectOnTheScopeStackIsNotCached) {
  // A record keyed by the class of a class object would match any other class object there.
  trait_table_set(cls->static_traits, atom("only_here"), NS_PUBLIC, Trait::slot(0, CoercionKind::kAny, false));
  AsClass* other = game_class("Other");
  make_class_object(other);
  const Value a[] = {object_value(cls->class_object)};
  const Value b[] = {object_value(other->class_object)};
  FindCache rec;
  EXPECT_EQ(*find_property(a, 1, nullptr, atom("only_here"), kPublic, true, &rec), a[0]);
  EXPECT_EQ(rec.state, FindState::kEmpty);
  EXPECT_FALSE(find_property(b, 1, nullptr, atom("only_here"), kPublic, true, &rec));
  EXPECT_EQ(pending_message(), "Error #1065: Variable only_here is not defined.");
}

TEST_F(ScopeSearch, GetLexOfAClassResolvesOnce) {
  // The fixture made the global object without slots, so the value for the Lexed trait gets its
  // slot by hand here.
  global->slots = alloc_values(1);
  global->slot_count = 1;
  global->slots[0] = object_value(cls->class_object);
  FindCache& rec = site_tables().find_caches[0];
  const Result<Value> v = get_lex(nullptr, 0, nullptr, atom("Lexed"), kPublic, &rec);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, object_value(cls->class_object));
  EXPECT_EQ(rec.state, FindState::kResolved);
  EXPECT_EQ(rec.result, *v);
  global->slots[0] = abi::kNull;  // a resolved value is not read again
  EXPECT_EQ(*get_lex(nullptr, 0, nullptr, atom("Lexed"), kPublic, &rec), object_value(cls->class_object));

  // Through a script's global object with a constant slot, the ClassTable lex cell is filled too.
  AsClass* script_class = new_class(atom("global$0"), "global$0", builtin_classes().object);
  script_class->instance_traits.slot_defaults = {object_value(cls->class_object)};
  trait_table_set(script_class->instance_traits, atom("Lexed"), NS_PUBLIC,
                  Trait::slot(0, CoercionKind::kClass, true));
  // Static, because the hook is a plain function without captures and can reach no local variable.
  static AsObject* script_global = nullptr;
  script_global = new_object(script_class, script_class->instance_traits.slot_defaults, ObjectKind::kGlobal);
  property_hooks().find_script_trait = [](const AsString* name, const NamespaceSelector&) -> Lookup {
    if (name != intern_str("Lexed")) return {};
    return {LookupState::kFound, object_value(script_global)};
  };
  // The global object's own slot is null by now, so the class has to come from script_global.
  FindCache& rec2 = site_tables().find_caches[1];
  EXPECT_EQ(*get_lex(nullptr, 0, nullptr, atom("Lexed"), kPublic, &rec2), object_value(cls->class_object));
  property_hooks().find_script_trait = nullptr;
  EXPECT_EQ(rec2.state, FindState::kResolved);
  // Lexed has class index 1, so record 1 gets the class object and record 0 keeps its marker.
  EXPECT_EQ(site_tables().class_table[1].lex_cell, object_value(cls->class_object));
  EXPECT_EQ(site_tables().class_table[0].lex_cell, abi::kExceptionMarker);
  // The slots were allocated by the test and are freed by it; pointer and count are cleared so
  // that the object does not keep a dead array.
  free_values(global->slots);
  global->slots = nullptr;
  global->slot_count = 0;
}

TEST_F(ScopeSearch, GetLexOfAGlobalDynamicPropertyIsNotCached) {
  set_dynamic_property(global, atom("dynGlobal"), box_int(1));
  FindCache rec;
  EXPECT_EQ(*get_lex(nullptr, 0, nullptr, atom("dynGlobal"), kPublic, &rec), box_int(1));
  // A dynamic property can change or vanish, so it must be read anew: the second lookup has to
  // give 2, not a recorded 1.
  EXPECT_NE(rec.state, FindState::kResolved);
  set_dynamic_property(global, atom("dynGlobal"), box_int(2));
  EXPECT_EQ(*get_lex(nullptr, 0, nullptr, atom("dynGlobal"), kPublic, &rec), box_int(2));
  global->dynamic->erase(atom("dynGlobal"));
}

TEST_F(ScopeSearch, ScriptTraitsAndPlaceholders) {
  PropertyHooks& hooks = property_hooks();
  // For Broken the hook leaves an exception pending and answers kThrew, which ends the search even
  // where it is not strict; for other names it answers not found.
  hooks.find_script_trait = [](const AsString* name, const NamespaceSelector&) -> Lookup {
    if (name == intern_str("Broken")) {
      throw_error(ErrorKind::kError, "init failed");
      return {LookupState::kThrew};
    }
    return {};
  };
  hooks.stub_missing_class = [](const AsString* name, const NamespaceSelector&) { return name == intern_str("Shape"); };
  FindCache rec;
  EXPECT_FALSE(find_property(nullptr, 0, nullptr, atom("Broken"), kPublic, false, &rec));
  EXPECT_EQ(pending_message(), "init failed");
  EXPECT_EQ(rec.state, FindState::kEmpty);
  // A stubbed class counts as found on the global object, so a strict search succeeds and is
  // recorded as fixed.
  EXPECT_EQ(*find_property(nullptr, 0, nullptr, atom("Shape"), kPublic, true, &rec), object_value(global));
  EXPECT_EQ(rec.state, FindState::kFixedObject);
  EXPECT_EQ(rec.value, object_value(global));
  const Lookup miss = get_global_property(atom("Nothing"), kPublic);
  EXPECT_EQ(miss.state, LookupState::kNotFound);
  // Clears both hooks, which other tests would otherwise run into.
  hooks = {};
}

TEST_F(ScopeSearch, HasTraitConsultsDynamicPropertiesWhereScopesHoldThem) {
  AsClass* dyn = game_class("HasDyn");
  dyn->sealed = 0;
  AsObject* plain = instance(dyn);
  set_dynamic_property(plain, atom("d"), box_int(1));
  AsObject* activation = new_object(nullptr, {}, ObjectKind::kActivation);
  set_dynamic_property(activation, atom("d"), box_int(1));
  // An activation answers for its dynamic properties even without include_dynamic, a plain object
  // just when asked. An int and null have no traits to find here.
  struct Case {
    Value v;
    const char* name;
    bool include_dynamic;
    bool has;
  } cases[] = {
      {object_value(plain), "a", false, true},        {object_value(plain), "d", false, false},
      {object_value(plain), "d", true, true},         {object_value(activation), "d", false, true},
      {box_int(1), "a", false, false},                {abi::kNull, "a", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_trait(c.v, atom(c.name), kPublic, c.include_dynamic), c.has) << c.name;
  // A with node searches its object's dynamic properties.
  AsObject* with = node(object_value(plain), nullptr, true);
  EXPECT_EQ(*find_property(nullptr, 0, with, atom("d"), kPublic, true, nullptr), object_value(plain));
}

TEST(SiteTables, FreshRecordsAndLimits) {
  ASSERT_TRUE(allocate_site_tables(3, 2, 5));
  const SiteTables& t = site_tables();
  EXPECT_EQ(t.class_table.size(), 5u + abi::kExtraClassRecords);
  // A record is 8 words, 64 bytes, and starts on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&t.site_records[1]) % 64, 0u);
  const auto* words = reinterpret_cast<const std::uint64_t*>(&t.site_records[2]);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(words[i], abi::kEmptySiteRecord[i]);
  // The entry must point to the record with its own index, as filling the entry writes through
  // that pointer.
  EXPECT_EQ(t.property_caches[2].site_record, &t.site_records[2]);
  EXPECT_EQ(t.property_caches[2].key, 0u);
  EXPECT_EQ(t.find_caches[1].result, abi::kExceptionMarker);
  const auto* cw = reinterpret_cast<const std::uint64_t*>(&t.class_table[0]);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cw[i], abi::kFreshClassRecord[i]);
  // One above either limit is refused with false, so a caller has to look at the result before it
  // uses the tables.
  EXPECT_FALSE(allocate_site_tables(kMaxSites + 1, 0, 0));
  EXPECT_FALSE(allocate_site_tables(0, 0, kMaxClasses + 1));
}

}  // namespace
}  // namespace orv::object
