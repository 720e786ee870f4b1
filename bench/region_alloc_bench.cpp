// Region allocation against plain mimalloc and glibc malloc, in the same run.
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "runtime/memory/global_alloc.h"
#include "runtime/memory/region.h"

// glibc's own allocator: plain malloc resolves to mimalloc once libmimalloc is loaded.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* p);

namespace {

using orv::memory::RegionAllocator;

constexpr int batch = 4096;

RegionAllocator& bench_region() {
  static RegionAllocator* region = [] {
    auto* r = new RegionAllocator;
    if (!r->reserve({21, 256})) {
      std::abort();
    }
    return r;
  }();
  return *region;
}

struct RegionSource {
  void* alloc(std::size_t n) { return orv::memory::alloc_block(bench_region(), true, n, 16, false); }
  void free(void* p) { orv::memory::free_block(bench_region(), p); }
};
struct MimallocSource {
  void* alloc(std::size_t n) { return mi_malloc(n); }
  void free(void* p) { mi_free(p); }
};
struct GlibcSource {
  void* alloc(std::size_t n) { return __libc_malloc(n); }
  void free(void* p) { __libc_free(p); }
};
struct NewInScopeSource {
  void* alloc(std::size_t n) { return ::operator new(n); }
  void free(void* p) { ::operator delete(p); }
};

// Allocation of 64-byte blocks only; the frees happen with the clock stopped.
template <class Source>
void BM_Alloc64(benchmark::State& state) {
  Source source;
  std::vector<void*> blocks(batch);
  orv::memory::reserve_region();
  orv::memory::RegionScope scope;  // only NewInScopeSource looks at it
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      blocks[i] = source.alloc(64);
      *static_cast<char*>(blocks[i]) = 1;
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    for (void* p : blocks) source.free(p);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

// A window of live blocks of 16..527 bytes, each step freeing a random one and making another.
template <class Source>
void BM_Mixed(benchmark::State& state) {
  Source source;
  constexpr int window = 4096;
  std::vector<void*> live(window);
  std::uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (auto& p : live) p = source.alloc(16 + next() % 512);
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) {
      const std::uint32_t r = next();
      void*& slot = live[r % window];
      source.free(slot);
      slot = source.alloc(16 + (r >> 12) % 512);
      *static_cast<char*>(slot) = 1;
    }
  }
  for (void* p : live) source.free(p);
  state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK(BM_Alloc64<RegionSource>)->Name("RegionAlloc64/region");
BENCHMARK(BM_Alloc64<NewInScopeSource>)->Name("RegionAlloc64/operator_new_in_scope");
BENCHMARK(BM_Alloc64<MimallocSource>)->Name("RegionAlloc64/mimalloc");
BENCHMARK(BM_Alloc64<GlibcSource>)->Name("RegionAlloc64/glibc");
BENCHMARK(BM_Mixed<RegionSource>)->Name("RegionMixed/region");
BENCHMARK(BM_Mixed<MimallocSource>)->Name("RegionMixed/mimalloc");
BENCHMARK(BM_Mixed<GlibcSource>)->Name("RegionMixed/glibc");

}  // namespace
