#pragma once

// The upkeep that the frame step asks of the subsystems around the display list, in the order it
// runs them. Each entry is filled by its owner; an unset one does nothing.

#include <span>

#include "runtime/flash/input_event.h"

namespace orv::flash {

struct FrameHooks {
  // Ages the filter cache by one frame.
  void (*age_filter_cache)() = nullptr;
  // This thread's pixel work: the recording generation, the draw count, the deferred batches.
  void (*pixel_work_upkeep)() = nullptr;
  // Whether the pixel work queue has unfinished jobs, and the start of a "give-back" thread.
  bool (*pixel_work_busy)() = nullptr;
  void (*start_give_back)() = nullptr;
  // Mouse and keyboard delivery of the frame's input, in order.
  void (*deliver_input)(std::span<const InputEvent> events) = nullptr;
  // The parallel fast paths' end-of-frame guard and plan reset.
  void (*parallel_frame_end)() = nullptr;
  // The mana bar's repeated drawing.
  void (*mana_bar_repeat)() = nullptr;
  void (*flush_limb_batch)() = nullptr;
  void (*options_panel_step)() = nullptr;
  // This thread's deferred BitmapData pixel operations.
  void (*flush_pixel_ops)() = nullptr;
  // Finished sound channels and their "soundComplete" events.
  void (*complete_sounds)() = nullptr;
  void (*pump_steam)() = nullptr;
};

// Inline, so the per-call checks of the hot natives need no call.
inline FrameHooks& frame_hooks() {
  static FrameHooks hooks;
  return hooks;
}

// Fills the pixel work entries: the open batches submitted, the pending-jobs test and the
// "give-back" thread.
void install_pixel_work_hooks();

}  // namespace orv::flash
