#include "runtime/window/event_handler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/window_shell.h"
#include "runtime/files/window_size.h"
#include "runtime/render/gpu/gl_backend.h"

namespace orv::window {
namespace {

std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t surface_side(float value) { return saturate_i32(static_cast<double>(value)); }

PlayerWindow::PlayerWindow(std::shared_ptr<GameLink> link_in, platform::WindowControl& shell_in,
                           WindowDrawing* drawing_in)
    : link(std::move(link_in)), shell(&shell_in), drawing(drawing_in), write_size(files::write_window_size) {}

void PlayerWindow::on_resize(float width, float height) {
  surface_size = {surface_side(width), surface_side(height)};
  if (!full_screen) {
    const float d = static_cast<float>(std::max(shell->display_scale(), 0.1));
    windowed_size = {surface_side(std::round(width / d)), surface_side(std::round(height / d))};
  }
  post_input_event(*link, resize_event(surface_size.width, surface_size.height));
}

void PlayerWindow::on_close_requested() {
  close_window(*this);
  shell->request_quit();
}

void PlayerWindow::on_update() {
  update_time = platform::system_time_seconds();
  std::optional<CpuPicture> picture;
  std::uint32_t done = 0;
  {
    std::lock_guard lock(link->state_lock);
    picture = std::exchange(link->cpu_picture, std::nullopt);
    // Resizing for the game and the cursor come with input handling; their slots are emptied.
    link->stage_size_request.reset();
    link->cursor_image.reset();
    done = link->done;
  }
  if (picture && drawing != nullptr) show_cpu_picture(*drawing, *picture);

  // A finished game wins over a pending deadline; both close the same way.
  if (done == 1 || (quit_deadline && update_time >= *quit_deadline)) {
    close_window(*this);
    shell->request_quit();
  }
}

void PlayerWindow::on_draw() {
  if (drawing != nullptr) {
    draw_display(*drawing, {surface_size.width, surface_size.height});
  }
  if (!gl_info_printed) {
    gl_info_printed = true;
    if (drawing != nullptr) render::gpu::print_gl_info();
  }
}

void close_window(PlayerWindow& window) {
  if (window.closed) return;
  window.closed = true;
  (void)stop_game_thread(*window.link);
  // The writer skips sides below 64 and ignores failures.
  window.write_size(window.windowed_size.width, window.windowed_size.height);
}

}  // namespace orv::window
