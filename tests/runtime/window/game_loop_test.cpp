// The windowed game loop on a fake clock: catch-up and backlog dropping, heavy frames, the
// first render, the loop's own input kinds, the input script's timed actions and shots.
#include "runtime/window/game_loop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/builtins/frame_clock.h"
#include "runtime/startup/input_script_slot.h"
#include "support/png_codec.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orv::window {
namespace {

// Time stands still except where a frame step costs some or the loop sleeps.
struct FakeHost final : GameLoopHost {
  double t = 0;
  double rate = 30;
  double frame_cost = 0;
  std::uint32_t exit_after = 1000;  // run_frame asks to exit at this frame
  std::uint32_t frames = 0;
  // Starts with one entry, so that frames run before any wait have a place, and each wait opens
  // the next entry. {0, 1, 5} reads as none before the first wait, one after it and five after the
  // second.
  std::vector<std::uint32_t> frames_per_wait{0};
  std::vector<std::uint32_t> frames_per_iteration;  // the loop reads the rate once an iteration
  std::vector<double> waits;
  std::vector<double> frame_clocks;
  int renders = 0;
  int exiting = 0;
  DrawCounts counts;
  std::string state = "normal";
  std::vector<bool> option_calls;
  std::vector<std::pair<std::uint32_t, flash::InputEvent>> delivered;  // at frame
  std::function<void(GameLink&, std::size_t)> on_wait;                  // after the Nth wait

  double now() override { return t; }
  void wait_for_input(GameLink& link, double seconds) override {
    waits.push_back(seconds);
    frames_per_wait.push_back(0);
    // The sleep lasts exactly as long as asked. The hook runs after the clock has moved, so a test
    // can add an overrun to it or put the clock back.
    t += seconds;
    if (on_wait) on_wait(link, waits.size());
  }
  bool run_frame() override {
    ++frames;
    ++frames_per_wait.back();
    // frame_rate() opens the entry counted into here, so the loop must read the rate before it
    // steps a frame; back() on the still empty vector would be undefined.
    ++frames_per_iteration.back();
    frame_clocks.push_back(builtins::frame_clock().ms);
    t += frame_cost;
    return frames >= exit_after;
  }
  render::Picture render(std::int32_t w, std::int32_t h) override {
    ++renders;
    render::Picture p(static_cast<std::size_t>(w) * h);
    // The colour depends on nothing but the pixel's index, so rendering the same size again gives
    // the same picture. The OR keeps alpha at 0xFF; pixel 5 is 0xFF50A0F0, with a different value
    // in each channel.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x102030u);
    return p;
  }
  double frame_rate() override {
    frames_per_iteration.push_back(0);
    return rate;
  }
  std::int32_t exit_code() override { return 5; }
  // Stored with the number of steps finished so far: an event delivered before the first step is
  // stored with 0.
  void deliver_input(const flash::InputEvent& e) override { delivered.emplace_back(frames, e); }
  void focus(bool) override {}
  void application_exiting() override { ++exiting; }
  std::string display_state() override { return state; }
  void set_display_state(const std::string& s) override { state = s; }
  void full_screen_options(bool full) override { option_calls.push_back(full); }
  std::pair<double, double> stage_size() override { return {800, 450}; }
  std::optional<std::pair<double, double>> take_stage_size_request() override { return std::nullopt; }
  DrawCounts frame_draw_counts() override { return counts; }
  void run_call(const startup::CallAction&) override {}
};

flash::InputEvent of_kind(std::uint8_t kind, std::int32_t code = 0) {
  flash::InputEvent e;
  e.kind = kind;
  e.code = code;
  return e;
}

struct Loop {
  std::shared_ptr<GameLink> link = std::make_shared<GameLink>();
  GameLoopState state;
  FakeHost host;
  Loop() {
    state.link = link;
    // Puts an empty script in the process-wide slot. A test with actions of its own has to fill
    // the slot after constructing its Loop, or this call would come after its fill.
    startup::pending_input_script().fill({});
  }
  // Quits after N waits.
  void quit_after_waits(std::size_t n) {
    // n is captured by value because the hook runs later, inside run(), when this function's
    // parameter is gone. The quit is posted from within the wait, so it is queued by the time the
    // wait returns.
    host.on_wait = [n](GameLink& l, std::size_t waits) {
      if (waits == n) post_input_event(l, of_kind(kInputQuit));
    };
  }
  std::int32_t run() { return game_loop(state, host); }
};

// At 30 frames/s a period is 33.3 ms. The first iteration finds nothing due and waits one period;
// a 2 s overrun then leaves about 61 periods owed. With 20 ms frames the second iteration stops
// after two (40 ms spent), and those 40 ms owe one frame to the third. The remaining time is then
// short of a period, so the loop waits and meets the quit.
TEST(GameLoop, Timing) {
  struct Case {
    const char* name;
    double rate;
    double stall;       // seconds the first sleep overruns
    double frame_cost;  // seconds per frame step
    std::vector<std::uint32_t> want_frames;  // frames run in each iteration
  };
  const Case cases[] = {
      // Four periods owed at most; all four run when they are quick.
      {"stall, quick frames", 30, 2.0, 0.0, {0, 4}},
      // Running them stops once one period has gone into it, and the rest is dropped: the next
      // iteration owes only the time those two frames took.
      {"stall, slow frames", 30, 2.0, 0.02, {0, 2, 1}},
      {"no stall", 30, 0.0, 0.0, {0, 1}},
  };
  for (const Case& c : cases) {
    Loop loop;
    loop.host.rate = c.rate;
    loop.host.frame_cost = c.frame_cost;
    const double stall = c.stall;
    loop.host.on_wait = [&loop, stall](GameLink& l, std::size_t waits) {
      if (waits == 1) loop.host.t += stall;
      // This quit ends the loop before the rate is read again, so the expected lists have no entry
      // for a further iteration.
      if (waits == 2) post_input_event(l, of_kind(kInputQuit));
    };
    EXPECT_EQ(loop.run(), 5) << c.name;
    EXPECT_EQ(loop.host.frames_per_iteration, c.want_frames) << c.name;
  }
}

TEST(GameLoop, ARateOfZeroGivesOneSecondPeriods) {
  Loop loop;
  loop.host.rate = 0;
  loop.quit_after_waits(2);
  loop.run();
  ASSERT_EQ(loop.host.waits.size(), 2u);
  EXPECT_DOUBLE_EQ(loop.host.waits[0], 1.0);
  EXPECT_DOUBLE_EQ(loop.host.waits[1], 1.0);
  // The first one-second wait makes one frame due. The quit posted in the second wait is handled
  // before the frame that wait would have made due.
  EXPECT_EQ(loop.host.frames, 1u);
}

TEST(GameLoop, TwoHeavyFramesInARowRunOneFramePerIterationWithoutWaiting) {
  Loop loop;
  loop.host.counts = {32, 1};
  // Frames cost no time here and the clock moves in waits alone, so frames 3 to 6 run although no
  // time has passed since the second wait. Being heavy is what lets them run.
  loop.host.exit_after = 6;
  EXPECT_EQ(loop.run(), 5);
  // One wait before the first frame is due and one after the first heavy frame; none after.
  EXPECT_EQ(loop.host.frames_per_wait, (std::vector<std::uint32_t>{0, 1, 5}));
  EXPECT_EQ(loop.host.waits.size(), 2u);

  Loop light;
  light.host.counts = {31, 1};  // not heavy: 32 draws are needed
  light.host.exit_after = 3;
  light.run();
  // Each of the three light frames has to be waited for, and the third asks to exit.
  EXPECT_EQ(light.host.waits.size(), 3u);
}

TEST(GameLoop, NothingIsRenderedBeforeTheFirstResizeAndAResizeRendersOnce) {
  Loop before;
  before.quit_after_waits(4);
  before.run();
  // Shows that the loop was stepping frames, so the absence of renders is not just a loop that did
  // nothing.
  EXPECT_GT(before.host.frames, 0u);
  EXPECT_EQ(before.host.renders, 0);

  Loop resized;
  // Posted before the run, so the size is known from the first iteration on, before any frame has
  // been stepped.
  post_input_event(*resized.link, resize_event(40, 20));
  resized.host.on_wait = [&resized](GameLink& l, std::size_t waits) {
    // Nothing becomes due: the clock is put back after every sleep.
    resized.host.t -= resized.host.waits.back();
    // The loop goes round a few times with the size known and no frame stepped, which gives a
    // repeated render the chance to show up in the count.
    if (waits == 3) post_input_event(l, of_kind(kInputQuit));
  };
  resized.run();
  EXPECT_EQ(resized.host.frames, 0u);
  EXPECT_EQ(resized.host.renders, 1);
  std::lock_guard lock(resized.link->state_lock);
  ASSERT_TRUE(resized.link->cpu_picture);
  EXPECT_EQ(resized.link->cpu_picture->width, 40u);
  EXPECT_EQ(resized.link->cpu_picture->height, 20u);
  EXPECT_EQ(resized.link->cpu_picture->pixels.size(), 800u);
  EXPECT_EQ(resized.state.surface_width, 40);
  EXPECT_EQ(resized.state.surface_height, 20);
}

TEST(GameLoop, AQuitDropsTheRestOfItsBatch) {
  Loop loop;
  // All three events are queued before the loop starts, so it takes them as one batch. The move
  // ahead of the quit is still delivered, the key behind it is not, and the exit is announced
  // once.
  for (std::uint8_t kind : {flash::kInputPointerMove, kInputQuit, flash::kInputKey}) {
    post_input_event(*loop.link, of_kind(kind));
  }
  EXPECT_EQ(loop.run(), 5);
  ASSERT_EQ(loop.host.delivered.size(), 1u);
  EXPECT_EQ(loop.host.delivered[0].second.kind, flash::kInputPointerMove);
  EXPECT_EQ(loop.host.exiting, 1);
}

TEST(GameLoop, TwoTogglesLeaveTheDisplayStateAsItWas) {
  Loop loop;
  post_input_event(*loop.link, of_kind(kInputToggleFullScreen));
  post_input_event(*loop.link, of_kind(kInputToggleFullScreen));
  loop.quit_after_waits(1);
  loop.run();
  EXPECT_EQ(loop.host.state, "normal");
  // The first toggle enters full screen and the second leaves it, so the options are applied with
  // true and then false. Checking the calls tells two real changes from two ignored events.
  EXPECT_EQ(loop.host.option_calls, (std::vector<bool>{true, false}));
  std::lock_guard lock(loop.link->state_lock);
  EXPECT_FALSE(loop.link->full_screen);
}

TEST(GameLoop, TimedActionsRunAtTheirOneBasedFramesInScriptOrder) {
  Loop loop;
  // The script is deliberately out of frame order: the action for frame 1 stands between two for
  // frame 2. Code 11 must come first, and 21 before 22 as they are listed.
  startup::pending_input_script().fill({{2, of_kind(flash::kInputKey, 21)},
                                        {1, of_kind(flash::kInputKey, 11)},
                                        {2, of_kind(flash::kInputKey, 22)}});
  loop.host.exit_after = 3;
  loop.run();
  // Delivered before the frame step of their frame, so after frame - 1 steps.
  std::vector<std::pair<std::uint32_t, std::int32_t>> got;
  for (const auto& [frames, e] : loop.host.delivered) got.emplace_back(frames + 1, e.code);
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{1, 11}, {2, 21}, {2, 22}}));
}

TEST(GameLoop, AShotWritesCpuPngBesideItsPathAndRequestsTheNextScene) {
  // With the variable set, cpu.png must not appear, while the screenshot request is made in both
  // passes.
  for (const bool gpu_only : {false, true}) {
    test::TempDir dir;
    test::ScopedEnv env("SWDM_SHOT_GPU_ONLY", gpu_only ? std::optional<std::string>("") : std::nullopt);
    Loop loop;
    post_input_event(*loop.link, resize_event(3, 2));
    const std::string path = (dir.path() / "shot.png").string();
    startup::pending_input_script().fill({{1, startup::ShotAction{path}}});
    loop.host.exit_after = 1;
    (void)take_screenshot_request();
    loop.run();

    // The slot was emptied just before the run, so a request found here comes from this run's shot
    // and not from an earlier pass or test.
    const auto request = take_screenshot_request();
    ASSERT_TRUE(request) << gpu_only;
    EXPECT_EQ(request->path, path);
    EXPECT_EQ(request->serial, 1u);
    const std::filesystem::path cpu = dir.path() / "cpu.png";
    if (gpu_only) {
      EXPECT_FALSE(std::filesystem::exists(cpu));
      continue;
    }
    std::ifstream in(cpu, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto image = test::libpng_read(bytes);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 3u);
    ASSERT_EQ(image->height, 2u);
    // Rendered again after the run for comparison, which works because the fake picture depends on
    // its size alone.
    const render::Picture want = loop.host.render(3, 2);
    for (std::size_t i = 0; i < want.size(); ++i) {
      const std::uint32_t p = want[i];
      // The picture packs a pixel as 0xAARRGGBB while the decoded image holds bytes in the order
      // R, G, B, A. Pixel 5, 0xFF50A0F0, must read back as 0x50, 0xA0, 0xF0, 255.
      EXPECT_EQ(image->rgba[4 * i + 0], (p >> 16) & 0xFF) << i;
      EXPECT_EQ(image->rgba[4 * i + 1], (p >> 8) & 0xFF) << i;
      EXPECT_EQ(image->rgba[4 * i + 2], p & 0xFF) << i;
      EXPECT_EQ(image->rgba[4 * i + 3], 255) << i;
    }
  }
}

TEST(GameLoop, TheFrameClockCountsFramesAtTheRate) {
  Loop loop;
  loop.state.frame_clock = true;
  loop.host.exit_after = 3;
  loop.run();
  // The value is recorded inside run_frame, so the clock must be set before the step: 33.3 ms in
  // the first frame, 100 ms in the third. The comparison is exact, so the expected values multiply
  // before they divide.
  EXPECT_EQ(loop.host.frame_clocks, (std::vector<double>{1 * 1000.0 / 30, 2 * 1000.0 / 30, 3 * 1000.0 / 30}));
  // The frame clock is shared by the process; it is cleared so that later tests do not see this
  // run's last value.
  builtins::clear_frame_clock();
}

}  // namespace
}  // namespace orv::window
