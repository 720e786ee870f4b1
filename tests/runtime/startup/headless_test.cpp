/*
 * Drives the headless runner with fakes instead of a real player. FakeGame supplies the per-frame
 * callbacks for run_headless and records what each frame saw, while FakePlayer wraps it with a
 * boot step that can fail, for run_headless_game. The remaining tests cover the private save
 * folder and the game thread. Much of the state is process-wide, such as environment variables,
 * the frame clock, the output scale and the renderer flags, so tests set it before a run and
 * several put it back afterwards.
 */
#include "runtime/startup/headless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/object/unimplemented.h"
#include "runtime/render/gpu/limits.h"
#include "runtime/render/output_scale.h"
#include "runtime/startup/game_folder.h"
#include "runtime/startup/game_thread.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/scoped_env.h"
#include "support/text_pattern.h"
#include "runtime/builtins/harness.h"

namespace orv::startup {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// A game that records what each frame saw and asks to exit at a chosen frame.
struct FakeGame {
  double rate = 30;
  // Frame numbers here count from zero, so a value of 7 makes the eighth call ask for the exit.
  std::optional<std::uint32_t> exit_at;
  std::optional<std::uint32_t> slow_at;  // this frame takes 60 ms
  std::int32_t code = 0;
  // Gets one entry per frame, so its size doubles as the frame counter: while frame k runs, after
  // the push, the size is k + 1.
  std::vector<double> clock_ms;
  std::vector<std::uint32_t> fed;
  std::string err;
  std::string out;

  // The callbacks capture this object by pointer, so it must stay alive and in place for as long
  // as the returned game is in use.
  HeadlessGame game() {
    HeadlessGame g;
    g.run_frame = [this] {
      clock_ms.push_back(builtins::frame_clock().ms);
      if (slow_at && clock_ms.size() == *slow_at + 1) std::this_thread::sleep_for(std::chrono::milliseconds(60));
      return exit_at && clock_ms.size() == *exit_at + 1;
    };
    g.frame_rate = [this] { return rate; };
    g.exit_code = [this] { return code; };
    g.feed_input = [this](std::uint32_t k) { fed.push_back(k); };
    g.write_err = [this](std::string_view s) { err += s; };
    g.write_out = [this](std::string_view s) { out += s; };
    return g;
  }
};

TEST(VirtualClock, RateAboveOneElseOne) {
  // Rates of one or less, and NaN, fall back to one frame per second, which keeps the frame time
  // finite and positive.
  const struct {
    double rate;
    double want;
  } cases[] = {{30, 30}, {24, 24}, {1.5, 1.5}, {1, 1}, {0.5, 1}, {0, 1}, {-30, 1},
               {std::numeric_limits<double>::quiet_NaN(), 1}};
  for (const auto& c : cases) EXPECT_EQ(virtual_frame_rate(c.rate), c.want) << c.rate;
  EXPECT_EQ(virtual_frame_ms(0, 30), 0);
  EXPECT_EQ(virtual_frame_ms(3, 30), 100);
  EXPECT_EQ(virtual_frame_ms(7, 1), 7000);
}

TEST(HeadlessLines, Texts) {
  // Milliseconds are rounded to the nearest whole number, 61.6 to 62.
  EXPECT_EQ(slow_frame_line(3, 61.6), "[frame] 3: 62 ms\n");
  EXPECT_EQ(exit_request_line(-4, 7), "the game asked to exit (code -4) at frame 7\n");
  EXPECT_EQ(ran_frames_line(0, 12, 3, 4), "ran 0 frames; 12 live objects after collecting 3 objects and 4 strings\n");
  // p50 and p95 at floor(0.5 (m-1)) and floor(0.95 (m-1)) of the sorted list.
  EXPECT_EQ(game_frames_line({4, 1, 3, 2}), "[bench] 4 game frames: mean 2.50 ms, p50 2.00, p95 3.00, max 4.00\n");
  // The double nearest to 1.005 lies slightly below it, so two decimals give 1.00.
  EXPECT_EQ(game_frames_line({1.005}), "[bench] 1 game frames: mean 1.00 ms, p50 1.00, p95 1.00, max 1.00\n");
  EXPECT_EQ(game_frames_line({}), "");
}

class HeadlessDriver : public builtins::testing::BuiltinsTest {};

TEST_F(HeadlessDriver, FramesSeeTheVirtualClockAndEndWithTheReport) {
  for (double rate : {30.0, 24.0, 0.5}) {
    FakeGame fake;
    fake.rate = rate;
    EXPECT_EQ(run_headless(4, fake.game(), {}), 0);
    const double r = virtual_frame_rate(rate);
    ASSERT_EQ(fake.clock_ms.size(), 4u);
    // The comparison is exact, so the runner's arithmetic must give the same double as k * 1000.0
    // / r. Adding up a rounded frame time instead could drift away from it.
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(fake.clock_ms[k], k * 1000.0 / r) << rate << " " << k;
    EXPECT_EQ(fake.fed, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(fake.err.starts_with("ran 4 frames; ")) << fake.err;
    EXPECT_TRUE(fake.err.ends_with(" strings\n")) << fake.err;
    EXPECT_EQ(fake.out, "");
  }
  // The clock stays at the last frame's time.
  EXPECT_EQ(builtins::frame_clock().set, true);
  // The last rate, 0.5, is raised to 1, so frame 3 of 4 stands at 3000 ms.
  EXPECT_EQ(builtins::frame_clock().ms, 3000);
}

TEST_F(HeadlessDriver, BenchmarkDrawingsFromTheWarmUpFrameOn) {
  for (const bool interp : {true, false}) {
    FakeGame fake;
    HeadlessGame g = fake.game();
    std::vector<std::string> calls;  // in order: snapshots "s", frames "f", drawings "d<fraction>"
    // Keeps the original callback, so the wrapper below can note the call and still let the fake
    // record its frame.
    const auto run_frame = g.run_frame;
    g.run_frame = [&calls, run_frame] {
      calls.push_back("f");
      return run_frame();
    };
    g.tick_snapshot = [&calls] { calls.push_back("s"); };
    g.draw_stage = [&calls](bool interpolate, double fraction) {
      // The text is cut, not rounded, to four characters: two thirds prints as 0.666667 and
      // becomes 0.66.
      calls.push_back((interpolate ? "d" : "n") + std::to_string(fraction).substr(0, 4));
    };
    HeadlessSwitches sw;
    // With 12 frames, drawing starts at frame 10, so frames 10 and 11 make three drawings each,
    // the six in the expected line.
    sw.bench_from = 10;
    sw.bench_draws = 3;
    sw.interp = interp;
    EXPECT_EQ(run_headless(12, g, sw), 0);
    const std::vector<std::string> tail(calls.end() - (interp ? 10 : 8), calls.end());
    // When interpolating, a snapshot precedes the frame and the drawings step through thirds up to
    // 1. Otherwise there is no snapshot and each drawing uses the full fraction.
    const std::vector<std::string> want =
        interp ? std::vector<std::string>{"s", "f", "d0.33", "d0.66", "d1.00", "s", "f", "d0.33", "d0.66", "d1.00"}
               : std::vector<std::string>{"f", "n1.00", "n1.00", "n1.00", "f", "n1.00", "n1.00", "n1.00"};
    EXPECT_EQ(tail, want);
    EXPECT_EQ(calls.size(), want.size() + 10);  // frames 0 to 9 only step
    // Timings differ from run to run, so the line is matched by its shape and not by its numbers.
    EXPECT_TRUE(test::matches_digits_pattern(fake.err.substr(0, fake.err.find('\n') + 1),
                                       "[bench] 6 drawings, #.# ms per drawing\n"))
        << fake.err;
    EXPECT_NE(fake.err.find("[bench] 2 game frames: mean "), std::string::npos) << fake.err;
  }
}

TEST_F(HeadlessDriver, NoFramesStillReports) {
  FakeGame fake;
  EXPECT_EQ(run_headless(0, fake.game(), {}), 0);
  EXPECT_TRUE(fake.clock_ms.empty());
  EXPECT_TRUE(fake.err.starts_with("ran 0 frames; ")) << fake.err;
}

TEST_F(HeadlessDriver, ExitRequestEndsAtOnceWithTheGameCode) {
  FakeGame fake;
  fake.exit_at = 7;
  fake.code = 3;
  // The frame that asks to exit still counts, so frames 0 to 7 make eight calls. The game's own
  // code is returned, and the exit line takes the place of the usual report.
  EXPECT_EQ(run_headless(300, fake.game(), {}), 3);
  EXPECT_EQ(fake.clock_ms.size(), 8u);
  EXPECT_EQ(fake.err, "the game asked to exit (code 3) at frame 7\n");
}

// A readable SWDM_HEADLESS_GPU marks the GPU renderer in use, texture side 16384, before the
// first frame; any other value is unset and says nothing.
TEST_F(HeadlessDriver, HeadlessGpuValuesBeforeTheFirstFrame) {
  const struct Case {
    const char* value;  // null: unset
    bool gpu;
  } cases[] = {{"640x360", true}, {"640X360", false}, {"640x", false}, {"abc", false}, {nullptr, false}};
  for (const Case& c : cases) {
    // Both values are global, so every case starts from the same known state.
    render::gpu::gpu_renderer_in_use.store(false);
    render::gpu::gpu_texture_limit.store(8192);
    const ScopedEnv env("SWDM_HEADLESS_GPU", c.value ? std::optional<std::string>(c.value) : std::nullopt);
    FakeGame fake;
    HeadlessGame g = fake.game();
    // Starts as the opposite of the expected value, so the check fails if no frame ever samples
    // the flag.
    bool in_use = !c.gpu;
    std::int32_t limit = 0;
    g.run_frame = [&] {
      // A limit of zero means nothing has been sampled yet. Only the first frame reads the
      // globals, which shows they were set before it ran.
      if (limit == 0) {
        in_use = render::gpu::gpu_renderer_in_use.load();
        limit = render::gpu::gpu_texture_limit.load();
      }
      return false;
    };
    HeadlessSwitches sw;  // as headless_switches reads it, without opening the frame log
    sw.gpu_size = switches::pair(startup::Switch::HeadlessGpu);
    EXPECT_EQ(run_headless(2, g, sw), 0);
    EXPECT_EQ(in_use, c.gpu) << (c.value ? c.value : "unset");
    EXPECT_EQ(limit, c.gpu ? 16384 : 8192) << (c.value ? c.value : "unset");
    EXPECT_TRUE(fake.err.starts_with("ran 2 frames; ")) << fake.err;
  }
  // Puts the globals back so later tests do not see a GPU renderer in use.
  render::gpu::gpu_renderer_in_use.store(false);
  render::gpu::gpu_texture_limit.store(8192);
}

TEST_F(HeadlessDriver, SwitchLines) {
  std::FILE* log_file = std::tmpfile();
  ASSERT_NE(log_file, nullptr);
  // The log writes to a temporary stream that the test keeps a handle to and reads back after the
  // run.
  switches::FrameLog log(log_file);
  FakeGame fake;
  fake.slow_at = 1;
  HeadlessSwitches sw;
  sw.slow_frames = true;
  sw.profile_from = 1;
  sw.frame_log = &log;
  sw.alloc_stats = true;
  EXPECT_EQ(run_headless(3, fake.game(), sw), 0);
  // Frame 1 took 60 ms: the slow line, and the only measured frame.
  EXPECT_TRUE(test::matches_digits_pattern(fake.err,
                                           "[frame] 1: # ms\n"
                                           "[bench] 1 game frames: mean #.# ms, p50 #.#, p95 #.#, max #.#\n"
                                           "[region] # slabs of 2048 KiB taken, # free\n"
                                           "ran 3 frames; # live objects after collecting # objects and # strings\n"))
      << fake.err;
  EXPECT_EQ(fake.err.find("[frame] 0"), std::string::npos);
  // std::stod stops at the space before the unit, so this yields the bare number. The sleep lasts
  // at least 60 ms, which sets the lower bound but no upper one.
  const double slow_ms = std::stod(fake.err.substr(std::string_view("[frame] 1: ").size()));
  EXPECT_GE(slow_ms, 60);

  // A stream that was written to must be flushed or repositioned before it is read, and reading
  // has to begin at the start.
  std::fflush(log_file);
  std::rewind(log_file);
  char buf[256] = {};
  // One byte less than the buffer is read, so the zeroed last byte still ends the text when it is
  // printed on failure.
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, log_file);
  std::fclose(log_file);
  EXPECT_TRUE(test::matches_digits_pattern(std::string_view(buf, n), "0 #.# 0.000\n1 #.# 0.000\n2 #.# 0.000\n"))
      << buf;
  EXPECT_EQ(frame_log_line(12, 1.23456, 0.5), "12 1.235 0.500\n");
}

TEST(HeadlessSaves, LeftoverFolderIsRemovedAndLocalStoreExported) {
  test::TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  // Starts with the variable unset, since the call below is expected to set it for the whole
  // process.
  ScopedEnv save("SWDM_SAVE_DIR", std::nullopt);
  // The folder name contains only the process id, so a previous process with the same id could
  // have left one behind. The test plants exactly that, with a stale save in it.
  const fs::path expected = tmp.path() / ("swdm-headless-" + std::to_string(platform::process_id()));
  fs::create_directories(expected / "Local Store");
  std::ofstream(expected / "Local Store" / "stale.sav") << "old";

  auto folder = isolate_headless_saves();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, expected);
  // Made anew, empty and private.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(expected)));
  EXPECT_TRUE(fs::is_empty(expected));
  EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_NE(std::getenv("SWDM_SAVE_DIR"), nullptr);
  EXPECT_EQ(fs::path(std::getenv("SWDM_SAVE_DIR")), expected / "Local Store");
  // The function leaves its folder in place; removing it is up to the caller.
  fs::remove_all(expected);
}

TEST(HeadlessSaves, ALeftoverLinkIsRemovedNotFollowed) {
  test::TempDir tmp, elsewhere;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  ScopedEnv save("SWDM_SAVE_DIR", std::nullopt);
  std::ofstream(elsewhere.path() / "keep.txt") << "mine";
  const fs::path name = tmp.path() / ("swdm-headless-" + std::to_string(platform::process_id()));
  fs::create_directory_symlink(elsewhere.path(), name);

  auto folder = isolate_headless_saves();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(name)));
  // Had the link been followed during removal, this file would be gone.
  EXPECT_TRUE(fs::exists(elsewhere.path() / "keep.txt"));
  fs::remove_all(name);
}

TEST(HeadlessSaves, APrivateFolderIsNeverOneThatAlreadyExists) {
  test::TempDir tmp, elsewhere;
  // The message ends with the system's own text for an existing file, so all four names must fail
  // for that reason and no other.
  const std::string exists = ": " + std::make_error_code(std::errc::file_exists).message();
  // A link planted under the name, to a folder or to nothing yet, a folder and a file.
  fs::create_directory_symlink(elsewhere.path(), tmp.path() / "link");
  fs::create_symlink(elsewhere.path() / "later", tmp.path() / "dangling");
  fs::create_directory(tmp.path() / "folder");
  std::ofstream(tmp.path() / "file") << "x";
  for (const char* name : {"link", "dangling", "folder", "file"}) {
    const fs::path p = tmp.path() / name;
    EXPECT_EQ(create_private_folder(p).error(), "could not create the headless save folder " + p.string() + exists);
  }
  // The dangling link must not cause its target to be created.
  EXPECT_FALSE(fs::exists(elsewhere.path() / "later"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  const fs::path fresh = tmp.path() / "fresh";
  ASSERT_TRUE(create_private_folder(fresh).has_value());
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(fresh)));
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  // A missing parent is an error; parents are not created along the way.
  EXPECT_FALSE(create_private_folder(tmp.path() / "none" / "x").has_value());
}

// A player whose boot and input can fail, and whose game writes into the save folder.
struct FakePlayer {
  std::vector<std::string> unimplemented;  // noted by the boot
  std::optional<std::string> boot_error;
  std::optional<std::string> input_error;
  FakeGame fake;
  int boots = 0;
  std::optional<fs::path> save_dir_seen;
  std::vector<std::pair<fs::path, double>> screenshots;
  render::OutputScale output_at_boot;

  HeadlessPlayer player() {
    HeadlessPlayer p;
    p.boot = [this](PreparedGame&) -> std::expected<void, std::string> {
      ++boots;
      // Taken during the boot, so a test can tell that the scale was already set by then.
      output_at_boot = render::output_settings();
      for (const std::string& api : unimplemented) object::note_not_implemented(api);
      // Creates the folder the way a game that saves would, and does so before a boot error is
      // returned, so cleanup after a failed boot has something to remove. An empty value is
      // recorded but creates nothing.
      if (const char* dir = std::getenv("SWDM_SAVE_DIR")) {
        save_dir_seen = dir;
        if (*dir != '\0') fs::create_directories(*save_dir_seen);
      }
      if (boot_error) return std::unexpected(*boot_error);
      return {};
    };
    p.make_game = [this](const StartOptions&) -> std::expected<HeadlessGame, std::string> {
      if (input_error) return std::unexpected(*input_error);
      return fake.game();
    };
    p.dump_tree = [] { return std::string("null [flash.display::Stage] stage at (0, 0)\n"); };
    p.screenshot = [this](const fs::path& file, double scale) { screenshots.emplace_back(file, scale); };
    // Default switches keep the run independent of switches set in the environment.
    p.switches = [] { return HeadlessSwitches{}; };
    return p;
  }
};

class HeadlessGameRun : public builtins::testing::BuiltinsTest {
 protected:
  // Runs the player with both standard streams captured and returns the exit code; each call
  // replaces out_ and err_. Only the game's folder is created, not the SWF, because the fake boot
  // ignores the prepared game.
  int run(FakePlayer& fp, const StartOptions& options) {
    PreparedGame prepared;
    prepared.swf_path = tmp_.path() / "game" / "Main.swf";
    fs::create_directories(prepared.swf_path.parent_path());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = run_headless_game(options, prepared, fp.player());
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return code;
  }
  test::TempDir tmp_;
  // Must be declared after tmp_, whose path it reads. Members are destroyed in reverse order, so
  // this one goes before the folder it points to.
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
  std::string out_;
  std::string err_;
};

TEST_F(HeadlessGameRun, FailuresAndTheirCodes) {
  ScopedEnv save("SWDM_SAVE_DIR", std::nullopt);
  StartOptions options;
  options.frames = 2;
  FakePlayer bad_boot;
  bad_boot.boot_error = "the game has no scripts";
  // A failed boot gives code 1 and runs no frame, while unusable input gives code 2.
  EXPECT_EQ(run(bad_boot, options), 1);
  EXPECT_EQ(err_, "error: the game has no scripts\n");
  EXPECT_TRUE(bad_boot.fake.clock_ms.empty());
  ASSERT_TRUE(bad_boot.save_dir_seen);
  // The game sees the Local Store folder inside the run folder, so the parent is what must have
  // been removed, even after a failure.
  EXPECT_FALSE(fs::exists(bad_boot.save_dir_seen->parent_path()));

  FakePlayer bad_input;
  bad_input.input_error = "bad frame in x:move 1 2";
  EXPECT_EQ(run(bad_input, options), 2);
  EXPECT_EQ(err_, "error: bad frame in x:move 1 2\n");
}

TEST_F(HeadlessGameRun, RunRemovesItsSaveFolderAndDumpsOnRequest) {
  ScopedEnv save("SWDM_SAVE_DIR", std::nullopt);
  StartOptions options;
  options.frames = 3;
  options.dump_tree = true;
  FakePlayer fp;
  EXPECT_EQ(run(fp, options), 0);
  EXPECT_EQ(fp.fake.clock_ms.size(), 3u);
  EXPECT_EQ(out_, "null [flash.display::Stage] stage at (0, 0)\n");
  ASSERT_TRUE(fp.save_dir_seen);
  EXPECT_EQ(fp.save_dir_seen->filename(), "Local Store");
  EXPECT_FALSE(fs::exists(fp.save_dir_seen->parent_path()));
  EXPECT_EQ(game_folder(), fs::canonical(tmp_.path() / "game"));

  // Without --dump-tree nothing goes to the standard output; an exit request still dumps.
  options.dump_tree = false;
  FakePlayer quiet;
  EXPECT_EQ(run(quiet, options), 0);
  EXPECT_EQ(out_, "");
  options.dump_tree = true;
  FakePlayer leaving;
  leaving.fake.exit_at = 1;
  leaving.fake.code = 5;
  EXPECT_EQ(run(leaving, options), 5);
  EXPECT_EQ(out_, "null [flash.display::Stage] stage at (0, 0)\n");
}

TEST_F(HeadlessGameRun, OutputScaleBeforeTheBootAndTheScreenshotAtTheClampedScale) {
  ScopedEnv save("SWDM_SAVE_DIR", std::nullopt);
  const struct {
    double scale;
    bool exact;
    double want;
  } rows[] = {{20, true, 8}, {0.1, false, 0.25}, {1.5, true, 1.5}};
  for (const auto& r : rows) {
    StartOptions options;
    options.frames = 1;
    options.scale = r.scale;
    options.exact_scale = r.exact;
    options.screenshot = tmp_.path() / "shot.png";
    FakePlayer fp;
    EXPECT_EQ(run(fp, options), 0);
    EXPECT_EQ(fp.output_at_boot.scale, r.want);
    EXPECT_EQ(fp.output_at_boot.mode, r.exact ? render::OutputMode::exact : render::OutputMode::native);
    ASSERT_EQ(fp.screenshots.size(), 1u);
    EXPECT_EQ(fp.screenshots[0].first, tmp_.path() / "shot.png");
    EXPECT_EQ(fp.screenshots[0].second, r.want);
  }
  // No --screenshot, no screenshot.
  StartOptions options;
  options.frames = 1;
  FakePlayer fp;
  EXPECT_EQ(run(fp, options), 0);
  EXPECT_TRUE(fp.screenshots.empty());
  // The scale is global, so it is reset for the tests that follow.
  render::set_output_scale(false, 1.0);
}

TEST_F(HeadlessGameRun, CountsDistinctUnimplementedApis) {
  ScopedEnv save("SWDM_SAVE_DIR", std::nullopt);
  // The set of noted names is shared by the whole process; without clearing it, names from earlier
  // tests would be counted here.
  object::unimplemented_api_set().texts.clear();
  StartOptions options;
  options.frames = 1;
  FakePlayer none;
  EXPECT_EQ(run(none, options), 0);
  EXPECT_EQ(err_.find("unimplemented"), std::string::npos) << err_;

  FakePlayer some;
  // Three notes but two different names, so the line says 2.
  some.unimplemented = {"flash.foo::Bar.baz", "flash.foo::Bar.baz", "flash.foo::Bar.qux"};
  EXPECT_EQ(run(some, options), 0);
  EXPECT_TRUE(err_.ends_with("\n2 unimplemented API(s) were used\n")) << err_;
  object::unimplemented_api_set().texts.clear();
}

TEST_F(HeadlessGameRun, GivenSaveFolderIsKept) {
  const fs::path given = tmp_.path() / "saves";
  ScopedEnv save("SWDM_SAVE_DIR", given.string());
  FakePlayer fp;
  // The save folder was given from outside, so the run must neither replace the variable nor
  // delete the folder afterwards.
  EXPECT_EQ(run(fp, StartOptions{}), 0);
  EXPECT_EQ(fp.save_dir_seen, given);
  EXPECT_TRUE(fs::exists(given));
  EXPECT_EQ(std::getenv("SWDM_SAVE_DIR"), given.string());

  // An empty value is a given folder too: no run folder is made or removed.
  ScopedEnv empty("SWDM_SAVE_DIR", "");
  FakePlayer fe;
  EXPECT_EQ(run(fe, StartOptions{}), 0);
  EXPECT_EQ(fe.save_dir_seen, fs::path());
  for (const auto& e : fs::directory_iterator(tmp_.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("swdm-headless-")) << e.path();
  }
}

TEST(GameThread, RunsOnABigNamedStack) {
  std::string name;
  auto r = run_on_game_thread([&] {
    // The name has to be read inside the callable, where the current thread is the one under test.
    name = platform::current_thread_name();
    // Deeper than a main thread's 8 MiB would allow.
    volatile char big[16 << 20];
    big[0] = 1;
    big[sizeof big - 1] = 2;
    return big[0] + big[sizeof big - 1] + 40;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 43);
  EXPECT_EQ(name, "game");
}

}  // namespace
}  // namespace orv::startup
