/*
 * Tests the tables that build_translation_context derives from a parsed ABC block and its module
 * analysis. The tests write a block with AbcBuilder, pass it through parse to get both inputs, and
 * compare the context with ids worked out by hand. New ids follow the order in which entries join
 * the pools, so reordering the builder calls changes the expected numbers.
 */
#include "codegen/context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "support/abc_builder.h"
#include "swf/abc_file.h"

namespace orv::codegen {
namespace {

using test::AbcBuilder;
using test::TraitSpec;

constexpr std::uint8_t kNamespace = 0x08, kPackage = 0x16, kInternal = 0x17, kProtected = 0x18, kExplicit = 0x19,
                       kStaticProtected = 0x1A, kPrivate = 0x05;

struct Built {
  swf::AbcFile abc;
  ModuleAnalysis analysis;
};

// A fatal gtest assertion can't stand in a function that returns a value, so these expectations
// let it go on: a failed parse leaves an empty AbcFile to analyse, a failed analysis a default
// ModuleAnalysis.
Built parse(const AbcBuilder& b) {
  auto abc = swf::parse_abc(b.bytes());
  EXPECT_TRUE(abc.has_value()) << abc.error();
  Built out{abc ? std::move(*abc) : swf::AbcFile{}, {}};
  auto analysis = analyze_module(out.abc);
  EXPECT_TRUE(analysis.has_value()) << analysis.error();
  if (analysis) out.analysis = std::move(*analysis);
  return out;
}

TraitSpec trait(std::uint32_t name, std::uint8_t kind, std::uint32_t index) {
  TraitSpec t;
  t.name = name;
  t.kind = kind;
  t.index = index;
  return t;
}
test::InstanceSpec instance(std::uint32_t name, std::uint32_t iinit, std::vector<TraitSpec> traits) {
  test::InstanceSpec i;
  i.name = name;
  i.iinit = iinit;
  i.traits = std::move(traits);
  return i;
}
test::ClassSpec klass(std::uint32_t cinit, std::vector<TraitSpec> traits) {
  test::ClassSpec c;
  c.cinit = cinit;
  c.traits = std::move(traits);
  return c;
}

std::vector<std::uint32_t> keys_namespaces(const NameKeys& k) { return {k.namespaces.begin(), k.namespaces.end()}; }

TEST(TranslationContext, InternsStringsAndNamespaces) {
  AbcBuilder b;
  const std::uint32_t s_a = b.string("a"), s_empty = b.string(""), s_b = b.string("b");
  const std::vector<std::uint32_t> ns = {
      b.ns(kPackage, "a"),   b.ns(kNamespace, "a"), b.ns(kInternal, "a"),  b.ns(kPrivate, "a"),
      b.ns(kPrivate, "a"),   b.ns(kPackage, ""),    b.ns(kProtected, "b"), b.ns(kStaticProtected, "b"),
      b.ns(kExplicit, "b"),
  };
  const Built built = parse(b);
  const TranslationContext c = build_translation_context(built.abc, built.analysis);
  EXPECT_EQ(c.string_ids[0], 0u);
  EXPECT_EQ(c.string_ids[s_a], 1u);
  EXPECT_EQ(c.string_ids[s_empty], 0u);
  EXPECT_EQ(c.string_ids[s_b], 2u);
  EXPECT_EQ(c.string_id("b"), 2u);
  EXPECT_EQ(c.string_id("absent"), std::nullopt);
  // Both public kinds of "a" share id 1 and the internal one takes 2, while two private entries
  // with the same text stay distinct as 3 and 4. The three kinds over "b" get 5, 6 and 7.
  const std::vector<std::uint32_t> expected = {1, 1, 2, 3, 4, 0, 5, 6, 7};
  for (std::size_t i = 0; i < ns.size(); ++i) EXPECT_EQ(c.namespace_ids[ns[i]], expected[i]) << "namespace " << ns[i];
  EXPECT_EQ(c.namespace_ids[0], 0u);
  EXPECT_EQ(c.as3_namespace, std::nullopt);
}

TEST(TranslationContext, FindsTheAs3NamespaceOnlyAsAPublicNamespace) {
  struct Case {
    std::uint8_t kind;
    std::optional<std::uint32_t> id;
  };
  // The "game" namespace takes id 1 first, hence the 2. The same URI under kInternal must not
  // count.
  for (const Case& c : {Case{kNamespace, 2}, Case{kPackage, 2}, Case{kInternal, std::nullopt}}) {
    AbcBuilder b;
    b.ns(kPackage, "game");
    b.ns(c.kind, kAs3NamespaceUri);
    const Built built = parse(b);
    EXPECT_EQ(build_translation_context(built.abc, built.analysis).as3_namespace, c.id) << int{c.kind};
  }
}

TEST(TranslationContext, NameKeysOfQNamesAndMultinames) {
  AbcBuilder b;
  const std::uint32_t pkg = b.ns(kPackage, "p"), internal = b.ns(kInternal, "p"), pub = b.ns(kPackage, "");
  const std::uint32_t set = b.ns_set({internal, pub, pkg});
  const std::uint32_t qname = b.qname(pkg, "x");
  const std::uint32_t multiname = b.multiname_raw(0x09, {b.string("y"), set});
  const std::uint32_t attribute = b.multiname_raw(0x0D, {pkg, b.string("x")});
  const std::uint32_t runtime = b.multiname_raw(0x0F, {b.string("x")});
  const std::uint32_t late = b.multiname_raw(0x1B, {set});
  const std::uint32_t nameless = b.multiname_raw(0x07, {pkg, 0});
  const Built built = parse(b);
  const TranslationContext c = build_translation_context(built.abc, built.analysis);

  auto q = c.multiname_keys(qname);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->name, *c.string_id("x"));
  EXPECT_EQ(keys_namespaces(*q), (std::vector<std::uint32_t>{c.namespace_ids[pkg]}));
  auto m = c.multiname_keys(multiname);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->name, *c.string_id("y"));
  // The keys keep the order of the set and are not sorted.
  EXPECT_EQ(keys_namespaces(*m), (std::vector<std::uint32_t>{c.namespace_ids[internal], 0, c.namespace_ids[pkg]}));
  // None of these has a fixed name with fixed namespaces: 0 and nameless lack a name, attribute
  // names an attribute, runtime and late get a part only when the code runs, and 999 lies beyond
  // the pool.
  for (std::uint32_t none : {0u, attribute, runtime, late, nameless, 999u}) {
    EXPECT_FALSE(c.multiname_keys(none).has_value()) << "multiname " << none;
  }
}

TEST(TranslationContext, MethodOwnersStaticMethodsAndScriptTraits) {
  AbcBuilder b;
  const std::uint32_t pkg = b.ns(kPackage, "p"), internal = b.ns(kInternal, "p");
  std::vector<std::uint32_t> m;
  for (int i = 0; i < 7; ++i) m.push_back(b.method({}));
  const std::uint32_t class_name = b.qname(pkg, "C"), f = b.qname(pkg, "f"), g = b.qname(pkg, "g");
  b.add_class(instance(b.qname(pkg, "A"), m[0], {trait(f, 1, m[2])}), klass(m[1], {trait(g, 1, m[3])}));
  b.add_class(instance(class_name, m[4], {trait(f, 2, m[2])}), klass(m[5], {trait(g, 3, m[2])}));
  b.script(m[6], {trait(class_name, 4, 1), trait(f, 1, m[6]), trait(b.qname(internal, "C"), 0, 0)});
  const Built built = parse(b);
  const TranslationContext c = build_translation_context(built.abc, built.analysis);

  // Both classes list method 2, and the first one stays its owner. Method 6 belongs to the script
  // alone, so it has none.
  const std::vector<std::optional<std::uint32_t>> owners = {0, 0, 0, 0, 1, 1, std::nullopt};
  EXPECT_EQ(c.method_owner, owners);
  // One static use is enough: method 2 is an instance trait in both classes, but also a static
  // trait of class 1. Class initialisers 1 and 5 count as static, instance initialisers 0 and 4 do
  // not.
  EXPECT_EQ(c.is_static_method, (std::vector<std::uint8_t>{0, 1, 1, 1, 0, 1, 0}));
  const std::uint32_t p = c.namespace_ids[pkg], i = c.namespace_ids[internal];
  // Entries under one name keep the order of the traits. The class trait gives 1, 1 after its
  // namespace; the others give 0, 0, even f, whose trait index is 6.
  EXPECT_EQ(c.script_traits.at(*c.string_id("C")), (std::vector<ScriptTraitEntry>{{p, 1, 1}, {i, 0, 0}}));
  EXPECT_EQ(c.script_traits.at(*c.string_id("f")), (std::vector<ScriptTraitEntry>{{p, 0, 0}}));
}

}  // namespace
}  // namespace orv::codegen
