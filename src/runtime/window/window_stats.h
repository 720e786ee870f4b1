#pragma once

// The window statistics of SWDM_WINDOW_STATS: game frames and renders counted by the game loop
// and one line a second with their rates and costs and the screen's rate.

#include <cstdint>
#include <optional>
#include <string>

namespace orv::window {

struct WindowStats {
  bool on = false;
  double since = 0;  // system seconds: the start of the interval
  std::uint32_t frames = 0;
  std::uint32_t renders = 0;
  double render_ms = 0;
  double game_ms = 0;
};

// Once at least a second has passed since the interval began: the line, and a new interval from
// NOW with the sums zeroed. Nothing while off or within the second.
std::optional<std::string> take_stats_line(WindowStats& stats, double now, std::int32_t width, std::int32_t height,
                                           double display_period);

}  // namespace orv::window
