#pragma once

// The frame clock getTimer reads: set by the headless driver and, when asked for, the game loop,
// to the current frame's time; cleared by the runtime reset.

namespace orv::builtins {

struct FrameClock {
  bool set = false;
  double ms = 0;
};

FrameClock& frame_clock();
inline void set_frame_clock(double ms) { frame_clock() = {true, ms}; }
inline void clear_frame_clock() { frame_clock() = {}; }

}  // namespace orv::builtins
