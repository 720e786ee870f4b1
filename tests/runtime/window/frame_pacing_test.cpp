// Frame pacing on a fake clock: the limiter's schedule and its waits, the refresh estimate from
// DisplayTime reports and the aim of an interpolated render, vertical sync following the
// setting, and the statistics line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/window/display_timing.h"
#include "runtime/window/frame_limiter.h"
#include "runtime/window/vsync_setting.h"
#include "runtime/window/window_stats.h"

namespace orv::window {
namespace {

constexpr double kP60 = 1.0 / 60;

TEST(FrameLimiter, OneUpdate) {
  struct Case {
    const char* name;
    std::uint32_t max_fps;
    bool vsync;
    double pace_target;
    double now;
    double want_target;
    double want_wait;  // NaN: no wait
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // max_fps 60, vsync off: the next point is 1/60 s after the last one.
      {"early waits for the next point", 60, false, 0, 0.010, kP60, kP60},
      {"on time keeps the schedule", 60, false, 0, kP60, kP60, none},
      // 20 ms after the last point is 3.33 ms past due: less than a period late.
      {"20 ms after the last point keeps it", 60, false, 0, 0.020, kP60, none},
      // 40 ms after it is 23.3 ms past due: more than a period late.
      {"40 ms after the last point restarts", 60, false, 0, 0.040, 0.040, none},
      {"exactly a period past due restarts", 60, false, 0, 2 * kP60, 2 * kP60, none},
      // max_fps 60, vsync on: P/25 is 0.667 ms.
      {"vsync, 0.5 ms early restarts without waiting", 60, true, 0, kP60 - 0.0005, kP60 - 0.0005, none},
      {"vsync, 1 ms early waits", 60, true, 0, kP60 - 0.001, kP60, kP60},
      {"vsync, 20 ms after keeps the schedule", 60, true, 0, 0.020, kP60, none},
      {"vsync off, 0.5 ms early waits", 60, false, 0, kP60 - 0.0005, kP60, kP60},
      {"no limit follows now", 0, false, 5.0, 0.25, 0.25, none},
      {"no limit with vsync follows now", 0, true, 0, 7.5, 7.5, none},
  };
  for (const Case& c : cases) {
    const LimiterDecision d = limiter_step(c.pace_target, c.now, c.max_fps, c.vsync);
    EXPECT_DOUBLE_EQ(d.pace_target, c.want_target) << c.name;
    if (std::isnan(c.want_wait)) {
      EXPECT_FALSE(d.wait_until) << c.name;
    } else {
      ASSERT_TRUE(d.wait_until) << c.name;
      EXPECT_DOUBLE_EQ(*d.wait_until, c.want_wait) << c.name;
    }
  }
}

// Time moves only when the limiter sleeps (to the moment asked) or spins (10 us a pause).
struct FakePaceClock final : PaceClock {
  double t = 0;
  std::vector<double> sleeps;
  int pauses = 0;
  double now() override { return t; }
  void sleep_until(double target) override {
    sleeps.push_back(target);
    if (target > t) t = target;
  }
  void pause() override {
    ++pauses;
    t += 0.00001;
  }
};

// One window update on the fake clock, as on_update runs the limiter; the update time.
double limited_update(FakePaceClock& clock, double& pace_target, std::uint32_t max_fps, bool vsync) {
  const LimiterDecision d = limiter_step(pace_target, clock.now(), max_fps, vsync);
  pace_target = d.pace_target;
  if (d.wait_until) wait_until(clock, *d.wait_until);
  return clock.now();
}

TEST(FrameLimiter, SixtyWithoutVsyncSpacesInstantUpdatesOneSixtiethApart) {
  FakePaceClock clock;
  double pace_target = 0;
  std::vector<double> times;
  for (int i = 0; i < 6; ++i) times.push_back(limited_update(clock, pace_target, 60, false));
  // Every update after the first sleeps to 1 ms before its point, then spins onto it.
  ASSERT_EQ(clock.sleeps.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const double point = (i + 1) * kP60;
    EXPECT_NEAR(clock.sleeps[i], point - 0.001, 1e-12) << i;
    EXPECT_GE(times[i], point) << i;
    EXPECT_LT(times[i], point + 0.00001 + 1e-12) << i;
  }
  EXPECT_NEAR(pace_target, 6 * kP60, 1e-12);
}

TEST(FrameLimiter, TwoFortyOnASixtyHertzCadenceNeverWaits) {
  FakePaceClock clock;
  double pace_target = 0;
  for (int i = 1; i <= 10; ++i) {
    clock.t = i * kP60;  // the swap returns at each refresh
    EXPECT_DOUBLE_EQ(limited_update(clock, pace_target, 240, true), i * kP60);
    EXPECT_DOUBLE_EQ(pace_target, i * kP60) << "restarted at update " << i;
  }
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(clock.pauses, 0);
}

TEST(FrameLimiter, TheWaitSleepsToOneMillisecondBeforeThenSpins) {
  struct Case {
    const char* name;
    double now;
    double target;
    std::size_t want_sleeps;
  };
  const Case cases[] = {
      {"far ahead", 0.0, 0.010, 1},
      {"within the margin", 0.0095, 0.010, 0},
      {"already due", 0.011, 0.010, 0},
  };
  for (const Case& c : cases) {
    FakePaceClock clock;
    clock.t = c.now;
    wait_until(clock, c.target);
    ASSERT_EQ(clock.sleeps.size(), c.want_sleeps) << c.name;
    if (c.want_sleeps == 1) {
      EXPECT_DOUBLE_EQ(clock.sleeps[0], c.target - kSpinMargin) << c.name;
    }
    EXPECT_GE(clock.t, c.target) << c.name;
    EXPECT_LT(clock.t, std::max(c.now, c.target) + 0.00001 + 1e-12) << c.name;
  }
}

TEST(FrameLimiter, RealClockWaitsNeverEndEarly) {
  // The game loop's waits are to system times, slept on the monotonic clock: each returns at
  // or after its target, on both clocks, for a target within the spin margin, one beyond it
  // and one already past.
  struct Case {
    const char* name;
    PaceClock& clock;
    double ahead;
  };
  const Case cases[] = {
      {"system, 3 ms", system_pace_clock(), 0.003},
      {"system, 0.2 ms", system_pace_clock(), 0.0002},
      {"system, past", system_pace_clock(), -0.001},
      {"monotonic, 3 ms", monotonic_pace_clock(), 0.003},
  };
  for (const Case& c : cases) {
    const double target = c.clock.now() + c.ahead;
    wait_until(c.clock, target);
    EXPECT_GE(c.clock.now(), target) << c.name;
  }
}

TEST(DisplayTiming, ReportsSmoothThePeriodOnlyForGapsUnderATenth) {
  struct Case {
    double d;
    double want_period;
  };
  // From a period of 1/60: a tenth of the way to the gap, or unchanged.
  const Case cases[] = {
      {0.016, 0.9 / 60 + 0.0016},
      {0.0999, 0.9 / 60 + 0.00999},
      {0.1, kP60},
      {0, kP60},
      {-0.01, kP60},
  };
  // The last report at 0, so that each gap is exactly the report's time.
  for (const Case& c : cases) {
    DisplayEstimate e{0.0, kP60};
    note_display_time(e, c.d);
    EXPECT_NEAR(e.display_period, c.want_period, 1e-12) << c.d;
    EXPECT_DOUBLE_EQ(e.last_display_time, c.d) << c.d;
  }
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    DisplayEstimate e{100.0, kP60};
    note_display_time(e, bad);
    EXPECT_DOUBLE_EQ(e.last_display_time, 100.0);
    EXPECT_DOUBLE_EQ(e.display_period, kP60);
  }
}

TEST(DisplayTiming, PredictionsStepInWholeRefreshes) {
  struct Case {
    const char* name;
    double period;
    double now;
    double lead;
    double want_next;
    double want_target;
  };
  // The last refresh at 1.0.
  const Case cases[] = {
      {"at the refresh", 0.016, 1.0, 0.0, 1.0, 1.016},
      {"between, lead fits", 0.016, 1.005, 0.006, 1.016, 1.016},
      {"between, lead overruns", 0.016, 1.005, 0.012, 1.016, 1.032},
      {"a period of 0 is floored at 1 ms", 0.0, 1.0105, 0.0, 1.011, 1.011},
      {"the refresh a while ago", 0.016, 1.05, 0.004, 1.064, 1.064},
  };
  for (const Case& c : cases) {
    const DisplayEstimate e{1.0, c.period};
    EXPECT_NEAR(next_refresh(e, c.now), c.want_next, 1e-9) << c.name;
    EXPECT_NEAR(target_refresh(e, c.now, c.lead), c.want_target, 1e-9) << c.name;
  }
}

TEST(DisplayTiming, FactorAndLead) {
  const double tick = 10.0, period = 1.0 / 30;
  EXPECT_NEAR(interpolation_factor(tick + period / 2, tick, period), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(interpolation_factor(tick + period * 2, tick, period), 1.0);
  EXPECT_DOUBLE_EQ(interpolation_factor(tick - 0.01, tick, period), 0.0);
  // From 4 ms toward a 6 ms render by a fifth of the gap each time.
  double lead = 0.004;
  for (const double want : {0.0044, 0.00472, 0.004976}) {
    lead = next_render_lead(lead, 0.006);
    EXPECT_NEAR(lead, want, 1e-12);
  }
}

int g_interval_calls = 0;
bool refuse_interval(int) {
  ++g_interval_calls;
  return false;
}
bool accept_interval(int) {
  ++g_interval_calls;
  return true;
}

TEST(VsyncSetting, ARefusalIsPrintedOncePerChange) {
  constexpr const char* kLine = "[window] vsync cannot be changed here before a restart\n";
  struct Case {
    const char* name;
    SwapIntervalSetter setter;
    std::string want;
  };
  const Case cases[] = {
      {"refused", refuse_interval, std::string(kLine) + kLine},
      {"accepted", accept_interval, ""},
  };
  for (const Case& c : cases) {
    g_interval_calls = 0;
    bool applied = true;
    testing::internal::CaptureStderr();
    // Ten updates with the setting off, then ten with it on again.
    for (int i = 0; i < 10; ++i) follow_vsync_setting(applied, false, c.setter);
    EXPECT_FALSE(applied) << c.name;
    for (int i = 0; i < 10; ++i) follow_vsync_setting(applied, true, c.setter);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want) << c.name;
    EXPECT_TRUE(applied) << c.name;
    EXPECT_EQ(g_interval_calls, 2) << c.name;
  }
}

TEST(WindowStats, TheLineComesOnceASecondAndZeroesTheSums) {
  WindowStats stats{true, 10.0, 30, 58, 348.0, 45.0};
  EXPECT_FALSE(take_stats_line(stats, 10.999, 544, 306, kP60));
  const std::optional<std::string> line = take_stats_line(stats, 11.0, 544, 306, kP60);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            "[window] 544x306: 30 game frames/s, 58 rendered, 6.0 ms per rendering, 1.5 ms per game frame, screen "
            "60 Hz\n");
  EXPECT_DOUBLE_EQ(stats.since, 11.0);
  EXPECT_EQ(stats.frames, 0u);
  EXPECT_EQ(stats.renders, 0u);
  EXPECT_DOUBLE_EQ(stats.render_ms, 0.0);
  EXPECT_DOUBLE_EQ(stats.game_ms, 0.0);
  // Nothing counted: the averages divide by at least one.
  EXPECT_EQ(*take_stats_line(stats, 12.5, 10, 20, 0.02),
            "[window] 10x20: 0 game frames/s, 0 rendered, 0.0 ms per rendering, 0.0 ms per game frame, screen 50 Hz\n");

  WindowStats off{false, 0.0, 5, 5, 1.0, 1.0};
  EXPECT_FALSE(take_stats_line(off, 100.0, 544, 306, kP60));
}

}  // namespace
}  // namespace orv::window
