// Windowed runs of the built program, each on an Xvfb display of its own, watched from outside
// through X11: the frame clock and the "exiting" event, the ways a run ends, the input script,
// the saved window size and the pixels on screen.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "swf/tag.h"
#include "support/compiled_fixture.h"
#include "support/game_output.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/x11_probe.h"
#include "support/xvfb.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Helpers and a fixture for running the program with chosen arguments and environment, then
// judging it by exit code, error output, the saved `window` file and grabbed pictures. Tests that
// only need the result call `run`, which blocks until the program has ended. Tests that must act
// on a live window call `start`, find the window with an `X11Probe`, ask it to close and only then
// collect the result. Output checks turn the error text into trace lines, and those into timer
// values.
constexpr const char* kTitle = "Shardwick: Duskmarch";

// The game's trace lines without their prefix, in order.
std::vector<std::string> trace_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    // The 8 is the length of `[trace] `, so `[trace] t 33` becomes `t 33`. Lines with other
    // prefixes, such as `[gpu] `, are dropped.
    if (line.starts_with("[trace] ")) lines.push_back(line.substr(8));
  }
  return lines;
}

// Keeps the numbers of the `t ` lines in order and skips other traces: `t 33`, `mark 7`, `t 100`
// gives 33 and 100.
std::vector<long> timer_values(const std::vector<std::string>& traces) {
  std::vector<long> times;
  for (const std::string& t : traces) {
    if (t.starts_with("t ")) times.push_back(std::stol(t.substr(2)));
  }
  return times;
}

// The search resumes one character after each match, so overlapping matches count too: `aa` is
// found twice in `aaa`.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// GoogleTest builds a new fixture for each test, so no display, install or saved size carries
// over. `saves` is initialised from `in` and must stay declared after it.
struct WindowRun : ::testing::Test {
  Xvfb x;
  Install in{orvantis_binary()};
  fs::path saves = in.cwd.path() / "saves";

  // A fatal failure here keeps the test body from running without a display.
  void SetUp() override { ASSERT_FALSE(x.display().empty()) << x.error(); }

  // Layers the environment: the display's variables, then the save directory, then four settings
  // reset so that the caller's shell can't influence a run. `more` is applied last, so a test's
  // `SWDM_QUIT_AFTER` replaces the reset value.
  std::map<std::string, std::optional<std::string>> env(std::map<std::string, std::optional<std::string>> more) {
    auto e = x.env();
    e["SWDM_SAVE_DIR"] = (saves / "Local Store").string();
    for (const char* name : {"SWDM_QUIT_AFTER", "SWDM_FRAME_CLOCK", "SWDM_GPU_RENDER", "SWDM_INTERP"}) e[name] = std::nullopt;
    for (auto& [k, v] : more) e[k] = v;
    return e;
  }
  RunResult run(const fs::path& swf, std::vector<std::string> args,
                std::map<std::string, std::optional<std::string>> more = {}) {
    args.insert(args.begin(), swf.string());
    return in.run(args, env(std::move(more)));
  }
  std::future<RunResult> start(const fs::path& swf, std::vector<std::string> args,
                               std::map<std::string, std::optional<std::string>> more = {}) {
    // `std::launch::async` is needed because a deferred call would not start the program until
    // `get()`, long after the probe had looked for its window. The arguments are copied because
    // the caller's temporaries are gone by then. The future's destructor waits for the run, so a
    // test left early by an `ASSERT` doesn't destroy the fixture under it.
    return std::async(std::launch::async, [this, swf, args, more] { return run(swf, args, more); });
  }
  // The file lies beside `Local Store`, not in it. A file that is missing reads as an empty
  // string, which fails the comparison without throwing.
  std::string saved_size() {
    std::ifstream file(saves / "window");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
};

TEST_F(WindowRun, TheTimerRunsUntilTheDeadlineAndExitingComesLast) {
  const RunResult r = run(fixture_swf("window_timer"), {"--window", "544x306"}, {{"SWDM_QUIT_AFTER", "2"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> traces = trace_lines(r.err);
  ASSERT_FALSE(traces.empty()) << r.err;
  EXPECT_EQ(traces.back(), "exiting");
  EXPECT_EQ(count_of(r.err, "[trace] exiting\n"), 1u);
  const std::vector<long> times = timer_values(traces);
  // Two values are the least that give a time span.
  ASSERT_GT(times.size(), 1u);
  // Frames keep to 30 a second, catch-up included. Frames run while the window is still being
  // made, before the deadline's clock starts, so the count over the run is not a fixed bound.
  const double span_s = static_cast<double>(times.back() - times.front()) / 1000.0;
  // The 5 is slack on top of the rate: a span of 2 seconds allows up to 65 timer values.
  EXPECT_LE(static_cast<double>(times.size()), span_s * 30 + 5) << span_s;
  EXPECT_LT(span_s, 3.5);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]) << i;
  EXPECT_EQ(saved_size(), "544x306\n");
  EXPECT_EQ(count_of(r.err, "[gpu] "), 1u) << r.err;
}

TEST_F(WindowRun, TheFrameClockGivesExactFrameTimes) {
  const RunResult r = run(fixture_swf("window_timer"), {"--window", "544x306"},
                          {{"SWDM_QUIT_AFTER", "1"}, {"SWDM_FRAME_CLOCK", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<long> times = timer_values(trace_lines(r.err));
  ASSERT_GE(times.size(), 3u) << r.err;
  // Integer division sets the expected times: 33, 66, 100, 133. Rounding is applied to the total
  // and not to each step, so it doesn't add up.
  for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], static_cast<long>((k + 1) * 1000 / 30)) << k;
}

TEST_F(WindowRun, TheGamesExitRequestAndAFailedBootEndTheRun) {
  const RunResult exit_request = run(fixture_swf("exit_request"), {}, {{"SWDM_QUIT_AFTER", "20"}});
  // A run ended by its deadline exits with 0, so the 3 shows that the game's own request ended
  // this one.
  EXPECT_EQ(exit_request.exit_code, 3) << exit_request.err;
  const RunResult ctor = run(fixture_swf("ctor_throws"), {}, {{"SWDM_QUIT_AFTER", "20"}});
  EXPECT_EQ(ctor.exit_code, 1);
  // One search for the three joined lines also checks their order and that nothing stands between
  // them.
  EXPECT_NE(game_err(ctor).find("[trace] constructing\n"
                                "uncaught exception during constructing the document class: Error: no stage for you\n"
                                "error: the document class constructor failed\n"),
            std::string::npos)
      << ctor.err;
}

TEST_F(WindowRun, AWindowManagerCloseEndsTheRunWithExiting) {
  auto run = start(fixture_swf("window_timer"), {"--window", "320x180"}, {{"SWDM_QUIT_AFTER", "30"}});
  X11Probe probe(x.display());
  ASSERT_TRUE(probe.connected());
  const unsigned long window = probe.find_window(kTitle, 20s);
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(probe.request_close(window));
  // The size is read only after `get()`, when the program has ended and can no longer be writing
  // it.
  const RunResult r = run.get();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "[trace] exiting\n"), 1u) << r.err;
  EXPECT_EQ(saved_size(), "320x180\n");
}

TEST_F(WindowRun, AFrameThatNeverReturnsIsLeftAfterFiveSeconds) {
  auto run = start(fixture_swf("frame_hang"), {"--window", "320x180"}, {{"SWDM_QUIT_AFTER", "30"}});
  X11Probe probe(x.display());
  const unsigned long window = probe.find_window(kTitle, 20s);
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(500ms);
  // Taken before the request, so the 7 second limit covers the whole shutdown: the five seconds of
  // waiting and two to spare.
  const auto closed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(probe.request_close(window));
  const RunResult r = run.get();
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 7s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "the game did not stop in time\n"), 1u) << r.err;
}

TEST_F(WindowRun, InputScriptStepsRunAtTheirFramesAndABadScriptMakesNoWindow) {
  const RunResult r = run(fixture_swf("window_timer"), {"--input", "3:call Main.mark 7"},
                          {{"SWDM_QUIT_AFTER", "1"}, {"SWDM_FRAME_CLOCK", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> traces = trace_lines(r.err);
  // Guards the `begin() + 4` below. Only the first four traces are compared, since the timer goes
  // on until the deadline.
  ASSERT_GE(traces.size(), 4u) << r.err;
  EXPECT_EQ(std::vector<std::string>(traces.begin(), traces.begin() + 4),
            (std::vector<std::string>{"t 33", "t 66", "mark 7", "t 100"}));

  // The good run may have saved a size. Removing it makes the last check speak for the bad run
  // alone.
  fs::remove(saves / "window");
  const RunResult bad = run(fixture_swf("window_timer"), {"--input", "3:bogus"}, {{"SWDM_QUIT_AFTER", "1"}});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("error: unknown input action in 3:bogus\n"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find("[gpu] "), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(saves / "window"));
}

TEST_F(WindowRun, WithoutADisplayTheRunEndsWithOneErrorLine) {
  const RunResult r = run(fixture_swf("window_timer"), {},
                          {{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt},
                           // Without it the Wayland library prints an error line of its own.
                           {"XDG_RUNTIME_DIR", in.user_cache.path().string()},
                           {"SWDM_QUIT_AFTER", "5"}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
  EXPECT_NE(r.err.find("error: could not start the video system: "), std::string::npos) << r.err;
}

// The window_timer code on a 544 x 306 stage of 0x3366CC with a red 136 x 76 rectangle at its top
// left, inside the top-left quarter.
std::string stage_with_rectangle() {
  namespace code = swf::tag_code;
  const auto fixture = compiled_fixture("window_timer");
  if (!fixture) return {};
  SwfWriter w = fixture->writer();
  // SWF coordinates are in twips, 20 to a pixel, so 544 pixels are 10880.
  w.x_max = 544 * 20;
  w.y_max = 306 * 20;
  const std::uint8_t rgb[3] = {0x33, 0x66, 0xCC};
  w.tag(code::set_background_color, rgb);
  // The shape's id is 1, which `place.character_id` names below. The definition has to precede the
  // placement.
  w.tag(code::define_shape3,
        define_shape_data(rect_shape(1, swf::Rect{0, 136 * 20, 0, 76 * 20}, solid_fill(0xFF, 0, 0))));
  fixture->copy_code(w);
  PlaceSpec place;
  place.character_id = 1;
  w.raw(tag_bytes(code::place_object2, place_object_data(code::place_object2, place)));
  w.raw(tag_bytes(code::show_frame, {})).raw(tag_bytes(code::end, {}));
  const auto bytes = w.bytes(SwfContainer::fws);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(WindowRun, TheStageIsShownLetterboxedByTheFit) {
  const fs::path swf = in.cwd.write("Stage.swf", stage_with_rectangle());
  auto run = start(swf, {"--window", "700x306"}, {{"SWDM_QUIT_AFTER", "30"}});
  X11Probe probe(x.display());
  const unsigned long window = probe.find_window(kTitle, 20s);
  ASSERT_NE(window, 0u);
  // The first frames may still be the black start-up texture.
  std::optional<WindowPicture> picture;
  const auto until = std::chrono::steady_clock::now() + 15s;
  // Polls until the centre pixel has the stage colour or the time is up; a grab may give no
  // picture. At the centre the stage is at (272, 153), clear of the red rectangle. On a timeout
  // the checks below report what was last seen.
  do {
    std::this_thread::sleep_for(100ms);
    picture = probe.grab(window);
  } while ((!picture || picture->width != 700 || picture->at(350, 153) != 0x3366CC) &&
           std::chrono::steady_clock::now() < until);
  probe.request_close(window);
  const RunResult r = run.get();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, 700);
  ASSERT_EQ(picture->height, 306);
  // 544 of 700 columns hold the stage: 78 black columns on each side.
  EXPECT_EQ(picture->at(0, 0), 0u);
  EXPECT_EQ(picture->at(699, 0), 0u);
  // These rows lie below the 76 pixel high rectangle, so each is plain background between the
  // bars. The stage covers columns 78 to 621, and the pairs 77/78 and 621/622 catch a shift of a
  // single column.
  for (int y : {100, 153, 305}) {
    EXPECT_EQ(picture->at(0, y), 0u) << y;
    EXPECT_EQ(picture->at(77, y), 0u) << y;
    EXPECT_EQ(picture->at(78, y), 0x3366CCu) << y;
    EXPECT_EQ(picture->at(350, y), 0x3366CCu) << y;
    EXPECT_EQ(picture->at(621, y), 0x3366CCu) << y;
    EXPECT_EQ(picture->at(622, y), 0u) << y;
    EXPECT_EQ(picture->at(699, y), 0u) << y;
  }
  // The rectangle at the stage's top left, the rest of its quarter the background.
  EXPECT_EQ(picture->at(78, 0), 0xFF0000u);
  // The rectangle's last pixel is (135, 75) on the stage. The next two checks step one pixel right
  // and one down, so scaling or smoothing at the edge would show.
  EXPECT_EQ(picture->at(78 + 135, 75), 0xFF0000u);
  EXPECT_EQ(picture->at(78 + 136, 75), 0x3366CCu);
  EXPECT_EQ(picture->at(78 + 135, 76), 0x3366CCu);
  // Stage pixel (271, 152) is the last one of the 272 x 153 top-left quarter.
  EXPECT_EQ(picture->at(78 + 271, 152), 0x3366CCu);
}

}  // namespace
}  // namespace orv::test
