#include "runtime/startup/run_modes.h"

#include "platform/console.h"
#include "runtime/startup/console.h"
#include "runtime/startup/disasm.h"

namespace orv::startup {
namespace {

int not_available(std::string_view what) {
  error_line(std::string(what) + " is not available yet");
  return 1;
}

// Launch has translated, stored the module and printed the hashes.
int run_compile_only() { return 0; }

int run_disasm(const StartOptions& options, const PreparedGame& game) {
  auto listed = disasm_block(game.abc, *options.disasm, [](std::string_view text) { platform::write_stdout(text); });
  if (!listed) {
    error_line(listed.error());
    return 1;
  }
  return 0;
}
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

int run_mode(RunMode mode, const StartOptions& options, PreparedGame& game) {
  switch (mode) {
    case RunMode::CompileOnly:
      return run_compile_only();
    case RunMode::Disasm:
      return run_disasm(options, game);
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
