#pragma once

// The PlayerWindow: what the window shell calls on the main thread. It turns what happens to
// the window into InputEvents for the game thread, shows the frames the game thread leaves, and
// closes the window when the game is done or the user asks.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/window_shell.h"
#include "runtime/startup/switch_rules.h"
#include "runtime/window/display_programs.h"
#include "runtime/window/game_link.h"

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
  void on_close_requested() override;

  std::shared_ptr<GameLink> link;
  platform::WindowControl* shell;
  WindowDrawing* drawing;
  std::optional<double> quit_deadline;  // system seconds
  std::optional<startup::FrameAndPath> gpu_shot;
  ClientSize windowed_size;
  ClientSize surface_size;
  bool full_screen = false;
  bool vsync_applied = false;
  bool gl_info_printed = false;
  bool closed = false;
  double update_time = 0;
  WindowSizeWriter write_size;
};

// The close path, once per window: stops the game thread and saves the windowed size.
void close_window(PlayerWindow& window);

// A float size as a 32-bit signed side: truncated, NaN 0, saturated.
std::int32_t surface_side(float value);

}  // namespace orv::window
