#include "runtime/startup/run_modes.h"

#include "runtime/startup/console.h"

namespace orv::startup {
namespace {

int not_available(std::string_view what) {
  error_line(std::string(what) + " is not available yet");
  return 1;
}

int run_compile_only(const StartOptions&) { return not_available("translation"); }
int run_disasm(const StartOptions&) { return not_available("the bytecode listing"); }
int run_api_report(const StartOptions&) { return not_available("the API report"); }
int run_headless_game(const StartOptions&) { return not_available("the headless game run"); }
int run_windowed_game(const StartOptions&) { return not_available("the windowed game run"); }

}  // namespace

RunMode select_run_mode(const StartOptions& options) {
  if (options.compile_only) return RunMode::CompileOnly;
  if (options.disasm) return RunMode::Disasm;
  if (options.report_api) return RunMode::ApiReport;
  if (options.headless) return RunMode::Headless;
  return RunMode::Windowed;
}

double game_scale(double scale) {
  if (scale < 0.25) return 0.25;
  if (scale > 8.0) return 8.0;
  return scale;
}

int run_mode(RunMode mode, const StartOptions& options) {
  switch (mode) {
    case RunMode::CompileOnly:
      return run_compile_only(options);
    case RunMode::Disasm:
      return run_disasm(options);
    case RunMode::ApiReport:
      return run_api_report(options);
    case RunMode::Headless:
      return run_headless_game(options);
    case RunMode::Windowed:
      return run_windowed_game(options);
  }
  return 1;
}

}  // namespace orv::startup
