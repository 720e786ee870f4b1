#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "runtime/startup/switch_cell.h"
#include "runtime/startup/switches.h"

namespace orv::startup {

// The parsed command line.
struct StartOptions {
  std::optional<std::filesystem::path> swf_path;
  std::optional<std::filesystem::path> module_out;
  std::optional<std::filesystem::path> screenshot;
  std::optional<std::string> input;
  std::optional<std::string> disasm;
  std::uint64_t threads = 4;
  double scale = 1.0;
  bool window_given = false;
  std::int32_t window_width = 0;  // meaningful only when window_given
  std::int32_t window_height = 0;
  std::uint32_t frames = 300;
  bool recompile = false;
  bool compile_only = false;
  bool report_api = false;
  bool headless = false;
  bool dump_tree = false;
  bool exact_scale = false;
  bool fullscreen = false;

  friend bool operator==(const StartOptions&, const StartOptions&) = default;
};

// -h or --help came before any error: print the usage and end with 0.
struct HelpRequested {
  friend bool operator==(const HelpRequested&, const HelpRequested&) = default;
};

using CommandLine = std::variant<StartOptions, HelpRequested>;

// Reads ARGS (the arguments after the program name) in order. PROCESSORS is the
// default of --threads. --fps-mode stores its choice in INTERP when INTERP is not
// yet filled. The error is the whole message for fatal_error (exit code 2).
std::expected<CommandLine, std::string> parse_command_line(
    std::span<const std::string> args, std::uint64_t processors,
    SwitchCell<bool>& interp = switches::interp_cell());

}  // namespace orv::startup
