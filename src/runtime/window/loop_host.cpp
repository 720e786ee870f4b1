/*
 * Connects the game loop's host interface to the running Player, the system clock and the software
 * renderer, mostly by forwarding each call. The host object holds no state of its own: what it
 * reads and changes lives in the global Player, the asset library and two process-wide function
 * pointers. Those pointers start out null and may be set before or after the host is made, since
 * they are read again at each use.
 */
#include "runtime/window/loop_host.h"

#include <atomic>

#include "platform/window_shell.h"
#include "runtime/files/native_application.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/events.h"
#include "runtime/flash/frame_step.h"
#include "runtime/flash/player.h"
#include "runtime/flash/tick_interpolation.h"
#include "runtime/render/output_scale.h"
#include "runtime/object/strings.h"
#include "runtime/render/pool.h"
#include "runtime/window/frame_limiter.h"
#include "runtime/startup/call_action.h"

namespace orv::window {
namespace {

// Null means the hook is absent. The release store in the setter pairs with the acquire load at
// the call, so whatever was written before the hook was set is visible to it when it runs on
// another thread.
std::atomic<FullScreenOptions> g_full_screen_options{nullptr};
std::atomic<DrawCountsReader> g_draw_counts{nullptr};

class PlayerLoopHost final : public GameLoopHost {
 public:
  double now() override { return platform::system_time_seconds(); }
  // The namespace qualifier matters: the member hides the free function of the same name, so an
  // unqualified call would recurse without end. The same holds for the other forwarders that share
  // a name with their target.
  void wait_for_input(GameLink& link, double seconds) override { window::wait_for_input(link, seconds); }
  void wait_until(double t) override { window::wait_until(system_pace_clock(), t); }
  bool run_frame() override { return flash::run_frame(); }
  render::Picture render(std::int32_t width, std::int32_t height) override {
    return render::render_stage_to_size(width, height, render::render_thread_count());
  }
  double frame_rate() override { return flash::player().frame_rate; }
  std::int32_t exit_code() override { return flash::player().exit_code; }
  void deliver_input(const flash::InputEvent& e) override { flash::player().input_queue.push_back(e); }
  void focus(bool active) override {
    const char* type = active ? "activate" : "deactivate";
    // The display list hears of the change before the application does, and the application's
    // result is dropped.
    flash::broadcast_event(type);
    (void)files::dispatch_application_event(type);
  }
  void application_exiting() override { (void)files::dispatch_application_event("exiting"); }
  std::string display_state() override {
    const abi::Value v = flash::player().display_state;
    // The Player keeps the state as a tagged value, which need not be a string. Anything else
    // reads as the text "null", so as_string is reached only with a string.
    if (abi::tag_of(v) != abi::kTagString) return "null";
    return object::to_utf8(object::as_string(v));
  }
  void set_display_state(const std::string& state) override {
    flash::player().display_state = object::string_value(object::intern_str(state));
  }
  void full_screen_options(bool full_screen) override {
    // One load into a local serves both the test and the call, so a concurrent reset to null
    // cannot slip in between them.
    if (const FullScreenOptions apply = g_full_screen_options.load(std::memory_order_acquire)) apply(full_screen);
  }
  std::pair<double, double> stage_size() override {
    const flash::AssetLibrary& library = flash::asset_library();
    return {library.stage_width, library.stage_height};
  }
  std::optional<std::pair<double, double>> take_stage_size_request() override {
    flash::Player& p = flash::player();
    // A single dimension is left pending rather than consumed: a width set in one step and a
    // height set in a later one are returned together by the first take after both exist.
    if (!p.stage_width_set || !p.stage_height_set) return std::nullopt;
    // Copied before the resets, which empty the optionals. Clearing both makes the request a
    // one-time event.
    std::pair<double, double> size{*p.stage_width_set, *p.stage_height_set};
    p.stage_width_set.reset();
    p.stage_height_set.reset();
    return size;
  }
  DrawCounts frame_draw_counts() override {
    const DrawCountsReader read = g_draw_counts.load(std::memory_order_acquire);
    return read != nullptr ? read() : DrawCounts{};
  }
  void run_call(const startup::CallAction& call) override { startup::run_call_action(call.path, call.numbers); }
  void take_tick_snapshot() override { flash::take_tick_snapshot(); }
  void set_render_fraction(double f) override { flash::set_render_fraction(f); }
  void set_render_interpolation(bool on) override { render::set_render_interpolation(on); }
  void clear_frame_interpolated() override { flash::clear_frame_interpolated(); }
  bool frame_interpolated() override { return flash::frame_interpolated(); }
  CursorChoice choose_cursor(CursorSource& source, double now) override { return window::choose_cursor(source, now); }
};

}  // namespace

std::unique_ptr<GameLoopHost> real_loop_host() { return std::make_unique<PlayerLoopHost>(); }

void set_full_screen_options(FullScreenOptions apply) { g_full_screen_options.store(apply, std::memory_order_release); }
void set_draw_counts_reader(DrawCountsReader read) { g_draw_counts.store(read, std::memory_order_release); }

}  // namespace orv::window
