#include "platform/clock.h"

#include <cpuid.h>
#include <time.h>

namespace orv::platform {

MonotonicInstant monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
}

std::uint64_t nanoseconds_between(MonotonicInstant from, MonotonicInstant to) {
  std::int64_t ns =
      (to.seconds - from.seconds) * 1'000'000'000 + (to.nanoseconds - from.nanoseconds);
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

bool cpu_has_counter() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0) return false;
  return (d & (1u << 27)) != 0;
}

}  // namespace orv::platform
