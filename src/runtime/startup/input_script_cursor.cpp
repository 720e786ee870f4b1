/*
 * Walks a script by frame through a sorted index list; the position only moves forward.
 */
#include "runtime/startup/input_script_cursor.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace orv::startup {

InputScriptCursor::InputScriptCursor(InputScript script) : script_(std::move(script)), order_(script_.size()) {
  std::iota(order_.begin(), order_.end(), std::uint32_t{0});
  std::ranges::stable_sort(order_, {}, [&](std::uint32_t i) { return script_[i].frame; });
}

// With steps at frames 2, 5, 5, a first call for 5 skips one step and applies two.
void InputScriptCursor::apply(std::uint32_t frame, const InputStepHandlers& handlers) {
  while (next_ < order_.size() && script_[order_[next_]].frame < frame) ++next_;
  while (next_ < order_.size() && script_[order_[next_]].frame == frame) {
    apply_input_step(script_[order_[next_]], handlers);
    ++next_;
  }
}

}  // namespace orv::startup
