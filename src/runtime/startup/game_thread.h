#pragma once

#include <cstddef>
#include <expected>
#include <functional>

#include "platform/threads.h"

namespace orv::startup {

// The game's code runs deep recursions that a main thread's 8 MiB stack does not hold.
inline constexpr std::size_t kGameThreadStack = std::size_t{64} << 20;

// Starts BODY on a thread named "game" with the game thread's stack; a stack overflow in it is
// reported before the process ends.
std::expected<platform::Thread, platform::ThreadError> start_game_thread(std::function<void()> body);

// Runs BODY on a thread named "game" with the game thread's stack, waits for it and returns its
// result; the error when the thread cannot be started.
std::expected<int, platform::ThreadError> run_on_game_thread(std::function<int()> body);

}  // namespace orv::startup
