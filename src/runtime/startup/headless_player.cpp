/*
 * Connects the headless driver to the real player by filling its callback structs with small
 * lambdas. headless_player supplies the boot, the game factory, the tree dump and the screenshot;
 * make_game parses the input script and builds the callbacks that the frame loop uses. The lambdas
 * look up flash::player() when they are called and not when they are made, so they act on the
 * player as it is at that moment.
 */
#include "runtime/startup/headless_player.h"

#include <memory>
#include <utility>

#include "platform/console.h"
#include "runtime/flash/dump.h"
#include "runtime/flash/frame_step.h"
#include "runtime/flash/player.h"
#include "runtime/flash/tick_interpolation.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/frame.h"
#include "runtime/render/pool.h"
#include "runtime/startup/input_script.h"
#include "runtime/startup/input_script_cursor.h"
#include "runtime/startup/run_modes.h"
#include "runtime/startup/screenshot.h"

namespace orv::startup {
namespace {

std::expected<HeadlessGame, std::string> make_game(const StartOptions& options) {
  InputScript steps;
  // A script error returns before any callback is built, so the caller gets either a complete
  // HeadlessGame or the parser's text.
  if (options.input) {
    auto parsed = parse_input_script(*options.input);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    steps = std::move(*parsed);
  }
  HeadlessGame game;
  game.run_frame = [] { return flash::run_frame(); };
  game.frame_rate = [] { return flash::player().frame_rate; };
  game.exit_code = [] { return flash::player().exit_code; };
  // Without steps feed_input stays null, which the frame loop takes as nothing to feed.
  if (!steps.empty()) {
    // Shared ownership keeps the cursor and handlers alive after this function returns, and lets
    // copies of the std::function work on the same cursor.
    auto cursor = std::make_shared<InputScriptCursor>(std::move(steps));
    auto handlers = std::make_shared<InputStepHandlers>();
    handlers->post_event = [](const flash::InputEvent& e) { flash::player().input_queue.push_back(e); };
    // The scale is captured by value, because the options are a reference that the lambda may
    // outlive. The stage size is worked out again for each shot.
    handlers->take_shot = [scale = game_scale(options.scale)](const std::string& file) {
      const PictureSize size = scaled_stage_size(scale);
      const render::Picture picture = render::render_stage_to_size(size.width, size.height, render::render_thread_count());
      return write_picture_png(file, picture, size.width, size.height);
    };
    game.feed_input = [cursor, handlers](std::uint32_t k) { cursor->apply(k, *handlers); };
  }
  game.tick_snapshot = [] { flash::take_tick_snapshot(); };
  game.draw_stage = [scale = game_scale(options.scale)](bool interpolate, double fraction) {
    const PictureSize size = scaled_stage_size(scale);
    render::set_render_interpolation(interpolate);
    // Without interpolation the fraction is forced to 1, so the stage is drawn in its finished
    // state.
    flash::set_render_fraction(interpolate ? fraction : 1.0);
    flash::clear_frame_interpolated();
    (void)render::render_stage_to_size(size.width, size.height, render::render_thread_count());
    // Switched off again so that later renders, such as the final screenshot, do not inherit the
    // benchmark's blending.
    render::set_render_interpolation(false);
  };
  game.write_err = [](std::string_view s) { platform::write_stderr(s); };
  game.write_out = [](std::string_view s) { platform::write_stdout(s); };
  return game;
}

std::string dump_stage() {
  std::string text;
  flash::dump_display_tree(flash::player().stage, 0, text);
  return text;
}

}  // namespace

HeadlessPlayer headless_player(PlayerBoot boot) {
  HeadlessPlayer p;
  p.boot = std::move(boot);
  p.make_game = make_game;
  p.dump_tree = dump_stage;
  p.screenshot = [](const std::filesystem::path& file, double scale) {
    take_screenshot(file, scaled_stage_size(scale), stage_screenshot_host());
  };
  return p;
}

}  // namespace orv::startup
