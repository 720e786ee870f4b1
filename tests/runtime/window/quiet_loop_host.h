#pragma once

// A game-loop host whose game takes no input, stays in the normal display state and asks the
// window for nothing: the fakes of the loop tests override only the clock, frames and renders
// they measure.

#include <optional>
#include <string>
#include <utility>

#include "runtime/window/game_loop.h"

namespace orv::test {

struct QuietLoopHost : window::GameLoopHost {
  void deliver_input(const flash::InputEvent&) override {}
  void focus(bool) override {}
  void application_exiting() override {}
  std::string display_state() override { return "normal"; }
  void set_display_state(const std::string&) override {}
  void full_screen_options(bool) override {}
  std::optional<std::pair<double, double>> take_stage_size_request() override { return std::nullopt; }
  DrawCounts frame_draw_counts() override { return {}; }
  void run_call(const startup::CallAction&) override {}
};

}  // namespace orv::test
