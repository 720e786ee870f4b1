#pragma once

// Lazy canvases: while the GPU renderer draws the frames, a transparent bitmap cleared whole
// keeps a list of the fills and copies made on it instead of their pixels; anything that needs
// the pixels replays the list first. A bitmap read by a recorded copy is stamped with this
// thread's settle epoch, and a writer of a stamped bitmap settles every lazy bitmap of the
// thread before it writes, so no replay sees a source that changed after it was recorded.

#include <cstdint>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/recorded_ops.h"

namespace orv::drawing {

// SWDM_NO_LAZY (lists kept, every operation also run) and SWDM_LAZY_VERIFY (every operation
// run as well, and each replay compared with those pixels), read once.
struct LazyModes {
  bool no_lazy = false;
  bool verify = false;
};
LazyModes lazy_modes();
// Replaces the values read from the switches (tests and benchmarks).
void set_lazy_modes(LazyModes modes);

// Whether operations are recorded at all: the GPU renderer draws the frames.
bool recording_enabled();

// --- the per-thread settle list and epoch

// This thread's settle epoch; the first is 1, so a stamp of 0 always means "never read".
std::uint64_t settle_epoch_now();
// The check every writer makes first: the bitmap was read by a copy recorded in this epoch.
inline bool needs_settle(const BitmapStore& s) { return s.settle_epoch != 0 && s.settle_epoch == settle_epoch_now(); }
void settle_check(BitmapStore& s);
// Materialises every lazy bitmap of this thread and starts a new epoch.
void settle_pending_bitmaps();
// Takes a dying store off this thread's settle list.
void leave_settle_list(BitmapStore& s);

// --- the list

// The store's list when it may take another op; a list too long or too old is materialised
// and dropped (the next upload then whole), giving none.
RecordedOps* recorded_ops_for_append(BitmapStore& s);
// Makes room for more ops outside any region scope: the list lives with its store.
void grow_recorded_ops(RecordedOps& list);
inline void push_recorded_op(RecordedOps* list, const RecordedOp& op) {
  if (list == nullptr) return;
  if (list->ops.size() == list->ops.capacity()) grow_recorded_ops(*list);
  list->ops.push_back(op);
}
// Whether the GPU side may draw the store from its present list.
bool lazy_bitmap_is_current(const BitmapStore& s);

// fillRect's recording: the whole-bitmap clear that starts a list, or the fill appended to an
// existing one. `x` and `y` are the rectangle's truncated origin, `c` its clipped form and
// `colour` premultiplied.
void record_fill(BitmapStore& s, std::int32_t x, std::int32_t y, PixelRect c, std::uint32_t colour);

// Replays made by realize_bitmap since the start (tests).
std::uint64_t replay_count() noexcept;

}  // namespace orv::drawing
