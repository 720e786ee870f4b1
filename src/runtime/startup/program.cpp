#include "runtime/startup/program.h"

#include <optional>
#include <utility>

#include "platform/console.h"
#include "platform/system_info.h"
#include "runtime/startup/console.h"
#include "runtime/startup/launch.h"
#include "runtime/startup/mem_report.h"
#include "runtime/startup/options.h"
#include "runtime/startup/run_modes.h"
#include "runtime/startup/usage.h"
#include "runtime/window/clock.h"

namespace orv::startup {
namespace {

// Process state, never destroyed: the asset library and threads that outlive run_program read
// the game's parsed SWF until the process ends.
std::optional<PreparedGame>& held_game() {
  static auto* held = new std::optional<PreparedGame>();
  return *held;
}

std::uint64_t processor_count() {
  const std::uint32_t n = platform::logical_processor_count();
  return n == 0 ? 4 : n;
}

}  // namespace

const PreparedGame* launched_game() { return held_game() ? &*held_game() : nullptr; }

int run_program(std::span<const std::string> args, Translator translate) {
  // main has reserved the region before anything allocated.
  attach_console();
  // The renderer's kernels are built for SSE4.1; stop cleanly rather than at the first
  // illegal instruction.
  if (!platform::cpu_has_sse41()) {
    fatal_error("this processor lacks SSE4.1, which the renderer needs");
    return 1;
  }
  window::init_program_clock();
  window::advance_clock_generation();
  const std::uint64_t processors = processor_count();

  auto command_line = parse_command_line(args, processors);
  if (!command_line) {
    fatal_error(command_line.error());
    return 2;
  }
  if (std::holds_alternative<HelpRequested>(*command_line)) {
    platform::write_stdout(usage_text());
    return 0;
  }
  const StartOptions& options = std::get<StartOptions>(*command_line);

  phase_mark("main");
  auto launched = launch(options, process_launch_host(std::move(translate)));
  if (!launched) {
    fatal_error(launched.error());
    return 1;
  }
  PreparedGame& game = held_game().emplace(std::move(*launched));
  phase_mark("prepared");

  return run_mode(select_run_mode(options), options, game);
}

}  // namespace orv::startup
