/*
 * Formats the counters gathered since the last line and restarts them, at most once a second.
 */
#include "runtime/window/window_stats.h"

#include <algorithm>

#include "runtime/startup/number_text.h"

namespace orv::window {

std::optional<std::string> take_stats_line(WindowStats& stats, double now, std::int32_t width, std::int32_t height,
                                           double display_period) {
  // Written as a negated comparison so that a NaN time also yields nothing.
  if (!stats.on || !(now - stats.since >= 1.0)) return std::nullopt;
  // The floor avoids dividing by zero: a period of 0 shows as 1000 Hz, and 1/60 as 60.
  const double screen = 1.0 / std::max(display_period, 0.001);
  using startup::fixed_text;
  // With no renders the divisor becomes 1, giving 0.0 rather than NaN.
  const double per_render = stats.render_ms / std::max<std::uint32_t>(stats.renders, 1);
  const double per_frame = stats.game_ms / std::max<std::uint32_t>(stats.frames, 1);
  std::string line = "[window] " + std::to_string(width) + "x" + std::to_string(height) + ": " +
                     std::to_string(stats.frames) + " game frames/s, " + std::to_string(stats.renders) +
                     " rendered, " + fixed_text(per_render, 1) + " ms per rendering, " + fixed_text(per_frame, 1) +
                     " ms per game frame, screen " + fixed_text(screen, 0) + " Hz\n";
  // Restarting from NOW means a late call yields one line, not several to catch up.
  stats.since = now;
  stats.frames = 0;
  stats.renders = 0;
  stats.render_ms = 0;
  stats.game_ms = 0;
  return line;
}

}  // namespace orv::window
