// Quick code (a short optimiser pipeline, fast instruction selection and register allocation)
// computes what optimised code computes, with the same external names, and the setting holds
// for every function finished after it until changed.

#include <gtest/gtest.h>

#include <algorithm>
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

u64 import_add_seven(u64 x) { return x + 7; }
// The compiled code reads this array through the address resolve() supplies and expected() reads
// it directly, so both sides follow the same values.
std::array<u64, 4> g_site_words = {11, 22, 33, 44};

// Every site index maps to the one table, while an import must have index 9. Another name fails
// the test without stopping it, and the 0 returned is then patched in as its address.
u64 resolve(const Reloc& r) {
  if (r.kind == RelocKind::import && r.index == 9) return reinterpret_cast<u64>(&import_add_seven);
  if (r.kind == RelocKind::site) return reinterpret_cast<u64>(g_site_words.data());
  ADD_FAILURE() << "unexpected relocation kind " << int(r.kind) << " index " << r.index;
  return 0;
}

// sum = 0.5; for (i = 0; i < param 0; ++i) sum += table[i % 3] (a switch) + site word i % 4;
// then param 1 == 13 takes a cold import call; the result is the sum's bits xor that call's.
void build(FunctionBuilder& b) {
  const Val zero = b.iconst(Type::i64, 0);
  const Var i = b.declare_var(), sum = b.declare_var(), extra = b.declare_var();
  const Slot frame = b.create_slot(16);
  b.slot_store(frame, 8, b.iconst(Type::i64, 100));
  b.def_var(i, zero);
  // The running sum is held as i64 bits, so each round converts it to a double, adds the step and
  // converts it back.
  b.def_var(sum, b.convert(Convert::f64_to_bits, b.fconst(0.5)));
  const Block head = b.create_block(), body = b.create_block(), join = b.create_param_block(), exit = b.create_block();
  const std::array<Block, 3> cases = {b.create_block(), b.create_block(), b.create_block()};
  b.jump(head);
  b.select_block(head);
  b.branch(b.icmp(IntCmp::slt, b.use_var(i), b.param(0)), body, exit);
  b.select_block(body);
  // The remainder is 0, 1 or 2, and the matching case passes 1, 2 or 100 to the join; the 100 is
  // read back from the stack slot.
  b.switch_on(b.int_op(IntOp::urem, b.use_var(i), b.iconst(Type::i64, 3)), cases, cases[0]);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    b.select_block(cases[k]);
    b.jump(join, k == 2 ? b.slot_load(Type::i64, frame, 8) : b.iconst(Type::i64, 1 + k));
  }
  b.select_block(join);
  const Val site = b.extern_address(RelocKind::site, 0);
  const Val index = b.int_op(IntOp::and_, b.use_var(i), b.iconst(Type::i64, 3));
  // The shift by 3 turns an index into a byte offset, as the words are 8 bytes wide: i = 5 gives
  // index 1, offset 8 and the word 22.
  const Val word = b.load(Type::i64, b.int_op(IntOp::add, site, b.int_op(IntOp::shl, index, b.iconst(Type::i64, 3))), 0);
  const Val step = b.convert(Convert::signed_to_f64, b.int_op(IntOp::add, b.block_param(join), word));
  b.def_var(sum, b.convert(Convert::f64_to_bits,
                           b.float_op(FloatOp::add, b.convert(Convert::bits_to_f64, b.use_var(sum)), step)));
  b.def_var(i, b.int_op(IntOp::add, b.use_var(i), b.iconst(Type::i64, 1)));
  b.jump(head);
  b.select_block(exit);
  // This zero is what the last block reads when the cold block is skipped, so the xor then leaves
  // the sum's bits unchanged.
  b.def_var(extra, zero);
  const Block cold = b.create_block(), done = b.create_block();
  b.set_cold(cold);
  b.branch(b.icmp(IntCmp::eq, b.param(1), b.iconst(Type::i64, 13)), cold, done);
  b.select_block(cold);
  const std::array<Val, 1> args = {b.param(1)};
  b.def_var(extra, b.call_extern(RelocKind::import, 9, args));
  b.jump(done);
  b.select_block(done);
  b.ret(b.int_op(IntOp::xor_, b.use_var(sum), b.use_var(extra)));
}

// For n = 1 and p1 = 13 the sum is 0.5 + 1 + 11 = 12.5, and its bits are xored with 20. With the
// small counts used here the additions are exact, so results can be compared bit for bit.
u64 expected(std::int64_t n, u64 p1) {
  double sum = 0.5;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t table[3] = {1, 2, 100};
    sum += static_cast<double>(table[i % 3] + static_cast<std::int64_t>(g_site_words[i & 3]));
  }
  return std::bit_cast<u64>(sum) ^ (p1 == 13 ? p1 + 7 : 0);
}

// Clears the offsets and sorts by kind and index, because the two qualities may place the same
// names at different points and in a different order. Duplicates stay, so the number of uses is
// compared too.
std::vector<Reloc> names_of(const MachineCode& mc) {
  std::vector<Reloc> names = mc.relocs;
  for (Reloc& r : names) r.offset = 0;
  std::sort(names.begin(), names.end(), [](const Reloc& a, const Reloc& b) {
    return std::pair(a.kind, a.index) < std::pair(b.kind, b.index);
  });
  return names;
}

TEST(CodeQuality, QuickCodeComputesWhatOptimisedCodeComputes) {
  for (const bool verify : {false, true}) {
    auto made = create_llvm_builder(Settings{.verify = verify});
    ASSERT_TRUE(made) << made.error();
    FunctionBuilder& b = **made;
    std::vector<MachineCode> compiled;
    // optimised by default, then quick twice (the setting holds), then optimised again
    for (const auto quality : {CodeQuality::optimised, CodeQuality::quick, CodeQuality::quick, CodeQuality::optimised}) {
      // Skipped for the first function, which therefore shows the builder's default; the last
      // comparison below checks that against optimised code asked for explicitly.
      if (!compiled.empty()) b.set_code_quality(quality);
      b.begin_function(0);
      build(b);
      auto mc = b.finish_function();
      ASSERT_TRUE(mc) << mc.error();
      test::ExecutableCode code(*mc, resolve);
      ASSERT_TRUE(code.ok());
      for (const auto& [n, p1] : {std::pair<u64, u64>{0, 0}, {1, 13}, {7, 0}, {50, 13}}) {
        EXPECT_EQ(code.entry()(n, p1, 0, 0), expected(static_cast<std::int64_t>(n), p1)) << "n " << n;
      }
      compiled.push_back(std::move(*mc));
    }
    EXPECT_EQ(names_of(compiled[1]), names_of(compiled[0]));
    // Without this check the test would also pass if the quality setting had no effect.
    EXPECT_NE(compiled[1].code, compiled[0].code);
    EXPECT_EQ(compiled[2].code, compiled[1].code);
    EXPECT_EQ(compiled[3].code, compiled[0].code);
  }
}

}  // namespace
}  // namespace orv::backend
