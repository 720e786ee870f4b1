// Property, scope-search, super and slot entries over the small ABC runtime.

#include <gtest/gtest.h>

#include "runtime/object/abc_runtime.h"
#include "runtime/object/classes.h"
#include "runtime/object/imports.h"
#include "runtime/object/imports_fixture.h"
#include "runtime/object/object.h"

namespace orv::object {
namespace {

using namespace imports;
using testing::kNameLate;
using testing::kNameP;
using testing::kNameRun;
using testing::kNameTop;
using testing::take_message;
using testing::text;
using testing::text_of;

// Counts runs of base_constructor across the whole process, so a test sets it to 0 just before the
// constructions it wants to count.
int base_constructed = 0;
// Answers "base1" for exactly one argument and "base" otherwise, so a caller can tell from the
// text alone that its argument count arrived.
NativeResult base_run(Value, const Value*, std::uint64_t argc) { return native_value(text(argc == 1 ? "base1" : "base")); }
NativeResult derived_run(Value, const Value*, std::uint64_t) { return native_value(text("derived")); }
NativeResult base_constructor(Value, const Value*, std::uint64_t) {
  ++base_constructed;
  return native_value(abi::kUndefined);
}

MethodRef native(abi::NativeFn fn) {
  MethodRef m;
  m.kind = MethodKind::kNative;
  m.code = reinterpret_cast<const void*>(fn);
  m.native_name = "run";
  m.native_name_length = 3;
  return m;
}

// Each test gets a fresh Base and Derived pair, and instance() makes Derived objects from it.
// Derived is also added to the runtime's class list, since the super entries take a class by its
// position there.
class ImportProps : public ::testing::Test {
 protected:
  AsClass* base = nullptr;
  AsClass* derived = nullptr;
  Word derived_index = 0;

  // Base { p: int = 7 (slot 0); run() } and Derived overriding run, as ABC class derived_index.
  void SetUp() override {
    testing::load_imports_abc();
    base = new_class(intern_str("Base"), "Base", builtin_classes().object);
    // The defaults and the kinds are parallel lists: position 0 in both describes p, and the slot
    // trait for p points at that same 0.
    base->instance_traits.slot_defaults.push_back(abi::box_int(7));
    base->instance_traits.slot_kinds.push_back(static_cast<std::uint8_t>(abi::CoercionKind::kInt));
    trait_table_set(base->instance_traits, intern_str("p"), NS_PUBLIC, Trait::slot(0, abi::CoercionKind::kInt, false));
    trait_table_set(base->instance_traits, intern_str("run"), NS_PUBLIC, Trait::of_method(native(&base_run)));
    base->native_constructor = &base_constructor;
    // Derived is made after Base has its slots and traits, because instance() copies Derived's own
    // slot defaults and the tests expect to read Base's 7 from them.
    derived = new_class(intern_str("Derived"), "Derived", base);
    base->has_class_index = derived->has_class_index = true;  // ABC classes, not host classes
    trait_table_set(derived->instance_traits, intern_str("run"), NS_PUBLIC, Trait::of_method(native(&derived_run)));
    AbcRuntime* rt = current_abc_runtime();
    // Taken before the push, so with n classes in the list it is n, the position Derived is about
    // to get.
    derived_index = rt->classes.size();
    rt->classes.push_back(derived);
  }

  Value instance() const { return object_value(new_object(derived, derived->instance_traits.slot_defaults, ObjectKind::kPlain)); }
};

// Walks p through the values 7, 2, 4 and 5 by way of the different access entries, so the later
// reads depend on the writes before them; then checks how the same entries report failures.
TEST_F(ImportProps, AccessByMultinameThroughTheSiteCache) {
  const Value o = instance();
  EXPECT_EQ(rt_get_property(o, kNameP, 0), abi::box_int(7));
  EXPECT_EQ(site_tables().property_caches[0].key, reinterpret_cast<std::uint64_t>(derived));
  EXPECT_EQ(rt_set_property(o, kNameP, abi::box_number(2.9), 0), abi::kUndefined);
  EXPECT_EQ(rt_get_property(o, kNameP, 0), abi::box_int(2));
  // A site no table holds goes uncached.
  EXPECT_EQ(rt_init_property(o, kNameP, abi::box_int(4), 1u << 30), abi::kUndefined);
  // kNameLate takes its name from the next argument, so this finds the same slot by the text "p".
  EXPECT_EQ(rt_get_property_by_value(o, kNameLate, text("p")), abi::box_int(4));
  EXPECT_EQ(rt_set_property_by_value(o, kNameLate, text("p"), abi::box_int(5)), abi::kUndefined);
  EXPECT_EQ(rt_get_property(o, kNameP, 2), abi::box_int(5));
  EXPECT_EQ(text_of(rt_call_property(o, kNameRun, 0, 0, 3)), "derived");
  EXPECT_EQ(text_of(rt_call_property_by_value(o, kNameLate, text("run"), 0, 0)), "derived");

  // Errors of the operations pass through as the marker.
  EXPECT_EQ(rt_set_property(o, kNameTop, abi::kNull, 4), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "Error #1056: Cannot create property Top on Derived.");
  EXPECT_EQ(rt_get_property(abi::kNull, kNameP, 5), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "Error #1009: Cannot access a property or method of a null object reference (p)");
  // p still holds 5 from the by-value write, which is the value the message shows.
  EXPECT_EQ(rt_construct_property(o, kNameP, 0, 0, 6), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "Error #1007: Instantiation attempted on a non-constructor (5).");
  // Indices beyond the module's tables, or a late name where a fixed one is needed (at a fresh site:
  // a site that holds the receiver's class answers without reading its name).
  EXPECT_EQ(rt_get_property(o, 77, 7), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "property multiname index 77 is out of range");
  EXPECT_EQ(rt_get_property(o, kNameLate, 7), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "property multiname index 3 is out of range");
  // Unlike the reads above, a delete with a bad index answers false, not the exception marker.
  EXPECT_EQ(rt_delete_property(o, 77), abi::kFalse);
}

TEST_F(ImportProps, DeleteByValue) {
  AsObject* a = testing::new_array(2);
  a->payload.array.data[1] = abi::box_int(9);
  set_dynamic_property(a, intern_str("x"), abi::kTrue);
  const Value av = object_value(a);
  // Deleting element 1 leaves undefined in its place and the length at 2, so later elements would
  // not shift.
  EXPECT_EQ(rt_delete_property_by_value(av, 0, abi::box_int(1)), abi::kTrue);
  EXPECT_EQ(a->payload.array.data[1], abi::kUndefined);
  EXPECT_EQ(a->payload.array.length, 2u);
  EXPECT_EQ(rt_delete_property_by_value(av, 0, abi::box_number(40.0)), abi::kTrue);  // beyond the length
  EXPECT_EQ(rt_delete_property_by_value(av, 0, text("x")), abi::kTrue);
  // The first delete removed the name, so the second finds nothing and answers false. p goes the
  // same way below: false while absent, true once it has been set.
  EXPECT_EQ(rt_delete_property_by_value(av, 0, text("x")), abi::kFalse);
  EXPECT_EQ(rt_delete_property(av, kNameP), abi::kFalse);
  set_dynamic_property(a, intern_str("p"), abi::kTrue);
  EXPECT_EQ(rt_delete_property(av, kNameP), abi::kTrue);
}

// The search begins at the superclass of the class at derived_index, not at the receiver's class.
// That is why a Derived object answers "base" here though its own run gives "derived".
TEST_F(ImportProps, SuperAccessStartsAboveTheRunningClass) {
  const Value o = instance();
  EXPECT_EQ(text_of(rt_call_super(o, derived_index, kNameRun, 0, 0)), "base");
  const Value one = abi::box_int(1);
  EXPECT_EQ(text_of(rt_call_super(o, derived_index, kNameRun, 1, reinterpret_cast<Word>(&one))), "base1");
  EXPECT_EQ(rt_get_super(o, derived_index, kNameP), abi::box_int(7));
  EXPECT_EQ(rt_set_super(o, derived_index, kNameP, abi::box_number(3.5)), abi::kUndefined);
  EXPECT_EQ(rt_get_property(o, kNameP, 0), abi::box_int(3));
  // A name the superclass lacks falls back to the receiver's own property for reads.
  EXPECT_EQ(rt_get_super(o, derived_index, kNameTop), abi::kUndefined);

  struct Case { Word class_index, name; const char* message; };
  // Base has no Top, a late name has no text and shows as <runtime>, and derived_index + 50 lies
  // past the end of the class list. All three calls end in the same error, with no fallback to the
  // receiver as for reads.
  const Case missing[] = {
      {derived_index, kNameTop, "Error #1070: Method Top not found on super."},
      {derived_index, kNameLate, "Error #1070: Method <runtime> not found on super."},
      {derived_index + 50, kNameRun, "Error #1070: Method run not found on super."},
  };
  for (const Case& c : missing) {
    EXPECT_EQ(rt_call_super(o, c.class_index, c.name, 0, 0), abi::kExceptionMarker);
    EXPECT_EQ(take_message(), c.message);
  }

  base_constructed = 0;
  EXPECT_EQ(rt_construct_super(o, derived_index, 0, 0), abi::kUndefined);
  EXPECT_EQ(base_constructed, 1);
  // Base lands right behind Derived, so derived_index + 1 makes Base the running class. The count
  // staying at 1 shows that Base's own constructor is not run for it.
  current_abc_runtime()->classes.push_back(base);
  EXPECT_EQ(rt_construct_super(o, derived_index + 1, 0, 0), abi::kUndefined);  // none above Base: no error
  EXPECT_EQ(base_constructed, 1);
}

TEST_F(ImportProps, CallsAndConstructionOfValues) {
  const Value o = instance();
  const Value run = rt_get_property(o, kNameRun, 0);  // a method closure bound to o
  const Value one = abi::box_int(1);
  EXPECT_EQ(text_of(rt_call(run, abi::kNull, 1, reinterpret_cast<Word>(&one))), "derived");
  EXPECT_EQ(rt_call(one, abi::kNull, 0, 0), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "Error #1006: value is not a function (1).");

  make_class_object(derived);
  const Value cls = object_value(derived->class_object);
  base_constructed = 0;
  const Value made = rt_construct(cls, 0, 0);
  ASSERT_TRUE(abi::is_object(made));
  EXPECT_EQ(as_object(made)->cls, derived);
  // Derived has no native constructor set on it, so constructing one runs Base's, once.
  EXPECT_EQ(base_constructed, 1);
  AsObject* holder = new_object(builtin_classes().object, {}, ObjectKind::kPlain);
  set_dynamic_property(holder, intern_str("Top"), cls);
  EXPECT_EQ(as_object(rt_construct_property(object_value(holder), kNameTop, 0, 0, 7))->cls, derived);
  EXPECT_EQ(as_object(rt_construct_property_by_value(object_value(holder), kNameLate, text("Top"), 0, 0))->cls,
            derived);
  EXPECT_EQ(base_constructed, 3);
}

TEST_F(ImportProps, SlotsByOneBasedId) {
  AsClass* c = new_class(intern_str("Three"), "Three", builtin_classes().object);
  for (int i = 0; i < 3; ++i) {
    c->instance_traits.slot_defaults.push_back(abi::box_int(10 * i));
    c->instance_traits.slot_kinds.push_back(static_cast<std::uint8_t>(i == 2 ? abi::CoercionKind::kInt : abi::CoercionKind::kAny));
  }
  // Entry id - 1 gives the slot: id 1 goes to slot 2 and reads 20, id 3 goes to slot 1 and reads
  // 10.
  c->instance_traits.slot_id_map = {2, 0, 1};
  c->static_traits.slot_defaults = {abi::box_int(100), abi::box_int(101)};
  c->static_traits.slot_kinds = {0, 0};
  make_class_object(c);
  const Value o = object_value(new_object(c, c->instance_traits.slot_defaults, ObjectKind::kPlain));

  EXPECT_EQ(rt_get_slot(o, 1), abi::box_int(20));  // remapped
  EXPECT_EQ(rt_get_slot(o, 3), abi::box_int(10));
  EXPECT_EQ(rt_set_slot(o, 1, abi::box_number(-4.5)), abi::kUndefined);  // the int slot coerces
  EXPECT_EQ(rt_get_slot(o, 1), abi::box_int(-4));
  // Writes and reads differ past the end: this write is ignored without an error, while reading id
  // 4 below throws.
  EXPECT_EQ(rt_set_slot(o, 9, abi::box_int(1)), abi::kUndefined);  // beyond the count: dropped
  EXPECT_EQ(rt_get_slot(object_value(c->class_object), 2), abi::box_int(101));  // class objects: id - 1

  struct Case { Value object; Word id; const char* message; };
  // Ids are valid from 1 to the slot count. 0 and ~0ull check both ends of the range, since
  // subtracting 1 from 0 would wrap to the largest index.
  const Case errors[] = {
      {o, 0, "Error #1065: slot out of range"},
      {o, 4, "Error #1065: slot out of range"},
      {o, ~0ull, "Error #1065: slot out of range"},
      {object_value(c->class_object), 3, "Error #1065: slot out of range"},
      {abi::kNull, 1, "Error #1009: Cannot access a property or method of a null object reference."},
      {abi::box_int(1), 1, "Error #1009: Cannot access a property or method of a null object reference."},
  };
  for (const Case& e : errors) {
    EXPECT_EQ(rt_get_slot(e.object, e.id), abi::kExceptionMarker);
    EXPECT_EQ(take_message(), e.message);
  }
  EXPECT_EQ(rt_set_slot(abi::kUndefined, 1, abi::kNull), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "Error #1009: Cannot access a property or method of a null object reference.");
}

TEST_F(ImportProps, ScopeSearchAndCapturedScopes) {
  const Value o = instance();
  const Value outer = text("outer");
  // The nodes link from inner to outer, n2 to n1 to n0, and captured scopes are numbered from the
  // outermost: 0 is the text in n0, 2 the value in n2, and 3 is past the end.
  AsObject* n0 = new_scope_node(outer, nullptr, false);
  AsObject* n1 = new_scope_node(abi::box_int(1), n0, false);
  AsObject* n2 = new_scope_node(abi::box_int(2), n1, false);
  const Word node = object_value(n2);
  EXPECT_EQ(rt_capture_scope(node, 0), outer);
  EXPECT_EQ(rt_capture_scope(node, 2), abi::box_int(2));
  EXPECT_EQ(rt_capture_scope(node, 3), abi::kUndefined);
  EXPECT_EQ(rt_capture_scope(abi::kNull, 0), abi::kUndefined);
  EXPECT_EQ(rt_get_global_scope(0, 0, node), outer);

  // o sits above an int that has no p or run, so the search has to land on o.
  const Value stack[] = {abi::box_int(0), o};
  const Word sp = reinterpret_cast<Word>(stack);
  EXPECT_EQ(rt_find_property(sp, 2, node, kNameP, 1, 0), o);
  EXPECT_EQ(rt_find_property_by_value(sp, 2, node, kNameLate, text("run"), 1), o);
  // The fifth argument asks for a strict search: with 1 a name found nowhere throws, with 0 the
  // outermost captured scope comes back.
  EXPECT_EQ(rt_find_property(sp, 2, node, kNameTop, 1, 1), abi::kExceptionMarker);
  EXPECT_EQ(take_message(), "Error #1065: Variable Top is not defined.");
  EXPECT_EQ(rt_find_property(sp, 2, node, kNameTop, 0, 1), outer);  // not strict: the base scope
  EXPECT_EQ(rt_get_lex(sp, 2, node, kNameP, 2), abi::box_int(7));
  AsObject* global = builtin_classes().global_object;
  set_dynamic_property(global, intern_str("Top"), abi::box_int(44));
  EXPECT_EQ(rt_get_lex(sp, 2, node, kNameTop, 3), abi::box_int(44));
  // The global object is shared beyond this test, so Top is removed again; left there, it would
  // answer later searches for that name.
  global->dynamic->erase(intern_str("Top"));
}

}  // namespace
}  // namespace orv::object
