#pragma once

// The windowed game loop on the game thread: one game frame per period at the Stage frame rate,
// with catch-up capped at four periods and a backlog dropped once a period of real time has gone
// into it; the input kinds that are not the Player's; the input script's timed actions; and the
// stage drawn on the CPU for the window: after each change, and with interpolation also between
// game frames, aimed at the screen refresh the window's DisplayTime reports predict; and the
// window statistics.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "runtime/flash/input_event.h"
#include "runtime/render/frame.h"
#include "runtime/startup/input_script.h"
#include "runtime/window/cursor_choice.h"
#include "runtime/window/display_timing.h"
#include "runtime/window/game_link.h"
#include "runtime/window/window_stats.h"

namespace orv::window {

// Everything the loop reaches outside itself: the wall clock and the sleep, the frame step, the
// CPU render, and the Player's state. The program wires in the real ones (real_loop_host); the
// timing tests use fakes.
class GameLoopHost {
 public:
  virtual ~GameLoopHost() = default;
  // The precise system time in seconds since 1970.
  virtual double now() = 0;
  virtual void wait_for_input(GameLink& link, double seconds) = 0;
  // Waits until the system time T, without waking for input: the start of a render placed
  // before a refresh. Nothing when T has passed.
  virtual void wait_until(double) {}
  // One frame step; whether the game asked to exit.
  virtual bool run_frame() = 0;
  virtual render::Picture render(std::int32_t width, std::int32_t height) = 0;

  virtual double frame_rate() = 0;
  // The Player's exit code (0 when the game set none).
  virtual std::int32_t exit_code() = 0;
  // Appends to the Player's input queue.
  virtual void deliver_input(const flash::InputEvent& e) = 0;
  // "activate" or "deactivate" to the display list, then to the application.
  virtual void focus(bool active) = 0;
  // "exiting" to the application.
  virtual void application_exiting() = 0;
  virtual std::string display_state() = 0;
  virtual void set_display_state(const std::string& state) = 0;
  // The game's own full-screen preference follows a toggle (the options panel, when built).
  virtual void full_screen_options(bool full_screen) = 0;
  // The stage size of the SWF header.
  virtual std::pair<double, double> stage_size() = 0;
  // Both Stage.stageWidth and stageHeight set since the last take.
  virtual std::optional<std::pair<double, double>> take_stage_size_request() = 0;
  // BitmapData.draw and applyFilter calls of the last frame step on this thread.
  struct DrawCounts {
    std::uint32_t draws = 0;
    std::uint32_t apply_filters = 0;
  };
  virtual DrawCounts frame_draw_counts() = 0;
  // A call step of the input script.
  virtual void run_call(const startup::CallAction& call) = 0;

  // Drawing between ticks: the next tick and the stage's snapshot before a game frame; the
  // fraction and the renderer's interpolating flag for a render; whether the render blended.
  virtual void take_tick_snapshot() {}
  virtual void set_render_fraction(double) {}
  virtual void set_render_interpolation(bool) {}
  virtual void clear_frame_interpolated() {}
  virtual bool frame_interpolated() { return false; }

  // The cursor the game wants at system time NOW, with a new picture when SOURCE changed; the
  // arrow where there is no Player.
  virtual CursorChoice choose_cursor(CursorSource&, double) { return {}; }
};

struct GameLoopState {
  CursorSource cursor_source;
  std::shared_ptr<GameLink> link;
  std::int32_t surface_width = 0;
  std::int32_t surface_height = 0;
  std::uint32_t frame_count = 0;
  bool exact_scale = false;
  bool interpolate = true;
  DisplayEstimate display;
  WindowStats stats;
  bool frame_clock = false;  // SWDM_FRAME_CLOCK
  bool hitches = false;      // SWDM_HITCHES
};

// Runs until a Quit or the game's exit request; the Player's exit code.
std::int32_t game_loop(GameLoopState& state, GameLoopHost& host);

// The window's screenshot request: the path and the serial of the GPU scene to capture.
struct ScreenshotRequest {
  std::string path;
  std::uint64_t serial = 0;
};
void request_screenshot(ScreenshotRequest request);
std::optional<ScreenshotRequest> take_screenshot_request();

// The fast paths' per-frame statistics, called before each frame step with the frame count;
// nothing until one is set.
using FastStatsReport = void (*)(std::uint32_t frame);
void set_fast_stats_report(FastStatsReport report);

// The "cpu.png" beside a screenshot path.
std::string cpu_shot_path(const std::string& path);

}  // namespace orv::window
