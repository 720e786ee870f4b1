/*
 * Reads CLOCK_MONOTONIC, either as whole seconds and nanoseconds or as one double, sleeps to an
 * absolute time on that clock, and asks the processor whether it has RDTSCP.
 */
#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <cpuid.h>
#include <time.h>

namespace orv::platform {

MonotonicInstant monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
}

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void sleep_until_monotonic(double t) {
  // Beyond a day ahead is no real target; the bound also keeps the conversion in range.
  if (!std::isfinite(t) || t <= 0 || t > monotonic_seconds() + 86400.0) return;
  timespec ts{};
  const double whole = std::floor(t);
  ts.tv_sec = static_cast<time_t>(whole);
  ts.tv_nsec = static_cast<long>((t - whole) * 1e9);
  // At a full 1,000,000,000 clock_nanosleep would return EINVAL, and the loop would end without
  // any sleep.
  if (ts.tv_nsec > 999'999'999) ts.tv_nsec = 999'999'999;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

std::uint64_t nanoseconds_between(MonotonicInstant from, MonotonicInstant to) {
  // From 1 s 900,000,000 ns to 2 s 100,000,000 ns: 1,000,000,000 - 800,000,000 = 200,000,000.
  std::int64_t ns =
      (to.seconds - from.seconds) * 1'000'000'000 + (to.nanoseconds - from.nanoseconds);
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

bool cpu_has_counter() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Zero means the processor does not offer this extended leaf.
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0) return false;
  return (d & (1u << 27)) != 0;
}

}  // namespace orv::platform
