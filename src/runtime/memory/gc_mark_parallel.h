#pragma once

// The parallel mark drain: batches of object addresses in a shared pool, taken and traced by
// the collecting thread and the RenderPool's workers, given back when a stack grows and others
// are idle. It ends when every participant is idle and the pool is empty.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "runtime/memory/gc_mark_stack.h"

namespace orv::render {
class RenderPool;
}

namespace orv::memory {

inline constexpr std::size_t kMarkBatchSize = 256;
inline constexpr std::size_t kWorkerStackCapacity = 1024;
inline constexpr std::uint64_t kInitialShareAt = 512;
inline constexpr std::size_t kDonateMinimum = 512;
inline constexpr std::uint64_t kDonateCheckEvery = 64;
inline constexpr std::size_t kPoolFullBatches = 4;

struct MarkPool {
  explicit MarkPool(std::uint8_t colour) : colour(colour) {}

  std::mutex lock;
  std::vector<std::vector<object::AsObject*>> batches;  // guarded by lock
  std::uint64_t participants = 0;                       // guarded by lock
  std::uint64_t idle = 0;                               // guarded by lock
  bool done = false;                                    // guarded by lock
  std::atomic<std::uint64_t> idle_hint{0};              // written under lock, read without
  std::atomic<std::uint32_t> wake_word{0};
  const std::uint8_t colour;
  std::atomic<std::uint64_t> traced{0};  // by all participants
  std::FILE* stats = nullptr;            // where each thread's "[gc] thread" line goes; null: none
};

// Splits the stack into batches of 256 (from the bottom) and drains them on every thread of
// the pool and the calling thread. Returns the number of objects traced.
std::uint64_t parallel_mark_drain(MarkStack& stack, render::RenderPool& pool, std::FILE* stats = nullptr);

// The part every participating thread runs once.
void mark_worker_loop(MarkPool& pool);

// Moves the oldest entries into new batches for idle peers.
void donate_mark_work(MarkStack& stack);

}  // namespace orv::memory
