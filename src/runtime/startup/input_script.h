#pragma once

// The --input script: timed pointer, wheel and key input, screenshots and calls into the game's
// code, each bound to a frame number.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/flash/input_event.h"

namespace orv::startup {

// shot FILE: a PNG picture of the stage written to FILE.
struct ShotAction {
  std::string file;
  friend bool operator==(const ShotAction&, const ShotAction&) = default;
};

// call PATH N...: the call action with its numeric arguments.
struct CallAction {
  std::string path;
  std::vector<double> numbers;
  friend bool operator==(const CallAction&, const CallAction&) = default;
};

using InputAction = std::variant<flash::InputEvent, ShotAction, CallAction>;

struct InputStep {
  std::uint32_t frame = 0;
  InputAction action;
  friend bool operator==(const InputStep&, const InputStep&) = default;
};

// The steps in script order; not sorted, frames may repeat.
using InputScript = std::vector<InputStep>;

// The words of one step and the place of the next argument.
struct StepWords {
  std::string_view step;  // the trimmed step text, quoted by error texts
  std::vector<std::string_view> words;
  std::size_t next = 1;  // word 0 is the action
  std::string error;
};

// The next word as a number (the --scale rule); nothing when no word is left, or nothing with
// "bad number in STEP" in the error when the word does not parse.
std::optional<double> next_number_arg(StepWords& cursor);

// TEXT, or with a leading "@" the UTF-8 file it names, as steps; the first error ends the parse.
std::expected<InputScript, std::string> parse_input_script(std::string_view text);

// What applying a step needs from the running player.
struct InputStepHandlers {
  // Appends to the Player's input queue; null drops the event.
  std::function<void(const flash::InputEvent&)> post_event;
  // Writes a PNG of the stage; the error is the reason quoted after "could not write F: ".
  // Null: no renderer in this build.
  std::function<std::expected<void, std::string>(const std::string& file)> take_shot;
  // Runs a call step; null runs run_call_action.
  std::function<void(const CallAction&)> call;
};

// Applies, in script order, every step of SCRIPT whose frame is FRAME.
void apply_input_steps(const InputScript& script, std::uint32_t frame, const InputStepHandlers& handlers);

// Applies one step; a shot that cannot be written prints "could not write F: REASON".
void apply_input_step(const InputStep& step, const InputStepHandlers& handlers);

}  // namespace orv::startup
