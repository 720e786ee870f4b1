/*
 * Decides when a garbage collection is due and carries it out. A collection prepares the other
 * subsystems, finishes the previous sweep, flips the heap's mark colour, marks from the roots, and
 * hands the old object and string lists to the sweeper. It must run on the script thread with no
 * script frames live. Thresholds cover both heap bytes and pixel bytes, the latter reported
 * through optional hooks, and several diagnostic lines can be written along the way.
 */
#include "runtime/memory/gc_collect.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "runtime/memory/gc_config.h"
#include "runtime/memory/gc_mark.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/heap.h"
#include "runtime/object/script_thread.h"
#include "runtime/render/pool.h"

namespace orv::memory {
namespace {

using AllocCounts = absl::flat_hash_map<const object::AsClass*, std::uint64_t>;

// One map per thread, so the report in collect covers only allocations counted on the collecting
// thread.
AllocCounts& alloc_counts() {
  thread_local AllocCounts counts;
  return counts;
}

std::string allocs_line(AllocCounts counts) {
  std::vector<std::pair<std::uint64_t, const object::AsClass*>> pairs;
  pairs.reserve(counts.size());
  std::uint64_t sum = 0;
  for (const auto& [cls, n] : counts) {
    pairs.emplace_back(n, cls);
    sum += n;
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string text = "[allocs] " + std::to_string(sum) + " objects since last collection: ";
  // At most 14 classes are listed, though the sum covers them all. Classes with equal counts may
  // appear in any order.
  for (std::size_t i = 0; i < pairs.size() && i < 14; ++i) {
    if (i != 0) text += ", ";
    text += pairs[i].second != nullptr ? pairs[i].second->qualified_name : std::string("(no class)");
    text += ' ';
    text += std::to_string(pairs[i].first);
  }
  text += '\n';
  return text;
}

}  // namespace

// Allocated once and not destroyed, so it stays usable while other static objects are being torn
// down.
CollectHooks& collect_hooks() {
  static CollectHooks* const instance = new CollectHooks();
  return *instance;
}

std::atomic<bool>& par_bug_reported() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::uint64_t& script_frame_depth() {
  static std::uint64_t depth = 0;
  return depth;
}

// With a pixel budget of 400 MiB, 100 MiB of new pixels is enough alone. Below that, more than 350
// MiB held is enough, provided the pixels made reach kPixelMadeFloor.
bool collection_due_for(std::uint64_t alloc_bytes, std::uint64_t pixels_made, std::uint64_t pixels_held,
                        std::uint64_t pixel_budget) {
  if (alloc_bytes >= kCollectThreshold) return true;
  if (pixels_made >= pixel_budget / 4) return true;
  // The floor prevents endless repeats: if most held pixels are still in use, a collection frees
  // little, but it resets the made count, so the next one waits for new pixels.
  return pixels_made >= kPixelMadeFloor && pixels_held + pixel_budget / 8 > pixel_budget;
}

// A hook that is not installed counts as 0 bytes.
bool collection_due() {
  const CollectHooks& h = collect_hooks();
  const std::uint64_t made = h.pixel_bytes_made != nullptr ? h.pixel_bytes_made() : 0;
  const std::uint64_t held = h.pixel_bytes_held != nullptr ? h.pixel_bytes_held() : 0;
  return collection_due_for(object::heap().alloc_bytes, made, held, collector_config().pixel_budget);
}

std::optional<std::string> hitch_line(std::uint64_t objects, std::uint64_t strings, double mark_ms, double total_ms) {
  // Written as a negated comparison so that a NaN duration also gives no line.
  if (!(total_ms > kHitchMs)) return std::nullopt;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "[hitch] frame 0: collecting among %llu objects, %llu strings: marking %.1f ms, total %.1f ms\n",
                static_cast<unsigned long long>(objects), static_cast<unsigned long long>(strings), mark_ms,
                total_ms);
  return std::string(buf);
}

std::string made_sizes_line(std::uint64_t made, std::uint64_t held, std::vector<MadeSize> sizes) {
  // The stable sort keeps sizes with equal counts in the order they came in, which also settles
  // which ones survive the cut to eight.
  std::stable_sort(sizes.begin(), sizes.end(), [](const MadeSize& a, const MadeSize& b) { return a.count > b.count; });
  if (sizes.size() > 8) sizes.resize(8);
  // The shift by 20 rounds down to whole MiB, so 1.9 MiB is shown as 1.
  std::string text = "[hi] collection: " + std::to_string(made >> 20) + " MiB of pixels made since the last, " +
                     std::to_string(held >> 20) + " MiB held; most made: [";
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i != 0) text += ", ";
    text += "((" + std::to_string(sizes[i].width) + ", " + std::to_string(sizes[i].height) + "), " +
            std::to_string(sizes[i].count) + ")";
  }
  text += "]\n";
  return text;
}

void count_allocation(const object::AsClass* cls) {
  // The map outlives the frame, so memory it takes while growing must not count as frame data.
  const RegionScopePause pause;
  alloc_counts()[cls] += 1;
}

std::expected<void, CollectError> collect() {
  ORV_ASSERT_SCRIPT_THREAD();
  // Refused before anything is changed, so the caller can simply try again once the frames have
  // returned.
  if (script_frame_depth() != 0) return std::unexpected(CollectError::kFramesLive);
  const CollectorConfig& cfg = collector_config();
  const CollectHooks& hooks = collect_hooks();
  std::FILE* out = cfg.out;

  if (hooks.flush_limb_batch != nullptr) hooks.flush_limb_batch();
  if (hooks.parallel_batch_in_progress != nullptr && hooks.parallel_batch_in_progress()) {
    // The exchange lets the message through once only. The collection still goes ahead, but the
    // plan is not invalidated while its batch is running.
    if (!par_bug_reported().exchange(true) && out != nullptr) {
      std::fputs("[par] BUG: a collection inside a batch (monsters may differ from the serial run)\n", out);
    }
  } else if (hooks.invalidate_parallel_plan != nullptr) {
    hooks.invalidate_parallel_plan();
  }
  if (hooks.stop_warm_threads != nullptr) hooks.stop_warm_threads();
  if (hooks.cut_frame_clips != nullptr) hooks.cut_frame_clips();
  // Must come before the colour flip. With two colours, an unreachable object left over from the
  // last sweep already carries the colour about to become current and would pass for marked.
  finish_sweep(true);

  const double t0 = cfg.clock();
  object::Heap& heap = object::heap();
  // Flipping makes every object marked last time count as unmarked, without visiting any of them.
  heap.colour = heap.colour == 0 ? 1 : 0;
  const RegionScopePause pause;  // stacks and lists are not frame data
  MarkStack stack(heap.colour, kRootStackCapacity);
  mark_roots(stack);
  const double t1 = cfg.clock();
  // Serial mode passes no pool; otherwise a configured pool takes precedence over the global one.
  render::RenderPool* pool = cfg.serial ? nullptr : (cfg.pool != nullptr ? cfg.pool : &render::global_render_pool());
  drain_mark_stack(stack, pool, cfg.gc_stats ? out : nullptr);
  if (cfg.gc_stats && out != nullptr) {
    std::fprintf(out, "[gc] roots %.1f ms, drain %.1f ms\n", t1 - t0, cfg.clock() - t1);
  }

  const double t2 = cfg.clock();
  // Runs once marking is complete and while the heap still has its full lists, before the sweep
  // gets them.
  run_after_mark_callbacks();
  const std::uint64_t n_obj = heap.objects.size();
  const std::uint64_t n_str = heap.strings.size();
  // The heap is left with empty lists, so objects allocated from here on are not mixed with those
  // being swept.
  std::vector<object::AsObject*> objects = std::exchange(heap.objects, {});
  std::vector<object::AsString*> strings = std::exchange(heap.strings, {});
  heap.alloc_bytes = 0;

  // Has to read the pixel counters before they are reset below.
  if (cfg.trace_hi && out != nullptr) {
    std::vector<MadeSize> sizes = hooks.take_made_sizes != nullptr ? hooks.take_made_sizes() : std::vector<MadeSize>{};
    const std::uint64_t made = hooks.pixel_bytes_made != nullptr ? hooks.pixel_bytes_made() : 0;
    const std::uint64_t held = hooks.pixel_bytes_held != nullptr ? hooks.pixel_bytes_held() : 0;
    std::fputs(made_sizes_line(made, held, std::move(sizes)).c_str(), out);
  }
  if (hooks.reset_pixel_bytes_made != nullptr) hooks.reset_pixel_bytes_made();

  // The sweeper receives the current colour to tell marked objects from the rest. The total time
  // reported below covers this call only, not sweeping done after it returns.
  start_sweep(std::move(objects), std::move(strings), heap.colour, cfg.serial,
              SweepPolicy{hooks.bitmap_data_identity});
  const double t3 = cfg.clock();

  if (cfg.alloc_stats && out != nullptr) {
    // The exchange empties the counts, so the next report starts from zero.
    std::fputs(allocs_line(std::exchange(alloc_counts(), {})).c_str(), out);
  }
  if (cfg.hitches && out != nullptr) {
    if (const std::optional<std::string> line = hitch_line(n_obj, n_str, t2 - t0, t3 - t0)) std::fputs(line->c_str(), out);
  }
  return {};
}

// Detaches the sweep before resetting the heap state. Swapping with empty vectors also releases
// their capacity, which clear would keep; the objects they point to are not freed here. The
// configuration is read again from the switches, discarding changes made since.
void reset_collector_state() {
  detach_sweep();
  object::Heap& heap = object::heap();
  std::vector<object::AsObject*>().swap(heap.objects);
  std::vector<object::AsString*>().swap(heap.strings);
  heap.alloc_bytes = 0;
  heap.colour = 0;
  reset_gc_callbacks();
  collector_config() = config_from_switches();
}

}  // namespace orv::memory
