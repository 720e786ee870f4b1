/*
 * Times marking, sweeping and the whole frame-end collection over heaps of up to one million small
 * objects. The mark and sweep benchmarks lay out a SmallHeap by hand and call the collector's
 * stages directly, while the pause benchmark allocates real objects and goes through collect with
 * a root callback. Thread counts are chosen through pool_of, which keeps its pools for later runs.
 * The pause benchmark changes the collector's shared configuration and callbacks, so it has to put
 * them back before it returns.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_config.h"
#include "runtime/memory/gc_mark.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/heap.h"
#include "runtime/object/object.h"
#include "runtime/render/pool.h"

namespace orv::memory {
namespace {

using object::AsObject;

// hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps threads - 1 in
// pool_of from wrapping.
std::uint64_t all_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

render::RenderPool& pool_of(std::uint64_t threads) {
  static std::vector<std::pair<std::uint64_t, render::RenderPool*>> pools;
  for (auto& [n, p] : pools) {
    if (n == threads) return *p;
  }
  // The calling thread counts as one of the threads, so a pool for 1 has no workers and one for 8
  // has 7.
  render::RenderPool& p = render::start_render_pool(threads - 1);
  pools.emplace_back(threads, &p);
  return p;
}

// One million small objects with two slots: a binary tree from object 0 plus one random edge each.
struct SmallHeap {
  // The nodes hold pointers into slots and the slots hold pointers to nodes, so neither vector may
  // be resized, nor the heap copied, once this has run.
  explicit SmallHeap(std::size_t n) : nodes(n), slots(2 * n, abi::kUndefined) {
    std::mt19937_64 rng(11);
    for (std::size_t i = 0; i < n; ++i) {
      nodes[i].kind = object::ObjectKind::kPlain;
      nodes[i].slots = &slots[2 * i];
      nodes[i].slot_count = 2;
      if (2 * i + 1 < n) slots[2 * i] = object::object_value(&nodes[2 * i + 1]);
      if (2 * i + 2 < n) slots[2 * i + 1] = object::object_value(&nodes[2 * i + 2]);
    }
    for (std::size_t i = 0; i < n; i += 2) slots[2 * i + 1] = object::object_value(&nodes[rng() % n]);
  }
  std::vector<AsObject> nodes;
  std::vector<abi::Value> slots;
};

// Marking one million reachable objects: roots plus the drain (serial, then shared).
void BM_GcMarkMillion(benchmark::State& state) {
  static SmallHeap heap(1'000'000);
  // 0: all threads; 1: the parallel drain on one thread; 2: the serial drain.
  render::RenderPool* pool = state.range(0) == 2 ? nullptr : &pool_of(state.range(0) == 0 ? all_threads() : 1);
  std::uint8_t colour = 0;
  for (auto _ : state) {
    // Flipping between 1 and 0 makes the marks of the previous iteration stale, so the heap needs
    // no clearing pass inside the timed loop.
    colour ^= 1;
    MarkStack stack(colour, kRootStackCapacity);
    for (std::size_t i = 0; i < 64; ++i) mark_object_ref(stack, &heap.nodes[i]);
    drain_mark_stack(stack, pool);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * heap.nodes.size()));
  state.SetLabel(state.range(0) == 0 ? "all threads" : state.range(0) == 1 ? "1 thread" : "serial");
}
BENCHMARK(BM_GcMarkMillion)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sorting a list of one million objects, half of them marked, on the four sweep workers.
void BM_GcSweepMillion(benchmark::State& state) {
  static SmallHeap heap(1'000'000);
  std::vector<AsObject*> list;
  list.reserve(heap.nodes.size());
  for (std::size_t i = 0; i < heap.nodes.size(); ++i) {
    // The sweep below is given 1 as the live colour, so odd objects count as live and even ones as
    // dead.
    heap.nodes[i].mark = i % 2;
    list.push_back(&heap.nodes[i]);
  }
  for (auto _ : state) {
    std::vector<ObjectChunkResult> r = parallel_sweep_objects(list, 1, {});
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_GcSweepMillion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame-end pause: collect over a registered heap of live objects (finish of the threaded
// sweep not timed).
void BM_GcFrameEndPause(benchmark::State& state) {
  reset_collector_state();
  collector_config().out = nullptr;
  collector_config().pool = &pool_of(state.range(1) == 0 ? all_threads() : 1);
  const auto n = static_cast<std::size_t>(state.range(0));
  const abi::Value none[2] = {abi::kUndefined, abi::kUndefined};
  std::vector<AsObject*> roots;
  AsObject* prev = nullptr;
  // Builds chains of 256 in which each object points to the one before it, so only the newest
  // needs to be a root. For 100,000 objects that is 390 full chains and a last one of 160, whose
  // head is added after the loop: 391 roots.
  for (std::size_t i = 0; i < n; ++i) {
    AsObject* o = object::new_object(nullptr, none, object::ObjectKind::kPlain);
    if (prev != nullptr) o->slots[0] = object::object_value(prev);
    prev = o;
    if (i % 256 == 255) {
      roots.push_back(o);
      prev = nullptr;
    }
  }
  if (prev != nullptr) roots.push_back(prev);
  // The callback holds a reference to the local roots, so it must be removed before this function
  // returns.
  register_root_callback([&roots](MarkStack& s) {
    for (AsObject* o : roots) mark_object_ref(s, o);
  });
  for (auto _ : state) {
    (void)collect();
    state.PauseTiming();
    // The threaded sweep has to end before the next collect starts; waiting here keeps it out of
    // the measured pause.
    finish_sweep(true);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.SetLabel(state.range(1) == 0 ? "all threads" : "1 thread");
  // With the root callback gone, the next collect finds this benchmark's objects unreachable and
  // the sweep can free them, so they don't burden later runs. The configuration is restored last
  // because the clean-up still uses the pool set above.
  reset_gc_callbacks();
  (void)collect();
  finish_sweep(true);
  wait_for_gc_free();
  collector_config() = config_from_switches();
}
BENCHMARK(BM_GcFrameEndPause)
    ->Args({100'000, 1})
    ->Args({100'000, 0})
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orv::memory
