#pragma once

// The windowed game run from the launched game: the common game-run set-up, the input script,
// the window size, and the window itself on the main thread with the game on its own thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "runtime/startup/boot.h"
#include "runtime/startup/launch.h"
#include "runtime/startup/options.h"

namespace orv::startup {

inline constexpr std::int32_t kDefaultWindowWidth = 1632;
inline constexpr std::int32_t kDefaultWindowHeight = 918;

// A --window side limited to what a window can be made at.
std::int32_t window_side(std::int32_t side);

// The game thread's boot: the player booted at OUTPUT, then the launch's bytes that nothing
// reads afterwards released (the parsed SWF stays: the asset library refers into it).
std::expected<void, std::string> game_thread_boot(PreparedGame& game, std::optional<OutputSize> output);

// The whole windowed run; the process exit code (2 for a bad --input, before any window).
int run_windowed_game(const StartOptions& options, PreparedGame& game);

}  // namespace orv::startup
