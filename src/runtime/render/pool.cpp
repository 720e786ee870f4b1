#include "runtime/render/pool.h"

#include <algorithm>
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
constexpr unsigned kSpinChecks = 63;

thread_local bool t_inside_pixel_job = false;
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

// A notify raises the word under the state lock; the wake itself is made after the lock is
// released, so that a woken thread does not at once block on the lock.
void raise_signal(std::atomic<std::uint32_t>& signal) noexcept {
  signal.fetch_add(1, std::memory_order_release);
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

void RenderPool::wait_signal(std::atomic<std::uint32_t>& signal,
                             std::unique_lock<std::mutex>& lock) {
  const std::uint32_t seen = signal.load(std::memory_order_acquire);
  lock.unlock();
  platform::wait_on_address(signal, seen);
  lock.lock();
}

bool RenderPool::try_busy() noexcept {
  bool expected = false;
  return busy_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                       std::memory_order_relaxed);
}

void RenderPool::release_busy() noexcept { busy_.store(false, std::memory_order_release); }

void RenderPool::publish_held(Slot job) {
  Slot previous;
  {
    std::lock_guard lock(state_lock_);
    if (std::holds_alternative<PoolJob>(job)) remaining_ = workers_;
    previous = std::exchange(slot_, std::move(job));
    ++generation_;
    raise_signal(work_signal_);
  }
  platform::wake_by_address_all(work_signal_);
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
    return parse_render_thread_count(
        value ? std::optional<std::string_view>(*value) : std::nullopt,
        std::thread::hardware_concurrency());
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
    auto thread = platform::start_thread("render-" + std::to_string(i), 0,
                                         [pool] { render_worker_main(*pool); });
    if (!thread) render_fatal("could not start a render thread: " + thread.error().message);
    thread->detach();
  }
  return *pool;
}

void render_worker_main(RenderPool& pool) {
  std::uint64_t last_seen = 0;
  std::unique_lock lock(pool.state_lock_);
  for (;;) {
    while (pool.generation_ == last_seen) pool.wait_signal(pool.work_signal_, lock);
    const std::uint64_t generation = pool.generation_;
    bool acknowledge = true;
    if (const auto* job = std::get_if<PoolJob>(&pool.slot_)) {
      const PoolJob run = *job;
      lock.unlock();
      {
        PoolShare share;
        run();
      }
      lock.lock();
    } else if (const auto* held = std::get_if<std::shared_ptr<IndexedJob>>(&pool.slot_)) {
      std::shared_ptr<IndexedJob> indexed = *held;
      lock.unlock();
      indexed->active.fetch_add(1);
      if (!indexed->closed.load()) {
        PoolShare share;
        indexed->claim_all();
      }
      indexed->active.fetch_sub(1);
      indexed.reset();
      lock.lock();
      acknowledge = false;
    }
    last_seen = generation;
    if (acknowledge && pool.remaining_ > 0 && --pool.remaining_ == 0) {
      raise_signal(pool.done_signal_);
      lock.unlock();
      platform::wake_by_address_one(pool.done_signal_);
      lock.lock();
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
  pool.publish_held(job);
  job();
  {
    std::unique_lock lock(pool.state_lock_);
    while (pool.remaining_ != 0) pool.wait_signal(pool.done_signal_, lock);
    pool.slot_ = std::monostate{};
  }
  pool.release_busy();
}

bool publish_indexed(RenderPool& pool, const std::shared_ptr<IndexedJob>& job) {
  if (pool.workers_ == 0 || t_inside_pixel_job) return false;
  submit_open_batches();
  if (!pool.try_busy()) return false;
  pool.publish_held(job);
  // The caller's own share lasts until it closes the job.
  t_inside_pool_job = true;
  return true;
}

void close_indexed(RenderPool& pool, IndexedJob& job) noexcept {
  job.closed.store(true);
  while (job.active.load() != 0) platform::yield_thread();
  t_inside_pool_job = false;
  pool.release_busy();
}

void par_for_each(RenderPool& pool, std::uint64_t count, IndexCallback callback) noexcept {
  if (count == 0) return;
  if (count == 1) {
    callback(0);
    return;
  }
  bool published = false;
  if (pool.workers_ != 0 && !t_inside_pixel_job) {
    submit_open_batches();
    published = pool.try_busy();
  }
  PoolShare share;
  if (!published) {
    for (std::uint64_t i = 0; i < count; ++i) callback(i);
    return;
  }
  auto job = std::make_shared<IndexedJob>(callback, count);
  pool.publish_held(job);
  job->claim_all();
  for (unsigned checks = 0; job->finished.load() != count; ++checks) {
    if (checks < kSpinChecks) {
      platform::cpu_pause();
    } else {
      platform::yield_thread();
    }
  }
  close_indexed(pool, *job);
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
    run_on_render_pool(pool, body);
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
    run_on_render_pool(pool, body);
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
