#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/render/pool.h"

namespace orv::test {

// Pools are never freed, so tests and benchmarks share one per worker count.
inline render::RenderPool& shared_render_pool(std::uint64_t workers) {
  static std::mutex lock;
  static std::vector<std::pair<std::uint64_t, render::RenderPool*>> pools;
  std::lock_guard guard(lock);
  for (auto& [n, pool] : pools) {
    if (n == workers) return *pool;
  }
  render::RenderPool& pool = render::start_render_pool(workers);
  pools.emplace_back(workers, &pool);
  return pool;
}

}  // namespace orv::test
