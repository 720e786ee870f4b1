#pragma once

#include "runtime/startup/launch.h"
#include "runtime/startup/options.h"

namespace orv::startup {

// What a run does after the launch; exactly one applies.
enum class RunMode { CompileOnly, Disasm, ApiReport, Headless, Windowed };

// --compile-only > --disasm > --api-report > --headless > windowed.
RunMode select_run_mode(const StartOptions& options);

// The --scale value for a game run: limited to 0.25..8; NaN passes unchanged.
double game_scale(double scale);

// Runs MODE over the launched GAME and returns the process exit code.
int run_mode(RunMode mode, const StartOptions& options, PreparedGame& game);

}  // namespace orv::startup
