#include "platform/message_box.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace orv::platform {
namespace {

// SDL_ShowSimpleMessageBox(flags, title, message, window), looked up at run time so
// that the box costs nothing unless it is shown.
using ShowSimpleMessageBox = int (*)(std::uint32_t, const char*, const char*, void*);
constexpr std::uint32_t kSdlMessageBoxError = 0x10;

bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

void show_error_box(std::string_view caption, std::string_view text) {
  if (!display_available()) return;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return;
  auto show = reinterpret_cast<ShowSimpleMessageBox>(dlsym(lib, "SDL_ShowSimpleMessageBox"));
  if (show != nullptr) {
    const std::string c(caption), t(text);
    show(kSdlMessageBoxError, c.c_str(), t.c_str(), nullptr);
  }
  // The library stays loaded: the process is about to end.
}

}  // namespace orv::platform
