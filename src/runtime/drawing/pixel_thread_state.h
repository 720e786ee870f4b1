#pragma once

// Per-thread pixel work state: the frame number recorded lists compare with and the frame's
// counts of draw and applyFilter calls, which the game loop's heavy-frame test reads.

#include <cstdint>

namespace orv::drawing {

struct PixelWorkState {
  std::uint64_t frame = 0;
  std::uint32_t draw_calls = 0;
  std::uint32_t apply_filter_calls = 0;
};

PixelWorkState& pixel_work_state();

// The frame step's pixel upkeep: this thread's open work batches handed to the work queue,
// then the next frame number and both counts back to 0.
void pixel_work_upkeep();

}  // namespace orv::drawing
