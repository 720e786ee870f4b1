/*
 * Measures what handing work to a render pool costs, from an empty job through tiny loops to a
 * large sum over memory. Each benchmark fetches its pool before the timed loop, so the lookup
 * stays out of the figures, then passes a lambda for the pool to run. Results come back through
 * relaxed atomics that the caller reads once the parallel call has returned. Runs are timed by
 * wall clock, since the caller's CPU time would miss work done on other threads.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include "runtime/render/pool.h"
#include "support/render_pools.h"

namespace orv::render {
namespace {


// Round trip of one empty broadcast: wake every worker and wait for all acknowledgements.
void BM_EmptyBroadcast(benchmark::State& state) {
  RenderPool& pool = test::shared_render_pool(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) run_on_render_pool(pool, [] {});
}
BENCHMARK(BM_EmptyBroadcast)->Arg(0)->Arg(1)->Arg(3)->Arg(7)->Arg(15)->UseRealTime();

void BM_SmallParForEach(benchmark::State& state) {
  RenderPool& pool = test::shared_render_pool(7);
  const auto count = static_cast<std::uint64_t>(state.range(0));
  std::atomic<std::uint64_t> sink{0};
  for (auto _ : state) {
    par_for_each(pool, count, [&](std::uint64_t i) { sink.fetch_add(i, std::memory_order_relaxed); });
  }
  benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_SmallParForEach)->Arg(2)->Arg(8)->Arg(64)->UseRealTime();

// Sum of 16 Mi pixels in 64 Ki blocks; workers 0 is the caller alone.
void BM_ParallelSum(benchmark::State& state) {
  static const std::vector<std::uint32_t> pixels = [] {
    std::vector<std::uint32_t> v(std::size_t{1} << 24);
    std::iota(v.begin(), v.end(), 0u);
    return v;
  }();
  RenderPool& pool = test::shared_render_pool(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    std::atomic<std::uint64_t> total{0};
    par_for_chunks(pool, pixels.size(), 1 << 16, [&](std::uint64_t s, std::uint64_t e) {
      // Summing into a local first leaves one atomic add per block: 2^24 pixels in blocks of 2^16
      // make 256 adds per iteration, not 16 Mi contended ones.
      std::uint64_t sum = 0;
      for (std::uint64_t i = s; i < e; ++i) sum += pixels[i];
      total.fetch_add(sum, std::memory_order_relaxed);
    });
    benchmark::DoNotOptimize(total.load());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(pixels.size() * sizeof(std::uint32_t)));
}
BENCHMARK(BM_ParallelSum)->Arg(0)->Arg(1)->Arg(3)->Arg(7)->Arg(14)->UseRealTime();

}  // namespace
}  // namespace orv::render
