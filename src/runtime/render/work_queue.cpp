#include "runtime/render/work_queue.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <string>
#include <utility>

#include "platform/threads.h"
#include "platform/wait.h"
#include "runtime/render/pool.h"
#include "runtime/render/fatal.h"
#include "runtime/render/job_gap.h"
#include "runtime/startup/switches.h"

namespace orv::render {

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(5);
using Clock = std::chrono::steady_clock;
// An idle pixel thread, and a thread waiting for a job, spin this long before they sleep: the
// next job of a stream of small ones then needs no wake-up, which on some systems costs tens
// of microseconds on each side.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(4);
constexpr unsigned kPausesPerClockRead = 8;
// A long spin leaves the processor now and then to a thread waiting for it.
constexpr unsigned kPausesPerYield = 128;

thread_local bool t_pixel_thread = false;
// Set on a pixel thread while it releases the dependents of the job it ran: it takes the first
// of them next itself, so nobody needs to be woken for that one.
thread_local bool t_takes_next_release = false;

std::int64_t now_ns() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Spins until `changed` holds or `time` is over; whether it held.
template <class Changed>
bool spin_until(Changed changed, Clock::duration time = kSpinBeforeSleep) noexcept {
  const auto end = Clock::now() + time;
  for (unsigned i = 1;; ++i) {
    if (changed()) return true;
    platform::cpu_pause();
    if (i % kPausesPerClockRead != 0) continue;
    if (Clock::now() >= end) return changed();
    if (i % kPausesPerYield == 0) platform::yield_thread();
  }
}

// A first-in first-out queue of job references in a ring that grows as needed, so that a
// steady stream of jobs allocates nothing.
class JobRing {
 public:
  bool empty() const noexcept { return count_ == 0; }

  void push(JobRef job) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) & (slots_.size() - 1)] = std::move(job);
    ++count_;
  }

  JobRef pop() noexcept {
    JobRef job = std::move(slots_[head_]);
    head_ = (head_ + 1) & (slots_.size() - 1);
    --count_;
    return job;
  }

 private:
  void grow() {
    std::vector<JobRef> bigger(std::max<std::size_t>(64, slots_.size() * 2));
    for (std::size_t i = 0; i < count_; ++i) {
      bigger[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
    }
    slots_ = std::move(bigger);
    head_ = 0;
  }

  std::vector<JobRef> slots_;  // a power of two long
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

struct WorkQueue {
  std::mutex lock;
  JobRing urgent;
  JobRing background;
  std::uint64_t sleeping = 0;
  std::uint64_t spinning = 0;  // pixel threads looking for work without the lock, not asleep
  std::uint64_t running_background = 0;
  bool wake_pending = false;
  // Raised under the lock whenever a job is queued; spinning threads watch it.
  alignas(64) std::atomic<std::uint32_t> queued{0};
  // Each on a line of its own: the queuing thread reads the counters for every operation while
  // the pixel threads take the lock and raise the signals.
  alignas(64) std::atomic<std::uint64_t> waiters{0};
  // The waiters of throttle_pending_work, which wait for any job to finish.
  std::atomic<std::uint64_t> event_waiters{0};
  alignas(64) std::atomic<std::uint64_t> pending_jobs{0};
  std::atomic<std::uint64_t> pending_bytes{0};
  alignas(64) std::atomic<std::uint32_t> work_signal{0};
  alignas(64) std::atomic<std::uint32_t> done_signal{0};
  // When the last pixel thread found nothing to do, and the usual time from then to the next
  // job queued on an empty queue: while jobs come back to back, an idle pixel thread looks out
  // through twice it before it sleeps, so a stream of batches does not pay a chain of wake-ups.
  alignas(64) std::atomic<std::int64_t> idle_since_ns{0};
  JobGap gap;
  alignas(64) const std::uint64_t threads = pixel_thread_count();
  const std::uint64_t reserve = urgent_reserve_for(threads);

  // Whether a pixel thread could take a job now; the lock is held.
  bool runnable() const noexcept {
    return !urgent.empty() || (!background.empty() && running_background + reserve < threads);
  }

  // How long an idle pixel thread looks out for work before it sleeps.
  Clock::duration idle_spin() const noexcept { return gap.idle_spin(kSpinBeforeSleep); }
  // Learns the gap when a job comes to an empty queue; the lock is held.
  void note_arrival() noexcept {
    if (!urgent.empty() || !background.empty()) return;
    const std::int64_t idle = idle_since_ns.load(std::memory_order_relaxed);
    if (idle != 0) gap.note(now_ns() - idle);
  }
};

// Made once and never destroyed: pixel threads outlive every other owner.
WorkQueue& queue() {
  static WorkQueue& q = *new WorkQueue;
  return q;
}

struct BufferStore {
  std::mutex lock;
  std::vector<PixelVector> vectors;
};

BufferStore& buffer_pool() {
  static BufferStore& s = *new BufferStore;
  return s;
}

// Oldest first.
BufferStore& spare_list() {
  static BufferStore& s = *new BufferStore;
  return s;
}

void raise_and_wake_one(std::atomic<std::uint32_t>& signal) noexcept {
  signal.fetch_add(1);
  platform::wake_by_address_one(signal);
}

void raise_and_wake_all(std::atomic<std::uint32_t>& signal) noexcept {
  signal.fetch_add(1);
  platform::wake_by_address_all(signal);
}

// Takes a job for a pixel thread, or nothing; the lock is held.
JobRef take_for_pixel_thread(WorkQueue& q) {
  if (!q.urgent.empty()) return q.urgent.pop();
  if (q.running_background + q.reserve < q.threads && !q.background.empty()) {
    ++q.running_background;
    return q.background.pop();
  }
  return nullptr;
}

[[noreturn]] void pixel_worker_loop() {
  WorkQueue& q = queue();
  t_pixel_thread = true;
  bool previous_was_background = false;
  for (;;) {
    std::unique_lock lock(q.lock);
    if (previous_was_background) --q.running_background;
    JobRef job = take_for_pixel_thread(q);
    if (!job) {
      // A moment of looking out for the next job before sleeping.
      const std::uint32_t queued = q.queued.load(std::memory_order_relaxed);
      ++q.spinning;
      const Clock::duration spin = q.idle_spin();
      lock.unlock();
      q.idle_since_ns.store(now_ns(), std::memory_order_relaxed);
      spin_until([&] { return q.queued.load(std::memory_order_relaxed) != queued; }, spin);
      lock.lock();
      --q.spinning;
      job = take_for_pixel_thread(q);
    }
    while (!job) {
      ++q.sleeping;
      const std::uint32_t seen = q.work_signal.load();
      lock.unlock();
      platform::wait_on_address(q.work_signal, seen);
      lock.lock();
      --q.sleeping;
      q.wake_pending = false;
      job = take_for_pixel_thread(q);
    }
    // Sleepers are woken one after another, each by the one woken before it, unless a
    // spinning thread is there to take the work.
    const bool chain = q.runnable() && q.sleeping > 0 && !q.wake_pending && q.spinning == 0;
    if (chain) q.wake_pending = true;
    lock.unlock();
    if (chain) raise_and_wake_one(q.work_signal);
    previous_was_background = !job->urgent();
    run_job(job);
  }
}

// Takes the first urgent job, else (when allowed) the first background one; the lock is held.
JobRef take_for_helper(WorkQueue& q, bool allow_background) {
  if (!q.urgent.empty()) return q.urgent.pop();
  if (allow_background && !q.background.empty()) return q.background.pop();
  return nullptr;
}

}  // namespace

std::uint64_t pixel_threads_for(std::uint64_t k) noexcept { return k > 3 ? k - 2 : 1; }

std::uint64_t urgent_reserve_for(std::uint64_t n) noexcept { return std::min<std::uint64_t>(4, n / 4); }

bool async_pixels_allowed(std::uint64_t k, bool no_async) noexcept { return !no_async && k >= 2; }

std::uint64_t pixel_thread_count() {
  static const std::uint64_t n = pixel_threads_for(render_thread_count());
  return n;
}

bool async_pixels_enabled() {
  static const bool enabled = async_pixels_allowed(
      render_thread_count(), startup::switches::present(startup::Switch::NoAsync));
  return enabled;
}

void start_pixel_threads() {
  static const bool started = [] {
    const std::uint64_t n = queue().threads;
    for (std::uint64_t i = 0; i < n; ++i) {
      auto thread = platform::start_thread("pixels-" + std::to_string(i), 0, [] { pixel_worker_loop(); });
      if (!thread) render_fatal("could not start a pixel thread: " + thread.error().message);
      thread->detach();
    }
    return true;
  }();
  (void)started;
}

JobRef new_work_job(bool urgent) {
  start_pixel_threads();
  queue().pending_jobs.fetch_add(1);
  return std::make_shared<WorkJob>(urgent);
}

void add_job_dependency(const JobRef& dependent, WorkJob& prerequisite) {
  if (prerequisite.done() || &prerequisite == dependent.get()) return;
  std::lock_guard lock(prerequisite.dependents_lock_);
  // A closed list means the prerequisite has run and nothing needs to wait for it.
  if (prerequisite.closed_) return;
  dependent->prerequisites_.fetch_add(1);
  prerequisite.dependents_.push_back(dependent);
}

void set_job_body(JobRef job, JobBody body) {
  {
    std::lock_guard lock(job->body_lock_);
    job->body_ = std::move(body);
    job->has_body_.store(true);
  }
  release_job(std::move(job));
}

void release_job(JobRef job) {
  if (job->prerequisites_.fetch_sub(1) != 1) return;
  WorkQueue& q = queue();
  // A pixel thread finishing a job takes the first job it releases itself.
  const bool taken_here = std::exchange(t_takes_next_release, false);
  bool wake = false;
  bool pixel_thread_comes = false;
  {
    std::lock_guard lock(q.lock);
    const bool urgent = job->urgent();
    q.note_arrival();
    if (urgent) {
      q.urgent.push(std::move(job));
    } else {
      q.background.push(std::move(job));
    }
    q.queued.store(q.queued.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const bool ready = taken_here || q.spinning > 0;
    wake = q.runnable() && q.sleeping > 0 && !q.wake_pending && !ready;
    if (wake) q.wake_pending = true;
    pixel_thread_comes =
        (urgent || q.running_background + q.reserve < q.threads) && (ready || wake || q.wake_pending);
  }
  if (wake) raise_and_wake_one(q.work_signal);
  // Sleeping waiters may run the new job themselves when no pixel thread is on its way to it;
  // throttled threads wait for any change.
  if (q.event_waiters.load() > 0 || (!pixel_thread_comes && q.waiters.load() > 0)) {
    raise_and_wake_all(q.done_signal);
  }
}

void run_job(const JobRef& job) {
  {
    const PixelJobScope inside;
    std::lock_guard lock(job->body_lock_);
    JobBody body = std::move(job->body_);
    job->body_ = nullptr;
    if (body) body();
  }
  std::vector<JobRef> dependents;
  {
    std::lock_guard lock(job->dependents_lock_);
    dependents = std::move(job->dependents_);
    job->closed_ = true;
  }
  WorkQueue& q = queue();
  job->done_.store(true);
  q.pending_jobs.fetch_sub(1);
  t_takes_next_release = t_pixel_thread;
  for (JobRef& d : dependents) release_job(std::move(d));
  t_takes_next_release = false;
  dependents = {};
  // Waiters sleep until the job they wait for is done; throttled threads until any is.
  if (q.event_waiters.load() > 0 || (q.waiters.load() > 0 && job->awaited_.load())) {
    // A waiter that found the job not done under the lock has read the signal's word by the
    // time this thread gets the lock, so the raise below wakes it or keeps it awake.
    { std::lock_guard lock(q.lock); }
    raise_and_wake_all(q.done_signal);
  }
}

void wait_job(WorkJob& job) {
#ifndef NDEBUG
  // A job without a body (a band of a batch not yet submitted) would never run.
  if (!job.done() && !job.has_body_.load()) render_fatal("waiting for a pixel job that has no body");
#endif
  WorkQueue& q = queue();
  while (!job.done()) {
    std::unique_lock lock(q.lock);
    // Waiting for urgent work never runs background work, which may be long.
    if (JobRef next = take_for_helper(q, !job.urgent())) {
      lock.unlock();
      run_job(next);
      continue;
    }
    // A moment of watching for the job to finish, or for work to help with, before sleeping.
    const std::uint32_t queued = q.queued.load(std::memory_order_relaxed);
    lock.unlock();
    if (spin_until([&] { return job.done() || q.queued.load(std::memory_order_relaxed) != queued; })) continue;
    lock.lock();
    job.awaited_.store(true);
    q.waiters.fetch_add(1);
    if (!job.done()) {
      const std::uint32_t seen = q.done_signal.load();
      lock.unlock();
      platform::wait_on_address_for(q.done_signal, seen, kWaitSlice);
      lock.lock();
    }
    lock.unlock();
    q.waiters.fetch_sub(1);
  }
}

bool help_with_queued_job() {
  WorkQueue& q = queue();
  JobRef next;
  {
    std::lock_guard lock(q.lock);
    next = take_for_helper(q, true);
  }
  if (!next) return false;
  run_job(next);
  return true;
}

void wait_for_job_event() {
  WorkQueue& q = queue();
  std::unique_lock lock(q.lock);
  q.waiters.fetch_add(1);
  q.event_waiters.fetch_add(1);
  const std::uint32_t seen = q.done_signal.load();
  lock.unlock();
  platform::wait_on_address_for(q.done_signal, seen, kWaitSlice);
  q.event_waiters.fetch_sub(1);
  q.waiters.fetch_sub(1);
}

std::uint64_t pending_jobs() noexcept { return queue().pending_jobs.load(); }
std::uint64_t pending_bytes() noexcept { return queue().pending_bytes.load(); }
void add_pending_bytes(std::uint64_t bytes) noexcept { queue().pending_bytes.fetch_add(bytes); }

PixelVector take_pixel_buffer(std::uint64_t len) {
  PixelVector v;
  {
    BufferStore& pool = buffer_pool();
    std::lock_guard lock(pool.lock);
    if (!pool.vectors.empty()) {
      v = std::move(pool.vectors.back());
      pool.vectors.pop_back();
    }
  }
  v.assign(len, 0);
  return v;
}

void recycle_pixel_buffer(PixelVector& v) {
  PixelVector given = std::move(v);
  v = PixelVector();
  if (given.capacity() > kMaxKeptPixels) return;
  BufferStore& pool = buffer_pool();
  std::lock_guard lock(pool.lock);
  if (pool.vectors.size() < 4 * pixel_thread_count()) pool.vectors.push_back(std::move(given));
}

void keep_spare_buffer(PixelVector v) {
  queue().pending_bytes.fetch_sub(4 * v.size());
  if (v.size() > kMaxKeptPixels) return;
  BufferStore& spares = spare_list();
  PixelVector oldest;
  std::lock_guard lock(spares.lock);
  if (spares.vectors.size() >= kMaxSpareBuffers) {
    oldest = std::move(spares.vectors.front());
    spares.vectors.erase(spares.vectors.begin());
  }
  spares.vectors.push_back(std::move(v));
}

std::optional<PixelVector> take_spare_buffer(std::uint64_t len) {
  BufferStore& spares = spare_list();
  std::lock_guard lock(spares.lock);
  auto& list = spares.vectors;
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i].size() != len) continue;
    PixelVector found = std::move(list[i]);
    // The newest takes its place, as a swap-remove.
    if (i + 1 != list.size()) list[i] = std::move(list.back());
    list.pop_back();
    return found;
  }
  return std::nullopt;
}

namespace {
std::uint64_t total_capacity(BufferStore& store) {
  std::lock_guard lock(store.lock);
  std::uint64_t total = 0;
  for (const PixelVector& v : store.vectors) total += v.capacity();
  return total;
}
}  // namespace

std::uint64_t spare_buffer_pixels() { return total_capacity(spare_list()); }
std::uint64_t pooled_buffer_pixels() { return total_capacity(buffer_pool()); }

void give_back_main() {
  std::vector<PixelVector> spares;
  {
    BufferStore& s = spare_list();
    std::lock_guard lock(s.lock);
    spares.swap(s.vectors);
  }
  spares = {};
  std::vector<PixelVector> pooled;
  {
    BufferStore& s = buffer_pool();
    std::lock_guard lock(s.lock);
    pooled.swap(s.vectors);
  }
}

void start_give_back_thread() {
  auto thread = platform::start_thread("give-back", 0, [] { give_back_main(); });
  if (thread) thread->detach();
}

}  // namespace orv::render
