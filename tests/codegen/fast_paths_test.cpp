// The property fast paths against the real runtime: the fast_paths fixture's static functions run
// once with inlining and once without, and typed (inline) and untyped (runtime) forms of the same
// expression must agree.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "codegen/fixture_module.h"
#include "runtime/object/conv.h"
#include "support/abc_builder.h"
#include "class_abc.h"

namespace orv::codegen {
namespace {

using abi::Value;

using fixture::FixtureModule;
using fixture::take_error;

std::vector<std::uint8_t> fixture_abc() { return fixture::fixture_abc("fast_paths"); }

class FastPaths : public ::testing::TestWithParam<bool> {};

TEST_P(FastPaths, OneSiteMeetsTwoClassesInTurn) {
  FixtureModule m(fixture_abc(), GetParam());
  ASSERT_EQ(m.error(), "");
  EXPECT_EQ(m.text("alternating"), "1/P2,a/La,1/P2,a/La,1/P2,a/La,");
}

TEST_P(FastPaths, IntStoredIntoNumberSlotIsADouble) {
  FixtureModule m(fixture_abc(), GetParam());
  ASSERT_EQ(m.error(), "");
  const Value v = m.call("intIntoNumber");
  EXPECT_TRUE(abi::is_double(v)) << std::hex << v;
  EXPECT_EQ(abi::number_of(v), 7.0);
}

TEST_P(FastPaths, ElementsLengthAndVectorCoercion) {
  FixtureModule m(fixture_abc(), GetParam());
  ASSERT_EQ(m.error(), "");
  // Array reads out of range give undefined, a Vector's throw; Array writes past the end grow it
  // through the runtime; a Vector.<int> store of a double is truncated.
  EXPECT_EQ(m.text("elements"),
            "undefined;10;30;undefined;undefined;20;30;2;range;10|99|30||7;5;2|2|-1;3;3");
}

TEST_P(FastPaths, MathIntrinsicsAgreeWithTheRuntime) {
  FixtureModule m(fixture_abc(), GetParam());
  ASSERT_EQ(m.error(), "");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double x, y;
    const char* shown;
  };
  // round, max, min, 1/max, 1/min, floor, ceil, abs, sqrt, sin, pow, atan2, PI, isNaN,
  // Number, Boolean: each inline, then through an untyped receiver.
  const Row rows[] = {
      {-0.5, 1, "0 0 1 1 -0.5 -0.5 1 1 -2 -2 -1 -1 0 0 0.5 0.5 NaN NaN -0.479425538604203 -0.479425538604203 -0.5 -0.5 "
                "-0.4636476090008061 -0.4636476090008061 3.141592653589793 3.141592653589793 false -0.5 true"},
      {2.5, nan, "3 3 NaN NaN NaN NaN NaN NaN NaN NaN 2 2 3 3 2.5 2.5 1.5811388300841898 1.5811388300841898 "
                 "0.5984721441039565 0.5984721441039565 NaN NaN NaN NaN 3.141592653589793 3.141592653589793 false 2.5 true"},
      {nan, 0, "NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN 1 1 NaN NaN "
               "3.141592653589793 3.141592653589793 true NaN false"},
      {-0.0, 0, "0 0 0 0 0 0 Infinity Infinity -Infinity -Infinity 0 0 0 0 0 0 0 0 0 0 1 1 0 0 "
                "3.141592653589793 3.141592653589793 false 0 false"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(m.text("math", {abi::box_number(r.x), abi::box_number(r.y)}), r.shown) << r.x << " " << r.y;
  }
}

TEST_P(FastPaths, IntAndUintOfOutOfRangeDoublesMatchTheRuntime) {
  FixtureModule m(fixture_abc(), GetParam());
  ASSERT_EQ(m.error(), "");
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {3e9, -3e9, 4294967301.0, -1.5, 2147483648.0, -2147483649.0, 1e20, inf, -inf,
                           std::numeric_limits<double>::quiet_NaN(), 2147483647.9};
  for (double x : values) {
    const std::string shown = m.text("conversions", {abi::box_number(x)});
    // Both pairs agree: int(x) with the runtime's, uint(x) with the runtime's.
    const auto space = [&](int n) {
      std::size_t p = 0;
      for (int i = 0; i < n; ++i) p = shown.find(' ', p) + 1;
      return p;
    };
    const std::string a = shown.substr(0, space(1) - 1), b = shown.substr(space(1), space(2) - space(1) - 1);
    const std::string c = shown.substr(space(2), space(3) - space(2) - 1), d = shown.substr(space(3));
    EXPECT_EQ(a, b) << x << ": " << shown;
    EXPECT_EQ(c, d) << x << ": " << shown;
  }
  EXPECT_EQ(m.text("conversions", {abi::box_number(3e9)}), "-1294967296 -1294967296 3000000000 3000000000");
}

TEST_P(FastPaths, InlinedAndCalledBodiesGiveTheSameResults) {
  FixtureModule m(fixture_abc(), GetParam());
  ASSERT_EQ(m.error(), "");
  // 100 + addBase(5) keeps the 100; the throwing valueOf of an argument lands in the caller's handler.
  EXPECT_EQ(m.text("inlined"), "108;8;1;2;10.141592653589793;7;caught boom");
  EXPECT_EQ(m.text("dispatch"), "17;subbase;null");
}

// The global conversions as a compiler that calls them by name emits them (findpropstrict int;
// callproperty int 1) in a static method, where they are intrinsics, against the runtime's.
TEST(FastPathsModule, GlobalConversionIntrinsicsMatchTheRuntime) {
  namespace op = orv::test::op;
  test_classes::ClassAbc c;
  orv::test::AbcBuilder& b = c.b;
  const char* names[] = {"int", "uint", "isNaN", "Number", "Boolean"};
  std::vector<std::uint32_t> methods;
  std::vector<orv::test::TraitSpec> statics;
  for (const char* name : names) {
    const std::uint32_t mn = c.name(name);
    const std::uint32_t m = b.method({{0}, 0, 0, 0, {}, {}});
    orv::test::BodySpec body;
    body.method = m;
    body.max_stack = 3;
    body.local_count = 2;
    body.max_scope_depth = 1;
    body.code = orv::test::CodeWriter()
                    .op(op::getlocal0).op(op::pushscope).op(op::findpropstrict, {mn}).op(op::getlocal1)
                    .op(op::callproperty, {mn, 1}).op(op::returnvalue).bytes();
    b.body(std::move(body));
    methods.push_back(m);
    statics.push_back(c.member(test_classes::trait::method, c.name(std::string("f_") + name), m));
  }
  // Math.PI on the Math class is a constant.
  const std::uint32_t pi = b.method({{}, 0, 0, 0, {}, {}});
  {
    orv::test::BodySpec body;
    body.method = pi;
    body.max_stack = 2;
    body.local_count = 1;
    body.max_scope_depth = 1;
    body.code = orv::test::CodeWriter()
                    .op(op::getlocal0).op(op::pushscope).op(op::getlex, {c.name("Math")})
                    .op(op::getproperty, {c.name("PI")}).op(op::returnvalue).bytes();
    b.body(std::move(body));
    statics.push_back(c.member(test_classes::trait::method, c.name("f_PI"), pi));
  }
  c.define("K", 0, {}, statics);
  b.script(c.method, c.script_traits);
  FixtureModule m(b.bytes(), true, false);
  ASSERT_EQ(m.error(), "");
  // Every call is computed inline: no call or read by name remains.
  for (const abi::CodeReloc& r : m.module().relocations) {
    EXPECT_FALSE(r.kind == abi::RelocKind::kImport && (r.index == static_cast<std::uint32_t>(abi::ImportSlot::rt_call_property) ||
                                                        r.index == static_cast<std::uint32_t>(abi::ImportSlot::rt_get_property)));
  }
  EXPECT_EQ(m.call_method(pi, {}), abi::box_number(std::numbers::pi));
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const Value values[] = {abi::box_number(3e9),          abi::box_number(-3e9),        abi::box_number(4294967301.0),
                          abi::box_number(-1.5),         abi::box_number(2147483648.0), abi::box_number(-2147483649.0),
                          abi::box_number(1e20),         abi::box_number(inf),          abi::box_number(-inf),
                          abi::box_number(nan),          abi::box_number(-0.0),         abi::box_int(-7),
                          abi::kTrue,                    abi::kNull,                    abi::kUndefined};
  for (const Value x : values) {
    SCOPED_TRACE(testing::Message() << std::hex << x);
    const std::int32_t i = object::to_int32(x).value();
    EXPECT_EQ(m.call_method(methods[0], {x}), abi::box_int(i));
    EXPECT_EQ(m.call_method(methods[1], {x}), abi::box_uint(static_cast<std::uint32_t>(i)));
    const double d = object::to_number(x).value();
    EXPECT_EQ(m.call_method(methods[2], {x}), abi::box_boolean(std::isnan(d)));
    const Value number = m.call_method(methods[3], {x});
    EXPECT_TRUE(abi::is_double(number));
    EXPECT_TRUE(std::isnan(d) ? std::isnan(abi::as_double(number)) : abi::as_double(number) == d);
    EXPECT_EQ(m.call_method(methods[4], {x}), abi::box_boolean(object::to_boolean(x)));
  }
  EXPECT_EQ(take_error(), "");
}

INSTANTIATE_TEST_SUITE_P(InlineOnAndOff, FastPaths, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "inlined" : "called"; });

// Per method name (the last part of the ABC's method name), the direct calls of that method.
std::map<std::string, std::size_t> direct_calls_by_name(const FixtureModule& m, const swf::AbcFile& abc) {
  std::map<std::string, std::size_t> calls;
  for (const abi::CodeReloc& r : m.module().relocations) {
    if (r.kind != abi::RelocKind::kMethod || r.index >= abc.methods.size()) continue;
    const std::string_view* name = abc.string_at(abc.methods[r.index].name);
    std::string text = name ? std::string(*name) : "?";
    if (const auto slash = text.rfind('/'); slash != std::string::npos) text = text.substr(slash + 1);
    ++calls[text];
  }
  return calls;
}

TEST(FastPathsModule, OnlySmallStraightBodiesAreInlined) {
  const std::vector<std::uint8_t> bytes = fixture_abc();
  const auto abc = swf::parse_abc(bytes);
  ASSERT_TRUE(abc);
  FixtureModule m(bytes, true);
  ASSERT_EQ(m.error(), "");
  EXPECT_EQ(m.text("heavy"), "6;6;t3;17");
  std::map<std::string, std::size_t> calls = direct_calls_by_name(m, *abc);
  std::string shown;
  for (const auto& [name, n] : calls) shown += name + "=" + std::to_string(n) + " ";
  for (const char* stays : {"loopSum", "guarded", "text", "big", "combined"}) EXPECT_GE(calls[stays], 1u) << stays << ": " << shown;
  for (const char* goes : {"addBase", "twice", "pick", "scaled", "setBase"}) EXPECT_EQ(calls[goes], 0u) << goes << ": " << shown;
}

// Inlining removes direct calls; with it off, the fixture's small final methods are called.
TEST(FastPathsModule, InliningReplacesDirectCalls) {
  const std::vector<std::uint8_t> abc = fixture_abc();
  std::size_t on = 0, off = 0;
  {
    FixtureModule m(abc, true);
    ASSERT_EQ(m.error(), "");
    on = m.relocations_of(abi::RelocKind::kMethod);
  }
  {
    FixtureModule m(abc, false);
    ASSERT_EQ(m.error(), "");
    off = m.relocations_of(abi::RelocKind::kMethod);
  }
  EXPECT_GT(off, on);
}

}  // namespace
}  // namespace orv::codegen
