/*
 * Checks how traits are found by name and namespace, what a new class takes from its superclass,
 * and how classes relate to their class objects, the name registry and message texts. Each test
 * installs the core classes first, which does its work once per process, and then builds classes
 * of its own. Those classes join shared process state, so tests look at the newest entry or at
 * their own names and not at totals.
 */
#include "runtime/object/classes.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/object/conv.h"
#include "runtime/object/core_classes_fixture.h"
#include "runtime/object/traits.h"

namespace orv::object {
namespace {

using abi::CoercionKind;

// The index serves as a label here: lookups only return it, so no slot storage has to exist behind
// it.
Trait slot(std::uint32_t i) { return Trait::slot(i, CoercionKind::kAny, false); }

TEST(TraitTable, NamespaceSetOrderDecides) {
  testing::install_core_classes();
  TraitTable t;
  const AsString* x = intern_str("x");
  trait_table_set(t, x, NS_PUBLIC, slot(10));
  trait_table_set(t, x, NS_AS3, slot(11));
  trait_table_set(t, x, NS_PUBLIC, slot(12));  // replaces, keeps one entry
  ASSERT_EQ(t.traits.at(x).size(), 2u);

  // Both sets hold the same two namespaces in opposite order, so the slot found, 12 or 11, shows
  // which was tried first.
  const NamespaceId pub_as3[] = {NS_PUBLIC, NS_AS3};
  const NamespaceId as3_pub[] = {NS_AS3, NS_PUBLIC};
  // Nothing is stored under 7, so the search must pass over it and go on to AS3.
  const NamespaceId other_as3[] = {7, NS_AS3};
  const NamespaceId only_other[] = {7, 8};
  struct Case {
    NamespaceSelector ns;
    int slot;  // -1: not found
  } cases[] = {
      {NamespaceSelector::of(NS_PUBLIC), 12},        {NamespaceSelector::of(NS_AS3), 11},
      {NamespaceSelector::of(5), -1},                {NamespaceSelector::of_set(pub_as3), 12},
      {NamespaceSelector::of_set(as3_pub), 11},      {NamespaceSelector::of_set(other_as3), 11},
      {NamespaceSelector::of_set(only_other), -1},   {NamespaceSelector::of_set(std::span<const NamespaceId>()), -1},
  };
  // The first namespace of the set that has an entry for the name decides. An empty set finds
  // nothing; it does not fall back to public.
  for (const Case& c : cases) {
    const Trait found = trait_table_find(t, x, c.ns);
    if (c.slot < 0) {
      EXPECT_FALSE(found.found());
    } else {
      // Asserted, because the slot index below has a meaning only for a slot trait.
      ASSERT_TRUE(found.is_slot());
      EXPECT_EQ(found.slot_index, static_cast<std::uint32_t>(c.slot));
    }
  }
  EXPECT_FALSE(trait_table_find(t, intern_str("y"), NamespaceSelector::of(NS_PUBLIC)).found());
  // A table without any names must answer not found as well.
  EXPECT_FALSE(trait_table_find(TraitTable{}, x, NamespaceSelector::of(NS_PUBLIC)).found());
}

TEST(Classes, SubclassCopiesInstanceSideOnly) {
  testing::install_core_classes();
  AsClass* base = new_class(intern_str("Base"), "t::Base", builtin_classes().object);
  // Three defaults with three kinds at the same indexes; the subclass must receive both lists
  // whole.
  base->instance_traits.slot_defaults = {abi::box_int(1), abi::kNull, abi::kTrue};
  base->instance_traits.slot_kinds = {1, 6, 4};
  trait_table_set(base->instance_traits, intern_str("a"), NS_PUBLIC, slot(0));
  trait_table_set(base->instance_traits, intern_str("m"), NS_PUBLIC, Trait::of_method({}));
  trait_table_set(base->static_traits, intern_str("s"), NS_PUBLIC, slot(0));
  base->static_traits.slot_defaults = {abi::box_int(9)};
  AsClass* iface = new_class(intern_str("I"), "t::I", nullptr);
  base->interfaces = {iface};

  // The copy is taken at this call, so the base's traits, defaults and interfaces have to be
  // complete before it.
  AsClass* sub = new_class(intern_str("Sub"), "t::Sub", base);
  EXPECT_EQ(sub->instance_traits.slot_defaults, base->instance_traits.slot_defaults);
  EXPECT_EQ(sub->instance_traits.slot_kinds, base->instance_traits.slot_kinds);
  EXPECT_TRUE(trait_table_find(sub->instance_traits, intern_str("a"), NamespaceSelector::of(NS_PUBLIC)).is_slot());
  EXPECT_TRUE(trait_table_find(sub->instance_traits, intern_str("m"), NamespaceSelector::of(NS_PUBLIC)).is_method());
  // Static members stay with the class that declares them; a lookup in the subclass's static table
  // does not reach the base.
  EXPECT_FALSE(trait_table_find(sub->static_traits, intern_str("s"), NamespaceSelector::of(NS_PUBLIC)).found());
  EXPECT_TRUE(sub->static_traits.slot_defaults.empty());
  EXPECT_EQ(sub->interfaces, std::vector<AsClass*>{iface});

  // The copy is independent both ways.
  trait_table_set(sub->instance_traits, intern_str("b"), NS_PUBLIC, slot(3));
  // Replaces the copied entry for a, whose index in the base must stay 0.
  trait_table_set(sub->instance_traits, intern_str("a"), NS_PUBLIC, slot(5));
  sub->instance_traits.slot_defaults.push_back(abi::kUndefined);
  EXPECT_FALSE(trait_table_find(base->instance_traits, intern_str("b"), NamespaceSelector::of(NS_PUBLIC)).found());
  EXPECT_EQ(trait_table_find(base->instance_traits, intern_str("a"), NamespaceSelector::of(NS_PUBLIC)).slot_index, 0u);
  EXPECT_EQ(base->instance_traits.slot_defaults.size(), 3u);

  // With no superclass there is nothing to copy, which shows the starting state: no slots, sealed
  // and no constructor.
  AsClass* root = new_class(intern_str("Root"), "Root", nullptr);
  EXPECT_TRUE(root->instance_traits.slot_defaults.empty());
  EXPECT_EQ(root->sealed, 1);
  EXPECT_EQ(root->constructor.kind, MethodKind::kNone);
}

TEST(Classes, ClassObjectRegistryAndList) {
  testing::install_core_classes();
  AsClass* a = new_class(intern_str("Dup"), "t::Dup", nullptr);
  // Set before the class object is made, because that object takes its slot count and first values
  // from the static defaults.
  a->static_traits.slot_defaults = {abi::box_int(4), abi::kNull};
  AsObject* co = make_class_object(a);
  EXPECT_EQ(a->class_object, co);
  EXPECT_EQ(co->kind, ObjectKind::kClassObject);
  EXPECT_EQ(co->cls, builtin_classes().class_class);
  ASSERT_EQ(co->slot_count, 2u);
  EXPECT_EQ(co->slots[0], abi::box_int(4));
  // The way back from a class object to its class; a value that is not a class object gives null,
  // not an error.
  EXPECT_EQ(class_of_class_object(object_value(co)), a);
  EXPECT_EQ(class_of_class_object(abi::box_int(1)), nullptr);

  AsClass* b = new_class(intern_str("Dup"), "t::Dup", nullptr);
  register_class("t::Dup", a);
  register_class("t::Dup", b);
  // Registering a name again replaces the earlier class, so the later one is found although the
  // first still exists.
  EXPECT_EQ(find_class("t::Dup"), b);
  EXPECT_EQ(find_class("t::Missing"), nullptr);
  EXPECT_EQ(class_list().back(), b);
}

}  // namespace
}  // namespace orv::object

namespace orv::object {
namespace {

TEST(Classes, TextInMessagesNamesTheClass) {
  testing::install_core_classes();
  // The short and qualified names differ, so the texts below show that messages use the qualified
  // one.
  AsClass* c = new_class(intern_str("Foo"), "a.b::Foo", builtin_classes().object);
  AsClass* bare = new_class(intern_str("Bar"), "Bar", builtin_classes().object);
  EXPECT_EQ(value_to_text(object_value(new_object(c, {}, ObjectKind::kPlain))), "[object a.b::Foo]");
  EXPECT_EQ(value_to_text(object_value(new_object(bare, {}, ObjectKind::kPlain))), "[object Bar]");
  EXPECT_EQ(value_to_text(object_value(make_class_object(c))), "[class a.b::Foo]");
  // An object may have no class at all; its text then shows a question mark in place of the name.
  EXPECT_EQ(value_to_text(object_value(new_object(nullptr, {}, ObjectKind::kPlain))), "[object ?]");
}

}  // namespace
}  // namespace orv::object
