// Doubles carried between blocks as i64 bits: the rewrite into floating-point phis must keep
// every bit (signed zeros, NaN payloads), leave webs with an integer input alone, and handle
// joins inside loops. The same for 32-bit integers carried boxed under a high word, rewritten
// into i32 phis: wrapping, a whole-word reader after the loop, a join with another high word.
// Each function is compiled with and without the IR verifier, which also checks the function
// after the optimisation passes.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "codegen/backend/builder.h"
#include "codegen/backend/executable_code.h"

namespace orv::backend {
namespace {

using u64 = std::uint64_t;
using Build = void (*)(FunctionBuilder&);

u64 bits(double d) { return std::bit_cast<u64>(d); }
// Only the sign bit is set, so this differs from +0 in its bits although the two compare equal as
// doubles.
constexpr u64 kNegZero = 0x8000000000000000ull;
// The quiet bit is clear, so arithmetic on this value would set it and change the bits; a plain
// move must not.
constexpr u64 kSignallingNaN = 0x7FF4000000000001ull;

Val as_f64(FunctionBuilder& b, Val v) { return b.convert(Convert::bits_to_f64, v); }
Val as_bits(FunctionBuilder& b, Val v) { return b.convert(Convert::f64_to_bits, v); }
Val i64c(FunctionBuilder& b, u64 v) { return b.iconst(Type::i64, v); }

// for (i = 0; i < param 0; ++i) body(b, i); returns the value of `v` after the loop.
template <typename Body>
void counted_loop(FunctionBuilder& b, Var v, Body body) {
  const Var i = b.declare_var();
  b.def_var(i, i64c(b, 0));
  const Block head = b.create_block(), step = b.create_block(), exit = b.create_block();
  b.jump(head);
  b.select_block(head);
  // The compare is unsigned and comes before the body, so a count of 0 returns the initial value
  // of v untouched.
  b.branch(b.icmp(IntCmp::ult, b.use_var(i), b.param(0)), step, exit);
  b.select_block(step);
  // The body may create and select blocks of its own. It must leave an unfinished block selected,
  // because the increment and the jump back are added to whichever block is current.
  body(b, i);
  b.def_var(i, b.int_op(IntOp::add, b.use_var(i), i64c(b, 1)));
  b.jump(head);
  b.select_block(exit);
  b.ret(b.use_var(v));
}

// v = param 1 ? first : second, then `join` on the joined value.
template <typename Join>
void two_way(FunctionBuilder& b, Val first_bits, double second, Join join) {
  const Var v = b.declare_var();
  const Block yes = b.create_block(), no = b.create_block(), done = b.create_block();
  b.branch(b.param(1), yes, no);
  b.select_block(yes);
  b.def_var(v, first_bits);
  b.jump(done);
  b.select_block(no);
  b.def_var(v, as_bits(b, b.fconst(second)));
  b.jump(done);
  b.select_block(done);
  // Nothing is emitted after this call, so the join callback has to end the function with its own
  // return.
  join(b, v);
}

constexpr u64 kHigh = 0xFFF9000000000000ull;
// The extension must be by zero: a sign extension of a negative number would fill the upper half
// with ones and destroy the high word. The or works as an add because the low 32 bits of kHigh are
// clear, so 5 becomes 0xFFF9000000000005.
Val box(FunctionBuilder& b, Val i32) {
  return b.int_op(IntOp::or_, b.resize(Resize::zext, i32, Type::i64), i64c(b, kHigh));
}
Val low(FunctionBuilder& b, Val v) { return b.resize(Resize::trunc, v, Type::i32); }

// The args become params 0 to 3. In the cases below param 0 is the loop count, param 1 picks the
// side of a two-way branch and param 2 carries a value.
struct Probe {
  std::array<u64, 4> args;
  u64 expected;
};
struct Case {
  const char* name;
  Build build;
  std::vector<Probe> probes;
};

// The outer lambdas capture nothing, which is what lets them convert to the plain function pointer
// in Case.
const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"loop accumulator from a constant -0",
       [](FunctionBuilder& b) {
         const Var v = b.declare_var();
         // The start value is an integer constant rather than a converted double. With no rounds
         // it must come back as -0, sign included; four rounds give 6.0.
         b.def_var(v, i64c(b, kNegZero));
         counted_loop(b, v, [v](FunctionBuilder& b, Var) {
           b.def_var(v, as_bits(b, b.float_op(FloatOp::add, as_f64(b, b.use_var(v)), b.fconst(1.5))));
         });
       },
       {{{0, 0, 0, 0}, kNegZero}, {{1, 0, 0, 0}, bits(1.5)}, {{4, 0, 0, 0}, bits(6.0)}}},
      {"loop with two joins per iteration",
       [](FunctionBuilder& b) {
         const Var v = b.declare_var();
         b.def_var(v, as_bits(b, b.fconst(1.0)));
         counted_loop(b, v, [v](FunctionBuilder& b, Var i) {
           const Block odd = b.create_block(), even = b.create_block(), latch = b.create_block();
           // Even rounds add 0.5 and odd rounds multiply by 3, so five rounds go 1.0, 1.5, 4.5,
           // 5.0, 15.0, 15.5.
           b.branch(b.int_op(IntOp::and_, b.use_var(i), i64c(b, 1)), odd, even);
           b.select_block(odd);
           b.def_var(v, as_bits(b, b.float_op(FloatOp::mul, as_f64(b, b.use_var(v)), b.fconst(3.0))));
           b.jump(latch);
           b.select_block(even);
           b.def_var(v, as_bits(b, b.float_op(FloatOp::add, as_f64(b, b.use_var(v)), b.fconst(0.5))));
           b.jump(latch);
           // Leaves the latch selected for counted_loop to continue in. The two values of v meet
           // here, and the result meets the initial value again at the loop head.
           b.select_block(latch);
         });
       },
       {{{0, 0, 0, 0}, bits(1.0)}, {{5, 0, 0, 0}, bits(15.5)}}},
      {"a NaN payload read as bits after the join",
       [](FunctionBuilder& b) {
         // Taking the absolute value clears the sign bit and keeps the payload, so the negative
         // NaN probe must return exactly kSignallingNaN.
         const Val magnitude = as_bits(b, b.float_unary(FloatUnary::abs, as_f64(b, b.param(2))));
         two_way(b, magnitude, 2.5, [](FunctionBuilder& b, Var v) {
           const Val d = as_f64(b, b.use_var(v));
           const Val nan = b.fcmp(FloatCmp::uno, d, d);
           // A NaN is returned as the joined bits, not through the add, which would quieten it.
           // Other values take the add: -4.0 becomes 4.0 and then 5.0.
           b.ret(b.select(nan, b.use_var(v), as_bits(b, b.float_op(FloatOp::add, d, b.fconst(1.0)))));
         });
       },
       {{{0, 1, kSignallingNaN | kNegZero, 0}, kSignallingNaN}, {{0, 1, bits(-4.0), 0}, bits(5.0)}, {{0, 0, 0, 0}, bits(3.5)}}},
      {"an integer input keeps the join in integer form",
       [](FunctionBuilder& b) {
         // Param 2 enters the join as a raw integer with no conversion from a double. The result
         // then uses the joined value both as a word and as a double.
         two_way(b, b.param(2), 2.0, [](FunctionBuilder& b, Var v) {
           const Val d = as_f64(b, b.use_var(v));
           b.ret(b.int_op(IntOp::xor_, b.use_var(v), as_bits(b, b.float_op(FloatOp::mul, d, b.fconst(2.0)))));
         });
       },
       {{{0, 1, bits(5.0), 0}, bits(5.0) ^ bits(10.0)}, {{0, 0, 0, 0}, bits(2.0) ^ bits(4.0)}}},
      {"boxed int accumulator and counter that wrap",
       [](FunctionBuilder& b) {
         const Var v = b.declare_var();
         b.def_var(v, i64c(b, kHigh | 5));
         counted_loop(b, v, [v](FunctionBuilder& b, Var i) {
           // Four rounds add 0x7FFFFFFF * 6, which is 0xFFFFFFFA modulo 2^32; with the initial 5
           // the low half ends as 0xFFFFFFFF, and no carry may reach the high word.
           const Val step = b.int_op(IntOp::mul, low(b, b.use_var(i)), b.iconst(Type::i32, 0x7FFFFFFF));
           b.def_var(v, box(b, b.int_op(IntOp::add, low(b, b.use_var(v)), step)));
         });
       },
       // 5 + 0x7FFFFFFF * (0 + 1 + 2 + 3) modulo 2^32.
       {{{0, 0, 0, 0}, kHigh | 5}, {{4, 0, 0, 0}, kHigh | ((5u + 0x7FFFFFFFu * 6u) & 0xFFFFFFFFu)}}},
      {"a boxed int joined with another high word stays a word",
       [](FunctionBuilder& b) {
         const Var v = b.declare_var();
         const Block yes = b.create_block(), no = b.create_block(), done = b.create_block();
         b.branch(b.param(1), yes, no);
         b.select_block(yes);
         // Truncation drops the upper half of the probe 0x1234500000009, leaving 9 to be boxed
         // under kHigh.
         b.def_var(v, box(b, low(b, b.param(2))));
         b.jump(done);
         b.select_block(no);
         b.def_var(v, i64c(b, 0x7FF8000000000007ull));
         b.jump(done);
         b.select_block(done);
         // Reads the joined value both as its low half and as a whole word. The two sides have
         // different high words, so rebuilding the word from the low half under a fixed kHigh
         // would give a wrong sum on the other path.
         b.ret(b.int_op(IntOp::add, b.resize(Resize::zext, low(b, b.use_var(v)), Type::i64), b.use_var(v)));
       },
       {{{0, 1, 0x1234500000009, 0}, (kHigh | 9) + 9}, {{0, 0, 0, 0}, 0x7FF8000000000007ull + 7}}},
  };
  return c;
}

// The parameter is the verify setting, so the whole case list runs once with the verifier and once
// without.
class FloatPhis : public testing::TestWithParam<bool> {};

TEST_P(FloatPhis, JoinedDoublesKeepEveryBit) {
  auto made = create_llvm_builder(Settings{.verify = GetParam()});
  ASSERT_TRUE(made) << made.error();
  FunctionBuilder& b = **made;
  // All cases go through one builder in turn, so each function is also compiled after the state
  // left by the earlier ones.
  for (const Case& c : cases()) {
    b.begin_function(0);
    c.build(b);
    auto mc = b.finish_function();
    ASSERT_TRUE(mc) << c.name << ": " << mc.error();
    // The cases use no external names, so the resolver's address does not matter.
    test::ExecutableCode code(*mc, [](const Reloc&) { return u64{0}; });
    ASSERT_TRUE(code.ok()) << c.name;
    for (const Probe& p : c.probes) {
      EXPECT_EQ(code.entry()(p.args[0], p.args[1], p.args[2], p.args[3]), p.expected)
          << c.name << " with " << p.args[0] << ", " << p.args[1];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Verifier, FloatPhis, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "on" : "off"; });

}  // namespace
}  // namespace orv::backend
