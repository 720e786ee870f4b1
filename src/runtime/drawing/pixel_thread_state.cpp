/*
 * Keeps a separate PixelWorkState for each thread, so the upkeep resets the calling thread's
 * counts and no other's.
 */
#include "runtime/drawing/pixel_thread_state.h"

#include "runtime/render/plane_batch.h"

namespace orv::drawing {

PixelWorkState& pixel_work_state() {
  thread_local PixelWorkState state;
  return state;
}

void pixel_work_upkeep() {
  render::submit_open_batches();
  PixelWorkState& s = pixel_work_state();
  ++s.frame;
  s.draw_calls = 0;
  s.apply_filter_calls = 0;
}

}  // namespace orv::drawing
