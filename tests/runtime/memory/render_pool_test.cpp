#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/threads.h"
#include "runtime/render/pool.h"
#include "support/render_pools.h"

namespace orv::render {
namespace {

// Per-index call counters that can be checked after a run.
class Counters {
 public:
  explicit Counters(std::uint64_t n) : hits_(std::make_unique<std::atomic<std::uint32_t>[]>(n)), n_(n) {}
  void hit(std::uint64_t i) { hits_[i].fetch_add(1, std::memory_order_relaxed); }
  void hit_range(std::uint64_t s, std::uint64_t e) {
    for (std::uint64_t i = s; i < e; ++i) hit(i);
  }
  // Index of the first entry not hit exactly once, or n when all were.
  std::uint64_t first_wrong() const {
    for (std::uint64_t i = 0; i < n_; ++i) {
      if (hits_[i].load() != 1) return i;
    }
    return n_;
  }
  void reset() {
    for (std::uint64_t i = 0; i < n_; ++i) hits_[i].store(0);
  }
  std::uint64_t size() const { return n_; }

 private:
  std::unique_ptr<std::atomic<std::uint32_t>[]> hits_;
  std::uint64_t n_;
};


const std::uint64_t kWorkerCounts[] = {1, 3, 7};

TEST(RenderPool, BroadcastRunsOnceOnTheCallerAndEveryWorker) {
  for (std::uint64_t workers : kWorkerCounts) {
    RenderPool& pool = test::shared_render_pool(workers);
    for (int rep = 0; rep < 100; ++rep) {
      std::mutex lock;
      std::vector<std::thread::id> ids;
      run_on_render_pool(pool, [&] {
        std::lock_guard guard(lock);
        ids.push_back(std::this_thread::get_id());
      });
      ASSERT_EQ(ids.size(), workers + 1);
      EXPECT_EQ(std::set(ids.begin(), ids.end()).size(), workers + 1);
      EXPECT_NE(std::find(ids.begin(), ids.end(), std::this_thread::get_id()), ids.end());
    }
  }
}

TEST(RenderPool, WorkersAreNamedRenderN) {
  RenderPool& pool = test::shared_render_pool(3);
  std::mutex lock;
  std::set<std::string> names;
  const auto caller = std::this_thread::get_id();
  run_on_render_pool(pool, [&] {
    if (std::this_thread::get_id() == caller) return;
    std::lock_guard guard(lock);
    names.insert(platform::current_thread_name());
  });
  EXPECT_EQ(names, (std::set<std::string>{"render-0", "render-1", "render-2"}));
}

TEST(RenderPool, EveryIndexAndBlockRunsExactlyOnce) {
  struct Case {
    std::uint64_t len, chunk;
  };
  const Case cases[] = {{1000, 1}, {1000, 7}, {4096, 256}, {3, 1}, {20000, 999}};
  for (std::uint64_t workers : kWorkerCounts) {
    RenderPool& pool = test::shared_render_pool(workers);
    for (const Case& c : cases) {
      Counters counters(c.len);
      for (int rep = 0; rep < 10; ++rep) {
        counters.reset();
        par_for_each(pool, c.len, [&](std::uint64_t i) { counters.hit(i); });
        ASSERT_EQ(counters.first_wrong(), c.len) << "each, " << workers << " workers";

        counters.reset();
        par_for_chunks(pool, c.len, c.chunk, [&](std::uint64_t s, std::uint64_t e) {
          EXPECT_LE(e - s, c.chunk);
          EXPECT_EQ(s % c.chunk, 0u);
          counters.hit_range(s, e);
        });
        ASSERT_EQ(counters.first_wrong(), c.len) << "chunks, " << workers << " workers";

        // Plain pixels: disjoint chunks must never be touched by two threads.
        std::vector<std::uint32_t> pixels(c.len);
        par_for_pixel_chunks(pool, pixels.data(), c.len, c.chunk,
                             [&](std::uint64_t offset, std::uint32_t* p, std::uint64_t n) {
                               EXPECT_EQ(p, pixels.data() + offset);
                               for (std::uint64_t i = 0; i < n; ++i) ++p[i];
                             });
        ASSERT_EQ(std::count(pixels.begin(), pixels.end(), 1u),
                  static_cast<std::ptrdiff_t>(c.len));
      }
    }
  }
}

// The caller is share 0 of a job and worker render-i share i + 1, from job to job.
TEST(RenderPool, ShareIndexFollowsTheWorkerNumber) {
  RenderPool& pool = test::shared_render_pool(3);
  for (int rep = 0; rep < 3; ++rep) {
    std::mutex lock;
    std::set<std::pair<std::string, std::uint64_t>> seen;
    const auto caller = std::this_thread::get_id();
    run_on_render_pool(pool, [&] {
      std::lock_guard guard(lock);
      seen.emplace(std::this_thread::get_id() == caller ? "caller" : platform::current_thread_name(),
                   pool_share_index());
    });
    EXPECT_EQ(seen, (std::set<std::pair<std::string, std::uint64_t>>{
                        {"caller", 0}, {"render-0", 1}, {"render-1", 2}, {"render-2", 3}}));
  }
}

// Alone, a thread of share 0 is handed every block in rising order, whatever the share count
// (0 counts as 1, more than the most as the most).
TEST(HomeClaims, AloneEveryBlockInOrder) {
  struct Case {
    std::uint64_t count, shares, expected_shares;
  };
  const Case cases[] = {{0, 4, 4}, {1, 4, 4}, {10, 4, 4}, {10, 1, 1}, {10, 0, 1}, {3, 8, 8}, {1000, 100, 32}};
  for (const Case& c : cases) {
    HomeClaims claims(c.count, c.shares);
    EXPECT_EQ(claims.shares(), c.expected_shares);
    EXPECT_EQ(claims.unclaimed(), c.count);
    std::vector<std::uint64_t> got;
    for (std::uint64_t b = claims.claim(); b < c.count; b = claims.claim()) got.push_back(b);
    std::vector<std::uint64_t> want(c.count);
    for (std::uint64_t i = 0; i < c.count; ++i) want[i] = i;
    EXPECT_EQ(got, want) << c.count << " blocks, " << c.shares << " shares";
    EXPECT_EQ(claims.claim(), c.count);
    EXPECT_EQ(claims.unclaimed(), 0u);
  }
}

// Ten blocks in four shares are the runs [0, 2) [2, 5) [5, 7) [7, 10): with every thread's
// first two claims made in step, each takes the first two blocks of its own run.
TEST(HomeClaims, EachShareStartsOnItsOwnRun) {
  RenderPool& pool = test::shared_render_pool(3);
  const std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> expected = {
      {0, {0, 1}}, {1, {2, 3}}, {2, {5, 6}}, {3, {7, 8}}};
  for (int rep = 0; rep < 20; ++rep) {
    HomeClaims claims(10, 4);
    std::barrier step(4);
    std::mutex lock;
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> firsts;
    Counters counters(10);
    run_on_render_pool(pool, [&] {
      const std::uint64_t first = claims.claim();
      step.arrive_and_wait();
      const std::uint64_t second = claims.claim();
      step.arrive_and_wait();
      counters.hit(first);
      counters.hit(second);
      for (std::uint64_t b = claims.claim(); b < 10; b = claims.claim()) counters.hit(b);
      std::lock_guard guard(lock);
      firsts[pool_share_index()] = {first, second};
    });
    ASSERT_EQ(firsts, expected);
    ASSERT_EQ(counters.first_wrong(), counters.size());
  }
}

// Claimed by every thread of a pool at once, each block goes to exactly one of them, whether
// the shares are fewer, as many or more than the threads.
TEST(HomeClaims, EveryBlockOnceAcrossThreads) {
  const std::uint64_t counts[] = {0, 1, 5, 8, 1000};
  for (std::uint64_t workers : kWorkerCounts) {
    RenderPool& pool = test::shared_render_pool(workers);
    for (std::uint64_t count : counts) {
      for (std::uint64_t shares : {std::uint64_t{1}, std::uint64_t{2}, workers + 1, std::uint64_t{40}}) {
        Counters counters(count);
        HomeClaims claims(count, shares);
        run_on_render_pool(pool, [&] {
          for (std::uint64_t b = claims.claim(); b < count; b = claims.claim()) counters.hit(b);
        });
        ASSERT_EQ(counters.first_wrong(), count) << workers << " workers, " << shares << " shares";
        ASSERT_EQ(claims.unclaimed(), 0u);
      }
    }
  }
}

// Ten blocks in eight shares (a pool of seven workers) are the runs [0, 1) [1, 2) [2, 3) [3, 5)
// [5, 6) [6, 7) [7, 8) [8, 10): each thread's own claims give it exactly its run, whoever is
// quicker, job after job.
TEST(HomeClaims, OwnClaimsGiveEachShareItsRun) {
  RenderPool& pool = test::shared_render_pool(7);
  const std::map<std::uint64_t, std::vector<std::uint64_t>> expected = {
      {0, {0}}, {1, {1}}, {2, {2}}, {3, {3, 4}}, {4, {5}}, {5, {6}}, {6, {7}}, {7, {8, 9}}};
  for (int rep = 0; rep < 10; ++rep) {
    HomeClaims claims(10, 8);
    std::mutex lock;
    std::map<std::uint64_t, std::vector<std::uint64_t>> got;
    run_on_render_pool(pool, [&] {
      std::vector<std::uint64_t> mine;
      for (std::uint64_t b = claims.claim_home(); b < 10; b = claims.claim_home()) mine.push_back(b);
      std::lock_guard guard(lock);
      got[pool_share_index()] = mine;
    });
    ASSERT_EQ(got, expected);
    EXPECT_EQ(claims.unclaimed(), 0u);
  }
}

// Twelve blocks in four shares: [0, 3) [3, 6) [6, 9) [9, 12). Share 1 has taken block 3; share 0
// then runs its own run, takes the runs nobody came to from their fronts, and the one at work
// from its back, all but its last block, which only a thief that will not wait takes.
TEST(HomeClaims, StealsTakeIdleRunsFromTheFrontAndBusyOnesFromTheBack) {
  RenderPool& pool = test::shared_render_pool(3);
  HomeClaims claims(12, 4);
  std::barrier step(4);
  std::vector<std::uint64_t> share0, after;
  std::uint64_t share1_first = 0, left_for_owner = 0, share2_home = 0;
  run_on_render_pool(pool, [&] {
    const std::uint64_t share = pool_share_index();
    if (share == 1) share1_first = claims.claim_home();
    step.arrive_and_wait();
    if (share == 0) {
      for (std::uint64_t b = claims.claim_home(); b < 12; b = claims.claim_home()) share0.push_back(b);
      for (std::uint64_t b = claims.steal(false); b < 12; b = claims.steal(false)) share0.push_back(b);
      left_for_owner = claims.unclaimed();
      after.push_back(claims.steal(true));
      after.push_back(claims.steal(true));
    }
    step.arrive_and_wait();
    if (share == 2) share2_home = claims.claim_home();
  });
  EXPECT_EQ(share1_first, 3u);
  EXPECT_EQ(share0, (std::vector<std::uint64_t>{0, 1, 2, 6, 7, 8, 9, 10, 11, 5}));
  EXPECT_EQ(left_for_owner, 1u);
  EXPECT_EQ(after, (std::vector<std::uint64_t>{4, 12}));
  EXPECT_EQ(share2_home, 12u);
}

// A block is claimed by name only at either end of what is left of its run, and only once.
TEST(HomeClaims, ClaimingABlockByName) {
  HomeClaims claims(12, 4);  // [0, 3) [3, 6) [6, 9) [9, 12)
  struct Step {
    std::uint64_t block;
    bool claimed;
  };
  const Step steps[] = {{4, false}, {5, true}, {4, true}, {4, false}, {3, true}, {0, true},
                        {2, true},  {1, true}, {12, false}, {10, false}, {11, true}, {9, true}};
  for (const Step& step : steps) EXPECT_EQ(claims.claim_block(step.block), step.claimed) << step.block;
  EXPECT_EQ(claims.unclaimed(), 4u);  // 6, 7, 8 and 10
  std::vector<std::uint64_t> rest;
  for (std::uint64_t b = claims.claim(); b < 12; b = claims.claim()) rest.push_back(b);
  EXPECT_EQ(rest, (std::vector<std::uint64_t>{6, 7, 8, 10}));
}

// Owners that come late or run slowly have their runs taken from both ends while they claim
// from the front: every index still runs exactly once, through par_for_each and through the
// claims used by hand.
TEST(HomeClaims, EveryBlockOnceWhileThievesAndOwnersRace) {
  for (std::uint64_t workers : kWorkerCounts) {
    RenderPool& pool = test::shared_render_pool(workers);
    for (std::uint64_t count : {std::uint64_t{2}, std::uint64_t{10}, workers + 2, std::uint64_t{97}}) {
      for (int rep = 0; rep < 20; ++rep) {
        Counters counters(count);
        // Some indices are slow, so that their owners are still at work when others steal.
        par_for_each(pool, count, [&](std::uint64_t i) {
          if ((i + static_cast<std::uint64_t>(rep)) % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
          counters.hit(i);
        });
        ASSERT_EQ(counters.first_wrong(), count) << workers << " workers, " << count << " indices";

        // Handed who ran what before (shares of this pool, and one that does not take part),
        // threads take those indices from the middle of others' runs too.
        std::vector<std::uint64_t> last(count);
        for (std::uint64_t i = 0; i < count; ++i) last[i] = (i * 7 + static_cast<std::uint64_t>(rep)) % (workers + 3);
        counters.reset();
        par_for_each(pool, count, [&](std::uint64_t i) {
          if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(30));
          counters.hit(i);
        }, last);
        ASSERT_EQ(counters.first_wrong(), count) << workers << " workers, " << count << " indices, shares known";

        counters.reset();
        HomeClaims claims(count, workers + 1);
        run_on_render_pool(pool, [&] {
          // Every other share comes late, after the others have begun taking its run.
          if (pool_share_index() % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(20 * (rep % 3)));
          for (std::uint64_t b = claims.claim_home(); b < count; b = claims.claim_home()) counters.hit(b);
          for (std::uint64_t b = claims.steal(false); b < count; b = claims.steal(false)) counters.hit(b);
          for (std::uint64_t b = claims.steal(true); b < count; b = claims.steal(true)) counters.hit(b);
        });
        ASSERT_EQ(counters.first_wrong(), count) << workers << " workers, " << count << " blocks by hand";
        ASSERT_EQ(claims.unclaimed(), 0u);
      }
    }
  }
}

TEST(RenderPool, PixelChunksOnWorkersMakeTheSameCalls) {
  RenderPool& pool = test::shared_render_pool(3);
  std::uint32_t pixels[10] = {};
  std::mutex lock;
  std::vector<std::tuple<std::uint64_t, std::uint32_t*, std::uint64_t>> calls;
  par_for_pixel_chunks(pool, pixels, 10, 4, [&](std::uint64_t o, std::uint32_t* p, std::uint64_t n) {
    std::lock_guard guard(lock);
    calls.emplace_back(o, p, n);
  });
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (decltype(calls){{0, pixels, 4}, {4, pixels + 4, 4}, {8, pixels + 8, 2}}));
}

// A loop started inside a callback runs inline on that thread and is done when it returns.
TEST(RenderPool, NestedLoopsRunInlineAndFinishFirst) {
  RenderPool& pool = test::shared_render_pool(3);
  std::atomic<int> outer_calls{0};
  std::atomic<int> wrong{0};
  run_on_render_pool(pool, [&] {
    outer_calls.fetch_add(1);
    std::vector<std::uint64_t> starts;
    const auto me = std::this_thread::get_id();
    par_for_chunks(pool, 100, 10, [&](std::uint64_t s, std::uint64_t) {
      if (std::this_thread::get_id() != me) wrong.fetch_add(1);
      starts.push_back(s);
    });
    if (starts != std::vector<std::uint64_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}) {
      wrong.fetch_add(1);
    }
    std::vector<std::uint64_t> indices;
    par_for_each(pool, 5, [&](std::uint64_t i) { indices.push_back(i); });
    if (indices != std::vector<std::uint64_t>{0, 1, 2, 3, 4}) wrong.fetch_add(1);
    int inner_runs = 0;
    run_on_render_pool(pool, [&] { ++inner_runs; });
    if (inner_runs != 1) wrong.fetch_add(1);
  });
  EXPECT_EQ(outer_calls.load(), 4);
  EXPECT_EQ(wrong.load(), 0);

  // The same from inside an indexed job.
  Counters inner(8 * 50);
  par_for_each(pool, 8, [&](std::uint64_t i) {
    par_for_chunks(pool, 50, 5, [&](std::uint64_t s, std::uint64_t e) {
      inner.hit_range(i * 50 + s, i * 50 + e);
    });
  });
  EXPECT_EQ(inner.first_wrong(), inner.size());
}

// Concurrent callers on one pool: one publishes, the others run inline; all complete.
TEST(RenderPool, ConcurrentCallersAllComplete) {
  RenderPool& pool = test::shared_render_pool(3);
  constexpr int kCallers = 4;
  constexpr std::uint64_t kLen = 2000;
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      Counters counters(kLen);
      for (int rep = 0; rep < 150; ++rep) {
        counters.reset();
        if ((rep + t) % 3 == 0) {
          par_for_each(pool, kLen, [&](std::uint64_t i) { counters.hit(i); });
        } else if ((rep + t) % 3 == 1) {
          par_for_chunks(pool, kLen, 64,
                         [&](std::uint64_t s, std::uint64_t e) { counters.hit_range(s, e); });
        } else {
          ClaimRange body(100, kLen, [&](std::uint64_t s, std::uint64_t e) {
            counters.hit_range(s, e);
          });
          run_on_render_pool(pool, body);
        }
        if (counters.first_wrong() != kLen) failures.fetch_add(1);
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
}

// Indexed jobs stay in the slot after their run; broadcasts that follow must replace them cleanly.
TEST(RenderPool, IndexedAndBroadcastJobsAlternate) {
  for (std::uint64_t workers : kWorkerCounts) {
    RenderPool& pool = test::shared_render_pool(workers);
    for (int rep = 0; rep < 300; ++rep) {
      std::atomic<std::uint64_t> sum{0};
      par_for_each(pool, 2, [&](std::uint64_t i) { sum.fetch_add(i + 1); });
      ASSERT_EQ(sum.load(), 3u);
      std::atomic<std::uint64_t> runs{0};
      run_on_render_pool(pool, [&] { runs.fetch_add(1); });
      ASSERT_EQ(runs.load(), workers + 1);
    }
  }
}

TEST(RenderPool, DirectIndexedPublicationWithOneIndexPerWorker) {
  RenderPool& pool = test::shared_render_pool(3);
  for (int rep = 0; rep < 100; ++rep) {
    Counters counters(pool.worker_count() + 1);
    auto job = std::make_shared<IndexedJob>([&](std::uint64_t i) { counters.hit(i); },
                                            pool.worker_count() + 1);
    ASSERT_TRUE(publish_indexed(pool, job));
    // While published the pool is busy: other publications fail and loops run inline.
    EXPECT_FALSE(publish_indexed(pool, std::make_shared<IndexedJob>([](std::uint64_t) {}, 2)));
    int runs = 0;
    run_on_render_pool(pool, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    job->claim_all();
    while (job->finished.load() != job->count) platform::yield_thread();
    close_indexed(pool, *job);
    ASSERT_EQ(counters.first_wrong(), counters.size());
  }
  EXPECT_FALSE(publish_indexed(test::shared_render_pool(0), std::make_shared<IndexedJob>([](std::uint64_t) {}, 2)));
}

TEST(RenderPool, InsidePoolJobDuringEveryShareOnly) {
  EXPECT_FALSE(inside_pool_job());
  for (std::uint64_t workers : {0, 3}) {
    RenderPool& pool = test::shared_render_pool(workers);
    std::atomic<int> inside{0};
    std::atomic<int> runs{0};
    run_on_render_pool(pool, [&] {
      ++runs;
      if (inside_pool_job()) ++inside;
    });
    EXPECT_EQ(inside.load(), runs.load()) << workers;
    inside = 0;
    par_for_each(pool, 64, [&](std::uint64_t) {
      if (inside_pool_job()) ++inside;
    });
    EXPECT_EQ(inside.load(), 64) << workers;
    EXPECT_FALSE(inside_pool_job());
  }
  // A caller doing its own share of a directly published job.
  RenderPool& pool = test::shared_render_pool(3);
  auto job = std::make_shared<IndexedJob>([](std::uint64_t) {}, 4);
  ASSERT_TRUE(publish_indexed(pool, job));
  EXPECT_TRUE(inside_pool_job());
  job->claim_all();
  while (job->finished.load() != job->count) platform::yield_thread();
  close_indexed(pool, *job);
  EXPECT_FALSE(inside_pool_job());
}

TEST(RenderPool, InsidePixelJobEverythingRunsInline) {
  RenderPool& pool = test::shared_render_pool(3);
  set_inside_pixel_job(true);
  int runs = 0;
  run_on_render_pool(pool, [&] { ++runs; });
  std::vector<std::uint64_t> indices;
  par_for_each(pool, 4, [&](std::uint64_t i) { indices.push_back(i); });
  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
  par_for_chunks(pool, 10, 4, [&](std::uint64_t s, std::uint64_t e) { blocks.emplace_back(s, e); });
  const bool published = publish_indexed(pool, std::make_shared<IndexedJob>([](std::uint64_t) {}, 2));
  set_inside_pixel_job(false);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(blocks, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 10}}));
  EXPECT_FALSE(published);
}

std::atomic<int> g_submissions{0};

TEST(RenderPool, OpenBatchesAreSubmittedBeforePublishing) {
  set_open_batch_submitter([] { g_submissions.fetch_add(1); });
  g_submissions = 0;
  run_on_render_pool(test::shared_render_pool(3), [] {});
  EXPECT_EQ(g_submissions.load(), 1);
  par_for_each(test::shared_render_pool(3), 10, [](std::uint64_t) {});
  EXPECT_EQ(g_submissions.load(), 2);
  run_on_render_pool(test::shared_render_pool(0), [] {});
  par_for_each(test::shared_render_pool(3), 1, [](std::uint64_t) {});
  EXPECT_EQ(g_submissions.load(), 2);
  set_open_batch_submitter(nullptr);
}

// A claiming loop started while every worker sleeps is begun by the caller alone; once it
// shows itself long, the workers are woken and take part.
TEST(RenderPool, LongClaimingLoopsWakeSleepingWorkers) {
  RenderPool& pool = test::shared_render_pool(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::mutex lock;
  std::set<std::thread::id> threads;
  Counters counters(64);
  par_for_chunks(pool, 64, 1, [&](std::uint64_t s, std::uint64_t e) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    counters.hit_range(s, e);
    std::lock_guard guard(lock);
    threads.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(counters.first_wrong(), counters.size());
  EXPECT_GT(threads.size(), 1u);
}

TEST(RenderPool, GlobalLoopsCoverTheRange) {
  Counters counters(50000);
  par_for_chunks(50000, 1000, [&](std::uint64_t s, std::uint64_t e) { counters.hit_range(s, e); });
  EXPECT_EQ(counters.first_wrong(), counters.size());
  counters.reset();
  par_for_each(50000, [&](std::uint64_t i) { counters.hit(i); });
  EXPECT_EQ(counters.first_wrong(), counters.size());
  std::vector<std::uint32_t> pixels(50000);
  par_for_pixel_chunks(pixels.data(), pixels.size(), 4096,
                       [&](std::uint64_t, std::uint32_t* p, std::uint64_t n) {
                         for (std::uint64_t i = 0; i < n; ++i) ++p[i];
                       });
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 1u), 50000);
}

}  // namespace
}  // namespace orv::render
