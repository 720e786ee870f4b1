#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/render/job_gap.h"

// RenderPool: data-parallel loops run by a pool's worker threads and the caller together.
// One job per pool at a time; a pool that is busy, has no workers, or is entered from one
// of its own jobs runs the job inline on the calling thread.
namespace orv::render {

// A non-owning reference to a callable; the callable must outlive every call through it.
template <class Sig>
class CallbackRef;

template <class R, class... Args>
class CallbackRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, CallbackRef> &&
             std::is_invocable_r_v<R, F&, Args...>)
  CallbackRef(F&& f) noexcept  // NOLINT(google-explicit-constructor)
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

using PoolJob = CallbackRef<void()>;
using IndexCallback = CallbackRef<void(std::uint64_t index)>;
using RangeCallback = CallbackRef<void(std::uint64_t start, std::uint64_t end)>;
using PixelChunkCallback =
    CallbackRef<void(std::uint64_t offset, std::uint32_t* start, std::uint64_t length)>;
using RowCallback =
    CallbackRef<void(std::uint64_t row, std::uint32_t* start, std::uint64_t length)>;

// One par_for_each run, shared by the caller and the workers that take part. It holds its
// callable, which is never called once the run is closed.
struct IndexedJob {
  IndexedJob(std::function<void(std::uint64_t)> callback, std::uint64_t count) noexcept
      : callback(std::move(callback)), count(count) {}

  // Claims and runs indices until none is left.
  void claim_all() noexcept;

  std::function<void(std::uint64_t)> callback;
  const std::uint64_t count;
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> finished{0};
  std::atomic<std::uint64_t> active{0};
  std::atomic<bool> closed{false};
};

// Told by a claiming job after each block it ran, with the blocks not yet claimed. On the
// caller of run_claims_on_render_pool whose workers all slept, it wakes them once the job
// looks long enough to be worth their wake-up; elsewhere it does nothing.
void claim_progress(std::uint64_t unclaimed) noexcept;

// The claim-range body: each participant takes blocks of `block` elements of [0, total) with
// one fetch-add per block and runs `body(start, end)` on each, in rising order per participant.
// It holds the body, so it may be built from a temporary callable.
template <class Body>
struct ClaimRange {
  ClaimRange(std::uint64_t block, std::uint64_t total, Body body) noexcept
      : block(block == 0 ? 1 : block),
        total(total),
        blocks(total / this->block + (total % this->block != 0)),
        body(std::move(body)) {}

  void operator()() noexcept {
    for (;;) {
      const std::uint64_t b = counter.fetch_add(1, std::memory_order_relaxed);
      if (b >= blocks) return;
      const std::uint64_t start = b * block;
      body(start, start + (block < total - start ? block : total - start));
      const std::uint64_t claimed = counter.load(std::memory_order_relaxed);
      claim_progress(claimed < blocks ? blocks - claimed : 0);
    }
  }

  // On a line of its own: the caller's stack around it is written all the time, and every
  // claim would otherwise pull that line away from the caller.
  alignas(64) std::atomic<std::uint64_t> counter{0};
  alignas(64) const std::uint64_t block;
  const std::uint64_t total;
  const std::uint64_t blocks;
  Body body;
};

// The index of the calling thread's share in a pool job: 0 on a thread that is no worker (a
// caller), i + 1 on worker "render-i" of its pool, the same from job to job.
std::uint64_t pool_share_index() noexcept;

// The blocks [0, count) of a claiming job, dealt out as one contiguous run per share: a thread
// takes the blocks of its own run first, in rising order, then what is left of the others' runs.
// Since a thread keeps its share index, a job cut the same way as the one before gives each
// thread the blocks it ran the last time, whose memory its own cache may still hold; a share
// whose thread never comes is taken by the others. A run whose owner has claimed nothing is
// taken from its front (its owner may come late and go on from there); a run whose owner is at
// work is taken from its back, the blocks the owner would reach last. Each run has a line of
// its own.
class HomeClaims {
 public:
  static constexpr std::uint64_t kMaxShares = 32;
  // Block numbers are kept in 32 bits; a larger count ends the process.
  static constexpr std::uint64_t kMaxCount = 0xFFFF'FFFFu;

  // Shares are at least 1 and at most kMaxShares; a share index s claims as s % shares.
  HomeClaims(std::uint64_t count, std::uint64_t shares) noexcept;
  HomeClaims(const HomeClaims&) = delete;
  HomeClaims& operator=(const HomeClaims&) = delete;

  // The next block for the calling thread: claim_home, then steal(true); count() once every
  // block is claimed.
  std::uint64_t claim() noexcept;
  // The next block of the calling thread's own run, or count() once that run is used up.
  std::uint64_t claim_home() noexcept;
  // A block of another share's run (or of the own run, when a thread of the same share left
  // some): the front of the first run, from the caller's own on, whose owner has claimed nothing,
  // else the back of the run with the most blocks left. The last block of a run whose owner is
  // at work is taken only with `take_last`: that owner is about to take it itself. count() when
  // nothing is given.
  std::uint64_t steal(bool take_last) noexcept;
  // Claims `block` itself when it is not claimed yet and is the front or the back of what is
  // left of its run; whether it did.
  bool claim_block(std::uint64_t block) noexcept;
  // The blocks not claimed yet (a snapshot).
  std::uint64_t unclaimed() const noexcept;
  std::uint64_t count() const noexcept { return count_; }
  std::uint64_t shares() const noexcept { return shares_; }

 private:
  // The run's unclaimed blocks [front, back) as back << 32 | front, and whether a thread of the
  // run's own share has claimed from it.
  struct alignas(64) Run {
    std::atomic<std::uint64_t> span{0};
    std::atomic<bool> owner_came{false};
  };

  std::array<Run, kMaxShares> runs_;
  std::uint64_t count_;
  std::uint64_t shares_;
};
class RenderPool;
[[noreturn]] void render_worker_main(RenderPool& pool);

// Workers wait for a publication spinning for as long as a wake-up has been seen to take (a
// few microseconds at least, a few hundred at most), or through the usual gap between jobs
// when they come within a millisecond of each other, then asleep on the work signal: a pool
// fed job after job never sleeps, and one left idle loses at most that much time spinning.
// A publication is a ticket: the generation, a closed flag and the count of workers inside the
// job. A worker enters with one compare-exchange on the generation it saw, so the slot it then
// reads stays as it is until it leaves; the publisher rewrites the slot only once the previous
// ticket is closed and empty. A caller wakes at most one sleeper; the first worker to enter a
// ticket wakes the others the job still wants, all at once, so a caller pays for one wake only
// when every worker sleeps.
class RenderPool {
 public:
  explicit RenderPool(std::uint64_t workers) noexcept : workers_(workers) {}
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  std::uint64_t worker_count() const noexcept { return workers_; }

 private:
  friend void run_on_render_pool(RenderPool&, PoolJob) noexcept;
  friend void run_claims_on_render_pool(RenderPool&, PoolJob, std::uint64_t, bool) noexcept;
  friend void render_worker_main(RenderPool&);
  friend void par_for_each(RenderPool&, std::uint64_t, IndexCallback, std::span<const std::uint64_t>) noexcept;
  friend bool publish_indexed(RenderPool&, const std::shared_ptr<IndexedJob>&);
  friend void close_indexed(RenderPool&, IndexedJob&) noexcept;
  friend RenderPool& start_render_pool(std::uint64_t);

  using Slot = std::variant<std::monostate, PoolJob, std::shared_ptr<IndexedJob>>;

  bool try_busy() noexcept;
  void release_busy() noexcept;
  // Puts `job` in the slot under a new ticket that `wanted` workers may enter, and wakes a
  // sleeper when no worker is awake, unless `defer_wake` leaves that to claim_progress; the
  // caller holds the busy flag. Whether a wake was left.
  bool publish_held(Slot job, std::uint64_t wanted, bool every_worker, bool defer_wake = false);
  // Closes the ticket: no worker enters it any more.
  void close_ticket() noexcept;
  // Returns once no worker is inside the ticket (and, for a job of every worker, all of them
  // have been inside): spinning first, then asleep on the done signal.
  void wait_for_leavers() noexcept;
  bool leavers_done() const noexcept;
  friend void claim_progress(std::uint64_t) noexcept;
  // Worker side.
  std::uint32_t wait_for_publication(std::uint32_t last_seen) noexcept;
  bool enter(std::uint32_t generation) noexcept;
  void note_wake_latency() noexcept;
  void leave() noexcept;
  // Wakes sleepers while fewer workers are awake than the job wants: one for a caller, every
  // one still wanted for the first worker of the ticket to ask.
  void call_helpers(std::uint64_t joined, std::uint64_t wanted, bool from_caller) noexcept;
  void wake_one_timed() noexcept;
  // Wakes `count` of the `sleeping` workers, all of them with one call when that is every one.
  void wake_sleepers(std::uint64_t count, std::uint64_t sleeping) noexcept;
  // How long a thread spins before it sleeps: the learnt wake-up time within bounds.
  std::chrono::nanoseconds spin_time(std::chrono::nanoseconds floor) const noexcept;
  // How long an idle worker spins for the next job: spin_time, or through the usual gap between
  // jobs when they come back to back.
  std::chrono::nanoseconds idle_spin_time() const noexcept;

  // The ticket: generation << 32 | closed | waiting | inside count.
  alignas(64) std::atomic<std::uint64_t> ticket_{std::uint64_t{1} << 31};
  // Workers that joined the current ticket.
  alignas(64) std::atomic<std::uint64_t> joined_{0};
  alignas(64) std::atomic<std::uint32_t> work_signal_{0};
  std::atomic<std::uint64_t> sleepers_{0};
  alignas(64) std::atomic<std::uint32_t> done_signal_{0};
  // When claim_progress last woke a worker (steady-clock nanoseconds, 0 once read), and the
  // learnt time a woken worker takes to be back, first taken as 50 microseconds.
  std::atomic<std::int64_t> woken_at_ns_{0};
  // Whether joining workers wake sleepers for the current ticket, and whether one already did.
  std::atomic<bool> cascade_{true};
  std::atomic<bool> fanned_out_{false};
  std::atomic<std::int64_t> wake_latency_ns_{50'000};
  // The usual time from one job's end to the next one's start.
  JobGap job_gap_;
  // When the last job's caller let go of the pool (steady-clock nanoseconds), 0 before the
  // first; written under the busy flag, read by the next caller and by idle workers.
  std::atomic<std::int64_t> job_end_ns_{0};
  // Written by the publisher before the ticket, read by workers that entered it.
  alignas(64) Slot slot_;
  std::uint64_t wanted_ = 0;
  bool every_worker_ = false;
  const std::uint64_t workers_;
  // Taken only by compare-exchange, so a thread already inside a job simply fails to take it.
  std::atomic<bool> busy_{false};
  RenderPool* next_in_registry_ = nullptr;
};

// The render thread count k from the value of SWDM_RENDER_THREADS (absent when unset) and
// the processor count the system reports.
std::uint64_t parse_render_thread_count(std::optional<std::string_view> value,
                                        std::uint64_t processors) noexcept;

// k for this run, read once: from the processors the process may run on at that time.
std::uint64_t render_thread_count();

// The process-wide pool with k - 1 workers, made on first use.
RenderPool& global_render_pool();

// Makes a pool with `workers` detached threads "render-0" .. "render-(n-1)". Never freed.
RenderPool& start_render_pool(std::uint64_t workers);

// The body of a "render-" thread; never returns.
[[noreturn]] void render_worker_main(RenderPool& pool);

// Runs `job` once on the calling thread and once on every worker; returns when all returned.
// Jobs and callbacks must not throw: a failure inside one ends the process.
void run_on_render_pool(RenderPool& pool, PoolJob job) noexcept;

// Runs `job` on the calling thread and on each of at most `helpers` workers that joins before
// the job is over; returns when every one that joined has returned. The job must claim its
// work from a counter shared by its participants (as ClaimRange does), so that the caller's
// own call finishes it whoever else joins: a worker that wakes late finds it closed.
// Sleeping workers are woken once the caller's first blocks show the job long enough, or at
// once with `wake_now`, for a job known to be long, and when the pool's last job ended within
// the workers' spin time (jobs back to back, which keep the woken workers awake). Woken at
// once, the sleepers the job wants are woken together by the caller, so their wake-ups overlap.
void run_claims_on_render_pool(RenderPool& pool, PoolJob job, std::uint64_t helpers,
                               bool wake_now = false) noexcept;

// Calls `callback` once for each index of [0, count), the indices dealt to the pool's threads
// as HomeClaims runs. It claims like run_claims_on_render_pool: sleeping workers are woken only
// once the job looks long enough. A thread done with its own run steals; when only the last
// index of owners at work is left, it waits for them about as long as one of its own indices
// took before it takes one.
// With `last_shares` (one entry per index: the share that ran it in a job before, as
// pool_share_index gives it), a thread done with its own run first takes the indices it ran
// itself, whose memory its cache may still hold, then steals as HomeClaims does; entries of
// shares not taking part are passed by. Empty, or of another size than `count`, it is unused.
void par_for_each(std::uint64_t count, IndexCallback callback) noexcept;
void par_for_each(RenderPool& pool, std::uint64_t count, IndexCallback callback,
                  std::span<const std::uint64_t> last_shares = {}) noexcept;

// Calls `callback` once per block [start, end) of at most `chunk` elements of [0, len).
void par_for_chunks(std::uint64_t len, std::uint64_t chunk, RangeCallback callback) noexcept;
void par_for_chunks(RenderPool& pool, std::uint64_t len, std::uint64_t chunk,
                    RangeCallback callback) noexcept;

// Cuts `pixels` into chunks of `chunk` elements (the last one shorter), one call per chunk.
void par_for_pixel_chunks(std::uint32_t* pixels, std::uint64_t len, std::uint64_t chunk,
                          PixelChunkCallback callback) noexcept;
void par_for_pixel_chunks(RenderPool& pool, std::uint32_t* pixels, std::uint64_t len,
                          std::uint64_t chunk, PixelChunkCallback callback) noexcept;

// Calls `rows` for each row of `width` pixels of the chunk (offset, start, length); the row
// index is offset / width + j. A width of 0 ends the process.
void cut_chunk_rows(std::uint64_t width, RowCallback rows, std::uint64_t offset,
                    std::uint32_t* start, std::uint64_t length);

// A chunk callback for par_for_pixel_chunks that cuts each chunk into rows; it holds the row
// callback, and the callers' chunks hold whole rows.
template <class Rows>
struct SplitChunkRows {
  void operator()(std::uint64_t offset, std::uint32_t* start, std::uint64_t length) const {
    cut_chunk_rows(width, rows, offset, start, length);
  }

  std::uint64_t width;
  Rows rows;
};

template <class Rows>
SplitChunkRows<std::decay_t<Rows>> split_chunk_rows(std::uint64_t width, Rows&& rows) {
  return {width, std::forward<Rows>(rows)};
}

// Direct publication of an IndexedJob for callers that do their own share: publish_indexed
// takes the busy lock and publishes (false, publishing nothing, when the pool is busy, has no
// workers or the thread is inside a pixel job); close_indexed then closes the job, waits until
// no worker is in it, and releases the busy lock.
bool publish_indexed(RenderPool& pool, const std::shared_ptr<IndexedJob>& job);
void close_indexed(RenderPool& pool, IndexedJob& job) noexcept;

// Set by the pixel work queue while a job body runs on this thread; every entry here then runs
// its work inline.
bool inside_pixel_job() noexcept;
void set_inside_pixel_job(bool inside) noexcept;

// Marks the calling thread as inside a pixel job while it lives, then puts the mark back as it
// was: work started in its scope stays on this thread.
class PixelJobScope {
 public:
  PixelJobScope() noexcept : previous_(inside_pixel_job()) { set_inside_pixel_job(true); }
  ~PixelJobScope() { set_inside_pixel_job(previous_); }
  PixelJobScope(const PixelJobScope&) = delete;
  PixelJobScope& operator=(const PixelJobScope&) = delete;

 private:
  bool previous_;
};

// True on a worker while it runs a job, and on a caller during its own share of one (an inline
// run included); a pool entered from there runs inline.
bool inside_pool_job() noexcept;

// Hands the calling thread's open work batches to the work queue before work is published.
using OpenBatchSubmitter = void (*)();
void set_open_batch_submitter(OpenBatchSubmitter submitter) noexcept;

}  // namespace orv::render
