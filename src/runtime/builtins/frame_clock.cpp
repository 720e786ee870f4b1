/*
 * Keeps the single shared FrameClock, created unset on first use.
 */
#include "runtime/builtins/frame_clock.h"

namespace orv::builtins {

FrameClock& frame_clock() {
  static FrameClock clock;
  return clock;
}

}  // namespace orv::builtins
