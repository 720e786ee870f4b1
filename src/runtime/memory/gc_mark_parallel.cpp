/*
 * Spreads tracing over several threads, each with a private stack, through one locked list of
 * batches. parallel_mark_drain fills the list, and every participant runs mark_worker_loop: take a
 * batch, trace it, look again. Work flows back through share_mark_work, reached from a push, and
 * donate_mark_work, reached from the loop. The participant that finds the list empty and all
 * others idle ends the drain.
 */
#include "runtime/memory/gc_mark_parallel.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/wait.h"
#include "runtime/memory/gc_mark.h"
#include "runtime/render/pool.h"
#include "runtime/window/clock.h"

namespace orv::memory {
namespace {

using Batch = std::vector<object::AsObject*>;

void print_thread_line(std::FILE* out, std::uint64_t total, double ms) {
  // On Linux only the process's first thread has a thread id equal to the process id.
  const bool first_thread = static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
  char buf[32] = {};
  if (!first_thread) ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
  const std::string name = first_thread ? std::string("main") : std::string(buf);
  if (name.empty()) {
    std::fprintf(out, "[gc] thread None: traced %llu in %.1f ms\n", static_cast<unsigned long long>(total), ms);
  } else {
    std::fprintf(out, "[gc] thread Some(\"%s\"): traced %llu in %.1f ms\n", name.c_str(),
                 static_cast<unsigned long long>(total), ms);
  }
}

}  // namespace

void share_mark_work(MarkStack& stack) {
  MarkPool* pool = stack.pool;
  // Without a pool there is nobody to share with, so the threshold is raised to stop further calls
  // from push.
  if (pool == nullptr) {
    stack.share_at = kShareNever;
    return;
  }
  std::unique_lock guard(pool->lock);
  if (pool->idle != 0 || pool->batches.size() < kPoolFullBatches) {
    const std::size_t before = stack.entries.size();
    const std::size_t n = std::min(kMarkBatchSize, before);
    // Takes the newest entries. With 512 on the stack, 256 move out and 256 stay, and since
    // share_at becomes 512 the next offer comes after 256 net pushes.
    Batch batch(stack.entries.end() - static_cast<std::ptrdiff_t>(n), stack.entries.end());
    stack.entries.resize(before - n);
    pool->batches.push_back(std::move(batch));
    guard.unlock();
    pool->wake_word.fetch_add(1, std::memory_order_release);
    platform::wake_by_address_one(pool->wake_word);
    stack.share_at = before;
  } else {
    stack.share_at = stack.entries.size() + 2 * kMarkBatchSize;
  }
}

void donate_mark_work(MarkStack& stack) {
  MarkPool* pool = stack.pool;
  if (pool == nullptr) return;
  std::size_t k = 0;
  {
    const std::lock_guard guard(pool->lock);
    // Counts only idle peers that no waiting batch covers. With 3 idle, 1 batch waiting and 1100
    // entries, k is 2: 512 entries leave and 588 stay.
    k = pool->idle > pool->batches.size() ? pool->idle - pool->batches.size() : 0;
    k = std::min(k, stack.entries.size() / kDonateMinimum);
    for (std::size_t i = 0; i < k; ++i) {
      const auto first = stack.entries.begin() + static_cast<std::ptrdiff_t>(i * kMarkBatchSize);
      pool->batches.emplace_back(first, first + kMarkBatchSize);
    }
    if (k > 0) stack.entries.erase(stack.entries.begin(), stack.entries.begin() + static_cast<std::ptrdiff_t>(k * kMarkBatchSize));
  }
  if (k > 0) {
    pool->wake_word.fetch_add(1, std::memory_order_release);
    platform::wake_by_address_all(pool->wake_word);
  }
  stack.share_at = stack.entries.size() + kMarkBatchSize;
}

void mark_worker_loop(MarkPool& pool) {
  MarkStack local(pool.colour, kWorkerStackCapacity);
  local.pool = &pool;
  local.share_at = kInitialShareAt;
  const double t = window::now_ms();
  std::uint64_t total = 0;

  std::unique_lock guard(pool.lock);
  pool.participants += 1;
  for (;;) {
    // A thread that joins after the drain has ended leaves here without tracing.
    if (pool.done) break;
    if (!pool.batches.empty()) {
      local.entries = std::move(pool.batches.back());
      pool.batches.pop_back();
      guard.unlock();
      local.share_at = local.entries.size() + kMarkBatchSize;
      std::uint64_t n = 0;
      while (!local.entries.empty()) {
        object::AsObject* o = local.entries.back();
        local.entries.pop_back();
        mark_object(o, local);
        ++n;
        // The hint is a cheap check without the lock, and may be stale; donate_mark_work counts
        // again under the lock.
        if (n % kDonateCheckEvery == 0 && local.entries.size() >= kDonateMinimum &&
            pool.idle_hint.load(std::memory_order_relaxed) != 0) {
          donate_mark_work(local);
        }
      }
      guard.lock();
      total += n;
      continue;
    }
    pool.idle += 1;
    pool.idle_hint.store(pool.idle, std::memory_order_relaxed);
    // The list is empty here and the lock is held, so if everyone is idle no private stack has
    // entries either, and marking is complete.
    if (pool.idle == pool.participants) {
      pool.done = true;
      pool.wake_word.fetch_add(1, std::memory_order_release);
      platform::wake_by_address_all(pool.wake_word);
      break;
    }
    // Read while the lock is held. A batch added later changes the word, so the wait does not
    // sleep through it.
    const std::uint32_t seen = pool.wake_word.load(std::memory_order_acquire);
    guard.unlock();
    platform::wait_on_address(pool.wake_word, seen);
    guard.lock();
    pool.idle -= 1;
    pool.idle_hint.store(pool.idle, std::memory_order_relaxed);
  }
  guard.unlock();
  pool.traced.fetch_add(total, std::memory_order_relaxed);
  if (pool.stats != nullptr) print_thread_line(pool.stats, total, window::now_ms() - t);
}

std::uint64_t parallel_mark_drain(MarkStack& stack, render::RenderPool& render_pool, std::FILE* stats) {
  MarkPool pool(stack.colour);
  pool.stats = stats;
  const std::size_t n = stack.entries.size();
  // Rounds up: 1000 entries make 4 batches, the last holding 232. The 16 extra places leave room
  // for shared ones.
  pool.batches.reserve((n + kMarkBatchSize - 1) / kMarkBatchSize + 16);
  for (std::size_t i = 0; i < n; i += kMarkBatchSize) {
    const auto first = stack.entries.begin() + static_cast<std::ptrdiff_t>(i);
    pool.batches.emplace_back(first, first + static_cast<std::ptrdiff_t>(std::min(kMarkBatchSize, n - i)));
  }
  std::vector<object::AsObject*>().swap(stack.entries);
  // The workers use the local pool by reference, so this call must not return before they have all
  // left the loop.
  render::run_on_render_pool(render_pool, [&pool] { mark_worker_loop(pool); });
  return pool.traced.load(std::memory_order_relaxed);
}

}  // namespace orv::memory
