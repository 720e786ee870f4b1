#pragma once

// The Collector's settings for a run: the diagnostic switches, the serial switch, the pixel
// budget, where the diagnostic lines go, the clock and the pool of the parallel drain.

#include <cstdint>
#include <cstdio>

namespace orv::render {
class RenderPool;
}

namespace orv::memory {

inline constexpr std::uint64_t kDefaultPixelBudget = std::uint64_t{1536} << 20;

// The program clock in milliseconds.
double program_clock_ms();

struct CollectorConfig {
  bool serial = false;       // SWDM_SERIAL_GC: no drain workers, sweep on the collecting thread
  bool gc_stats = false;     // SWDM_GC_STATS: "[gc]" lines
  bool alloc_stats = false;  // SWDM_ALLOC_STATS: "[allocs]" and "[sweep]" lines
  bool hitches = false;      // SWDM_HITCHES: "[hitch]" lines
  bool trace_hi = false;     // SWDM_TRACE_HI: "[hi]" lines
  std::uint64_t pixel_budget = kDefaultPixelBudget;  // SWDM_HI_BUDGET_MB, in bytes
  std::FILE* out = stdout;
  double (*clock)() = &program_clock_ms;
  render::RenderPool* pool = nullptr;    // null: the process-wide RenderPool
};

// The settings read from the switches.
CollectorConfig config_from_switches();
// The current settings; a fresh runtime state installs config_from_switches().
CollectorConfig& collector_config();

}  // namespace orv::memory
