/*
 * Guards one script with a mutex, so filling it, taking a frame's steps and testing for emptiness
 * cannot overlap.
 */
#include "runtime/startup/input_script_slot.h"

#include <utility>

namespace orv::startup {

void PendingInputScript::fill(InputScript steps) {
  std::lock_guard<std::mutex> hold(lock_);
  steps_ = std::move(steps);
}

InputScript PendingInputScript::take_frame(std::uint32_t frame) {
  std::lock_guard<std::mutex> hold(lock_);
  InputScript due;
  InputScript left;
  // Frames 3, 7, 3 asked for 3 give the two 3s to due and leave 7; taken steps are gone.
  for (InputStep& step : steps_) (step.frame == frame ? due : left).push_back(std::move(step));
  steps_ = std::move(left);
  return due;
}

bool PendingInputScript::empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return steps_.empty();
}

PendingInputScript& pending_input_script() {
  static auto* slot = new PendingInputScript();  // game threads may outlive main
  return *slot;
}

}  // namespace orv::startup
