/*
 * Checks how a rectangle's rows are split into bands for parallel painting, first the pure plan
 * and then the loop that carries it out. The loop tests go through one helper that records each
 * row callback with its thread, and they judge coverage, row pointers, order and threads from that
 * record. Large rectangles are 2048 x 100, which the plan cuts into seven bands. Two tests change
 * state that outlives the call, the pixel job flag and the thread's processor mask, and put it
 * back before asserting.
 */
#include "runtime/render/rect_bands.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::render {
namespace {

TEST(PlanRectBands, CutsLargeRectanglesIntoBandsOf32KPixels) {
  // `want` is rows per band, then number of bands. For 1000 x 1000, 32768 / 1000 gives 32 rows a
  // band, so 31 full bands cover 992 rows and a 32nd takes the last 8.
  struct Case {
    std::int64_t w, h;
    bool in_pixel_job;
    RectBandPlan want;
  };
  const Case cases[] = {
      {2048, 100, false, {16, 7}},   // 6 bands of 16 rows and one of 4
      {100, 164, false, {164, 1}},   // 16400 pixels, but 327 rows a band cover it all
      {16383, 1, false, {1, 1}},     // not above the inline limit
      {16384, 2, false, {2, 1}},     // two rows a band cover both rows
      {40000, 3, false, {1, 3}},     // wider than a band: one row each
      {2048, 100, true, {100, 1}},   // inside a pixel job everything runs inline
      {0, 100, false, {100, 1}},
      {-5, 100, false, {100, 1}},
      {1000, 1000, false, {32, 32}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_rect_bands(c.w, c.h, c.in_pixel_job), c.want) << c.w << " x " << c.h;
  }
}

struct RowCall {
  std::int32_t y;
  std::uint32_t* row;
  std::int32_t count;
  std::thread::id thread;
};

std::vector<RowCall> run(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         const TargetView& target) {
  // Bands may call back from several threads at once, so the lock guards the vector. Calls of
  // different bands can interleave in it, but rows run by one thread keep their order.
  std::mutex lock;
  std::vector<RowCall> calls;
  par_for_rect_bands(x0, y0, x1, y1, target, [&](std::int32_t y, std::uint32_t* row, std::int32_t count) {
    std::lock_guard guard(lock);
    calls.push_back({y, row, count, std::this_thread::get_id()});
  });
  return calls;
}

TEST(ParForRectBands, CallsEveryRowOnceWithItsFirstPixel) {
  // A 2100-wide target with its origin off zero, and a 2048 x 100 rectangle inside it.
  std::vector<std::uint32_t> pixels(2100 * 120);
  TargetView target{pixels.data(), pixels.size(), -10, 5, 2090, 125, 2100, -10, 5};
  // In turn: large enough for several bands, small enough to run inline (12000 pixels) while
  // touching the target's left, top and bottom edges, zero width, and zero height.
  for (auto [x0, y0, x1, y1] : {std::array{0, 10, 2048, 110}, std::array{-10, 5, 90, 125},
                                std::array{3, 7, 3, 50}, std::array{3, 50, 40, 50}}) {
    const std::vector<RowCall> calls = run(x0, y0, x1, y1, target);
    // Zero width must give no calls even though that rectangle spans 43 rows.
    const std::int32_t rows = x1 > x0 ? y1 - y0 : 0;
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(rows > 0 ? rows : 0)) << x0 << ',' << y0;
    std::vector<int> seen(static_cast<std::size_t>(rows > 0 ? rows : 0));
    for (const RowCall& c : calls) {
      // These two assertions leave the test before a stray row could index outside `seen`.
      ASSERT_GE(c.y, y0);
      ASSERT_LT(c.y, y1);
      ++seen[static_cast<std::size_t>(c.y - y0)];
      EXPECT_EQ(c.row, target.at(x0, c.y));
      EXPECT_EQ(c.count, x1 - x0);
    }
    for (int n : seen) EXPECT_EQ(n, 1);
  }
}

TEST(ParForRectBands, EachBandRunsItsRowsInOrderOnOneThread) {
  std::vector<std::uint32_t> pixels(2048 * 100);
  TargetView target{pixels.data(), pixels.size(), 0, 0, 2048, 100, 2048, 0, 0};
  const std::vector<RowCall> calls = run(0, 0, 2048, 100, target);
  ASSERT_EQ(calls.size(), 100u);
  // Bands of 16 rows, the seventh of 4: within each, one thread and rising rows.
  for (std::int32_t band = 0; band < 7; ++band) {
    std::vector<const RowCall*> rows;
    for (const RowCall& c : calls) {
      // Dividing by 16 names the band only because the rectangle starts at row 0. The filter keeps
      // recording order, so the checks below see the order in which rows ran.
      if (c.y / 16 == band) rows.push_back(&c);
    }
    ASSERT_EQ(rows.size(), band < 6 ? 16u : 4u) << band;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]->y, band * 16 + static_cast<std::int32_t>(i)) << band;
      EXPECT_EQ(rows[i]->thread, rows[0]->thread) << band;
    }
  }
}

TEST(ParForRectBands, RunsInlineInRowOrderInsideAPixelJob) {
  std::vector<std::uint32_t> pixels(2048 * 100);
  TargetView target{pixels.data(), pixels.size(), 0, 0, 2048, 100, 2048, 0, 0};
  set_inside_pixel_job(true);
  const std::vector<RowCall> calls = run(0, 0, 2048, 100, target);
  // Cleared before the assertions, since a failing ASSERT returns at once and would leave the flag
  // set for later tests.
  set_inside_pixel_job(false);
  ASSERT_EQ(calls.size(), 100u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].y, static_cast<std::int32_t>(i));
    EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
  }
}

TEST(ParForRectBands, RunsInlineInRowOrderOnACallerHeldToOneProcessor) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first processor already allowed, as processor 0 may be outside the mask the test was
  // started with.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  std::vector<std::uint32_t> pixels(2048 * 100);
  TargetView target{pixels.data(), pixels.size(), 0, 0, 2048, 100, 2048, 0, 0};
  const std::vector<RowCall> calls = run(0, 0, 2048, 100, target);
  // Restored before the results are checked, so a failure there cannot leave this thread held to
  // one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  ASSERT_EQ(calls.size(), 100u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].y, static_cast<std::int32_t>(i));
    EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
  }
}

TEST(ParForRectBands, TargetWithoutPixelsReceivesNothing) {
  // The bounds are a full 100 x 100, so only the null pixels can account for the absence of calls.
  TargetView empty{nullptr, 0, 0, 0, 100, 100, 100, 0, 0};
  EXPECT_TRUE(run(0, 0, 100, 100, empty).empty());
}

}  // namespace
}  // namespace orv::render
