/*
 * Checks which names the compiler can bind ahead of time and which it must leave to run time. All
 * tests share one small ABC whose classes override, redeclare, duplicate and inherit members, so
 * that each lookup meets both a certain and an uncertain case. The lookups build on each other in
 * scope: first one side of a class, then a class with its descendants, then script-level names,
 * and last a whole scope chain.
 */
#include "codegen/resolve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "class_abc.h"

namespace orv::codegen {
namespace {

using test_classes::Built;
using test_classes::ClassAbc;
namespace trait = test_classes::trait;

// These are the positions of the classes in the order World defines them, so a class added before
// Hero shifts them.
constexpr std::uint32_t kBase = 0, kSub = 1, kHero = 2;

// One ABC for every case:
//   Base extends Object: var v:int, var only_base, run(), stay(); static const K:int, static make()
//   Sub extends Base: var v again, var w, override run()
//   Hero extends flash.display::Sprite: var hp:int
//   two classes named Dup, a script-level var Global
struct World {
  std::unique_ptr<Built> built;
  std::uint32_t m_run_base = 0, m_run_sub = 0, m_stay = 0, m_make = 0;
  // Multinames.
  std::uint32_t v = 0, w = 0, only_base = 0, run = 0, stay = 0, to_string = 0, k = 0, make = 0, hero = 0, dup = 0,
                global = 0, math = 0, number = 0, is_nan = 0, int_name = 0, trace = 0, private_math = 0, late = 0,
                hp = 0, x = 0, private_x = 0, as3_x = 0;

  World() {
    ClassAbc a;
    m_run_base = a.another_method();
    m_run_sub = a.another_method();
    m_stay = a.another_method();
    m_make = a.another_method();
    v = a.name("v");
    w = a.name("w");
    only_base = a.name("only_base");
    run = a.name("run");
    stay = a.name("stay");
    to_string = a.name("toString");
    k = a.name("K");
    make = a.name("make");
    hero = a.name("Hero");
    dup = a.name("Dup");
    global = a.name("Global");
    math = a.name("Math");
    number = a.name("Number");
    is_nan = a.name("isNaN");
    int_name = a.name("int");
    trace = a.name("trace");
    private_math = a.b.qname(a.b.ns(test_classes::kPrivateNs, ""), "Math");
    // This multiname carries only a namespace set; its name arrives at run time, so
    // class_by_multiname and resolve_scope_name must both give up on it.
    late = a.b.multiname_raw(0x1B, {a.b.ns_set({1})});
    hp = a.name("hp");
    x = a.name("x");
    private_x = a.b.qname(a.b.ns(test_classes::kPrivateNs, "Hero"), "x");
    as3_x = a.b.qname(a.b.ns(0x08, kAs3NamespaceUri), "x");

    const std::uint32_t object = a.name("Object");
    // The order of the slots matters: v comes first and only_base second, which is why the scope
    // test expects slot 1 for only_base.
    a.define("Base", object,
             {a.slot(v, 0, int_name), a.slot(only_base, 0), a.member(trait::method, run, m_run_base),
              a.member(trait::method, stay, m_stay)},
             {a.constant(k, 1, int_name), a.member(trait::method, make, m_make)});
    // Declaring v again makes the slot ambiguous when seen from Base, and overriding run leaves it
    // findable but not final. Sub leaves stay and only_base alone, so they serve as the
    // unambiguous counterparts.
    a.define("Sub", a.name("Base"), {a.slot(v, 0), a.slot(w, 0), a.member(trait::method, run, m_run_sub)});
    a.define("Hero", a.qname("flash.display", "Sprite"), {a.slot(hp, 0, int_name)});
    // Two classes of one name keep the name from binding to either, while find_script_class still
    // counts both.
    a.define("Dup", object, {});
    a.define("Dup", object, {});
    a.script_traits.push_back(a.slot(global, 0));
    built = a.build();
  }
  const TranslationContext& ctx() const { return *built->ctx; }
  // The result is dereferenced without a check, so pass only a multiname that has keys.
  NameKeys keys(std::uint32_t multiname) const { return *ctx().multiname_keys(multiname); }
};

// Built on the first call and then shared by every test, so it is handed out as const.
const World& world() {
  static const World w;
  return w;
}

// Absent means the name is certainly not there, while Open means it may still exist at run time,
// so a caller must not treat the two alike.
TEST(Resolve, LookupInOneSide) {
  const World& w = world();
  struct Case {
    const char* what;
    std::uint32_t cls, name;
    Lookup expected;
  };
  const Case cases[] = {
      {"own slot", kBase, w.v, Lookup::Found},
      {"toString without that member stays open", kBase, w.to_string, Lookup::Open},
      {"unknown name on a plain class", kBase, w.w, Lookup::Absent},
      {"own slot of a native subclass", kHero, w.hp, Lookup::Found},
      {"public name on a native subclass", kHero, w.x, Lookup::Open},
      {"builtin namespace on a native subclass", kHero, w.as3_x, Lookup::Open},
      {"private name on a native subclass", kHero, w.private_x, Lookup::Absent},
  };
  for (const Case& c : cases) {
    const ClassLayout& layout = w.built->at(c.cls);
    // The flag is true when the class has a native base other than Object. Such a base may have
    // members the ABC does not list, so a public or builtin x on Hero is Open, but a private x can
    // be ruled out.
    const SideLookup found =
        find_in_side(w.ctx(), layout.instance, layout.native_base != NativeBase::Object, w.keys(c.name));
    EXPECT_EQ(found.outcome, c.expected) << c.what;
    EXPECT_EQ(found.entry != nullptr, c.expected == Lookup::Found) << c.what;
  }
}

TEST(Resolve, InstanceMembersEveryDescendantAgreesOn) {
  const World& w = world();
  struct Case {
    const char* what;
    std::uint32_t cls, name;
    bool found, final;
  };
  // A method that a subclass overrides is still found, only not as final, but a slot that a
  // subclass declares again is not found at all, since instances may keep it in different places.
  const Case cases[] = {
      {"overridden method is not final", kBase, w.run, true, false},
      {"method no subclass overrides", kBase, w.stay, true, true},
      {"slot a subclass declares again", kBase, w.v, false, false},
      {"inherited unique slot", kBase, w.only_base, true, true},
      {"the override itself", kSub, w.run, true, true},
      {"open name of a native subclass", kHero, w.x, false, false},
      {"class index beyond the layouts", 99, w.v, false, false},
  };
  for (const Case& c : cases) {
    // Index 99 has no layout and must give an empty result.
    const auto member = find_in_instance_side(w.ctx(), w.built->layouts, c.cls, c.name);
    ASSERT_EQ(member.has_value(), c.found) << c.what;
    if (member) {
      EXPECT_EQ(member->final, c.final) << c.what;
    }
  }
  using V = std::vector<std::uint32_t>;
  // The list starts with the class's own method and goes on with the overrides below it. A slot
  // such as v gives an empty list, and Sub answers for stay with the method it inherits from Base.
  EXPECT_EQ(implementations_of(w.ctx(), w.built->layouts, kBase, w.keys(w.run)), (V{w.m_run_base, w.m_run_sub}));
  EXPECT_EQ(implementations_of(w.ctx(), w.built->layouts, kBase, w.keys(w.v)), V{});
  EXPECT_EQ(implementations_of(w.ctx(), w.built->layouts, kSub, w.keys(w.stay)), V{w.m_stay});
}

TEST(Resolve, ScriptLevelNames) {
  const World& w = world();
  // A name binds to a class only when exactly one script trait defines it and that trait is a
  // class, so Hero resolves while Dup and the variable Global do not.
  EXPECT_EQ(class_by_multiname(w.ctx(), w.hero), kHero);
  EXPECT_EQ(class_by_multiname(w.ctx(), w.dup), std::nullopt);
  EXPECT_EQ(class_by_multiname(w.ctx(), w.global), std::nullopt);
  EXPECT_EQ(class_by_multiname(w.ctx(), w.late), std::nullopt);
  EXPECT_EQ(find_script_class(w.ctx(), w.keys(w.dup)).count, 2u);
  EXPECT_EQ(public_name_text(w.ctx(), w.trace), "trace");
  EXPECT_EQ(public_name_text(w.ctx(), w.private_math), std::nullopt);
}

TEST(Resolve, ScopeNames) {
  const World& w = world();
  using K = ScopeEntryKind;
  // Entries run from the outermost scope to the innermost, so the instance is searched before its
  // class object.
  const std::vector<ScopeEntry> base_this{{K::ClassObject, kBase}, {K::Instance, kBase}};
  const std::vector<ScopeEntry> base_static{{K::ClassObject, kBase}};
  const std::vector<ScopeEntry> sub_static{{K::ClassObject, kSub}};
  // The Other entry stands for an object pushed by a with statement. It could have a property of
  // any name, so even Math stays unresolved behind it.
  const std::vector<ScopeEntry> with_scope{{K::Instance, kBase}, {K::Other, 0}};
  namespace code = scope_code;
  struct Case {
    const char* what;
    std::optional<std::uint32_t> owner;
    const std::vector<ScopeEntry>& scopes;
    std::uint32_t name;
    std::uint32_t code;
    std::uint32_t detail;  // the method, slot or class the result names
  };
  // An uncertain answer in an inner scope ends the search: w is not in Base, but this may be a
  // Sub, which has it. The name make is in neither, so the search moves on to the class object.
  // Sub's class object does not offer Base's K, because statics are not inherited.
  const Case cases[] = {
      {"slot a subclass declares again", kBase, base_this, w.v, code::unresolved, 0},
      {"name only a subclass declares", kBase, base_this, w.w, code::unresolved, 0},
      {"overridden method through this", kBase, base_this, w.run, code::instance_member, w.m_run_base},
      {"unique slot through this", kBase, base_this, w.only_base, code::instance_member, 1},
      {"toString through this", kBase, base_this, w.to_string, code::unresolved, 0},
      {"own static const", kBase, base_static, w.k, code::static_slot, 0},
      {"own static method past this", kBase, base_this, w.make, code::static_method, w.m_make},
      {"inherited static", kSub, sub_static, w.k, code::unresolved, 0},
      {"class defined by one script trait", kBase, base_this, w.hero, code::script_class, kHero},
      {"two script traits of one name", kBase, base_this, w.dup, code::unresolved, 0},
      {"script-level var", kBase, base_this, w.global, code::unresolved, 0},
      {"Math", kBase, base_this, w.math, code::math, 0},
      {"Number", kBase, base_static, w.number, code::number, 0},
      {"isNaN", kBase, base_static, w.is_nan, code::builtin_global, 0},
      {"int", kBase, base_static, w.int_name, code::builtin_global, 0},
      {"other global function", kBase, base_static, w.trace, code::unresolved, 0},
      {"Math in a private namespace", kBase, base_this, w.private_math, code::unresolved, 0},
      {"run-time name", kBase, base_this, w.late, code::unresolved, 0},
      {"method without an owner class", std::nullopt, base_this, w.math, code::unresolved, 0},
      {"with object on the scope", kBase, with_scope, w.math, code::unresolved, 0},
      {"scope of another class", kSub, base_static, w.math, code::unresolved, 0},
  };
  for (const Case& c : cases) {
    const ScopeResolution r = resolve_scope_name(w.ctx(), w.built->layouts, c.scopes, c.owner, c.name);
    EXPECT_EQ(r.code, c.code) << c.what;
    // After a wrong code the entry may be of another kind, so its details are not compared.
    if (r.code != c.code) continue;
    if (c.code == code::instance_member || c.code == code::static_method) {
      // An instance member may be a slot or a method, so detail is read by kind: slot 1 for
      // only_base, a method index for run.
      EXPECT_EQ(r.entry.kind == EntryKind::Slot ? r.entry.slot : r.entry.method, c.detail) << c.what;
    } else if (c.code == code::static_slot) {
      EXPECT_EQ(r.entry.slot, c.detail) << c.what;
      EXPECT_EQ(r.class_index, kBase) << c.what;
    } else if (c.code == code::script_class) {
      EXPECT_EQ(r.class_index, c.detail) << c.what;
    }
  }
}

}  // namespace
}  // namespace orv::codegen
