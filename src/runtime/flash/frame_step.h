#pragma once

// One game frame on the thread that owns the Player: input, timelines, frame events and scripts,
// the other subsystems' per-frame upkeep (frame_hooks.h), then the end-of-frame collection.

#include <atomic>
#include <cstdint>

namespace orv::flash {

// A run of this many frames without unfinished pixel jobs starts one "give-back".
inline constexpr std::uint32_t kGiveBackIdleFrames = 60;

// The process-wide count of frame steps, read by the clock and the statistics.
std::atomic<std::uint32_t>& frame_counter();

// This thread's count of consecutive frames without unfinished pixel jobs (saturating).
std::uint32_t idle_frame_count();
void reset_idle_frame_count();

// Runs one frame step; true when the game has asked to exit (the code is the Player's exit_code).
bool run_frame();

}  // namespace orv::flash
