/*
 * Gives time readings from the processor's counter, or from the monotonic clock when the counter
 * is not chosen, not there or not measurable. The constructor fixes origin, rate and mode, and
 * later calls only read them. now_ticks subtracts a per-slot offset and recalibrates it when the
 * slot's generation is out of date; now_ms builds on it and adds the guarantee of never going
 * back. Threads share offsets, generations and the last reading through atomics, without a lock.
 */
#include "runtime/window/clock.h"

#include <cmath>
#include <limits>

#include "runtime/startup/switches.h"

namespace orv::window {
namespace {

constexpr int kRateAttempts = 20;
constexpr std::uint64_t kRateWindowUs = 4000;

// Saturating conversion: negative and NaN give 0, too large gives the maximum.
std::uint64_t to_u64(double v) {
  // Negated because every comparison with NaN is false; v <= 0 would let NaN through to the cast.
  if (!(v > 0)) return 0;
  // The bound is 2^64, exact as a double; casting a value that large to 64 bits would be
  // undefined.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

}  // namespace

ProgramClock::ProgramClock(Source source) : clock_origin_(platform::monotonic_now()) {
  if (source == Source::Counter && platform::cpu_has_counter()) measure_counter_rate();
}

bool ProgramClock::measure_counter_rate() {
  for (int attempt = 0; attempt < kRateAttempts; ++attempt) {
    std::uint32_t p0 = 0, p1 = 0;
    const std::uint64_t c0 = platform::read_cpu_counter(p0);
    const platform::MonotonicInstant t0 = platform::monotonic_now();
    std::uint64_t waited_ns = 0;
    while (true) {
      waited_ns = platform::nanoseconds_between(t0, platform::monotonic_now());
      // The wait lasts at least 4,000,000 ns, so the division by waited_ns below cannot be by
      // zero.
      if (waited_ns / 1000 >= kRateWindowUs) break;
      platform::cpu_pause();
    }
    const std::uint64_t c1 = platform::read_cpu_counter(p1);
    // Counters of two processors need not agree, so an attempt that changed slots or saw no
    // advance is dropped and repeated.
    if ((p0 & kSlotMask) == (p1 & kSlotMask) && c1 > c0) {
      // For example, 12,000,000 ticks in 4,000,000 ns are 3e9 per second, or 3000 per microsecond.
      ticks_per_us_ = static_cast<double>(c1 - c0) / (static_cast<double>(waited_ns) / 1e9) / 1e6;
      uses_tsc_ = true;
      return true;
    }
  }
  // The rate keeps its initial 1000, which fits system mode: its ticks are nanoseconds, 1000 to a
  // microsecond.
  return false;
}

std::uint64_t ProgramClock::elapsed_ns() const {
  return platform::nanoseconds_between(clock_origin_, platform::monotonic_now());
}

std::uint64_t ProgramClock::calibrate_cpu_offset(std::uint32_t slot, std::uint64_t counter,
                                                 std::uint32_t generation) {
  const double elapsed_us = static_cast<double>(elapsed_ns()) / 1000.0;
  // The offset is what the counter would have shown at time zero: at 3000 ticks per microsecond,
  // 2000 us elapsed and a counter of 10,000,000 give 4,000,000. Should the subtraction wrap, the
  // unsigned one in now_ticks wraps back.
  const std::uint64_t offset = counter - to_u64(elapsed_us * ticks_per_us_);
  cpu_offsets_[slot].store(offset, std::memory_order_relaxed);
  // Stored after the offset with release order, so a thread that sees this generation in now_ticks
  // also sees an offset at least as new.
  cpu_generations_[slot].store(generation, std::memory_order_release);
  return offset;
}

std::uint64_t ProgramClock::now_ticks() {
  if (!uses_tsc_) return elapsed_ns();
  std::uint32_t processor = 0;
  const std::uint64_t c = platform::read_cpu_counter(processor);
  const std::uint32_t slot = processor & kSlotMask;
  // Loaded once and passed to the calibration: if the generation advances in between, the slot is
  // marked with the older one and recalibrates at its next reading.
  const std::uint32_t g = clock_generation_.load(std::memory_order_acquire);
  if (cpu_generations_[slot].load(std::memory_order_acquire) == g) {
    return c - cpu_offsets_[slot].load(std::memory_order_relaxed);
  }
  return c - calibrate_cpu_offset(slot, c, g);
}

double ProgramClock::now_ms() {
  const std::uint64_t ns = to_u64(static_cast<double>(now_ticks()) / ticks_per_us_ * 1000.0);
  std::uint64_t seen = last_reading_ns_.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once ns is stored or another thread has
  // stored at least as much. With 7,000,000 stored, a reading of 5,000,000 returns 7.0 ms.
  while (seen < ns &&
         !last_reading_ns_.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
  }
  return static_cast<double>(seen > ns ? seen : ns) / 1e6;
}

double ProgramClock::ticks_to_ms(std::int64_t ticks) const {
  if (ticks < 0) return 0.0;
  return static_cast<double>(ticks) / ticks_per_us_ / 1000.0;
}

ProgramClock& program_clock() {
  static ProgramClock* const clock = new ProgramClock(
      startup::switches::present(startup::Switch::SystemClock) ? ProgramClock::Source::System
                                                               : ProgramClock::Source::Counter);
  return *clock;
}

}  // namespace orv::window
