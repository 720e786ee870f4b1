#include <benchmark/benchmark.h>

#include "runtime/startup/switches.h"

namespace {

using orv::startup::Switch;
namespace switches = orv::startup::switches;

// A cached switch after its first read: one acquire load and a branch.
void BM_SwitchCached(benchmark::State& state) {
  switches::present(Switch::TraceDraws);
  for (auto _ : state) benchmark::DoNotOptimize(switches::present(Switch::TraceDraws));
}
BENCHMARK(BM_SwitchCached);

void BM_SwitchCachedNumber(benchmark::State& state) {
  switches::number(Switch::HordeDraw);
  for (auto _ : state) benchmark::DoNotOptimize(switches::number(Switch::HordeDraw));
}
BENCHMARK(BM_SwitchCachedNumber);

// A direct switch: an environment lookup at every use.
void BM_SwitchDirect(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(switches::present(Switch::RmCheck));
}
BENCHMARK(BM_SwitchDirect);

void BM_SwitchDirectFloat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(switches::real(Switch::HordeFollow));
}
BENCHMARK(BM_SwitchDirectFloat);

}  // namespace
