// The external names' loads: the worker's pipeline emits them as plain instructions after the
// last machine pass, the stock pipeline (the old road) through the assembler parser. Both must
// give the same bytes and relocations for code of either quality, including names kept live
// across calls (spilled or held in callee-saved registers) and names whose value is unused.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codegen/backend/builder.h"
#include "codegen/backend/executable_code.h"

namespace orv::backend {
namespace {

using u64 = std::uint64_t;

constexpr std::uint32_t kNames = 24;

u64 import_twice(u64 x) { return 2 * x; }

// A runtime table some names point at: loads through a name read it.
constexpr std::array<u64, 4> kTable = {11, 22, 33, 44};

// Address of name (kind, index) as the loader would fill it: a distinct, recognisable number.
u64 fake_address(const Reloc& r) {
  if (r.kind == RelocKind::import && r.index == 3) return reinterpret_cast<u64>(&import_twice);
  if (r.kind == RelocKind::find && r.index == 40) return reinterpret_cast<u64>(kTable.data());
  return 0x1000 * (static_cast<u64>(r.kind) + 1) + r.index;
}

// param0 + sum over k of name(kind k % 5, index k), with an import call between loading the
// names and adding them up, so every name stays live across the call.
void many_live_names(FunctionBuilder& b) {
  std::vector<Val> names;
  for (std::uint32_t k = 0; k < kNames; ++k) {
    names.push_back(b.extern_address(static_cast<RelocKind>(k % kRelocKindCount), 100 + k));
  }
  const std::array<Val, 1> args = {b.param(0)};
  Val sum = b.call_extern(RelocKind::import, 3, args);
  for (const Val n : names) sum = b.int_op(IntOp::add, sum, n);
  b.ret(sum);
}
u64 many_live_names_expected(u64 p0) {
  u64 sum = 2 * p0;
  for (std::uint32_t k = 0; k < kNames; ++k) sum += 0x1000 * (k % kRelocKindCount + 1) + 100 + k;
  return sum;
}

// A name loaded in a cold block only, one loaded and never used, and one used on both paths.
void cold_and_unused_names(FunctionBuilder& b) {
  (void)b.extern_address(RelocKind::find, 7);
  const Block cold = b.create_block(), done = b.create_param_block();
  b.set_cold(cold);
  const Val shared = b.extern_address(RelocKind::class_record, 2);
  const Block hot = b.create_block();
  b.branch(b.icmp(IntCmp::eq, b.param(0), b.iconst(Type::i64, 5)), cold, hot);
  b.select_block(cold);
  b.jump(done, b.int_op(IntOp::xor_, shared, b.extern_address(RelocKind::method, 9)));
  b.select_block(hot);
  b.jump(done, shared);
  b.select_block(done);
  b.ret(b.block_param(done));
}
u64 cold_and_unused_names_expected(u64 p0) {
  const u64 shared = 0x1000 * 5 + 2;
  return p0 == 5 ? shared ^ (0x1000 * 2 + 9) : shared;
}

// Names used at once by the next instruction, where a selector could fold a load of them: as a
// call target, as the base of loads at offsets 0 and 16, and as an operand of an add.
void names_used_at_once(FunctionBuilder& b) {
  const std::array<Val, 1> args = {b.param(0)};
  Val sum = b.call_extern(RelocKind::import, 3, args);
  sum = b.int_op(IntOp::add, sum, b.load(Type::i64, b.extern_address(RelocKind::find, 40), 0, MemClass::runtime_table));
  sum = b.int_op(IntOp::add, sum, b.load(Type::i64, b.extern_address(RelocKind::find, 40), 16, MemClass::runtime_table));
  sum = b.int_op(IntOp::add, b.extern_address(RelocKind::method, 1), sum);
  b.ret(sum);
}
u64 names_used_at_once_expected(u64 p0) { return 2 * p0 + 11 + 33 + 0x1000 * 2 + 1; }

// A name loaded and used above an instruction the fast selector cannot take (the vector insert
// of a double conversion), so that part of the block goes to the full selector.
void names_above_a_conversion(FunctionBuilder& b) {
  const Val near = b.int_op(IntOp::add, b.extern_address(RelocKind::method, 1), b.param(0));
  const Val far = b.int_op(IntOp::add, b.extern_address(RelocKind::site, 6), near);
  const Val whole = b.convert(Convert::f64_to_i32, b.convert(Convert::bits_to_f64, b.param(1)));
  b.ret(b.int_op(IntOp::add, far, b.resize(Resize::sext, whole, Type::i64)));
}
u64 names_above_a_conversion_expected(u64 p0) { return 0x1000 * 2 + 1 + 0x1000 * 3 + 6 + p0; }

struct Case {
  const char* what;
  std::function<void(FunctionBuilder&)> build;
  std::function<u64(u64)> expected;
};

TEST(ExternLoads, SameCodeAsTheAssembledInlineAsmAndRightValues) {
  const std::vector<Case> cases = {
      {"many live names", many_live_names, many_live_names_expected},
      {"cold and unused names", cold_and_unused_names, cold_and_unused_names_expected},
      {"names used at once", names_used_at_once, names_used_at_once_expected},
      {"names above a conversion", names_above_a_conversion, names_above_a_conversion_expected},
  };
  auto reused = create_llvm_builder(Settings{.reuse_codegen_pipeline = true});
  auto stock = create_llvm_builder(Settings{.reuse_codegen_pipeline = false});
  ASSERT_TRUE(reused && stock);
  for (const Case& c : cases) {
    for (const CodeQuality quality : {CodeQuality::optimised, CodeQuality::quick}) {
      SCOPED_TRACE(std::string(c.what) + (quality == CodeQuality::quick ? ", quick" : ", optimised"));
      std::array<MachineCode, 2> code;
      FunctionBuilder* builders[2] = {reused->get(), stock->get()};
      for (int k = 0; k < 2; ++k) {
        // Twice through the worker's pipeline: the second run reuses it.
        for (int run = 0; run < (k == 0 ? 2 : 1); ++run) {
          builders[k]->set_code_quality(quality);
          builders[k]->begin_function(0);
          c.build(*builders[k]);
          auto mc = builders[k]->finish_function();
          ASSERT_TRUE(mc) << mc.error();
          if (run == 1) {
            EXPECT_EQ(mc->code, code[k].code) << "the reused pipeline changed the code";
          }
          code[k] = std::move(*mc);
        }
      }
      EXPECT_EQ(code[0].code, code[1].code);
      EXPECT_EQ(code[0].relocs, code[1].relocs);
      EXPECT_FALSE(code[0].relocs.empty());
      test::ExecutableCode exec(code[0], fake_address);
      ASSERT_TRUE(exec.ok());
      for (const u64 p0 : {u64{0}, u64{5}, u64{123456789}}) {
        EXPECT_EQ(exec.entry()(p0, 0, 0, 0), c.expected(p0)) << "p0 " << p0;
      }
    }
  }
}

}  // namespace
}  // namespace orv::backend
