/*
 * Times reads of the program clock from its two sources, alone and, for the counter, on up to 8
 * threads sharing one clock.
 */
#include <benchmark/benchmark.h>

#include "runtime/window/clock.h"

namespace {

using orv::window::ProgramClock;

// Both clocks are built once, on the first call, and then shared by the benchmark threads; static
// initialisation makes that first call thread-safe.
ProgramClock& clock_in(ProgramClock::Source source) {
  static ProgramClock* counter = new ProgramClock(ProgramClock::Source::Counter);
  static ProgramClock* system = new ProgramClock(ProgramClock::Source::System);
  return source == ProgramClock::Source::Counter ? *counter : *system;
}

void BM_NowTicksCounter(benchmark::State& state) {
  ProgramClock& c = clock_in(ProgramClock::Source::Counter);
  // With the error set before it, the loop below runs no iterations.
  if (!c.uses_tsc()) state.SkipWithError("no time-stamp counter");
  for (auto _ : state) benchmark::DoNotOptimize(c.now_ticks());
}
BENCHMARK(BM_NowTicksCounter)->ThreadRange(1, 8);

void BM_NowTicksSystem(benchmark::State& state) {
  ProgramClock& c = clock_in(ProgramClock::Source::System);
  for (auto _ : state) benchmark::DoNotOptimize(c.now_ticks());
}
BENCHMARK(BM_NowTicksSystem);

void BM_NowMsCounter(benchmark::State& state) {
  ProgramClock& c = clock_in(ProgramClock::Source::Counter);
  for (auto _ : state) benchmark::DoNotOptimize(c.now_ms());
}
BENCHMARK(BM_NowMsCounter)->ThreadRange(1, 8);

}  // namespace
