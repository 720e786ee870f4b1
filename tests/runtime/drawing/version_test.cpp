/*
 * Checks the version counter that threads share. Single stamps and batches are drawn from one
 * sequence, a batch is known by its last stamp, and no stamp may be zero or come back twice, even
 * with four threads drawing at once.
 */
#include "runtime/drawing/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace orv::drawing {
namespace {

TEST(VersionTest, StampsAreConsecutiveAndBatchesEndAtTheirLast) {
  const std::uint64_t a = next_version();
  EXPECT_NE(a, 0u);
  EXPECT_EQ(next_version(), a + 1);
  const std::uint64_t last = take_versions(5);  // a + 2 .. a + 6
  EXPECT_EQ(last, a + 6);
  // An empty batch uses up nothing and returns the latest stamp, so a + 7 is still next.
  EXPECT_EQ(take_versions(0), a + 6);
  EXPECT_EQ(next_version(), a + 7);
}

TEST(VersionTest, StampsAreUniqueAcrossThreads) {
  constexpr int kThreads = 4, kEach = 20000;
  std::vector<std::vector<std::uint64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(i % 2 == 0 ? next_version() : take_versions(3));
    });
  }
  for (std::thread& th : threads) th.join();
  std::vector<std::uint64_t> all;
  for (const auto& v : got) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_NE(all.front(), 0u);
}

}  // namespace
}  // namespace orv::drawing
