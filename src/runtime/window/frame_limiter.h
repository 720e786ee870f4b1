#pragma once

// The window's frame-rate limiter: each update either keeps a schedule of points 1 / max_fps
// apart or restarts it from now, and waits for the next point when it comes early. Times are
// monotonic seconds.

#include <cstdint>
#include <optional>

namespace orv::window {

struct LimiterDecision {
  double pace_target = 0;
  // The moment to wait for; nothing when the update goes on at once.
  std::optional<double> wait_until;
};

// One update at NOW with the schedule's last point PACE_TARGET.
LimiterDecision limiter_step(double pace_target, double now, std::uint32_t max_fps, bool vsync);

// The clock the limiter waits on; the tests use a fake one that records.
class PaceClock {
 public:
  virtual ~PaceClock() = default;
  virtual double now() = 0;
  virtual void sleep_until(double t) = 0;
  // The processor's spin-wait hint.
  virtual void pause() = 0;
};

// How long before its target the wait stops sleeping and spins.
inline constexpr double kSpinMargin = 0.001;

// Sleeps until kSpinMargin before TARGET (nothing when that has passed), then spins to TARGET.
void wait_until(PaceClock& clock, double target);

// CLOCK_MONOTONIC, absolute sleeps.
PaceClock& monotonic_pace_clock();

// The system time (seconds since 1970, the game loop's clock); a sleep to a system time is an
// absolute monotonic sleep to the same distance ahead, so a clock step cannot stretch it.
PaceClock& system_pace_clock();

}  // namespace orv::window
