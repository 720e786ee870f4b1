/*
 * Points three entries of the shared hook table at the drawing and render code; until it has run,
 * the frame step skips them as null.
 */
#include "runtime/flash/frame_hooks.h"
#include "runtime/drawing/pixel_thread_state.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/work_queue.h"

namespace orv::flash {

void install_pixel_work_hooks() {
  FrameHooks& h = frame_hooks();
  h.pixel_work_upkeep = &drawing::pixel_work_upkeep;
  h.pixel_work_busy = [] { return render::pending_jobs() > 0; };
  h.start_give_back = &render::start_give_back_thread;
}

}  // namespace orv::flash
