#pragma once

// Sweeping and freeing. A collection hands its lists to a "gc-sweep" thread, whose four workers
// sort chunks of 8192 entries into survivors and dead records. The game thread finishes the
// sweep: survivors go back to the lists ahead of the records made meanwhile, dead ByteArray and
// BitmapData objects are destroyed there, and the other dead records go to the "gc-free" thread.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "runtime/object/host_data.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::memory {

inline constexpr std::size_t kSweepChunk = 8192;
inline constexpr std::size_t kSweepWorkers = 4;

struct ObjectChunkResult {
  std::vector<object::AsObject*> survivors;
  std::vector<object::AsObject*> dead;
  std::vector<object::AsObject*> dropped_here;  // destroyed on the finishing thread
};
struct StringChunkResult {
  std::vector<object::AsString*> survivors;
  std::vector<object::AsString*> dead;
};
struct SweepResult {
  std::vector<ObjectChunkResult> objects;  // in chunk order
  std::vector<StringChunkResult> strings;
};
// One batch per chunk of each list.
struct DeadBatches {
  std::vector<std::vector<object::AsObject*>> objects;
  std::vector<std::vector<object::AsString*>> strings;
};
struct SweepCounts {
  std::uint64_t objects_freed = 0;  // dropped-here objects included
  std::uint64_t strings_freed = 0;
  friend bool operator==(const SweepCounts&, const SweepCounts&) = default;
};

// Whether the dead host object's payload must be destroyed on the finishing thread.
struct SweepPolicy {
  const object::TypeIdentity* finishing_thread_type = nullptr;  // BitmapData's identity, once known
};

std::vector<ObjectChunkResult> parallel_sweep_objects(std::span<object::AsObject* const> list, std::uint8_t colour,
                                                      const SweepPolicy& policy);
std::vector<StringChunkResult> parallel_sweep_strings(std::span<object::AsString* const> list, std::uint8_t colour);

// Merges the survivors into the Collector's lists and frees the dead; on the game thread.
SweepCounts after_sweep(SweepResult result);
// Destroys and frees every record of the batches.
void release_dead_batch(DeadBatches& batches);
// A dead record's payload (a ByteArray's data included), then the record.
void destroy_object_record(object::AsObject* o);

// Starts the sweep of the lists taken by a collection: on a "gc-sweep" thread, or at once on
// this thread when serial is set or the thread cannot start.
void start_sweep(std::vector<object::AsObject*> objects, std::vector<object::AsString*> strings, std::uint8_t colour,
                 bool serial, const SweepPolicy& policy);
// Finishes the pending sweep when wait is set or it is done; (0, 0) when nothing was finished.
SweepCounts finish_sweep(bool wait);
bool sweep_pending();
// Forgets the pending sweep (a fresh runtime state); a running sweep thread is detached.
void detach_sweep();

// Blocks until the gc-free thread has released everything sent to it.
void wait_for_gc_free();

// Seams for tests: a body run first on the sweep thread, and start failures to inject.
struct SweepTestHooks {
  std::function<void()> on_sweep_thread;
  bool fail_sweep_thread_start = false;
  bool fail_worker_start = false;
};
SweepTestHooks& sweep_test_hooks();

}  // namespace orv::memory
