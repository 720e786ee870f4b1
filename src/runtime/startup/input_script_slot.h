#pragma once

// The steps handed from the main thread to the windowed game loop: filled once before the game
// thread starts, then taken frame by frame under the slot's lock.

#include <cstdint>
#include <mutex>

#include "runtime/startup/input_script.h"

namespace orv::startup {

class PendingInputScript {
 public:
  // Replaces the content (an empty script without --input).
  void fill(InputScript steps);
  // The steps of FRAME in script order; the others stay, in their order.
  InputScript take_frame(std::uint32_t frame);
  bool empty() const;

 private:
  mutable std::mutex lock_;
  InputScript steps_;
};

// The process-wide slot; never destroyed.
PendingInputScript& pending_input_script();

}  // namespace orv::startup
