/*
 * Opens one SDL window with an OpenGL context and turns SDL's event queue into calls on a
 * WindowHandler. open_window_shell starts the video system, creates the window, tries the context
 * versions in turn and hands all of it to an SdlShell, which releases it when destroyed. Each turn
 * of the loop drains the queue, then updates, draws and swaps. SDL reports mouse positions in
 * window units and touches as fractions of the window, and both are scaled to physical pixels
 * before the handler sees them. Closing the window only notifies the handler; the loop ends when
 * request_quit sets the shared quit flag.
 */
#include "platform/window_shell.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <time.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace orv::platform {
namespace {

// Nothing when the video system is up, else why not.
std::optional<std::string> start_video() {
  // A running video system is used as it is, without adding to SDL's count of starts. After
  // desktop_resolution and then open_window_shell there is thus one start, which the shell's
  // single quit balances.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return std::nullopt;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string(SDL_GetError());
  // Without a display SDL falls back to drivers that show nothing; unless asked for by name, a
  // window nobody can see is a failure, not a run.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (invisible && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    // The text is built before the quit, while the driver name is still sure to be valid.
    std::string why = std::string("no display to open a window on (SDL offers only its ") + driver + " driver)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return why;
  }
  return std::nullopt;
}

// One OpenGL version to ask for; core also selects the forward-compatible flag.
struct ContextRequest {
  int major;
  int minor;
  bool core;
};
// Tried in order until one succeeds, so the most wanted version stands first.
constexpr ContextRequest kContextChain[] = {{3, 3, true}, {3, 1, true}, {2, 1, false}};

void request_context(const ContextRequest& r) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, r.major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, r.minor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, r.core ? SDL_GL_CONTEXT_PROFILE_CORE : 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, r.core ? SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG : 0);
}

// Each KMOD mask covers the left and the right key. The comparison with 0 comes before the
// narrowing because the alt and logo bits lie above the low eight and a plain cast would lose
// them.
ShellModifiers modifiers_of(Uint16 mod) {
  return {static_cast<std::uint8_t>((mod & KMOD_SHIFT) != 0), static_cast<std::uint8_t>((mod & KMOD_CTRL) != 0),
          static_cast<std::uint8_t>((mod & KMOD_ALT) != 0), static_cast<std::uint8_t>((mod & KMOD_GUI) != 0)};
}

// Extra buttons, such as the side buttons of a mouse, all share one number, so the handler cannot
// tell them apart.
std::uint8_t shell_button(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return kShellLeft;
    case SDL_BUTTON_MIDDLE:
      return kShellMiddle;
    case SDL_BUTTON_RIGHT:
      return kShellRight;
    default:
      return kShellOtherButton;
  }
}

// Maps the shape numbers of ShellCursors::set_shape to SDL's cursors. Numbers 0, 1 and anything
// above 11 end at the arrow.
SDL_SystemCursor sdl_shape(std::uint8_t shape) {
  switch (shape) {
    case 2: return SDL_SYSTEM_CURSOR_HAND;
    case 3: return SDL_SYSTEM_CURSOR_WAIT;
    case 4: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 5: return SDL_SYSTEM_CURSOR_IBEAM;
    case 6: return SDL_SYSTEM_CURSOR_SIZEALL;
    case 7: return SDL_SYSTEM_CURSOR_NO;
    case 8: return SDL_SYSTEM_CURSOR_SIZEWE;
    case 9: return SDL_SYSTEM_CURSOR_SIZENS;
    case 10: return SDL_SYSTEM_CURSOR_SIZENESW;
    case 11: return SDL_SYSTEM_CURSOR_SIZENWSE;
    default: return SDL_SYSTEM_CURSOR_ARROW;  // SDL has no help shape
  }
}

// SDL takes colour cursors in straight alpha, but its X11 back end up to 2.26 hands the words to
// Xcursor unchanged, which reads them as premultiplied: there they are premultiplied first.
bool x11_wants_premultiplied() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return false;
  SDL_version v{};
  // Asks the library loaded at run time, which may be newer than the headers this was built with.
  SDL_GetVersion(&v);
  return v.major == 2 && v.minor <= 26;
}

// Scales each colour channel by alpha/255 and rounds to the nearest whole number; alpha itself
// stays. With alpha 128, a channel of 255 gives (255 * 128 + 127) / 255 = 128 and one of 100 gives
// 50. Alpha 0 clears the whole word.
std::uint32_t premultiplied_word(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  const auto channel = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | channel((p >> 16) & 0xFF) << 16 | channel((p >> 8) & 0xFF) << 8 | channel(p & 0xFF);
}

// SDL's cursors, which it applies to the window under the pointer. SDL frees every cursor left
// when the video system quits, so nothing here outlives the shell.
class SdlCursors final : public ShellCursors {
 public:
  explicit SdlCursors(SDL_Window* window) : window_(window) {}

  CursorHandle create_color_cursor(const std::uint32_t* argb, std::int32_t width, std::int32_t height,
                                   std::int32_t hot_x, std::int32_t hot_y) override {
    // The upper bound keeps the row length passed to SDL, width * 4, well inside an int: at most
    // 131068.
    if (argb == nullptr || width < 1 || height < 1 || width > 0x7FFF || height > 0x7FFF) return 0;
    if (x11_wants_premultiplied()) {
      // The caller's pixels are const, so the conversion works on a copy. The member buffer keeps
      // its memory for the next cursor.
      premultiplied_.assign(argb, argb + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      for (std::uint32_t& p : premultiplied_) p = premultiplied_word(p);
      argb = premultiplied_.data();
    }
    // SDL copies the pixels into the cursor and does not keep the surface's memory.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return 0;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hot_x, hot_y);
    SDL_FreeSurface(surface);
    // A null cursor turns into handle 0, the value that stands for failure.
    return reinterpret_cast<CursorHandle>(cursor);
  }
  void free_cursor(CursorHandle cursor) override {
    if (cursor != 0) SDL_FreeCursor(reinterpret_cast<SDL_Cursor*>(cursor));
  }
  void set_cursor(CursorHandle cursor) override {
    // SDL takes a null cursor as a request to redraw the current one, so handle 0 is stopped here.
    if (cursor != 0) SDL_SetCursor(reinterpret_cast<SDL_Cursor*>(cursor));
  }
  void set_shape(std::uint8_t shape) override {
    const SDL_SystemCursor id = sdl_shape(shape);
    // The slot is a reference into the cache, so a cursor made below is kept for later calls. It
    // is indexed by SDL's id, not by the shape number: shapes 0 and 1 share the arrow's slot. A
    // failed creation leaves the slot null and is tried again next time.
    SDL_Cursor*& made = shapes_[id];
    if (made == nullptr) made = SDL_CreateSystemCursor(id);
    if (made != nullptr) SDL_SetCursor(made);
  }
  void show(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
  bool pointer_over_window() const override { return SDL_GetMouseFocus() == window_; }

 private:
  // Borrowed from the shell, which destroys it.
  SDL_Window* window_;
  SDL_Cursor* shapes_[SDL_NUM_SYSTEM_CURSORS] = {};
  std::vector<std::uint32_t> premultiplied_;
};

// Owns the window, its context and the start of the video system. It cannot be copied, since a
// second destructor would release the same handles again.
class SdlShell final : public WindowShell {
 public:
  SdlShell(SDL_Window* window, SDL_GLContext context, GlContextKind kind)
      : window_(window), context_(context), kind_(kind), cursors_(window) {}
  ~SdlShell() override {
    // The context is released from the thread before it is deleted, and the window goes after the
    // context that draws to it. The video system must stop last, because the calls above still
    // need it.
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SdlShell(const SdlShell&) = delete;
  SdlShell& operator=(const SdlShell&) = delete;

  SurfaceSize drawable_size() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {w, h};
  }
  double display_scale() const override {
    int logical = 0, unused = 0;
    SDL_GetWindowSize(window_, &logical, &unused);
    // Guards the division below when SDL reports no usable width.
    if (logical < 1) return 1.0;
    return static_cast<double>(drawable_size().width) / logical;
  }
  void request_quit() override { quit_ = true; }
  // Converts physical pixels to SDL's window units. With a drawable 2560 wide on a window 1280
  // wide the scale is 2, so a requested width of 1920 is passed on as 960. The one scale, taken
  // from the widths, serves both sides.
  void set_client_size(std::int32_t width, std::int32_t height) override {
    const double scale = display_scale();
    SDL_SetWindowSize(window_, static_cast<int>(std::lround(width / scale)), static_cast<int>(std::lround(height / scale)));
  }
  void set_full_screen(bool on) override { SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }
  ShellCursors* cursors() override { return &cursors_; }
  GlContextKind context_kind() const override { return kind_; }
  void swap() override { SDL_GL_SwapWindow(window_); }

  void run_event_loop(WindowHandler& handler) override {
    // Clears the flag so that the loop can be run again; a request_quit made before this point has
    // no effect.
    quit_ = false;
    while (!quit_) {
      SDL_Event e;
      while (!quit_ && SDL_PollEvent(&e) != 0) dispatch(handler, e);
      // A quit requested by an event skips both the update and the draw, and one requested by the
      // update skips the draw. One requested while drawing still lets that frame be presented.
      if (quit_) break;
      handler.on_update();
      if (quit_) break;
      handler.on_draw();
      swap();
    }
  }

 private:
  // Physical pixels per window unit on each axis.
  std::pair<float, float> pixel_ratio() const {
    int logical_w = 0, logical_h = 0;
    SDL_GetWindowSize(window_, &logical_w, &logical_h);
    const SurfaceSize size = drawable_size();
    return {logical_w > 0 ? static_cast<float>(size.width) / static_cast<float>(logical_w) : 1.0f,
            logical_h > 0 ? static_cast<float>(size.height) / static_cast<float>(logical_h) : 1.0f};
  }

  // Only changes of the active state reach the handler: a minimise comes as two events.
  void set_active(WindowHandler& handler, bool active) {
    // Focus lost followed by minimised gives one on_deactivated; the second event finds the state
    // already false.
    if (active == active_) return;
    active_ = active;
    if (active) {
      handler.on_activated();
    } else {
      handler.on_deactivated();
    }
  }

  void dispatch_window_event(WindowHandler& handler, const SDL_WindowEvent& e) {
    switch (e.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // The event carries the size in window units, so the size in physical pixels is read
        // afresh. SDL sends this event for resizes by the user and for those made through
        // set_client_size alike.
        const SurfaceSize size = drawable_size();
        handler.on_resize(static_cast<float>(size.width), static_cast<float>(size.height));
        break;
      }
      case SDL_WINDOWEVENT_CLOSE:
        handler.on_close_requested();
        break;
      case SDL_WINDOWEVENT_LEAVE:
        handler.on_mouse_leave();
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_RESTORED:
        set_active(handler, true);
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
      case SDL_WINDOWEVENT_MINIMIZED:
        set_active(handler, false);
        break;
      default:
        break;
    }
  }

  void dispatch(WindowHandler& handler, const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        handler.on_close_requested();
        break;
      // SDL reports no errors of a running stream; losing its device is the one worth a line.
      case SDL_AUDIODEVICEREMOVED:
        // Recording devices send the same event, with iscapture set, and are passed over.
        if (e.adevice.iscapture == 0) write_stderr("audio: the audio output device was removed\n");
        break;
      case SDL_WINDOWEVENT:
        dispatch_window_event(handler, e.window);
        break;
      // Touches come as finger events only; the mouse events SDL makes from them are dropped.
      case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        // Read for each event, because the ratio can change when the window moves to another
        // display. At a ratio of 2, x = 100 becomes 200.
        const auto [rx, ry] = pixel_ratio();
        handler.on_mouse_move(static_cast<float>(e.motion.x) * rx, static_cast<float>(e.motion.y) * ry);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        const auto [rx, ry] = pixel_ratio();
        const float x = static_cast<float>(e.button.x) * rx;
        const float y = static_cast<float>(e.button.y) * ry;
        if (e.type == SDL_MOUSEBUTTONDOWN) {
          handler.on_mouse_down(shell_button(e.button.button), x, y);
        } else {
          handler.on_mouse_up(shell_button(e.button.button), x, y);
        }
        break;
      }
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        // With flipped ("natural") scrolling SDL reports the opposite sign, and this undoes it: a
        // flipped preciseY of -1.5 reaches the handler as 1.5.
        const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        handler.on_mouse_wheel(e.wheel.preciseX * sign, e.wheel.preciseY * sign);
        break;
      }
      case SDL_KEYDOWN:
        // A key without a keysym is still passed on, as 0. Held keys come again as key-downs with
        // repeat set.
        handler.on_key_down(keysym_of_sdl_key(e.key.keysym.sym), modifiers_of(e.key.keysym.mod), e.key.repeat != 0);
        break;
      case SDL_KEYUP:
        handler.on_key_up(keysym_of_sdl_key(e.key.keysym.sym), modifiers_of(e.key.keysym.mod));
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        const TouchPhase phase = e.type == SDL_FINGERDOWN   ? TouchPhase::Started
                                 : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                          : TouchPhase::Moved;
        // Finger positions run from 0 to 1 across the window, so they are multiplied by the
        // drawable size and not by the pixel ratio: 0.25 on a surface 1600 wide is 400.
        const SurfaceSize size = drawable_size();
        handler.on_touch(phase, static_cast<std::uint64_t>(e.tfinger.fingerId),
                         e.tfinger.x * static_cast<float>(size.width), e.tfinger.y * static_cast<float>(size.height));
        break;
      }
      default:
        break;
    }
  }

  SDL_Window* window_;
  SDL_GLContext context_;
  GlContextKind kind_;
  SdlCursors cursors_;
  // Set by request_quit from inside handler calls and read by the loop between them.
  bool quit_ = false;
  // Starts true, so the first focus event of a new window does not call on_activated.
  bool active_ = true;
};

// Reads SDL's last error, so it has to run before any cleanup call that could replace that text.
std::string sdl_failure(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

}  // namespace

std::uint16_t keysym_of_sdl_key(std::int32_t sdl_key) {
  // Letters come lower case; the keysyms of the table are the upper-case ones.
  if (sdl_key >= SDLK_a && sdl_key <= SDLK_z) return static_cast<std::uint16_t>(sdl_key - SDLK_a + 0x41);
  // Digits have the same value in both numberings, as do the punctuation keys in the switch below.
  if (sdl_key >= SDLK_0 && sdl_key <= SDLK_9) return static_cast<std::uint16_t>(sdl_key);
  // SDL numbers keypad 1 to 9 in a row and puts 0 after 9, while the keysyms start at 0; keypad 0
  // therefore has its own case below. Keypad 3 gives 0xFFB1 + 2 = 0xFFB3.
  if (sdl_key >= SDLK_KP_1 && sdl_key <= SDLK_KP_9) return static_cast<std::uint16_t>(0xFFB1 + (sdl_key - SDLK_KP_1));
  // F1 to F12 are consecutive on both sides: F5 gives 0xFFBE + 4 = 0xFFC2. Later function keys are
  // not consecutive with these in SDL and return 0.
  if (sdl_key >= SDLK_F1 && sdl_key <= SDLK_F12) return static_cast<std::uint16_t>(0xFFBE + (sdl_key - SDLK_F1));
  switch (sdl_key) {
    case SDLK_SPACE:
    case SDLK_QUOTE:
    case SDLK_COMMA:
    case SDLK_MINUS:
    case SDLK_PERIOD:
    case SDLK_SLASH:
    case SDLK_SEMICOLON:
    case SDLK_EQUALS:
    case SDLK_LEFTBRACKET:
    case SDLK_BACKSLASH:
    case SDLK_RIGHTBRACKET:
    case SDLK_BACKQUOTE:
      return static_cast<std::uint16_t>(sdl_key);
    case SDLK_BACKSPACE: return 0xFF08;
    case SDLK_TAB: return 0xFF09;
    case SDLK_RETURN: return 0xFF0D;
    case SDLK_PAUSE: return 0xFF13;
    case SDLK_ESCAPE: return 0xFF1B;
    case SDLK_HOME: return 0xFF50;
    case SDLK_LEFT: return 0xFF51;
    case SDLK_UP: return 0xFF52;
    case SDLK_RIGHT: return 0xFF53;
    case SDLK_DOWN: return 0xFF54;
    case SDLK_PAGEUP: return 0xFF55;
    case SDLK_PAGEDOWN: return 0xFF56;
    case SDLK_END: return 0xFF57;
    case SDLK_INSERT: return 0xFF63;
    case SDLK_KP_ENTER: return 0xFF8D;
    case SDLK_KP_MULTIPLY: return 0xFFAA;
    case SDLK_KP_PLUS: return 0xFFAB;
    case SDLK_KP_MINUS: return 0xFFAD;
    case SDLK_KP_PERIOD: return 0xFFAE;
    case SDLK_KP_DIVIDE: return 0xFFAF;
    case SDLK_KP_0: return 0xFFB0;
    case SDLK_LSHIFT: return 0xFFE1;
    case SDLK_RSHIFT: return 0xFFE2;
    case SDLK_LCTRL: return 0xFFE3;
    case SDLK_RCTRL: return 0xFFE4;
    case SDLK_CAPSLOCK: return 0xFFE5;
    case SDLK_LALT: return 0xFFE9;
    case SDLK_RALT: return 0xFFEA;
    case SDLK_DELETE: return 0xFFFF;
    default: return 0;
  }
}

std::optional<SurfaceSize> desktop_resolution() {
  // A value from start_video is the reason it failed, so a filled optional means there is no video
  // system to ask.
  if (start_video()) return std::nullopt;
  SDL_DisplayMode mode{};
  // Display 0 is the one asked, whichever display the window later opens on.
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return std::nullopt;
  if (mode.w < 1 || mode.h < 1) return std::nullopt;
  return SurfaceSize{mode.w, mode.h};
}

std::expected<std::unique_ptr<WindowShell>, std::string> open_window_shell(const ShellConfig& config) {
  // Best effort: the X11 class the window manager groups the window by.
  SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "Orvantis");
  SDL_SetHint(SDL_HINT_APP_NAME, "Orvantis");
  // A touch reaches the handler once, as a touch, not again as a made-up mouse click.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (auto failed = start_video()) return std::unexpected("could not start the video system: " + *failed);

  // SDL picks the window's pixel format when it creates the window, so these settings and the
  // first context request have to come before that call.
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  request_context(kContextChain[0]);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (config.full_screen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        config.width, config.height, flags);
  if (window == nullptr) {
    std::string error = sdl_failure("could not create the window");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::unexpected(std::move(error));
  }

  SDL_GLContext context = nullptr;
  ContextRequest got{};
  // Every attempt uses the same window; only the requested attributes change. The entry that
  // worked is kept, because its core flag is reported later.
  for (const ContextRequest& r : kContextChain) {
    request_context(r);
    context = SDL_GL_CreateContext(window);
    if (context != nullptr) {
      got = r;
      break;
    }
  }
  // Two failures end here: no version was accepted, or a context was made but could not be made
  // current. Only the second leaves a context to delete.
  if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0) {
    std::string error = sdl_failure("could not create an OpenGL context");
    if (context != nullptr) SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::unexpected(std::move(error));
  }
  // The result is not checked: a driver that refuses the interval does not stop the window from
  // opening.
  SDL_GL_SetSwapInterval(config.swap_interval);

  const ShellIcon* largest = nullptr;
  for (const ShellIcon& icon : config.icons) {
    // Pictures whose byte count does not fit their size are passed over, since SDL would read
    // beyond their end; a size of 32 needs 32 * 32 * 4 = 4096 bytes. Among equal sizes the first
    // one stays.
    const bool whole = icon.size > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.size) * icon.size * 4;
    if (whole && (largest == nullptr || icon.size > largest->size)) largest = &icon;
  }
  if (largest != nullptr) {
    // SDL reads the pixels at once and does not keep the surface's memory.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(largest->rgba.data()),
                                                              largest->size, largest->size, 32, largest->size * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (surface != nullptr) {
      SDL_SetWindowIcon(window, surface);
      SDL_FreeSurface(surface);
    }
  }

  // epoxy gives the version as major * 10 + minor, so 3.3 is 33 and splits into 3 and 3. It needs
  // the context made current above. The driver may supply a newer version than requested, so the
  // numbers are read back.
  GlContextKind kind{epoxy_gl_version() / 10, epoxy_gl_version() % 10, got.core};
  return std::make_unique<SdlShell>(window, context, kind);
}

bool set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

double system_time_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// SDL copies the event into its queue, so a local one is enough. The window id stays 0, which the
// loop's dispatch does not look at; the handler gets on_close_requested on the loop's thread.
void post_window_close_request() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

}  // namespace orv::platform
