/*
 * Picks what a launched game run does from its options and carries it out, ending in a process
 * exit code. The modes that only print write their listing to the console and turn an error into
 * code 1. The headless mode moves the whole run onto a separate thread and hands back that run's
 * own code.
 */
#include "runtime/startup/run_modes.h"

#include "platform/console.h"
#include "runtime/object/script_thread.h"
#include "runtime/startup/api_report.h"
#include "runtime/startup/boot.h"
#include "runtime/startup/boot_with_sound.h"
#include "runtime/startup/console.h"
#include "runtime/startup/disasm.h"
#include "runtime/startup/game_thread.h"
#include "runtime/startup/headless.h"
#include "runtime/startup/headless_player.h"
#include "runtime/startup/windowed.h"

namespace orv::startup {
namespace {

// Launch has translated, stored the module and printed the hashes.
int run_compile_only() { return 0; }

int run_disasm(const StartOptions& options, const PreparedGame& game) {
  // Needs options.disasm to be set, which holds when select_run_mode chose this mode.
  auto listed = disasm_block(game.abc, *options.disasm, [](std::string_view text) { platform::write_stdout(text); });
  if (!listed) {
    error_line(listed.error());
    return 1;
  }
  return 0;
}
int run_api_report(const PreparedGame& game) {
  auto reported = api_report(game.abc);
  if (!reported) {
    error_line(reported.error());
    return 1;
  }
  return 0;
}
// The whole headless run (boot, frames, reports, dump) on one thread with the game thread's deep
// stack: a main thread's 8 MiB does not hold the game's recursion.
int run_headless_on_game_thread(const StartOptions& options, PreparedGame& game) {
  // The boot's result is dropped on success; only its error text reaches the player.
  const HeadlessPlayer player = headless_player([](PreparedGame& g) -> std::expected<void, std::string> {
    auto root = boot_with_sound_predecode(g);
    if (!root) return std::unexpected(std::move(root.error()));
    return {};
  });
  auto code = run_on_game_thread([&] {
    // Inside the callable, so it executes on the game thread and before the headless run starts
    // there.
    object::bind_script_thread();
    return run_headless_game(options, game, player);
  });
  // This error means only that the thread did not start. A failure within the run comes back as
  // the value of code.
  if (!code) {
    error_line("could not start the game thread: " + code.error().message);
    return 1;
  }
  return *code;
}
}  // namespace

RunMode select_run_mode(const StartOptions& options) {
  // The first match wins, so compile_only together with headless gives CompileOnly.
  if (options.compile_only) return RunMode::CompileOnly;
  if (options.disasm) return RunMode::Disasm;
  if (options.report_api) return RunMode::ApiReport;
  if (options.headless) return RunMode::Headless;
  return RunMode::Windowed;
}

double game_scale(double scale) {
  // NaN fails both comparisons and so reaches the last return; 0.1 becomes 0.25 and 10 becomes 8.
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
      return run_api_report(game);
    case RunMode::Headless:
      return run_headless_on_game_thread(options, game);
    case RunMode::Windowed:
      return run_windowed_game(options, game);
  }
  // Reached only for a value outside the enumerators, since each case returns.
  return 1;
}

}  // namespace orv::startup
