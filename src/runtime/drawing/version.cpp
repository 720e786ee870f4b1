#include "runtime/drawing/version.h"

#include <atomic>

namespace orv::drawing {

namespace {

// Constant-initialised, so it is usable from any thread before and after main.
constinit std::atomic<std::uint64_t> counter{1};

}  // namespace

std::uint64_t next_version() { return counter.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t take_versions(std::uint64_t n) { return counter.fetch_add(n, std::memory_order_relaxed) + n - 1; }

}  // namespace orv::drawing
