/*
 * Separates the records left unmarked by a collection from the survivors, and frees them.
 * start_sweep takes the lists and sweeps them on a background thread, or at once when serial or
 * when no thread starts. finish_sweep joins that thread, and after_sweep puts the survivors back
 * into the heap, destroys some records itself and queues the rest for the gc-free thread. There is
 * one slot for a pending job, used only by the game thread, so a sweep must be finished or
 * detached before the next one starts.
 */
#include "runtime/memory/gc_sweep.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/threads.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/memory/gc_config.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/byte_array_data.h"
#include "runtime/object/heap.h"
#include "runtime/object/script_thread.h"

namespace orv::memory {
namespace {

using object::AsObject;
using object::AsString;

// Rounds up, so a partly filled last chunk counts as one, and an empty list gives zero chunks.
std::size_t chunk_count(std::size_t n) { return (n + kSweepChunk - 1) / kSweepChunk; }

// Picks the dead objects that after_sweep must destroy on its own thread: byte arrays, and host
// objects whose type identity equals the policy's. With no type in the policy, only byte arrays
// qualify.
bool dropped_here(const AsObject* o, const SweepPolicy& policy) {
  if (o->kind == object::ObjectKind::kByteArray) return true;
  if (o->kind != object::ObjectKind::kHost || policy.finishing_thread_type == nullptr) return false;
  const object::HostData& h = o->payload.host;
  if (h.iface == nullptr) return false;
  const object::HostView v = h.iface->shared_view(h.payload);
  return v.iface->type_identity() == *policy.finishing_thread_type;
}

// Runs the worker body on four threads (the calling thread standing in for any that cannot
// start) and merges their per-chunk slots in worker order.
template <typename Result, typename SweepChunk>
std::vector<Result> sweep_in_chunks(std::size_t n, SweepChunk sweep_chunk) {
  const std::size_t chunks = chunk_count(n);
  // Each worker writes only to its own vector, so results need no lock. The extra one is for the
  // calling thread.
  std::vector<std::vector<std::optional<Result>>> slots(kSweepWorkers + 1);
  std::atomic<std::size_t> claim{0};
  auto worker = [&](std::vector<std::optional<Result>>& mine) {
    mine.resize(chunks);
    for (;;) {
      // The counter gives each chunk to exactly one worker. Relaxed order is enough, because the
      // joins below make the results visible.
      const std::size_t c = claim.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      mine[c] = sweep_chunk(c * kSweepChunk, std::min(n, (c + 1) * kSweepChunk));
    }
  };
  std::vector<platform::Thread> threads;
  bool missing = false;
  for (std::size_t w = 0; w < kSweepWorkers; ++w) {
    std::expected<platform::Thread, platform::ThreadError> t =
        sweep_test_hooks().fail_worker_start
            ? std::unexpected(platform::ThreadError{})
            : platform::start_thread("gc-sweep-work", 0, [&worker, &slots, w] { worker(slots[w]); });
    if (t) {
      threads.push_back(std::move(*t));
    } else {
      missing = true;
    }
  }
  // One run is enough however many threads failed to start: it claims chunks until none are left,
  // or all of them if no worker started.
  if (missing) worker(slots[kSweepWorkers]);
  // The workers use this frame's locals by reference, so they must end before the results are read
  // or the function returns.
  for (platform::Thread& t : threads) t.join();

  std::vector<Result> out(chunks);
  for (auto& mine : slots) {
    for (std::size_t c = 0; c < mine.size(); ++c) {
      // Results are placed by chunk number, so the list order is kept whichever worker took a
      // chunk.
      if (mine[c]) out[c] = std::move(*mine[c]);
    }
  }
  return out;
}

// The receiving end of the gc-free channel. Immortal: the thread is never joined.
struct FreeChannel {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<DeadBatches> queue;
  // Equal counts mean that every batch sent has been freed.
  std::uint64_t sent = 0;
  std::uint64_t released = 0;
  bool started = false;
  bool failed = false;
};

FreeChannel& free_channel() {
  static FreeChannel* const instance = [] {
    const RegionScopePause pause;
    return new FreeChannel();
  }();
  return *instance;
}

void gc_free_main(FreeChannel& ch) {
  std::unique_lock guard(ch.lock);
  for (;;) {
    ch.wake.wait(guard, [&] { return !ch.queue.empty(); });
    DeadBatches m = std::move(ch.queue.front());
    ch.queue.pop_front();
    // Freeing happens outside the lock, so a sender does not have to wait for it.
    guard.unlock();
    release_dead_batch(m);
    guard.lock();
    // Counted only after the batch is freed, which is what wait_for_gc_free relies on.
    ch.released += 1;
    ch.idle.notify_all();
  }
}

// False when there is no gc-free thread; the caller then frees the batches itself.
bool send_to_gc_free(DeadBatches& m) {
  FreeChannel& ch = free_channel();
  const std::lock_guard guard(ch.lock);
  if (!ch.started) {
    // Set before the attempt, so a failed start is not retried; every later call then returns
    // false.
    ch.started = true;
    std::expected<platform::Thread, platform::ThreadError> t =
        platform::start_thread("gc-free", 0, [&ch] { gc_free_main(ch); });
    if (t) {
      t->detach();
    } else {
      ch.failed = true;
    }
  }
  // The batches have not been moved yet, so the caller still owns them and can free them.
  if (ch.failed) return false;
  ch.queue.push_back(std::move(m));
  ch.sent += 1;
  ch.wake.notify_one();
  return true;
}

// Shared by the pending slot and the sweep thread, so it stays alive if either lets go first. The
// thread writes result and then sets finished.
struct SweepJob {
  std::vector<AsObject*> objects;
  std::vector<AsString*> strings;
  std::uint8_t colour = 0;
  SweepPolicy policy;
  SweepResult result;
  std::atomic<bool> finished{false};
  platform::Thread thread;
};

SweepResult sweep_lists(SweepJob& job) {
  SweepResult r;
  r.objects = parallel_sweep_objects(job.objects, job.colour, job.policy);
  r.strings = parallel_sweep_strings(job.strings, job.colour);
  std::vector<AsObject*>().swap(job.objects);
  std::vector<AsString*>().swap(job.strings);
  return r;
}

// Only the game thread touches it.
std::shared_ptr<SweepJob>& pending_job() {
  static std::shared_ptr<SweepJob>* const instance = [] {
    const RegionScopePause pause;
    return new std::shared_ptr<SweepJob>();
  }();
  return *instance;
}

}  // namespace

SweepTestHooks& sweep_test_hooks() {
  static SweepTestHooks* const instance = new SweepTestHooks();
  return *instance;
}

std::vector<ObjectChunkResult> parallel_sweep_objects(std::span<AsObject* const> list, std::uint8_t colour,
                                                      const SweepPolicy& policy) {
  return sweep_in_chunks<ObjectChunkResult>(list.size(), [&](std::size_t begin, std::size_t end) {
    ObjectChunkResult r;
    for (std::size_t i = begin; i < end; ++i) {
      AsObject* o = list[i];
      // The colour is the one handed to start_sweep, not read from the heap here.
      if (mark_matches(load_mark(o->mark), colour)) {
        r.survivors.push_back(o);
      } else if (dropped_here(o, policy)) {
        r.dropped_here.push_back(o);
      } else {
        r.dead.push_back(o);
      }
    }
    return r;
  });
}

std::vector<StringChunkResult> parallel_sweep_strings(std::span<AsString* const> list, std::uint8_t colour) {
  return sweep_in_chunks<StringChunkResult>(list.size(), [&](std::size_t begin, std::size_t end) {
    StringChunkResult r;
    for (std::size_t i = begin; i < end; ++i) {
      AsString* s = list[i];
      // An interned string survives even when nothing marked it.
      if (s->interned != 0 || mark_matches(load_mark(s->mark), colour)) {
        r.survivors.push_back(s);
      } else {
        r.dead.push_back(s);
      }
    }
    return r;
  });
}

void destroy_object_record(AsObject* o) {
  if (o->kind == object::ObjectKind::kByteArray) {
    // The record owns its byte data, which is deleted first; the pointer is cleared so that
    // free_object does not see a stale one.
    delete o->payload.byte_array.data;
    o->payload.byte_array.data = nullptr;
  }
  object::free_object(o);
}

// Leaves both lists empty and gives back their storage as well as the records.
void release_dead_batch(DeadBatches& batches) {
  for (std::vector<AsObject*>& b : batches.objects) {
    for (AsObject* o : b) destroy_object_record(o);
  }
  std::vector<std::vector<AsObject*>>().swap(batches.objects);
  for (std::vector<AsString*>& b : batches.strings) {
    for (AsString* s : b) object::free_string(s);
  }
  std::vector<std::vector<AsString*>>().swap(batches.strings);
}

SweepCounts after_sweep(SweepResult result) {
  ORV_ASSERT_SCRIPT_THREAD();
  const CollectorConfig& cfg = collector_config();
  const double t0 = cfg.clock();
  object::Heap& heap = object::heap();
  SweepCounts counts;
  std::uint64_t dropped = 0;
  DeadBatches message;
  {
    const RegionScopePause pause;  // the lists live as long as the process
    std::size_t survivors = 0;
    for (const ObjectChunkResult& c : result.objects) survivors += c.survivors.size();
    std::vector<AsObject*> objects;
    // Leaves room for the survivors and for the records that entered the heap's list after the
    // swept one was taken.
    objects.reserve(survivors + heap.objects.size());
    message.objects.reserve(result.objects.size());
    for (ObjectChunkResult& c : result.objects) {
      objects.insert(objects.end(), c.survivors.begin(), c.survivors.end());
      for (AsObject* o : c.dropped_here) destroy_object_record(o);
      dropped += c.dropped_here.size();
      // Counts the dead as freed although the gc-free thread may release them later.
      counts.objects_freed += c.dead.size() + c.dropped_here.size();
      message.objects.push_back(std::move(c.dead));
    }
    survivors = 0;
    for (const StringChunkResult& c : result.strings) survivors += c.survivors.size();
    std::vector<AsString*> strings;
    strings.reserve(survivors + heap.strings.size());
    message.strings.reserve(result.strings.size());
    for (StringChunkResult& c : result.strings) {
      strings.insert(strings.end(), c.survivors.begin(), c.survivors.end());
      counts.strings_freed += c.dead.size();
      message.strings.push_back(std::move(c.dead));
    }
    // Newer records go behind the survivors: 900 survivors and 50 new ones make a list of 950.
    // Without this step the assignments below would lose the new ones.
    objects.insert(objects.end(), heap.objects.begin(), heap.objects.end());
    strings.insert(strings.end(), heap.strings.begin(), heap.strings.end());
    heap.objects = std::move(objects);
    heap.strings = std::move(strings);
  }
  // The message is moved away only when the channel accepts it, so on false it is still whole and
  // is freed here.
  if (!send_to_gc_free(message)) release_dead_batch(message);
  if (cfg.alloc_stats && cfg.out != nullptr) {
    std::fprintf(cfg.out, "[sweep] finished: %llu objects, %llu strings freed; %llu dropped here; %.1f ms\n",
                 static_cast<unsigned long long>(counts.objects_freed),
                 static_cast<unsigned long long>(counts.strings_freed), static_cast<unsigned long long>(dropped),
                 cfg.clock() - t0);
  }
  return counts;
}

void start_sweep(std::vector<AsObject*> objects, std::vector<AsString*> strings, std::uint8_t colour, bool serial,
                 const SweepPolicy& policy) {
  auto job = std::make_shared<SweepJob>();
  job->objects = std::move(objects);
  job->strings = std::move(strings);
  job->colour = colour;
  job->policy = policy;
  if (!serial) {
    std::expected<platform::Thread, platform::ThreadError> t =
        sweep_test_hooks().fail_sweep_thread_start
            ? std::unexpected(platform::ThreadError{})
            : platform::start_thread("gc-sweep", 0, [job] {
                if (sweep_test_hooks().on_sweep_thread) sweep_test_hooks().on_sweep_thread();
                job->result = sweep_lists(*job);
                job->finished.store(true, std::memory_order_release);
              });
    if (t) {
      job->thread = std::move(*t);
      pending_job() = std::move(job);
      return;
    }
    // No thread: sweep here rather than lose the lists.
  }
  // Here the sweep is merged before returning, and no job is left pending.
  after_sweep(sweep_lists(*job));
}

// With wait false this is a poll: it returns zero counts while the sweep is still running, as it
// does when none is pending.
SweepCounts finish_sweep(bool wait) {
  std::shared_ptr<SweepJob>& slot = pending_job();
  if (!slot) return {};
  // The acquire load pairs with the release store made after the result was written.
  if (!wait && !slot->finished.load(std::memory_order_acquire)) return {};
  // The slot is emptied before merging, so sweep_pending is already false while after_sweep runs.
  const std::shared_ptr<SweepJob> job = std::move(slot);
  slot.reset();
  job->thread.join();
  return after_sweep(std::move(job->result));
}

bool sweep_pending() { return static_cast<bool>(pending_job()); }

void detach_sweep() {
  std::shared_ptr<SweepJob>& slot = pending_job();
  if (!slot) return;
  // The sweep runs on with its own reference to the job, but its result is not merged into the
  // heap.
  slot->thread.detach();
  slot.reset();
}

void wait_for_gc_free() {
  FreeChannel& ch = free_channel();
  std::unique_lock guard(ch.lock);
  // Returns at once when nothing was ever queued, including when the gc-free thread could not
  // start, since sent then stays zero.
  ch.idle.wait(guard, [&] { return ch.released == ch.sent; });
}

}  // namespace orv::memory
