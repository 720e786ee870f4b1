// Translated AS3 loops against the same algorithms in plain C++: typed Number arithmetic, slot
// reads and writes on an instance (typed: fixed slots; untyped: SiteRecord hits), and calls of a
// small method (typed: inlined; untyped: through the SiteRecord, inlined in the loop's copy while
// the record names the method). The untyped receivers come from a function without a result
// type, so the translator cannot know their class. The module is loaded the way the boot
// loads it, an ABC runtime is built over it and its scripts run. Each AS3 loop runs kLoop
// iterations per benchmark iteration through one call of Main's static function; ns_per_loop is
// the cost of one iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "abi/value.h"
#include "codegen/fixture_module.h"

namespace {

using orv::abi::Value;
namespace object = orv::object;

constexpr std::int32_t kLoop = 1'000'000;

using orv::codegen::fixture::FixtureModule;

// The run_time fixture translated, loaded and run once for the process.
const FixtureModule& fixture() {
  static const FixtureModule* f = [] {
    const auto swf = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "as3" /
                     "run_time" / "Main.swf";
    return new FixtureModule(orv::codegen::fixture::abc_of_swf(swf), /*inline_calls=*/true);
  }();  // kept: the runtime points into its code
  return *f;
}

void count_loops(benchmark::State& state) {
  state.counters["ns_per_loop"] =
      benchmark::Counter(static_cast<double>(kLoop) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run_as3(benchmark::State& state, const char* function, double expected) {
  const FixtureModule& f = fixture();
  if (!f.error().empty()) {
    state.SkipWithError(f.error().c_str());
    return;
  }
  for (auto _ : state) {
    const Value r = f.call(function, {orv::abi::box_int(kLoop)});
    if (!orv::abi::is_number(r) || orv::abi::number_of(r) != expected) {
      state.SkipWithError("wrong result");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  count_loops(state);
}

template <typename Loop>
void run_cpp(benchmark::State& state, Loop loop) {
  for (auto _ : state) {
    std::int32_t n = kLoop;
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(loop(n));
  }
  count_loops(state);
}

struct Particle {
  double x = 0;
  double vx = 1;
  double step(std::int32_t i) const { return i * vx + x; }
};

double cpp_arith(std::int32_t n) {
  double s = 0;
  for (std::int32_t i = 0; i < n; i++) s += i * 0.5;
  return s;
}

double cpp_props(std::int32_t n) {
  auto p = std::make_unique<Particle>();
  for (std::int32_t i = 0; i < n; i++) {
    p->x = p->x + p->vx;
    p->vx = p->vx * 0.999;
  }
  return p->x;
}

double cpp_calls(std::int32_t n) {
  auto p = std::make_unique<Particle>();
  double s = 0;
  for (std::int32_t i = 0; i < n; i++) s += p->step(i);
  return s;
}

// The AS3 results must equal the C++ ones bit for bit: the same operations in the same order.
void BM_TypedArithAs3(benchmark::State& state) { run_as3(state, "arith", cpp_arith(kLoop)); }
void BM_TypedArithCpp(benchmark::State& state) { run_cpp(state, cpp_arith); }
void BM_SlotAccessAs3(benchmark::State& state) { run_as3(state, "props", cpp_props(kLoop)); }
void BM_CachedPropertyAccessAs3(benchmark::State& state) { run_as3(state, "cachedProps", cpp_props(kLoop)); }
void BM_PropertyAccessCpp(benchmark::State& state) { run_cpp(state, cpp_props); }
void BM_InlinedCallAs3(benchmark::State& state) { run_as3(state, "calls", cpp_calls(kLoop)); }
void BM_CachedCallAs3(benchmark::State& state) { run_as3(state, "cachedCalls", cpp_calls(kLoop)); }
void BM_CallCpp(benchmark::State& state) { run_cpp(state, cpp_calls); }

BENCHMARK(BM_TypedArithAs3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedArithCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotAccessAs3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedPropertyAccessAs3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyAccessCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlinedCallAs3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedCallAs3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallCpp)->Unit(benchmark::kMillisecond);

}  // namespace
