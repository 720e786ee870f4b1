// Builds small functions through the builder, compiles them, maps them against stub imports and
// tables, and calls them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codegen/backend/builder.h"
#include "codegen/backend/executable_code.h"

namespace orv::backend {
namespace {

using test::ExecutableCode;
using u64 = std::uint64_t;
using Build = void (*)(FunctionBuilder&);

// Stands for a thrown exception in these tests: import_doubler returns it for 13, and the
// cold-path case compares against it.
constexpr u64 kMarker = 0xFFFF00000000000Eull;
// It is compared with the expected value, not with the result, since the payload of a computed NaN
// is not fixed.
constexpr u64 kAnyNaN = 0x7FF0DEADDEADDEADull;  // expected-value wildcard: any NaN

// Results are compared as bit patterns, which tells -0.0 from 0.0; a comparison of doubles would
// not.
u64 bits(double d) { return std::bit_cast<u64>(d); }
constexpr u64 kNaN = 0x7FF8000000000000ull;
constexpr u64 kPosZero = 0;
constexpr u64 kNegZero = 0x8000000000000000ull;

// Stub imports: slot 3 doubles its argument but "throws" on 13, slot 5 is the cold handler,
// slot 7 writes its second argument times 3 through its first.
u64 import_doubler(u64 x) { return x == 13 ? kMarker : x * 2; }
u64 import_cold() { return 777; }
u64 import_write(u64 address, u64 value) {
  *reinterpret_cast<u64*>(address) = value * 3;
  return 0;
}
// Uses its arguments in different ways, so swapped or lost ones change the sum.
u64 native_translated(u64 env, u64 self, u64 argc, u64 argv) {
  return env + self * argc + reinterpret_cast<const u64*>(argv)[0];
}

// Entry i holds 100 + i, so the value read shows which entry was addressed.
std::array<u64, 8> g_site_table = {100, 101, 102, 103, 104, 105, 106, 107};
// Same idea with 200 + i for the first ten entries; the other six are zero.
std::array<u64, 16> g_class_table = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209};

// A failed creation is recorded and gives null, so tests assert on the builder before they use it.
std::unique_ptr<FunctionBuilder> make_builder(bool verify) {
  auto made = create_llvm_builder(Settings{.verify = verify});
  EXPECT_TRUE(made.has_value()) << made.error();
  return made ? std::move(*made) : nullptr;
}
// Made on first use and then shared by the tests, which means that each function must start clean
// whatever the one before it did.
std::unique_ptr<FunctionBuilder>& builder() {
  static std::unique_ptr<FunctionBuilder> b = make_builder(false);
  return b;
}
// Every case also passes the IR verifier.
std::unique_ptr<FunctionBuilder>& verifying_builder() {
  static std::unique_ptr<FunctionBuilder> b = make_builder(true);
  return b;
}

// It must be set before code that calls method 1 is mapped, because resolve() hands out its
// address at that point, and must stay alive while that code runs.
std::unique_ptr<ExecutableCode> g_method_one;  // "method 1", the target of direct calls

// Supplies the address for each relocation while ExecutableCode maps a function. Sites and class
// records resolve to the start of their table whatever the index. An unexpected name, or method 1
// before it is compiled, fails the test and yields 0.
u64 resolve(const Reloc& r) {
  switch (r.kind) {
    case RelocKind::import:
      if (r.index == 3) return reinterpret_cast<u64>(&import_doubler);
      if (r.index == 5) return reinterpret_cast<u64>(&import_cold);
      if (r.index == 7) return reinterpret_cast<u64>(&import_write);
      break;
    case RelocKind::method:
      if (r.index == 1 && g_method_one) return g_method_one->address();
      break;
    case RelocKind::site: return reinterpret_cast<u64>(g_site_table.data());
    case RelocKind::class_record: return reinterpret_cast<u64>(g_class_table.data());
    default: break;
  }
  ADD_FAILURE() << "unexpected relocation kind " << int(r.kind) << " index " << r.index;
  return 0;
}

// Runs one build function through begin_function and finish_function and maps the result with
// resolve(). Without `with` it uses the shared builder, which must exist. On failure it returns
// null, so callers have to check before calling entry().
std::unique_ptr<ExecutableCode> compile(Build build, std::uint32_t method = 0, FunctionBuilder* with = nullptr) {
  FunctionBuilder& b = with != nullptr ? *with : *builder();
  b.begin_function(method);
  build(b);
  auto mc = b.finish_function();
  if (!mc) {
    ADD_FAILURE() << mc.error();
    return nullptr;
  }
  auto code = std::make_unique<ExecutableCode>(*mc, resolve);
  if (!code->ok()) return nullptr;
  return code;
}

// Parameters and return values are 64-bit integers, so doubles cross the boundary as their bits.
Val f64_param(FunctionBuilder& b, unsigned i) { return b.convert(Convert::bits_to_f64, b.param(i)); }
void ret_f64(FunctionBuilder& b, Val v) { b.ret(b.convert(Convert::f64_to_bits, v)); }

// One call and its result. Arguments a row leaves out are zero.
struct Probe {
  std::array<u64, 4> args;
  u64 expected;
};
struct Case {
  const char* name;
  Build build;
  std::vector<Probe> probes;
};

// Runs each case through the plain and the verifying builder and calls the code with every probe.
TEST(BuilderExec, CasesRunAsBuilt) {
  ASSERT_TRUE(builder());
  // Returns its second parameter minus its first; the direct-call case calls it with 5 and 50 and
  // gets 45.
  g_method_one = compile([](FunctionBuilder& b) { b.ret(b.int_op(IntOp::sub, b.param(1), b.param(0))); }, 1);
  ASSERT_TRUE(g_method_one);

  // The generated code reads this array through a raw pointer, so it has to outlive the probe
  // loop.
  const std::array<u64, 1> one_arg = {40};
  // Reaches the code as an ordinary argument, so that call goes through a value and needs no
  // relocation.
  const u64 indirect = reinterpret_cast<u64>(&native_translated);
  const u64 argv = reinterpret_cast<u64>(one_arg.data());
  // 2^31, the first whole number above the int32 range.
  const double big = 2147483648.0;

  const std::vector<Case> cases = {
      {"ieee max",
       [](FunctionBuilder& b) { ret_f64(b, b.float_op(FloatOp::max, f64_param(b, 0), f64_param(b, 1))); },
       {{{bits(1), bits(2)}, bits(2)},
        {{bits(2), bits(1)}, bits(2)},
        {{kNaN, bits(1)}, kAnyNaN},
        {{bits(1), kNaN}, kAnyNaN},
        {{kPosZero, kNegZero}, kPosZero},
        {{kNegZero, kPosZero}, kPosZero},
        {{kNegZero, kNegZero}, kNegZero},
        {{bits(-INFINITY), bits(-1)}, bits(-1)}}},
      {"ieee min",
       [](FunctionBuilder& b) { ret_f64(b, b.float_op(FloatOp::min, f64_param(b, 0), f64_param(b, 1))); },
       {{{bits(1), bits(2)}, bits(1)},
        {{kNaN, bits(1)}, kAnyNaN},
        {{bits(1), kNaN}, kAnyNaN},
        {{kPosZero, kNegZero}, kNegZero},
        {{kNegZero, kPosZero}, kNegZero},
        {{bits(INFINITY), bits(3)}, bits(3)}}},
      {"truncation to int32",
       [](FunctionBuilder& b) {
         // NaN and values outside the range give 0x80000000. -2147483648.5 is in range once its
         // fraction is dropped, and gives the same bits. Zero extension keeps the upper half
         // clear, so -1 shows up as 0xFFFFFFFF.
         b.ret(b.resize(Resize::zext, b.convert(Convert::f64_to_i32, f64_param(b, 0)), Type::i64));
       },
       {{{bits(2147483647.0)}, 0x7FFFFFFF},
        {{bits(2147483647.9)}, 0x7FFFFFFF},
        {{bits(big)}, 0x80000000},
        {{bits(-big)}, 0x80000000},
        {{bits(-big - 0.5)}, 0x80000000},
        {{bits(-big - 1)}, 0x80000000},
        {{kNaN}, 0x80000000},
        {{bits(INFINITY)}, 0x80000000},
        {{bits(-1.5)}, 0xFFFFFFFF}}},
      {"switch of 3 on i32",
       [](FunctionBuilder& b) {
         std::array<Block, 3> cases{};
         for (Block& c : cases) c = b.create_block();
         Block other = b.create_block();
         // 0xFFFFFFFF becomes -1 as an i32 and must reach `other`, as must 3, the first value
         // after the last case.
         b.switch_on(b.resize(Resize::trunc, b.param(0), Type::i32), cases, other);
         for (std::size_t k = 0; k < cases.size(); ++k) {
           b.select_block(cases[k]);
           b.ret(b.iconst(Type::i64, 10 + k));
         }
         b.select_block(other);
         b.ret(b.iconst(Type::i64, 99));
       },
       {{{0xFFFFFFFF}, 99}, {{0}, 10}, {{2}, 12}, {{3}, 99}}},
      {"switch of 12 on i64",
       [](FunctionBuilder& b) {
         std::array<Block, 12> cases{};
         for (Block& c : cases) c = b.create_block();
         Block other = b.create_block();
         b.switch_on(b.param(0), cases, other);
         for (std::size_t k = 0; k < cases.size(); ++k) {
           b.select_block(cases[k]);
           // Case k returns 2 * (k * k + 1), so 5 gives 52 and 11 gives 244. No k makes the
           // argument 13, so the marker never appears here.
           b.ret(b.call_extern(RelocKind::import, 3, std::array{b.iconst(Type::i64, k * k + 1)}));
         }
         b.select_block(other);
         b.ret(b.iconst(Type::i64, 99));
       },
       {{{~u64{0}}, 99}, {{0}, 2}, {{5}, 52}, {{11}, 244}, {{12}, 99}}},
      {"cold-path call",
       [](FunctionBuilder& b) {
         Val r = b.call_extern(RelocKind::import, 3, std::array{b.param(0)});
         Block slow = b.create_block();
         Block fast = b.create_block();
         b.set_cold(slow);
         // An argument of 4 comes back as 8 and takes the fast block to 9; 13 comes back as the
         // marker and takes the cold block to 777.
         b.branch(b.icmp(IntCmp::eq, r, b.iconst(Type::i64, kMarker)), slow, fast);
         b.select_block(slow);
         b.ret(b.call_extern(RelocKind::import, 5, {}));
         b.select_block(fast);
         b.ret(b.int_op(IntOp::add, r, b.iconst(Type::i64, 1)));
       },
       {{{4}, 9}, {{13}, 777}}},
      {"frame-slot address written by an import",
       [](FunctionBuilder& b) {
         Slot s = b.create_slot(16);
         b.slot_store(s, 0, b.iconst(Type::i64, 5));
         // The import writes 10 * 3 = 30 into the upper half of the slot through its address.
         b.call_extern(RelocKind::import, 7, std::array{b.slot_address(s, 8), b.param(0)});
         // The load at 8 has to see what the call wrote, and the 5 at offset 0 has to survive it:
         // 30 + 5 = 35.
         b.ret(b.int_op(IntOp::add, b.slot_load(Type::i64, s, 8), b.slot_load(Type::i64, s, 0)));
       },
       {{{10}, 35}}},
      {"table reads at a folded offset",
       [](FunctionBuilder& b) {
         Val site = b.load(Type::i64, b.extern_address(RelocKind::site, 0), 3 * 8);
         // A 32-bit load of a 64-bit entry takes its low half on this little-endian target, and
         // 209 fits in it.
         Val cls = b.load(Type::i32, b.extern_address(RelocKind::class_record, 0), 9 * 8);
         b.ret(b.int_op(IntOp::add, site, b.resize(Resize::zext, cls, Type::i64)));
       },
       {{{}, 103 + 209}}},
      {"direct and indirect calls",
       [](FunctionBuilder& b) {
         Val direct = b.call_extern(RelocKind::method, 1, std::array{b.param(1), b.param(2), b.param(3), b.param(3)});
         // The direct call's result, 45, becomes the first argument, so the two calls are chained.
         Val indirect = b.call_address(b.param(0), std::array{direct, b.param(2), b.iconst(Type::i64, 2), b.param(3)});
         b.ret(indirect);
       },
       // method 1 gives argc - this; the native then gives direct + argc * 2 + argv[0].
       {{{indirect, 5, 50, argv}, 45 + 100 + 40}}},
      {"variables and a block parameter",
       [](FunctionBuilder& b) {
         Var acc = b.declare_var();
         Var i = b.declare_var();
         b.def_var(acc, b.iconst(Type::i64, 0));
         b.def_var(i, b.iconst(Type::i64, 0));
         Block loop = b.create_block();
         Block body = b.create_block();
         Block done = b.create_block();
         Block join = b.create_param_block();
         b.jump(loop);
         b.select_block(loop);
         // The test comes before the body, so a count of 0 skips the loop and leaves the sum at 0.
         b.branch(b.icmp(IntCmp::ult, b.use_var(i), b.param(0)), body, done);
         b.select_block(body);
         // Adds i before it is incremented: a count of 10 sums 0 to 9, which is 45.
         b.def_var(acc, b.int_op(IntOp::add, b.use_var(acc), b.use_var(i)));
         b.def_var(i, b.int_op(IntOp::add, b.use_var(i), b.iconst(Type::i64, 1)));
         b.jump(loop);
         b.select_block(done);
         // The sum enters `join` as the block's argument instead of being read there as a
         // variable.
         b.jump(join, b.use_var(acc));
         b.select_block(join);
         // The shift count is taken modulo 64, so 65 shifts by one and 45 becomes 90.
         b.ret(b.int_op(IntOp::shl, b.block_param(join), b.iconst(Type::i64, 65)));
       },
       {{{0}, 0}, {{10}, 90}}},
      {"blocks nothing jumps to",
       [](FunctionBuilder& b) {
         Block join = b.create_param_block();
         Block orphan = b.create_block();
         // The entry block returns at once, so the two blocks below are never reached; they must
         // still build and pass the verifier.
         b.ret(b.param(3));
         b.select_block(join);
         b.ret(b.int_op(IntOp::add, b.block_param(join), b.param(0)));
         b.select_block(orphan);
         // The only jump to `join` comes from a block that is itself unreachable.
         b.jump(join, b.param(1));
       },
       {{{1, 2, 3, 4}, 4}}},
      {"float constants and rounding",
       [](FunctionBuilder& b) {
         Val x = f64_param(b, 0);
         Val fl = b.float_unary(FloatUnary::floor, x);
         Val ce = b.float_unary(FloatUnary::ceil, x);
         Val sq = b.float_unary(FloatUnary::sqrt, b.float_op(FloatOp::mul, x, x));
         // The weights keep the three results apart: -1.5 gives floor -2, ceil -1 and root 1.5, so
         // -2000 - 10 + 1.5.
         ret_f64(b, b.float_op(FloatOp::add, b.float_op(FloatOp::mul, fl, b.fconst(1000.0)),
                               b.float_op(FloatOp::add, b.float_op(FloatOp::mul, ce, b.fconst(10.0)), sq)));
       },
       {{{bits(-1.5)}, bits(-2000.0 - 10.0 + 1.5)}, {{bits(2.25)}, bits(2000.0 + 30.0 + 2.25)}}},
      {"sign operations",
       [](FunctionBuilder& b) {
         // Negating 0.0 must flip the sign bit and give -0.0; computing 0 - x would give 0.0.
         ret_f64(b, b.float_unary(FloatUnary::neg, b.float_unary(FloatUnary::abs, f64_param(b, 0))));
       },
       {{{bits(-3.0)}, bits(-3.0)}, {{bits(2.0)}, bits(-2.0)}, {{kPosZero}, kNegZero}}},
      {"a frame larger than a page, probed",
       [](FunctionBuilder& b) {
         // 64 KiB, so the frame spans many pages; the case touches the first and the last word of
         // the slot.
         constexpr std::uint32_t kSize = 1u << 16;
         Slot big = b.create_slot(kSize);
         b.slot_store(big, 0, b.param(1));
         b.call_extern(RelocKind::import, 7, std::array{b.slot_address(big, kSize - 8), b.param(0)});
         // The import stores 50 * 3 = 150 in the last word, and taking away the 8 in the first
         // leaves 142.
         b.ret(b.int_op(IntOp::sub, b.slot_load(Type::i64, big, kSize - 8), b.slot_load(Type::i64, big, 0)));
       },
       {{{50, 8}, 142}}},
      {"signed division without traps",
       [](FunctionBuilder& b) {
         Val x = b.resize(Resize::trunc, b.param(0), Type::i32);
         Val y = b.resize(Resize::trunc, b.param(1), Type::i32);
         // Zero extension matters here: a sign-extended quotient such as -3 would overwrite the
         // remainder in the upper half.
         Val q = b.resize(Resize::zext, b.int_op(IntOp::sdiv, x, y), Type::i64);
         Val r = b.resize(Resize::zext, b.int_op(IntOp::srem, x, y), Type::i64);
         // Packs the remainder above the quotient, so one value checks both. Dividing by zero
         // gives 0 for each, and the smallest int32 divided by -1 gives itself with remainder 0.
         b.ret(b.int_op(IntOp::or_, b.int_op(IntOp::shl, r, b.iconst(Type::i64, 32)), q));
       },
       {{{7, 2}, (u64{1} << 32) | 3},
        {{static_cast<std::uint32_t>(-7), 2}, (u64{0xFFFFFFFF} << 32) | 0xFFFFFFFD},
        {{5, 0}, 0},
        {{0x80000000, 0xFFFFFFFF}, 0x80000000}}},
      {"unsigned conversion and 32-bit shift modulo",
       [](FunctionBuilder& b) {
         Val x = b.resize(Resize::trunc, b.param(0), Type::i32);
         // For i32 the shift count is taken modulo 32: 33 shifts 0x7FFFFFFF by one to 0xFFFFFFFE,
         // and 32 leaves 8 as it is.
         Val shifted = b.int_op(IntOp::shl, x, b.resize(Resize::trunc, b.param(1), Type::i32));
         // Read as signed, 0xFFFFFFFE would come out as -2.0 and not 4294967294.0.
         ret_f64(b, b.convert(Convert::unsigned_to_f64, shifted));
       },
       {{{0x7FFFFFFF, 33}, bits(4294967294.0)}, {{8, 32}, bits(8.0)}, {{8, 1}, bits(16.0)}}},
      {"select and ordered compare",
       [](FunctionBuilder& b) {
         Val lt = b.fcmp(FloatCmp::olt, f64_param(b, 0), f64_param(b, 1));
         // olt is false when an operand is NaN and ult is true, so the NaN probe gets only the 10.
         Val ult = b.fcmp(FloatCmp::ult, f64_param(b, 0), f64_param(b, 1));
         Val pick = b.select(lt, b.iconst(Type::i64, 1), b.iconst(Type::i64, 0));
         b.ret(b.int_op(IntOp::add, pick, b.select(ult, b.iconst(Type::i64, 10), b.iconst(Type::i64, 0))));
       },
       {{{bits(1), bits(2)}, 11}, {{bits(2), bits(1)}, 0}, {{kNaN, bits(1)}, 10}}},
  };

  ASSERT_TRUE(verifying_builder());
  for (FunctionBuilder* with : {builder().get(), verifying_builder().get()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto code = compile(c.build, 0, with);
      ASSERT_TRUE(code);
      for (const Probe& p : c.probes) {
        const u64 got = code->entry()(p.args[0], p.args[1], p.args[2], p.args[3]);
        // Only probes that expect the wildcard accept any NaN; all others need the exact bits.
        if (p.expected == kAnyNaN) {
          EXPECT_TRUE(std::isnan(std::bit_cast<double>(got))) << std::hex << p.args[0] << " " << p.args[1];
        } else {
          EXPECT_EQ(got, p.expected) << std::hex << p.args[0] << " " << p.args[1] << " -> " << got;
        }
      }
    }
  }
  // From here on a relocation to method 1 fails in resolve() again.
  g_method_one.reset();
}

// The function is compiled but never mapped or run, so its names need no entry in resolve().
TEST(BuilderExec, ExternalNamesBecomeRelocations) {
  ASSERT_TRUE(builder());
  FunctionBuilder& b = *builder();
  b.begin_function(4);
  Val a = b.call_extern(RelocKind::import, 60, std::array{b.param(0)});
  Val t = b.load(Type::i64, b.extern_address(RelocKind::find, 0), 0);
  b.ret(b.int_op(IntOp::add, a, t));
  auto mc = b.finish_function();
  ASSERT_TRUE(mc) << mc.error();
  ASSERT_EQ(mc->relocs.size(), 2u);
  std::vector<std::pair<RelocKind, std::uint32_t>> names;
  for (const Reloc& r : mc->relocs) {
    names.emplace_back(r.kind, r.index);
    // A relocation marks eight bytes of the code for an address, and all eight must lie inside it.
    ASSERT_LE(r.offset + 8, mc->code.size());
    // Keeps the two look-backs below from indexing before the start of the code.
    ASSERT_GE(r.offset, 2u);
    // The mask drops the low bits of both bytes, which depend on the register chosen.
    EXPECT_EQ(mc->code[r.offset - 2] & 0xF8, 0x48);  // REX.W of movabsq
    EXPECT_EQ(mc->code[r.offset - 1] & 0xF8, 0xB8);
  }
  // Sorted because the order in which the relocations are listed is not part of what is tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::pair<RelocKind, std::uint32_t>>{{RelocKind::import, 60}, {RelocKind::find, 0}}));
}

// A cold block made while an exit is set jumps to it, and what is emitted into it is left out: its
// call neither runs nor counts as reachable. A table's loads read its words.
TEST(BuilderExec, ColdExitsLeaveTheirCodeOut) {
  ASSERT_TRUE(builder());
  // The second round builds the same function without an exit, to show that the cold call then
  // runs and counts.
  for (const bool exit_set : {true, false}) {
    FunctionBuilder& b = *builder();
    b.begin_function(0);
    {
      const Block exit = b.create_block();
      const Block start = b.create_block();
      b.jump(start);
      b.select_block(start);
      // Must come before `slow` is created, since the exit in force at that moment is the one that
      // applies.
      if (exit_set) b.set_cold_exit(exit);
      const Block slow = b.create_block();
      const Block fast = b.create_block();
      b.set_cold(slow);
      // Cleared once the blocks exist, so blocks made later are not affected.
      b.set_cold_exit({});
      b.branch(b.icmp(IntCmp::eq, b.param(0), b.iconst(Type::i64, 0)), slow, fast);
      b.select_block(slow);
      // With an exit set, both this call and its return are dropped; otherwise they run for
      // argument 0 and give 777.
      b.ret(b.call_extern(RelocKind::import, 5, {}));
      b.select_block(fast);
      const Val table = b.table_address(RelocKind::site, sizeof(g_site_table));
      // Byte 8 is entry 1 of the table, 101, so an argument of 4 gives 105 in both rounds.
      b.ret(b.int_op(IntOp::add, b.param(0), b.load(Type::i64, table, 8)));
      b.select_block(exit);
      b.ret(b.iconst(Type::i64, 55));
      // Asked while the function is still being built: a call can be reached from `start` only
      // when no exit was set.
      EXPECT_EQ(b.reaches_call(std::array{start}, start), !exit_set);
    }
    auto mc = b.finish_function();
    ASSERT_TRUE(mc) << mc.error();
    const auto code = std::make_unique<ExecutableCode>(*mc, resolve);
    ASSERT_TRUE(code->ok());
    EXPECT_EQ(code->entry()(0, 0, 0, 0), exit_set ? 55u : 777u);
    EXPECT_EQ(code->entry()(4, 0, 0, 0), 105u);
  }
}

// One builder per worker thread; the builders share nothing but the target registry.
TEST(BuilderExec, WorkersCompileIndependently) {
  constexpr int kWorkers = 4;
  constexpr int kMethods = 6;
  // Each worker writes only its own element, and the elements are read after the joins, so no lock
  // is needed.
  std::array<int, kWorkers> right{};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([w, &right] {
      // A failure in a worker is not reported there; it leaves the count below kMethods, which the
      // check after the joins catches.
      auto made = create_llvm_builder(Settings{});
      if (!made) return;
      FunctionBuilder& b = **made;
      for (int m = 0; m < kMethods; ++m) {
        b.begin_function(static_cast<std::uint32_t>(m));
        // The constant differs for each worker and method, so code mixed up between threads shows:
        // worker 3, method 2 turns 1000 into 1302.
        b.ret(b.int_op(IntOp::add, b.param(0), b.iconst(Type::i64, static_cast<u64>(w * 100 + m))));
        auto mc = b.finish_function();
        if (!mc) continue;
        // The function names nothing external, so the resolver has no address to supply.
        ExecutableCode code(*mc, [](const Reloc&) { return u64{0}; });
        if (code.ok() && code.entry()(1000, 0, 0, 0) == static_cast<u64>(1000 + w * 100 + m)) ++right[w];
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(right[w], kMethods) << "worker " << w;
}

// A misused builder reports the misuse and stays usable.
TEST(BuilderExec, MisuseIsReportedNotFatal) {
  ASSERT_TRUE(builder());
  struct Row {
    Build build;
    const char* text;
  };
  // Each text is the message expected after the method prefix. Several rows also leave the block
  // without a terminator, yet the earlier misuse is the one reported.
  const Row rows[] = {
      {[](FunctionBuilder& b) {
         b.ret(b.param(0));
         b.ret(b.param(1));
       },
       "code after the end of a block"},
      {[](FunctionBuilder& b) { b.ret(b.int_op(IntOp::add, b.param(0), b.iconst(Type::i32, 1))); },
       "integer operands of different or non-integer types"},
      {[](FunctionBuilder& b) {
         Block join = b.create_param_block();
         b.jump(join);
       },
       "jump without the block's argument"},
      {[](FunctionBuilder& b) {
         Block join = b.create_param_block();
         b.branch(b.param(0), join, join);
       },
       "branch to a block with a parameter"},
      {[](FunctionBuilder& b) { b.ret(b.slot_load(Type::i64, b.create_slot(8), 4)); },
       "frame slot access at 4 outside its 8 bytes"},
      {[](FunctionBuilder& b) { b.create_slot(1u << 30); }, "frame slots of more than 16777216 bytes"},
      {[](FunctionBuilder& b) {
         // Two of these slots total 16777208 bytes, just under the limit, so the total is exceeded
         // only by the third.
         for (int i = 0; i < 3; ++i) b.create_slot((1u << 23) - 4);
       },
       "frame slots of more than 16777216 bytes"},
      {[](FunctionBuilder& b) { b.ret(Val{12345}); }, "use of an undefined value"},
      {[](FunctionBuilder& b) { b.jump(Block{999}); }, "unknown block"},
      {[](FunctionBuilder& b) { b.ret(b.resize(Resize::zext, b.param(0), Type::i32)); },
       "resize in the wrong direction"},
      {[](FunctionBuilder& b) { b.ret(b.fconst(1.0)); }, "operand of the wrong type"},
      {[](FunctionBuilder& b) { b.param(0); }, "block 1 has no terminator"},
  };
  // All rows go through the shared builder, so an error that outlived finish_function would show
  // up in the next row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    FunctionBuilder& b = *builder();
    b.begin_function(3);
    row.build(b);
    // Misuse does not stop the build function; the error comes out here.
    auto mc = b.finish_function();
    ASSERT_FALSE(mc);
    EXPECT_EQ(mc.error(), std::string("method 3: codegen error: ") + row.text);
  }
  // After all those failures the same builder must still produce working code.
  auto code = compile([](FunctionBuilder& b) { b.ret(b.param(2)); });
  ASSERT_TRUE(code);
  EXPECT_EQ(code->entry()(1, 2, 3, 4), 3u);
}

// Both builders reject a block that is jumped to but left empty. Only the verifying one may report
// it in the verifier's words.
TEST(BuilderVerify, VerifierFindingsOnlyWhenAskedFor) {
  auto verifying = create_llvm_builder(Settings{.verify = true});
  ASSERT_TRUE(verifying) << verifying.error();
  for (FunctionBuilder* b : {verifying->get(), builder().get()}) {
    b->begin_function(7);
    Block dangling = b->create_block();
    b->jump(dangling);
    auto mc = b->finish_function();
    ASSERT_FALSE(mc);
    EXPECT_TRUE(mc.error().starts_with("method 7: codegen error: ")) << mc.error();
    const bool from_verifier = mc.error().find("does not have terminator") != std::string::npos;
    EXPECT_EQ(from_verifier, b == verifying->get()) << mc.error();
    // The message has to stay on one line, whichever check produced it.
    EXPECT_EQ(mc.error().find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace orv::backend
