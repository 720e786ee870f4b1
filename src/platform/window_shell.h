#pragma once

// The host window shell: one window with an OpenGL context current on the calling (main)
// thread, and a loop that never blocks: it drains the window system's events, hands the ones
// the program handles to a WindowHandler, then calls its update and draw and presents.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::platform {

struct ShellIcon {
  std::int32_t size = 0;           // width and height in pixels
  std::vector<std::uint8_t> rgba;  // size * size * 4 bytes, rows top first
};

struct ShellConfig {
  std::string title;
  std::int32_t width = 0;  // client size in logical pixels
  std::int32_t height = 0;
  bool full_screen = false;
  int swap_interval = 1;
  // The largest icon is the one the window system gets.
  std::vector<ShellIcon> icons;
};

struct SurfaceSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const SurfaceSize&, const SurfaceSize&) = default;
};

// The context the shell got: its GL version and whether it is a core profile.
struct GlContextKind {
  int major = 0;
  int minor = 0;
  bool core = false;
};

// A system cursor made by ShellCursors; 0 is none.
using CursorHandle = std::uint64_t;

// The window system's cursor: standard shapes, colour cursors made from pictures, showing and
// hiding. Cursors apply to the shell's window; their handles stay valid until freed or until
// the shell closes.
class ShellCursors {
 public:
  virtual ~ShellCursors() = default;
  // A colour cursor of width x height straight-alpha 0xAARRGGBB words, rows top first, with its
  // hot spot inside; 0 when the window system refuses.
  virtual CursorHandle create_color_cursor(const std::uint32_t* argb, std::int32_t width, std::int32_t height,
                                           std::int32_t hot_x, std::int32_t hot_y) = 0;
  virtual void free_cursor(CursorHandle cursor) = 0;
  virtual void set_cursor(CursorHandle cursor) = 0;
  // Sets the standard shape numbered SHAPE: 0 arrow, 1 help, 2 hand, 3 wait, 4 crosshair,
  // 5 I-beam, 6 move, 7 not allowed, 8 to 11 the east-west, north-south, north-east to
  // south-west and north-west to south-east resize shapes; any other number is the arrow.
  virtual void set_shape(std::uint8_t shape) = 0;
  virtual void show(bool visible) = 0;
  // Whether the pointer is over the shell's window.
  virtual bool pointer_over_window() const = 0;
};

// What a handler may ask of the shell while the loop runs.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // The drawing surface in physical pixels.
  virtual SurfaceSize drawable_size() const = 0;
  // Physical pixels per logical pixel (drawable width / window width); 1 where unknown.
  virtual double display_scale() const = 0;
  // Ends the loop after the current turn.
  virtual void request_quit() = 0;
  // Sets the client size in physical pixels; the window system takes it in logical ones.
  virtual void set_client_size(std::int32_t width, std::int32_t height) = 0;
  virtual void set_full_screen(bool on) = 0;
  // The window's cursor; none where the shell has no window system (the handler's tests).
  virtual ShellCursors* cursors() { return nullptr; }
};

// The modifier keys held with a key event, each 0 or 1.
struct ShellModifiers {
  std::uint8_t shift = 0;
  std::uint8_t ctrl = 0;
  std::uint8_t alt = 0;
  std::uint8_t logo = 0;
};

enum class TouchPhase : std::uint8_t { Started, Moved, Ended };

// Shell button numbers; any other button the pointer has is kOtherButton.
inline constexpr std::uint8_t kShellLeft = 0;
inline constexpr std::uint8_t kShellMiddle = 1;
inline constexpr std::uint8_t kShellRight = 2;
inline constexpr std::uint8_t kShellOtherButton = 3;

// The operations the shell calls. Positions are physical window pixels, y downwards; keys are
// numbered as X11 keysyms (0 for a key the shell has no keysym for). Character input, raw
// motion and dropped files are not passed on.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual void on_update() = 0;
  virtual void on_draw() = 0;
  // The drawing surface now has this size in physical pixels.
  virtual void on_resize(float width, float height) = 0;
  virtual void on_mouse_move(float x, float y) = 0;
  // DY > 0 away from the user, whatever the system's scrolling direction.
  virtual void on_mouse_wheel(float dx, float dy) = 0;
  virtual void on_mouse_down(std::uint8_t button, float x, float y) = 0;
  virtual void on_mouse_up(std::uint8_t button, float x, float y) = 0;
  virtual void on_mouse_leave() = 0;
  virtual void on_key_down(std::uint16_t key, ShellModifiers modifiers, bool repeat) = 0;
  virtual void on_key_up(std::uint16_t key, ShellModifiers modifiers) = 0;
  virtual void on_touch(TouchPhase phase, std::uint64_t id, float x, float y) = 0;
  // Called only when the window's active state changes.
  virtual void on_deactivated() = 0;
  virtual void on_activated() = 0;
  virtual void on_close_requested() = 0;
};

class WindowShell : public WindowControl {
 public:
  // Runs the loop until request_quit; the handler stays owned by the caller.
  virtual void run_event_loop(WindowHandler& handler) = 0;
  virtual GlContextKind context_kind() const = 0;
  // Presents the back buffer (the loop does it after every draw).
  virtual void swap() = 0;
};

// Creates the window and its GL context (3.3 core forward-compatible, else 3.1 core
// forward-compatible, else 2.1), current on this thread. The error is one line with the window
// system's text. Closing the shell destroys the window and its context.
std::expected<std::unique_ptr<WindowShell>, std::string> open_window_shell(const ShellConfig& config);

// The desktop size in pixels; nothing when the video system cannot tell or a side is below 1.
// Initialises the video system, which the window then uses.
std::optional<SurfaceSize> desktop_resolution();

// The X11 keysym of an SDL key code; 0 for a key without one.
std::uint16_t keysym_of_sdl_key(std::int32_t sdl_key);

// Queues a close request for the window, as the window manager sends one; any thread.
void post_window_close_request();

// Sets the swap interval of the GL context current on this thread; false when it refuses.
bool set_swap_interval(int interval);

// The precise system time: seconds since 1970 from the real-time clock, with its fraction.
double system_time_seconds();

}  // namespace orv::platform
