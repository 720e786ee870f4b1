// Translating a whole ABC block of 20,000 methods shaped like compiler output (mostly small
// accessors, the rest bodies with 10 to 50 property sites) on 1 and on 8 worker threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "abi/value.h"
#include "codegen/analyze.h"
#include "codegen/backend/executable_code.h"
#include "codegen/context.h"
#include "codegen/driver.h"
#include "codegen/types.h"
#include "runtime/startup/module_file.h"
#include "runtime/startup/sha256.h"
#include "swf/abc_file.h"
#include "support/abc_builder.h"

namespace {

using orv::test::AbcBuilder;
using orv::test::CodeWriter;
namespace op = orv::test::op;

constexpr int kMethods = 20000;

// Names game::field0 .. game::field<count - 1>.
std::vector<std::uint32_t> field_names(AbcBuilder& b, int count) {
  const std::uint32_t pkg = b.ns(0x16, "game");
  std::vector<std::uint32_t> names;
  for (int i = 0; i < count; ++i) names.push_back(b.qname(pkg, "field" + std::to_string(i)));
  return names;
}

// A method named `name` with body `c`: 4 registers, stack depth 4.
void add_method(AbcBuilder& b, std::uint32_t name, const CodeWriter& c) {
  orv::test::BodySpec body;
  body.method = b.method({{name}, 0, 0, 0, {}, {}});
  body.max_stack = 4;
  body.local_count = 4;
  body.code = c.bytes();
  b.body(std::move(body));
}

std::vector<std::uint8_t> make_game_like_abc(int methods) {
  AbcBuilder b;
  const std::vector<std::uint32_t> names = field_names(b, 1500);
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
    add_method(b, n1, c);
  }
  return b.bytes();
}

const std::vector<std::uint8_t>& game_like_abc() {
  static const std::vector<std::uint8_t> abc = make_game_like_abc(kMethods);
  return abc;
}

// Processor time of every thread of the process, in seconds.
double process_cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Translates the game-like ABC in every iteration: the last module, none after an error.
// worker_cpu_s: the CPU time of all threads per translation, which a loaded machine disturbs
// less than the wall time.
std::optional<orv::abi::NativeModule> translate_game_like(benchmark::State& state,
                                                          const orv::codegen::CompileOptions& options) {
  const auto& abc = game_like_abc();
  std::optional<orv::abi::NativeModule> last;
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    orv::codegen::TranslateProgress progress;
    auto module = orv::codegen::compile_module(abc, options, progress);
    if (!module) {
      state.SkipWithError(module.error().c_str());
      return std::nullopt;
    }
    last = std::move(*module);
  }
  state.counters["methods_per_s"] =
      benchmark::Counter(static_cast<double>(kMethods), benchmark::Counter::kIsIterationInvariantRate);
  const auto runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["worker_cpu_s"] = (process_cpu_seconds() - cpu_before) / runs;
  return last;
}

void BM_TranslateModule(benchmark::State& state) {
  const auto module = translate_game_like(
      state, orv::codegen::CompileOptions{.threads = static_cast<std::size_t>(state.range(0)), .verify = false});
  if (module) state.counters["code_bytes"] = static_cast<double>(module->code.size());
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

// The same 20,000 methods on 8 workers by three roads, for ratios measured in one run: 0 the
// code generator's stock pipeline built for every function and quick code combined to a fixed
// point (the old road), 1 one pipeline per worker with the external names' loads emitted directly
// and quick code combined in one sweep (the default), 2 the default without the int truncation
// and string append analyses. The
// label is the module's SHA-256: this module's code is the same on every road, although one
// sweep of the combiner need not reach the fixed point's code for every module. Run pinned to
// 8 cores.
//
// The roads run one after another in one process. The process's first translation starts from
// an empty heap (it takes nearly twice the page faults of the next one), which weighed on the
// first road only. So one untimed translation on the default road runs before the first road is
// timed, and every road follows a translation. For medians in an order that changes, run
// repetitions in a random order: --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true.
void warm_up_translation_once() {
  static const bool warmed = [] {
    orv::codegen::TranslateProgress progress;
    return orv::codegen::compile_module(game_like_abc(), orv::codegen::CompileOptions{.threads = 8}, progress)
        .has_value();
  }();
  benchmark::DoNotOptimize(warmed);
}

void BM_TranslateModuleRoads(benchmark::State& state) {
  const std::int64_t road = state.range(0);
  warm_up_translation_once();
  const auto module = translate_game_like(state, orv::codegen::CompileOptions{.threads = 8,
                                                                             .verify = false,
                                                                             .int_truncation = road != 2,
                                                                             .string_results = road != 2,
                                                                             .reuse_codegen_pipeline = road != 0});
  if (module) {
    state.SetLabel("module sha256 " +
                   orv::startup::hex_string(orv::startup::hash_swf_bytes(orv::startup::module_to_bytes(*module))));
  }
}
BENCHMARK(BM_TranslateModuleRoads)->ArgName("road")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);

// Numeric methods: counted loops over int and Number registers with comparisons, modulo and
// shifts, typed so the arithmetic is inline.
constexpr int kNumericMethods = 2000;

std::vector<std::uint8_t> make_numeric_abc(int methods) {
  AbcBuilder b;
  const std::uint32_t t_int = b.public_name("int"), t_number = b.public_name("Number");
  for (int m = 0; m < methods; ++m) {
    CodeWriter c;
    c.op(op::pushbyte).u8(0).op(0x75).op(0xD7);  // sum = 0.0
    const std::size_t head = c.size();
    c.op(op::label);
    for (int k = 0; k < 1 + m % 6; ++k) {
      c.op(0xD3).op(0xD2).op(op::add).op(0x75).op(0xD7);               // sum = Number(sum + i)
      c.op(0xD2).op(op::pushbyte).u8(7).op(0xA4).op(0xD3).op(0xA2).op(0x75).op(0xD7);  // sum = i % 7 * sum
      c.op(0xD2).op(op::pushbyte).u8(3).op(0xA5).op(0xD2).op(0xA7).op(op::pop);        // i << 3 >>> i
    }
    c.op(0xC2, {2}).op(0xD2).op(0xD1);
    c.branch(op::iflt, -static_cast<std::int32_t>(c.size() + 4 - head));
    c.op(0xD3).op(op::returnvalue);
    orv::test::MethodSpec decl;
    decl.param_types = {t_int, t_int};
    decl.return_type = t_number;
    orv::test::BodySpec body;
    body.method = b.method(std::move(decl));
    body.max_stack = 4;
    body.local_count = 4;
    body.code = c.bytes();
    b.body(std::move(body));
  }
  return b.bytes();
}

const std::vector<std::uint8_t>& numeric_abc() {
  static const std::vector<std::uint8_t> abc = make_numeric_abc(kNumericMethods);
  return abc;
}

void BM_TranslateNumericMethods(benchmark::State& state) {
  const auto& abc = numeric_abc();
  for (auto _ : state) {
    orv::codegen::TranslateProgress progress;
    auto module = orv::codegen::compile_module(abc, {.threads = 1, .verify = false}, progress);
    if (!module) {
      state.SkipWithError(module.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(module->code.data());
  }
  state.counters["methods_per_s"] =
      benchmark::Counter(static_cast<double>(kNumericMethods), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TranslateNumericMethods)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Type inference alone over the numeric methods.
void BM_InferNumericMethods(benchmark::State& state) {
  const auto& abc = numeric_abc();
  auto parsed = orv::swf::parse_abc(abc);
  auto analysis = parsed ? orv::codegen::analyze_module(*parsed) : std::unexpected(std::string("parse"));
  if (!analysis) {
    state.SkipWithError(analysis.error().c_str());
    return;
  }
  const orv::codegen::TranslationContext ctx = orv::codegen::build_translation_context(*parsed, *analysis);
  using orv::codegen::InferredType;
  using orv::codegen::TypeKind;
  const std::vector<InferredType> registers = {{}, {TypeKind::Int, 0}, {TypeKind::Int, 0}, {}};
  for (auto _ : state) {
    for (const orv::codegen::MethodAnalysis& a : analysis->methods) {
      auto result = orv::codegen::infer_types({ctx, {}, std::nullopt}, a, registers, {});
      benchmark::DoNotOptimize(result.size());
    }
  }
  state.counters["methods_per_s"] =
      benchmark::Counter(static_cast<double>(kNumericMethods), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InferNumericMethods)->Unit(benchmark::kMillisecond);

// Loops with property sites, half of them also with a call: the speculative loop copies are
// kept for the first kind and dropped for the second; the copies' translation cost is the
// difference between copies on (1) and off (0). 4 worker threads.
constexpr int kLoopMethods = 4000;

std::vector<std::uint8_t> make_loop_abc(int methods) {
  AbcBuilder b;
  const std::vector<std::uint32_t> names = field_names(b, 300);
  for (int m = 0; m < methods; ++m) {
    const std::uint32_t n1 = names[(m * 7) % names.size()], n2 = names[(m * 13 + 5) % names.size()];
    CodeWriter c;
    c.op(op::pushbyte).u8(0).op(op::setlocal, {3});
    const std::size_t head = c.size();
    c.op(op::label);
    for (int k = 0; k < 1 + m % 4; ++k) {
      c.op(op::getlocal0).op(op::getproperty, {n1}).op(op::pushbyte).u8(3).op(op::add).op(op::setlocal, {2});
      c.op(op::getlocal0).op(op::getlocal, {2}).op(op::setproperty, {n2});
      if (m % 2 == 1) c.op(op::findpropstrict, {n1}).op(op::getlocal1).op(op::callpropvoid, {n1, 1});
    }
    c.op(0xC2, {3}).op(op::getlocal, {3}).op(op::pushshort, {100});  // inclocal_i 3; i < 100
    c.branch(op::iflt, -static_cast<std::int32_t>(c.size() + 4 - head));
    c.op(op::getlocal, {2}).op(op::returnvalue);
    add_method(b, n1, c);
  }
  return b.bytes();
}

void BM_TranslateLoops(benchmark::State& state) {
  static const std::vector<std::uint8_t> abc = make_loop_abc(kLoopMethods);
  const orv::codegen::CompileOptions options{.threads = 4, .verify = false, .loop_copies = state.range(0) != 0};
  for (auto _ : state) {
    orv::codegen::TranslateProgress progress;
    auto module = orv::codegen::compile_module(abc, options, progress);
    if (!module) {
      state.SkipWithError(module.error().c_str());
      return;
    }
    state.counters["code_bytes"] = static_cast<double>(module->code.size());
    benchmark::DoNotOptimize(module->code.data());
  }
}
BENCHMARK(BM_TranslateLoops)->ArgName("copies")->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// A translated loop `do { sum = sum + i; } while (++i < n)`, once with int and Number registers
// (inline arithmetic) and once with untyped ones (run-time number tests); ns per iteration.
void BM_TranslatedSumLoop(benchmark::State& state) {
  const bool typed = state.range(0) != 0;
  AbcBuilder b;
  const std::uint32_t t_int = typed ? b.public_name("int") : 0;
  const std::uint8_t conv = typed ? 0x75 : 0x82;  // convert_d or coerce_a
  CodeWriter c;
  c.op(op::pushbyte).u8(0).op(conv).op(0xD7);
  c.op(op::label).op(0xD3).op(0xD2).op(op::add).op(conv).op(0xD7).op(0xC2, {2}).op(0xD2).op(0xD1);
  c.branch(op::iflt, -14).op(0xD3).op(op::returnvalue);
  orv::test::MethodSpec decl;
  decl.param_types = {t_int, t_int};
  orv::test::BodySpec body;
  body.method = b.method(std::move(decl));
  body.local_count = 4;
  body.code = c.bytes();
  b.body(std::move(body));
  orv::codegen::TranslateProgress progress;
  auto module = orv::codegen::compile_module(b.bytes(), {.threads = 1, .verify = true}, progress);
  if (!module) {
    state.SkipWithError(module.error().c_str());
    return;
  }
  orv::backend::MachineCode mc{module->code, {}};
  for (const orv::abi::CodeReloc& r : module->relocations) {
    mc.relocs.push_back({r.offset, static_cast<orv::backend::RelocKind>(r.kind), r.index});
  }
  // Every value stays a number, so no entry point is called.
  orv::backend::test::ExecutableCode code(mc, [](const orv::backend::Reloc&) { return std::uint64_t{0}; });
  if (!code.ok()) {
    state.SkipWithError("code mapping failed");
    return;
  }
  constexpr std::int32_t kIterations = 1000000;
  const std::uint64_t args[2] = {orv::abi::box_int(kIterations), orv::abi::box_int(0)};
  const auto fn = reinterpret_cast<orv::backend::test::TranslatedFn>(code.address() + module->method_offsets[0]);
  for (auto _ : state) {
    const std::uint64_t sum = fn(0, orv::abi::kNull, 2, reinterpret_cast<std::uint64_t>(args));
    if (sum != orv::abi::box_number(499999500000.0)) {
      state.SkipWithError("wrong sum");
      return;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_iteration"] = benchmark::Counter(
      static_cast<double>(kIterations), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TranslatedSumLoop)->ArgName("typed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
