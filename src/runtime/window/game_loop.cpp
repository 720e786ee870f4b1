#include "runtime/window/game_loop.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <variant>

#include "platform/console.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/render/output_scale.h"
#include "runtime/startup/input_script_slot.h"
#include "runtime/startup/mem_report.h"
#include "runtime/startup/number_text.h"
#include "runtime/startup/screenshot.h"
#include "runtime/startup/switches.h"

namespace orv::window {
namespace {

using startup::Switch;
namespace switches = startup::switches;

constexpr double kHitchMs = 8.0;
constexpr std::uint32_t kHeavyDraws = 32;
// How long before its refresh an interpolated render is planned to end: room for a late start
// and for the window to take the picture.
constexpr double kRenderMargin = 0.0005;

std::atomic<FastStatsReport> g_fast_stats{nullptr};

struct RequestSlot {
  std::mutex lock;
  std::optional<ScreenshotRequest> request;
};
RequestSlot& request_slot() {
  static auto* slot = new RequestSlot();
  return *slot;
}

bool is_full_screen_state(const std::string& state) { return state.starts_with("fullScreen"); }

// The loop's own values, reset when the loop starts.
struct LoopClock {
  double accumulator = 0;
  double last_time = 0;
  std::int32_t heavy_streak = 0;
  bool redraw = true;
  bool moving = false;
  double render_lead = 0.004;
};

void print_hitch(std::uint32_t frame, const char* what, double ms) {
  platform::write_stderr("[hitch] frame " + std::to_string(frame) + ": " + what + " " + startup::fixed_text(ms, 1) +
                         " ms\n");
}

// Step A; false when a Quit ends the loop.
bool handle_input(GameLoopState& state, GameLoopHost& host, LoopClock& clock) {
  for (const flash::InputEvent& e : take_input(*state.link)) {
    switch (e.kind) {
      case kInputFocus:
        host.focus(e.flag == 1);
        break;
      case kInputResize: {
        state.surface_width = e.code;
        state.surface_height = resize_height(e);
        const auto [sw, sh] = host.stage_size();
        if (const auto scale = render::output_fit(state.surface_width, state.surface_height, sw, sh)) {
          render::set_output_scale(state.exact_scale, *scale);
        }
        clock.redraw = true;
        break;
      }
      case kInputToggleFullScreen: {
        const bool full = !is_full_screen_state(host.display_state());
        host.set_display_state(full ? "fullScreenInteractive" : "normal");
        host.full_screen_options(full);
        break;
      }
      case kInputQuit:
        host.application_exiting();
        return false;
      case kInputDisplayTime:
        note_display_time(state.display, e.x());
        break;
      default:
        if (e.kind <= flash::kInputModifiers) host.deliver_input(e);
        break;
    }
  }
  return true;
}

void take_cpu_shot(const GameLoopState& state, GameLoopHost& host, const std::string& path) {
  if (!switches::present(Switch::ShotGpuOnly)) {
    const std::string file = cpu_shot_path(path);
    const render::Picture picture = host.render(state.surface_width, state.surface_height);
    if (auto written = startup::write_picture_png(file, picture, state.surface_width, state.surface_height);
        !written) {
      platform::write_stderr("could not write " + file + ": " + written.error() + "\n");
    }
  }
  // No GPU scene is ever built in CPU frames, so the next serial is 1.
  request_screenshot({path, 1});
}

void run_timed_actions(GameLoopState& state, GameLoopHost& host) {
  const startup::InputScript steps = startup::pending_input_script().take_frame(state.frame_count);
  for (const startup::InputStep& step : steps) {
    if (const auto* event = std::get_if<flash::InputEvent>(&step.action)) {
      host.deliver_input(*event);
    } else if (const auto* shot = std::get_if<startup::ShotAction>(&step.action)) {
      take_cpu_shot(state, host, shot->file);
    } else if (const auto* call = std::get_if<startup::CallAction>(&step.action)) {
      host.run_call(*call);
    }
  }
}

// Step F. With interpolation the render is skipped while the window has not taken the last
// picture and the next refresh is further away than a render takes; between ticks it renders
// again while the last render showed movement and the next game frame is not about to come;
// and an interpolated render waits until the render lead before its refresh.
void draw_cpu_frame(GameLoopState& state, GameLoopHost& host, LoopClock& clock, double tick_time, double period) {
  GameLink& link = *state.link;
  const bool interpolate = state.interpolate;
  double now = host.now();
  if (interpolate) {
    bool untaken = false;
    {
      std::lock_guard lock(link.state_lock);
      untaken = link.cpu_picture.has_value();
    }
    if (untaken && now + clock.render_lead <= next_refresh(state.display, now)) return;
  }
  const bool render =
      clock.redraw || (interpolate && clock.moving && tick_time + period > now + clock.render_lead);
  if (!render) return;

  now = host.now();
  if (interpolate) {
    const double target = target_refresh(state.display, now, clock.render_lead);
    // Started so that it ends a little before the refresh it is aimed at; when the next game
    // frame is due before that start, the frame goes first and the render follows it. A run of
    // heavy frames, which is held to no clock, does not wait either.
    const double start_at = target - clock.render_lead - kRenderMargin;
    if (start_at > now && clock.heavy_streak < 2) {
      if (tick_time + period <= start_at) return;
      host.wait_until(start_at);
      now = host.now();
    }
    host.set_render_fraction(interpolation_factor(target, tick_time, period));
    host.set_render_interpolation(true);
    host.clear_frame_interpolated();
  } else {
    host.set_render_fraction(1);
  }
  CpuPicture picture{host.render(state.surface_width, state.surface_height),
                     static_cast<std::uint32_t>(state.surface_width), static_cast<std::uint32_t>(state.surface_height)};
  const double duration = host.now() - now;
  if (interpolate) {
    host.set_render_interpolation(false);
    clock.moving = host.frame_interpolated();
  }
  clock.render_lead = next_render_lead(clock.render_lead, duration);
  if (state.stats.on) {
    ++state.stats.renders;
    state.stats.render_ms += duration * 1000.0;
  }
  std::lock_guard lock(link.state_lock);
  link.cpu_picture = std::move(picture);
  clock.redraw = false;
}

}  // namespace

std::string cpu_shot_path(const std::string& path) {
  return std::filesystem::path(path).replace_filename("cpu.png").string();
}

void request_screenshot(ScreenshotRequest request) {
  RequestSlot& slot = request_slot();
  std::lock_guard lock(slot.lock);
  slot.request = std::move(request);
}

std::optional<ScreenshotRequest> take_screenshot_request() {
  RequestSlot& slot = request_slot();
  std::lock_guard lock(slot.lock);
  return std::exchange(slot.request, std::nullopt);
}

void set_fast_stats_report(FastStatsReport report) { g_fast_stats.store(report, std::memory_order_release); }

std::int32_t game_loop(GameLoopState& state, GameLoopHost& host) {
  LoopClock clock;
  clock.last_time = host.now();
  const bool frame_clock = state.frame_clock;
  const bool hitches = state.hitches;
  GameLink& link = *state.link;
  {
    const std::pair<double, double> stage = host.stage_size();
    std::lock_guard lock(link.state_lock);
    link.stage_size = stage;
  }

  for (;;) {
    if (!handle_input(state, host, clock)) return host.exit_code();

    // B: the game time owed.
    const double rate = std::max(host.frame_rate(), 1.0);
    const double period = 1.0 / rate;
    const double now = host.now();
    if (clock.heavy_streak < 2) {
      clock.accumulator = std::min(clock.accumulator + (now - clock.last_time), 4 * period);
    } else {
      clock.accumulator = period;
    }
    clock.last_time = now;

    // C: the game frames that are due.
    while (clock.accumulator >= period) {
      if (state.interpolate) host.take_tick_snapshot();
      const double start = host.now();
      ++state.frame_count;
      if (frame_clock) builtins::set_frame_clock(static_cast<double>(state.frame_count) * 1000.0 / rate);
      run_timed_actions(state, host);
      if (const FastStatsReport report = g_fast_stats.load(std::memory_order_acquire)) report(state.frame_count);
      startup::memory_report(state.frame_count);
      if (host.run_frame()) return host.exit_code();
      const double ms = (host.now() - start) * 1000.0;
      state.stats.game_ms += ms;
      if (hitches && ms > kHitchMs) print_hitch(state.frame_count, "game frame", ms);
      if (state.stats.on) ++state.stats.frames;

      const GameLoopHost::DrawCounts counts = host.frame_draw_counts();
      const bool heavy = counts.draws >= kHeavyDraws && counts.apply_filters >= 1;
      clock.heavy_streak = heavy ? clock.heavy_streak + 1 : 0;
      clock.redraw = true;
      if (clock.heavy_streak > 1 || host.now() - now > period) {
        clock.accumulator = 0;
        break;
      }
      clock.accumulator -= period;
    }

    // D: when the last game frame was due.
    const double tick_time = now - clock.accumulator;

    // F: the stage drawn on the CPU for the window.
    if (state.surface_width > 0 && state.surface_height > 0) draw_cpu_frame(state, host, clock, tick_time, period);

    // G: what the game wants of the window.
    const bool full_screen = is_full_screen_state(host.display_state());
    const std::optional<std::pair<double, double>> stage_size = host.take_stage_size_request();
    CursorChoice cursor = host.choose_cursor(state.cursor_source, host.now());
    {
      std::lock_guard lock(link.state_lock);
      link.full_screen = full_screen;
      if (stage_size) link.stage_size_request = stage_size;
      link.cursor_kind = cursor.kind;
      if (cursor.image) link.cursor_image = std::move(cursor.image);
    }

    // H: the statistics line, then sleep until the next frame is due or input arrives.
    if (const std::optional<std::string> line =
            take_stats_line(state.stats, now, state.surface_width, state.surface_height, state.display.display_period)) {
      platform::write_stderr(*line);
    }
    const double wait = period - clock.accumulator - (host.now() - now);
    if (wait > 0 && clock.heavy_streak < 2) host.wait_for_input(link, wait);
  }
}

}  // namespace orv::window
