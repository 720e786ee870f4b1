#pragma once

#include <cstdint>

namespace orv::platform {

// A reading of the operating system's monotonic clock.
struct MonotonicInstant {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;  // 0..999,999,999
};

MonotonicInstant monotonic_now();

// The monotonic clock in seconds.
double monotonic_seconds();
// Sleeps until the monotonic clock reaches T seconds (an absolute sleep, resumed after signals);
// nothing when T has passed or is not a finite time.
void sleep_until_monotonic(double t);

// Nanoseconds from FROM to TO; 0 when TO is earlier.
std::uint64_t nanoseconds_between(MonotonicInstant from, MonotonicInstant to);

// Whether the processor has RDTSCP (time-stamp counter read with the processor id).
bool cpu_has_counter();

// The time-stamp counter and the id of the processor it was read on.
inline std::uint64_t read_cpu_counter(std::uint32_t& processor_id) {
  std::uint32_t lo = 0, hi = 0, aux = 0;
  asm volatile("rdtscp" : "=a"(lo), "=d"(hi), "=c"(aux));
  processor_id = aux;
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

// The processor's spin-wait hint.
inline void cpu_pause() { asm volatile("pause"); }

}  // namespace orv::platform
