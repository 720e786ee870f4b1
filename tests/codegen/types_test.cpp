/*
 * Checks the type inference at several levels: whole bodies assembled as bytecode, single
 * instructions run on a prepared state, the join of two types, and the list of block starts. The
 * body tests go through infer, which parses and analyzes the built ABC, runs the inference and
 * returns the states by instruction index. Bytecode branches count bytes while states count
 * instructions, so each test works out both numbers for the place it looks at. The name test skips
 * the bytecode and hands infer_instruction a state with a scope.
 */
#include "codegen/types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codegen/analyze.h"
#include "codegen/context.h"
#include "class_abc.h"
#include "support/abc_builder.h"
#include "swf/abc_file.h"

namespace orv::codegen {
namespace {

using test::AbcBuilder;
using test::CodeWriter;
namespace op = test::op;
using K = TypeKind;

constexpr std::uint8_t kConvertS = 0x70, kIncLocal = 0x92, kPushNaN = 0x28, kPushUndefined = 0x21;

InferredType ty(TypeKind k, std::uint32_t c = 0) { return {k, c}; }

// The body's entry states, inferred from the given register types.
struct Inferred {
  // Keyed by instruction index, not by byte offset. Tests check contains before at, since an index
  // without a state would make at throw.
  InferenceResult states;
  std::vector<std::uint32_t> starts;
};

// The register types stand for what holds at the method's entry. On a parse or analysis failure it
// records the failure and returns an empty result, because EXPECT does not leave the function; the
// caller's own checks then fail on the missing state.
Inferred infer(AbcBuilder& b, const test::BodySpec& decl, const std::vector<InferredType>& registers) {
  b.body(decl);
  auto abc = swf::parse_abc(b.bytes());
  EXPECT_TRUE(abc.has_value());
  if (!abc) return {};
  auto analysis = analyze_module(*abc);
  // The error text is streamed only when the expectation fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(analysis.has_value()) << analysis.error();
  if (!analysis) return {};
  const TranslationContext ctx = build_translation_context(*abc, *analysis);
  const MethodAnalysis& a = analysis->methods[decl.method];
  std::vector<std::uint32_t> handlers;
  // An exception's target is a byte offset, while the inference takes instruction indices, so each
  // one is converted through the analysis.
  for (const test::ExceptionSpec& e : decl.exceptions) handlers.push_back(a.index_of_offset(e.target));
  // No layouts and no owning class are passed, so these tests rest on opcodes and register types
  // alone. Name binding has its own test with a full context.
  return {infer_types({ctx, {}, std::nullopt}, a, registers, handlers), block_starts_of(a)};
}

// One value pushed on each arm of a branch; the types meet at the join.
//   0 getlocal3; 1 iftrue L; 5 <no>; jump J; L: <yes>; J: label; returnvalue
TEST(InferTypes, JoinOfTwoArms) {
  const std::vector<InferredType> registers = {ty(K::Instance, 0), ty(K::Instance, 1), ty(K::InstanceOrNull, 0),
                                               ty(K::Any)};
  struct Case {
    std::vector<std::uint8_t> yes, no;
    // Kept apart from the byte sizes because operands take bytes but are no instructions:
    // pushnull, coerce, name is three bytes and two instructions.
    std::uint32_t yes_count, no_count;  // instructions
    InferredType expected;
  };
  AbcBuilder names;
  // The name is made once in a builder that each case copies, so its index holds in every copy. It
  // is written as a single operand byte, which works only while the index is below 128.
  const std::uint32_t string_type = names.public_name("String");
  // Registers 0 and 1 hold instances of classes 0 and 1, so joining them gives Any, while instance
  // 0 with null widens to InstanceOrNull 0. String has no such nullable form: String with null is
  // Any.
  const std::vector<Case> cases = {
      {{op::getlocal0}, {op::pushnull}, 1, 1, ty(K::InstanceOrNull, 0)},
      {{op::getlocal0}, {op::getlocal0}, 1, 1, ty(K::Instance, 0)},
      {{op::getlocal0}, {op::getlocal1}, 1, 1, ty(K::Any)},
      {{0xD2}, {op::getlocal0}, 1, 1, ty(K::InstanceOrNull, 0)},
      {{0xD2}, {op::getlocal1}, 1, 1, ty(K::Any)},
      {{op::pushbyte, 1}, {kPushNaN}, 1, 1, ty(K::Numeric)},
      {{0xD3, kConvertS}, {op::pushnull}, 2, 1, ty(K::Any)},
      {{0xD3, kConvertS}, {0xD3, kConvertS}, 2, 2, ty(K::String)},
      // Coerce to String keeps null and makes a number Any.
      {{op::pushnull, op::coerce, static_cast<std::uint8_t>(string_type)}, {op::pushnull}, 2, 1, ty(K::Null)},
      {{op::pushbyte, 1, op::coerce, static_cast<std::uint8_t>(string_type)}, {kPushUndefined}, 2, 1, ty(K::Any)},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    AbcBuilder b = names;
    test::BodySpec decl;
    decl.method = b.method({});
    decl.local_count = 4;
    const auto yes_size = static_cast<std::int32_t>(c.yes.size());
    const auto no_size = static_cast<std::int32_t>(c.no.size());
    CodeWriter w;
    // Branch distances count from the end of the branch. The taken one must pass the no arm and
    // the four-byte jump, hence 4 + no_size; the jump passes only the yes arm.
    w.op(0xD3).branch(op::iftrue, 4 + no_size);
    for (std::uint8_t byte : c.no) w.u8(byte);
    w.branch(op::jump, yes_size);
    for (std::uint8_t byte : c.yes) w.u8(byte);
    w.op(op::label).op(op::returnvalue);
    decl.code = w.bytes();
    const Inferred r = infer(b, decl, registers);
    // Three instructions come besides the arms: getlocal3, iftrue and jump. With a two-instruction
    // yes arm and a one-instruction no arm, the label is instruction 6.
    const std::uint32_t join = 3 + c.yes_count + c.no_count;
    ASSERT_TRUE(r.states.contains(join)) << n;
    const TypeState& s = r.states.at(join);
    ASSERT_EQ(s.stack.size(), 1u) << n;
    EXPECT_EQ(s.stack[0], c.expected) << n << ": kind " << int(s.stack[0].kind);
    // Neither arm writes a register, so the join must hand the entry types on unchanged, Any in
    // register 3 included.
    EXPECT_EQ(s.registers, registers) << n;
  }
}

// The head is first reached with the Int from pushbyte, then again over the back edge with the
// result of inclocal. The test fails if the head keeps its first type, so the inference has to
// join the back edge into a state it already has.
TEST(InferTypes, IntLoopCounterWithIncLocalIsNumericAtTheHead) {
  AbcBuilder b;
  test::BodySpec decl;
  decl.method = b.method({});
  decl.local_count = 2;
  // 0 pushbyte 0; 2 setlocal1; 3 label; 4 inclocal 1; 6 jump 3
  decl.code = CodeWriter()
                  .op(op::pushbyte)
                  .u8(0)
                  .op(0xD5)
                  .op(op::label)
                  .op(kIncLocal, {1})
                  .branch(op::jump, -7)
                  .bytes();
  // The jump ends at byte 10, and 10 - 7 leads back to the label at byte 3. That label is
  // instruction 2, the index looked up below.
  const Inferred r = infer(b, decl, {ty(K::Any), ty(K::Any)});
  ASSERT_TRUE(r.states.contains(2));
  EXPECT_EQ(r.states.at(2).registers[1], ty(K::Numeric));
  EXPECT_TRUE(r.states.at(2).stack.empty());
}

// An exception can arise at any point of the protected range, so the handler cannot rely on what a
// register held at entry or at the end. Even register 0, which the body never writes, loses its
// Instance type.
TEST(InferTypes, HandlersStartWithEveryRegisterAny) {
  AbcBuilder b;
  test::BodySpec decl;
  decl.method = b.method({});
  decl.local_count = 2;
  // 0 pushbyte 1; 2 setlocal1; 3 returnvoid; 4 returnvalue (the handler)
  decl.code = CodeWriter().op(op::pushbyte).u8(1).op(0xD5).op(op::returnvoid).op(op::returnvalue).bytes();
  decl.exceptions = {{.from = 0, .to = 3, .target = 4}};
  // The target at byte 4 is instruction 3, because pushbyte takes two bytes. No branch leads there
  // and returnvoid does not fall through, so this state can come only from the handler list.
  const Inferred r = infer(b, decl, {ty(K::Instance, 0), ty(K::Int)});
  ASSERT_TRUE(r.states.contains(3));
  const TypeState& handler = r.states.at(3);
  EXPECT_EQ(handler.registers, (std::vector<InferredType>{ty(K::Any), ty(K::Any)}));
  // The handler starts with exactly one value, the caught exception, whose type is unknown.
  EXPECT_EQ(handler.stack, std::vector<InferredType>{ty(K::Any)});
  EXPECT_TRUE(handler.scopes.empty());
}

// Calls join_types directly, for pairs that are awkward to produce in bytecode. Two different
// classes give Any, with no search for a common base, and Opaque survives only a join with itself.
// Each pair is tried in one order only.
TEST(InferTypes, JoinRules) {
  struct Case {
    InferredType old_type, arriving, expected;
  };
  const std::vector<Case> cases = {
      {ty(K::Opaque), ty(K::Opaque), ty(K::Opaque)},
      {ty(K::Opaque), ty(K::Int), ty(K::Any)},
      {ty(K::String), ty(K::Null), ty(K::Any)},
      {ty(K::Null), ty(K::InstanceOrNull, 3), ty(K::InstanceOrNull, 3)},
      {ty(K::InstanceOrNull, 2), ty(K::Instance, 3), ty(K::Any)},
      {ty(K::ClassObject, 2), ty(K::ClassObject, 3), ty(K::Any)},
      {ty(K::Int), ty(K::Number), ty(K::Numeric)},
      {ty(K::Boolean), ty(K::Int), ty(K::Any)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_types(c.old_type, c.arriving), c.expected)
        << int(c.old_type.kind) << " with " << int(c.arriving.kind);
  }
}

// The branch ends at byte 5 and its target is byte 6, so instruction 2 (nop) starts a block as the
// fall-through and instruction 3 (returnvoid) as the target. Instruction 1 starts none, since
// nothing jumps to it.
TEST(InferTypes, BlockStartsIncludeFallThroughOfConditionalBranches) {
  AbcBuilder b;
  test::BodySpec decl;
  decl.method = b.method({});
  // 0 pushtrue; 1 iftrue +1; 5 nop; 6 returnvoid
  decl.code = CodeWriter().op(op::pushtrue).branch(op::iftrue, 1).op(op::nop).op(op::returnvoid).bytes();
  const Inferred r = infer(b, decl, {ty(K::Any)});
  EXPECT_EQ(r.starts, (std::vector<std::uint32_t>{0, 2, 3}));
}

// Names that bind statically type what they find; the method belongs to Hero, whose scope holds
// its class object and `this`.
TEST(InferTypes, NamesResolvedOnTheScope) {
  test_classes::ClassAbc c;
  const std::uint32_t hp = c.name("hp"), count = c.name("count"), items = c.name("items");
  const std::uint32_t t_int = c.name("int"), t_number = c.name("Number"), math = c.name("Math");
  const std::uint32_t hero_name = c.name("Hero"), foe_name = c.name("Foe");
  const std::uint32_t nowhere = c.name("nowhere"), pi = c.name("PI"), sqrt1_2 = c.name("SQRT1_2");
  const std::uint32_t random = c.name("random");
  const std::uint32_t object = c.name("Object");
  // The first list holds instance slots, the second static ones. That is why finding hp yields the
  // instance and finding count yields the class object.
  const std::uint32_t hero = c.define_named(hero_name, object, {c.slot(hp, 1, t_int), c.slot(items, 2, foe_name)},
                                            {c.slot(count, 1, t_number)});
  const std::uint32_t foe = c.define_named(foe_name, object, {});
  const auto built = c.build();
  const InferenceContext in{*built->ctx, built->layouts, hero};

  // Operand 0 is the name and operand 1 the argument count, which tells the call and construct
  // cases how many values lie above the receiver.
  auto insn = [](swf::InstructionKind kind, std::uint32_t a, std::uint32_t b = 0) {
    swf::Instruction i;
    i.kind = kind;
    i.operands[0] = static_cast<std::int32_t>(a);
    i.operands[1] = static_cast<std::int32_t>(b);
    return i;
  };
  using IK = swf::InstructionKind;
  const InferredType foe_global = ty(K::ScriptGlobal, foe);
  struct Case {
    swf::Instruction insn;
    std::vector<InferredType> stack;
    InferredType expected;
  };
  // Calling a class with one argument is a conversion and gives InstanceOrNull; with two
  // arguments, or for Hero on the global that holds Foe, nothing is known and the result is Any.
  // PI and SQRT1_2 are Number only when read from the Math class itself: random on it, or PI on a
  // plain Global, stays Any.
  const std::vector<Case> cases = {
      {insn(IK::GetLex, hp), {}, ty(K::Int)},
      {insn(IK::GetLex, items), {}, ty(K::InstanceOrNull, foe)},
      {insn(IK::GetLex, count), {}, ty(K::Number)},
      {insn(IK::GetLex, foe_name), {}, ty(K::ClassObject, foe)},
      {insn(IK::GetLex, math), {}, ty(K::MathClass)},
      {insn(IK::GetLex, nowhere), {}, ty(K::Opaque)},
      {insn(IK::FindPropStrict, hp), {}, ty(K::Instance, hero)},
      {insn(IK::FindPropStrict, count), {}, ty(K::ClassObject, hero)},
      {insn(IK::FindProperty, foe_name), {}, foe_global},
      {insn(IK::FindPropStrict, math), {}, ty(K::Global)},
      {insn(IK::FindPropStrict, nowhere), {}, ty(K::Any)},
      {insn(IK::ConstructProp, foe_name, 0), {foe_global}, ty(K::InstanceOrNull, foe)},
      {insn(IK::CallProperty, foe_name, 1), {foe_global, ty(K::Any)}, ty(K::InstanceOrNull, foe)},
      {insn(IK::CallProperty, foe_name, 2), {foe_global, ty(K::Any), ty(K::Any)}, ty(K::Any)},
      {insn(IK::CallProperty, hero_name, 1), {foe_global, ty(K::Any)}, ty(K::Any)},
      {insn(IK::GetProperty, pi), {ty(K::MathClass)}, ty(K::Number)},
      {insn(IK::GetProperty, sqrt1_2), {ty(K::MathClass)}, ty(K::Number)},
      {insn(IK::GetProperty, random), {ty(K::MathClass)}, ty(K::Any)},
      {insn(IK::GetProperty, pi), {ty(K::Global)}, ty(K::Any)},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    // In order: registers, operand stack, scope stack. The instance is the innermost scope, above
    // the class object.
    TypeState s{{ty(K::Instance, hero)}, cases[n].stack, {ty(K::ClassObject, hero), ty(K::Instance, hero)}};
    infer_instruction(s, in, cases[n].insn);
    // Each instruction here leaves one value: the lookups push onto an empty stack, and the others
    // replace the receiver and its arguments with their result.
    ASSERT_EQ(s.stack.size(), 1u) << n;
    EXPECT_EQ(s.stack[0], cases[n].expected) << n << ": kind " << int(s.stack[0].kind);
  }
}

}  // namespace
}  // namespace orv::codegen
