#include "platform/window_shell.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <time.h>

#include <cstring>

#include "platform/console.h"

namespace orv::platform {
namespace {

// Nothing when the video system is up, else why not.
std::optional<std::string> start_video() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return std::nullopt;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string(SDL_GetError());
  // Without a display SDL falls back to drivers that show nothing; unless asked for by name, a
  // window nobody can see is a failure, not a run.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (invisible && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    std::string why = std::string("no display to open a window on (SDL offers only its ") + driver + " driver)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return why;
  }
  return std::nullopt;
}

struct ContextRequest {
  int major;
  int minor;
  bool core;
};
constexpr ContextRequest kContextChain[] = {{3, 3, true}, {3, 1, true}, {2, 1, false}};

void request_context(const ContextRequest& r) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, r.major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, r.minor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, r.core ? SDL_GL_CONTEXT_PROFILE_CORE : 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, r.core ? SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG : 0);
}

class SdlShell final : public WindowShell {
 public:
  SdlShell(SDL_Window* window, SDL_GLContext context, GlContextKind kind)
      : window_(window), context_(context), kind_(kind) {}
  ~SdlShell() override {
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
    if (logical < 1) return 1.0;
    return static_cast<double>(drawable_size().width) / logical;
  }
  void request_quit() override { quit_ = true; }
  void set_client_size(std::int32_t width, std::int32_t height) override {
    const double scale = display_scale();
    SDL_SetWindowSize(window_, static_cast<int>(width / scale), static_cast<int>(height / scale));
  }
  void set_full_screen(bool on) override { SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }
  GlContextKind context_kind() const override { return kind_; }
  void swap() override { SDL_GL_SwapWindow(window_); }

  void run_event_loop(WindowHandler& handler) override {
    quit_ = false;
    while (!quit_) {
      SDL_Event e;
      while (!quit_ && SDL_PollEvent(&e) != 0) dispatch(handler, e);
      if (quit_) break;
      handler.on_update();
      if (quit_) break;
      handler.on_draw();
      swap();
    }
  }

 private:
  void dispatch(WindowHandler& handler, const SDL_Event& e) {
    if (e.type == SDL_QUIT) {
      handler.on_close_requested();
      return;
    }
    // SDL reports no errors of a running stream; losing its device is the one worth a line.
    if (e.type == SDL_AUDIODEVICEREMOVED && e.adevice.iscapture == 0) {
      write_stderr("audio: the audio output device was removed\n");
      return;
    }
    if (e.type != SDL_WINDOWEVENT) return;
    switch (e.window.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        const SurfaceSize size = drawable_size();
        handler.on_resize(static_cast<float>(size.width), static_cast<float>(size.height));
        break;
      }
      case SDL_WINDOWEVENT_CLOSE:
        handler.on_close_requested();
        break;
      default:
        break;
    }
  }

  SDL_Window* window_;
  SDL_GLContext context_;
  GlContextKind kind_;
  bool quit_ = false;
};

std::string sdl_failure(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

}  // namespace

std::optional<SurfaceSize> desktop_resolution() {
  if (start_video()) return std::nullopt;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return std::nullopt;
  if (mode.w < 1 || mode.h < 1) return std::nullopt;
  return SurfaceSize{mode.w, mode.h};
}

std::expected<std::unique_ptr<WindowShell>, std::string> open_window_shell(const ShellConfig& config) {
  // Best effort: the X11 class the window manager groups the window by.
  SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "Orvantis");
  SDL_SetHint(SDL_HINT_APP_NAME, "Orvantis");
  if (auto failed = start_video()) return std::unexpected("could not start the video system: " + *failed);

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
  for (const ContextRequest& r : kContextChain) {
    request_context(r);
    context = SDL_GL_CreateContext(window);
    if (context != nullptr) {
      got = r;
      break;
    }
  }
  if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0) {
    std::string error = sdl_failure("could not create an OpenGL context");
    if (context != nullptr) SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::unexpected(std::move(error));
  }
  SDL_GL_SetSwapInterval(config.swap_interval);

  const ShellIcon* largest = nullptr;
  for (const ShellIcon& icon : config.icons) {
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

  GlContextKind kind{epoxy_gl_version() / 10, epoxy_gl_version() % 10, got.core};
  return std::make_unique<SdlShell>(window, context, kind);
}

double system_time_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void post_window_close_request() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

}  // namespace orv::platform
