#pragma once

#include "runtime/startup/options.h"

namespace orv::startup {

// What a run does after the launch; exactly one applies.
enum class RunMode { CompileOnly, Disasm, ApiReport, Headless, Windowed };

// --compile-only > --disasm > --api-report > --headless > windowed.
RunMode select_run_mode(const StartOptions& options);

// Runs MODE and returns the process exit code.
int run_mode(RunMode mode, const StartOptions& options);

}  // namespace orv::startup
