// The game loop's smooth CPU frames on a fake clock: a fake window that takes the picture and
// reports DisplayTime at each refresh, a fake render of fixed cost, tick snapshots before every
// game frame, and the statistics lines. The rates are binary fractions (32 game frames/s, a
// 64 Hz screen, renders of 3/512 s, about 6 ms) so that the fake times add up exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/flash/tick_interpolation.h"
#include "runtime/startup/input_script_slot.h"
#include "runtime/window/game_loop.h"
#include "runtime/window/quiet_loop_host.h"

namespace orv::window {
namespace {

constexpr double kStart = 1024.0;
constexpr double kRate = 32;
constexpr double kTick = 1.0 / kRate;
constexpr double kRefresh = 1.0 / 64;
constexpr double kRenderCost = 3.0 / 512;

struct SmoothHost final : test::QuietLoopHost {
  double t = kStart;
  double refresh_at = kStart;  // the next refresh
  double end_at = kStart + 1;  // the window closes at the first refresh from here
  bool blends = true;           // what each interpolated render reports
  GameLink* link = nullptr;
  std::vector<char> steps;  // 's' snapshot, 'f' frame step
  std::uint32_t frames = 0;
  struct Render {
    double start;
    double fraction;
    bool interpolating;
    bool untaken;        // the window had not taken the last picture
    double refresh;      // the first refresh after the render's end
    double last_tick;    // when the last game frame was due
  };
  std::vector<Render> renders;
  // Frame steps that came while a picture was untaken and the next refresh was further away
  // than any render lead.
  int frames_with_early_untaken = 0;
  double fraction = 1;
  bool interpolating = false;
  bool blended = false;
  bool closed = false;
  // Whether the loop's placing waits advance the fake clock (the window refreshing meanwhile);
  // off, they return at once and every render starts when the loop decides on it.
  bool placed = false;
  bool heavy = false;  // every frame step reports the draws of a heavy frame
  // Whether the window misses taking the picture at every second refresh, from the second on.
  bool miss_odd_takes = false;
  int refreshes = 0;
  int waits = 0;
  int waits_past_a_tick = 0;  // waits ending after the next game frame was due
  int waits_after_two_frames = 0;

  bool untaken() {
    std::lock_guard lock(link->state_lock);
    return link->cpu_picture.has_value();
  }
  void refresh() {
    if (!miss_odd_takes || refreshes % 2 == 0) {
      std::lock_guard lock(link->state_lock);
      link->cpu_picture.reset();
    }
    ++refreshes;
    flash::InputEvent e;
    e.kind = kInputDisplayTime;
    e.a = std::bit_cast<std::uint64_t>(t);
    post_input_event(*link, e);
    if (t >= end_at && !closed) {
      closed = true;
      flash::InputEvent quit;
      quit.kind = kInputQuit;
      post_input_event(*link, quit);
    }
    refresh_at += kRefresh;
  }

  double now() override { return t; }
  void wait_for_input(GameLink&, double seconds) override {
    const double end = t + seconds;
    if (refresh_at <= end) {
      t = refresh_at;
      refresh();
    } else {
      t = end;
    }
  }
  void wait_until(double until) override {
    if (!placed) return;
    ++waits;
    if (frames >= 2) ++waits_after_two_frames;
    if (until >= kStart + (frames + 1) * kTick) ++waits_past_a_tick;
    advance_to(until);
  }
  // The clock moves on to UNTIL, the window refreshing on its way.
  void advance_to(double until) {
    while (refresh_at <= until) {
      t = refresh_at;
      refresh();
    }
    t = std::max(t, until);
  }
  bool run_frame() override {
    // A heavy frame takes 1/512 s: the loop does not wait between them, so time moves here.
    if (heavy) advance_to(t + 1.0 / 512);
    steps.push_back('f');
    ++frames;
    if (untaken() && refresh_at - t > 0.006) ++frames_with_early_untaken;
    return false;
  }
  render::Picture render(std::int32_t w, std::int32_t h) override {
    const bool was_untaken = untaken();
    const double start = t;
    t += kRenderCost;
    double aimed = refresh_at;
    while (aimed < t) aimed += kRefresh;
    renders.push_back({start, fraction, interpolating, was_untaken, aimed, kStart + frames * kTick});
    if (interpolating && blends) blended = true;
    return render::Picture(static_cast<std::size_t>(w) * h, 0u);
  }
  double frame_rate() override { return kRate; }
  std::int32_t exit_code() override { return 0; }
  std::pair<double, double> stage_size() override { return {64, 32}; }
  DrawCounts frame_draw_counts() override { return heavy ? DrawCounts{32, 1} : DrawCounts{}; }

  void take_tick_snapshot() override {
    steps.push_back('s');
    flash::take_tick_snapshot();
  }
  void set_render_fraction(double f) override { fraction = f; }
  void set_render_interpolation(bool on) override { interpolating = on; }
  void clear_frame_interpolated() override { blended = false; }
  bool frame_interpolated() override { return blended; }
};

struct SmoothLoop {
  std::shared_ptr<GameLink> link = std::make_shared<GameLink>();
  GameLoopState state;
  SmoothHost host;
  explicit SmoothLoop(bool interpolate, double refresh_phase = 0) {
    startup::pending_input_script().fill({});
    state.link = link;
    state.interpolate = interpolate;
    state.display.last_display_time = kStart;
    state.display.display_period = kRefresh;
    host.link = link.get();
    host.refresh_at = kStart + refresh_phase;
    post_input_event(*link, resize_event(8, 4));
  }
  void run() { game_loop(state, host); }
};

TEST(SmoothFrames, ATickSnapshotPrecedesEveryGameFrameOnlyWithInterpolation) {
  for (const bool interpolate : {true, false}) {
    SmoothLoop loop(interpolate);
    loop.host.end_at = kStart + 5 * kTick + kRefresh / 2;  // five game frames
    const std::uint32_t tick_before = flash::current_tick();
    loop.run();
    ASSERT_EQ(loop.host.frames, 5u) << interpolate;
    const std::vector<char> want_on{'s', 'f', 's', 'f', 's', 'f', 's', 'f', 's', 'f'};
    const std::vector<char> want_off{'f', 'f', 'f', 'f', 'f'};
    EXPECT_EQ(loop.host.steps, interpolate ? want_on : want_off) << interpolate;
    EXPECT_EQ(flash::current_tick() - tick_before, interpolate ? 5u : 0u) << interpolate;
  }
}

TEST(SmoothFrames, RendersAimAtTheNextRefresh) {
  // The screen refreshes at every tick and halfway between.
  SmoothLoop loop(true);
  loop.run();
  const auto& renders = loop.host.renders;
  ASSERT_GT(loop.host.frames, 30u);
  int halfway = 0;
  for (const SmoothHost::Render& r : renders) {
    EXPECT_TRUE(r.interpolating) << r.start;
    const double want = std::clamp((r.refresh - r.last_tick) / kTick, 0.0, 1.0);
    EXPECT_NEAR(r.fraction, want, 1e-9) << r.start;
    if (std::abs(r.fraction - 0.5) < 1e-9) ++halfway;
  }
  // A render after a refresh that comes with a tick aims at the refresh halfway to the next.
  EXPECT_GE(halfway, 30);
  // Movement between ticks: a render after every refresh.
  EXPECT_GE(renders.size(), 2 * loop.host.frames);
}

TEST(SmoothFrames, PlacedRendersEndJustBeforeTheirRefresh) {
  // With the waits on the fake clock, each interpolated render starts the render lead and half a
  // millisecond before the refresh it is aimed at. Checked once the estimates have settled: the
  // lead moves from 4 ms toward the 5.86 ms cost by a fifth per render, and with the refreshes
  // out of phase the first report pulls the period estimate away by up to 0.8 ms, which then
  // closes by a tenth per refresh (below 1e-7 s after 200 renders, one per refresh).
  for (const double phase : {0.0, kTick / 4, kTick / 3}) {
    SmoothLoop loop(true, phase);
    loop.host.placed = true;
    loop.host.end_at = kStart + 4;
    loop.run();
    const auto& renders = loop.host.renders;
    ASSERT_GT(loop.host.frames, 120u) << phase;
    ASSERT_GT(renders.size(), 240u) << phase;
    // A render for every refresh: the screen shows movement at its own rate.
    EXPECT_GE(renders.size(), 2 * loop.host.frames - 2) << phase;
    for (std::size_t i = 200; i < renders.size(); ++i) {
      const SmoothHost::Render& r = renders[i];
      const double end = r.start + kRenderCost;
      EXPECT_NEAR(r.refresh - end, 0.0005, 1e-6) << phase << " render " << i;
      // The factor is the one of the refresh the render lands before.
      EXPECT_NEAR(r.fraction, std::clamp((r.refresh - r.last_tick) / kTick, 0.0, 1.0), 1e-5) << phase;
    }
    EXPECT_GT(loop.host.waits, 200) << phase;
    EXPECT_EQ(loop.host.waits_past_a_tick, 0) << phase;
  }
}

TEST(SmoothFrames, HeavyFramesRenderWithoutPlacingWaits) {
  // Two heavy frames in a row run one frame per iteration without waiting, and their renders
  // start at once: placing waits come only before the second heavy frame.
  SmoothLoop loop(true);
  loop.host.placed = true;
  loop.host.heavy = true;
  loop.host.end_at = kStart + 0.25;
  loop.run();
  ASSERT_GT(loop.host.frames, 10u);
  EXPECT_GT(loop.host.waits, 0);
  EXPECT_EQ(loop.host.waits_after_two_frames, 0);
  EXPECT_GT(loop.host.renders.size(), 10u);
}

TEST(SmoothFrames, NoRenderWhileThePictureWaitsAndTheRefreshIsFarOff) {
  // Refreshes a quarter of a tick after each tick and halfway on, and the window misses the take
  // at the refresh before each tick: the tick finds that picture still untaken, with the next
  // refresh 7.8 ms away.
  SmoothLoop loop(true, kTick / 4);
  loop.host.miss_odd_takes = true;
  loop.run();
  EXPECT_GT(loop.host.frames_with_early_untaken, 20);
  for (const SmoothHost::Render& r : loop.host.renders) {
    if (r.untaken) {
      EXPECT_LE(r.refresh - r.start, 0.006 + kRenderCost) << r.start;
    }
  }
  const auto early_untaken = std::count_if(loop.host.renders.begin(), loop.host.renders.end(),
                                           [](const SmoothHost::Render& r) { return r.untaken; });
  EXPECT_EQ(early_untaken, 0);
}

TEST(SmoothFrames, WithoutMovementOrInterpolationOneRenderPerTick) {
  struct Case {
    const char* name;
    bool interpolate;
    bool blends;
  };
  const Case cases[] = {{"still picture", true, false}, {"fps mode 30", false, true}};
  for (const Case& c : cases) {
    SmoothLoop loop(c.interpolate);
    loop.host.blends = c.blends;
    loop.run();
    ASSERT_GT(loop.host.frames, 30u) << c.name;
    // The first picture comes with the surface, before any game frame.
    EXPECT_EQ(loop.host.renders.size(), loop.host.frames + 1) << c.name;
    for (const SmoothHost::Render& r : loop.host.renders) {
      EXPECT_EQ(r.interpolating, c.interpolate) << c.name;
      if (!c.interpolate) {
        EXPECT_EQ(r.fraction, 1.0) << c.name;
      }
    }
  }
}

TEST(SmoothFrames, StatisticsLinesOnceASecond) {
  SmoothLoop loop(true);
  loop.state.stats.on = true;
  loop.state.stats.since = kStart;
  loop.host.end_at = kStart + 2.5;
  testing::internal::CaptureStderr();
  loop.run();
  const std::string out = testing::internal::GetCapturedStderr();
  // Two full seconds: 32 game frames in each, a render after each of the 64 refreshes; a line
  // counts the render of the iteration that prints it.
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(out.substr(at, nl - at));
  }
  ASSERT_EQ(lines.size(), 2u) << out;
  // The first second also holds the first picture and the fake window's refresh at the start.
  EXPECT_TRUE(lines[0].starts_with("[window] 8x4: 32 game frames/s, 66 rendered, 5.9 ms per rendering")) << lines[0];
  EXPECT_EQ(lines[1],
            "[window] 8x4: 32 game frames/s, 64 rendered, 5.9 ms per rendering, 0.0 ms per game frame, screen 64 Hz");
}

}  // namespace
}  // namespace orv::window
