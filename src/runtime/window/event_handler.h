#pragma once

// The PlayerWindow: what the window shell calls on the main thread. It turns what happens to
// the window into InputEvents for the game thread, shows the frames the game thread leaves, and
// closes the window when the game is done or the user asks.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/window_shell.h"
#include "runtime/render/gpu/gl_backend.h"
#include "runtime/startup/switch_rules.h"
#include "runtime/window/cursor.h"
#include "runtime/window/display_programs.h"
#include "runtime/window/frame_limiter.h"
#include "runtime/window/game_link.h"
#include "runtime/window/vsync_setting.h"

namespace orv::window {

struct ClientSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

// Saves the windowed size at close; the real one is files::write_window_size.
using WindowSizeWriter = void (*)(std::int32_t width, std::int32_t height);

class PlayerWindow final : public platform::WindowHandler {
 public:
  // DRAWING is null where no GL context exists (the handler's tests).
  PlayerWindow(std::shared_ptr<GameLink> link, platform::WindowControl& shell, WindowDrawing* drawing);

  void on_update() override;
  void on_draw() override;
  void on_resize(float width, float height) override;
  void on_mouse_move(float x, float y) override;
  void on_mouse_wheel(float dx, float dy) override;
  void on_mouse_down(std::uint8_t button, float x, float y) override;
  void on_mouse_up(std::uint8_t button, float x, float y) override;
  void on_mouse_leave() override;
  void on_key_down(std::uint16_t key, platform::ShellModifiers modifiers, bool repeat) override;
  void on_key_up(std::uint16_t key, platform::ShellModifiers modifiers) override;
  void on_touch(platform::TouchPhase phase, std::uint64_t id, float x, float y) override;
  void on_deactivated() override;
  void on_activated() override;
  void on_close_requested() override;

  std::shared_ptr<GameLink> link;
  platform::WindowControl* shell;
  WindowDrawing* drawing;
  std::optional<double> quit_deadline;  // system seconds
  std::optional<startup::FrameAndPath> gpu_shot;
  ClientSize windowed_size;
  ClientSize surface_size;
  bool full_screen = false;
  // The stage size of the game file, once the game thread has told it; pointer input before
  // then has no stage point and is not posted (the game is still starting).
  std::optional<std::pair<double, double>> stage_size;
  bool pointer_inside = false;
  float pointer_x = 0;
  float pointer_y = 0;
  // The game's cursor: the shell's cursor calls (a stand-in that refuses pictures where the
  // shell has none) and the window's side of the cursor.
  platform::ShellCursors* cursors;
  WindowCursor cursor = make_window_cursor();
  bool cursor_stats = false;  // SWDM_WINDOW_STATS
  // The modifiers last posted.
  std::uint8_t ctrl = 0;
  std::uint8_t alt = 0;
  std::uint8_t shift = 0;
  bool vsync_applied = false;
  // The limiter's last schedule point, monotonic seconds.
  double pace_target = 0;
  PaceClock* pace_clock;
  SwapIntervalSetter set_interval;
  // Smooth CPU frames: each update tells the game thread when the screen refreshed.
  bool post_display_time = false;
  bool gl_info_printed = false;
  bool closed = false;
  double update_time = 0;
  WindowSizeWriter write_size;

 private:
  void post_pointer(std::uint8_t kind, std::uint8_t button, float x, float y, std::int32_t code = 0);
  void post_key(bool down, std::uint16_t key, platform::ShellModifiers modifiers);
};

// What the drawn cursor needs of the window: pointer, picture, display scale, surface size.
render::gpu::GameCursorView game_cursor_view(const PlayerWindow& window);

// The close path, once per window: stops the game thread and saves the windowed size.
void close_window(PlayerWindow& window);

// A float size as a 32-bit signed side: truncated, NaN 0, saturated.
std::int32_t surface_side(float value);

// The client size in physical pixels for a stage size the game asked for: each side limited to
// 64..16384, times SCALE, rounded half away from zero; nothing when a side is NaN.
std::optional<ClientSize> requested_client_size(double width, double height, double scale);

}  // namespace orv::window
