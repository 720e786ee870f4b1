/*
 * Checks which allocations are served from the process region and which go to the ordinary heap,
 * both through operator new and through the global allocation functions. An open RegionScope
 * admits a request to the region, but size and alignment can still send it to the heap. Freeing
 * needs no scope, since blocks from either source can be released anywhere. Fixture tests reserve
 * the region first and are skipped when there is none; the plain tests cover the switch that
 * disables it, the statistics text, and heap blocks.
 */
#include "runtime/memory/global_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace orv::memory {
namespace {

class ProcessRegionTest : public ::testing::Test {
 protected:
  // Sums the live counts of the chunks taken so far, so a test need not know which chunk holds its
  // blocks. Other code may own blocks too, so only differences between two calls mean anything.
  static std::int64_t live_blocks() {
    std::int64_t sum = 0;
    for (std::uint32_t c = 0; c < region_stats().chunks_taken; ++c) {
      sum += process_region().chunk_live(c);
    }
    return sum;
  }

  void SetUp() override {
    reserve_region();
    // A skip in SetUp also keeps the test body from running.
    if (!process_region().reserved()) GTEST_SKIP() << "the process runs without a region";
  }
};

TEST_F(ProcessRegionTest, ScopesNestAndNeverGoBelowZero) {
  EXPECT_EQ(region_depth(), 0u);
  // An unmatched leave at depth 0 has to stay at 0; an unsigned counter that wrapped would leave
  // the region switched on.
  leave_region_scope();
  EXPECT_EQ(region_depth(), 0u);
  {
    RegionScope outer;
    RegionScope inner;
    EXPECT_EQ(region_depth(), 2u);
    {
      // The pause drops the depth from 2 straight to 0, not by one level, and its destructor
      // brings back the full 2.
      RegionScopePause pause;
      EXPECT_EQ(region_depth(), 0u);
    }
    EXPECT_EQ(region_depth(), 2u);
  }
  EXPECT_EQ(region_depth(), 0u);
}

TEST_F(ProcessRegionTest, OperatorNewUsesTheRegionOnlyInsideAScope) {
  // The two types sit on either side of the alignment limit: 64 is still served by the region,
  // while 128 falls back to the heap.
  struct alignas(64) Line {
    unsigned char bytes[64];
  };
  struct alignas(128) Wide {
    unsigned char bytes[128];
  };
  std::unique_ptr<int> outside = std::make_unique<int>(1);
  EXPECT_FALSE(in_region(outside.get()));

  std::unique_ptr<int> small;
  std::unique_ptr<int[]> array;
  std::unique_ptr<Line> line;
  std::unique_ptr<Wide> wide;
  std::unique_ptr<char[]> large;
  void* nothrow = nullptr;
  void* paused = nullptr;
  {
    RegionScope scope;
    small = std::make_unique<int>(2);
    array = std::make_unique<int[]>(100);
    line = std::make_unique<Line>();
    wide = std::make_unique<Wide>();
    // This request is too large for the region even inside a scope, whereas the 100 ints above
    // fit.
    large = std::make_unique<char[]>(4097);
    nothrow = ::operator new(24, std::nothrow);
    // Declared after the other allocations so that it affects only the next one; it lasts until
    // the end of the block.
    RegionScopePause pause;
    paused = ::operator new(24);
  }
  EXPECT_TRUE(in_region(small.get()));
  EXPECT_TRUE(in_region(array.get()));
  EXPECT_TRUE(in_region(line.get()));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(line.get()) % 64, 0u);
  EXPECT_FALSE(in_region(wide.get()));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 128, 0u);
  EXPECT_FALSE(in_region(large.get()));
  EXPECT_TRUE(in_region(nothrow));
  EXPECT_FALSE(in_region(paused));

  // Region blocks may be freed on any thread, outside any scope.
  const std::int64_t live = live_blocks();
  // Joining before the next count makes sure that all the frees have happened.
  std::thread([&] {
    small.reset();
    array.reset();
    line.reset();
    ::operator delete(nothrow, std::nothrow);
  }).join();
  // The four are small, array, line and nothrow. The wide, large and paused blocks came from the
  // heap and do not show in the region's counts.
  EXPECT_EQ(live_blocks(), live - 4);
  ::operator delete(paused);
}

TEST_F(ProcessRegionTest, EntryPointsFollowTheCallersScope) {
  std::vector<void*> inside, outside;
  {
    RegionScope scope;
    inside.push_back(global_alloc(64, 16));
    inside.push_back(global_alloc_zeroed(64, 16));
    // This function takes the alignment first and then the size, the reverse of global_alloc.
    inside.push_back(region_or_heap_alloc(8, 48));
    inside.push_back(region_alloc(16, 32));
    // The resize happens inside the scope, so the grown 128-byte block is in the region as well.
    inside.push_back(global_realloc(global_alloc(64, 16), 64, 16, 128));
    // A request for zero bytes is kept out of the region even within a scope, yet its result is
    // still passed to global_dealloc below.
    outside.push_back(global_alloc(0, 8));
    // The size would fit, but an alignment of 128 is more than the region serves.
    outside.push_back(global_alloc_zeroed(100, 128));
  }
  outside.push_back(region_or_heap_alloc(8, 48));
  outside.push_back(global_alloc(64, 16));
  // With the scope closed, growing a region block from 128 to 256 bytes moves it to the heap. The
  // old pointer is dead from here on.
  outside.push_back(global_realloc(inside.back(), 128, 16, 256));
  inside.pop_back();  // moved out by the resize above
  for (void* p : inside) EXPECT_TRUE(in_region(p));
  for (void* p : outside) EXPECT_FALSE(in_region(p));
  // Size and alignment are passed as 0 for blocks of several shapes, so the pointer alone must be
  // enough to find out how to free each one.
  for (void* p : inside) global_dealloc(p, 0, 0);
  for (void* p : outside) global_dealloc(p, 0, 0);
}

TEST_F(ProcessRegionTest, ContainersGrowOutOfTheRegionAfterTheScope) {
  std::string text;
  {
    RegionScope scope;
    // 200 characters are too many for the string's internal buffer, so the text needs an allocated
    // block.
    text.assign(200, 'x');
  }
  ASSERT_TRUE(in_region(text.data()));
  // Growing to 400 characters outside the scope allocates from the heap, and the string then
  // releases its old region block, also without a scope.
  text.append(200, 'y');
  EXPECT_FALSE(in_region(text.data()));
  EXPECT_EQ(text, std::string(200, 'x') + std::string(200, 'y'));
}

TEST(ProcessRegion, NoRegionSwitchKeepsScopesEmpty) {
  // In this style the death test runs the program anew for the child, so an earlier test that
  // reserved the region has no effect on it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, so the region is not reserved yet.
  EXPECT_EXIT(
      {
        setenv("SWDM_NO_REGION", "", 1);
        reserve_region();
        enter_region_scope();
        auto* block = new int(5);
        const bool ok = region_depth() == 0 && !process_region().reserved() && !in_region(block) &&
                        process_region().stats().chunks_taken == 0;
        delete block;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ProcessRegion, StatsLine) {
  EXPECT_EQ(region_stats_line({3, 1}), "[region] 3 slabs of 2048 KiB taken, 1 free\n");
  EXPECT_EQ(region_stats_line({0, 0}), "[region] 0 slabs of 2048 KiB taken, 0 free\n");
}

// Heap blocks outside a region scope: every size from 1 to 300 bytes at the alignments operator
// new asks for is aligned, holds its whole size, and keeps its bytes through growing and
// shrinking reallocation.
TEST(ProcessRegion, HeapBlocksKeepAlignmentAndContents) {
  for (const std::size_t align : {std::size_t{8}, std::size_t{16}, std::size_t{32}, std::size_t{64}}) {
    for (std::size_t size = 1; size <= 300; ++size) {
      SCOPED_TRACE("size " + std::to_string(size) + " align " + std::to_string(align));
      auto* p = static_cast<std::uint8_t*>(global_alloc(size, align));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
      // The pattern depends on both position and size and wraps at 256: for size 300, byte 10 is
      // 70 + 300 = 370, stored as 114.
      for (std::size_t k = 0; k < size; ++k) p[k] = static_cast<std::uint8_t>(k * 7 + size);
      auto* z = static_cast<std::uint8_t*>(global_alloc_zeroed(size, align));
      ASSERT_NE(z, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(z) % align, 0u);
      for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(z[k], 0) << k;
      // Size 300 grows to 905 and then shrinks to 150; size 1 grows to 8 and shrinks to 1, so a
      // resize to zero never occurs.
      const std::size_t grown = size * 3 + 5;
      auto* q = static_cast<std::uint8_t*>(global_realloc(p, size, align, grown));
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % align, 0u);
      // Only the first size bytes were ever written; the rest of the grown block has no defined
      // contents.
      for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(q[k], static_cast<std::uint8_t>(k * 7 + size)) << k;
      const std::size_t shrunk = (size + 1) / 2;
      // The old size passed here must be the grown one, since that is what the block now has.
      auto* r = static_cast<std::uint8_t*>(global_realloc(q, grown, align, shrunk));
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % align, 0u);
      for (std::size_t k = 0; k < shrunk; ++k) ASSERT_EQ(r[k], static_cast<std::uint8_t>(k * 7 + size)) << k;
      global_dealloc(r, shrunk, align);
      global_dealloc(z, size, align);
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers stop on such a request with their own report.
TEST(ProcessRegion, ImpossibleRequests) {
  // This is 2 to the power 62, or 4611686018427387904, the number expected in the message below.
  const std::size_t huge = std::size_t{1} << 62;
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
  EXPECT_EQ(global_alloc(huge, 16), nullptr);
  // Plain operator new ends the process instead of throwing, so the call has to run in a death
  // test's child.
  EXPECT_DEATH((void)::operator new(huge),
               "memory allocation of 4611686018427387904 bytes failed");
}
#endif

}  // namespace
}  // namespace orv::memory
