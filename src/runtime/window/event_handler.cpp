/*
 * Joins the shell's window to the game thread: shell callbacks become input events posted to the
 * GameLink, and on_update brings the game's results back. Each update paces the loop, takes
 * pictures and requests out of the link under state_lock, and applies them after releasing it;
 * on_draw then paints what is there. on_resize keeps the surface size that pointer mapping and
 * drawing rely on, and pointer positions are not posted until the link has supplied a stage size.
 * A close asked for by the shell, the game or the deadline goes through close_window.
 */
#include "runtime/window/event_handler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "platform/window_shell.h"
#include "runtime/files/settings.h"
#include "runtime/files/window_size.h"
#include "runtime/render/gpu/gl_backend.h"
#include "runtime/startup/switches.h"
#include "runtime/window/key_codes.h"
#include "runtime/window/stage_point.h"

namespace orv::window {
namespace {

// Casting a double outside the 32-bit range is undefined in C++, so the limits are tested before
// the cast. NaN gives 0.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Shell buttons 0 left, 1 middle, 2 right; the game's 0 left, 1 right, 2 middle.
std::uint8_t flash_button(std::uint8_t shell_button) {
  // A number other than right or middle, such as an extra side button, counts as left.
  switch (shell_button) {
    case platform::kShellRight:
      return flash::kRightButton;
    case platform::kShellMiddle:
      return 2;
    default:
      return flash::kLeftButton;
  }
}

flash::InputEvent focus_event(bool active) {
  flash::InputEvent e;
  e.kind = kInputFocus;
  e.flag = active ? 1 : 0;
  return e;
}

// Where the shell has no cursor calls: every picture is drawn.
class NoShellCursors final : public platform::ShellCursors {
 public:
  platform::CursorHandle create_color_cursor(const std::uint32_t*, std::int32_t, std::int32_t, std::int32_t,
                                             std::int32_t) override {
    // A handle of 0 makes decide_system_cursors choose Off, so wanted_cursor stays empty and
    // cursor_drawn takes over.
    return 0;
  }
  void free_cursor(platform::CursorHandle) override {}
  void set_cursor(platform::CursorHandle) override {}
  void set_shape(std::uint8_t) override {}
  void show(bool) override {}
  bool pointer_over_window() const override { return false; }
};

platform::ShellCursors& no_shell_cursors() {
  // One object without state serves every window and lasts until the program ends, so the pointer
  // kept by PlayerWindow stays valid.
  static NoShellCursors none;
  return none;
}

constexpr double kMinRequestedSide = 64;
constexpr double kMaxRequestedSide = 16384;

}  // namespace

std::optional<ClientSize> requested_client_size(double width, double height, double scale) {
  // Clamping would let NaN through, so it is refused first. An infinite side is simply limited.
  if (std::isnan(width) || std::isnan(height)) return std::nullopt;
  const auto side = [scale](double v) {
    // The limits apply before scaling: a side of 550 at scale 1.25 is 687.5 and rounds to 688,
    // while 10 is raised to 64 and becomes 80.
    return saturate_i32(std::round(std::clamp(v, kMinRequestedSide, kMaxRequestedSide) * scale));
  };
  return ClientSize{side(width), side(height)};
}

std::int32_t surface_side(float value) { return saturate_i32(static_cast<double>(value)); }

// The shell and the drawing are held as bare pointers, so both have to outlive the window. A null
// drawing turns uploads and painting off, while events and cursor state still work.
PlayerWindow::PlayerWindow(std::shared_ptr<GameLink> link_in, platform::WindowControl& shell_in,
                           WindowDrawing* drawing_in)
    : link(std::move(link_in)), shell(&shell_in), drawing(drawing_in),
      cursors(shell_in.cursors() != nullptr ? shell_in.cursors() : &no_shell_cursors()),
      cursor_stats(startup::switches::present(startup::Switch::WindowStats)),
      vsync_applied(files::settings().vsync.load(std::memory_order_relaxed)),
      pace_clock(&monotonic_pace_clock()),
      set_interval(platform::set_swap_interval),
      write_size(files::write_window_size) {}

void PlayerWindow::on_resize(float width, float height) {
  surface_size = {surface_side(width), surface_side(height)};
  // The windowed size is kept in unscaled units and not touched in full screen, because it is what
  // leaving full screen restores and what close_window writes. A surface of 1100 x 800 at scale 2
  // is kept as 550 x 400. The floor of 0.1 prevents division by zero.
  if (!full_screen) {
    const float d = static_cast<float>(std::max(shell->display_scale(), 0.1));
    windowed_size = {surface_side(std::round(width / d)), surface_side(std::round(height / d))};
  }
  post_input_event(*link, resize_event(surface_size.width, surface_size.height));
}

void PlayerWindow::post_pointer(std::uint8_t kind, std::uint8_t button, float x, float y, std::int32_t code) {
  // Without a stage size there is nothing to map the position to, so the event is dropped rather
  // than queued.
  if (!stage_size) return;
  const StagePoint p = window_to_stage(x, y, surface_size.width, surface_size.height, stage_size->first, stage_size->second);
  post_input_event(*link, flash::pointer_event(kind, button, p.x, p.y, code));
}

void PlayerWindow::on_mouse_move(float x, float y) {
  // The position is stored even when no event can be posted yet, since the wheel and the drawn
  // cursor use it.
  pointer_inside = true;
  pointer_x = x;
  pointer_y = y;
  post_pointer(flash::kInputPointerMove, 0, x, y);
}

void PlayerWindow::on_mouse_wheel(float, float dy) {
  if (!pointer_inside || std::isnan(dy) || dy == 0) return;
  // The wheel brings no position of its own, so the last one is used. Only the direction counts:
  // dy of 0.5 and of 5 both send 3.
  post_pointer(flash::kInputWheel, 0, pointer_x, pointer_y, dy > 0 ? 3 : -3);
}

void PlayerWindow::on_mouse_down(std::uint8_t button, float x, float y) {
  post_pointer(flash::kInputButtonDown, flash_button(button), x, y);
}

void PlayerWindow::on_mouse_up(std::uint8_t button, float x, float y) {
  post_pointer(flash::kInputButtonUp, flash_button(button), x, y);
}

void PlayerWindow::on_mouse_leave() {
  pointer_inside = false;
  flash::InputEvent e;
  e.kind = flash::kInputPointerLeave;
  post_input_event(*link, e);
}

void PlayerWindow::post_key(bool down, std::uint16_t key, platform::ShellModifiers modifiers) {
  // A modifier change is posted before the key, so the game already knows the new state when the
  // key arrives. It is posted even when the key itself has no code and is dropped.
  if (modifiers.ctrl != ctrl || modifiers.alt != alt || modifiers.shift != shift) {
    ctrl = modifiers.ctrl;
    alt = modifiers.alt;
    shift = modifiers.shift;
    flash::InputEvent e;
    e.kind = flash::kInputModifiers;
    e.flag = ctrl;
    e.alt = alt;
    e.shift = shift;
    post_input_event(*link, e);
  }
  const std::optional<std::uint32_t> code = map_key_code(key);
  if (!code) return;
  post_input_event(*link, flash::key_event(down, *code, key_char_code(key, shift != 0)));
}

void PlayerWindow::on_key_down(std::uint16_t key, platform::ShellModifiers modifiers, bool) {
  // The toggle is the window's own key: the game sees only the display state change.
  if (key == kKeysymF11 || (key == kKeysymReturn && modifiers.alt != 0)) {
    // The display does not switch here; on_update does that once the link's full_screen differs
    // from the window's.
    flash::InputEvent e;
    e.kind = kInputToggleFullScreen;
    post_input_event(*link, e);
    return;
  }
  post_key(true, key, modifiers);
}

void PlayerWindow::on_key_up(std::uint16_t key, platform::ShellModifiers modifiers) { post_key(false, key, modifiers); }

void PlayerWindow::on_touch(platform::TouchPhase phase, std::uint64_t, float x, float y) {
  // A touch acts as the left button. The finger's number is ignored, so several fingers move one
  // pointer.
  switch (phase) {
    case platform::TouchPhase::Started:
      on_mouse_down(platform::kShellLeft, x, y);
      break;
    case platform::TouchPhase::Moved:
      on_mouse_move(x, y);
      break;
    case platform::TouchPhase::Ended:
      on_mouse_up(platform::kShellLeft, x, y);
      break;
  }
}

void PlayerWindow::on_deactivated() { post_input_event(*link, focus_event(false)); }
void PlayerWindow::on_activated() { post_input_event(*link, focus_event(true)); }

void PlayerWindow::on_close_requested() {
  close_window(*this);
  shell->request_quit();
}

void PlayerWindow::on_update() {
  const files::Settings& settings = files::settings();
  const bool vsync = settings.vsync.load(std::memory_order_relaxed);
  follow_vsync_setting(vsync_applied, vsync, set_interval);
  const LimiterDecision pace =
      limiter_step(pace_target, pace_clock->now(), settings.max_fps.load(std::memory_order_relaxed), vsync);
  // The target is carried over to the next update, which measures its wait from it.
  pace_target = pace.pace_target;
  if (pace.wait_until) wait_until(*pace_clock, *pace.wait_until);

  // Taken after the wait, so the deadline test below sees the time at which the update really goes
  // on.
  update_time = platform::system_time_seconds();
  if (post_display_time) {
    flash::InputEvent e;
    e.kind = kInputDisplayTime;
    // The double travels as its bit pattern in the integer field, so the receiver has to cast it
    // back the same way.
    e.a = std::bit_cast<std::uint64_t>(platform::system_time_seconds());
    post_input_event(*link, e);
  }
  std::optional<CpuPicture> picture;
  std::optional<std::pair<double, double>> stage_size_request;
  std::optional<CursorImage> cursor_image;
  CursorKind cursor_kind = CursorKind::Arrow;
  std::uint32_t done = 0;
  bool wanted_full_screen = false;
  {
    std::lock_guard lock(link->state_lock);
    // Pictures and requests are moved out, so each is applied once; kind, full screen and done are
    // standing state and are only read. Uploads and shell calls wait until the lock is released,
    // so they do not hold up the game thread.
    picture = std::exchange(link->cpu_picture, std::nullopt);
    stage_size_request = std::exchange(link->stage_size_request, std::nullopt);
    cursor_image = std::exchange(link->cursor_image, std::nullopt);
    cursor_kind = link->cursor_kind;
    wanted_full_screen = link->full_screen;
    // A link without a stage size leaves the last known one in use.
    if (link->stage_size) stage_size = link->stage_size;
    done = link->done;
  }
  if (picture && drawing != nullptr) show_cpu_picture(*drawing, *picture);
  if (cursor_image) {
    const bool drawn = startup::switches::present(startup::Switch::DrawnCursor);
    // take_cursor_picture stands first in the condition, so the cursor state is updated even when
    // there is no drawing to upload to.
    if (take_cursor_picture(cursor, *cursors, *cursor_image, shell->display_scale(), drawn) && drawing != nullptr) {
      show_cursor_picture(*drawing, *cursor_image);
    }
  }

  if (wanted_full_screen != full_screen) {
    // Changed before the shell is called, so an on_resize arriving from that call already goes by
    // the new state.
    full_screen = wanted_full_screen;
    shell->set_full_screen(full_screen);
    // Without a window manager nothing gives the window its size back; ask for it.
    if (!full_screen && windowed_size.width > 0 && windowed_size.height > 0) {
      const double scale = std::max(shell->display_scale(), 0.1);
      shell->set_client_size(saturate_i32(std::round(windowed_size.width * scale)),
                             saturate_i32(std::round(windowed_size.height * scale)));
    }
  }
  // The request has already left the link, so one that arrives in full screen is dropped, not kept
  // for later.
  if (stage_size_request && !full_screen) {
    const auto [w, h] = *stage_size_request;
    if (const std::optional<ClientSize> size = requested_client_size(w, h, shell->display_scale())) {
      shell->set_client_size(size->width, size->height);
    }
  }

  // Runs after a new picture has been taken, so the key it looks for is this update's, and runs on
  // each update because a cursor may still be waiting for the pointer to enter.
  apply_cursor_kind(cursor, *cursors, cursor_kind, cursor_stats);

  // A finished game wins over a pending deadline; both close the same way.
  if (done == 1 || (quit_deadline && update_time >= *quit_deadline)) {
    // done stays set, so later updates can come here again; close_window then does nothing.
    close_window(*this);
    shell->request_quit();
  }
}

void PlayerWindow::on_draw() {
  if (drawing != nullptr) {
    // The frame goes first because the cursor is painted over it.
    draw_display(*drawing, {surface_size.width, surface_size.height});
    if (cursor_drawn(cursor, pointer_inside)) {
      render::gpu::draw_game_cursor(
          {drawing->quad, drawing->cursor.program, drawing->cursor.texture, drawing->cursor.sampler, drawing->cursor_rect},
          game_cursor_view(*this));
    }
  }
  if (!gl_info_printed) {
    // Set on the first draw whether or not there is a drawing, so the information is printed at
    // most once.
    gl_info_printed = true;
    if (drawing != nullptr) render::gpu::print_gl_info();
  }
}

// Picture size and hot spot are passed in unscaled picture pixels with the display scale beside
// them, while the pointer and window size are in surface units.
render::gpu::GameCursorView game_cursor_view(const PlayerWindow& window) {
  const WindowCursor& c = window.cursor;
  render::gpu::GameCursorView v;
  v.pointer_x = window.pointer_x;
  v.pointer_y = window.pointer_y;
  v.width = c.cursor_texture_width;
  v.height = c.cursor_texture_height;
  v.hot_x = c.cursor_hot_x;
  v.hot_y = c.cursor_hot_y;
  v.scale = window.shell->display_scale();
  v.window_width = window.surface_size.width;
  v.window_height = window.surface_size.height;
  return v;
}

void close_window(PlayerWindow& window) {
  // A shell close can follow a finished game, so only the first call stops the thread and writes
  // the size. The windowed size is written, so closing in full screen does not save the screen's
  // size.
  if (window.closed) return;
  window.closed = true;
  (void)stop_game_thread(*window.link);
  // The writer skips sides below 64 and ignores failures.
  window.write_size(window.windowed_size.width, window.windowed_size.height);
}

}  // namespace orv::window
