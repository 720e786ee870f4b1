#include "runtime/render/pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/threads.h"
#include "platform/wait.h"
#include "runtime/render/fatal.h"

namespace orv::render {

namespace {

constexpr std::uint64_t kMaxDefaultThreads = 16;
constexpr std::uint64_t kUnknownProcessorThreads = 4;
using Clock = std::chrono::steady_clock;

// An idle worker spins for the next job at least this long, and at most the longest spin,
// before it sleeps: back-to-back jobs then need no wake-up, which on some systems costs tens of
// microseconds on each side. Between the two it spins for the learnt wake-up time, so that an
// idle pool spends no more on spinning than the wake-up it spares would have cost.
constexpr auto kWorkerSpin = std::chrono::microseconds(4);
constexpr auto kLongestSpin = std::chrono::microseconds(200);
// Jobs that come back to back (JobGap) keep the workers spinning through the gaps between them.
constexpr std::int64_t kBackToBackGapNs = JobGap::kBackToBackNs;
// A caller spins at least this long for the workers still inside its job before it sleeps, and
// at most the longest caller spin: what is left is at most one block a worker, and a caller
// put to sleep there is, on a busy system, often back long after the last block ended.
constexpr auto kCallerSpin = std::chrono::microseconds(20);
constexpr auto kLongestCallerSpin = std::chrono::microseconds(1000);
constexpr unsigned kPausesPerClockRead = 8;
constexpr unsigned kPausesPerYield = 128;
// A job of sleeping workers is left to the caller while it looks shorter than four times the
// time a woken worker takes to be back: the worker would find it over, or make the caller
// wait for its last block. That time is learnt from the wake-ups themselves, within bounds.
constexpr std::int64_t kWakeWorthFactor = 4;
constexpr std::int64_t kMinWakeLatencyNs = 5'000;
constexpr std::int64_t kMaxWakeLatencyNs = 500'000;

std::int64_t ticks_ns(Clock::time_point t) noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

constexpr std::uint64_t kTicketClosed = std::uint64_t{1} << 31;
constexpr std::uint64_t kTicketWaiting = std::uint64_t{1} << 30;
constexpr std::uint64_t kTicketInside = kTicketWaiting - 1;

thread_local bool t_inside_pixel_job = false;
thread_local std::uint64_t t_share_index = 0;
// The caller's pool job whose wake-up claim_progress may still make, with its start and the
// blocks the caller has run.
struct DeferredWake {
  RenderPool* pool = nullptr;
  Clock::time_point start;
  std::uint64_t blocks_run = 0;
};
thread_local DeferredWake t_deferred_wake;
thread_local bool t_inside_pool_job = false;
std::atomic<OpenBatchSubmitter> g_open_batch_submitter{nullptr};

// Every pool ever made, so that pools stay reachable for the whole run.
std::atomic<RenderPool*> g_pools{nullptr};

std::optional<std::string> read_switch(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void submit_open_batches() {
  if (auto submit = g_open_batch_submitter.load(std::memory_order_acquire)) submit();
}

// Marks the thread as running its share of a pool job for the guard's scope.
class PoolShare {
 public:
  PoolShare() noexcept : previous_(std::exchange(t_inside_pool_job, true)) {}
  ~PoolShare() { t_inside_pool_job = previous_; }
  PoolShare(const PoolShare&) = delete;
  PoolShare& operator=(const PoolShare&) = delete;

 private:
  bool previous_;
};

}  // namespace

void IndexedJob::claim_all() noexcept {
  for (;;) {
    const std::uint64_t i = next.fetch_add(1);
    if (i >= count) return;
    callback(i);
    finished.fetch_add(1);
  }
}

std::uint64_t pool_share_index() noexcept { return t_share_index; }

namespace {

constexpr std::uint64_t kSpanHalf = 32;
constexpr std::uint64_t kSpanLow = (std::uint64_t{1} << kSpanHalf) - 1;

std::uint64_t span_front(std::uint64_t span) noexcept { return span & kSpanLow; }
std::uint64_t span_back(std::uint64_t span) noexcept { return span >> kSpanHalf; }
std::uint64_t make_span(std::uint64_t front, std::uint64_t back) noexcept { return back << kSpanHalf | front; }

}  // namespace

HomeClaims::HomeClaims(std::uint64_t count, std::uint64_t shares) noexcept
    : count_(count), shares_(std::clamp<std::uint64_t>(shares, 1, kMaxShares)) {
  if (count > kMaxCount) render_fatal("too many blocks for one claiming job");
  // Run s is [s * count / shares, (s + 1) * count / shares), so runs differ by one block at most.
  const auto bound = [&](std::uint64_t s) { return count * s / shares_; };
  for (std::uint64_t s = 0; s < shares_; ++s) {
    runs_[s].span.store(make_span(bound(s), bound(s + 1)), std::memory_order_relaxed);
  }
}

std::uint64_t HomeClaims::claim_home() noexcept {
  Run& run = runs_[t_share_index % shares_];
  if (!run.owner_came.load(std::memory_order_relaxed)) run.owner_came.store(true, std::memory_order_relaxed);
  std::uint64_t span = run.span.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t front = span_front(span);
    if (front >= span_back(span)) return count_;
    if (run.span.compare_exchange_weak(span, span + 1, std::memory_order_relaxed)) return front;
  }
}

std::uint64_t HomeClaims::steal(bool take_last) noexcept {
  const std::uint64_t home = t_share_index % shares_;
  for (;;) {
    // One pass: the first run nobody of its share has come to, else the fullest run at work.
    Run* best = nullptr;
    std::uint64_t best_left = 0;
    bool from_front = false;
    for (std::uint64_t k = 0; k < shares_; ++k) {
      Run& run = runs_[(home + k) % shares_];
      const std::uint64_t span = run.span.load(std::memory_order_relaxed);
      const std::uint64_t left = span_back(span) - std::min(span_front(span), span_back(span));
      if (left == 0) continue;
      if (!run.owner_came.load(std::memory_order_relaxed)) {
        best = &run;
        from_front = true;
        break;
      }
      if (left > best_left && (left > 1 || take_last)) {
        best = &run;
        best_left = left;
      }
    }
    if (best == nullptr) return count_;
    std::uint64_t span = best->span.load(std::memory_order_relaxed);
    // Lost races (the owner or another thief took the block) look again from the start.
    while (span_front(span) < span_back(span)) {
      if (from_front) {
        if (best->span.compare_exchange_weak(span, span + 1, std::memory_order_relaxed)) return span_front(span);
      } else {
        const std::uint64_t back = span_back(span) - 1;
        if (!take_last && back == span_front(span)) break;
        if (best->span.compare_exchange_weak(span, make_span(span_front(span), back), std::memory_order_relaxed)) {
          return back;
        }
      }
    }
  }
}

bool HomeClaims::claim_block(std::uint64_t block) noexcept {
  if (block >= count_) return false;
  // The run s of block b is the last one whose start s * count / shares is at most b.
  Run& run = runs_[((block + 1) * shares_ - 1) / count_];
  std::uint64_t span = run.span.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t front = span_front(span), back = span_back(span);
    if (front >= back || (block != front && block + 1 != back)) return false;
    const std::uint64_t next = block == front ? span + 1 : make_span(front, block);
    if (run.span.compare_exchange_weak(span, next, std::memory_order_relaxed)) return true;
  }
}

std::uint64_t HomeClaims::claim() noexcept {
  const std::uint64_t b = claim_home();
  return b < count_ ? b : steal(true);
}

std::uint64_t HomeClaims::unclaimed() const noexcept {
  std::uint64_t left = 0;
  for (std::uint64_t s = 0; s < shares_; ++s) {
    const std::uint64_t span = runs_[s].span.load(std::memory_order_relaxed);
    if (span_front(span) < span_back(span)) left += span_back(span) - span_front(span);
  }
  return left;
}

bool RenderPool::try_busy() noexcept {
  bool expected = false;
  return busy_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                       std::memory_order_relaxed);
}

void RenderPool::release_busy() noexcept {
  job_end_ns_.store(ticks_ns(Clock::now()), std::memory_order_relaxed);
  busy_.store(false, std::memory_order_release);
}

bool RenderPool::publish_held(Slot job, std::uint64_t wanted, bool every_worker, bool defer_wake) {
  // The previous ticket was closed and left by every worker before its caller returned, so
  // nobody reads the slot now.
  Slot previous = std::exchange(slot_, std::move(job));
  wanted_ = std::min(wanted, workers_);
  every_worker_ = every_worker;
  joined_.store(0, std::memory_order_relaxed);
  // A claiming job leaves the sleepers to claim_progress, which wakes them once the job looks
  // long enough; unless jobs come back to back: woken now, the workers are back for the next
  // ones and stay awake across them, which pays for the wake-up however short each job is.
  const std::int64_t now_ns = ticks_ns(Clock::now());
  const std::int64_t last_end_ns = job_end_ns_.load(std::memory_order_relaxed);
  if (last_end_ns != 0) job_gap_.note(now_ns - last_end_ns);
  if (defer_wake && now_ns - last_end_ns < spin_time(kWorkerSpin).count()) defer_wake = false;
  cascade_.store(!defer_wake, std::memory_order_relaxed);
  fanned_out_.store(false, std::memory_order_relaxed);
  const std::uint64_t generation = (ticket_.load(std::memory_order_relaxed) >> 32) + 1;
  ticket_.store(generation << 32);
  work_signal_.fetch_add(1);
  // A worker that is awake sees the new ticket and wakes sleepers itself; the caller pays for
  // a wake only when all of them sleep.
  const std::uint64_t sleeping = sleepers_.load();
  if (every_worker && sleeping > 0) {
    // Every worker must come: all sleepers at once, since their wake-ups overlap.
    woken_at_ns_.store(ticks_ns(Clock::now()), std::memory_order_relaxed);
    platform::wake_by_address_all(work_signal_);
    return false;
  }
  if (wanted_ == 0 || sleeping == 0) return false;
  if (defer_wake) return true;
  // A job known to be long wants its helpers now: the sleepers it needs are woken together,
  // so that their wake-ups overlap, rather than one that then wakes the others.
  const std::uint64_t awake = workers_ - std::min(workers_, sleeping);
  if (awake >= wanted_) return false;
  fanned_out_.store(true, std::memory_order_relaxed);
  woken_at_ns_.store(ticks_ns(Clock::now()), std::memory_order_relaxed);
  wake_sleepers(std::min(wanted_ - awake, sleeping), sleeping);
  return false;
}

void RenderPool::wake_sleepers(std::uint64_t count, std::uint64_t sleeping) noexcept {
  if (count >= sleeping) {
    platform::wake_by_address_all(work_signal_);
  } else {
    for (std::uint64_t i = 0; i < count; ++i) platform::wake_by_address_one(work_signal_);
  }
}

void RenderPool::wake_one_timed() noexcept {
  // The first worker back reads the time, which teaches the pool what a wake-up costs here.
  woken_at_ns_.store(ticks_ns(Clock::now()), std::memory_order_relaxed);
  platform::wake_by_address_one(work_signal_);
}

std::chrono::nanoseconds RenderPool::spin_time(std::chrono::nanoseconds floor) const noexcept {
  const std::chrono::nanoseconds learnt(wake_latency_ns_.load(std::memory_order_relaxed));
  return std::clamp<std::chrono::nanoseconds>(learnt, floor, std::max<std::chrono::nanoseconds>(floor, kLongestSpin));
}

std::chrono::nanoseconds RenderPool::idle_spin_time() const noexcept {
  return job_gap_.idle_spin(spin_time(kWorkerSpin));
}

void RenderPool::close_ticket() noexcept { ticket_.fetch_or(kTicketClosed); }

bool RenderPool::leavers_done() const noexcept {
  // A worker joins after it enters, so once every worker has joined, a ticket read afterwards
  // with nobody inside means every one has left. Read the other way round, the last worker
  // could enter and join between the two reads while the caller goes on.
  if (every_worker_ && joined_.load() != workers_) return false;
  return (ticket_.load() & kTicketInside) == 0;
}

void RenderPool::wait_for_leavers() noexcept {
  const auto spin_end = Clock::now() + std::max<std::chrono::nanoseconds>(spin_time(kCallerSpin), kLongestCallerSpin);
  for (unsigned i = 0; !leavers_done(); ++i) {
    platform::cpu_pause();
    if (i % kPausesPerClockRead != 0) continue;
    if (Clock::now() >= spin_end) break;
    // The processor is left now and then to a thread waiting for it, perhaps the worker
    // this caller waits for.
    if (i % kPausesPerYield == 0) platform::yield_thread();
  }
  for (;;) {
    const std::uint32_t seen = done_signal_.load();
    std::uint64_t t = ticket_.load();
    if (leavers_done()) return;
    // The last worker to leave wakes the caller once it sees the waiting flag.
    if ((t & kTicketWaiting) == 0 && !ticket_.compare_exchange_strong(t, t | kTicketWaiting)) continue;
    if (leavers_done()) return;
    platform::wait_on_address(done_signal_, seen);
  }
}

std::uint32_t RenderPool::wait_for_publication(std::uint32_t last_seen) noexcept {
  auto generation = [this] { return static_cast<std::uint32_t>(ticket_.load() >> 32); };
  // A worker out of work spins through the gap from the job's end, which its caller marks
  // once the last worker is out; while the job goes on, for a millisecond at most.
  const auto start = Clock::now();
  const auto idle = idle_spin_time();
  auto spin_end = start + idle;
  bool end_seen = false;
  const std::int64_t ended_before = job_end_ns_.load(std::memory_order_relaxed);
  for (unsigned i = 0;; ++i) {
    if (const std::uint32_t g = generation(); g != last_seen) return g;
    platform::cpu_pause();
    if (i % kPausesPerClockRead != 0) continue;
    if (!end_seen) {
      if (const std::int64_t ended = job_end_ns_.load(std::memory_order_relaxed); ended != ended_before) {
        end_seen = true;
        spin_end = std::max(spin_end, Clock::time_point(std::chrono::nanoseconds(ended)) + idle);
      } else if (job_gap_.back_to_back() && busy_.load(std::memory_order_relaxed)) {
        spin_end = std::max(spin_end, std::min(Clock::now(), start + std::chrono::nanoseconds(kBackToBackGapNs)) + idle);
      }
    }
    if (Clock::now() >= spin_end) break;
    // On a loaded system the processor is left now and then to a thread waiting for it,
    // perhaps one of this pool's own, in the middle of a block.
    if (i % kPausesPerYield == 0) platform::yield_thread();
  }
  for (;;) {
    const std::uint32_t seen = work_signal_.load();
    sleepers_.fetch_add(1);
    // A publisher stores the ticket before it counts the sleepers, and this thread counts
    // itself before it looks at the ticket, so one of the two sees the other.
    if (const std::uint32_t g = generation(); g != last_seen) {
      sleepers_.fetch_sub(1);
      return g;
    }
    platform::wait_on_address(work_signal_, seen);
    sleepers_.fetch_sub(1);
    if (const std::uint32_t g = generation(); g != last_seen) {
      note_wake_latency();
      return g;
    }
  }
}

void RenderPool::note_wake_latency() noexcept {
  // Only the first worker back after a deferred wake reads its time.
  const std::int64_t woken_at = woken_at_ns_.exchange(0, std::memory_order_relaxed);
  if (woken_at == 0) return;
  const std::int64_t sample = std::clamp(ticks_ns(Clock::now()) - woken_at, kMinWakeLatencyNs, kMaxWakeLatencyNs);
  const std::int64_t before = wake_latency_ns_.load(std::memory_order_relaxed);
  wake_latency_ns_.store((3 * before + sample) / 4, std::memory_order_relaxed);
}

bool RenderPool::enter(std::uint32_t generation) noexcept {
  std::uint64_t t = ticket_.load();
  for (;;) {
    if (static_cast<std::uint32_t>(t >> 32) != generation || (t & kTicketClosed) != 0) return false;
    if (ticket_.compare_exchange_weak(t, t + 1)) return true;
  }
}

void RenderPool::leave() noexcept {
  // Read while inside: once out, the caller may return and publish the next job.
  const bool every_worker = every_worker_;
  const std::uint64_t before = ticket_.fetch_sub(1);
  if ((before & kTicketWaiting) == 0 || (before & kTicketInside) != 1) return;
  if (every_worker && joined_.load() != workers_) return;
  done_signal_.fetch_add(1);
  platform::wake_by_address_one(done_signal_);
}

void RenderPool::call_helpers(std::uint64_t joined, std::uint64_t wanted, bool from_caller) noexcept {
  // A claiming job wakes nobody until the caller finds it long enough.
  if (!cascade_.load(std::memory_order_relaxed)) return;
  const std::uint64_t sleeping = sleepers_.load();
  if (sleeping == 0) return;
  const std::uint64_t awake = workers_ > sleeping ? workers_ - sleeping : 0;
  if (awake >= wanted || joined >= wanted) return;
  // The caller's time is the job's, so it wakes one sleeper; that one, or the first worker
  // already awake, wakes the rest together, and their wake-ups overlap. Later workers leave it,
  // since sleepers woken but not yet back still count as sleeping.
  if (from_caller) {
    wake_one_timed();
    return;
  }
  if (fanned_out_.exchange(true, std::memory_order_relaxed)) return;
  wake_sleepers(std::min(wanted - awake, sleeping), sleeping);
}

std::uint64_t parse_render_thread_count(std::optional<std::string_view> value,
                                        std::uint64_t processors) noexcept {
  if (value) {
    std::string_view digits = *value;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    bool valid = !digits.empty();
    std::uint64_t k = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        valid = false;
        break;
      }
      const auto d = static_cast<std::uint64_t>(c - '0');
      if (k > (UINT64_MAX - d) / 10) {
        valid = false;
        break;
      }
      k = k * 10 + d;
    }
    if (valid) return std::max<std::uint64_t>(k, 1);
  }
  if (processors == 0) return kUnknownProcessorThreads;
  return std::min(processors, kMaxDefaultThreads);
}

std::uint64_t render_thread_count() {
  static const std::uint64_t k = [] {
    const auto value = read_switch("SWDM_RENDER_THREADS");
    // The processors this process may run on, not all the machine has: threads beyond them
    // only take turns on the same processors, and a spinning one holds up those with work.
    const std::uint32_t allowed = platform::allowed_processor_count();
    return parse_render_thread_count(
        value ? std::optional<std::string_view>(*value) : std::nullopt,
        allowed != 0 ? allowed : std::thread::hardware_concurrency());
  }();
  return k;
}

RenderPool& global_render_pool() {
  static RenderPool& pool = start_render_pool(render_thread_count() - 1);
  return pool;
}

RenderPool& start_render_pool(std::uint64_t workers) {
  auto* pool = new RenderPool(workers);
  pool->next_in_registry_ = g_pools.load(std::memory_order_relaxed);
  while (!g_pools.compare_exchange_weak(pool->next_in_registry_, pool,
                                        std::memory_order_acq_rel)) {
  }
  for (std::uint64_t i = 0; i < workers; ++i) {
    auto thread = platform::start_thread("render-" + std::to_string(i), 0, [pool, i] {
      t_share_index = i + 1;
      render_worker_main(*pool);
    });
    if (!thread) render_fatal("could not start a render thread: " + thread.error().message);
    thread->detach();
  }
  return *pool;
}

void render_worker_main(RenderPool& pool) {
  std::uint32_t last_seen = 0;
  for (;;) {
    const std::uint32_t generation = pool.wait_for_publication(last_seen);
    last_seen = generation;
    if (!pool.enter(generation)) continue;
    // Inside the ticket the slot and its settings stay as published.
    const std::uint64_t wanted = pool.wanted_;
    const std::uint64_t joined = pool.joined_.fetch_add(1) + 1;
    if (joined > wanted) {
      pool.leave();
      continue;
    }
    if (const auto* job = std::get_if<PoolJob>(&pool.slot_)) {
      const PoolJob run = *job;
      pool.call_helpers(joined, wanted, false);
      {
        PoolShare share;
        run();
      }
      pool.leave();
    } else if (const auto* held = std::get_if<std::shared_ptr<IndexedJob>>(&pool.slot_)) {
      std::shared_ptr<IndexedJob> indexed = *held;
      pool.leave();
      pool.call_helpers(joined, wanted, false);
      indexed->active.fetch_add(1);
      if (!indexed->closed.load()) {
        PoolShare share;
        indexed->claim_all();
      }
      indexed->active.fetch_sub(1);
    } else {
      pool.leave();
    }
  }
}

void run_on_render_pool(RenderPool& pool, PoolJob job) noexcept {
  PoolShare share;
  if (pool.workers_ == 0 || t_inside_pixel_job) {
    job();
    return;
  }
  submit_open_batches();
  if (!pool.try_busy()) {
    job();
    return;
  }
  pool.publish_held(job, pool.workers_, true);
  job();
  pool.wait_for_leavers();
  pool.close_ticket();
  pool.slot_ = std::monostate{};
  pool.release_busy();
}

void run_claims_on_render_pool(RenderPool& pool, PoolJob job, std::uint64_t helpers, bool wake_now) noexcept {
  PoolShare share;
  // An inline run does not tell an outer job's deferred wake about its own blocks, and its
  // thread, alone in it, is its first share, so that HomeClaims hand it every block in order.
  auto run_inline = [&] {
    const DeferredWake outer = std::exchange(t_deferred_wake, DeferredWake{});
    const std::uint64_t share = std::exchange(t_share_index, 0);
    job();
    t_share_index = share;
    t_deferred_wake = outer;
  };
  if (pool.workers_ == 0 || helpers == 0 || t_inside_pixel_job) {
    run_inline();
    return;
  }
  submit_open_batches();
  if (!pool.try_busy()) {
    run_inline();
    return;
  }
  const DeferredWake outer = t_deferred_wake;
  t_deferred_wake = DeferredWake{};
  if (pool.publish_held(job, helpers, false, !wake_now)) t_deferred_wake = {&pool, Clock::now(), 0};
  job();
  t_deferred_wake = outer;
  // Every block is claimed: whoever has not joined yet has nothing left to do.
  pool.close_ticket();
  pool.wait_for_leavers();
  pool.slot_ = std::monostate{};
  pool.release_busy();
}

void claim_progress(std::uint64_t unclaimed) noexcept {
  DeferredWake& d = t_deferred_wake;
  if (d.pool == nullptr) return;
  ++d.blocks_run;
  if (unclaimed == 0) {
    d.pool = nullptr;
    return;
  }
  // The time left if the caller went on alone at its pace so far.
  const Clock::time_point now = Clock::now();
  const std::int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(now - d.start).count() *
                            static_cast<std::int64_t>(unclaimed) / static_cast<std::int64_t>(d.blocks_run);
  if (left < kWakeWorthFactor * d.pool->wake_latency_ns_.load(std::memory_order_relaxed)) return;
  d.pool->cascade_.store(true, std::memory_order_relaxed);
  d.pool->call_helpers(0, d.pool->wanted_, true);
  d.pool = nullptr;
}

bool publish_indexed(RenderPool& pool, const std::shared_ptr<IndexedJob>& job) {
  if (pool.workers_ == 0 || t_inside_pixel_job) return false;
  submit_open_batches();
  if (!pool.try_busy()) return false;
  pool.publish_held(job, job->count > 0 ? job->count - 1 : 0, false);
  // The caller's own share lasts until it closes the job.
  t_inside_pool_job = true;
  return true;
}

void close_indexed(RenderPool& pool, IndexedJob& job) noexcept {
  // Workers inside the ticket only take a reference to the job before they leave it.
  pool.close_ticket();
  pool.wait_for_leavers();
  job.closed.store(true);
  while (job.active.load() != 0) platform::yield_thread();
  t_inside_pool_job = false;
  pool.release_busy();
}

void par_for_each(RenderPool& pool, std::uint64_t count, IndexCallback callback,
                  std::span<const std::uint64_t> last_shares) noexcept {
  if (count == 0) return;
  if (count == 1) {
    callback(0);
    return;
  }
  if (pool.workers_ == 0 || t_inside_pixel_job) {
    PoolShare share;
    for (std::uint64_t i = 0; i < count; ++i) callback(i);
    return;
  }
  const std::uint64_t threads = std::min(count, pool.workers_ + 1);
  if (count > HomeClaims::kMaxCount) {
    ClaimRange body(1, count, [&](std::uint64_t i, std::uint64_t) { callback(i); });
    run_claims_on_render_pool(pool, body, threads - 1);
    return;
  }
  HomeClaims claims(count, threads);
  auto run = [&](std::uint64_t i) {
    callback(i);
    // Only the caller of a job whose wake-up is still pending looks at what is left.
    if (t_deferred_wake.pool != nullptr) claim_progress(claims.unclaimed());
  };
  auto body = [&] {
    const Clock::time_point start = Clock::now();
    std::uint64_t own = 0;
    for (std::uint64_t i = claims.claim_home(); i < count; i = claims.claim_home(), ++own) run(i);
    const Clock::duration own_time = Clock::now() - start;
    // What this thread ran the time before, whoever holds it now.
    if (last_shares.size() == count) {
      const std::uint64_t me = t_share_index;
      for (std::uint64_t i = 0; i < count; ++i) {
        if (last_shares[i] == me && claims.claim_block(i)) run(i);
      }
    }
    for (;;) {
      if (const std::uint64_t i = claims.steal(false); i < count) {
        run(i);
        continue;
      }
      if (claims.unclaimed() == 0) return;
      // What is left is the last block of owners at work, whose caches hold its memory from the
      // job before, and who take it once their block ends: about one block of this thread's.
      // Taken here, it would run slower, and slower again the next time on its owner.
      const Clock::time_point patience_end = Clock::now() + (own > 0 ? own_time / static_cast<std::int64_t>(own) : Clock::duration{});
      for (unsigned p = 1; claims.unclaimed() != 0; ++p) {
        platform::cpu_pause();
        if (p % kPausesPerClockRead != 0) continue;
        if (Clock::now() >= patience_end) break;
        // The owner may be waiting for this processor.
        if (p % kPausesPerYield == 0) platform::yield_thread();
      }
      const std::uint64_t i = claims.steal(true);
      if (i >= count) return;
      run(i);
    }
  };
  // Beyond the most shares, threads share runs; every one of them still helps.
  run_claims_on_render_pool(pool, body, threads - 1);
}

void par_for_each(std::uint64_t count, IndexCallback callback) noexcept {
  if (count <= 1) {
    if (count == 1) callback(0);
    return;
  }
  par_for_each(global_render_pool(), count, callback);
}

void par_for_chunks(RenderPool& pool, std::uint64_t len, std::uint64_t chunk,
                    RangeCallback callback) noexcept {
  if (chunk == 0) chunk = 1;
  if (chunk < len && !t_inside_pixel_job) {
    ClaimRange body(chunk, len, callback);
    run_claims_on_render_pool(pool, body, body.blocks - 1);
  } else {
    callback(0, len);
  }
}

void par_for_chunks(std::uint64_t len, std::uint64_t chunk, RangeCallback callback) noexcept {
  if (chunk >= len || t_inside_pixel_job) {
    callback(0, len);
    return;
  }
  par_for_chunks(global_render_pool(), len, chunk, callback);
}

void par_for_pixel_chunks(RenderPool& pool, std::uint32_t* pixels, std::uint64_t len,
                          std::uint64_t chunk, PixelChunkCallback callback) noexcept {
  if (chunk == 0) chunk = 1;
  const std::uint64_t chunks = len / chunk + (len % chunk != 0);
  auto run_chunk = [&](std::uint64_t c) {
    const std::uint64_t offset = c * chunk;
    callback(offset, pixels + offset, std::min(chunk, len - offset));
  };
  if (chunks > 1 && !t_inside_pixel_job) {
    auto range = [&](std::uint64_t start, std::uint64_t end) {
      for (std::uint64_t c = start; c < end; ++c) run_chunk(c);
    };
    ClaimRange body(1, chunks, range);
    run_claims_on_render_pool(pool, body, chunks - 1);
  } else {
    for (std::uint64_t c = 0; c < chunks; ++c) run_chunk(c);
  }
}

void par_for_pixel_chunks(std::uint32_t* pixels, std::uint64_t len, std::uint64_t chunk,
                          PixelChunkCallback callback) noexcept {
  if (len <= chunk || t_inside_pixel_job) {
    if (len != 0) callback(0, pixels, len);
    return;
  }
  par_for_pixel_chunks(global_render_pool(), pixels, len, chunk, callback);
}

void cut_chunk_rows(std::uint64_t width, RowCallback rows, std::uint64_t offset,
                    std::uint32_t* start, std::uint64_t length) {
  if (width == 0) render_fatal("chunk size must be non-zero");
  for (std::uint64_t j = 0, done = 0; done < length; ++j) {
    const std::uint64_t n = std::min(width, length - done);
    rows(offset / width + j, start + done, n);
    done += n;
  }
}

bool inside_pixel_job() noexcept { return t_inside_pixel_job; }

bool inside_pool_job() noexcept { return t_inside_pool_job; }

void set_inside_pixel_job(bool inside) noexcept { t_inside_pixel_job = inside; }

void set_open_batch_submitter(OpenBatchSubmitter submitter) noexcept {
  g_open_batch_submitter.store(submitter, std::memory_order_release);
}

}  // namespace orv::render
