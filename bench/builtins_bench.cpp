// Lookups the builtins do on hot paths: a type application's Vector class after its first use, and
// getTimer's read of the frame clock.

#include <benchmark/benchmark.h>

#include "runtime/builtins/frame_clock.h"
#include "runtime/builtins/trace.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/object/core_classes_fixture.h"

namespace {

using namespace orv;

void BM_SpecializeVectorHit(benchmark::State& state) {
  object::testing::install_core_classes();
  object::AsClass* element = object::builtin_classes().number;
  builtins::specialize_vector(element);
  for (auto _ : state) {
    benchmark::DoNotOptimize(element);
    benchmark::DoNotOptimize(builtins::specialize_vector(element));
  }
}
BENCHMARK(BM_SpecializeVectorHit);

void BM_GetTimerFrameClock(benchmark::State& state) {
  builtins::set_frame_clock(1234.5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(builtins::native_get_timer(orv::abi::kUndefined, nullptr, 0));
  }
  builtins::clear_frame_clock();
}
BENCHMARK(BM_GetTimerFrameClock);

}  // namespace
