#pragma once

#include <span>
#include <string>

#include "runtime/startup/launch.h"
#include "runtime/startup/translator.h"

namespace orv::startup {

// The program from start-up to the end of its run mode; ARGS are the arguments after
// the program name. Returns the process exit code: 0 for help, 2 for a bad option,
// 1 for a failed launch, else the run mode's code. TRANSLATE turns the ABC block into native
// code when the code cache has none.
int run_program(std::span<const std::string> args, Translator translate = default_translator());

// The game run_program launched, kept until the process ends; null before a launch.
const PreparedGame* launched_game();

}  // namespace orv::startup
