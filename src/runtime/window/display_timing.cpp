/*
 * Smooths reported refresh times into a period, from which the prediction functions find coming
 * refreshes and aim an interpolated render.
 */
#include "runtime/window/display_timing.h"

#include <algorithm>
#include <cmath>

namespace orv::window {

void note_display_time(DisplayEstimate& estimate, double t) {
  if (!std::isfinite(t)) return;
  const double d = t - estimate.last_display_time;
  if (d > 0 && d < 0.1) estimate.display_period += (d - estimate.display_period) * 0.1;
  estimate.last_display_time = t;
}

double prediction_period(const DisplayEstimate& estimate) { return std::max(estimate.display_period, 0.001); }

double next_refresh(const DisplayEstimate& estimate, double now) {
  const double p = prediction_period(estimate);
  return estimate.last_display_time + std::ceil((now - estimate.last_display_time) / p) * p;
}

double target_refresh(const DisplayEstimate& estimate, double now, double lead) {
  const double p = prediction_period(estimate);
  // With the last refresh at 1.000, period 0.016, now 1.010 and lead 0.010, 0.020 / 0.016 rounds
  // up to 2, giving 1.032.
  const double n = std::max(std::ceil((now + lead - estimate.last_display_time) / p), 1.0);
  return estimate.last_display_time + n * p;
}

double interpolation_factor(double target, double tick_time, double period) {
  // The floor avoids division by zero when ticks have no period.
  const double f = (target - tick_time) / std::max(period, 1e-9);
  if (std::isnan(f)) return 1;
  return std::clamp(f, 0.0, 1.0);
}

double next_render_lead(double lead, double duration) { return lead + (duration - lead) * 0.2; }

}  // namespace orv::window
