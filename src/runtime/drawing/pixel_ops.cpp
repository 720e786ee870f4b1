/*
 * Collects fills and mapped copies in a queue per thread and runs them later in bands of rows, in
 * queue order within each band. Bands of different targets may run at once, so a flush must come
 * before a write to a store that queued copies read, or a direct read of one they write. Zero
 * fills also keep marks for 32 by 32 tiles that are already clear, and other pixel writes here
 * have to remove them. Planes with work in the render batch queue are filled or cloned through
 * that queue instead, to stay in order with it.
 */
#include "runtime/drawing/pixel_ops.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "platform/console.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/lazy_ops.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/render/fatal.h"
#include "runtime/render/fill.h"
#include "runtime/render/plane_batch_ops.h"
#include "runtime/render/pool.h"
#include "runtime/startup/number_text.h"
#include "runtime/startup/switches.h"

namespace orv::drawing {

namespace {

using startup::Switch;

render::FillOp fill_op(PixelRect r, std::uint32_t color) { return {r.y0, r.y1, r.x0, r.x1, color}; }

// (width, height, hi, is fill) -> ops and pixels, kept under SWDM_HIQ_STATS.
using StatsKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, bool>;
struct StatsRow {
  std::uint64_t ops = 0;
  std::uint64_t pixels = 0;
};

// One band's result from a pooled flush; share identifies the thread that ran it and is compared
// between flushes.
struct BandRun {
  std::uint64_t share = 0;
  std::uint64_t ns = 0;
};

struct QueueState {
  PixelOpQueue queue;
  PixelOpQueue running;  // the queue a flush runs
  std::vector<PixelBand> bands;
  // Per band of the last pooled flush: the share of the thread that ran it and its run time.
  std::vector<BandRun> band_runs;
  std::vector<BandRun> last_band_runs;
  // The shares of band_runs, which the next pooled flush of as many bands hands to the pool.
  std::vector<std::uint64_t> band_shares;
  // True from the first queued op until a flush starts. It is the cheap test that callers make
  // before they look at the queue.
  bool pending = false;
  // Counts flushes only while the statistics switch is present, since account is what advances it.
  std::uint64_t flushes = 0;
  std::map<StatsKey, StatsRow> stats;
  PixelFlushCounts counts;
  ~QueueState();
};

// Set once this thread's queue has been destroyed at thread exit; stays readable after that.
thread_local bool t_queue_gone = false;
QueueState::~QueueState() { t_queue_gone = true; }

// Each thread gets its own queue on first use, so no lock is needed. The flag is tested before the
// thread_local is touched, because using it after its destructor has run would be undefined.
QueueState& state() {
  if (t_queue_gone) render::render_fatal("pixel-op queue used while its thread ends");
  thread_local QueueState s;
  return s;
}

constexpr std::uint64_t kStatsEvery = 300;

// Forgets the clear mark of every tile the half-open rectangle touches, even partly. The end is
// taken as x1 - 1: columns 30 to 65 clear marks 0, 1 and 2, while an end of 64 stops at mark 1.
// Coordinates must already be clipped to the target, as they index the marks directly.
void unmark_tiles(const TargetView& v, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  if (v.clear_tiles == nullptr || x0 >= x1 || y0 >= y1) return;
  for (std::int32_t ty = y0 >> 5; ty <= (y1 - 1) >> 5; ++ty) {
    std::uint8_t* row = v.clear_tiles + static_cast<std::uint64_t>(ty) * v.tiles_per_row;
    std::memset(row + (x0 >> 5), 0, static_cast<std::size_t>(((x1 - 1) >> 5) - (x0 >> 5) + 1));
  }
}

// Fills the part of the rectangle inside rows b0 to b1 - 1. A zero fill on a target with marks
// goes tile by tile and skips tiles known to be clear; any other fill removes the marks it touches
// and writes directly.
void fill_band(const TargetView& v, const PixelFill& f, std::int32_t b0, std::int32_t b1) {
  const std::int32_t y0 = std::max(f.y0, b0), y1 = std::min(f.y1, b1);
  const std::int32_t x0 = std::max(f.x0, 0), x1 = std::min<std::int64_t>(f.x1, v.width);
  if (y0 >= y1 || x0 >= x1) return;
  const auto row = [&](std::int32_t y) { return v.pixels + static_cast<std::uint64_t>(y) * v.width; };
  if (f.color != 0 || v.clear_tiles == nullptr) {
    unmark_tiles(v, x0, y0, x1, y1);
    const auto width = static_cast<std::uint64_t>(x1 - x0);
    // Full-width rows are adjacent in memory, so they can be filled as one run.
    if (width == v.width) {
      render::fill_pixels(row(y0), width * static_cast<std::uint64_t>(y1 - y0), f.color);
    } else {
      for (std::int32_t y = y0; y < y1; ++y) render::fill_pixels(row(y) + x0, width, f.color);
    }
    return;
  }
  const auto w = static_cast<std::int32_t>(v.width), h = static_cast<std::int32_t>(v.height);
  for (std::int32_t ty = y0 >> 5; ty <= (y1 - 1) >> 5; ++ty) {
    const std::int32_t r0 = std::max(ty * 32, y0), r1 = std::min(ty * 32 + 32, y1);
    // Tiles at the lower edge count as whole when the fill reaches the target's last row: with
    // height 100, the tile row from 96 only needs rows 96 to 99. The band limits have been applied
    // to y0 and y1, so a tile that a band covers only in part is zeroed there but not marked.
    const bool rows_whole = ty * 32 >= y0 && std::min(ty * 32 + 32, h) <= y1;
    std::uint8_t* marks = v.clear_tiles + static_cast<std::uint64_t>(ty) * v.tiles_per_row;
    for (std::int32_t tx = x0 >> 5; tx <= (x1 - 1) >> 5; ++tx) {
      // A mark of 1 promises that every pixel of the tile is zero, so there is nothing to write.
      if (marks[tx] == 1) continue;
      const std::int32_t c0 = std::max(tx * 32, x0), c1 = std::min(tx * 32 + 32, x1);
      for (std::int32_t y = r0; y < r1; ++y) std::fill(row(y) + c0, row(y) + c1, 0u);
      if (rows_whole && tx * 32 >= x0 && std::min(tx * 32 + 32, w) <= x1) marks[tx] = 1;
    }
  }
}

// Source-over for colours already multiplied by their alpha, which is why s is added unscaled.
// Example: s 0x80400000 over d 0xFF0000FF has k = 128, so alpha is 128 + 127, red 64 and blue 127,
// giving 0xFF40007F. The clamp matters when a source channel exceeds its own alpha; without it the
// sum would spill into the next channel.
inline std::uint32_t blend_pixel(std::uint32_t d, std::uint32_t s) {
  if (s == 0) return d;
  const std::uint32_t sa = s >> 24;
  if (sa == 255) return s;
  const std::uint32_t k = 256 - sa;
  const auto ch = [&](int shift) {
    return std::min<std::uint32_t>(255, (((d >> shift) & 0xFF) * k >> 8) + ((s >> shift) & 0xFF)) << shift;
  };
  const std::uint32_t a = std::min<std::uint32_t>(255, sa + ((d >> 24) * k >> 8));
  return a << 24 | ch(16) | ch(8) | ch(0);
}

// Copies through the row and column tables, clipped to the band and the target. Table entry j
// belongs to target column dx + j, so clipping on the left skips entries: dx -3 with 10 columns on
// a target 5 wide uses entries 3 to 7.
void copy_band(const TargetView& v, const MappedCopy& c, std::int32_t b0, std::int32_t b1) {
  const std::int64_t rows = static_cast<std::int64_t>(c.rows.size());
  const std::int64_t cols = static_cast<std::int64_t>(c.contiguous ? (c.columns.empty() ? 0 : c.columns.size()) : c.columns.size());
  const std::int64_t y0 = std::max<std::int64_t>({c.dy, b0, 0}), y1 = std::min<std::int64_t>({std::int64_t{c.dy} + rows, b1, v.height});
  const std::int64_t x0 = std::max<std::int64_t>(c.dx, 0), x1 = std::min<std::int64_t>(std::int64_t{c.dx} + cols, v.width);
  if (y0 >= y1 || x0 >= x1) return;
  unmark_tiles(v, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
               static_cast<std::int32_t>(y1));
  const std::uint64_t j0 = static_cast<std::uint64_t>(x0 - c.dx), j1 = static_cast<std::uint64_t>(x1 - c.dx);
  // Finds the largest source column that is really read, so one check covers the whole rectangle
  // and the inner loop needs none. Entries clipped away are left out and may lie outside the
  // source. A contiguous copy needs only its first column; otherwise the table may be in any order
  // and is searched.
  const std::uint64_t last_col = c.contiguous ? c.columns[0] + (j1 - 1) : *std::max_element(c.columns.begin() + static_cast<std::ptrdiff_t>(j0), c.columns.begin() + static_cast<std::ptrdiff_t>(j1));
  if (last_col >= c.source_stride) render::render_fatal("queued copy reads outside its source");
  const std::uint32_t alpha = c.opaque ? 0xFF000000u : 0u;
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint32_t sr = c.rows[static_cast<std::size_t>(y - c.dy)];
    if (sr >= c.source_height) render::render_fatal("queued copy reads outside its source");
    const std::uint32_t* in = c.source + sr * c.source_stride;
    std::uint32_t* out = v.pixels + static_cast<std::uint64_t>(y) * v.width + x0;
    for (std::uint64_t j = j0; j < j1; ++j) {
      const std::uint32_t s = c.contiguous ? in[c.columns[0] + j] : in[c.columns[j]];
      std::uint32_t& d = out[j - j0];
      // The opaque mask is applied after blending, so an opaque target ends with alpha 255
      // whatever the source holds.
      d = (c.blend ? blend_pixel(d, s) : s) | alpha;
    }
  }
}

// Area as requested, before clipping to the target, so the statistics can count more pixels than
// were written. An empty or inverted fill counts as 0; the 64-bit step keeps the difference of two
// extreme coordinates from overflowing.
std::uint64_t op_area(const PixelOpPayload& p) {
  if (const PixelFill* f = std::get_if<PixelFill>(&p)) {
    return f->x0 >= f->x1 || f->y0 >= f->y1 ? 0
                                            : static_cast<std::uint64_t>(std::int64_t{f->x1} - f->x0) *
                                                  static_cast<std::uint64_t>(std::int64_t{f->y1} - f->y0);
  }
  const MappedCopy& c = std::get<MappedCopy>(p);
  return static_cast<std::uint64_t>(c.columns.size()) * c.rows.size();
}

// Adds the flush's ops to the table under their target's size and kind. Every 300th flush prints
// the totals and clears them, so each report covers only the flushes since the last one.
void account(QueueState& st, const PixelOpQueue& q) {
  for (const PendingPixelOp& op : q.ops) {
    const PixelTarget& t = q.targets[op.target];
    StatsRow& row = st.stats[{t.view.width, t.view.height, t.hi, std::holds_alternative<PixelFill>(op.payload)}];
    ++row.ops;
    row.pixels += op_area(op.payload);
  }
  if (++st.flushes % kStatsEvery != 0) return;
  std::string text;
  for (const auto& [key, row] : st.stats) {
    const auto& [w, h, hi, fill] = key;
    text += "[hiq] " + std::to_string(w) + "x" + std::to_string(h) + (hi ? " copy " : " logical ") +
            (fill ? "fill" : "copyPixels") + ": " + std::to_string(row.ops) + " ops, " +
            startup::fixed_text(static_cast<double>(row.pixels) / 1e6, 1) + " Mpx\n";
  }
  st.stats.clear();
  if (!text.empty()) platform::write_stderr(text);
}

// Asks pixel_ops_pending first, which answers no once the thread's queue is gone; flushing then
// would be fatal.
void flush_hook() {
  if (pixel_ops_pending()) flush_pixel_ops();
}

bool plane_busy(BitmapStore& s) {
  return render::plane_has_pending_work(s.plane.pending) ||
         (s.hi && render::plane_has_pending_work(s.hi->plane.pending));
}

// Writes on the calling thread, after waiting for the plane to be idle. The single band spans the
// whole plane, so the fill's rows need no shifting.
void fill_now(BitmapStore& s, PixelRect r, std::uint32_t color) {
  render::wait_plane_idle(s.plane);
  const render::BandView all{s.plane.v.data(), s.plane.v.size(), s.width, s.height, 0,
                             static_cast<std::int32_t>(s.height)};
  render::fill_rect_rows(all, fill_op(r, color));
}

}  // namespace

PixelOpQueue& pixel_op_queue() { return state().queue; }
// A queue that has ended holds nothing: the questions asked before a flush answer no.
bool pixel_ops_pending() noexcept { return !t_queue_gone && state().pending; }
PixelFlushCounts pixel_flush_counts() noexcept { return state().counts; }

// Describes a target and, when create is set, allocates its tile marks. Partial tiles count as
// whole ones: 100 by 33 pixels need 4 marks per row and 2 rows. New marks are 0, meaning not known
// to be clear, which is right for any content. Without marks the pointer is null and the marking
// code does nothing.
TargetView target_view(std::uint32_t* pixels, std::uint32_t w, std::uint32_t h,
                       std::optional<std::vector<std::uint8_t>>& tiles, bool create) {
  const std::uint64_t per_row = (std::uint64_t{w} + 31) >> 5;
  if (create && !tiles) {
    const memory::RegionScopePause pause;  // lives with the store
    tiles.emplace(per_row * ((std::uint64_t{h} + 31) >> 5), std::uint8_t{0});
  }
  return {pixels, tiles ? tiles->data() : nullptr, per_row, w, h};
}

void queue_pixel_op(BitmapStore& s, bool hi, bool reads_source, BitmapStore* source, PixelOpPayload payload) {
  // Bands of different targets run at once: a store that queued copies read is not written in
  // the same flush.
  if (state().pending) {
    const std::vector<BitmapStore*>& read = state().queue.sources;
    if (std::find(read.begin(), read.end(), &s) != read.end()) flush_pixel_ops();
  }
  const PixelFill* fill = std::get_if<PixelFill>(&payload);
  // Only zero fills create tile marks, as no other op gains from them.
  const bool zero_fill = fill != nullptr && fill->color == 0;
  TargetView view;
  if (hi) {
    if (!s.hi) render::render_fatal("queued operation on a missing high-resolution copy");
    render::wait_plane_idle(s.hi->plane);
    view = target_view(s.hi->plane.v.data(), s.hi->width, s.hi->height, s.hi->clear_tiles, zero_fill);
  } else {
    // The library pixels must be in place and the plane idle before its address is taken, because
    // the view keeps a raw pointer until the flush.
    ensure_library_pixels(s);
    render::wait_plane_idle(s.plane);
    view = target_view(s.plane.v.data(), s.width, s.height, s.clear_tiles, zero_fill);
  }
  QueueState& st = state();
  PixelOpQueue& q = st.queue;
  const memory::RegionScopePause pause;  // the queue outlives any region
  const std::uint8_t flag = hi ? 1 : 0;
  std::uint64_t index = q.targets.size();
  for (std::uint64_t i = 0; i < q.targets.size(); ++i) {
    // A store's logical plane and its copy are separate targets, so both the store and the flag
    // must match. Each target appears once, which keeps all its ops in the same bands and
    // therefore in order.
    if (q.targets[i].store == &s && q.targets[i].hi == flag) {
      index = i;
      break;
    }
  }
  if (index == q.targets.size()) {
    q.targets.push_back({&s, flag, view});
  } else {
    // Refreshes the view for the earlier ops too: a zero fill may just have created marks that the
    // first view did not have, and later writes must see them to unmark tiles.
    q.targets[index].view = view;
  }
  if (reads_source && source != nullptr && std::find(q.sources.begin(), q.sources.end(), source) == q.sources.end()) {
    q.sources.push_back(source);
  }
  q.ops.push_back({index, std::move(payload)});
  st.pending = true;
}

// To be called before pixels are touched outside the queue. It flushes if queued copies still have
// to read the written store, since they would otherwise pick up the new pixels. With
// also_check_read it also flushes if the store about to be read has queued writes, which the
// reader would miss.
void flush_if_queued_source(const BitmapStore& written, bool also_check_read, const BitmapStore* read) {
  if (t_queue_gone) return;
  QueueState& st = state();
  if (!st.pending) return;
  const PixelOpQueue& q = st.queue;
  bool hit = std::find(q.sources.begin(), q.sources.end(), &written) != q.sources.end();
  if (!hit && also_check_read && read != nullptr) {
    hit = std::any_of(q.targets.begin(), q.targets.end(), [read](const PixelTarget& t) { return t.store == read; });
  }
  if (hit) flush_pixel_ops();
}

// Tells whether pending ops refer to the store as source or target. The queue holds plain
// pointers, so such a store must not go away before a flush.
bool pixel_ops_name(const BitmapStore& s) {
  if (t_queue_gone) return false;  // a store dying after its thread's queue
  const QueueState& st = state();
  if (!st.pending) return false;
  const PixelOpQueue& q = st.queue;
  return std::find(q.sources.begin(), q.sources.end(), &s) != q.sources.end() ||
         std::any_of(q.targets.begin(), q.targets.end(), [&s](const PixelTarget& t) { return t.store == &s; });
}

// Runs bands first to end - 1. Each band walks the full op list and applies the ops of its own
// target in queue order, so a later op overwrites an earlier one just as if they had run one by
// one. The last band of a target is cut at its height.
void run_pixel_op_bands(const PixelOpQueue& q, std::span<const PixelBand> bands, std::uint64_t first,
                        std::uint64_t end) {
  for (std::uint64_t b = first; b < end; ++b) {
    const PixelBand& band = bands[b];
    const TargetView& v = q.targets[band.target].view;
    const auto b0 = static_cast<std::int32_t>(band.first_row);
    const auto b1 = static_cast<std::int32_t>(std::min<std::uint64_t>(std::uint64_t{band.first_row} + kPixelBandRows, v.height));
    for (const PendingPixelOp& op : q.ops) {
      if (op.target != band.target) continue;
      if (const PixelFill* f = std::get_if<PixelFill>(&op.payload)) {
        fill_band(v, *f, b0, b1);
      } else {
        copy_band(v, std::get<MappedCopy>(op.payload), b0, b1);
      }
    }
  }
}

namespace {

// Adds the pooled flush's bands to the counts; a band's thread is compared with the flush before
// when both cut their targets into as many bands.
// Whether a flush's bands ran on more than one thread. One whose bands all ran on one thread
// (the pool was busy, or no worker came) says nothing about where the other threads' rows are:
// it is neither a hint for the next flush nor a base to count moves against.
bool ran_on_several_threads(const std::vector<BandRun>& runs) {
  return std::any_of(runs.begin(), runs.end(), [&](const BandRun& r) { return r.share != runs.front().share; });
}

// Compares each band's thread with the last pooled flush. With shares 0, 0, 1 before and 0, 1, 1
// now, three bands are counted and band 1 has moved. When the two flushes cannot be compared, all
// the time goes to the stayed total.
void note_band_runs(QueueState& st) {
  const bool spread = ran_on_several_threads(st.band_runs);
  const bool comparable = st.last_band_runs.size() == st.band_runs.size() && ran_on_several_threads(st.last_band_runs);
  st.band_shares.resize(st.band_runs.size());
  for (std::uint64_t i = 0; i < st.band_runs.size(); ++i) {
    const BandRun& run = st.band_runs[i];
    st.band_shares[i] = run.share;
    ++st.counts.pooled_bands;
    if (comparable && st.last_band_runs[i].share != run.share) {
      ++st.counts.moved_bands;
      st.counts.moved_band_ns += run.ns;
    } else {
      st.counts.stayed_band_ns += run.ns;
    }
  }
  // An empty list gives the next pooled flush no hint, rather than steering every band to one
  // thread.
  if (!spread) st.band_shares.clear();
}

}  // namespace

void flush_pixel_ops() {
  QueueState& st = state();
  // Cleared before the ops run, so anything that asks during the flush sees no pending work and
  // does not start it again.
  st.pending = false;
  if (st.queue.ops.empty()) return;
  // The taken queue and the band list keep their capacity for the next flush.
  const memory::RegionScopePause pause;
  // New ops go to the other queue, which the previous flush left empty, while this one is being
  // run.
  std::swap(st.queue, st.running);
  PixelOpQueue& q = st.running;
  std::vector<PixelBand>& bands = st.bands;
  bands.clear();
  for (std::uint64_t t = 0; t < q.targets.size(); ++t) {
    for (std::uint64_t y = 0; y < q.targets[t].view.height; y += kPixelBandRows) {
      bands.push_back({t, static_cast<std::uint32_t>(y)});
    }
  }
  if (startup::switches::present(Switch::HiqStats)) account(st, q);
  // Small flushes stay on the calling thread, as do those made from inside a pixel or pool job.
  // They leave band_runs alone, so the next pooled flush is compared with the last pooled one.
  if (bands.size() < 2 || q.ops.size() < 4 || render::inside_pixel_job() || render::inside_pool_job()) {
    ++st.counts.inline_runs;
    run_pixel_op_bands(q, bands, 0, bands.size());
  } else {
    ++st.counts.pooled_runs;
    // The previous flush's runs become the base for comparison, and the older buffer is reused for
    // this one.
    std::swap(st.band_runs, st.last_band_runs);
    st.band_runs.resize(bands.size());
    // Each band's entry is written by the one thread that runs it, read once all are done. A
    // thread is handed the bands it ran the flush before, whose rows its cache may still hold.
    render::par_for_each(render::global_render_pool(), bands.size(), [&](std::uint64_t i) {
      const auto start = std::chrono::steady_clock::now();
      run_pixel_op_bands(q, bands, i, i + 1);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
      st.band_runs[i] = {render::pool_share_index(), static_cast<std::uint64_t>(ns.count())};
    }, st.band_shares);
    note_band_runs(st);
  }
  q.ops.clear();  // the copies' index tables with them
  q.targets.clear();
  q.sources.clear();
}

void install_pixel_op_hooks() { flash::frame_hooks().flush_pixel_ops = &flush_hook; }

// Queues the fill in the plane's own batch, behind work already there. A rectangle that covers the
// whole plane needs none of the old pixels, so the plane is detached first. The job captures op by
// value because it may run after this function has returned.
void queue_fill_job(std::uint32_t color, render::PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, PixelRect r,
                    bool urgent) {
  if (r.empty()) return;
  const auto iw = static_cast<std::int32_t>(w), ih = static_cast<std::int32_t>(h);
  if (r.x0 <= 0 && r.y0 <= 0 && r.x1 >= iw && r.y1 >= ih) render::detach_plane(plane);
  const render::FillOp op = fill_op(r, color);
  const std::uint64_t cost = static_cast<std::uint64_t>(r.x1 - r.x0) * static_cast<std::uint64_t>(r.y1 - r.y0);
  render::queue_batch_op(plane, w, h, {}, cost, urgent, render::OpRows{op.y0, op.y1},
                         [op](const render::BandView& band, std::span<const render::PlaneView>) {
                           render::fill_rect_rows(band, op);
                         });
}

// Chooses the route that keeps the fill in order with earlier work. A busy plane takes it through
// the batch queue, a store with a high-resolution copy through the pixel-op queue for both planes,
// and a plain store is written at once.
void fill_rect_pixels(BitmapStore& s, PixelRect r, std::uint32_t color) {
  if (s.lazy != 0 && !lazy_modes().verify) return;
  if (r.empty()) return;
  if (plane_busy(s)) {
    // Queued pixel ops are older than this fill, so they have to land before it enters the batch.
    if (state().pending) flush_pixel_ops();
    ensure_library_pixels(s);
    // Batch fills do not maintain tile marks, so all of them are dropped instead of being left to
    // claim tiles that are no longer clear.
    s.clear_tiles.reset();
    if (render::plane_has_pending_work(s.plane.pending)) {
      queue_fill_job(color, s.plane, s.width, s.height, r, true);
    } else {
      fill_now(s, r, color);
    }
    if (s.hi) {
      s.hi->clear_tiles.reset();
      queue_fill_job(color, s.hi->plane, s.hi->width, s.hi->height, mapped_rect(s, r), false);
    }
    return;
  }
  if (s.hi) {
    queue_pixel_op(s, false, false, nullptr, PixelFill{r.x0, r.y0, r.x1, r.y1, color});
    const PixelRect m = mapped_rect(s, r);
    if (!m.empty()) queue_pixel_op(s, true, false, nullptr, PixelFill{m.x0, m.y0, m.x1, m.y1, color});
    return;
  }
  // Queued copies that read this store, or ops that write it, must finish first; otherwise they
  // would see or overwrite the new colour.
  flush_if_queued_source(s, true, &s);
  ensure_library_pixels(s);
  fill_now(s, r, color);
  unmark_clear_tiles(s, r);
}

// The band and the source have the same width, so a band is one block starting band.y0 rows into
// the source.
void clone_band_job(const render::BandView& band, std::span<const render::PlaneView> sources) {
  const render::PlaneView& src = sources[0];
  const std::uint64_t first = static_cast<std::uint64_t>(band.y0) * src.w;
  std::memcpy(band.pixels, src.pixels + first, band.len * sizeof(std::uint32_t));
}

// Copies the first w * h pixels. An idle source is copied at once after its writers are done. One
// with pending work is not waited for: the copy is queued as a job that reads the source, and the
// returned plane holds zeros until that job has run.
render::PlaneBuffer clone_plane(render::PlaneBuffer& source, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t n = std::uint64_t{w} * h;
  if (!render::plane_has_pending_work(source.pending)) {
    render::wait_plane_writers(source);
    return render::PlaneBuffer{render::PixelVector(source.v.begin(), source.v.begin() + static_cast<std::ptrdiff_t>(n))};
  }
  render::PlaneBuffer copy{render::PixelVector(n, 0)};
  const render::PlaneRef ref{&source, w, h};
  render::queue_batch_op(copy, w, h, std::span<const render::PlaneRef>(&ref, 1), n, false, &clone_band_job);
  return copy;
}

}  // namespace orv::drawing
