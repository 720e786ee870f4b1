#pragma once

// The pixel work BitmapData natives share: the central fill, which runs at once, behind a busy
// plane's jobs, or as queued operations for a bitmap with a high-resolution copy; this thread's
// queue of those operations (fills and index-mapped copies), flushed in 64-row bands; and the
// plane copy of clone.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "runtime/drawing/bitmap_store.h"

namespace orv::drawing {

// Fills r (clipped to the store by the caller) with a premultiplied colour; a lazy store is
// left alone. The caller takes the new version and adds the dirty rectangle.
void fill_rect_pixels(BitmapStore& s, PixelRect r, std::uint32_t color);
// The fill as a job on the plane; a fill of the whole plane first gives it a fresh buffer.
void queue_fill_job(std::uint32_t color, render::PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, PixelRect r,
                    bool urgent);
// A copy of a w x h plane: behind its writers as a job when it is busy, else at once.
render::PlaneBuffer clone_plane(render::PlaneBuffer& source, std::uint32_t w, std::uint32_t h);
// The band body of that job: the band's rows copied from the first source.
void clone_band_job(const render::BandView& band, std::span<const render::PlaneView> sources);

// --- the queue

// The destination as queued operations see it.
struct TargetView {
  std::uint32_t* pixels = nullptr;
  std::uint8_t* clear_tiles = nullptr;  // null without a map
  std::uint64_t tiles_per_row = 0;      // (width + 31) >> 5
  std::uint32_t width = 0, height = 0;
};

struct PixelTarget {
  BitmapStore* store = nullptr;
  std::uint8_t hi = 0;  // 1: the store's high-resolution copy
  TargetView view;
};

struct PixelFill {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // end exclusive
  std::uint32_t color = 0;                      // premultiplied
};

// Destination pixel (dx + j, dy + i) takes source pixel (columns[j], rows[i]), or
// (columns[0] + j, rows[i]) with `contiguous`.
struct MappedCopy {
  std::vector<std::uint32_t> columns;
  std::vector<std::uint32_t> rows;
  const std::uint32_t* source = nullptr;
  std::uint64_t source_stride = 0;  // pixels per source row
  std::uint32_t source_height = 0;  // rows the tables may name
  std::int32_t dx = 0, dy = 0;
  std::uint8_t contiguous = 0;
  std::uint8_t blend = 0;   // source-over, dividing by 256
  std::uint8_t opaque = 0;  // written pixels get alpha 255
};

using PixelOpPayload = std::variant<PixelFill, MappedCopy>;

struct PendingPixelOp {
  std::uint64_t target = 0;  // index into the queue's targets
  PixelOpPayload payload;
};

struct PixelOpQueue {
  std::vector<PendingPixelOp> ops;      // in queue order
  std::vector<PixelTarget> targets;     // one per (store, hi)
  std::vector<BitmapStore*> sources;    // read by queued copies, without repeats
};

// Rows [first_row, min(first_row + 64, target height)) of one target.
struct PixelBand {
  std::uint64_t target = 0;
  std::uint32_t first_row = 0;
};
inline constexpr std::uint32_t kPixelBandRows = 64;

// This thread's queue and its pending flag. Queueing, flushing or taking the queue once it has
// been destroyed at thread exit is a fatal stop; the checks (pending, names, the source flush)
// then answer no, since nothing can be queued any more.
PixelOpQueue& pixel_op_queue();
bool pixel_ops_pending() noexcept;

// The view of a plane; creates a zero-filled clear-tile map in `tiles` when `create` is set and
// there is none.
TargetView target_view(std::uint32_t* pixels, std::uint32_t w, std::uint32_t h,
                       std::optional<std::vector<std::uint8_t>>& tiles, bool create);
// Queues an operation on the store's own plane or (hi) its copy, which must exist; a copy that
// reads `source` lists it among the queue's sources.
void queue_pixel_op(BitmapStore& s, bool hi, bool reads_source, BitmapStore* source, PixelOpPayload payload);
// Flushes when `written` is read by a queued copy, or, with also_check_read, when `read` is a
// queued target.
void flush_if_queued_source(const BitmapStore& written, bool also_check_read, const BitmapStore* read);
// Whether the queue writes or reads the store.
bool pixel_ops_name(const BitmapStore& s);
// Runs and empties this thread's queue.
void flush_pixel_ops();
// The queued operations of bands first .. end - 1, each in queue order.
void run_pixel_op_bands(const PixelOpQueue& q, std::span<const PixelBand> bands, std::uint64_t first,
                        std::uint64_t end);

// How this thread's flushes ran. Of the pooled flushes' bands, those that ran on another
// thread than in the flush before with the same band count, and the bands' run times (a band
// that changes thread finds its rows in another core's cache).
struct PixelFlushCounts {
  std::uint64_t inline_runs = 0;
  std::uint64_t pooled_runs = 0;
  std::uint64_t pooled_bands = 0;
  std::uint64_t moved_bands = 0;
  std::uint64_t stayed_band_ns = 0;
  std::uint64_t moved_band_ns = 0;
};
PixelFlushCounts pixel_flush_counts() noexcept;

// FrameHooks.flush_pixel_ops.
void install_pixel_op_hooks();

}  // namespace orv::drawing
