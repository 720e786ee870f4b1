// The geometry makers and readers other natives call many times per frame: making a Point
// (with the Collector reclaiming them in batches) and reading a Rectangle argument's numbers.

#include <benchmark/benchmark.h>

#include "runtime/builtins/installer.h"
#include "runtime/flash/geom.h"
#include "runtime/memory/gc_collect.h"

namespace {

void install_once() {
  static const bool installed = [] {
    orv::builtins::install_builtins();
    return true;
  }();
  (void)installed;
}

void BM_NewPoint(benchmark::State& state) {
  install_once();
  std::uint64_t made = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orv::flash::new_point(1.5, 2.5));
    if (++made % 65536 == 0) (void)orv::memory::collect();
  }
  (void)orv::memory::collect();
}
BENCHMARK(BM_NewPoint);

void BM_ArgRectangle(benchmark::State& state) {
  install_once();
  const orv::abi::Value r = orv::flash::new_rectangle(1, 2, 3, 4);
  double sum = 0;
  for (auto _ : state) {
    const auto n = orv::flash::arg_rectangle(r);
    sum += n.v[2];
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ArgRectangle);

}  // namespace
