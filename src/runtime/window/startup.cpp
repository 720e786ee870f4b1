/*
 * Runs the game on two threads joined by a shared GameLink: the game thread boots the player and
 * runs the loop, while the calling thread opens the window and handles its events. The game thread
 * starts first, so booting overlaps the opening of the window. When the shell's loop returns, the
 * game thread is asked to stop and its code becomes the result. Failures after that thread has
 * started end the whole process instead of returning.
 */
#include "runtime/window/startup.h"

#include <array>

#include "platform/window_shell.h"
#include "platform/console.h"
#include "platform/gl_context.h"
#include "platform/process.h"
#include "runtime/files/settings.h"
#include "runtime/object/script_thread.h"
#include "runtime/render/ico.h"
#include "runtime/render/program_icon.h"
#include "runtime/render/gpu/programs.h"
#include "runtime/startup/console.h"
#include "runtime/startup/game_thread.h"
#include "runtime/startup/switches.h"
#include "runtime/window/event_handler.h"

namespace orv::window {
namespace {

using startup::Switch;
namespace switches = startup::switches;

constexpr std::array<std::int32_t, 3> kIconSizes = {16, 32, 64};

void game_thread_main(const WindowBoot& boot, const std::function<std::unique_ptr<GameLoopHost>()>& make_host,
                      GameLoopState state) {
  object::bind_script_thread();
  // Stays 1 when the boot fails, and is replaced only by the loop's own result.
  std::int32_t code = 1;
  if (auto booted = boot(); !booted) {
    platform::write_stderr("error: " + booted.error() + "\n");
  } else {
    std::unique_ptr<GameLoopHost> host = make_host();
    code = game_loop(state, *host);
  }
  // Reached after a failed boot too, so the link receives a code on either path.
  finish_game_thread(*state.link, code);
}

// The window's start-up with the context current, then the shell's loop until it closes.
void run_event_loop(platform::WindowShell& shell, const std::shared_ptr<GameLink>& link, const WindowConfig& config) {
  const render::gpu::GlslSupport glsl =
      render::gpu::glsl_support(platform::gl::gl_string(platform::gl::GlString::ShadingLanguage));
  auto drawing = make_window_drawing(glsl);
  if (!drawing) {
    startup::fatal_error(drawing.error());
    // The game thread is already running here and ends along with the process.
    platform::end_process(1);
  }
  const platform::SurfaceSize surface = shell.drawable_size();

  PlayerWindow window(link, shell, &*drawing);
  const double start = platform::system_time_seconds();
  window.quit_deadline = quit_deadline(start);
  window.update_time = start;
  window.vsync_applied = files::settings().vsync.load(std::memory_order_relaxed);
  // Every window frame is a CPU picture here.
  window.post_display_time = switches::on(Switch::Interp);
  window.gpu_shot = gpu_shot();
  window.full_screen = config.fullscreen;
  // Started in full screen, the window has no windowed size to remember yet, so it is left empty.
  window.windowed_size = config.fullscreen ? ClientSize{} : ClientSize{config.width, config.height};
  window.surface_size = {surface.width, surface.height};
  // The first event the game loop sees: it draws nothing before it knows the surface.
  post_input_event(*link, resize_event(surface.width, surface.height));
  shell.run_event_loop(window);
}

}  // namespace

std::vector<platform::ShellIcon> window_icons(std::span<const std::uint8_t> ico) {
  std::vector<platform::ShellIcon> icons;
  for (const std::int32_t size : kIconSizes) {
    auto rgba = render::decode_ico_pngs(ico, size);
    // The byte count is checked as well as the decode: size 16 must give 16 * 16 * 4 = 1024 bytes.
    if (!rgba || rgba->size() != static_cast<std::size_t>(size) * size * 4) {
      // Dropping the sizes already decoded makes the list empty, which is what selects the solid
      // icons below; a mixed set never results.
      icons.clear();
      break;
    }
    icons.push_back({size, std::move(*rgba)});
  }
  if (icons.empty()) {
    for (const std::int32_t size : kIconSizes) {
      platform::ShellIcon icon{size, {}};
      for (std::int32_t i = 0; i < size * size; ++i) icon.rgba.insert(icon.rgba.end(), {196, 9, 9, 255});
      icons.push_back(std::move(icon));
    }
  }
  return icons;
}

// An empty result means no deadline at all, which differs from a deadline of NOW when the switch
// reads 0.
std::optional<double> quit_deadline(double now) {
  const std::optional<double> seconds = switches::real(Switch::QuitAfter);
  if (!seconds) return std::nullopt;
  return now + *seconds;
}

std::optional<startup::FrameAndPath> gpu_shot() { return switches::frame_and_path(Switch::GpuShot); }

std::int32_t run_window(const WindowConfig& config, WindowGame game) {
  // Shared ownership, because a detached game thread can still be using the link after this
  // function has returned.
  auto link = std::make_shared<GameLink>(config.fullscreen);
  GameLoopState state;
  // A copy of the pointer: the state is moved into the game thread below, while this thread goes
  // on using its own.
  state.link = link;
  state.exact_scale = config.exact_scale;
  state.interpolate = switches::on(Switch::Interp);
  const double start = platform::system_time_seconds();
  state.display.last_display_time = start;
  state.stats.on = switches::present(Switch::WindowStats);
  state.stats.since = start;
  state.frame_clock = switches::present(Switch::FrameClock);
  state.hitches = switches::present(Switch::Hitches);

  // The lambda is mutable so that the captured state can be moved on into game_thread_main.
  auto thread = startup::start_game_thread(
      [boot = std::move(game.boot), make_host = std::move(game.make_host), state = std::move(state)]() mutable {
        game_thread_main(boot, make_host, std::move(state));
      });
  // No window or second thread exists yet, so a plain return is enough here.
  if (!thread) {
    startup::fatal_error("could not start the game thread: " + thread.error().message);
    return 1;
  }

  platform::ShellConfig shell_config;
  shell_config.title = kWindowTitle;
  shell_config.width = config.width;
  shell_config.height = config.height;
  shell_config.full_screen = config.fullscreen;
  // Interval 1 ties each buffer swap to a screen refresh; 0 swaps without waiting.
  shell_config.swap_interval = files::settings().vsync.load(std::memory_order_relaxed) ? 1 : 0;
  shell_config.icons = window_icons(render::program_icon_ico());
  {
    // The inner scope releases the shell before the game thread is asked to stop.
    auto shell = platform::open_window_shell(shell_config);
    if (!shell) {
      startup::error_line(shell.error());
      platform::end_process(1);
    }
    run_event_loop(**shell, link, config);
  }

  const std::int32_t code = stop_game_thread(*link);
  bool done = false;
  {
    // The game thread shares this field, so it is read under the lock, and copied out so that the
    // join below does not hold it.
    std::lock_guard lock(link->state_lock);
    done = link->done == 1;
  }
  // A game thread that did not stop ends with the process.
  if (done) {
    // Joined only once it has reported being done, so a stuck game thread cannot hold up the exit.
    thread->join();
  } else {
    thread->detach();
  }
  return code;
}

}  // namespace orv::window
