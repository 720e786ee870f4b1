/*
 * Checks how pixel operations queued on planes are gathered into batches, cut into bands of rows
 * and run as jobs on the pixel threads. An operation first joins an open batch of the calling
 * thread; a limit, an explicit submit, a conflicting read or a wait submits that batch, and its
 * jobs then follow earlier work on the same plane. Most tests hold one band with a gate, look at
 * the state while it is held, open the gate and wait. Bodies run on other threads and often
 * capture locals by reference, so each test has to wait for its jobs before those locals die.
 */
#include "runtime/render/plane_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/render/plane_batch_ops.h"
#include "runtime/render/pool.h"
#include "runtime/render/work_queue.h"
#include "support/eventually.h"

namespace orv::render {
namespace {

using namespace std::chrono_literals;

using test::eventually;

// A body that blocks its band until the gate opens.
struct Gate {
  // Set once the band is running, so a test can tell a held job from one that has not been picked
  // up yet.
  std::atomic<bool> started{false};
  std::atomic<bool> open{false};
  // The body captures this, so the gate must outlive the jobs that use it.
  OpBody body() {
    return [this](const BandView&, std::span<const PlaneView>) {
      started.store(true);
      eventually([this] { return open.load(); });
    };
  }
};

// Does no work but still counts as an operation, for tests about batching alone.
OpBody nothing() {
  return [](const BandView&, std::span<const PlaneView>) {};
}

// Queues an urgent operation without a row range, so it runs in each band of the plane.
void queue_on(PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, OpBody body, std::uint64_t cost = 1,
              std::span<const PlaneRef> sources = {}) {
  queue_batch_op(plane, w, h, sources, cost, true, std::move(body));
}

TEST(PlaneBatchRules, BandCounts) {
  struct Case {
    std::uint32_t w, h;
    bool urgent;
    std::uint32_t bands;
  };
  // Urgent planes get one band per whole 32768 pixels, at least 1 and at most 16 or the number of
  // rows. 1088 x 612 is 665856 pixels, or 20 units, and is held to 16; 65536 x 4 is 8 units but
  // has only 4 rows. The same 1088 x 612 plane gets just 2 bands when not urgent.
  const Case cases[] = {{100, 100, true, 1},  {1088, 612, true, 16}, {1088, 612, false, 2},
                        {65536, 4, true, 4},  {1, 1, false, 1},      {0, 0, true, 1},
                        {4096, 4096, true, 16}, {512, 512, false, 1}};
  for (const Case& c : cases) EXPECT_EQ(band_count(c.w, c.h, c.urgent), c.bands) << c.w << "x" << c.h;
}

// Bit i is set when band i holds at least one of the rows, whose end is exclusive. In 16 bands of
// 612 rows, band 4 starts at row 153, so rows 152 and 153 set bits 3 and 4, which is 0x0018.
// Reversed ranges and ranges wholly outside the plane give 0.
TEST(PlaneBatchRules, BandMasks) {
  struct Case {
    OpRows rows;
    std::uint32_t nb, h;
    std::uint16_t mask;
  };
  // 612 rows in 16 bands start at floor(i * 38.25); 3 rows in 2 at 0 and 1.
  const Case cases[] = {{{0, 1}, 16, 612, 0x0001},    {{37, 39}, 16, 612, 0x0003}, {{38, 76}, 16, 612, 0x0002},
                        {{611, 612}, 16, 612, 0x8000}, {kAllRows, 16, 612, 0xFFFF}, {{5, 3}, 16, 612, 0},
                        {{-9, 0}, 16, 612, 0},        {{612, 900}, 16, 612, 0},    {{0, 1}, 2, 3, 1},
                        {{1, 3}, 2, 3, 2},            {{0, 3}, 1, 3, 1},           {{152, 154}, 16, 612, 0x0018}};
  for (const Case& c : cases) {
    EXPECT_EQ(band_mask(c.rows, c.nb, c.h), c.mask) << c.rows.y0 << ".." << c.rows.y1 << " of " << c.h;
  }
}

TEST(PlaneBatch, ThreeRowsInTwoBandsSplitAfterTheFirstRow) {
  // 21846 x 3 is just over two whole 32768-pixel units: two urgent bands.
  constexpr std::uint32_t w = 21846, h = 3;
  // The expected split below holds only for two bands, so the test stops here if the cutting rule
  // changes.
  ASSERT_EQ(band_count(w, h, true), 2u);
  PlaneBuffer plane(PixelVector(w * h));
  std::mutex lock;
  std::vector<std::pair<std::int32_t, std::int32_t>> bands;
  queue_on(plane, w, h, [&](const BandView& b, std::span<const PlaneView>) {
    // The view's pointer is already moved to the band's first row, and its length covers that band
    // alone.
    EXPECT_EQ(b.pixels, plane.v.data() + std::uint64_t{w} * b.y0);
    EXPECT_EQ(b.len, std::uint64_t{w} * (b.y1 - b.y0));
    std::lock_guard guard(lock);
    bands.emplace_back(b.y0, b.y1);
  });
  // Nothing submitted the batch yet, so the wait has to do that too. After it no body runs, and
  // bands can be read without the lock.
  wait_plane_writers(plane);
  // Bands may finish in either order.
  std::sort(bands.begin(), bands.end());
  EXPECT_EQ(bands, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1}, {1, 3}}));
}

// Each band of a batch follows only the band of the earlier batch that wrote the same rows:
// a held first band keeps back the first band of the next batch, not its second.
TEST(PlaneBatch, ABatchCutLikeTheLastFollowsItBandByBand) {
  // The held band keeps one pixel thread; another must be free for the band that may go on.
  if (pixel_thread_count() < 2) GTEST_SKIP() << "needs two pixel threads";
  constexpr std::uint32_t w = 21846, h = 3;
  ASSERT_EQ(band_count(w, h, true), 2u);
  PlaneBuffer plane(PixelVector(w * h));
  std::atomic<bool> open{false};
  std::mutex lock;
  std::vector<std::pair<int, std::int32_t>> runs;  // (batch, first row)
  auto record = [&](int batch) {
    return [&, batch](const BandView& b, std::span<const PlaneView>) {
      // The wait comes before the lock is taken; a band held inside the lock would stop the others
      // from recording.
      if (batch == 1 && b.y0 == 0) eventually([&] { return open.load(); });
      std::lock_guard guard(lock);
      runs.emplace_back(batch, b.y0);
    };
  };
  queue_on(plane, w, h, record(1));
  // Closes the first batch, so that the next operation starts a batch of its own instead of
  // joining this one.
  flush_plane_batch(plane.v.data());
  queue_on(plane, w, h, record(2));
  flush_plane_batch(plane.v.data());
  auto ran = [&](int batch, std::int32_t y0) {
    std::lock_guard guard(lock);
    return std::find(runs.begin(), runs.end(), std::pair{batch, y0}) != runs.end();
  };
  // Row 1 starts the second band. Batch 2 must get through it while batch 1 is still held in the
  // band at row 0.
  EXPECT_TRUE(eventually([&] { return ran(2, 1); }));
  EXPECT_FALSE(ran(2, 0));
  open.store(true);
  wait_plane_idle(plane);
  const auto first = std::find(runs.begin(), runs.end(), std::pair{1, 0});
  const auto second = std::find(runs.begin(), runs.end(), std::pair{2, 0});
  ASSERT_NE(second, runs.end());
  // Both iterators point into the recorded order, so this says that batch 1 ran the first band
  // before batch 2 did.
  EXPECT_LT(first, second);
}

// Operation bodies keep small callables inside and larger ones on the heap; whatever moves
// they go through while a batch grows, each is called as often as asked and destroyed once.
TEST(OpBody, EveryCallableIsCalledAndDestroyedExactlyOnce) {
  struct Case {
    const char* name;
    bool large;
  };
  for (const Case c : {Case{"inside", false}, Case{"on the heap", true}}) {
    // Each live callable holds one copy of the token, so its use count shows both a leak and a
    // double destruction.
    auto token = std::make_shared<int>(0);
    std::atomic<int> calls{0};
    std::vector<OpBody> bodies;
    for (int i = 0; i < 100; ++i) {
      if (c.large) {
        // Adds 64 bytes to the captures, which pushes the callable out of the inline storage.
        std::array<std::uint64_t, 8> padding{};
        padding[0] = static_cast<std::uint64_t>(i);
        bodies.emplace_back([token, padding, &calls](const BandView&, std::span<const PlaneView>) {
          // Reading the padding also checks that the captured bytes survived the moves: a damaged
          // index of 100 or more would not be counted.
          calls.fetch_add(padding[0] < 100 ? 1 : 0);
        });
      } else {
        bodies.emplace_back(
            [token, &calls](const BandView&, std::span<const PlaneView>) { calls.fetch_add(1); });
      }
    }
    // 100 callables and the local token make 101.
    EXPECT_EQ(token.use_count(), 101) << c.name;
    // Moving out must leave the slot empty. The body is then moved back, so that the loop below
    // still finds 100 callable ones.
    OpBody moved = std::move(bodies[7]);
    EXPECT_FALSE(static_cast<bool>(bodies[7])) << c.name;
    bodies[7] = std::move(moved);
    for (const OpBody& b : bodies) b(BandView{}, {});
    EXPECT_EQ(calls.load(), 100) << c.name;
    bodies.clear();
    EXPECT_EQ(token.use_count(), 1) << c.name;
  }
  // Plain function pointers and empty bodies.
  OpBody plain = +[](const BandView&, std::span<const PlaneView>) {};
  EXPECT_TRUE(static_cast<bool>(plain));
  EXPECT_FALSE(static_cast<bool>(OpBody()));
}

// An operation that names its rows is called only in the bands those rows meet, in queue
// order within each band. 1088 x 612 urgent is cut into 16 bands starting at floor(i * 38.25).
TEST(PlaneBatch, AnOperationRunsOnlyInTheBandsItsRowsMeet) {
  constexpr std::uint32_t w = 1088, h = 612;
  ASSERT_EQ(band_count(w, h, true), 16u);
  struct Case {
    OpRows rows;
    std::vector<std::int32_t> band_starts;
  };
  const std::vector<std::int32_t> all = {0, 38, 76, 114, 153, 191, 229, 267, 306, 344, 382, 420, 459, 497, 535, 573};
  // Band 1 holds rows 38 .. 75 and band 2 starts at floor(76.5) = 76, hence the pair 75 and 76.
  // Ranges that reach past the plane are clipped, and empty ones such as 38 .. 38 run nowhere.
  const Case cases[] = {
      {{0, 1}, {0}},          {{37, 39}, {0, 38}},    {{152, 154}, {114, 153}}, {{611, 612}, {573}},
      {{0, 0}, {}},           {{-5, 1}, {0}},         {{600, 700}, {573}},      {{38, 38}, {}},
      {kAllRows, all},        {{0, 612}, all},        {{76, 77}, {76}},         {{75, 76}, {38}},
  };
  PlaneBuffer plane(PixelVector(std::uint64_t{w} * h));
  std::mutex lock;
  std::vector<std::pair<std::int32_t, std::size_t>> calls;  // (band start, case) in call order
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The index is captured by value because the loop moves on while the jobs run; the rest may go
    // by reference, as the test waits for the plane before it ends.
    queue_batch_op(plane, w, h, {}, 1, true, cases[i].rows, [&, i](const BandView& b, std::span<const PlaneView>) {
      std::lock_guard guard(lock);
      calls.emplace_back(b.y0, i);
    });
  }
  wait_plane_idle(plane);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<std::int32_t> seen;
    for (const auto& [band, c] : calls) {
      if (c == i) seen.push_back(band);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, cases[i].band_starts) << "case " << i;
  }
  // The case numbers rise in queue order, so within one band they must appear sorted, although
  // different bands may interleave.
  for (const std::int32_t band : all) {
    std::vector<std::size_t> order;
    for (const auto& [b, c] : calls) {
      if (b == band) order.push_back(c);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "band " << band;
  }
}

// A batch whose operations estimate their work per band hands its bands out heaviest first,
// bands of equal work in row order; the estimates of its operations add up. Every pixel thread
// is held meanwhile, so this thread, waiting, runs the bands itself in the order they were
// queued.
TEST(PlaneBatch, AWeightedBatchHandsOutItsHeaviestBandsFirst) {
  const std::uint64_t n = pixel_thread_count();
  std::atomic<std::uint64_t> held{0};
  std::atomic<bool> open{false};
  std::vector<JobRef> holds;
  for (std::uint64_t i = 0; i < n; ++i) {
    holds.push_back(new_work_job(true));
    // Each job occupies one pixel thread until the flag opens.
    set_job_body(holds.back(), [&] {
      ++held;
      eventually([&] { return open.load(); });
    });
  }
  // All threads must be held before anything is queued; a free one could take a band and disturb
  // the order.
  ASSERT_TRUE(eventually([&] { return held.load() == n; }));

  constexpr std::uint32_t w = 1088, h = 612;
  ASSERT_EQ(band_count(w, h, true), 16u);
  using Work = std::array<std::uint64_t, 16>;
  // The index is the band. Together the two estimates give band 0 work 5, band 2 work 9, band 5
  // work 3 + 6 = 9, band 14 work 2 and band 15 work 7. Those bands start at rows 0, 76, 191, 535
  // and 573.
  const Work first = {5, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  const Work second = {0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
  const auto estimate = [](const Work& work) {
    // The estimate keeps only a pointer to the array, so the array must live until the batch no
    // longer needs it.
    return BandWork{&work, [](const void* context, std::uint32_t rows, std::span<std::uint64_t> out) {
                      EXPECT_EQ(rows, 612u);
                      const Work& add = *static_cast<const Work*>(context);
                      // Adds to out instead of assigning, because out may already hold the work of
                      // earlier operations in the batch.
                      for (std::size_t i = 0; i < out.size(); ++i) out[i] += add[i];
                    }};
  };
  PlaneBuffer plane(PixelVector(std::uint64_t{w} * h));
  std::mutex lock;
  std::vector<std::int32_t> order;  // band starts as the bands ran
  queue_batch_op(plane, w, h, {}, 1, true, kAllRows,
                 [&](const BandView& b, std::span<const PlaneView>) {
                   std::lock_guard guard(lock);
                   order.push_back(b.y0);
                 },
                 estimate(first));
  queue_batch_op(plane, w, h, {}, 1, true, kAllRows, nothing(), estimate(second));
  wait_plane_writers(plane);
  // Opened only after the bands are done, so that no pixel thread could take part.
  open.store(true);
  // The held jobs refer to held and open, so they must end before those locals go.
  for (const JobRef& j : holds) wait_job(*j);
  // Work 9, 9 (3 + 6), 7, 5, 2, then the bands without work in row order.
  const std::vector<std::int32_t> want = {76,  191, 573, 0,   535, 38,  114, 153,
                                          229, 267, 306, 344, 382, 420, 459, 497};
  EXPECT_EQ(order, want);
}

// Overlapping small fills that name their rows, over several batches, leave the pixels a plain
// loop over the plane leaves.
TEST(PlaneBatch, FillsThatNameTheirRowsMatchAPlainLoop) {
  constexpr std::uint32_t w = 300, h = 500;
  PlaneBuffer plane(PixelVector(std::uint64_t{w} * h));
  PixelVector expected(std::uint64_t{w} * h, 0);
  std::uint32_t seed = 12345;
  // The low bits of such a generator repeat after short periods, so the lowest 8 are dropped.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int i = 0; i < 5000; ++i) {
    // The margin of 20 keeps rectangles inside: x0 is at most 279, so x1 is at most 279 + 1 + 19 =
    // 299 of 300.
    const auto x0 = static_cast<std::int32_t>(next() % (w - 20)), y0 = static_cast<std::int32_t>(next() % (h - 20));
    const auto x1 = x0 + 1 + static_cast<std::int32_t>(next() % 20), y1 = y0 + 1 + static_cast<std::int32_t>(next() % 20);
    const FillOp op{y0, y1, x0, x1, next() | 0xFF000000u};
    // The urgent flag flips after every 700 operations, so urgent and ordinary work follow each
    // other on one plane. Urgent, its 150000 pixels make 4 bands.
    queue_batch_op(plane, w, h, {}, 1, (i / 700) % 2 == 0, OpRows{y0, y1},
                   [op](const BandView& b, std::span<const PlaneView>) { fill_rect_rows(b, op); });
    // Applied in queue order, so where fills overlap the later colour wins; the bands must keep
    // that order to match.
    for (std::int32_t y = y0; y < y1; ++y) {
      for (std::int32_t x = x0; x < x1; ++x) expected[static_cast<std::size_t>(y) * w + x] = op.color;
    }
  }
  wait_plane_idle(plane);
  EXPECT_TRUE(plane.v == expected);
}

TEST(PlaneBatch, BatchesAreSubmittedAtTheirLimits) {
  PlaneBuffer plane(PixelVector(64));
  // The batch stays open with 1023 operations and is submitted by the 1024th.
  for (int i = 0; i < 1023; ++i) queue_on(plane, 8, 8, nothing());
  EXPECT_EQ(open_batch_count(), 1u);
  queue_on(plane, 8, 8, nothing());
  EXPECT_EQ(open_batch_count(), 0u);

  queue_on(plane, 8, 8, nothing(), 0x200001);
  EXPECT_EQ(open_batch_count(), 0u);
  // A cost of exactly 0x200000 still leaves the batch open, while one more submits it. The
  // operation count differs: it submits on reaching its limit.
  queue_on(plane, 8, 8, nothing(), 0x200000);
  EXPECT_EQ(open_batch_count(), 1u);
  queue_on(plane, 8, 8, nothing(), 1);
  EXPECT_EQ(open_batch_count(), 0u);  // the cost passed 0x200000
  wait_plane_idle(plane);
  EXPECT_TRUE(eventually([] { return pending_jobs() == 0; }));
}

TEST(PlaneBatch, ReadingASourceThisThreadWritesSubmitsItAndOpensANewBatch) {
  PlaneBuffer a(PixelVector(64)), b(PixelVector(64));
  queue_on(b, 8, 8, nothing());
  // A copy of the jobs of b's first batch, to show later that the read was put into another batch.
  const std::vector<JobRef> earlier_writers = b.pending.writers;
  Gate gate;
  queue_on(a, 8, 8, gate.body());
  queue_on(a, 8, 8, [](const BandView& band, std::span<const PlaneView>) { band.pixels[5] = 42; });
  EXPECT_EQ(open_batch_count(), 2u);
  const PlaneRef source{&a, 8, 8};
  // b depends on an operation still open in a's batch. Kept in b's old batch, the read could run
  // before a has written its pixel.
  queue_on(b, 8, 8, [](const BandView& band, std::span<const PlaneView> s) { band.pixels[0] = s[0].pixels[5]; }, 1,
           std::span<const PlaneRef>(&source, 1));
  // a's batch was submitted, b's old batch too, and b's new batch waits for a.
  EXPECT_EQ(open_batch_count(), 1u);
  EXPECT_NE(b.pending.writers, earlier_writers);
  // No explicit submit was made, so a started gate shows that queueing the read submitted a's
  // batch.
  EXPECT_TRUE(eventually([&] { return gate.started.load(); }));
  gate.open.store(true);
  wait_plane_writers(b);
  // 42 is written behind the closed gate, so b sees it only if its new batch waited for a.
  EXPECT_EQ(b.v[0], 42u);
}

TEST(PlaneBatch, ThisThreadsOpenBatchesAreSubmittedByPoolEntries) {
  PlaneBuffer plane(PixelVector(64));
  queue_on(plane, 8, 8, [](const BandView& band, std::span<const PlaneView>) { band.pixels[0] = 9; });
  ASSERT_TRUE(has_open_batches());
  // The job is already listed as a writer while its batch is open, so others can wait for it
  // before it is submitted.
  const JobRef band = plane.pending.writers.at(0);
  std::atomic<int> calls{0};
  par_for_each(16, [&](std::uint64_t i) {
    // Item 0 may run on another thread, which then waits for a band of this thread's batch.
    // Entering the pool must therefore submit open batches first, or that wait could last forever.
    if (i == 0) wait_job(*band);
    calls.fetch_add(1);
  });
  EXPECT_EQ(calls.load(), 16);
  EXPECT_FALSE(has_open_batches());
  EXPECT_EQ(plane.v[0], 9u);
}

// Both shapes hold 64 pixels, so the check must compare width and height and not just the count.
void queue_twice_at_two_sizes() {
  PlaneBuffer plane(PixelVector(64));
  queue_on(plane, 8, 8, nothing());
  queue_on(plane, 4, 16, nothing());
}

// 4 x 4 needs 16 pixels and the plane holds 10.
void queue_on_a_short_plane() {
  PlaneBuffer plane(PixelVector(10));
  queue_on(plane, 4, 4, nothing());
}

// The plane is large enough; the source needs 2 * 2 = 4 pixels and holds 3.
void queue_from_a_short_source() {
  PlaneBuffer plane(PixelVector(64));
  PlaneBuffer small(PixelVector(3));
  const PlaneRef source{&small, 2, 2};
  queue_on(plane, 8, 8, nothing(), 1, std::span<const PlaneRef>(&source, 1));
}

TEST(PlaneBatchDeathTest, SizeChecksStopWithTheirConditions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(queue_twice_at_two_sizes(), "assertion failed: the open batch's plane size equals the plane's");
  // The message is matched as a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(queue_on_a_short_plane(), "assertion failed: w <= 2147483647 && h <= 2147483647 && v.len\\(\\) >= w \\* h");
  EXPECT_DEATH(queue_from_a_short_source(), "assertion failed: w <= 2147483647");
}

TEST(PlaneBatch, WritersWaitIgnoresPendingReadersAndIdleWaitsForThem) {
  PlaneBuffer source(PixelVector(64, 1)), dest(PixelVector(64));
  Gate gate;
  const PlaneRef ref{&source, 8, 8};
  // The running operation writes dest and reads source, so source has a pending reader but no
  // pending writer.
  queue_on(dest, 8, 8, gate.body(), 1, std::span<const PlaneRef>(&ref, 1));
  submit_open_batches();
  ASSERT_TRUE(eventually([&] { return gate.started.load(); }));
  wait_plane_writers(source);
  // The gate is still closed, so the wait above returned without waiting for the reader.
  EXPECT_FALSE(gate.open.load());
  EXPECT_TRUE(plane_has_pending_work(source.pending));
  // The idle wait below blocks this thread, so another one has to open the gate.
  std::thread opener([&] {
    std::this_thread::sleep_for(30ms);
    gate.open.store(true);
  });
  wait_plane_idle(source);
  EXPECT_TRUE(gate.open.load());
  EXPECT_TRUE(dest.pending.writers.at(0)->done());
  EXPECT_FALSE(plane_has_pending_work(source.pending));
  opener.join();
}

TEST(PlaneBatch, DetachKeepsAnIdlePlaneAndFreesABusyOneAtOnce) {
  give_back_main();
  PlaneBuffer plane(PixelVector(64, 5));
  const std::uint32_t* before = plane.v.data();
  // Nothing is pending here, so the plane keeps both its buffer and its pixels.
  detach_plane(plane);
  EXPECT_EQ(plane.v.data(), before);
  EXPECT_EQ(plane.v, PixelVector(64, 5));

  Gate gate;
  queue_on(plane, 8, 8, gate.body());
  submit_open_batches();
  ASSERT_TRUE(eventually([&] { return gate.started.load(); }));
  // The held band still uses the old buffer, so the plane gets a fresh, zeroed one at once instead
  // of waiting.
  detach_plane(plane);
  EXPECT_NE(plane.v.data(), before);
  EXPECT_EQ(plane.v, PixelVector(64, 0));
  EXPECT_FALSE(plane_has_pending_work(plane.pending));
  // The old buffer becomes a spare only when the band that uses it has ended; the same address
  // comes back below.
  EXPECT_EQ(spare_buffer_pixels(), 0u);
  gate.open.store(true);
  EXPECT_TRUE(eventually([] { return spare_buffer_pixels() == 64; }));
  const auto spare = take_spare_buffer(64);
  ASSERT_TRUE(spare);
  EXPECT_EQ(spare->data(), before);
  EXPECT_EQ(pending_bytes(), 0u);
}

TEST(PlaneBatch, ADroppedPlaneSkipsTheOperationsNobodyReads) {
  struct Case {
    bool drop;
    int calls;
  };
  // All three operations share one band. Kept, all of them run; dropped while the first is held,
  // the remaining two are skipped, as nobody can see their result.
  for (const Case c : {Case{false, 3}, Case{true, 1}}) {
    auto plane = std::make_unique<PlaneBuffer>(PixelVector(64));
    Gate gate;
    std::atomic<int> calls{0};
    auto counted = [&](OpBody inner) {
      return [&calls, inner = std::move(inner)](const BandView& b, std::span<const PlaneView> s) {
        calls.fetch_add(1);
        inner(b, s);
      };
    };
    queue_on(*plane, 8, 8, counted(gate.body()));
    queue_on(*plane, 8, 8, counted(nothing()));
    queue_on(*plane, 8, 8, counted(nothing()));
    submit_open_batches();
    ASSERT_TRUE(eventually([&] { return gate.started.load(); }));
    if (c.drop) plane.reset();
    gate.open.store(true);
    // The counter is final only when no job is left, and the jobs refer to locals of this loop.
    ASSERT_TRUE(eventually([] { return pending_jobs() == 0; }));
    EXPECT_EQ(calls.load(), c.calls) << (c.drop ? "dropped" : "kept");
    plane.reset();
  }
}

TEST(PlaneBatch, AReadPlaneIsNotDiscardedWhileItsReaderRuns) {
  auto source = std::make_unique<PlaneBuffer>(PixelVector(64));
  PlaneBuffer dest(PixelVector(64));
  Gate gate;
  queue_on(*source, 8, 8, gate.body());
  queue_on(*source, 8, 8, [](const BandView& b, std::span<const PlaneView>) { b.pixels[3] = 77; });
  const PlaneRef ref{source.get(), 8, 8};
  queue_on(dest, 8, 8, [](const BandView& b, std::span<const PlaneView> s) { b.pixels[0] = s[0].pixels[3]; }, 1,
           std::span<const PlaneRef>(&ref, 1));
  submit_open_batches();
  ASSERT_TRUE(eventually([&] { return gate.started.load(); }));
  // The plane goes while its first operation is held, yet the second must still run: dest's queued
  // read needs the 77 it writes.
  source.reset();
  gate.open.store(true);
  wait_plane_writers(dest);
  EXPECT_EQ(dest.v[0], 77u);
}

}  // namespace
}  // namespace orv::render
