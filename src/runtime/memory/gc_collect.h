#pragma once

// A full collection at the end of a frame step: the hooks into the subsystems that hold work in
// flight, the colour flip, marking from the roots, the after-mark callbacks, the hand-off to the
// sweep and the diagnostic lines. Also the test that decides when a collection is due, and the
// Collector's part of a fresh runtime state.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "runtime/object/classes.h"
#include "runtime/object/host_data.h"

namespace orv::memory {

inline constexpr std::uint64_t kCollectThreshold = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kPixelMadeFloor = std::uint64_t{16} << 20;
inline constexpr double kHitchMs = 8.0;

// A pixel-storage size made since the last collection and how often.
struct MadeSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t count = 0;
};

// What collect calls in other subsystems; unset entries do nothing (or count 0).
struct CollectHooks {
  void (*flush_limb_batch)() = nullptr;
  bool (*parallel_batch_in_progress)() = nullptr;
  void (*invalidate_parallel_plan)() = nullptr;
  void (*stop_warm_threads)() = nullptr;
  // Empties the frame's list of noted clips and sets its cut flag, when it is not empty.
  void (*cut_frame_clips)() = nullptr;
  std::uint64_t (*pixel_bytes_made)() = nullptr;  // since the last collection
  std::uint64_t (*pixel_bytes_held)() = nullptr;
  void (*reset_pixel_bytes_made)() = nullptr;
  std::vector<MadeSize> (*take_made_sizes)() = nullptr;
  // BitmapData's type identity: such payloads are destroyed on the game thread.
  const object::TypeIdentity* bitmap_data_identity = nullptr;
};
CollectHooks& collect_hooks();

// The shared once-flag of the "[par] BUG" lines.
std::atomic<bool>& par_bug_reported();

// ActionScript frames live on the script thread. Nothing is collected while one is.
std::uint64_t& script_frame_depth();
struct ScriptFrameScope {
  ScriptFrameScope() { ++script_frame_depth(); }
  ~ScriptFrameScope() { --script_frame_depth(); }
  ScriptFrameScope(const ScriptFrameScope&) = delete;
  ScriptFrameScope& operator=(const ScriptFrameScope&) = delete;
};

bool collection_due_for(std::uint64_t alloc_bytes, std::uint64_t pixels_made, std::uint64_t pixels_held,
                        std::uint64_t pixel_budget);
bool collection_due();

enum class CollectError : std::uint8_t {
  kFramesLive,  // called from inside ActionScript: there is no stack scanning
};

// One collection; returns when marking is done and the sweep is handed off (done, when serial).
std::expected<void, CollectError> collect();

// The "[hitch]" line when total_ms is over 8.0 ms.
std::optional<std::string> hitch_line(std::uint64_t objects, std::uint64_t strings, double mark_ms, double total_ms);
// The "[hi]" line; sizes are ordered and cut to the first 8 here.
std::string made_sizes_line(std::uint64_t made, std::uint64_t held, std::vector<MadeSize> sizes);

// Counts an object made on this thread for the "[allocs]" line (with SWDM_ALLOC_STATS).
void count_allocation(const object::AsClass* cls);

// The Collector's part of a fresh runtime state: empty lists (the records stay), no allocation
// counted, colour 0, no pending sweep (a running one is detached), no callbacks, settings from
// the switches.
void reset_collector_state();

}  // namespace orv::memory
