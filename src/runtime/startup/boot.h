#pragma once

// The player boot: from a launched game to a constructed document class under the Stage. It
// resets the runtime, installs the builtins and flash classes, loads the asset library, makes the
// per-site tables, maps the translated code, builds the ABC image, runs the entry script, finds
// the document class, creates the Player and its Stage and constructs the root "root1".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "abi/value.h"
#include "runtime/startup/launch.h"

namespace orv::startup {

// The size the picture is shown at, when known (the desktop in a windowed run).
struct OutputSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Runs once per process on the thread that then runs the game's code. GAME must stay alive for
// the rest of the process: the asset library refers into its parsed SWF. The result is the root
// display object, or the one-line error text the caller prints after "error: " (exit code 1).
std::expected<abi::Value, std::string> boot_player(const PreparedGame& game,
                                                   std::optional<OutputSize> output_size = std::nullopt);

// Takes the pending exception (undefined when none) and prints
// "uncaught exception during STAGE: DESCRIPTION" on the standard error stream.
void report_uncaught_exception(std::string_view stage);
// The report for a throwing document-class constructor.
void report_constructor_exception();

}  // namespace orv::startup
