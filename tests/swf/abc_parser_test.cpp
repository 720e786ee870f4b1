/*
 * Checks the ABC parser against files assembled in memory by AbcBuilder. The builder hands out the
 * index of each record it adds, the tests put those indexes into later records, and parse_abc must
 * give the same links back or an error text that names the bad record. One test covers a file with
 * every kind of record, one cuts a good file at each length, and two tables cover bad references
 * and oversized numbers. Records must be added before those that refer to them, because their
 * indexes are needed as values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/abc_builder.h"
#include "swf/abc_file.h"

namespace orv::swf {
namespace {

using test::AbcBuilder;
using test::CodeWriter;
using test::TraitSpec;

// Builds one file that uses all record kinds, then compares the parsed form with the indexes the
// builder returned. Comparing with the variables rather than literal numbers keeps the checks
// right if pool entries are added.
TEST(AbcParser, ReadsEveryRecord) {
  AbcBuilder b;
  std::uint32_t i42 = b.int_const(-42);
  std::uint32_t u7 = b.uint_const(0xFFFFFFF0u);
  std::uint32_t d = b.double_const(2.5);
  std::uint32_t pkg = b.ns(0x16, "game");
  std::uint32_t priv = b.ns(0x05, "");
  std::uint32_t set = b.ns_set({pkg, priv});
  std::uint32_t hero = b.qname(pkg, "Hero");
  std::uint32_t sprite = b.qname(pkg, "Sprite");
  std::uint32_t rtq = b.multiname_raw(0x0F, {b.string("x")});
  std::uint32_t rtql = b.multiname_raw(0x11, {});
  std::uint32_t multi = b.multiname_raw(0x09, {b.string("y"), set});
  std::uint32_t late = b.multiname_raw(0x1B, {set});
  std::uint32_t vec = b.qname(pkg, "Vector");
  // Raw operands of a generic type name are the base, the number of parameters and then the
  // parameters, so this is Vector with the one parameter hero.
  std::uint32_t typed = b.multiname_raw(0x1D, {vec, 1, hero});
  std::uint32_t attr = b.multiname_raw(0x0D, {pkg, b.string("a")});

  test::MethodSpec m0;
  // Multiname index 0 stands for the any type, so the second parameter is untyped; the parser must
  // accept 0 here although it rejects it as an instance name.
  m0.param_types = {hero, 0};
  m0.return_type = sprite;
  m0.name = b.string("run");
  // 0x08 announces the optional values and 0x80 the parameter names. Without these bits a reader
  // would not expect the two lists set below.
  m0.flags = 0x08 | 0x80 | 0x01;
  // One default for two parameters: kind 0x03 makes i42 an index into the int pool.
  m0.optional = {{i42, 0x03}};
  m0.param_names = {b.string("a"), b.string("b")};
  std::uint32_t run = b.method(m0);
  // This adds body 0 for method 1, while run is method 0 and gets its body last, as body 1. The
  // crossed numbers let the method_body checks below catch a lookup that mixes up the two indexes.
  std::uint32_t iinit = b.method_with_body(CodeWriter().op(test::op::returnvoid).bytes());
  std::uint32_t cinit = b.method({});
  std::uint32_t script_init = b.method({});
  // The second item has key 0, meaning a value without a key; it must survive as 0 and not be
  // rejected.
  std::uint32_t meta = b.metadata(b.string("Embed"), {{b.string("source"), b.string("a.png")}, {0, b.string("v")}});

  // The fields in order are name, kind, attributes, slot or dispatch id, index, value index, value
  // kind and metadata. For this slot the index is its type, sprite, and kind 0x06 sends d to the
  // double pool.
  TraitSpec slot{hero, 0, 0, 1, sprite, d, 0x06, {}};
  TraitSpec konst{attr, 6, 0, 2, 0, u7, 0x04, {}};
  // Attribute 0x4 says a metadata list follows, so it has to go with the non-empty last field; 0x1
  // marks the method final.
  TraitSpec method{multi, 1, 0x1 | 0x4, 3, run, 0, 0, {meta}};
  TraitSpec getter{hero, 2, 0, 4, run, 0, 0, {}};
  TraitSpec setter{hero, 3, 0x2, 5, run, 0, 0, {}};
  test::InstanceSpec inst;
  inst.name = hero;
  inst.super_name = sprite;
  // 0x08 says that a protected namespace is present, which is why protected_ns is set along with
  // it.
  inst.flags = 0x01 | 0x08;
  inst.protected_ns = priv;
  inst.interfaces = {sprite};
  inst.iinit = iinit;
  inst.traits = {slot, konst, method, getter, setter};
  test::ClassSpec cls;
  cls.cinit = cinit;
  cls.traits = {TraitSpec{hero, 5, 0, 1, run, 0, 0, {}}};
  b.add_class(inst, cls);
  // Trait kind 4 refers to a class by index; 0 is the single class added above.
  b.script(script_init, {TraitSpec{hero, 4, 0, 1, 0, 0, 0, {}}});
  test::BodySpec body;
  body.method = run;
  body.max_stack = 3;
  body.local_count = 4;
  body.init_scope_depth = 1;
  body.max_scope_depth = 2;
  body.code = CodeWriter().op(test::op::getlocal0).op(test::op::returnvalue).bytes();
  // The range covers offsets 0 to 1 and the handler target is 1, the returnvalue byte of this
  // two-byte body. The last two numbers are the caught type and the variable name.
  body.exceptions = {{0, 1, 1, sprite, hero}};
  body.traits = {TraitSpec{hero, 0, 0, 1, 0, 0, 0, {}}};
  b.body(body);

  auto abc = parse_abc(b.bytes());
  ASSERT_TRUE(abc) << abc.error();
  EXPECT_EQ(abc->minor_version, 16);
  EXPECT_EQ(abc->major_version, 46);
  EXPECT_EQ(*abc->int_at(i42), -42);
  EXPECT_EQ(*abc->uint_at(u7), 0xFFFFFFF0u);
  EXPECT_EQ(*abc->double_at(d), 2.5);
  // Pool entry 0 is reserved and has no stored value. The one int added sits at index 1, so 2 is
  // just past the end; both lookups give null rather than a value.
  EXPECT_EQ(abc->int_at(0), nullptr);
  EXPECT_EQ(abc->int_at(2), nullptr);
  EXPECT_EQ(*abc->string_at(abc->namespace_at(pkg)->name), "game");
  EXPECT_EQ(abc->namespace_at(priv)->kind, NamespaceKind::PrivateNs);
  EXPECT_EQ(*abc->ns_set_at(set), (std::vector<std::uint32_t>{pkg, priv}));

  EXPECT_EQ(abc->multiname_at(hero)->kind, MultinameKind::QName);
  EXPECT_EQ(abc->multiname_at(hero)->ns, pkg);
  EXPECT_EQ(*abc->string_at(abc->multiname_at(hero)->name), "Hero");
  EXPECT_EQ(multiname_generic_text(*abc, rtq), "RTQName " + std::to_string(abc->multiname_at(rtq)->name));
  EXPECT_EQ(multiname_generic_text(*abc, rtql), "RTQNameL");
  EXPECT_EQ(multiname_generic_text(*abc, late), "MultinameL " + std::to_string(set));
  EXPECT_EQ(abc->multiname_at(multi)->ns_set, set);
  EXPECT_EQ(abc->multiname_at(typed)->base, vec);
  EXPECT_EQ(abc->multiname_at(typed)->params, (std::vector<std::uint32_t>{hero}));
  EXPECT_EQ(multiname_generic_text(*abc, typed),
            "TypeName " + std::to_string(vec) + " " + std::to_string(hero));
  // The text is compared up to the kind name only, which is enough to tell the attribute form from
  // a plain QName.
  EXPECT_EQ(multiname_generic_text(*abc, attr).substr(0, 6), "QNameA");
  EXPECT_EQ(multiname_generic_text(*abc, 0), "*");
  // An index beyond the pool prints the same text as index 0, so this helper can be called with an
  // unchecked index.
  EXPECT_EQ(multiname_generic_text(*abc, 999), "*");

  ASSERT_EQ(abc->methods.size(), 4u);
  const AbcMethod& m = abc->methods[run];
  EXPECT_EQ(m.param_types, (std::vector<std::uint32_t>{hero, 0}));
  EXPECT_EQ(m.return_type, sprite);
  EXPECT_EQ(*abc->string_at(m.name), "run");
  EXPECT_EQ(m.optional.size(), 1u);
  EXPECT_EQ(m.optional[0].kind, ConstantKind::Int);
  EXPECT_EQ(m.param_names.size(), 2u);

  ASSERT_EQ(abc->metadata.size(), 1u);
  EXPECT_EQ(*abc->string_at(abc->metadata[0].items[0].value), "a.png");
  EXPECT_EQ(abc->metadata[0].items[1].key, 0u);

  ASSERT_EQ(abc->instances.size(), 1u);
  const AbcInstance& in = abc->instances[0];
  EXPECT_EQ(in.super_name, sprite);
  EXPECT_EQ(in.protected_ns, priv);
  EXPECT_EQ(in.interfaces, (std::vector<std::uint32_t>{sprite}));
  EXPECT_EQ(in.iinit, iinit);
  // Fatal on purpose: the lines below index traits 0 to 4.
  ASSERT_EQ(in.traits.size(), 5u);
  EXPECT_EQ(in.traits[0].kind, TraitKind::Slot);
  EXPECT_EQ(in.traits[0].index, sprite);
  EXPECT_EQ(in.traits[0].value.kind, ConstantKind::Double);
  EXPECT_EQ(in.traits[1].kind, TraitKind::Const);
  EXPECT_EQ(in.traits[1].value.index, u7);
  EXPECT_EQ(in.traits[2].kind, TraitKind::Method);
  EXPECT_EQ(in.traits[2].attributes, trait_attr::final | trait_attr::metadata);
  EXPECT_EQ(in.traits[2].metadata, (std::vector<std::uint32_t>{meta}));
  EXPECT_EQ(in.traits[3].kind, TraitKind::Getter);
  EXPECT_EQ(in.traits[4].kind, TraitKind::Setter);
  EXPECT_EQ(in.traits[4].attributes, trait_attr::override);
  EXPECT_EQ(abc->classes[0].cinit, cinit);
  EXPECT_EQ(abc->classes[0].traits[0].kind, TraitKind::Function);
  EXPECT_EQ(abc->scripts[0].init, script_init);
  EXPECT_EQ(abc->scripts[0].traits[0].kind, TraitKind::Class);

  ASSERT_EQ(abc->bodies.size(), 2u);
  const AbcMethodBody& bd = abc->bodies[1];
  EXPECT_EQ(bd.method, run);
  EXPECT_EQ(bd.max_stack, 3u);
  EXPECT_EQ(bd.local_count, 4u);
  EXPECT_EQ(bd.init_scope_depth, 1u);
  EXPECT_EQ(bd.max_scope_depth, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(bd.code.begin(), bd.code.end()), (std::vector<std::uint8_t>{0xD0, 0x48}));
  ASSERT_EQ(bd.exceptions.size(), 1u);
  EXPECT_EQ(bd.exceptions[0].target, 1u);
  EXPECT_EQ(bd.exceptions[0].exc_type, sprite);
  EXPECT_EQ(bd.exceptions[0].var_name, hero);
  EXPECT_EQ(bd.traits.size(), 1u);
  // The addresses are compared, so the lookup must return the stored body itself and not a copy. A
  // method without a body and an index past the method list both give null.
  EXPECT_EQ(abc->method_body(run), &bd);
  EXPECT_EQ(abc->method_body(iinit), &abc->bodies[0]);
  EXPECT_EQ(abc->method_body(cinit), nullptr);
  EXPECT_EQ(abc->method_body(99), nullptr);

  // The parsed file owns its bytes: moving it keeps views valid.
  AbcFile moved = std::move(*abc);
  EXPECT_EQ(*moved.string_at(moved.multiname_at(hero)->name), "Hero");
  EXPECT_EQ(moved.bodies[1].code[0], 0xD0);
}

// Cuts a valid file after each possible number of bytes, from none to all but the last. Each cut
// must fail with a message that says truncated, so a short read may not be taken for another error
// or for a shorter valid file.
TEST(AbcParser, EveryTruncationFails) {
  AbcBuilder b;
  std::uint32_t name = b.public_name("Main");
  b.int_const(7);
  b.double_const(1.0);
  std::uint32_t m = b.method_with_body(CodeWriter().op(test::op::getlocal0).op(test::op::returnvoid).bytes());
  test::InstanceSpec inst;
  inst.name = name;
  inst.iinit = m;
  // Slot with a default: value index 1 of kind 0x03 is the int 7 added above, so the cuts also
  // pass through an optional trait value.
  inst.traits = {TraitSpec{name, 0, 0, 0, 0, 1, 0x03, {}}};
  test::ClassSpec cls;
  cls.cinit = m;
  b.add_class(inst, cls);
  b.script(m, {TraitSpec{name, 4, 0, 1, 0, 0, 0, {}}});
  std::vector<std::uint8_t> bytes = b.bytes();
  // The whole file has to parse first; otherwise the failures in the loop would prove nothing
  // about truncation.
  ASSERT_TRUE(parse_abc(bytes));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto abc = parse_abc(std::span(bytes).first(n));
    ASSERT_FALSE(abc) << "prefix of " << n << " bytes parsed";
    EXPECT_NE(abc.error().find("truncated"), std::string::npos) << n << ": " << abc.error();
  }
}

// One row of the table: build puts a single bad record into an empty builder, and message is the
// complete error text, not a prefix.
struct ErrorCase {
  const char* name;
  std::function<void(AbcBuilder&)> build;
  std::string message;
};

// Each row starts from a fresh builder, so record numbers in the messages are small. Constant pool
// records count from 1, since entry 0 is reserved, while methods, instances, scripts and bodies
// count from 0.
TEST(AbcParser, ErrorTable) {
  const ErrorCase cases[] = {
      {"namespace name", [](AbcBuilder& b) { b.ns_raw(0x16, 9); },
       "namespace 1: string index 9 out of range (pool has 0 entries)"},
      {"namespace kind", [](AbcBuilder& b) { b.ns_raw(0x33, 0); }, "namespace 1: bad namespace kind 0x33"},
      {"namespace set member", [](AbcBuilder& b) { b.ns_set({0}); }, "namespace set 1: namespace index 0 not allowed"},
      {"qname namespace", [](AbcBuilder& b) { b.multiname_raw(0x07, {4, 0}); },
       "multiname 1: namespace index 4 out of range (pool has 0 entries)"},
      {"multiname set", [](AbcBuilder& b) { b.multiname_raw(0x09, {0, 2}); },
       "multiname 1: namespace set index 2 out of range (pool has 0 entries)"},
      {"multiname kind", [](AbcBuilder& b) { b.multiname_raw(0x42, {}); }, "multiname 1: bad multiname kind 0x42"},
      {"type name base", [](AbcBuilder& b) { b.multiname_raw(0x1D, {3, 1, 1}); },
       "multiname 1: multiname index 3 out of range (pool has 1 entries)"},
      {"more optional values than parameters", [](AbcBuilder& b) { b.method({{}, 0, 0, 0x08, {{5, 0x03}}, {}}); },
       "method 0: 1 optional values for 0 parameters"},
      {"optional int", [](AbcBuilder& b) { b.method({{0}, 0, 0, 0x08, {{5, 0x03}}, {}}); },
       "method 0: int index 5 out of range (pool has 0 entries)"},
      {"optional kind", [](AbcBuilder& b) { b.method({{0}, 0, 0, 0x08, {{1, 0x77}}, {}}); },
       "method 0: bad constant kind 0x77"},
      {"return type", [](AbcBuilder& b) { b.method({{}, 9, 0, 0, {}, {}}); },
       "method 0: multiname index 9 out of range (pool has 0 entries)"},
      {"method name", [](AbcBuilder& b) { b.method({{}, 0, 3, 0, {}, {}}); },
       "method 0: string index 3 out of range (pool has 0 entries)"},
      {"param name", [](AbcBuilder& b) { b.method({{0}, 0, 0, 0x80, {}, {2}}); },
       "method 0: string index 2 out of range (pool has 0 entries)"},
      {"metadata value", [](AbcBuilder& b) { b.metadata(0, {{0, 4}}); },
       "metadata 0: string index 4 out of range (pool has 0 entries)"},
      {"instance init",
       [](AbcBuilder& b) {
         // The name is valid here so that the init index is what fails.
         test::InstanceSpec in;
         in.name = b.public_name("A");
         in.iinit = 5;
         b.add_class(in, {});
       },
       "instance 0: method index 5 out of range (0 entries)"},
      {"instance name zero",
       [](AbcBuilder& b) {
         // A method 0 must exist, so that the missing name is the fault found and not an init
         // index out of range.
         b.method({});
         b.add_class({}, {});
       },
       "instance 0: multiname index 0 not allowed"},
      {"class trait",
       [](AbcBuilder& b) { b.script(b.method({}), {TraitSpec{b.public_name("A"), 4, 0, 1, 3, 0, 0, {}}}); },
       "script 0 trait 0: class index 3 out of range (0 entries)"},
      {"trait kind",
       [](AbcBuilder& b) { b.script(b.method({}), {TraitSpec{b.public_name("A"), 7, 0, 0, 0, 0, 0, {}}}); },
       "script 0 trait 0: bad trait kind 7"},
      {"slot default",
       [](AbcBuilder& b) { b.script(b.method({}), {TraitSpec{b.public_name("A"), 0, 0, 0, 0, 2, 0x06, {}}}); },
       "script 0 trait 0: double index 2 out of range (pool has 0 entries)"},
      {"trait metadata",
       [](AbcBuilder& b) { b.script(b.method({}), {TraitSpec{b.public_name("A"), 1, 0x4, 0, 0, 0, 0, {0}}}); },
       "script 0 trait 0: metadata index 0 out of range (0 entries)"},
      {"script init", [](AbcBuilder& b) { b.script(2); }, "script 0: method index 2 out of range (0 entries)"},
      {"body method",
       [](AbcBuilder& b) {
         test::BodySpec body;
         body.method = 1;
         b.body(body);
       },
       "method body 0: method index 1 out of range (0 entries)"},
      {"duplicate body",
       [](AbcBuilder& b) {
         // This call already writes body 0 for the method; the explicit body below is then number
         // 1, the one the message blames.
         std::uint32_t m = b.method_with_body({0x47});
         test::BodySpec body;
         body.method = m;
         b.body(body);
       },
       "method body 1: method 0 already has a body"},
      {"exception type",
       [](AbcBuilder& b) {
         test::BodySpec body;
         body.method = b.method({});
         // Exception type 6 is bad, while 0 for the variable name is allowed.
         body.exceptions = {{0, 0, 0, 6, 0}};
         b.body(body);
       },
       "method body 0: multiname index 6 out of range (pool has 0 entries)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AbcBuilder b;
    c.build(b);
    auto abc = parse_abc(b.bytes());
    ASSERT_FALSE(abc);
    EXPECT_EQ(abc.error(), c.message);
  }
}

// A count from the file must be checked against the bytes that are left before memory is set aside
// for it, and a number above 30 bits must be refused. These few bytes claim up to a billion
// entries.
TEST(AbcParser, HugeCountsAndNumbersFailWithoutReserving) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  // After the version: int, uint, double, string, namespace, set and multiname counts.
  const std::vector<std::uint8_t> empty_pools = {16, 0, 46, 0, 0, 0, 0, 0, 0, 0, 0};
  // Appends to the eleven-byte prefix, so the tail starts at the method count.
  auto with = [&](std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> v = empty_pools;
    for (auto x : tail) v.push_back(x);
    return v;
  };
  // Numbers hold 7 bits per byte, lowest first: FF FF FF FF 03 is 1073741823. A constant pool
  // count includes the reserved entry 0, so the int pool reports 1073741822, but the method count
  // reports the full number. With 0F as the last byte the value is 4294967295, beyond u30. In the
  // last row, count 2 means one string, whose length of 65535 exceeds the single byte left.
  const Case cases[] = {
      {{16, 0, 46, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}, "int pool: truncated: count 1073741822 exceeds the remaining 0 bytes"},
      {{16, 0, 46, 0, 0, 0, 0xFF, 0xFF, 0x7F, 1, 2}, "double pool: truncated: count 2097150 exceeds the remaining 2 bytes"},
      {{16, 0, 46, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "int pool: number out of u30 range"},
      {with({0xFF, 0xFF, 0xFF, 0xFF, 0x03}), "method count: truncated: count 1073741823 exceeds the remaining 0 bytes"},
      {{16, 0, 46, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0x03, 'a'}, "string 1: truncated"},
  };
  for (const auto& c : cases) {
    auto abc = parse_abc(c.bytes);
    ASSERT_FALSE(abc);
    EXPECT_EQ(abc.error(), c.message);
  }
}

}  // namespace
}  // namespace orv::swf
