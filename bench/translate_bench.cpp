// Translating a whole ABC block of 20,000 methods shaped like compiler output (mostly small
// accessors, the rest bodies with 10 to 50 property sites) on 1 and on 8 worker threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codegen/analyze.h"
#include "codegen/driver.h"
#include "swf/abc_file.h"
#include "support/abc_builder.h"

namespace {

using orv::test::AbcBuilder;
using orv::test::CodeWriter;
namespace op = orv::test::op;

constexpr int kMethods = 20000;

std::vector<std::uint8_t> make_game_like_abc(int methods) {
  AbcBuilder b;
  const std::uint32_t pkg = b.ns(0x16, "game");
  std::vector<std::uint32_t> names;
  for (int i = 0; i < 1500; ++i) names.push_back(b.qname(pkg, "field" + std::to_string(i)));
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int m = 0; m < methods; ++m) {
    const std::uint32_t n1 = names[next() % names.size()], n2 = names[next() % names.size()];
    CodeWriter c;
    if (m % 5 < 3) {
      // Getter or setter.
      if (m % 2 == 0) {
        c.op(op::getlocal0).op(op::getproperty, {n1}).op(op::returnvalue);
      } else {
        c.op(op::getlocal0).op(op::getlocal1).op(op::setproperty, {n1}).op(op::returnvoid);
      }
    } else {
      const std::uint32_t sites = 10 + next() % 41;
      c.op(op::getlocal0).op(op::pushscope);
      for (std::uint32_t s = 0; s < sites; s += 5) {
        c.op(op::getlocal0)
            .op(op::getproperty, {n1})
            .op(op::pushbyte)
            .u8(3)
            .op(op::add)
            .op(op::setlocal, {2})
            .op(op::getlex, {n2})
            .op(op::getlocal, {2})
            .op(op::callproperty, {n1, 1})
            .op(op::setlocal, {3})
            .op(op::getlocal0)
            .op(op::getlocal, {3})
            .op(op::setproperty, {n2})
            .op(op::findpropstrict, {n1})
            .op(op::getlocal1)
            .op(op::callpropvoid, {n1, 1})
            .op(op::getlocal, {2})
            .op(op::pushshort, {1000})
            .branch(op::iflt, 2)
            .op(op::getlocal0)
            .op(op::pop)
            .op(op::nop);
      }
      c.op(op::getlocal, {3}).op(op::returnvalue);
    }
    const std::uint32_t method = b.method({{n1}, 0, 0, 0, {}, {}});
    orv::test::BodySpec body;
    body.method = method;
    body.max_stack = 4;
    body.local_count = 4;
    body.code = c.bytes();
    b.body(std::move(body));
  }
  return b.bytes();
}

const std::vector<std::uint8_t>& game_like_abc() {
  static const std::vector<std::uint8_t> abc = make_game_like_abc(kMethods);
  return abc;
}

void BM_TranslateModule(benchmark::State& state) {
  const auto& abc = game_like_abc();
  const orv::codegen::CompileOptions options{.threads = static_cast<std::size_t>(state.range(0)), .verify = false};
  std::size_t code_bytes = 0;
  for (auto _ : state) {
    orv::codegen::TranslateProgress progress;
    auto module = orv::codegen::compile_module(abc, options, progress);
    if (!module) {
      state.SkipWithError(module.error().c_str());
      return;
    }
    code_bytes = module->code.size();
    benchmark::DoNotOptimize(module->code.data());
  }
  state.counters["methods_per_s"] =
      benchmark::Counter(static_cast<double>(kMethods), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["code_bytes"] = static_cast<double>(code_bytes);
}
// The whole-ABC pre-pass alone: parsing and analysing every body on the compile thread.
void BM_TranslateAnalysis(benchmark::State& state) {
  const auto& abc = game_like_abc();
  for (auto _ : state) {
    auto parsed = orv::swf::parse_abc(abc);
    if (!parsed) {
      state.SkipWithError(parsed.error().c_str());
      return;
    }
    auto analysis = orv::codegen::analyze_module(*parsed);
    if (!analysis) {
      state.SkipWithError(analysis.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(analysis->totals);
  }
  state.counters["methods_per_s"] =
      benchmark::Counter(static_cast<double>(kMethods), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TranslateAnalysis)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_TranslateModule)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
