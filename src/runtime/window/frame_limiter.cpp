/*
 * Splits frame pacing into a decision and a wait. limiter_step is arithmetic on the times it is
 * given and keeps no state, so its caller carries the returned pace_target into the next step. The
 * wait reads time and sleeps only through a PaceClock, so one routine serves both monotonic and
 * system time.
 */
#include "runtime/window/frame_limiter.h"

#include "platform/clock.h"
#include "platform/window_shell.h"

namespace orv::window {

LimiterDecision limiter_step(double pace_target, double now, std::uint32_t max_fps, bool vsync) {
  // Zero means no limit, and leaving here keeps the division below from seeing it.
  if (max_fps == 0) return {now, std::nullopt};
  const double period = 1.0 / static_cast<double>(max_fps);
  // At 50 fps with the last point at 1.00, next is 1.02: an update at 1.03 keeps 1.02, one at 1.05
  // restarts the schedule there.
  const double next = pace_target + period;
  // Late or on time: a point missed by less than a period keeps the schedule.
  if (now >= next) return {now - next < period ? next : now, std::nullopt};
  // Nearly due with vertical sync: the swap paces this update.
  if (vsync && next - now < period / 25) return {now, std::nullopt};
  return {next, next};
}

void wait_until(PaceClock& clock, double target) {
  if (clock.now() < target - kSpinMargin) clock.sleep_until(target - kSpinMargin);
  while (clock.now() < target) clock.pause();
}

namespace {

class MonotonicPaceClock final : public PaceClock {
 public:
  double now() override { return platform::monotonic_seconds(); }
  void sleep_until(double t) override { platform::sleep_until_monotonic(t); }
  void pause() override { platform::cpu_pause(); }
};

class SystemPaceClock final : public PaceClock {
 public:
  double now() override { return platform::system_time_seconds(); }
  void sleep_until(double t) override {
    const double ahead = t - platform::system_time_seconds();
    if (ahead > 0) platform::sleep_until_monotonic(platform::monotonic_seconds() + ahead);
  }
  void pause() override { platform::cpu_pause(); }
};

}  // namespace

PaceClock& monotonic_pace_clock() {
  static MonotonicPaceClock clock;
  return clock;
}

PaceClock& system_pace_clock() {
  static SystemPaceClock clock;
  return clock;
}

}  // namespace orv::window
