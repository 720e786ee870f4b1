// The window shell and the CPU-frame display on a real GL context, each test on an Xvfb display
// of its own with Mesa's software renderer.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <thread>

#include "abi/translate_progress.h"
#include "platform/gl_context.h"
#include "platform/window_shell.h"
#include "runtime/render/gpu/gl_backend.h"
#include "runtime/render/gpu/programs.h"
#include "runtime/window/display_programs.h"
#include "runtime/startup/input_script_slot.h"
#include "runtime/startup/translator.h"
#include "runtime/startup/windowed.h"
#include "runtime/window/loop_host.h"
#include "runtime/window/quiet_loop_host.h"
#include "runtime/window/startup.h"
#include "support/paths.h"
#include "swf/swf_file.h"
#include "swf/tag_records.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace orv::window {
namespace {

// GoogleTest builds a new fixture object for each test, which is what gives each one its own X
// server. A fatal failure in SetUp keeps the test body from running without a display.
struct OnXvfb : ::testing::Test {
  test::Xvfb x;
  void SetUp() override {
    ASSERT_FALSE(x.display().empty()) << x.error();
    // The display has to be in the environment before a test opens its window, because that is
    // where the X client library looks for it.
    x.export_to_this_process();
  }
};

// Returns null after recording the failure, since an ASSERT cannot be used in a function that
// returns a value. Callers therefore check the pointer before using it.
std::unique_ptr<platform::WindowShell> open_shell(std::int32_t w, std::int32_t h) {
  platform::ShellConfig config;
  config.title = kWindowTitle;
  config.width = w;
  config.height = h;
  config.swap_interval = 0;
  auto shell = platform::open_window_shell(config);
  EXPECT_TRUE(shell) << (shell ? "" : shell.error());
  return shell ? std::move(*shell) : nullptr;
}

// The context the chain settles on, and the display program made on it.
void expect_context(int major, int minor, bool core) {
  auto shell = open_shell(64, 64);
  ASSERT_TRUE(shell);
  const platform::GlContextKind kind = shell->context_kind();
  EXPECT_EQ(kind.core, core);
  // A driver asked for 3.3 may hand out a newer compatible version, so 4.5 passes as well. The
  // overridden versions below must match exactly.
  if (major == 3 && minor == 3) {
    EXPECT_TRUE(kind.major > 3 || (kind.major == 3 && kind.minor >= 3)) << kind.major << "." << kind.minor;
  } else {
    EXPECT_EQ(kind.major, major);
    EXPECT_EQ(kind.minor, minor);
  }
  const auto glsl =
      render::gpu::glsl_support(platform::gl::gl_string(platform::gl::GlString::ShadingLanguage));
  // Compiling needs the shell's context to be current. drawing is declared after shell and so is
  // destroyed first, while the context still exists.
  auto drawing = make_window_drawing(glsl);
  EXPECT_TRUE(drawing) << (drawing ? "" : drawing.error());
}

TEST_F(OnXvfb, TheDriverGivesA33CoreContext) { expect_context(3, 3, true); }

TEST_F(OnXvfb, A31DriverGivesThe31CoreContext) {
  // Mesa reads the override when the context is made, so it is set before the shell opens.
  test::ScopedEnv env("MESA_GL_VERSION_OVERRIDE", "3.1");
  expect_context(3, 1, true);
}

TEST_F(OnXvfb, A21DriverGivesThe21Context) {
  test::ScopedEnv env("MESA_GL_VERSION_OVERRIDE", "2.1");
  expect_context(2, 1, false);
}

TEST_F(OnXvfb, TheDisplayProgramShowsThePictureExactly) {
  auto shell = open_shell(64, 32);
  ASSERT_TRUE(shell);
  const platform::SurfaceSize size = shell->drawable_size();
  // The checks below compare pixel by pixel, so the drawable must have exactly the picture's size;
  // any scaling would blur or shift the quadrant edges.
  ASSERT_EQ(size, (platform::SurfaceSize{64, 32}));
  auto drawing = make_window_drawing(
      render::gpu::glsl_support(platform::gl::gl_string(platform::gl::GlString::ShadingLanguage)));
  ASSERT_TRUE(drawing) << drawing.error();

  // Quadrants, top left first in reading order; alpha is ignored by the display.
  constexpr std::array<std::uint32_t, 4> kQuadrant = {0xFF102030u, 0x80405060u, 0xFF708090u, 0xFFA0B0C0u};
  CpuPicture picture{{}, 64, 32};
  for (std::int32_t y = 0; y < 32; ++y) {
    // The lower half adds 2 and the right half adds 1 to the index: pixel (40, 20) takes entry 3,
    // 0xFFA0B0C0.
    for (std::int32_t x = 0; x < 64; ++x) picture.pixels.push_back(kQuadrant[(y >= 16 ? 2 : 0) + (x >= 32 ? 1 : 0)]);
  }
  show_cpu_picture(*drawing, picture);
  draw_display(*drawing, size);
  // Read after the draw and before any buffer swap, since a swap leaves the back buffer's contents
  // undefined.
  const std::vector<std::uint8_t> back = platform::gl::read_back_buffer(64, 32);
  for (std::int32_t y = 0; y < 32; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      const std::uint32_t want = kQuadrant[(y >= 16 ? 2 : 0) + (x >= 32 ? 1 : 0)];
      // Read-back rows come bottom first.
      const std::size_t at = (static_cast<std::size_t>(31 - y) * 64 + x) * 4;
      // For the top left pixel the offset is 31 x 64 x 4 = 7936, where the bytes must be 0x10,
      // 0x20, 0x30 and 255.
      ASSERT_EQ(back[at + 0], (want >> 16) & 0xFF) << x << "," << y;
      ASSERT_EQ(back[at + 1], (want >> 8) & 0xFF) << x << "," << y;
      ASSERT_EQ(back[at + 2], want & 0xFF) << x << "," << y;
      ASSERT_EQ(back[at + 3], 255) << x << "," << y;
    }
  }
}

TEST_F(OnXvfb, TheDrawnCursorBlendsItsPictureOverTheFrameAtThePointer) {
  auto shell = open_shell(64, 32);
  ASSERT_TRUE(shell);
  const platform::SurfaceSize size = shell->drawable_size();
  ASSERT_EQ(size, (platform::SurfaceSize{64, 32}));
  auto drawing = make_window_drawing(
      render::gpu::glsl_support(platform::gl::gl_string(platform::gl::GlString::ShadingLanguage)));
  ASSERT_TRUE(drawing) << drawing.error();

  constexpr std::uint32_t kFrame = 0xFF204060u;
  // One opaque colour everywhere, so the expected blend depends only on which cursor quadrant
  // covers a pixel.
  show_cpu_picture(*drawing, CpuPicture{render::Picture(64 * 32, kFrame), 64, 32});
  // An 8 x 8 premultiplied picture in quadrants: opaque, half red, clear, a quarter white.
  constexpr std::array<std::uint32_t, 4> kQuadrant = {0xFF10E030u, 0x80400000u, 0x00000000u, 0x40404040u};
  CursorImage image{{}, 2, 3, 8, 8};
  for (std::int32_t y = 0; y < 8; ++y) {
    // The same indexing as a reading-order quadrant table, split at 4: pixel (5, 1) takes entry 1,
    // the half-transparent red.
    for (std::int32_t x = 0; x < 8; ++x) image.pixels.push_back(kQuadrant[(y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0)]);
  }
  show_cursor_picture(*drawing, image);
  // The frame goes down first because the cursor is blended with what is already in the back
  // buffer; drawn the other way round, the frame would cover it.
  draw_display(*drawing, size);
  render::gpu::GameCursorView view;
  view.pointer_x = 20;
  view.pointer_y = 10;
  view.width = 8;
  view.height = 8;
  view.hot_x = 2;
  view.hot_y = 3;
  view.window_width = 64;
  view.window_height = 32;
  render::gpu::draw_game_cursor({drawing->quad, drawing->cursor.program, drawing->cursor.texture,
                                 drawing->cursor.sampler, drawing->cursor_rect},
                                view);
  const std::vector<std::uint8_t> back = platform::gl::read_back_buffer(64, 32);
  // The picture's corner at the pointer less the hot spot: (18, 7).
  for (std::int32_t y = 0; y < 32; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      const bool inside = x >= 18 && x < 26 && y >= 7 && y < 15;
      // The quadrants split 4 pixels in from the corner, at x = 22 and y = 11. Outside the cursor
      // the source is 0, fully clear, so the same formula expects the plain frame there.
      const std::uint32_t src = inside ? kQuadrant[(y >= 11 ? 2 : 0) + (x >= 22 ? 1 : 0)] : 0;
      const std::size_t at = (static_cast<std::size_t>(31 - y) * 64 + x) * 4;
      for (const int shift : {16, 8, 0}) {
        // Premultiplied over: source + destination x (255 - alpha) / 255.
        const double want = ((src >> shift) & 0xFF) + ((kFrame >> shift) & 0xFF) * (255.0 - (src >> 24)) / 255.0;
        // Turns the shift into the byte's place in RGBA: 16 gives 0 for red, 8 gives 1 for green
        // and 0 gives 2 for blue.
        const int got = back[at + static_cast<std::size_t>(2 - shift / 8)];
        // Within one step, to allow for the renderer's rounding. Under the half red quadrant, red
        // is 64 + 32 x 127 / 255 = 79.9 and green is 0 + 64 x 127 / 255 = 31.9.
        ASSERT_NEAR(got, want, 1.0) << x << "," << y << " channel " << shift;
      }
    }
  }
}

// The loop's host for a game that never asks to exit; the first picture wanted closes the window.
struct WindowHost final : test::QuietLoopHost {
  // Points to a list owned by the test, which can still be read once the run has finished with the
  // host.
  std::vector<std::pair<std::int32_t, std::int32_t>>* renders;
  explicit WindowHost(std::vector<std::pair<std::int32_t, std::int32_t>>* r) : renders(r) {}
  double now() override { return platform::system_time_seconds(); }
  // The qualification is needed: inside the class the plain name finds this member, which would
  // call itself without end.
  void wait_for_input(GameLink& link, double seconds) override { window::wait_for_input(link, seconds); }
  bool run_frame() override { return false; }
  render::Picture render(std::int32_t w, std::int32_t h) override {
    // Tested before the size is added, so the close is requested at the first picture and not
    // again if another is drawn before it is handled.
    if (renders->empty()) platform::post_window_close_request();
    renders->emplace_back(w, h);
    return render::Picture(static_cast<std::size_t>(w) * h, 0xFF3366CCu);
  }
  double frame_rate() override { return 30; }
  std::int32_t exit_code() override { return 9; }
  std::pair<double, double> stage_size() override { return {800, 450}; }
};

TEST_F(OnXvfb, AWindowCloseEndsTheRunWithTheGamesCodeAndSavesTheSize) {
  test::TempDir saves;
  // Names a folder inside the temporary one. The window's size is expected in a file beside that
  // folder, not in it.
  test::ScopedEnv save_dir("SWDM_SAVE_DIR", (saves.path() / "Local Store").string());
  std::vector<std::pair<std::int32_t, std::int32_t>> renders;
  WindowGame game;
  game.boot = [] { return std::expected<void, std::string>(); };
  game.make_host = [&renders] { return std::make_unique<WindowHost>(&renders); };
  // The 9 comes from the host's exit_code(), which shows that the game's code is passed through
  // and not replaced by a plain success.
  EXPECT_EQ(run_window({320, 200, false, false}, std::move(game)), 9);
  // The first Resize carried the drawable size, so the first picture was drawn at it.
  ASSERT_FALSE(renders.empty());
  EXPECT_EQ(renders[0], (std::pair<std::int32_t, std::int32_t>{320, 200}));
  std::ifstream in(saves.path() / "window");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "320x200\n");
}

TEST_F(OnXvfb, AFailedBootPrintsItsErrorAndTheWindowClosesByItself) {
  test::TempDir saves;
  test::ScopedEnv save_dir("SWDM_SAVE_DIR", (saves.path() / "Local Store").string());
  WindowGame game;
  game.boot = [] { return std::expected<void, std::string>(std::unexpect, "boom"); };
  // There is no host to give after a failed boot, so the run has to end without relying on one.
  game.make_host = [] { return std::unique_ptr<GameLoopHost>(); };
  testing::internal::CaptureStderr();
  // Nothing in this test asks the window to close, so returning at all shows that the failed boot
  // closes it.
  EXPECT_EQ(run_window({320, 200, false, false}, std::move(game)), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("error: boom\n"), std::string::npos);
}

// A compiled fixture translated here; it lives as long as the process, as a launched game does.
startup::PreparedGame& prepared_fixture(const std::string& name) {
  std::ifstream in(test::fixture_dir() / "as3" / name / "Main.swf", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto* game = new startup::PreparedGame();
  auto file = swf::read_swf(bytes);
  EXPECT_TRUE(file);
  // The failure is already recorded by the EXPECT; returning the still empty game avoids reading
  // tags from a file that was not parsed.
  if (!file) return *game;
  for (const swf::Tag& tag : file->tags) {
    if (tag.code != swf::tag_code::do_abc && tag.code != swf::tag_code::do_abc_plain) continue;
    // assign replaces what was there, so if a file had several bytecode blocks, the last one
    // parsed would be kept.
    if (auto block = swf::parse_do_abc(tag.code, file->tag_data(tag))) game->abc.assign(block->abc.begin(), block->abc.end());
  }
  // Moved only after the loop, which reads the tags and their data out of file.
  game->swf = std::move(*file);
  abi::TranslateProgress progress;
  auto module = startup::default_translator()(game->abc, 1, progress);
  EXPECT_TRUE(module);
  if (module) game->module = std::move(*module);
  game->document_class = "Main";
  return *game;
}

// The real host, with the Player's input and the renders recorded; the second picture (the
// first after a game frame) closes the window.
struct RecordingHost final : GameLoopHost {
  // Calls are passed on to this host, so the game behaves as in a real run while the input and
  // render sizes are noted on the way.
  std::unique_ptr<GameLoopHost> real = real_loop_host();
  std::vector<flash::InputEvent>* delivered;
  std::vector<std::pair<std::int32_t, std::int32_t>>* renders;
  RecordingHost(std::vector<flash::InputEvent>* d, std::vector<std::pair<std::int32_t, std::int32_t>>* r)
      : delivered(d), renders(r) {}
  double now() override { return real->now(); }
  void wait_for_input(GameLink& link, double seconds) override { real->wait_for_input(link, seconds); }
  // The other hosts in these tests leave this to the base class; it is forwarded here so that the
  // real host's own waiting is used.
  void wait_until(double t) override { real->wait_until(t); }
  bool run_frame() override { return real->run_frame(); }
  render::Picture render(std::int32_t w, std::int32_t h) override {
    renders->emplace_back(w, h);
    // Tested after the size is added and for equality, so a third render does not post another
    // request.
    if (renders->size() == 2) platform::post_window_close_request();
    return real->render(w, h);
  }
  double frame_rate() override { return real->frame_rate(); }
  std::int32_t exit_code() override { return real->exit_code(); }
  void deliver_input(const flash::InputEvent& e) override {
    delivered->push_back(e);
    real->deliver_input(e);
  }
  void focus(bool active) override { real->focus(active); }
  void application_exiting() override { real->application_exiting(); }
  std::string display_state() override { return real->display_state(); }
  void set_display_state(const std::string& s) override { real->set_display_state(s); }
  void full_screen_options(bool full) override { real->full_screen_options(full); }
  std::pair<double, double> stage_size() override { return real->stage_size(); }
  std::optional<std::pair<double, double>> take_stage_size_request() override {
    return real->take_stage_size_request();
  }
  DrawCounts frame_draw_counts() override { return real->frame_draw_counts(); }
  void run_call(const startup::CallAction& call) override { real->run_call(call); }
};

TEST_F(OnXvfb, ABootedGameRunsInTheWindowUntilItIsClosed) {
  test::TempDir saves;
  test::ScopedEnv save_dir("SWDM_SAVE_DIR", (saves.path() / "Local Store").string());
  startup::PreparedGame& prepared = prepared_fixture("window_timer");
  const flash::InputEvent key = flash::key_event(true, 65, 'a');
  // The slot must be filled before the run. The key is due at frame 1, and the close is not
  // requested before the second picture, so the key is delivered first.
  startup::pending_input_script().fill({{1, key}});
  std::vector<flash::InputEvent> delivered;
  std::vector<std::pair<std::int32_t, std::int32_t>> renders;
  WindowGame game;
  game.boot = [&prepared] { return startup::game_thread_boot(prepared, startup::OutputSize{1920, 1200}); };
  // The host keeps pointers to both lists, so they are declared outside the run and read after it
  // has returned.
  game.make_host = [&] { return std::make_unique<RecordingHost>(&delivered, &renders); };
  testing::internal::CaptureStderr();
  const std::int32_t code = run_window({256, 144, false, false}, std::move(game));
  const std::string err = testing::internal::GetCapturedStderr();
  // The captured output is attached to the checks, because the capture would otherwise hide the
  // game's messages when one fails.
  EXPECT_EQ(code, 0) << err;
  EXPECT_NE(err.find("[trace] t "), std::string::npos) << err;
  EXPECT_NE(err.find("[trace] exiting\n"), std::string::npos) << err;
  // The real pointer of the X server may reach the game as well; the script's key comes once.
  std::erase_if(delivered, [](const flash::InputEvent& e) { return e.kind != flash::kInputKey; });
  EXPECT_EQ(delivered, (std::vector<flash::InputEvent>{key}));
  // The close is asked for at the second render and arrives through the event loop, so a busy
  // machine may render once more before it is handled.
  ASSERT_GE(renders.size(), 2u);
  EXPECT_EQ(renders[0], (std::pair<std::int32_t, std::int32_t>{256, 144}));
  // What nothing reads after the boot is released; the parsed SWF stays for the asset library.
  EXPECT_TRUE(prepared.abc.empty());
  EXPECT_TRUE(prepared.module.code.empty());
  EXPECT_FALSE(prepared.swf.tags.empty());
  std::ifstream in(saves.path() / "window");
  // The close saves the size the window was opened with, as nothing resized it during the run.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "256x144\n");
}

}  // namespace
}  // namespace orv::window
