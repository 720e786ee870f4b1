// Loops written the way game code writes them (the everyday_speed fixture: int arithmetic with
// truncation, interface calls over several classes, run-time String keys on a dynamic object,
// string building by +=), each beside the same algorithm in plain C++ (tests/support/
// everyday_patterns.h) in the same run. Every AS3 result is checked against the C++ one.
// ns_per_loop is the cost of one loop iteration; compare the As3 and Cpp rows of a pattern.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "abi/value.h"
#include "codegen/fixture_module.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/heap.h"
#include "runtime/object/string_building.h"
#include "support/everyday_patterns.h"

namespace {

using orv::abi::Value;
using orv::codegen::fixture::FixtureModule;
namespace everyday = orv::test::everyday;

constexpr std::int32_t kLoop = 1'000'000;

const FixtureModule& fixture() {
  static const FixtureModule* f = [] {
    const auto swf = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "as3" /
                     "everyday_speed" / "Main.swf";
    return new FixtureModule(orv::codegen::fixture::abc_of_swf(swf), /*inline_calls=*/true);
  }();  // kept: the runtime points into its code
  return *f;
}

void count_loops(benchmark::State& state, std::int64_t loops) {
  state.counters["ns_per_loop"] =
      benchmark::Counter(static_cast<double>(loops) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

double number_of(Value v) {
  if (orv::abi::is_int(v)) return orv::abi::as_int(v);
  return orv::abi::is_number(v) ? orv::abi::number_of(v) : -1.0;
}

void run_as3(benchmark::State& state, const char* function, std::vector<Value> args, double expected,
             std::int64_t loops) {
  const FixtureModule& f = fixture();
  if (!f.error().empty()) {
    state.SkipWithError(f.error().c_str());
    return;
  }
  for (auto _ : state) {
    const Value r = f.call(function, args);
    if (number_of(r) != expected) {
      state.SkipWithError(("wrong result " + orv::codegen::fixture::text_of(r)).c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  count_loops(state, loops);
}

template <typename Loop>
void run_cpp(benchmark::State& state, std::int64_t loops, Loop loop) {
  for (auto _ : state) {
    std::int32_t n = static_cast<std::int32_t>(loops);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(loop(n));
  }
  count_loops(state, loops);
}

Value n_arg(std::int64_t n) { return orv::abi::box_int(static_cast<std::int32_t>(n)); }

void BM_EverydayIntArithAs3(benchmark::State& state) {
  run_as3(state, "intArith", {n_arg(kLoop)}, everyday::int_arith(kLoop), kLoop);
}
void BM_EverydayIntArithCpp(benchmark::State& state) { run_cpp(state, kLoop, everyday::int_arith); }
void BM_EverydayIntMulAs3(benchmark::State& state) {
  run_as3(state, "intMul", {n_arg(kLoop)}, everyday::int_mul(kLoop), kLoop);
}
void BM_EverydayIntMulCpp(benchmark::State& state) { run_cpp(state, kLoop, everyday::int_mul); }
void BM_EverydayIntProductAs3(benchmark::State& state) {
  run_as3(state, "intProduct", {n_arg(kLoop)}, everyday::int_product(kLoop), kLoop);
}
void BM_EverydayIntProductCpp(benchmark::State& state) { run_cpp(state, kLoop, everyday::int_product); }

// Argument: the number of classes.
void BM_EverydayInterfaceCallsAs3(benchmark::State& state) {
  const auto k = static_cast<std::int32_t>(state.range(0));
  run_as3(state, "polyCalls", {n_arg(kLoop), n_arg(k)}, everyday::poly_calls(everyday::shapes(k), kLoop), kLoop);
}
void BM_EverydayVirtualCallsCpp(benchmark::State& state) {
  const auto all = everyday::shapes(static_cast<std::int32_t>(state.range(0)));
  run_cpp(state, kLoop, [&](std::int32_t n) { return everyday::poly_calls(all, n); });
}

void BM_EverydayStringKeysAs3(benchmark::State& state) {
  run_as3(state, "stringKeys", {n_arg(kLoop)}, everyday::string_keys(everyday::keys(), kLoop), kLoop);
}
void BM_EverydayStringKeysCpp(benchmark::State& state) {
  const auto keys = everyday::keys();
  run_cpp(state, kLoop, [&](std::int32_t n) { return everyday::string_keys(keys, n); });
}

// Argument: the number of appends. bytes_per_text_byte: what the result holds (its buffer,
// shared or not, and its record) per byte of its text. Each timed run builds the text as often
// as makes about a million appends, then ends with an untimed collection: stopping and starting
// the timer reads the process's CPU clock, which costs more than ten thousand appends do.
void BM_EverydayStringBuildAs3(benchmark::State& state) {
  const FixtureModule& f = fixture();
  if (!f.error().empty()) {
    state.SkipWithError(f.error().c_str());
    return;
  }
  const std::int64_t n = state.range(0);
  const std::u16string expected = everyday::string_build_text(static_cast<std::int32_t>(n));
  double held = 0;
  const std::int64_t builds = std::max<std::int64_t>(1, 1'000'000 / n);
  for (auto _ : state) {
    Value r = orv::abi::kUndefined;
    for (std::int64_t b = 0; b < builds; ++b) r = f.call("buildText", {n_arg(n)});
    state.PauseTiming();
    if (!orv::abi::is_string(r) || orv::object::as_string(r)->units() != expected) {
      state.SkipWithError("wrong result");
      return;
    }
    const orv::object::AsString* s = orv::object::as_string(r);
    const std::uint64_t shared = orv::object::shared_buffer_bytes(s);
    held = static_cast<double>((shared != 0 ? shared : 2 * s->length) + orv::object::kStringRecordBytes) /
           static_cast<double>(2 * s->length);
    // The Collector takes back what the loop left, as a frame step would, so every run starts
    // from the same heap.
    (void)orv::memory::collect();
    state.ResumeTiming();
  }
  count_loops(state, n * builds);
  state.counters["bytes_per_text_byte"] = held;
}
// The same number of builds per timed run as the AS3 row.
void BM_EverydayStringBuildCpp(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const std::int64_t builds = std::max<std::int64_t>(1, 1'000'000 / n);
  for (auto _ : state) {
    for (std::int64_t b = 0; b < builds; ++b) {
      auto length = static_cast<std::int32_t>(n);
      benchmark::DoNotOptimize(length);
      benchmark::DoNotOptimize(everyday::string_build_summary(everyday::string_build_text(length)));
    }
  }
  count_loops(state, n * builds);
}

BENCHMARK(BM_EverydayIntArithAs3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayIntArithCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayIntMulAs3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayIntMulCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayIntProductAs3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayIntProductCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayInterfaceCallsAs3)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayVirtualCallsCpp)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayStringKeysAs3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayStringKeysCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayStringBuildAs3)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydayStringBuildCpp)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
