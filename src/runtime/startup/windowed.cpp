/*
 * Sets up a windowed run and hands it to the window loop. Output scale, Steam, the game folder,
 * settings and audio are prepared first, then the input script is parsed and the window size
 * chosen. The game itself boots later through a callback, which also frees the launch data that is
 * no longer needed.
 */
#include "runtime/startup/windowed.h"

#include <algorithm>

#include "platform/window_shell.h"
#include "runtime/audio/start_audio.h"
#include "runtime/files/options_panel.h"
#include "runtime/files/settings.h"
#include "runtime/files/window_size.h"
#include "runtime/render/output_scale.h"
#include "runtime/startup/boot_with_sound.h"
#include "runtime/startup/console.h"
#include "runtime/startup/game_folder.h"
#include "runtime/startup/input_script_slot.h"
#include "runtime/startup/mem_report.h"
#include "runtime/startup/run_modes.h"
#include "runtime/steam/connection.h"
#include "runtime/window/loop_host.h"
#include "runtime/window/startup.h"

namespace orv::startup {
namespace {

constexpr std::int32_t kLargestSide = 16384;

}  // namespace

// Zero and negative sides become 1, and 20000 becomes 16384.
std::int32_t window_side(std::int32_t side) { return std::clamp(side, 1, kLargestSide); }

std::expected<void, std::string> game_thread_boot(PreparedGame& game, std::optional<OutputSize> output) {
  std::expected<void, std::string> booted;
  // Only the error is kept from the boot; the releases below run whether it succeeded or failed.
  if (auto root = boot_with_sound_predecode(game, output); !root) booted = std::unexpected(std::move(root.error()));
  // The code is mapped, the ABC copied into its runtime and the document class found.
  game.swf_path = std::filesystem::path();
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity.
  std::vector<std::uint8_t>().swap(game.abc);
  std::string().swap(game.document_class);
  std::vector<std::uint32_t>().swap(game.module.method_offsets);
  std::vector<std::pair<std::uint64_t, std::uint64_t>>().swap(game.module.class_layout_hashes);
  std::vector<std::uint8_t>().swap(game.module.code);
  std::vector<abi::CodeReloc>().swap(game.module.relocations);
  return booted;
}

int run_windowed_game(const StartOptions& options, PreparedGame& game) {
  const double scale = game_scale(options.scale);
  render::set_output_scale(options.exact_scale, scale);
  phase_mark("set_output");
  // Copied out now, because game_thread_boot empties swf_path.
  const std::filesystem::path folder = folder_of_swf(game.swf_path);
  steam::configure_steam(folder, false);
  files::install_options_panel();
  set_game_folder(folder);
  phase_mark("proton import");
  files::load_settings();
  phase_mark("settings");
  // Before the game thread exists, which only reads whether the output runs.
  audio::start_audio();

  InputScript steps;
  if (options.input) {
    auto parsed = parse_input_script(*options.input);
    if (!parsed) {
      error_line(parsed.error());
      return 2;
    }
    steps = std::move(*parsed);
  }
  // Filled even without an input option, then with an empty script.
  pending_input_script().fill(std::move(steps));

  std::optional<files::WindowSize> cli;
  if (options.window_given) cli = files::WindowSize{options.window_width, options.window_height};
  // When read_window_size yields nothing, the size is 1632 by 918.
  const files::WindowSize size =
      files::read_window_size(cli).value_or(files::WindowSize{kDefaultWindowWidth, kDefaultWindowHeight});

  // Stays empty when the desktop resolution is unknown, and the boot receives it that way.
  std::optional<OutputSize> output;
  if (const auto desktop = platform::desktop_resolution()) {
    output = OutputSize{static_cast<std::uint32_t>(desktop->width), static_cast<std::uint32_t>(desktop->height)};
  }

  window::WindowConfig config;
  config.width = window_side(size.width);
  config.height = window_side(size.height);
  config.fullscreen = options.fullscreen;
  config.exact_scale = options.exact_scale;
  window::WindowGame run;
  // GAME is the process's launched game, kept until the process ends.
  run.boot = [&game, output] { return game_thread_boot(game, output); };
  run.make_host = window::real_loop_host;
  return window::run_window(config, std::move(run));
}

}  // namespace orv::startup
