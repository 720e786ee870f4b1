/*
 * Runs one frame from start to end: clock and frame counter, upkeep, input, timelines, the frame
 * events around the frame scripts, the remaining hooks and then garbage collection. The order
 * matters, since timelines raise the pending flags that the script pass consumes, and exit_frame
 * is broadcast after those scripts. Scratch lists and the idle count are kept per thread, and
 * unset hooks are skipped.
 */
#include "runtime/flash/frame_step.h"

#include <limits>
#include <vector>

#include "runtime/flash/display_node.h"
#include "runtime/flash/events.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/player.h"
#include "runtime/flash/timeline.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/window/clock.h"

namespace orv::flash {
namespace {

thread_local std::uint32_t t_idle_frames = 0;

void run(void (*hook)()) {
  if (hook != nullptr) hook();
}

// Counts consecutive frames without pixel work; a busy frame starts the count again from 0.
void count_idle_frame(const FrameHooks& hooks) {
  if (hooks.pixel_work_busy != nullptr && hooks.pixel_work_busy()) {
    t_idle_frames = 0;
    return;
  }
  // Stops at the maximum instead of wrapping to 0, which would let the count reach the threshold a
  // second time in one idle stretch.
  if (t_idle_frames == std::numeric_limits<std::uint32_t>::max()) return;
  // Equality, not at-least, so the hook runs once per idle stretch.
  if (++t_idle_frames == kGiveBackIdleFrames) run(hooks.start_give_back);
}

// Scratch lists reused by every frame step, so that a step allocates nothing once they have grown.
struct FrameScratch {
  std::vector<InputEvent> input;
  std::vector<AsObject*> clips;
};
thread_local FrameScratch t_scratch;

// The stage's tree, then the clips that play off the display list.
void advance_all_timelines(Player& p) {
  advance_timelines(p.stage);
  std::vector<AsObject*>& loose = t_scratch.clips;
  loose.clear();
  // Collected before advancing, so that changes to clip_list made meanwhile do not disturb the
  // loop.
  for (AsObject* clip : p.clip_list) {
    if (clip != p.stage && display_node_of(clip).parent == nullptr) loose.push_back(clip);
  }
  for (AsObject* clip : loose) {
    // Tested again because advancing an earlier clip may have given this one a parent.
    if (display_node_of(clip).parent == nullptr) advance_timelines(clip);
  }
  loose.clear();
}

void run_all_frame_scripts(Player& p) {
  p.queued_scripts.clear();
  p.queued_scripts_cleared = 0;
  run_frame_scripts(p.stage);
  std::vector<AsObject*>& pending = t_scratch.clips;
  pending.clear();
  PendingClipCursor cursor;
  while (AsObject* clip = cursor.next_pending_clip()) pending.push_back(clip);
  // The cursor is finished before any of these scripts run. A clip whose flag was lowered in the
  // meantime is passed over by run_frame_script.
  for (AsObject* clip : pending) {
    if (run_frame_script(clip)) report_uncaught_error("a frame script");
  }
  pending.clear();
}

}  // namespace

std::atomic<std::uint32_t>& frame_counter() {
  static std::atomic<std::uint32_t> counter{0};
  return counter;
}

std::uint32_t idle_frame_count() { return t_idle_frames; }
void reset_idle_frame_count() { t_idle_frames = 0; }

bool run_frame() {
  Player& p = player();
  const FrameHooks& hooks = frame_hooks();
  // A new generation first, so that clock readings of this step recalibrate per processor.
  window::advance_clock_generation();
  window::init_program_clock();
  frame_counter().fetch_add(1, std::memory_order_acq_rel);

  run(hooks.age_filter_cache);
  run(hooks.pixel_work_upkeep);
  // Comes after the upkeep, so jobs queued there already count as busy.
  count_idle_frame(hooks);

  if (!p.input_queue.empty()) {
    // Taken whole: input posted while delivering waits for the next frame.
    std::vector<InputEvent>& events = t_scratch.input;
    // The queue receives the emptied scratch vector in exchange, so both keep their capacity.
    // Without a delivery hook the events are dropped.
    events.swap(p.input_queue);
    p.input_queue.clear();
    if (hooks.deliver_input != nullptr) hooks.deliver_input(events);
    events.clear();
  }

  advance_all_timelines(p);
  broadcast_event(p.atoms.enter_frame);
  broadcast_event(p.atoms.frame_constructed);
  run_all_frame_scripts(p);
  broadcast_event(p.atoms.exit_frame);

  run(hooks.parallel_frame_end);
  run(hooks.mana_bar_repeat);
  run(hooks.flush_limb_batch);
  run(hooks.options_panel_step);
  run(hooks.flush_pixel_ops);
  run(hooks.complete_sounds);
  run(hooks.pump_steam);

  memory::finish_sweep(false);
  if (memory::collection_due()) (void)memory::collect();
  // Read last, so a request made during this step is reported at once, yet the step still
  // completes.
  return p.exit_requested != 0;
}

}  // namespace orv::flash
