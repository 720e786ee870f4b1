/*
 * Keeps the hook table in a function-local static, built on first use.
 */
#include "runtime/flash/frame_hooks.h"

namespace orv::flash {

FrameHooks& frame_hooks() {
  static FrameHooks hooks;
  return hooks;
}

}  // namespace orv::flash
