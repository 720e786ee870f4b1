/*
 * Records drawing on cleared canvases and turns the record into pixels on demand. record_fill
 * starts a list at a whole-bitmap clear and puts the store on the thread's settle list; later
 * operations are appended through recorded_ops_for_append. realize_bitmap replays a list through
 * the ordinary fill and copy code, and settle_pending_bitmaps does this for the thread's whole
 * list after starting a new epoch. The list and epoch belong to one thread, while the modes,
 * serials and replay count are shared atomics.
 */
#include "runtime/drawing/lazy_ops.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "runtime/drawing/copy_pixels.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/drawing/pixel_thread_state.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/exceptions.h"
#include "runtime/render/fatal.h"
#include "runtime/render/gpu/limits.h"
#include "runtime/render/pool.h"
#include "runtime/startup/switches.h"

namespace orv::drawing {

namespace {

std::atomic<std::uint64_t> g_serial{1};
std::atomic<std::uint64_t> g_replays{0};

// -1 unread, else 0 or 1.
std::atomic<std::int8_t> g_no_lazy{-1};
std::atomic<std::int8_t> g_verify{-1};

// Threads that find the cell unread at the same time each ask the switch and store the same
// answer, so no lock is needed.
bool mode(std::atomic<std::int8_t>& cell, startup::Switch sw) {
  std::int8_t v = cell.load(std::memory_order_relaxed);
  if (v < 0) {
    v = startup::switches::present(sw) ? 1 : 0;
    cell.store(v, std::memory_order_relaxed);
  }
  return v != 0;
}

struct SettleState {
  std::vector<BitmapStore*> list;
  std::uint64_t epoch = 1;
  ~SettleState();
};
// A plain bool has no destructor, so it can still be read after the thread's SettleState is gone.
// leave_settle_list then returns quietly, while any other use of the list is fatal.
thread_local bool t_settle_gone = false;
SettleState::~SettleState() { t_settle_gone = true; }

SettleState& settle_state() {
  if (t_settle_gone) render::render_fatal("settle list used while its thread ends");
  thread_local SettleState state;
  return state;
}

void flush_pixel_ops_now() {
  if (pixel_ops_pending()) flush_pixel_ops();
}

// The store is cleared whole: what this thread queued on it can never be seen.
void drop_queued_ops_of(const BitmapStore& s) {
  if (!pixel_ops_pending()) return;
  PixelOpQueue& q = pixel_op_queue();
  // Only the ops are erased. The targets stay, because the remaining ops refer to them by index.
  std::erase_if(q.ops, [&](const PendingPixelOp& op) { return q.targets[op.target].store == &s; });
}

std::uint64_t frame_now() { return pixel_work_state().frame; }

bool may_grow(const RecordedOps& list) {
  // The length test admits one more op at exactly kMaxRecordedOps. Age is counted from the frame
  // of the clear that started the list, not from the last append.
  return list.ops.size() <= kMaxRecordedOps && frame_now() <= list.generation + kRecordedFrames;
}

void print_line(const std::string& line) { platform::write_stderr(line + "\n"); }

std::string yes_no(bool b) { return b ? "true" : "false"; }

// The replay's trace: whether every recorded source is still what the copy read.
void trace_replay(const BitmapStore& s, const RecordedOps& list) {
  std::string note;
  for (const RecordedOp& op : list.ops) {
    if (op.kind == kRecordedFill) continue;
    const BitmapStore* src = is_live_bitmap(op.copy.source);
    bool ok = src != nullptr && src->version == op.copy.source_version;
    if (ok && op.kind == kRecordedAlphaCopy) {
      const BitmapStore* a = is_live_bitmap(op.copy.alpha);
      ok = a != nullptr && a->version == op.copy.alpha_version;
    }
    if (!ok) {
      note = " (a source has a new version)";
      break;
    }
  }
  print_line("[hi] " + std::to_string(s.width) + "x" + std::to_string(s.height) + ": pixels made from " +
             std::to_string(list.ops.size()) + " ops" + note + " (in " + std::string(object::current_native()) + ")");
}

// Returns a copy, taken once library pixels are present and writers have finished, so that a later
// replay cannot alter it.
std::optional<render::PixelVector> kept_plane(BitmapStore& s) {
  ensure_library_pixels(s);
  render::wait_plane_writers(s.plane);
  return s.plane.v;
}

std::optional<render::PixelVector> kept_hi(BitmapStore& s) {
  if (!s.hi) return std::nullopt;
  render::wait_plane_writers(s.hi->plane);
  return s.hi->plane.v;
}

std::uint64_t differing(const render::PixelVector& a, const render::PixelVector& b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Surplus length counts as difference: 10 pixels against 8 with one mismatch gives 3.
  std::uint64_t d = std::max(a.size(), b.size()) - n;
  for (std::size_t k = 0; k < n; ++k) d += a[k] != b[k] ? 1 : 0;
  return d;
}

void compare_replay(BitmapStore& s, const RecordedOps& list, const render::PixelVector& before,
                    const std::optional<render::PixelVector>& hi_before) {
  const std::uint64_t a = differing(before, *kept_plane(s));
  const std::optional<render::PixelVector> hi_after = kept_hi(s);
  std::uint64_t b = 0;
  if (hi_before && hi_after) {
    b = differing(*hi_before, *hi_after);
  } else if (hi_before.has_value() != hi_after.has_value()) {
    // All ones marks a high-resolution copy that exists on only one side of the replay, where no
    // pixel count would make sense.
    b = ~std::uint64_t{0};
  }
  if (a == 0 && b == 0) return;
  const std::string native(object::current_native());
  std::uint64_t copies = 0, blending = 0, with_alpha = 0;
  for (const RecordedOp& op : list.ops) {
    if (op.kind == kRecordedFill) continue;
    ++copies;
    blending += op.copy.blend != 0 ? 1 : 0;
    with_alpha += op.kind == kRecordedAlphaCopy ? 1 : 0;
    const RecordedCopy& c = op.copy;
    const BitmapStore* src = is_live_bitmap(c.source);
    const std::string size = src ? std::to_string(src->width) + "x" + std::to_string(src->height) : "absent";
    const std::string hi = src ? yes_no(src->hi != nullptr) : "absent";
    const std::string same = src ? yes_no(src->version == c.source_version) : "absent";
    print_line("[lazy]   copy from " + size + " hi " + hi + " same version " + same + " (" + std::to_string(c.x) + "," +
               std::to_string(c.y) + "," + std::to_string(c.width) + "," + std::to_string(c.height) + ") to (" +
               std::to_string(c.dest_x) + "," + std::to_string(c.dest_y) + ") in " + native);
  }
  print_line("[lazy] " + std::to_string(s.width) + "x" + std::to_string(s.height) + " replay differs: " +
             std::to_string(a) + " pixels, " + std::to_string(b) + " copy pixels (" + std::to_string(list.ops.size()) +
             " ops: " + std::to_string(copies) + " copies, " + std::to_string(blending) + " blending, " +
             std::to_string(with_alpha) + " with alpha; hi " + (hi_before ? "kept" : "none") + ")");
}

void replay(BitmapStore& s, const RecordedOps& list) {
  const auto w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
  // The base colour covers whatever the plane held, so the result depends only on the list and its
  // sources. The ops must then run in recorded order, since later ones may overlap earlier ones.
  fill_rect_pixels(s, {0, 0, w, h}, list.base_colour);
  for (const RecordedOp& op : list.ops) {
    if (op.kind == kRecordedFill) {
      fill_rect_pixels(s, {op.fill.x0, op.fill.y0, op.fill.x1, op.fill.y1}, op.fill.colour);
      continue;
    }
    const RecordedCopy& c = op.copy;
    CopyPixelsRequest r;
    r.dest = &s;
    r.source = c.source;
    // Worked out again from the source value, so a bitmap copied onto itself is recognised at
    // replay too.
    r.same = bitmap_store_of(c.source) == &s;
    r.sx = c.x;
    r.sy = c.y;
    r.sw = c.width;
    r.sh = c.height;
    r.dx = c.dest_x;
    r.dy = c.dest_y;
    r.alpha = op.kind == kRecordedAlphaCopy ? c.alpha : abi::kNull;
    r.ax = c.alpha_x;
    r.ay = c.alpha_y;
    r.merge_alpha = c.blend != 0;
    // A source disposed since it was recorded copies nothing; the reader that asked for the
    // pixels must not inherit its error.
    if (!copy_pixels_core(r)) (void)object::take_exception();
  }
}

}  // namespace

void grow_recorded_ops(RecordedOps& list) {
  const memory::RegionScopePause pause;
  // An empty list gets room for 64 ops, and after that the capacity doubles: 64 becomes 128.
  list.ops.reserve(std::max<std::size_t>(64, 2 * list.ops.capacity()));
}

std::uint64_t next_recorded_serial() noexcept { return g_serial.fetch_add(1, std::memory_order_relaxed); }

LazyModes lazy_modes() { return {mode(g_no_lazy, startup::Switch::NoLazy), mode(g_verify, startup::Switch::LazyVerify)}; }

void set_lazy_modes(LazyModes modes) {
  g_no_lazy.store(modes.no_lazy ? 1 : 0, std::memory_order_relaxed);
  g_verify.store(modes.verify ? 1 : 0, std::memory_order_relaxed);
}

bool recording_enabled() { return render::gpu::gpu_renderer_in_use.load(std::memory_order_relaxed); }

std::uint64_t settle_epoch_now() { return settle_state().epoch; }

void settle_check(BitmapStore& s) {
  if (needs_settle(s)) settle_pending_bitmaps();
}

void settle_pending_bitmaps() {
  SettleState& st = settle_state();
  // Advanced before any replay, so stamps from the old epoch no longer match and writes made by
  // the replays do not start another settling.
  ++st.epoch;
  std::vector<BitmapStore*> list;
  // The loop walks a private list, so a store that becomes lazy again meanwhile joins the new one
  // without disturbing the iteration.
  list.swap(st.list);
  for (BitmapStore* s : list) {
    // Cleared first, so that the store can be listed again. An entry that is no longer lazy costs
    // nothing, as realize_bitmap returns at once.
    s->in_settle_list = 0;
    realize_bitmap(*s);
  }
}

void leave_settle_list(BitmapStore& s) {
  if (t_settle_gone) return;
  std::erase(settle_state().list, &s);
  s.in_settle_list = 0;
}

RecordedOps* recorded_ops_for_append(BitmapStore& s) {
  if (!s.recorded) return nullptr;
  if (may_grow(*s.recorded)) return s.recorded.get();
  // Pixels come first, because for a lazy store the list is their only source. The replay puts the
  // list back, hence the reset afterwards. A store that is not lazy just loses its list.
  realize_bitmap(s);
  s.recorded.reset();
  s.dirty_base = 0;
  return nullptr;
}

bool lazy_bitmap_is_current(const BitmapStore& s) {
  // Verify mode always demands real pixels. A store stamped in the present epoch is also refused,
  // as it is itself the source of a recorded copy; a stamp from an earlier epoch does not matter.
  return s.lazy == 1 && !lazy_modes().verify && s.disposed == 0 && s.source_regions.empty() && s.recorded &&
         may_grow(*s.recorded) && (s.settle_epoch == 0 || s.settle_epoch != settle_epoch_now());
}

void record_fill(BitmapStore& s, std::int32_t x, std::int32_t y, PixelRect c, std::uint32_t colour) {
  // The origin is tested unclipped and the far edges clipped: on a bitmap 100 wide, x = -5 with a
  // clipped end of 100 still spans the full width.
  const bool whole = x <= 0 && y <= 0 && c.x1 == static_cast<std::int32_t>(s.width) &&
                     c.y1 == static_cast<std::int32_t>(s.height);
  if (whole && s.transparent != 0 && recording_enabled()) {
    // The old list is dropped; its room is kept for the new one, which a canvas cleared every
    // frame fills to about the same length.
    std::unique_ptr<RecordedOps> list = std::move(s.recorded);
    if (list) {
      list->ops.clear();
    } else {
      const memory::RegionScopePause pause;  // lives with the store
      list = std::make_unique<RecordedOps>();
    }
    // The list object may be reused, so the new serial is what tells its contents from the
    // previous ones.
    list->serial = next_recorded_serial();
    list->generation = frame_now();
    list->base_colour = colour;
    s.recorded = std::move(list);
    s.dirty_base = 0;
    // The list is kept, but the store is not marked lazy, so its pixels are still taken as the
    // real ones.
    if (lazy_modes().no_lazy) return;
    s.lazy = 1;
    // Verify mode keeps the queued ops, because their pixels are what the replay is compared with.
    if (!lazy_modes().verify) drop_queued_ops_of(s);
    // The flag keeps a canvas cleared repeatedly from entering the list twice.
    if (s.in_settle_list == 0) {
      s.in_settle_list = 1;
      settle_state().list.push_back(&s);
    }
    return;
  }
  if (c.empty() || !s.recorded) return;
  // May give null after dropping a list that is too long or too old; push_recorded_op then ignores
  // the fill, which is left to the pixels.
  RecordedOps* list = recorded_ops_for_append(s);
  if (recording_enabled()) push_recorded_op(list, RecordedOp::make_fill(c.x0, c.y0, c.x1, c.y1, colour));
}

// Does nothing unless the store is lazy. It must not run inside a pixel or pool job, since it
// flushes queued operations and may wait for writers.
void realize_bitmap(BitmapStore& s) {
  if (s.lazy != 1) return;
  assert(!render::inside_pixel_job() && !render::inside_pool_job());
  // Clearing the flag first makes a nested call for the same store return at once.
  s.lazy = 0;
  // Earlier queued work has to land before the replay, or it would overwrite the replayed pixels.
  flush_pixel_ops_now();
  // Taken out for the duration, so the replay's own fills and copies find no list on this store
  // and the one being walked cannot change.
  std::unique_ptr<RecordedOps> list = std::move(s.recorded);
  if (!list) return;
  g_replays.fetch_add(1, std::memory_order_relaxed);
  if (startup::switches::present(startup::Switch::TraceHi)) trace_replay(s, *list);
  const bool verify = lazy_modes().verify;
  std::optional<render::PixelVector> before, hi_before;
  if (verify) {
    before = kept_plane(s);
    hi_before = kept_hi(s);
  }
  replay(s, *list);
  // The replay may itself have queued operations; they must reach the plane before the comparison
  // and before the caller reads.
  flush_pixel_ops_now();
  if (verify) compare_replay(s, *list, *before, hi_before);
  // The list goes back although the pixels are now real, so further operations can still be
  // appended to it.
  s.recorded = std::move(list);
}

std::uint64_t replay_count() noexcept { return g_replays.load(std::memory_order_relaxed); }

// Marks the bitmaps that recorded copies read, which keeps them from being collected before a
// replay. The alpha bitmap is marked only for alpha copies, the one kind whose replay uses it.
void BitmapStore::trace(memory::MarkStack& stack) const {
  if (!recorded) return;
  for (const RecordedOp& op : recorded->ops) {
    if (op.kind == kRecordedFill) continue;
    memory::mark_value(stack, op.copy.source);
    if (op.kind == kRecordedAlphaCopy) memory::mark_value(stack, op.copy.alpha);
  }
}

}  // namespace orv::drawing
