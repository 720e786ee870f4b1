// Methods per second through the function builder: building, optimising, code generation and
// linking of functions shaped like translated methods.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "codegen/backend/builder.h"

namespace {

using namespace orv::backend;

// Emits functions made of chained inline-cache sites into a builder and times emission together
// with finish_function. Each site reads the shared variable and writes its result back, so one
// site's output is the next site's input and no site is dead code. All sites leave through one
// exceptional return, which hands this marker to the caller. The benchmark varies the number of
// sites and keeps one builder per thread across iterations.
constexpr std::uint64_t kMarker = 0xFFFF00000000000Eull;
constexpr std::uint64_t kTagMask = 0xFFFF000000000000ull;
constexpr std::uint64_t kObjectBase = 0xFFFE000000000000ull;

// A property read with an inline cache: object test, class word against the site's key, slot
// load; a cold call of the runtime otherwise, with the exception test.
void emit_site(FunctionBuilder& b, Var value, std::uint32_t site, Block exception_return) {
  const auto k = [&](std::uint64_t bits) { return b.iconst(Type::i64, bits); };
  Val v = b.use_var(value);
  Block check = b.create_block();
  Block hit = b.create_block();
  Block slow = b.create_block();
  Block resume = b.create_block();
  Block join = b.create_param_block();
  b.set_cold(slow);
  b.branch(b.icmp(IntCmp::eq, b.int_op(IntOp::and_, v, k(kTagMask)), k(kObjectBase)), check, slow);

  b.select_block(check);
  // The tag is known to match here, so the xor clears it and leaves the address:
  // 0xFFFE000012345678 becomes 0x12345678.
  Val object = b.int_op(IntOp::xor_, v, k(kObjectBase));
  Val sites = b.extern_address(RelocKind::site, 0);
  // Site records are 64 bytes apart, with the key at byte 0 and the slot offset at byte 24. Site 2
  // therefore reads bytes 128 and 152.
  Val key = b.load(Type::i64, sites, static_cast<std::int32_t>(site * 64));
  b.branch(b.icmp(IntCmp::eq, b.load(Type::i64, object, 0), key), hit, slow);

  b.select_block(hit);
  Val slots = b.load(Type::i64, object, 8);
  Val offset = b.load(Type::i64, sites, static_cast<std::int32_t>(site * 64 + 24));
  b.jump(join, b.load(Type::i64, b.int_op(IntOp::add, slots, offset), 0));

  b.select_block(slow);
  Val r = b.call_extern(RelocKind::import, 0, std::array{v, k(site), b.param(0)});
  // The runtime call reports an exception through its return value, so the result must be tested
  // before it may reach the join.
  b.branch(b.icmp(IntCmp::eq, r, k(kMarker)), exception_return, resume);
  b.select_block(resume);
  b.jump(join, r);

  b.select_block(join);
  b.def_var(value, b.block_param(join));
}

void build_method(FunctionBuilder& b, std::uint32_t index, int sites) {
  b.begin_function(index);
  Var value = b.declare_var();
  b.def_var(value, b.param(1));
  Block exception_return = b.create_block();
  b.set_cold(exception_return);
  for (int s = 0; s < sites; ++s) emit_site(b, value, static_cast<std::uint32_t>(s), exception_return);
  b.ret(b.use_var(value));
  b.select_block(exception_return);
  b.ret(b.iconst(Type::i64, kMarker));
}

void BM_BackendCompile(benchmark::State& state) {
  auto made = create_llvm_builder(Settings{});
  if (!made) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  FunctionBuilder& b = **made;
  const int sites = static_cast<int>(state.range(0));
  std::uint32_t index = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Each function gets a fresh index because the builder outlives the iteration.
    build_method(b, index++, sites);
    auto mc = b.finish_function();
    if (!mc) {
      state.SkipWithError(mc.error().c_str());
      return;
    }
    bytes += mc->code.size();
  }
  state.SetItemsProcessed(state.iterations());
  // Dividing by index gives the mean code size per function. Averaging over threads keeps eight
  // threads at 900 bytes each at 900, not 7200.
  state.counters["code_bytes"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(index), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_BackendCompile)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
// One builder per thread, as the translation workers have.
BENCHMARK(BM_BackendCompile)->Arg(10)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
