/*
 * Tests how a parsed ABC becomes runtime state: constant pools, class layouts, script lookup, and
 * activation and catch objects. A test describes its classes through a ClassAbc, load() parses the
 * bytes and installs a runtime with entry points and layout hashes, and make() creates one class
 * by index. The runtime, site tables and pending exception are shared state, so a test that needs
 * them loads its own image first, and a base class is made before its subclass. Failures come back
 * as an exception marker or an empty result, with the exception left pending for pending_message()
 * to take.
 */
#include "runtime/object/abc_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "abi/layout_hash.h"
#include "codegen/class_abc.h"
#include "runtime/object/classes.h"
#include "runtime/object/core_classes_fixture.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/invoke.h"
#include "runtime/object/props.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/strings.h"

namespace orv::object {
namespace {

using codegen::test_classes::ClassAbc;
using codegen::test_classes::trait_spec;
namespace trait = codegen::test_classes::trait;

// load() enters this for each method without an override, so initializers a test does not care
// about run and return undefined.
Value noop(std::uint64_t, Value, std::uint64_t, const Value*) { return abi::kUndefined; }
// A failing method has to do both: record the exception and return the marker that tells the
// caller to look for it.
Value throws_in_init(std::uint64_t, Value, std::uint64_t, const Value*) {
  throw_error(ErrorKind::kRange, "static init failed");
  return abi::kExceptionMarker;
}

// These two are globals because an entry point is a plain function pointer and cannot capture test
// state.
int script_runs = 0;
Lookup lookup_inside_init;
// Looks up a trait of its own script while that script is still initializing. If the lookup
// started the initializer again, this would recurse without end.
Value counting_init(std::uint64_t, Value, std::uint64_t, const Value*) {
  ++script_runs;
  lookup_inside_init = find_script_trait(intern_str("Top"), NamespaceSelector::of(NS_PUBLIC));
  return abi::kUndefined;
}

// Takes the pending exception rather than peeking at it, so call it once for each expected error
// and before provoking the next one.
std::string pending_message() {
  EXPECT_TRUE(exception_pending());
  return to_utf8(as_string(get_dynamic_property(take_exception(), "message")));
}

// The ABC parsed again, the translator's layout hashes, every method with code (overrides by index).
struct Image {
  // Keeps the builder's context and layouts, from which load() computes the default layout hashes;
  // rt is a plain pointer that owns nothing.
  std::unique_ptr<codegen::test_classes::Built> built;
  AbcRuntime* rt = nullptr;
};

// Overrides in `code` are keyed by method index, and at() throws for an index outside the method
// table. An empty `hashes` means the hashes of the built layouts; a non-empty list replaces them
// all, which is how a test forces a mismatch.
Image load(ClassAbc& a, std::vector<std::pair<std::uint32_t, abi::TranslatedFn>> code = {},
           std::vector<LayoutHashPair> hashes = {}) {
  testing::install_core_classes();
  Image img;
  img.built = a.build();
  auto abc = std::make_shared<swf::AbcFile>(*swf::parse_abc(a.b.bytes()));
  AbcRuntimeInputs in;
  in.entry_points.assign(abc->methods.size(), reinterpret_cast<const void*>(&noop));
  for (const auto& [m, fn] : code) in.entry_points.at(m) = reinterpret_cast<const void*>(fn);
  if (hashes.empty()) {
    for (const auto& [i, s] : codegen::layout_hash_pairs(*img.built->ctx, img.built->layouts)) hashes.push_back({i, s});
  }
  in.layout_hashes = std::move(hashes);
  // The class table gets one slot per instance, because the tests read its records by class index.
  // It is sized before the runtime is built.
  EXPECT_TRUE(allocate_site_tables(0, 0, static_cast<std::uint32_t>(abc->instances.size())).has_value());
  build_abc_runtime(abc, std::move(in));
  img.rt = current_abc_runtime();
  return img;
}

// Makes class i on Object or on the already made class `super`.
AsClass* make(std::uint32_t i, AsClass* super = nullptr) {
  // A null `super` means Object, so this helper cannot make an interface, which needs a null base.
  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  const Value base = object_value((super ? super : builtin_classes().object)->class_object);
  const Value v = rt_new_class(i, base, nullptr, 0, nullptr);
  EXPECT_NE(v, abi::kExceptionMarker);
  return class_of_class_object(v);
}

// Searches instance traits only and returns null when the name exists just in another namespace,
// which several tests rely on.
const Trait* find(const AsClass* c, const char* name, NamespaceId ns = NS_PUBLIC) {
  return trait_table_lookup(c->instance_traits, intern_str(name), NamespaceSelector::of(ns));
}

TEST(AbcImage, PoolsAndMultinames) {
  ClassAbc a;
  // The literal is split because a hex escape takes every hex digit after it, and 'a' would become
  // part of the number.
  const std::uint32_t bad = a.b.string("\xFF" "a");
  // The same private name is added twice on purpose: the two entries must get different runtime
  // ids, while the two kinds used for "q" below must share one.
  const std::uint32_t p1 = a.b.ns(codegen::test_classes::kPrivateNs, "p");
  const std::uint32_t p2 = a.b.ns(codegen::test_classes::kPrivateNs, "p");
  const std::uint32_t pkg = a.b.ns(0x16, "q");
  const std::uint32_t plain = a.b.ns(0x08, "q");
  // A set holding one namespace is reduced to a single selector, while the set of two in the next
  // entry stays a set.
  const std::uint32_t one = a.b.multiname_raw(0x09, {a.b.string("n"), a.b.ns_set({pkg})});
  const std::uint32_t two = a.b.multiname_raw(0x09, {a.b.string("n"), a.b.ns_set({pkg, p1})});
  const std::uint32_t vec = a.b.qname(a.b.ns(0x16, "__AS3__.vec"), "Vector");
  // The operands are the base multiname, the parameter count and the parameter. The entry takes
  // its name and namespace from the base, so it reads "Vector" and keeps base_index for the type
  // itself.
  const std::uint32_t applied = a.b.multiname_raw(0x1D, {vec, 1, a.name("int")});
  const std::uint32_t no_code = a.another_method();
  // Two scripts declare the same public name. The runtime keeps both declarations in script order
  // instead of letting one replace the other.
  a.b.script(a.method, {trait_spec(a.name("Dup"), trait::slot, 0, 0)});
  a.b.script(a.method, {trait_spec(a.name("Dup"), trait::slot, 0, 0)});
  const Image img = load(a, {}, {});
  AbcRuntime& rt = *img.rt;

  EXPECT_EQ(rt.string_atoms.at(bad)->units(), std::u16string_view(u"\uFFFDa"));
  EXPECT_EQ(rt.string_atoms.at(0), empty_string());
  EXPECT_NE(rt.namespace_ids.at(p1), rt.namespace_ids.at(p2));
  EXPECT_EQ(rt.namespace_ids.at(pkg), rt.namespace_ids.at(plain));
  EXPECT_FALSE(rt.multinames.at(one).name.ns.is_set());
  EXPECT_EQ(rt.multinames.at(one).name.ns.single, rt.namespace_ids.at(pkg));
  EXPECT_EQ(rt.multinames.at(two).name.ns.count, 2u);
  const AbcMultinameEntry& t = rt.multinames.at(applied);
  EXPECT_EQ(t.base_index, vec);
  EXPECT_EQ(to_utf8(t.name.name), "Vector");
  EXPECT_EQ(t.name.ns.single, rt.multinames.at(vec).name.ns.single);

  // load() gives all methods an entry point, so the record is replaced by hand to reach the path
  // for a method without code.
  rt.methods.at(no_code) = MethodRef{MethodKind::kNoCode, no_code};
  EXPECT_EQ(invoke_method(method_record(rt, no_code), abi::kUndefined, nullptr, 0).threw, 1u);
  EXPECT_EQ(pending_message(), "Error #1001: method " + std::to_string(no_code) + " is abstract");

  // The builder's own script comes last: three scripts in ABC order.
  ASSERT_EQ(rt.scripts.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rt.scripts[i].global->cls->qualified_name, "global$" + std::to_string(i));
    EXPECT_EQ(rt.scripts[i].global->kind, ObjectKind::kGlobal);
  }
  const auto& dup = rt.script_traits.at(intern_str("Dup"));
  ASSERT_EQ(dup.size(), 2u);
  EXPECT_EQ(dup[0].script, 0u);
  EXPECT_EQ(dup[1].script, 1u);
}

TEST(AbcClasses, SlotPlacementAgreesWithTheTranslator) {
  ClassAbc a;
  // Slot ids count from 1 and slot indexes from 0, so ids 1, 2 and 3 land at 0, 1 and 2.
  const std::uint32_t base = a.define("Base", a.name("Object"),
                                      {a.slot(a.name("b1"), 1), a.slot(a.name("b2"), 2), a.slot(a.name("b3"), 3)});
  // Base fills indexes 0 to 2. Ids 4 and 5 are honoured and give 3 and 4. The id of "clash" is
  // taken by b2, "free" has none, and that of "huge" is far past the end, so these three follow in
  // declaration order at 5, 6 and 7. The table ends with 8 slots, not a million.
  const std::uint32_t sub = a.define("Sub", a.name("Base"),
                                     {a.slot(a.name("at4"), 4), a.slot(a.name("clash"), 2), a.slot(a.name("free"), 0),
                                      a.slot(a.name("at5"), 5), a.slot(a.name("huge"), 1000000)});
  const Image img = load(a);
  AsClass* b = make(base);
  AsClass* s = make(sub, b);  // a hash mismatch would end the process here
  const struct {
    const char* name;
    std::uint32_t slot;
  } cases[] = {{"b1", 0}, {"b3", 2}, {"at4", 3}, {"at5", 4}, {"clash", 5}, {"free", 6}, {"huge", 7}};
  for (const auto& c : cases) {
    ASSERT_NE(find(s, c.name), nullptr) << c.name;
    EXPECT_EQ(find(s, c.name)->slot_index, c.slot) << c.name;
  }
  EXPECT_EQ(s->instance_traits.slot_defaults.size(), 8u);
  EXPECT_EQ(trait_layout_hash(s->instance_traits), img.rt->layout_hashes.at(sub).instance);
  EXPECT_EQ(img.rt->classes.at(sub), s);
  // The record holds raw pointers as integers, so both must match the objects the class was
  // created with.
  const ClassTableRecord& rec = site_tables().class_table.at(sub);
  EXPECT_EQ(rec.class_record, reinterpret_cast<std::uint64_t>(s));
  EXPECT_EQ(rec.scope_env, reinterpret_cast<std::uint64_t>(s->scope));
}

TEST(AbcClasses, SlotDefaultsByType) {
  ClassAbc a;
  const std::uint32_t fn_method = a.another_method();
  test::TraitSpec big = a.constant(a.name("big"), 0, a.name("uint"));
  // This value is above the int range, so the default has to be stored as a double; boxing it as
  // an int would lose it.
  big.value_index = a.b.uint_const(4294967295u);
  big.value_kind = 0x04;
  test::TraitSpec text = a.slot(a.name("named"), 0, a.name("String"));
  text.value_index = a.b.string("hi");
  text.value_kind = 0x01;
  const std::uint32_t c = a.define(
      "Defaults", a.name("Object"),
      {a.constant(a.name("s"), 0, a.name("String")), a.slot(a.name("u"), 0), a.slot(a.name("i"), 0, a.name("int")),
       a.slot(a.name("n"), 0, a.name("Number")), a.slot(a.name("f"), 0, a.name("Boolean")), big, text,
       a.slot(a.name("obj"), 0, a.name("Defaults"))},
      {trait_spec(a.name("helper"), trait::function, 0, fn_method), trait_spec(a.name("placed"), trait::function, 2, fn_method)});
  load(a);
  AsClass* cls = make(c);
  const std::vector<Value>& st = cls->static_traits.slot_defaults;
  // Two functions give three static slots, because an explicit id of 2 leaves index 0 unused.
  ASSERT_EQ(st.size(), 3u);
  // "placed" takes id 2; "helper", without an id, follows it.
  for (std::size_t pos : {1u, 2u}) {
    const Value f = st[pos];
    ASSERT_TRUE(abi::is_object(f));
    EXPECT_EQ(as_object(f)->kind, ObjectKind::kFunction);
    EXPECT_EQ(as_object(f)->payload.function.method.method_index, fn_method);
    EXPECT_EQ(as_object(f)->payload.function.method.env, cls->scope);
  }
  EXPECT_EQ(st[0], abi::kUndefined);  // the gap below id 2
  EXPECT_EQ(cls->class_object->slot_count, 3u);
  const std::vector<Value>& d = cls->instance_traits.slot_defaults;
  ASSERT_EQ(d.size(), 8u);
  // Without a value in the ABC the type decides the default: null for String and class types,
  // undefined for untyped, 0 for int, NaN for Number and false for Boolean.
  EXPECT_EQ(d[0], abi::kNull);
  EXPECT_EQ(find(cls, "s")->read_only, 1);
  EXPECT_EQ(d[1], abi::kUndefined);
  EXPECT_EQ(d[2], abi::box_int(0));
  EXPECT_TRUE(std::isnan(abi::number_of(d[3])));
  EXPECT_EQ(d[4], abi::kFalse);
  EXPECT_TRUE(abi::is_double(d[5]));
  EXPECT_EQ(abi::as_double(d[5]), 4294967295.0);
  EXPECT_EQ(to_utf8(as_string(d[6])), "hi");
  EXPECT_EQ(d[7], abi::kNull);
  // One kind per slot in declaration order: String, untyped, int, Number, Boolean, uint, String,
  // class. These numbers also feed the layout hash, so changing one here means changing the
  // translator's side too.
  EXPECT_EQ(cls->instance_traits.slot_kinds,
            (std::vector<std::uint8_t>{5, 0, 1, 3, 4, 2, 5, 6}));
}

TEST(AbcClasses, AccessorsAndOverridesAcrossNamespaces) {
  ClassAbc a;
  const std::uint32_t iface_ns = a.b.ns(0x08, "game.I");
  const std::uint32_t run_in_iface = a.b.qname(iface_ns, "run");
  const std::uint32_t iface = a.define(
      "I", 0, {a.member(trait::method, run_in_iface, a.method), a.member(trait::method, a.b.qname(iface_ns, "tag"), a.method)},
      {}, 0x04);
  const std::uint32_t priv = a.b.ns(codegen::test_classes::kPrivateNs, "Sub");
  const std::uint32_t get_x = a.another_method(), set_x = a.another_method();
  const std::uint32_t base_run = a.another_method(), sub_run = a.another_method();
  const std::uint32_t x = a.name("x");
  // The setter is declared before the getter, so the second half has to join the trait the first
  // one made, not replace it.
  const std::uint32_t base = a.define("Base2", a.name("Object"),
                                      {a.member(trait::setter, x, set_x), a.member(trait::getter, x, get_x),
                                       a.member(trait::method, a.name("run"), base_run), a.slot(a.name("tag"), 0)});
  // The private slot "run" shares only its name with the method. It must neither hide the public
  // override nor take its place in the table.
  const std::uint32_t sub = a.define("Sub2", a.name("Base2"),
                                     {a.slot(a.b.qname(priv, "run"), 0), a.member(trait::method, a.name("run"), sub_run)});
  // Base2 implements I: the builder has no interface list, so it is set on the parsed record.
  Image img = load(a);
  AbcRuntime& rt = *img.rt;
  // Must happen before make(base), which reads the interface list. The cast is sound because
  // load() creates the AbcFile as a non-const object.
  const_cast<swf::AbcFile&>(*rt.abc).instances.at(base).interfaces = {rt.abc->instances.at(iface).name};
  // Made directly because an interface has a null base, and make() would pass Object.
  AsClass* i = class_of_class_object(rt_new_class(iface, abi::kNull, nullptr, 0, nullptr));
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->is_abstract, 1);
  EXPECT_EQ(i->superclass, nullptr);
  // The script's class slot holds the interface, as its initializer would leave it.
  set_property(object_value(rt.scripts.back().global), intern_str("I"), NamespaceSelector::of(NS_PUBLIC),
               object_value(i->class_object), nullptr, true);
  // Creating Base2 resolves the name "I" through the script's class slot, so the slot has to be
  // filled before this.
  AsClass* b = make(base);
  ASSERT_EQ(b->interfaces.size(), 1u);
  const NamespaceId ins = rt.namespace_ids.at(iface_ns);
  ASSERT_NE(find(b, "run", ins), nullptr);
  // The class declares "run" as public only; creating it also enters the method under the
  // interface's namespace, so calls through the interface find it.
  EXPECT_EQ(find(b, "run", ins)->method.method_index, base_run);
  // A public slot is not an interface member: its layout stays the translator's.
  EXPECT_EQ(find(b, "tag", ins), nullptr);

  const Trait* acc = find(b, "x");
  ASSERT_TRUE(acc != nullptr && acc->is_accessor());
  EXPECT_EQ(acc->method.method_index, get_x);
  EXPECT_EQ(acc->setter.method_index, set_x);

  AsClass* s = make(sub, b);
  EXPECT_EQ(find(s, "run")->method.method_index, sub_run);
  EXPECT_EQ(find(s, "run", ins)->method.method_index, sub_run);
  EXPECT_TRUE(find(s, "run", rt.namespace_ids.at(priv))->is_slot());
}

// The class declares the 88 fields last to first after one of its own; `missing` is left out.
std::uint32_t define_monster(ClassAbc& a, std::string_view missing) {
  // Reverse order makes every listed field need moving, so a layout that just followed the
  // declarations would fail. An empty `missing` equals no field name and keeps all 88.
  std::vector<test::TraitSpec> fields{a.slot(a.name("extra"), 0, a.name("int"))};
  for (auto it = abi::kMonsterFields.rbegin(); it != abi::kMonsterFields.rend(); ++it) {
    if (*it != missing) fields.push_back(a.slot(a.name(*it), 0, *it == "hp" ? a.name("Number") : 0));
  }
  return a.define("Monster", a.name("Object"), std::move(fields));
}

TEST(AbcClasses, MonsterSlotOrder) {
  {
    ClassAbc a;
    const std::uint32_t m = define_monster(a, "");
    load(a);
    AsClass* cls = make(m);
    const TraitTable& t = cls->instance_traits;
    // With the whole list present, a field's slot is its position in kMonsterFields, wherever the
    // class declares it.
    for (std::uint32_t i = 0; i < abi::kMonsterFields.size(); ++i) {
      const std::string name(abi::kMonsterFields[i]);
      EXPECT_EQ(find(cls, name.c_str())->slot_index, i) << name;
    }
    EXPECT_EQ(find(cls, "extra")->slot_index, 88u);
    EXPECT_EQ(t.slot_kinds.at(33), 3);  // hp
    EXPECT_EQ(t.slot_defaults.at(88), abi::box_int(0));
    // The map goes from declaration position to slot index: 88 fields plus "extra" give 89
    // entries.
    ASSERT_EQ(t.slot_id_map.size(), 89u);
    EXPECT_EQ(t.slot_id_map[0], 88u);   // extra was declared first
    EXPECT_EQ(t.slot_id_map[1], 87u);   // then the list's last field
  }
  {
    ClassAbc a;
    const std::uint32_t m = define_monster(a, "isDark");
    load(a);
    AsClass* cls = make(m);
    // One absent field turns the reordering off entirely: "extra" keeps slot 0 from being declared
    // first, and the map stays empty.
    EXPECT_EQ(find(cls, "extra")->slot_index, 0u);
    EXPECT_TRUE(cls->instance_traits.slot_id_map.empty());
  }
}

// One FNV-1a step: xor first, then multiply. It is written out here so that the expected hash does
// not come from the code under test.
std::uint64_t fnv_step(std::uint64_t h, std::uint8_t b) { return (h ^ b) * 0x100000001b3ull; }

TEST(AbcClasses, LayoutHashOfHandMadeTables) {
  testing::install_core_classes();
  TraitTable empty;
  EXPECT_EQ(trait_layout_hash(empty), 0x9e3779b97f4a7c15ull);

  TraitTable t;
  t.slot_defaults = {abi::kUndefined, abi::kNull};
  t.slot_kinds = {1, 6};
  trait_table_set(t, intern_str("hp"), NS_PUBLIC, Trait::slot(0, CoercionKind::kInt, false));
  trait_table_set(t, intern_str("\xC3\xA9t"), NS_PUBLIC, Trait::slot(1, CoercionKind::kClass, true));
  // The same slot under a second namespace is a second table entry. The namespace is not hashed,
  // so both entries add the same amount, hence the factor 2 below.
  trait_table_set(t, intern_str("\xC3\xA9t"), 7, Trait::slot(1, CoercionKind::kClass, true));
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  // The kinds are folded into the seed in slot order and the top bit is set before the entry
  // hashes are added.
  h = fnv_step(fnv_step(h, 1), 6) | (1ull << 63);
  // Hashes the UTF-8 bytes of the name, the slot as four bytes with the lowest first, then the
  // kind and the flag.
  const auto entry = [](std::string_view name, std::uint32_t slot, std::uint8_t kind, std::uint8_t c) {
    std::uint64_t f = 0xcbf29ce484222325ull;
    for (char ch : name) f = fnv_step(f, static_cast<std::uint8_t>(ch));
    for (int i = 0; i < 4; ++i) f = fnv_step(f, static_cast<std::uint8_t>(slot >> (8 * i)));
    return fnv_step(fnv_step(f, kind), c);
  };
  // Entry hashes are summed with wraparound, so the order in which the table yields its entries
  // does not matter.
  h += entry("hp", 0, 1, 0) + 2 * entry("\xC3\xA9t", 1, 6, 1);
  EXPECT_EQ(trait_layout_hash(t), h);
}

TEST(AbcClassesDeathTest, LayoutMismatchStopsTheProcess) {
  // The threadsafe style runs the test binary again for the child, instead of going on from a fork
  // of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Handing load() a list of its own skips the computed hashes, so class 0 expects the hash 1 and
  // creating Hero ends the process.
  EXPECT_EXIT(
      {
        ClassAbc a;
        const std::uint32_t c = a.define("Hero", a.name("Object"), {a.slot(a.name("hp"), 0, a.name("int"))});
        load(a, {}, {{0, 1}});
        make(c);
      },
      ::testing::ExitedWithCode(1), "^error: class Hero has other fields than the translated code expects\n$");
}

TEST(AbcClasses, ThrowingStaticInitializerLeavesTheClassMade) {
  ClassAbc a;
  const std::uint32_t c = a.define("Loud", a.name("Object"), {});
  const std::uint32_t cinit = a.another_method();
  Image img;
  {
    // Point the class's static initializer at a method of its own.
    img = load(a);
    // Patched after loading because the builder offers no separate initializer here; it has to be
    // in place before rt_new_class runs it.
    const_cast<swf::AbcFile&>(*img.rt->abc).classes.at(c).cinit = cinit;
    img.rt->methods.at(cinit).code = reinterpret_cast<const void*>(&throws_in_init);
  }
  const Value v = rt_new_class(c, abi::kNull, nullptr, 0, nullptr);
  EXPECT_EQ(v, abi::kExceptionMarker);
  EXPECT_EQ(pending_message(), "static init failed");
  // The class is registered before its initializer runs, so after a throw it can still be reached
  // by index, by name and through the class table.
  AsClass* cls = img.rt->classes.at(c);
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(find_class("Loud"), cls);
  EXPECT_EQ(site_tables().class_table.at(c).class_object, object_value(cls->class_object));

  // The earlier exception has been taken by now, so the message checked next can only come from
  // this call.
  EXPECT_EQ(rt_new_class(c, abi::box_int(3), nullptr, 0, nullptr), abi::kExceptionMarker);
  EXPECT_EQ(pending_message(), "Error #1103: Class cannot extend a non-class value.");
}

TEST(AbcScripts, InitializerRunsOnceAndClassesResolveFromTheCache) {
  ClassAbc a;
  const std::uint32_t init = a.another_method();
  const std::uint32_t top = a.name("Top");
  const std::uint32_t c = a.define("Resolved", a.name("Object"), {});
  // Added by hand, so this is script 0; the builder appends the one with the class slots last.
  a.b.script(init, {trait_spec(top, trait::slot, 0, 0)});
  const std::uint32_t missing = a.name("Nowhere");
  Image img = load(a, {{init, &counting_init}});
  AbcRuntime& rt = *img.rt;
  // Reset because the counter outlives the test and would be off when tests are repeated in one
  // process.
  script_runs = 0;
  const NamespaceSelector pub = NamespaceSelector::of(NS_PUBLIC);
  const Lookup first = find_script_trait(intern_str("Top"), pub);
  const Lookup second = find_script_trait(intern_str("Top"), pub);
  EXPECT_EQ(script_runs, 1);
  EXPECT_EQ(first.state, LookupState::kFound);
  // A hit gives the global object that carries the trait, not the value stored in it.
  EXPECT_EQ(first.value, object_value(rt.scripts[0].global));
  EXPECT_EQ(second.value, first.value);
  EXPECT_EQ(lookup_inside_init.state, LookupState::kFound);  // seen while running, not run again
  EXPECT_EQ(rt.scripts[0].state, ScriptState::kRun);
  EXPECT_EQ(find_script_trait(intern_str("Top"), NamespaceSelector::of(5)).state, LookupState::kNotFound);

  // The class slot of the builder's script holds the class once made.
  AsClass* cls = make(c);
  Value global = object_value(rt.scripts.back().global);
  const std::uint32_t name = img.built->abc.instances.at(c).name;
  set_property(global, intern_str("Resolved"), pub, object_value(cls->class_object), nullptr, true);
  EXPECT_EQ(*resolve_class(name), cls);
  // Overwriting the slot with an int shows where the next answer comes from: reading the slot
  // again could not give the class.
  set_property(global, intern_str("Resolved"), pub, abi::box_int(1), nullptr, true);
  EXPECT_EQ(*resolve_class(name), cls);  // cached: no second lookup
  EXPECT_EQ(*resolve_class(top), nullptr);  // no class there, not cached
  // A miss must stay out of the cache, since a class may be stored under that name later.
  EXPECT_FALSE(rt.class_cache.at(top).resolved);
  EXPECT_EQ(*resolve_class(0), nullptr);
  // An unknown name is an error, unlike index 0 or a name that holds no class, which give a null
  // class without an exception.
  EXPECT_FALSE(resolve_class(missing).has_value());
  EXPECT_EQ(pending_message(), "Error #1065: Variable Nowhere is not defined.");
}

TEST(AbcScripts, DamagedInputGivesErrorsOrNoClass) {
  ClassAbc a;
  // The three entries that follow refer to each other by position: they become vec + 1, vec + 2
  // and vec + 3. Adding another multiname in between would break the cycles this test is about.
  const std::uint32_t vec = a.b.qname(a.b.ns(0x16, "__AS3__.vec"), "Vector");
  // Two type applications, each the other's parameter, and one that applies itself.
  const std::uint32_t first = a.b.multiname_raw(0x1D, {vec, 1, vec + 2});
  const std::uint32_t second = a.b.multiname_raw(0x1D, {vec, 1, first});
  const std::uint32_t self = a.b.multiname_raw(0x1D, {vec, 1, vec + 3});
  load(a);
  // Following the parameters must come to an end despite the cycles, and the result falls back to
  // the plain Vector class.
  for (std::uint32_t m : {first, second, self}) {
    const Result<AsClass*> r = resolve_class(m);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, builtin_classes().vector);
  }
  EXPECT_EQ(rt_new_class(999, abi::kNull, nullptr, 0, nullptr), abi::kExceptionMarker);
  EXPECT_EQ(pending_message(), "class index 999 is not a class of the ABC");
  // An unknown method or handler index still gives a usable catch object, with no slots and no
  // exception.
  EXPECT_EQ(as_object(rt_new_catch(12345, 7))->slot_count, 0u);
}

TEST(AbcScripts, ActivationAndCatchClassesAreReused) {
  ClassAbc a;
  const std::uint32_t m = a.another_method();
  test::BodySpec body;
  body.method = m;
  body.code = {test::op::returnvoid};
  body.traits = {a.slot(a.name("local"), 0, a.name("int"))};
  // The first handler names its variable and so gets a slot; the second has name index 0 and gets
  // none.
  body.exceptions = {{0, 1, 1, 0, a.name("e")}, {0, 1, 1, 0, 0}};
  a.b.body(body);
  // This method has no body at all, and its activation must still be created, with no slots.
  const std::uint32_t bare = a.another_method();
  load(a);

  const Value act1 = rt_new_activation(m);
  const Value act2 = rt_new_activation(m);
  // Each call makes a new object, but the class behind it is built once per method and shared.
  EXPECT_NE(act1, act2);
  EXPECT_EQ(as_object(act1)->cls, as_object(act2)->cls);
  EXPECT_EQ(as_object(act1)->kind, ObjectKind::kActivation);
  ASSERT_EQ(as_object(act1)->slot_count, 1u);
  EXPECT_EQ(as_object(act1)->slots[0], abi::box_int(0));
  EXPECT_EQ(as_object(act1)->cls->qualified_name, "activation");
  EXPECT_EQ(as_object(rt_new_activation(bare))->slot_count, 0u);

  const Value named = rt_new_catch(m, 0);
  ASSERT_EQ(as_object(named)->slot_count, 1u);
  EXPECT_EQ(as_object(named)->slots[0], abi::kUndefined);
  // Catch classes are shared in the same way for repeated use of one handler.
  EXPECT_EQ(as_object(rt_new_catch(m, 0))->cls, as_object(named)->cls);
  EXPECT_EQ(as_object(rt_new_catch(m, 1))->slot_count, 0u);
  EXPECT_EQ(as_object(named)->cls->qualified_name, "catch");
}

}  // namespace
}  // namespace orv::object
