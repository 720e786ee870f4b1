#pragma once

// What the game loop knows of the screen in smooth CPU mode: the window's DisplayTime reports
// give a smoothed refresh period and the time of the last refresh, from which the next refresh
// is predicted and an interpolated render is aimed. Times are system seconds.

namespace orv::window {

struct DisplayEstimate {
  double last_display_time = 0;
  double display_period = 1.0 / 60;
};

// A report at T: the period follows a gap of 0 < d < 0.1 s by a tenth; any other gap only moves
// the last time. A T that is not finite is ignored.
void note_display_time(DisplayEstimate& estimate, double t);

// The refresh period used for predictions, floored at 1 ms.
double prediction_period(const DisplayEstimate& estimate);

// The first refresh at or after NOW.
double next_refresh(const DisplayEstimate& estimate, double now);

// The refresh an interpolated render started at NOW and taking LEAD aims at: the first one at
// or after NOW + LEAD, and never the last one itself.
double target_refresh(const DisplayEstimate& estimate, double now, double lead);

// Where between the last two ticks the TARGET falls: (target - tick time) / period, in 0..1.
double interpolation_factor(double target, double tick_time, double period);

// The render lead after a render that took DURATION: a fifth of the way toward it.
double next_render_lead(double lead, double duration);

}  // namespace orv::window
