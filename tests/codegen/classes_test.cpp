/*
 * Checks how build_class_layouts gives slots their positions, merges inherited members, finds the
 * native base and cuts superclass chains, and how layout_hash_pairs condenses each layout into an
 * instance and a static hash. Each test describes classes through ClassAbc, builds them and looks
 * at the result by class index. The expected hashes come from expected_hash, which takes the slot
 * kinds and named entries written out by hand. Classes may name a superclass that is defined
 * later, since names are resolved only after the whole ABC has been built.
 */
#include "codegen/classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "abi/layout_hash.h"
#include "class_abc.h"

namespace orv::codegen {
namespace {

using test_classes::ClassAbc;
namespace trait = test_classes::trait;

// The hash formula written out again, so a fault in the shared code cannot hide in both sides.
struct SlotEntry {
  // There is no namespace here: one name visible in two namespaces gives two equal entries.
  std::string_view name;
  std::uint32_t slot;
  std::uint8_t kind;
  std::uint8_t is_const;
};

// One step of 64-bit FNV-1a: xor with the byte first, then multiply, with the product wrapping at
// 64 bits.
std::uint64_t fnv_step(std::uint64_t h, std::uint8_t b) { return (h ^ b) * 0x100000001b3ull; }

std::uint64_t expected_hash(const std::vector<std::uint8_t>& kinds, const std::vector<SlotEntry>& entries) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  if (!kinds.empty()) {
    // The kinds are chained, so their order counts, and a gap takes part as kind 0 although it has
    // no entry.
    for (std::uint8_t k : kinds) h = fnv_step(h, k);
    // Sets the top bit after the kinds and before the entries are added, so the finished sum may
    // still have it clear.
    h |= 0x8000000000000000ull;
  }
  for (const SlotEntry& e : entries) {
    // Every entry starts afresh from the FNV offset basis, so its hash does not depend on its
    // neighbours.
    std::uint64_t f = 0xcbf29ce484222325ull;
    for (char c : e.name) f = fnv_step(f, static_cast<std::uint8_t>(c));
    // The slot number goes in as four bytes, lowest first, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) f = fnv_step(f, static_cast<std::uint8_t>(e.slot >> (8 * i)));
    f = fnv_step(fnv_step(f, e.kind), e.is_const);
    // Entry hashes are summed with wraparound, so the order of the entries does not matter but a
    // repeated entry counts twice. An xor would cancel such a pair.
    h += f;
  }
  return h;
}

// What expected_hash returns without kinds and entries: the bare seed.
constexpr std::uint64_t kEmptySide = 0x9e3779b97f4a7c15ull;
constexpr std::uint8_t kAny = 0, kInt = 1, kNumber = 3, kBoolean = 4, kString = 5, kClass = 6;

struct HashCase {
  const char* what;
  // Defines the classes and returns the one whose pair is checked.
  std::function<std::uint32_t(ClassAbc&)> define;
  // A value of 0 stands for a side that is not compared; a side with no slots has kEmptySide
  // instead.
  std::uint64_t instance, statics;
};

const std::vector<HashCase>& hash_cases() {
  static const std::vector<HashCase> cases = {
      {"sprite subclass: own slots from 0",
       [](ClassAbc& a) {
         // Both ids are 0, so the slots follow declaration order: hp gets 0 and label 1. Slots of
         // the native superclass are not counted.
         return a.define("Hero", a.qname("flash.display", "Sprite"),
                         {a.slot(a.name("hp"), 0, a.name("int")), a.slot(a.name("label"), 0, a.name("String"))});
       },
       expected_hash({kInt, kString}, {{"hp", 0, kInt, 0}, {"label", 1, kString, 0}}), kEmptySide},
      {"error subclass: instance not compared, statics are",
       [](ClassAbc& a) {
         // The constant's id 1 becomes slot 0, as ids count from 1 and slots from 0.
         return a.define("Oops", a.name("Error"), {a.slot(a.name("code"), 0, a.name("int"))},
                         {a.constant(a.name("LIMIT"), 1, a.name("Number"))});
       },
       0, expected_hash({kNumber}, {{"LIMIT", 0, kNumber, 1}})},
      {"untyped, class-typed, const and function slots",
       [](ClassAbc& a) {
         // The name is fetched before the class exists so that slot b can have the class's own
         // type, which hashes as kClass. The function trait on the static side counts as an
         // untyped constant.
         const std::uint32_t thing = a.name("Thing");
         return a.define(
             "Thing", a.name("Object"),
             {a.slot(a.name("a"), 1), a.slot(a.name("b"), 2, thing), a.constant(a.name("c"), 3, a.name("Boolean"))},
             {test_classes::trait_spec(a.name("helper"), trait::function, 1, a.method)});
       },
       expected_hash({kAny, kClass, kBoolean}, {{"a", 0, kAny, 0}, {"b", 1, kClass, 0}, {"c", 2, kBoolean, 1}}),
       expected_hash({kAny}, {{"helper", 0, kAny, 1}})},
      {"subclass: inherited id clashes, a gap above the inherited slots",
       [](ClassAbc& a) {
         a.define("Base", a.name("Object"),
                  {a.slot(a.name("p"), 1, a.name("int")), a.slot(a.name("q"), 2, a.name("Number"))});
         // Base holds slots 0 and 1. The id 2 of r means slot 1, which is taken, so r waits; t has
         // no id and waits too. The id 4 of u gives slot 3 and leaves slot 2 as a gap. The waiting
         // ones then follow in declaration order, r at 4 and t at 5.
         return a.define(
             "Sub", a.name("Base"),
             {a.slot(a.name("r"), 2, a.name("int")), a.slot(a.name("t"), 0), a.slot(a.name("u"), 4, a.name("String"))});
       },
       expected_hash(
           {kInt, kNumber, kAny, kString, kInt, kAny},
           {{"p", 0, kInt, 0}, {"q", 1, kNumber, 0}, {"u", 3, kString, 0}, {"r", 4, kInt, 0}, {"t", 5, kAny, 0}}),
       kEmptySide},
      {"two traits with one slot id: the second moves to the end",
       [](ClassAbc& a) {
         return a.define("Twice", a.name("Object"),
                         {a.slot(a.name("a"), 1, a.name("int")), a.slot(a.name("b"), 1, a.name("String"))});
       },
       expected_hash({kInt, kString}, {{"a", 0, kInt, 0}, {"b", 1, kString, 0}}), kEmptySide},
      {"a gap is a slot of kind 0",
       [](ClassAbc& a) {
         // Ids 1 and 3 give slots 0 and 2, slot 1 stays empty, and c goes after the highest slot
         // in use, at 3.
         return a.define("Gap", a.name("Object"),
                         {a.slot(a.name("a"), 1), a.slot(a.name("b"), 3, a.name("int")), a.slot(a.name("c"), 0)});
       },
       expected_hash({kAny, kAny, kInt, kAny}, {{"a", 0, kAny, 0}, {"b", 2, kInt, 0}, {"c", 3, kAny, 0}}), kEmptySide},
      {"slot ids beyond the trait count are set aside",
       [](ClassAbc& a) {
         // With two instance traits, the id of a is far out of range; honouring it would need
         // about a billion slots. So b takes slot 1, slot 0 is a gap and a is appended at 2. On
         // the static side id 3 is also above the count of two, so s and t simply get 0 and 1.
         return a.define("Huge", a.name("Object"),
                         {a.slot(a.name("a"), (1u << 30) - 1, a.name("int")), a.slot(a.name("b"), 2, a.name("Number"))},
                         {a.slot(a.name("s"), 3), a.slot(a.name("t"), 0, a.name("int"))});
       },
       expected_hash({kAny, kNumber, kInt}, {{"b", 1, kNumber, 0}, {"a", 2, kInt, 0}}),
       expected_hash({kAny, kInt}, {{"s", 0, kAny, 0}, {"t", 1, kInt, 0}})},
      {"protected slot visible under the subclass's protected namespace too",
       [](ClassAbc& a) {
         const std::uint32_t base_ns = a.b.ns(test_classes::kProtectedNs, "Base");
         const std::uint32_t sub_ns = a.b.ns(test_classes::kProtectedNs, "Sub");
         a.define("Base", a.name("Object"), {a.slot(a.b.qname(base_ns, "secret"), 0, a.name("int"))}, {}, 0x08,
                  base_ns);
         // Sub declares nothing, yet its side lists secret twice for the same slot 0, once for
         // each protected namespace. The kinds hold that slot only once.
         return a.define("Sub", a.name("Base"), {}, {}, 0x08, sub_ns);
       },
       expected_hash({kInt}, {{"secret", 0, kInt, 0}, {"secret", 0, kInt, 0}}), kEmptySide},
      {"superclass cycle: laid out once, not compared",
       [](ClassAbc& a) {
         a.define("A", a.name("B"), {a.slot(a.name("x"), 0)});
         return a.define("B", a.name("A"), {a.slot(a.name("y"), 0)});
       },
       0, kEmptySide},
      {"slot types through a namespace set, a private namespace and a type application",
       [](ClassAbc& a) {
         // The set lists another namespace before the public one, and int is still found through
         // it. The same name in a private namespace is not the built-in type and counts as a
         // class, as does the vector type.
         const std::uint32_t set = a.b.ns_set({a.b.ns(0x17, "game"), a.b.ns(0x16, "")});
         const std::uint32_t int_in_set = a.b.multiname_raw(0x09, {a.b.string("int"), set});
         const std::uint32_t private_int = a.b.qname(a.b.ns(test_classes::kPrivateNs, ""), "int");
         const std::uint32_t vector_of_int =
             a.b.multiname_raw(0x1D, {a.qname("__AS3__.vec", "Vector"), 1, a.name("int")});
         return a.define("Typed", a.name("Object"),
                         {a.slot(a.name("a"), 0, int_in_set), a.slot(a.name("b"), 0, private_int),
                          a.slot(a.name("c"), 0, vector_of_int)});
       },
       expected_hash({kInt, kClass, kClass}, {{"a", 0, kInt, 0}, {"b", 1, kClass, 0}, {"c", 2, kClass, 0}}),
       kEmptySide},
      {"accessors and methods are not hashed",
       [](ClassAbc& a) {
         const std::uint32_t x = a.name("x");
         // Both sides equal the bare seed, so adding or removing methods and accessors leaves the
         // hashes unchanged.
         return a.define(
             "Acc", a.name("Object"),
             {a.member(trait::getter, x, a.another_method()), a.member(trait::setter, x, a.another_method()),
              a.member(trait::method, a.name("run"), a.method)});
       },
       kEmptySide, kEmptySide},
  };
  return cases;
}

TEST(ClassLayouts, LayoutHashPairs) {
  for (const HashCase& c : hash_cases()) {
    ClassAbc abc;
    const std::uint32_t cls = c.define(abc);
    auto built = abc.build();
    const auto pairs = layout_hash_pairs(*built->ctx, built->layouts);
    // The pairs run parallel to the layouts, which is why the class index can be used for both.
    ASSERT_EQ(pairs.size(), built->layouts.size()) << c.what;
    EXPECT_EQ(pairs.at(cls).first, c.instance) << c.what;
    EXPECT_EQ(pairs.at(cls).second, c.statics) << c.what;
  }
}

// The class declares the 88 fields last to first, after one field of its own; `missing` is left out.
std::uint32_t define_monster(ClassAbc& a, std::string_view missing) {
  // The extra field comes first and the listed ones in reverse, so a layout that just followed the
  // declaration could not pass for the listed order.
  std::vector<test::TraitSpec> fields{a.slot(a.name("extra"), 0, a.name("int"))};
  for (auto it = abi::kMonsterFields.rbegin(); it != abi::kMonsterFields.rend(); ++it) {
    if (*it != missing) fields.push_back(a.slot(a.name(*it), 0, *it == "hp" ? a.name("Number") : 0));
  }
  return a.define("Monster", a.name("Object"), std::move(fields));
}

TEST(ClassLayouts, MonsterFieldsComeFirstInListOrder) {
  ClassAbc abc;
  const std::uint32_t cls = define_monster(abc, "");
  auto built = abc.build();
  std::vector<std::uint8_t> kinds;
  std::vector<SlotEntry> entries;
  for (std::uint32_t i = 0; i < abi::kMonsterFields.size(); ++i) {
    const std::uint8_t kind = abi::kMonsterFields[i] == "hp" ? kNumber : kAny;
    kinds.push_back(kind);
    entries.push_back({abi::kMonsterFields[i], i, kind, 0});
  }
  // The class's own field comes after the 88 listed ones, at slot 88, although it was declared
  // first.
  kinds.push_back(kInt);
  entries.push_back({"extra", 88, kInt, 0});
  EXPECT_EQ(layout_hash_pairs(*built->ctx, built->layouts).at(cls).first, expected_hash(kinds, entries));

  const LayoutSide& side = built->at(cls).instance;
  EXPECT_EQ(find_trait_entry(side, built->string_id("_canRender"), 0)->slot, 0u);
  EXPECT_EQ(find_trait_entry(side, built->string_id("idMbpGiantHead"), 0)->slot, 87u);
  EXPECT_EQ(side.slot_kinds.at(33), kNumber);  // hp
}

TEST(ClassLayouts, MonsterWithoutOneFieldKeepsItsDeclaredOrder) {
  ClassAbc abc;
  const std::uint32_t cls = define_monster(abc, "isDark");
  auto built = abc.build();
  const LayoutSide& side = built->at(cls).instance;
  // The listed order applies only when all the fields are present. With one left out, extra keeps
  // slot 0 and the other 87 follow in reverse, so the last of the list is at 1 and the first at
  // 87.
  EXPECT_EQ(find_trait_entry(side, built->string_id("extra"), 0)->slot, 0u);
  EXPECT_EQ(find_trait_entry(side, built->string_id("idMbpGiantHead"), 0)->slot, 1u);
  EXPECT_EQ(find_trait_entry(side, built->string_id("_canRender"), 0)->slot, 87u);
}

TEST(ClassLayouts, NativeBaseFromTheSuperclass) {
  struct Case {
    const char* what;
    std::function<std::uint32_t(ClassAbc&)> super_name;
    std::uint8_t flags;
    NativeBase expected;
  };
  // A native class is recognised only by its exact package and name; the same name without the
  // package or in a private namespace gives Other. A class of the ABC takes over the native base
  // of its superclass.
  const std::vector<Case> cases = {
      {"no superclass", [](ClassAbc&) { return 0u; }, 0, NativeBase::Other},
      {"interface", [](ClassAbc&) { return 0u; }, 0x04, NativeBase::Object},
      {"Object", [](ClassAbc& a) { return a.name("Object"); }, 0, NativeBase::Object},
      {"Sprite", [](ClassAbc& a) { return a.qname("flash.display", "Sprite"); }, 0, NativeBase::Native},
      {"ByteArray", [](ClassAbc& a) { return a.qname("flash.utils", "ByteArray"); }, 0, NativeBase::Native},
      {"Sprite without its package", [](ClassAbc& a) { return a.name("Sprite"); }, 0, NativeBase::Other},
      {"Sprite in a private namespace",
       [](ClassAbc& a) { return a.b.qname(a.b.ns(test_classes::kPrivateNs, "flash.display"), "Sprite"); }, 0,
       NativeBase::Other},
      {"Object through a namespace set",
       [](ClassAbc& a) {
         // Unlike a slot's type, a superclass named through a namespace set is not matched to the
         // built-in Object.
         return a.b.multiname_raw(0x09, {a.b.string("Object"), a.b.ns_set({a.b.ns(0x16, "")})});
       },
       0, NativeBase::Other},
      {"class of the ABC deriving from Sprite",
       [](ClassAbc& a) {
         a.define("Hero", a.qname("flash.display", "Sprite"), {});
         return a.name("Hero");
       },
       0, NativeBase::Native},
  };
  for (const Case& c : cases) {
    ClassAbc abc;
    const std::uint32_t super_name = c.super_name(abc);
    const std::uint32_t cls = abc.define("Probe", super_name, {}, {}, c.flags);
    auto built = abc.build();
    EXPECT_EQ(built->at(cls).native_base, c.expected) << c.what;
    EXPECT_EQ(built->at(cls).is_interface, c.flags & 0x04 ? 1 : 0) << c.what;
  }
}

TEST(ClassLayouts, GetterAndSetterMergeAndOverridesReachEveryNamespace) {
  ClassAbc abc;
  const std::uint32_t other_ns = abc.b.ns(0x08, "http://example.com/iface");
  const std::uint32_t m_base = abc.another_method(), m_sub = abc.another_method();
  const std::uint32_t get = abc.another_method(), set = abc.another_method();
  // The setter is declared before the getter, to show that merging does not depend on their order.
  // The name run is used three times: as a method in two namespaces and as a slot in a third.
  const std::uint32_t base =
      abc.define("Base", 0,
                 {abc.member(trait::setter, abc.name("size"), set), abc.member(trait::getter, abc.name("size"), get),
                  abc.member(trait::method, abc.name("run"), m_base),
                  abc.member(trait::method, abc.b.qname(other_ns, "run"), m_base),
                  abc.slot(abc.b.qname(abc.b.ns(0x08, "http://example.com/other"), "run"), 0)});
  // Overrides only the public run, but the method entry in the other namespace must change with
  // it.
  const std::uint32_t sub = abc.define("Sub", abc.name("Base"), {abc.member(trait::method, abc.name("run"), m_sub)});
  auto built = abc.build();

  const LayoutEntry* size = find_trait_entry(built->at(base).instance, built->string_id("size"), 0);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->kind, EntryKind::Accessor);
  EXPECT_EQ(size->has_getter, 1u);
  EXPECT_EQ(size->getter, get);
  EXPECT_EQ(size->has_setter, 1u);
  EXPECT_EQ(size->setter, set);

  const auto& run = built->at(sub).instance.entries.at(built->string_id("run"));
  // All three inherited entries remain; the override replaces the methods inside them and adds no
  // fourth.
  ASSERT_EQ(run.size(), 3u);
  int methods = 0;
  for (const LayoutEntry& e : run) {
    // The slot that shares the name is not a method and must not be touched by the override.
    if (e.kind != EntryKind::Method) continue;
    ++methods;
    EXPECT_EQ(e.method, m_sub);
    EXPECT_EQ(e.declaring_class, sub);
  }
  EXPECT_EQ(methods, 2);
  // The subclass works on its own copy of the entries, so the base still points to its own method.
  EXPECT_EQ(built->at(base).instance.entries.at(built->string_id("run"))[0].method, m_base);
}

TEST(ClassLayouts, DescendantsAndSuperclassChains) {
  ClassAbc abc;
  abc.define("C0", 0, {});
  abc.define("C1", abc.name("C0"), {});
  abc.define("C2", abc.name("C1"), {});
  abc.define("C3", abc.name("C0"), {});
  abc.define("Self", abc.name("Self"), {abc.slot(abc.name("v"), 0)});  // 4
  abc.define("A", abc.name("B"), {abc.slot(abc.name("x"), 0)});        // 5
  abc.define("B", abc.name("A"), {abc.slot(abc.name("y"), 0)});        // 6
  auto built = abc.build();
  using V = std::vector<std::uint32_t>;
  // Descendants include indirect ones, here C2 through C1, but not the class itself.
  EXPECT_EQ(built->at(0).descendants, (V{1, 2, 3}));
  EXPECT_EQ(built->at(1).descendants, (V{2}));
  EXPECT_EQ(built->at(2).descendants, V{});
  EXPECT_EQ(built->at(2).super_index, 1u);

  // A class that names itself as superclass is treated as a root, so its slot is laid out once.
  EXPECT_EQ(built->at(4).super_is_abc, 0u);
  EXPECT_EQ(built->at(4).instance.slot_kinds.size(), 1u);

  // The chain A, B, A, ... is cut at depth 64, which lands on A: it becomes the root.
  EXPECT_EQ(built->at(5).super_is_abc, 0u);
  EXPECT_EQ(built->at(6).super_is_abc, 1u);
  EXPECT_EQ(built->at(6).super_index, 5u);
  // One slot from A and one from B: the cycle does not repeat any.
  EXPECT_EQ(built->at(6).instance.slot_kinds.size(), 2u);
  EXPECT_EQ(built->at(5).descendants, (V{6}));
  EXPECT_EQ(built->at(6).descendants, V{});
}

TEST(ClassLayouts, ChainsDeeperThan64AreCut) {
  ClassAbc abc;
  constexpr std::uint32_t kClasses = 70;
  for (std::uint32_t i = 0; i < kClasses; ++i) {
    // Each class derives from the next one, so K0 is the deepest and K69 has no superclass. The
    // names are used before the classes they refer to are defined.
    const std::string super = "K" + std::to_string(i + 1);
    abc.define("K" + std::to_string(i), i + 1 < kClasses ? abc.name(super) : 0,
               {abc.slot(abc.name("f" + std::to_string(i)), 0)});
  }
  auto built = abc.build();
  ASSERT_EQ(built->layouts.size(), kClasses);
  // Counting K0 as depth 0, the walk stops at K64, which becomes a root even though it names K65
  // as its superclass.
  EXPECT_EQ(built->at(64).super_is_abc, 0u);
  EXPECT_EQ(built->at(64).instance.slot_kinds.size(), 1u);
  // K0 to K64 contribute one slot each, which makes 65.
  EXPECT_EQ(built->at(0).instance.slot_kinds.size(), 65u);
  // K65 lies beyond the cut and starts a chain of its own up to K69, giving 5 slots.
  EXPECT_EQ(built->at(65).instance.slot_kinds.size(), 5u);
  // K0 to K63 are the 64 classes below the new root.
  EXPECT_EQ(built->at(64).descendants.size(), 64u);
}

}  // namespace
}  // namespace orv::codegen
