#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace orv::window {

// The process's time base. In counter mode a reading is the processor's time-stamp
// counter less a per-processor offset, re-anchored to the monotonic clock at the first
// reading on each processor after every advance of the generation; in system mode it
// is the monotonic clock itself, in nanoseconds. Time zero is the construction.
class ProgramClock {
 public:
  enum class Source { Counter, System };

  // Counter mode falls back to system mode when the counter rate cannot be measured.
  explicit ProgramClock(Source source);
  ProgramClock(const ProgramClock&) = delete;
  ProgramClock& operator=(const ProgramClock&) = delete;

  // Ticks since time zero; intervals between two readings on different processors
  // may be off by a few ticks.
  std::uint64_t now_ticks();
  // Milliseconds since time zero; never less than any value returned before.
  double now_ms();
  double ticks_per_us() const { return ticks_per_us_; }
  bool uses_tsc() const { return uses_tsc_; }
  // Milliseconds for a difference of two now_ticks readings; 0 when negative.
  double ticks_to_ms(std::int64_t ticks) const;

  std::uint32_t clock_generation() const {
    return clock_generation_.load(std::memory_order_acquire);
  }
  // Makes every processor's offset stale until its next reading.
  void advance_clock_generation() { clock_generation_.fetch_add(1, std::memory_order_acq_rel); }
  // The generation that slot SLOT was last calibrated at (0: never).
  std::uint32_t slot_generation(std::uint32_t slot) const {
    return cpu_generations_[slot & kSlotMask].load(std::memory_order_acquire);
  }

  static constexpr std::uint32_t kSlots = 1024;
  static constexpr std::uint32_t kSlotMask = kSlots - 1;

 private:
  bool measure_counter_rate();
  std::uint64_t calibrate_cpu_offset(std::uint32_t slot, std::uint64_t counter,
                                     std::uint32_t generation);
  std::uint64_t elapsed_ns() const;

  platform::MonotonicInstant clock_origin_;
  double ticks_per_us_ = 1000.0;
  bool uses_tsc_ = false;
  std::atomic<std::uint32_t> clock_generation_{1};
  std::atomic<std::uint64_t> last_reading_ns_{0};
  // Per processor slot: a reading is counter - offset while the slot's generation is current.
  std::array<std::atomic<std::uint64_t>, kSlots> cpu_offsets_{};
  std::array<std::atomic<std::uint32_t>, kSlots> cpu_generations_{};
};

// The process-wide clock, made at its first use by any thread (concurrent first users
// wait); SWDM_SYSTEM_CLOCK selects system mode. Never destroyed.
ProgramClock& program_clock();

inline void init_program_clock() { program_clock(); }
inline std::uint64_t now_ticks() { return program_clock().now_ticks(); }
inline double now_ms() { return program_clock().now_ms(); }
inline double ticks_per_us() { return program_clock().ticks_per_us(); }
inline double ticks_to_ms(std::int64_t ticks) { return program_clock().ticks_to_ms(ticks); }
inline std::uint32_t clock_generation() { return program_clock().clock_generation(); }
inline void advance_clock_generation() { program_clock().advance_clock_generation(); }

}  // namespace orv::window
