#pragma once

#include <absl/container/inlined_vector.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "runtime/render/plane_batch_body.h"
#include "runtime/render/work_queue.h"

// Plane work batches: pixel operations on whole planes become WorkJobs, one per row band,
// ordered by the planes they write and read. The operations one thread queues for one
// destination gather in an open WorkBatch until it grows too large, another plane needs its
// result, or the thread must see pixels.
//
// Before touching a plane's pixels directly: wait_plane_writers to read, wait_plane_idle to
// write, detach_plane to overwrite every pixel. A PlaneBuffer's drop is release_pixel_buffer.
namespace orv::render {

// Set once nothing can read a dropped plane's pending writes; its writing jobs then skip
// their remaining operations.
// Band jobs read the flag before every operation, so it has a cache line of its own: the
// token's reference counts, and whatever else the allocator puts beside it, change while they
// run.
struct alignas(64) DiscardToken {
  std::atomic<std::uint8_t> discard{0};
};
using DiscardRef = std::shared_ptr<DiscardToken>;

// The unfinished jobs that touch one plane. Used by one thread at a time; jobs never touch it.
struct PendingWork {
  std::vector<JobRef> writers;      // the band jobs of the latest batch that writes the plane
  std::vector<JobRef> readers;      // jobs that read it since it was last written
  std::vector<JobRef> all_readers;  // every reader that may not have finished
  DiscardRef token;
  // The plane height the writers' bands split, when they are the bands of one batch (else 0):
  // a later batch cut the same way orders each band after its own predecessor only.
  std::uint32_t writer_rows = 0;
};

// A plane's pixels (row-major, stride = width) with its pending work. Its width and height are
// the owner's; dropping it hands the pixels to a job when jobs still use them.
struct PlaneBuffer {
  PlaneBuffer() = default;
  explicit PlaneBuffer(PixelVector pixels) noexcept : v(std::move(pixels)) {}
  PlaneBuffer(PlaneBuffer&& other) noexcept;
  PlaneBuffer& operator=(PlaneBuffer&& other) noexcept;
  ~PlaneBuffer();

  PixelVector v;
  PendingWork pending;
};

// A plane an operation reads.
struct PlaneRef {
  PlaneBuffer* plane = nullptr;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// A read plane as a job body sees it.
struct PlaneView {
  const std::uint32_t* pixels = nullptr;
  std::uint64_t len = 0;  // w * h
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// The rows y0 .. y1 - 1 of the destination that one band writes.
struct BandView {
  std::uint32_t* pixels = nullptr;  // the first pixel of row y0
  std::uint64_t len = 0;            // w * (y1 - y0)
  std::uint32_t w = 0;
  std::uint32_t h = 0;  // the plane's full height
  std::int32_t y0 = 0;
  std::int32_t y1 = 0;

  std::uint32_t* row(std::int32_t y) const noexcept {
    return pixels + static_cast<std::uint64_t>(y - y0) * w;
  }
};

struct OpSource {
  const std::uint32_t* pixels = nullptr;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};
using OpSources = absl::InlinedVector<OpSource, 2>;

// OpBody (plane_batch_body.h) is called once per band, possibly on several threads at once,
// with a view of each source.

// One queued operation. Its sources are kept in its batch's source list, so that the
// operations of a batch of tiny ones lie close together for the band jobs that all read them.
struct BatchOp {
  explicit BatchOp(OpBody op_body) noexcept : body(std::move(op_body)) {}
  BatchOp(OpBody op_body, std::uint32_t first, std::uint32_t count) noexcept
      : body(std::move(op_body)), first_source(first), source_count(count) {}

  OpBody body;
  // Entries first_source .. first_source + source_count - 1 of the batch's sources.
  std::uint32_t first_source = 0;
  std::uint32_t source_count = 0;
};

// The destination rows y0 .. y1 - 1 that an operation may write. A band job passes over an
// operation whose rows miss its band without reading the operation itself.
struct OpRows {
  std::int32_t y0 = 0;
  std::int32_t y1 = std::numeric_limits<std::int32_t>::max();
};
inline constexpr OpRows kAllRows{};

// An operation's estimate of its work in each band of a cut: `add` adds it to work[i] for band
// i of work.size() bands over h rows. A batch whose operations give one hands its heaviest
// bands out first, so that the thread that finishes first takes the largest band left.
struct BandWork {
  const void* context = nullptr;
  void (*add)(const void* context, std::uint32_t h, std::span<std::uint64_t> work) = nullptr;
};

struct BatchPlane {
  std::uint32_t* pixels = nullptr;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

inline constexpr std::uint32_t kMaxBands = 16;

// One open batch of one thread for one destination plane.
struct WorkBatch {
  std::vector<BatchOp> ops;
  // Of each operation, the bands of the batch its rows meet, one bit per band; kept apart from
  // the operations, which only the bands they name then read.
  std::vector<std::uint16_t> band_masks;
  OpSources sources;  // of all its operations, in their order
  std::vector<JobRef> bands;  // made and wired when the batch opened
  DiscardRef token;
  const std::uint32_t* key = nullptr;  // the destination's pixels
  BatchPlane plane;
  std::uint64_t cost = 0;
  // The operations' estimates of their work in each band, when any gave one.
  std::array<std::uint64_t, kMaxBands> band_work{};
  bool weighted = false;
};

inline constexpr std::size_t kMaxBatchOps = 1023;
inline constexpr std::uint64_t kMaxBatchCost = 0x200000;
inline constexpr std::uint64_t kThrottleJobs = 20000;
inline constexpr std::uint64_t kThrottleBytes = 402653184;

// Band count of a new batch on a w x h plane: at most kMaxBands.
std::uint32_t band_count(std::uint32_t w, std::uint32_t h, bool urgent) noexcept;
// The bands of nb over h rows that `rows` meets, bit i for band i.
std::uint16_t band_mask(OpRows rows, std::uint32_t nb, std::uint32_t h) noexcept;
// The band of nb over h rows that holds row y (0 <= y < h).
inline std::uint32_t band_of_row(std::int64_t y, std::uint32_t nb, std::uint32_t h) noexcept {
  // Band i starts at floor(i * h / nb), so row y lies in band floor(((y + 1) * nb - 1) / h).
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(y + 1) * nb - 1) / h);
}
// First and end row of band i of nb over h rows.
std::int32_t band_start(std::uint64_t i, std::uint64_t nb, std::uint32_t h) noexcept;

// Stops the program unless w and h fit 31 bits and the plane holds w * h pixels.
[[noreturn, gnu::cold]] void plane_size_failed(const PlaneBuffer& plane, std::uint32_t w, std::uint32_t h);
inline void check_plane_size(const PlaneBuffer& plane, std::uint32_t w, std::uint32_t h) {
  if (w > 2147483647u || h > 2147483647u || plane.v.size() < std::uint64_t{w} * h) plane_size_failed(plane, w, h);
}

// Queues one operation on a destination: body is later called once per band of it that
// meets `rows`, the only rows of the destination it writes.
// `work`, when given, estimates the operation's work in each band.
void queue_batch_op(PlaneBuffer& dest, std::uint32_t w, std::uint32_t h, std::span<const PlaneRef> sources,
                    std::uint64_t cost, bool urgent, OpRows rows, OpBody body, BandWork work = {});
inline void queue_batch_op(PlaneBuffer& dest, std::uint32_t w, std::uint32_t h, std::span<const PlaneRef> sources,
                           std::uint64_t cost, bool urgent, OpBody body) {
  queue_batch_op(dest, w, h, sources, cost, urgent, kAllRows, std::move(body));
}

// count new jobs wired behind dest's writers and readers and each source's writers, recorded
// as dest's writers and the sources' readers. `rows`, when not 0, is the height the jobs split
// in band_start's bands: each then follows only the writer of the same rows when the writers
// are bands of the same cut, since a body touches only its band of the destination.
std::vector<JobRef> create_band_jobs(std::uint32_t count, PlaneBuffer& dest, std::span<const PlaneRef> sources,
                                     bool urgent, std::uint32_t rows = 0);
// Each source as the job bodies see it, its size checked.
OpSources gather_op_sources(std::span<const PlaneRef> sources);
// Records jobs as readers of a plane, dropping finished readers past 15 entries.
void prune_finished_jobs(PlaneBuffer& plane, std::span<const JobRef> jobs);
// The plane's discard token, made on first use.
const DiscardRef& plane_discard_token(PlaneBuffer& plane);

void submit_work_batch(WorkBatch batch);
// Submits this thread's open batch for that destination, if it has one.
void flush_plane_batch(const std::uint32_t* key);
// Submits every open batch of this thread, in the order they were opened.
void submit_open_batches();
// Set while this thread has open batches; constant-initialised, so read without a call.
inline thread_local bool t_open_marked = false;
// Whether this thread has open batches, and how many.
inline bool has_open_batches() noexcept { return t_open_marked; }
std::size_t open_batch_count() noexcept;

// Back-pressure: above 20000 pending jobs or 384 MiB of pending buffers, this thread does
// queued work until both are below again.
void throttle_pending_work();

// Drops finished jobs; whether unfinished writers or readers remain.
bool plane_has_pending_work(PendingWork& pw);

void wait_plane_writers(PlaneBuffer& plane);
void wait_plane_idle(PlaneBuffer& plane);
// Gives a plane with pending work a buffer of its own (an old spare or zeros), so that a
// writer of every pixel need not wait; the old buffer stays with its jobs.
void detach_plane(PlaneBuffer& plane);
// The drop of a PlaneBuffer: its pixels outlive the jobs that still use them.
void release_pixel_buffer(PlaneBuffer&& plane);

}  // namespace orv::render
