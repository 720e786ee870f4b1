/*
 * Checks the per-phase render timings against a scripted clock, so the expected milliseconds and
 * call counts are exact. The fixture installs the fake source, and each test feeds intervals
 * through begin_phase and end_phase, then reads the totals back from the thread's slots or from
 * the table printed to stderr. The source and the totals outlive a test, so the fixture clears the
 * totals and puts the earlier source back.
 */
#include "runtime/render/profile.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::render {
namespace {

// A clock that reads out a scripted sequence and counts the readings.
struct FakeTicks {
  // Static, so that now() can be handed over as a plain function with no object behind it.
  static inline std::uint64_t next = 0;
  static inline int readings = 0;
  static std::uint64_t now() {
    ++readings;
    return next;
  }
  static double per_us() { return 1000.0; }  // 1 ms is 1,000,000 ticks
};

class RenderProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = profile_source();
    set_profile_source({true, FakeTicks::now, FakeTicks::per_us});
    FakeTicks::readings = 0;
    reset_render_profile();
  }
  void TearDown() override {
    // Clears the fake timings too, or they would remain in this thread's totals for whatever runs
    // next.
    reset_render_profile();
    set_profile_source(saved_);
  }
  static void timed(RenderPhase phase, std::uint64_t from, std::uint64_t to) {
    // The clock stands still between readings, so next must be set before each of the two calls.
    FakeTicks::next = from;
    const PhaseStart start = begin_phase();
    FakeTicks::next = to;
    end_phase(phase, start);
  }

 private:
  ProfileSource saved_;
};

TEST_F(RenderProfileTest, PrintsEveryPhasePerFrame) {
  // fill-solid three times over two renders: 1.25 ms and 1 call a frame.
  timed(RenderPhase::fill_solid, 0, 1'000'000);
  timed(RenderPhase::fill_solid, 5'000'000, 6'000'000);
  timed(RenderPhase::fill_solid, 10'000'000, 10'500'000);
  // 123.456789 ms over two frames prints as 61.73, and one call over two frames rounds down to 0.
  timed(RenderPhase::objects, 0, 123'456'789);
  // Four intervals, each reading the clock once at the start and once at the end.
  EXPECT_EQ(FakeTicks::readings, 8);
  ::testing::internal::CaptureStderr();
  print_render_profile(2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "  geom               0.00 ms/frame       0 calls/frame\n"
            "  bitmap-blit        0.00 ms/frame       0 calls/frame\n"
            "  bitmap-xform       0.00 ms/frame       0 calls/frame\n"
            "  text               0.00 ms/frame       0 calls/frame\n"
            "  layer-content      0.00 ms/frame       0 calls/frame\n"
            "  filters            0.00 ms/frame       0 calls/frame\n"
            "  composite          0.00 ms/frame       0 calls/frame\n"
            "  mask               0.00 ms/frame       0 calls/frame\n"
            "  fill-solid         1.25 ms/frame       1 calls/frame\n"
            "  fill-gradient      0.00 ms/frame       0 calls/frame\n"
            "  fill-bitmap        0.00 ms/frame       0 calls/frame\n"
            "  stroke             0.00 ms/frame       0 calls/frame\n"
            "  prepare            0.00 ms/frame       0 calls/frame\n"
            "  draw-render        0.00 ms/frame       0 calls/frame\n"
            "  objects           61.73 ms/frame       0 calls/frame\n");
  reset_render_profile();
  for (const PhaseSlot& slot : thread_render_profile()) {
    EXPECT_EQ(slot.total_ms, 0);
    EXPECT_EQ(slot.count, 0);
  }
}

TEST_F(RenderProfileTest, ABackwardIntervalAddsNothingButCounts) {
  // The ticks are unsigned, so a plain 1,000,000 - 5,000,000 would wrap to a huge duration.
  timed(RenderPhase::mask, 5'000'000, 1'000'000);
  // Slots follow the order of the printed table, where mask is the eighth row.
  EXPECT_EQ(thread_render_profile()[7].total_ms, 0.0);
  EXPECT_EQ(thread_render_profile()[7].count, 1);
}

TEST_F(RenderProfileTest, OffReadsNoClockAndPrintsNothing) {
  set_profile_source({false, FakeTicks::now, FakeTicks::per_us});
  const PhaseStart start = begin_phase();
  EXPECT_FALSE(start);
  // An empty start must leave both the clock and the call count alone.
  end_phase(RenderPhase::geom, start);
  EXPECT_EQ(FakeTicks::readings, 0);
  EXPECT_EQ(thread_render_profile()[0].count, 0);
  ::testing::internal::CaptureStderr();
  print_render_profile(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace orv::render
