#pragma once

// The windowed run: the game thread booting and running the game loop, and on the main thread
// the window, its GL context and drawing objects, and the shell's event loop until it closes.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/window_shell.h"
#include "runtime/startup/switch_rules.h"
#include "runtime/window/game_loop.h"

namespace orv::window {

inline constexpr const char* kWindowTitle = "Shardwick: Duskmarch";

struct WindowConfig {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool fullscreen = false;
  bool exact_scale = false;
};

// Boots the player on the calling (game) thread; the error is the one-line text after "error: ".
using WindowBoot = std::function<std::expected<void, std::string>()>;

struct WindowGame {
  WindowBoot boot;
  // The game loop's host, made on the game thread after a successful boot.
  std::function<std::unique_ptr<GameLoopHost>()> make_host;
};

// The whole windowed run; the exit code.
std::int32_t run_window(const WindowConfig& config, WindowGame game);

// The 16, 32 and 64 pixel RGBA icons from ICO; solid (196, 9, 9, 255) at all three unless every
// one decodes at exactly its size.
std::vector<platform::ShellIcon> window_icons(std::span<const std::uint8_t> ico);

// SWDM_QUIT_AFTER seconds after NOW, when it reads as a number.
std::optional<double> quit_deadline(double now);
// SWDM_GPU_SHOT as frame and path, when it reads.
std::optional<startup::FrameAndPath> gpu_shot();

}  // namespace orv::window
