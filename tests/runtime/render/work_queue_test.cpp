/*
 * Exercises the queue that runs pixel jobs and the pools that recycle pixel buffers. A job starts
 * without a body, may be given prerequisites, and can run once set_job_body has been called and
 * those prerequisites are done; wait_job returns when it has finished. The pools and their
 * counters are shared by the whole process, so tests that check totals first empty them with
 * give_back_main. The async setting depends on environment variables, so its test runs itself
 * again in child processes.
 */
#include "runtime/render/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/render/pool.h"
#include "support/child_test.h"

namespace orv::render {
namespace {

using namespace std::chrono_literals;

TEST(WorkQueueRules, PixelThreadsAndTheUrgentReserve) {
  struct Case {
    std::uint64_t k, threads, reserve;
  };
  // The rows fit threads = k - 2 but at least 1, and reserve = threads / 4 but at most 4. For
  // example k 16 gives 14 threads and 14 / 4 = 3 reserved, while k 64 gives 62 threads and the cap
  // of 4.
  const Case cases[] = {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 2, 0}, {6, 4, 1}, {9, 7, 1},
                        {16, 14, 3}, {18, 16, 4}, {64, 62, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(pixel_threads_for(c.k), c.threads) << "k " << c.k;
    EXPECT_EQ(urgent_reserve_for(c.threads), c.reserve) << "k " << c.k;
  }
}

TEST(WorkQueueRules, AsyncPixelsNeedTwoRenderThreadsAndNoSwitch) {
  EXPECT_FALSE(async_pixels_allowed(1, false));
  EXPECT_TRUE(async_pixels_allowed(2, false));
  EXPECT_TRUE(async_pixels_allowed(16, false));
  EXPECT_FALSE(async_pixels_allowed(16, true));
  // A child runs this same test body, so it must return here or it would start children of its
  // own. The presence of SWDM_NO_ASYNC is what counts, not its value.
  if (test::in_child_test()) {
    const char* k = std::getenv("SWDM_RENDER_THREADS");
    const bool want = std::getenv("SWDM_NO_ASYNC") == nullptr && std::string(k) != "1";
    EXPECT_EQ(async_pixels_enabled(), want);
    return;
  }
  struct Case {
    const char* k;
    std::optional<std::string> no_async;
  };
  for (const Case& c : {Case{"1", std::nullopt}, Case{"2", std::nullopt}, Case{"8", "1"}}) {
    const test::RunResult r = test::run_in_child({{"SWDM_RENDER_THREADS", c.k}, {"SWDM_NO_ASYNC", c.no_async}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The exit code alone would also be 0 for a run that executed no test, so the summary line is
    // checked too.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  }
}

TEST(WorkQueue, DoneJobsAndDependenciesOnDoneJobsOrOnItself) {
  int runs = 0;
  JobRef first = new_work_job(true);
  set_job_body(first, [&] { ++runs; });
  wait_job(*first);
  ASSERT_TRUE(first->done());
  wait_job(*first);  // returns at once
  JobRef after_done = new_work_job(false);
  add_job_dependency(after_done, *first);
  // If the job counted itself as a prerequisite it could never become runnable, and the wait below
  // would hang.
  add_job_dependency(after_done, *after_done);
  set_job_body(after_done, [&] { ++runs; });
  wait_job(*after_done);
  EXPECT_EQ(runs, 2);
}

TEST(WorkQueue, ADependentRunsAfterItsPrerequisiteAndHoldsUntilItsBodyIsSet) {
  std::atomic<int> order{0};
  int first_at = -1, second_at = -1;
  JobRef first = new_work_job(false);
  JobRef second = new_work_job(true);
  add_job_dependency(second, *first);
  set_job_body(second, [&] { second_at = order.fetch_add(1); });
  // The pause gives a pixel thread time to start the dependent too early. It cannot cause a false
  // failure, since the prerequisite has no body yet.
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(second->done());
  set_job_body(first, [&] { first_at = order.fetch_add(1); });
  wait_job(*second);
  EXPECT_EQ(first_at, 0);
  EXPECT_EQ(second_at, 1);
}

#ifndef NDEBUG
TEST(WorkQueueDeathTest, WaitingForAJobWithoutABodyStops) {
  // The threadsafe style starts the test binary afresh for the dying statement instead of merely
  // forking, which matters once pixel threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(wait_job(*new_work_job(true)), "waiting for a pixel job that has no body");
}
#endif

TEST(WorkQueue, PoolLoopsInsideAPixelJobRunInline) {
  std::atomic<bool> inline_only{true};
  JobRef job = new_work_job(true);
  set_job_body(job, [&] {
    if (!inside_pixel_job()) inline_only = false;
    // The id is taken inside the job, so the loop is compared with whichever thread runs the job.
    // One of the 64 iterations on another thread is enough to clear the flag.
    const auto me = std::this_thread::get_id();
    par_for_each(64, [&](std::uint64_t) {
      if (std::this_thread::get_id() != me) inline_only = false;
    });
  });
  wait_job(*job);
  EXPECT_TRUE(inline_only.load());
  EXPECT_FALSE(inside_pixel_job());
}

TEST(WorkQueue, PixelThreadsAreNamed) {
  start_pixel_threads();
  std::set<std::string> want;
  for (std::uint64_t i = 0; i < pixel_thread_count(); ++i) want.insert("pixels-" + std::to_string(i));
  std::set<std::string> found;
  // A new thread may not have set its name yet, so the scan is repeated, with 1 ms between tries.
  // The set is cleared each time so that the names come from a single scan.
  for (int attempt = 0; attempt < 2000 && found != want; ++attempt) {
    found.clear();
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name.starts_with("pixels-")) found.insert(name);
    }
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(found, want);
}

TEST(PixelBuffers, ThePoolKeepsAtMostFourVectorsPerThreadUpToTheSizeLimit) {
  give_back_main();
  const std::uint64_t limit = 4 * pixel_thread_count();
  // The vector has capacity but no elements, so the totals below show that the pool counts
  // capacity, not size.
  auto recycle_with_capacity = [](std::uint64_t capacity) {
    PixelVector v;
    v.reserve(capacity);
    recycle_pixel_buffer(v);
    EXPECT_EQ(v.capacity(), 0u);
  };
  recycle_with_capacity(kMaxKeptPixels + 1);
  EXPECT_EQ(pooled_buffer_pixels(), 0u);
  recycle_with_capacity(kMaxKeptPixels);
  EXPECT_EQ(pooled_buffer_pixels(), kMaxKeptPixels);
  give_back_main();
  // With 2 pixel threads the limit is 8: 11 vectors are offered, 8 stay, and the total is 8 * 16 =
  // 128 pixels.
  for (std::uint64_t i = 0; i < limit + 3; ++i) recycle_with_capacity(16);
  EXPECT_EQ(pooled_buffer_pixels(), limit * 16);
  give_back_main();
}

TEST(PixelBuffers, TakenBuffersAreZeroWhateverWasRecycled) {
  // The lengths are shorter than, equal to and longer than the recycled 100 pixels, so both reuse
  // and growth must clear old contents.
  for (std::uint64_t len : {50u, 100u, 300u}) {
    PixelVector dirty(100, 0xDEADBEEF);
    recycle_pixel_buffer(dirty);
    const PixelVector v = take_pixel_buffer(len);
    EXPECT_EQ(v, PixelVector(len, 0)) << len;
  }
}

TEST(PixelBuffers, SparesAreTakenAtTheExactLengthAndTheOldestGoFirst) {
  give_back_main();
  auto keep = [](std::uint64_t len, std::uint32_t fill) {
    // The bytes, 4 per pixel, are announced before the buffer is handed over. The check for 0
    // pending bytes further down shows that they are taken off again, whether the buffer is kept
    // or rejected.
    add_pending_bytes(4 * len);
    keep_spare_buffer(PixelVector(len, fill));
  };
  keep(100, 7);
  EXPECT_FALSE(take_spare_buffer(99));
  EXPECT_FALSE(take_spare_buffer(101));
  const auto spare = take_spare_buffer(100);
  ASSERT_TRUE(spare);
  EXPECT_EQ(*spare, PixelVector(100, 7));  // old contents
  EXPECT_FALSE(take_spare_buffer(100));

  // A vector over the limit is not kept.
  keep(kMaxKeptPixels + 1, 0);
  EXPECT_EQ(spare_buffer_pixels(), 0u);

  // Lengths 1 .. 50: the two oldest are dropped.
  std::uint64_t total = 0;
  for (std::uint64_t len = 1; len <= 50; ++len) {
    keep(len, 0);
    total += len;
  }
  // The lengths add up to 1275, and dropping 1 and 2 leaves 1272 pixels in 48 spares.
  EXPECT_EQ(spare_buffer_pixels(), total - 1 - 2);
  EXPECT_FALSE(take_spare_buffer(1));
  EXPECT_FALSE(take_spare_buffer(2));
  EXPECT_TRUE(take_spare_buffer(3));
  EXPECT_EQ(pending_bytes(), 0u);

  PixelVector scratch(64);
  recycle_pixel_buffer(scratch);
  EXPECT_GT(pooled_buffer_pixels(), 0u);
  give_back_main();
  EXPECT_EQ(spare_buffer_pixels(), 0u);
  EXPECT_EQ(pooled_buffer_pixels(), 0u);
}

}  // namespace
}  // namespace orv::render
