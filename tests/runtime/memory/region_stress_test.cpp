#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/memory/global_alloc.h"
#include "runtime/memory/region.h"

namespace orv::memory {
namespace {

struct Block {
  unsigned char* data;
  std::size_t size;
  unsigned char tag;
};

class BlockQueue {
 public:
  void push(Block b) {
    {
      std::lock_guard lock(mutex_);
      blocks_.push_back(b);
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  bool pop(Block& out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !blocks_.empty(); });
    if (blocks_.empty()) return false;
    out = blocks_.front();
    blocks_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Block> blocks_;
  bool closed_ = false;
};

// One thread allocates blocks in a scope and tags them; others check the tags and free them.
// Small chunks, so chunks are retired, released and reused under the frees all the time.
TEST(RegionStress, FreesFromManyThreads) {
  auto region = std::make_unique<RegionAllocator>();
  if (!region->reserve({14, 48})) GTEST_SKIP() << "no address space";
  constexpr int freers = 4;
  constexpr int blocks = 60000;
  BlockQueue queues[freers];
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < freers; ++t) {
    threads.emplace_back([&, t] {
      Block b;
      while (queues[t].pop(b)) {
        for (std::size_t i = 0; i < b.size; ++i) {
          if (b.data[i] != b.tag) {
            bad.fetch_add(1);
            break;
          }
        }
        free_block(*region, b.data);
      }
    });
  }

  std::uint32_t seed = 12345;
  std::size_t region_bytes = 0;
  for (int i = 0; i < blocks; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const std::size_t size = 8 + (seed >> 8) % 1024;
    const std::size_t align = std::size_t{8} << ((seed >> 4) % 4);
    auto* p = static_cast<unsigned char*>(alloc_block(*region, true, size, align, false));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
    if (region->contains(p)) region_bytes += size;
    const auto tag = static_cast<unsigned char>(i);
    std::memset(p, tag, size);
    queues[(seed >> 20) % freers].push({p, size, tag});
  }
  for (auto& q : queues) q.close();
  for (auto& t : threads) t.join();

  EXPECT_EQ(bad.load(), 0);
  // Chunks were released and reused while the frees went on.
  EXPECT_GT(region_bytes, 2 * region->chunk_size() * region->chunk_count());
  // Everything is freed, so the region has room again (the last requests may have found it
  // exhausted). Then only the current chunk is in use, held by its own reference.
  void* last = alloc_block(*region, true, 64, 16, false);
  ASSERT_TRUE(region->contains(last));
  free_block(*region, last);
  const RegionStats stats = region->stats();
  ASSERT_TRUE(region->has_current_chunk());
  EXPECT_EQ(region->chunk_live(region->current_chunk()), 1);
  EXPECT_EQ(stats.free_chunk_count, stats.chunks_taken - 1u);
  for (std::uint32_t c = 0; c < stats.chunks_taken; ++c) {
    if (c != region->current_chunk()) {
      EXPECT_EQ(region->chunk_live(c), 0) << c;
    }
  }
  region->release();
}

}  // namespace
}  // namespace orv::memory
