#include "runtime/render/plane_batch.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/system_info.h"
#include "runtime/render/pool.h"
#include "runtime/render/fatal.h"

namespace orv::render {

namespace {

constexpr std::size_t kReaderPruneAbove = 15;
// A batch starts with room for a few operations; one that outgrows it is likely a stream of
// tiny ones, and grows once to the most a batch holds.
constexpr std::size_t kFirstOpsCapacity = 32;
constexpr std::size_t kPrefetchOps = 32;
constexpr std::size_t kPickChunk = 256;
constexpr std::size_t kRunAhead = 6;
constexpr std::size_t kPrefetchMasks = 128;

// The pixel threads read a batch's operations last, so the lines a new batch writes are
// shared with them; an ordinary prefetch brings a line to be read, and the write then still
// waits for the other copies to go. Past the end of a vector's storage the address is only a
// hint: a prefetch never faults.
const bool kHasPrefetchw = platform::cpu_has_prefetchw();

inline void ask_to_write(const void* p) noexcept {
  if (kHasPrefetchw) {
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
  } else {
    __builtin_prefetch(p, 1);
  }
}

// This thread's open batches in the order they were opened, at most one per destination.
// Batches still open when the thread ends are submitted, so that their jobs and the buffers
// waiting on them are not left behind.
struct OpenBatches {
  std::vector<WorkBatch> list;
  ~OpenBatches() {
    std::vector<WorkBatch> left = std::move(list);
    for (WorkBatch& b : left) submit_work_batch(std::move(b));
  }
};
thread_local OpenBatches t_open;

// What every band job of one submitted batch shares.
struct BatchRun {
  std::vector<BatchOp> ops;
  std::vector<std::uint16_t> band_masks;
  OpSources sources;
  DiscardRef token;
  BatchPlane plane;
};

void remove_finished(std::vector<JobRef>& jobs) {
  std::erase_if(jobs, [](const JobRef& j) { return j->done(); });
}

bool all_done(const std::vector<JobRef>& jobs) {
  return std::all_of(jobs.begin(), jobs.end(), [](const JobRef& j) { return j->done(); });
}

void append_readers(std::vector<JobRef>& list, std::span<const JobRef> jobs) {
  if (list.size() > kReaderPruneAbove) remove_finished(list);
  list.insert(list.end(), jobs.begin(), jobs.end());
}

void add_band_work(WorkBatch& batch, const BandWork& work) {
  const std::size_t nb = batch.bands.size();
  if (work.add == nullptr || nb < 2 || nb > kMaxBands) return;
  work.add(work.context, batch.plane.h, std::span(batch.band_work.data(), nb));
  batch.weighted = true;
}

void band_job_body(const BatchRun& run, std::uint32_t index, std::uint32_t nb) {
  const BatchPlane& p = run.plane;
  const std::int32_t y0 = band_start(index, nb, p.h), y1 = band_start(index + 1, nb, p.h);
  const BandView band{p.pixels + static_cast<std::uint64_t>(y0) * p.w,
                      static_cast<std::uint64_t>(p.w) * static_cast<std::uint64_t>(y1 - y0), p.w, p.h, y0, y1};
  absl::InlinedVector<PlaneView, 2> views;
  const BatchOp* const ops = run.ops.data();
  const std::uint16_t* const masks = run.band_masks.data();
  // band_count makes at most 16 bands; a cut of more would run every operation in every band.
  const bool every = nb > kMaxBands;
  const auto bit = static_cast<std::uint16_t>(every ? 0 : 1u << index);
  const std::size_t count = run.ops.size();
  const std::atomic<std::uint8_t>& discard = run.token->discard;
  // The operations whose rows meet the band, a chunk at a time: the queuing thread wrote them
  // last, so their lines are asked for some operations ahead of their turn.
  std::uint32_t picked[kPickChunk];
  for (std::size_t start = 0; start < count; start += kPickChunk) {
    const std::size_t end = std::min(count, start + kPickChunk);
    std::size_t n = 0;
    for (std::size_t i = start; i < end; ++i) {
      picked[n] = static_cast<std::uint32_t>(i);
      n += every || (masks[i] & bit) != 0 ? 1 : 0;
    }
    const auto ask_for = [&](std::size_t k) {
      const char* op = reinterpret_cast<const char*>(ops + picked[k]);
      __builtin_prefetch(op);
      __builtin_prefetch(op + sizeof(BatchOp) - 1);
    };
    for (std::size_t k = 0; k < std::min(n, kRunAhead); ++k) ask_for(k);
    for (std::size_t k = 0; k < n; ++k) {
      if (k + kRunAhead < n) ask_for(k + kRunAhead);
      // Read before every operation: a plane dropped meanwhile skips the rest.
      if (discard.load() != 0) return;
      const BatchOp& op = ops[picked[k]];
      views.clear();
      for (std::uint32_t j = 0; j < op.source_count; ++j) {
        const OpSource& s = run.sources[op.first_source + j];
        views.push_back({s.pixels, std::uint64_t{s.w} * s.h, s.w, s.h});
      }
      op.body(band, std::span<const PlaneView>(views.data(), views.size()));
    }
  }
}

void grow_once(WorkBatch& batch) {
  if (batch.ops.size() == batch.ops.capacity() && !batch.ops.empty()) {
    batch.ops.reserve(kMaxBatchOps + 1);
    batch.band_masks.reserve(kMaxBatchOps + 1);
  }
}

void append_op(WorkBatch& batch, std::uint16_t mask, OpBody body, const OpSources& sources) {
  grow_once(batch);
  batch.band_masks.push_back(mask);
  const auto first = static_cast<std::uint32_t>(batch.sources.size());
  batch.sources.insert(batch.sources.end(), sources.begin(), sources.end());
  batch.ops.emplace_back(std::move(body), first, static_cast<std::uint32_t>(sources.size()));
}

WorkBatch* find_open_batch(const std::uint32_t* key) {
  for (WorkBatch& b : t_open.list) {
    if (b.key == key) return &b;
  }
  return nullptr;
}

}  // namespace

void plane_size_failed(const PlaneBuffer& plane, std::uint32_t w, std::uint32_t h) {
  render_fatal("assertion failed: w <= 2147483647 && h <= 2147483647 && v.len() >= w * h (w " + std::to_string(w) +
             ", h " + std::to_string(h) + ", len " + std::to_string(plane.v.size()) + ")");
}

PlaneBuffer::PlaneBuffer(PlaneBuffer&& other) noexcept
    : v(std::move(other.v)), pending(std::move(other.pending)) {
  other.v = PixelVector();
  other.pending = PendingWork();
}

PlaneBuffer& PlaneBuffer::operator=(PlaneBuffer&& other) noexcept {
  if (this != &other) {
    release_pixel_buffer(std::move(*this));
    v = std::move(other.v);
    pending = std::move(other.pending);
    other.v = PixelVector();
    other.pending = PendingWork();
  }
  return *this;
}

PlaneBuffer::~PlaneBuffer() { release_pixel_buffer(std::move(*this)); }

std::uint32_t band_count(std::uint32_t w, std::uint32_t h, bool urgent) noexcept {
  const std::uint64_t e = (std::uint64_t{w} * h) >> (urgent ? 15 : 18);
  if (e == 0) return 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>({kMaxBands, e, std::max<std::uint64_t>(h, 1)}));
}

std::int32_t band_start(std::uint64_t i, std::uint64_t nb, std::uint32_t h) noexcept {
  return static_cast<std::int32_t>(i * h / nb);
}

std::uint16_t band_mask(OpRows rows, std::uint32_t nb, std::uint32_t h) noexcept {
  const std::int64_t y0 = std::max<std::int64_t>(rows.y0, 0);
  const std::int64_t y1 = std::min<std::int64_t>(rows.y1, h);
  if (y0 >= y1 || nb == 0) return 0;
  if (nb > kMaxBands) return 0xFFFF;
  const std::uint32_t b0 = band_of_row(y0, nb, h), b1 = band_of_row(y1 - 1, nb, h);
  return static_cast<std::uint16_t>((2u << b1) - (1u << b0));
}

OpSources gather_op_sources(std::span<const PlaneRef> sources) {
  OpSources out;
  for (const PlaneRef& s : sources) {
    check_plane_size(*s.plane, s.w, s.h);
    out.push_back({s.plane->v.data(), s.w, s.h});
  }
  return out;
}

void prune_finished_jobs(PlaneBuffer& plane, std::span<const JobRef> jobs) {
  append_readers(plane.pending.readers, jobs);
  append_readers(plane.pending.all_readers, jobs);
}

const DiscardRef& plane_discard_token(PlaneBuffer& plane) {
  if (!plane.pending.token) plane.pending.token = std::make_shared<DiscardToken>();
  return plane.pending.token;
}

std::vector<JobRef> create_band_jobs(std::uint32_t count, PlaneBuffer& dest, std::span<const PlaneRef> sources,
                                     bool urgent, std::uint32_t rows) {
  std::vector<JobRef> jobs;
  jobs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) jobs.push_back(new_work_job(urgent));
  auto depend_on = [&](const std::vector<JobRef>& prerequisites) {
    for (const JobRef& p : prerequisites) {
      if (p->done()) continue;
      for (const JobRef& j : jobs) add_job_dependency(j, *p);
    }
  };
  std::vector<JobRef>& writers = dest.pending.writers;
  if (rows != 0 && count > 1 && dest.pending.writer_rows == rows && writers.size() == count) {
    // Band i of the earlier cut wrote exactly the rows band i writes now, and every earlier
    // writer of those rows ran before it.
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!writers[i]->done()) add_job_dependency(jobs[i], *writers[i]);
    }
  } else {
    depend_on(writers);
  }
  depend_on(dest.pending.readers);
  for (const PlaneRef& s : sources) depend_on(s.plane->pending.writers);
  for (const PlaneRef& s : sources) prune_finished_jobs(*s.plane, jobs);
  dest.pending.readers.clear();
  dest.pending.writers = jobs;
  dest.pending.writer_rows = rows;
  return jobs;
}

void queue_batch_op(PlaneBuffer& dest, std::uint32_t w, std::uint32_t h, std::span<const PlaneRef> sources,
                    std::uint64_t cost, bool urgent, OpRows rows, OpBody body, BandWork work) {
  check_plane_size(dest, w, h);
  // The common case: one more operation that reads no other plane, for the plane of the batch
  // this thread opened last. It makes no job and no buffer, so the throttle can wait for the
  // next batch.
  if (sources.empty() && !t_open.list.empty()) {
    WorkBatch& last = t_open.list.back();
    if (last.key == dest.v.data() && last.plane.w == w && last.plane.h == h && !dest.v.empty()) {
      grow_once(last);
      // The batch's memory was last read or freed by the pixel threads: asking for its lines
      // some operations ahead overlaps their transfer with the queuing.
      ask_to_write(last.ops.data() + last.ops.size() + kPrefetchOps);
      ask_to_write(last.band_masks.data() + last.band_masks.size() + kPrefetchMasks);
      last.band_masks.push_back(band_mask(rows, static_cast<std::uint32_t>(last.bands.size()), h));
      last.ops.emplace_back(std::move(body));
      last.cost += cost;
      add_band_work(last, work);
      if (last.ops.size() > kMaxBatchOps || last.cost > kMaxBatchCost) flush_plane_batch(last.key);
      return;
    }
  }
  throttle_pending_work();
  // A plane without pixels has no rows to write, and no pixel pointer to key its batch by.
  if (dest.v.empty()) return;
  OpSources gathered = gather_op_sources(sources);
  for (const OpSource& s : gathered) flush_plane_batch(s.pixels);

  const std::uint32_t* key = dest.v.data();
  // An open batch's jobs were wired when it opened and cannot wait for newer writers.
  const bool source_pending = std::any_of(sources.begin(), sources.end(), [](const PlaneRef& s) {
    return !all_done(s.plane->pending.writers);
  });
  if (source_pending) {
    flush_plane_batch(key);
  } else if (WorkBatch* batch = find_open_batch(key)) {
    if (batch->plane.w != w || batch->plane.h != h) {
      render_fatal("assertion failed: the open batch's plane size equals the plane's (batch " +
                 std::to_string(batch->plane.w) + "x" + std::to_string(batch->plane.h) + ", plane " +
                 std::to_string(w) + "x" + std::to_string(h) + ")");
    }
    for (const PlaneRef& s : sources) {
      const auto& readers = s.plane->pending.readers;
      if (readers.empty() || readers.back() != batch->bands.back()) prune_finished_jobs(*s.plane, batch->bands);
    }
    append_op(*batch, band_mask(rows, static_cast<std::uint32_t>(batch->bands.size()), h), std::move(body), gathered);
    batch->cost += cost;
    add_band_work(*batch, work);
    if (batch->ops.size() > kMaxBatchOps || batch->cost > kMaxBatchCost) flush_plane_batch(key);
    return;
  }

  WorkBatch batch;
  batch.ops.reserve(kFirstOpsCapacity);
  batch.band_masks.reserve(kFirstOpsCapacity);
  batch.bands = create_band_jobs(band_count(w, h, urgent), dest, sources, urgent, h);
  batch.token = plane_discard_token(dest);
  append_op(batch, band_mask(rows, static_cast<std::uint32_t>(batch.bands.size()), h), std::move(body), gathered);
  batch.key = key;
  batch.plane = {dest.v.data(), w, h};
  batch.cost = cost;
  add_band_work(batch, work);
  if (cost > kMaxBatchCost) {
    submit_work_batch(std::move(batch));
    return;
  }
  t_open.list.push_back(std::move(batch));
  t_open_marked = true;
  // Every pool entry must submit this thread's batches before it publishes work.
  set_open_batch_submitter(&submit_open_batches);
}

void submit_work_batch(WorkBatch batch) {
  auto run = std::make_shared<BatchRun>(
      BatchRun{std::move(batch.ops), std::move(batch.band_masks), std::move(batch.sources), std::move(batch.token), batch.plane});
  const std::uint64_t nb = batch.bands.size();
  // The queue hands jobs out in the order they become runnable: the heaviest bands first, when
  // the operations said which they are.
  std::array<std::uint8_t, kMaxBands> order{};
  const bool ordered = batch.weighted && nb <= kMaxBands;
  if (ordered) {
    for (std::uint64_t i = 0; i < nb; ++i) order[i] = static_cast<std::uint8_t>(i);
    std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(nb),
                     [&](std::uint8_t a, std::uint8_t b) { return batch.band_work[a] > batch.band_work[b]; });
  }
  for (std::uint64_t k = 0; k < nb; ++k) {
    const std::uint64_t i = ordered ? order[k] : k;
    const auto index = static_cast<std::uint32_t>(i), count = static_cast<std::uint32_t>(nb);
    set_job_body(std::move(batch.bands[i]), [run, index, count] { band_job_body(*run, index, count); });
  }
}

void flush_plane_batch(const std::uint32_t* key) {
  auto& list = t_open.list;
  auto it = std::find_if(list.begin(), list.end(), [key](const WorkBatch& b) { return b.key == key; });
  if (it == list.end()) return;
  WorkBatch batch = std::move(*it);
  list.erase(it);
  submit_work_batch(std::move(batch));
}

void submit_open_batches() {
  if (!t_open_marked) return;
  t_open_marked = false;
  std::vector<WorkBatch> batches = std::move(t_open.list);
  t_open.list.clear();
  for (WorkBatch& b : batches) submit_work_batch(std::move(b));
  // Keep the list's storage for the next batches.
  batches.clear();
  if (t_open.list.empty()) t_open.list = std::move(batches);
}

std::size_t open_batch_count() noexcept { return t_open.list.size(); }

void throttle_pending_work() {
  auto over = [] { return pending_jobs() > kThrottleJobs || pending_bytes() > kThrottleBytes; };
  if (!over()) return;
  submit_open_batches();
  while (over()) {
    if (!help_with_queued_job()) wait_for_job_event();
  }
}

bool plane_has_pending_work(PendingWork& pw) {
  if (all_done(pw.writers)) pw.writers.clear();
  remove_finished(pw.readers);
  return !pw.writers.empty() || !pw.readers.empty();
}

void wait_plane_writers(PlaneBuffer& plane) {
  if (plane.pending.writers.empty()) return;
  submit_open_batches();
  for (const JobRef& j : plane.pending.writers) wait_job(*j);
}

void wait_plane_idle(PlaneBuffer& plane) {
  PendingWork& pw = plane.pending;
  if (pw.writers.empty() && pw.readers.empty()) return;
  submit_open_batches();
  std::vector<JobRef> writers = std::move(pw.writers);
  std::vector<JobRef> readers = std::move(pw.readers);
  pw.writers.clear();
  pw.readers.clear();
  for (const JobRef& j : writers) wait_job(*j);
  for (const JobRef& j : readers) wait_job(*j);
  remove_finished(pw.all_readers);
}

void detach_plane(PlaneBuffer& plane) {
  if (!plane_has_pending_work(plane.pending)) return;
  const std::uint64_t len = plane.v.size();
  std::optional<PixelVector> spare = take_spare_buffer(len);
  PlaneBuffer old;
  old.v = std::exchange(plane.v, spare ? std::move(*spare) : PixelVector(len, 0));
  old.pending = std::exchange(plane.pending, PendingWork());
  release_pixel_buffer(std::move(old));
}

void release_pixel_buffer(PlaneBuffer&& plane) {
  PendingWork pw = std::exchange(plane.pending, PendingWork());
  PixelVector v = std::exchange(plane.v, PixelVector());
  if (plane_has_pending_work(pw)) {
    // Nobody can read the pending writes any more: they may skip what is left of them.
    if (pw.token && all_done(pw.all_readers)) pw.token->discard.store(1);
    const std::uint64_t len = v.size();
    JobRef job = new_work_job(false);
    for (const JobRef& w : pw.writers) add_job_dependency(job, *w);
    for (const JobRef& r : pw.readers) add_job_dependency(job, *r);
    add_pending_bytes(4 * len);
    set_job_body(std::move(job), [v = std::move(v)]() mutable { keep_spare_buffer(std::move(v)); });
  }
}

}  // namespace orv::render
