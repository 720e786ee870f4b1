/*
 * Checks the bytecode analysis that precedes code generation. Tables of small hand-assembled
 * bodies go through analyze_method, whose error text, stack and scope depths, block starts and
 * switch targets are compared exactly. stack_effect is tested on single decoded instructions and
 * count_sites on one analyzed body. The module tests build a whole file with AbcBuilder, parse it
 * and check how analyze_module combines its methods.
 */
#include "codegen/analyze.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/abc_builder.h"
#include "swf/abc_file.h"
#include "swf/decoder.h"

namespace orv::codegen {
namespace {

using test::CodeWriter;
namespace op = test::op;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kPushNull = 0x20, kPopScope = 0x1D, kFindDef = 0x5F, kFindProperty = 0x5E,
                       kCall = 0x41, kNewObject = 0x55, kConstructProp = 0x4A, kCallPropLex = 0x4C;

// Sets only the code and the handlers; the rest of the body keeps its defaults.
swf::AbcMethodBody body_of(const Bytes& code, std::vector<swf::AbcException> handlers = {}) {
  swf::AbcMethodBody body;
  body.code = code;
  body.exceptions = std::move(handlers);
  return body;
}

// Multiname pool: 1 QName, 2 RTQNameL, 3 MultinameL, 4 RTQName.
std::vector<swf::AbcMultiname> names_of(std::initializer_list<swf::MultinameKind> kinds) {
  std::vector<swf::AbcMultiname> out;
  for (auto k : kinds) out.push_back(swf::AbcMultiname{.kind = k, .ns = 0, .name = 0, .ns_set = 0, .base = 0, .params = {}});
  return out;
}
// Operands count from 1, so operand 2 names the second entry here, and operands 0 and 9 match no
// entry.
const std::vector<swf::AbcMultiname> kNames = names_of(
    {swf::MultinameKind::QName, swf::MultinameKind::RTQNameL, swf::MultinameKind::MultinameL, swf::MultinameKind::RTQName});

struct Malformed {
  const char* what;
  Bytes code;
  std::vector<swf::AbcException> handlers;
  std::string message;
};

// Branch offsets count from the end of the four-byte branch: a jump by -10 at 0 gives 4 - 10 = -6,
// shown unsigned as 4294967290. Switch offsets count from the switch itself, so case 8 of a switch
// at 2 gives 10. A bad handler target is reported even when the body is empty.
TEST(AnalyzeMethod, MalformedBodiesFailWithTheirMessage) {
  const std::vector<Malformed> cases = {
      {"empty", {}, {}, "method 3: empty body"},
      {"handler before empty", {}, {{.target = 0}}, "method 3: handler target 0 not an instruction"},
      {"handler into operand", CodeWriter().op(op::pushbyte).u8(5).op(op::returnvoid).bytes(), {{.target = 1}},
       "method 3: handler target 1 not an instruction"},
      {"unknown opcode", {op::nop, 0xFF}, {}, "decode error at 1: unknown opcode 0xFF"},
      {"truncated operand", {op::nop, op::pushshort}, {}, "decode error at 1: PushShort operand runs past the end of the code"},
      {"underflow", {op::pushbyte, 1, op::pop, op::pop}, {}, "method 3: stack underflow at 3"},
      {"branch just past the end", CodeWriter().branch(op::jump, 0).bytes(), {},
       "method 3: branch into middle of instruction (4)"},
      {"branch into an operand", CodeWriter().op(op::pushbyte).u8(1).branch(op::iftrue, -3).op(op::returnvoid).bytes(), {},
       "method 3: branch into middle of instruction (3)"},
      {"branch before the start wraps", CodeWriter().branch(op::jump, -10).bytes(), {},
       "method 3: branch into middle of instruction (4294967290)"},
      {"switch case past the end", CodeWriter().op(op::pushbyte).u8(0).lookup_switch(-2, {8}).bytes(), {},
       "method 3: branch into middle of instruction (10)"},
      {"stack depths disagree",
       CodeWriter().op(op::pushtrue).branch(op::iftrue, 1).op(kPushNull).op(op::nop).op(op::returnvoid).bytes(), {},
       "method 3: inconsistent stack depth at 6: (1, 0) vs (0, 0)"},
      {"scope depths disagree",
       CodeWriter().op(kPushNull).op(op::pushscope).op(op::pushtrue).branch(op::iftrue, 1).op(kPopScope)
           .op(op::nop).op(op::returnvoid).bytes(), {},
       "method 3: inconsistent stack depth at 8: (0, 0) vs (0, 1)"},
  };
  for (const Malformed& c : cases) {
    auto body = body_of(c.code, c.handlers);
    // The method number 3 appears in the analyzer's own messages but not in the decode errors.
    auto result = analyze_method(3, body, kNames);
    ASSERT_FALSE(result.has_value()) << c.what;
    // In a depth mismatch each pair is (stack, scope). In "stack depths disagree" the fall-through
    // path reaches 6 with the extra null, (1, 0), and the branch with (0, 0).
    EXPECT_EQ(result.error(), c.message) << c.what;
  }
}

// What analysis should give for one body. In every row both maxima are one above the deepest point
// reached: "add" holds two values at most and expects max_stack 3, and a lone return expects 1 and
// 1.
struct Depths {
  const char* what;
  Bytes code;
  std::vector<swf::AbcException> handlers;
  std::uint32_t max_stack, max_scope;
  // Each state is {visited, stack, scope} as it stands before the instruction runs; unreachable
  // instructions stay all zero.
  std::vector<DepthState> states;  // per instruction
  // Instruction indexes, not byte offsets. The first instruction is listed only when something
  // branches to it, as in the loop case.
  std::vector<std::uint32_t> block_starts;
};

// "falls off the end" shows that the depth after the last instruction counts too: its only
// recorded state has an empty stack, yet max_stack is 2. In the handler case instruction 1 starts
// with one value on the stack, although the return before it does not fall through.
TEST(AnalyzeMethod, DepthsAndBlockStarts) {
  const std::vector<Depths> cases = {
      {"return only", {op::returnvoid}, {}, 1, 1, {{1, 0, 0}}, {}},
      {"falls off the end", {op::pushbyte, 1}, {}, 2, 1, {{1, 0, 0}}, {}},
      {"add", {op::pushbyte, 1, op::pushbyte, 2, op::add, op::returnvalue}, {}, 3, 1,
       {{1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 1, 0}}, {}},
      {"pop scope on empty stays 0", {kPopScope, op::getlocal0, op::pushscope, op::returnvoid}, {}, 2, 2,
       {{1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, {}},
      {"two scopes", {op::getlocal0, op::pushscope, op::getlocal0, op::pushscope, op::returnvoid}, {}, 2, 3,
       {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}, {1, 0, 2}}, {}},
      {"handler entered with the caught value", {op::returnvoid, op::pop, op::returnvoid}, {{.from = 0, .to = 1, .target = 1}},
       2, 1, {{1, 0, 0}, {1, 1, 0}, {1, 0, 0}}, {1}},
      {"unreachable after jump", CodeWriter().branch(op::jump, 2).op(op::getlex, {1}).op(op::returnvoid).bytes(), {}, 1, 1,
       {{1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {2}},
      {"loop back to the start", CodeWriter().op(op::label).branch(op::jump, -5).bytes(), {}, 1, 1,
       {{1, 0, 0}, {1, 0, 0}}, {0}},
      {"switch targets", CodeWriter().op(op::pushbyte).u8(0).lookup_switch(8, {9}).op(op::returnvoid).op(op::returnvoid).bytes(),
       {}, 2, 1, {{1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0, 0}}, {2, 3}},
  };
  for (const Depths& c : cases) {
    auto body = body_of(c.code, c.handlers);
    auto a = analyze_method(0, body, kNames);
    ASSERT_TRUE(a.has_value()) << c.what << ": " << a.error();
    EXPECT_EQ(a->max_stack, c.max_stack) << c.what;
    EXPECT_EQ(a->max_scope, c.max_scope) << c.what;
    // The sizes must match before the loop below indexes both vectors.
    ASSERT_EQ(a->states.size(), c.states.size()) << c.what;
    for (std::size_t i = 0; i < c.states.size(); ++i) {
      EXPECT_EQ(a->states[i].visited, c.states[i].visited) << c.what << " #" << i;
      EXPECT_EQ(a->states[i].stack, c.states[i].stack) << c.what << " #" << i;
      EXPECT_EQ(a->states[i].scope, c.states[i].scope) << c.what << " #" << i;
    }
    EXPECT_EQ(a->block_starts, c.block_starts) << c.what;
    for (std::uint32_t i = 0; i < a->instructions.size(); ++i) {
      // Looking up an instruction's byte offset must lead back to its index.
      EXPECT_EQ(a->index_of_offset(a->instructions[i].offset()), i) << c.what;
    }
  }
}

// The switch starts at 2 and is 11 bytes long, so the returns sit at 13 and 14. The default,
// offset 11, comes first as 13, then the cases in order as 14 and 13; the repeated target is kept.
TEST(AnalyzeMethod, SwitchTargetsListTheDefaultFirst) {
  const Bytes code = CodeWriter().op(op::pushbyte).u8(0).lookup_switch(11, {12, 11}).op(op::returnvoid).op(op::returnvoid).bytes();
  auto body = body_of(code);
  auto a = analyze_method(0, body, kNames);
  ASSERT_TRUE(a.has_value()) << a.error();
  // The argument is the index of the instruction, here the switch after the pushbyte, while the
  // results are byte offsets.
  auto targets = a->targets_of(1);
  EXPECT_EQ(std::vector<std::uint32_t>(targets.begin(), targets.end()), (std::vector<std::uint32_t>{13, 14, 13}));
}

// The effect reads {values popped, values pushed, change in scope depth}.
struct Effect {
  Bytes code;
  StackEffect effect;
};

// A name part supplied at run time adds one pop. callproperty with name 3 and 2 arguments pops the
// object, the name and both arguments, 4 in all; with name 2, kConstructProp pops the object,
// namespace, name and one argument, also 4. kNewObject pops two values for each property. An
// operand outside the pool adds no pops.
TEST(StackEffect, CountsOperandsAndRuntimeNameParts) {
  const std::vector<Effect> cases = {
      {{op::getproperty, 1}, {1, 1, 0}},
      {{op::getproperty, 2}, {3, 1, 0}},  // RTQNameL: namespace and name at run time
      {{op::getproperty, 0}, {1, 1, 0}},
      {{op::getproperty, 9}, {1, 1, 0}},  // beyond the pool
      {{op::setproperty, 3}, {3, 0, 0}},
      {{op::callproperty, 3, 2}, {4, 1, 0}},
      {{op::callpropvoid, 4, 0}, {2, 0, 0}},
      {{kConstructProp, 2, 1}, {4, 1, 0}},
      {{kCall, 1}, {3, 1, 0}},
      {{kNewObject, 2}, {4, 1, 0}},
      {{op::newarray, 3}, {3, 1, 0}},
      {{kFindProperty, 2}, {2, 1, 0}},
      {{op::pushscope}, {1, 0, 1}},
      {{kPopScope}, {0, 0, -1}},
      {{op::dup}, {1, 2, 0}},
      {{op::hasnext2, 1, 2}, {0, 1, 0}},
  };
  for (const Effect& c : cases) {
    auto insn = swf::decode_instruction(c.code, 0);
    ASSERT_TRUE(insn.has_value());
    EXPECT_EQ(stack_effect(*insn, kNames), c.effect) << swf::instruction_text(*insn);
  }
}

// The seven sites are the get, set, init, construct and three call forms; the four finds are
// findpropstrict, kFindDef, kFindProperty and the reachable getlex. The jump by 2 steps over the
// second getlex, which therefore does not count.
TEST(CountSites, CountsReachablePropertySitesAndNameLookups) {
  const Bytes code = CodeWriter()
                         .op(op::findpropstrict, {1})
                         .op(op::getproperty, {1})
                         .op(op::callproperty, {1, 0})
                         .op(op::pop)
                         .op(op::getlex, {1})
                         .op(kFindDef, {1})
                         .op(op::initproperty, {1})
                         .op(kFindProperty, {1})
                         .op(kConstructProp, {1, 0})
                         .op(kCallPropLex, {1, 0})
                         .op(op::callpropvoid, {1, 0})
                         .op(op::getlocal0)
                         .op(op::getlocal0)
                         .op(op::setproperty, {1})
                         .branch(op::jump, 2)
                         .op(op::getlex, {1})  // unreachable
                         .op(op::returnvoid)
                         .bytes();
  auto body = body_of(code);
  auto a = analyze_method(0, body, kNames);
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(count_sites(*a), (SiteCounts{.sites = 7, .finds = 4}));
}

// After a failed parse the test is marked as failed and goes on with an empty file, so the result
// is never read from an error.
swf::AbcFile parse(const test::AbcBuilder& b) {
  auto abc = swf::parse_abc(b.bytes());
  EXPECT_TRUE(abc.has_value()) << abc.error();
  return abc ? std::move(*abc) : swf::AbcFile{};
}

// A method's base is the sum of the counts of the methods before it. Method 0 has two property
// sites, so method 1 starts at {2, 0}; method 1 has no body and adds nothing, so method 2 starts
// there too. Its one site and one find bring method 3 to {3, 1}.
TEST(AnalyzeModule, SiteBasesAreRunningTotalsOverMethodsWithBodies) {
  test::AbcBuilder b;
  const std::uint32_t name = b.public_name("x");
  b.method_with_body(CodeWriter().op(op::getlocal0).op(op::getproperty, {name}).op(op::getproperty, {name})
                         .op(op::returnvalue).bytes());
  b.method({});  // no body
  b.method_with_body(CodeWriter().op(op::getlex, {name}).op(op::getproperty, {name}).op(op::returnvalue).bytes());
  b.method_with_body({op::returnvoid});
  const swf::AbcFile abc = parse(b);
  auto m = analyze_module(abc);
  ASSERT_TRUE(m.has_value()) << m.error();
  // Methods without a body keep their place, so these vectors are indexed by method number.
  EXPECT_EQ(m->has_body, (std::vector<std::uint8_t>{1, 0, 1, 1}));
  EXPECT_EQ(m->bases, (std::vector<SiteBases>{{0, 0}, {2, 0}, {2, 0}, {3, 1}}));
  EXPECT_EQ(m->totals, (SiteCounts{3, 1}));
  // The getlex leaves one value on the stack, and the maximum is one more than that.
  EXPECT_EQ(m->methods[2].max_stack, 2u);
}

// Method 2 has an empty body, which is an error as well, but the message must name method 1, the
// earlier of the two.
TEST(AnalyzeModule, FirstFailingMethodIsReported) {
  test::AbcBuilder b;
  b.method_with_body({op::returnvoid});
  b.method_with_body({op::pop});
  b.method_with_body({});
  const swf::AbcFile abc = parse(b);
  auto m = analyze_module(abc);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error(), "method 1: stack underflow at 0");
}

// A file without methods is a success with zero totals, not an error.
TEST(AnalyzeModule, NoMethods) {
  const swf::AbcFile abc = parse(test::AbcBuilder{});
  auto m = analyze_module(abc);
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_TRUE(m->methods.empty());
  EXPECT_EQ(m->totals, (SiteCounts{0, 0}));
}

}  // namespace
}  // namespace orv::codegen
