#pragma once
// A test's view of an X display from outside the program: finds a window by its title, reads
// its pixels, asks it to close as a window manager would, and types and clicks into it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

struct WindowPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row-major, top row first
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// The cursor the X server shows: premultiplied 0xAARRGGBB, row-major, and its hot spot.
struct CursorPicture {
  int width = 0;
  int height = 0;
  int hot_x = 0;
  int hot_y = 0;
  std::vector<std::uint32_t> argb;
  std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
  friend bool operator==(const CursorPicture&, const CursorPicture&) = default;
};

class X11Probe {
 public:
  explicit X11Probe(const std::string& display);
  ~X11Probe();
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  bool connected() const { return display_ != nullptr; }
  // The window titled TITLE once it is mapped, waiting up to TIMEOUT; 0 when there is none.
  unsigned long find_window(const std::string& title, std::chrono::milliseconds timeout);
  std::optional<WindowPicture> grab(unsigned long window);
  // Sends WM_DELETE_WINDOW.
  bool request_close(unsigned long window);
  // Real input through the XTest extension, as a user's would come: the pointer to (x, y) of
  // WINDOW and a left click there; a key by its keysym name ("a", "2", "F11"), with shift held
  // when SHIFT is set and alt when ALT is; one wheel step down, or up, where the pointer is.
  bool click(unsigned long window, int x, int y);
  bool type_key(const char* keysym_name, bool shift, bool alt = false);
  bool wheel(bool down);
  // The pointer to (x, y) of WINDOW, without a click.
  bool move(unsigned long window, int x, int y);
  // The current cursor's image through the XFixes extension.
  std::optional<CursorPicture> cursor_image();

 private:
  void* display_ = nullptr;
};

}  // namespace orv::test
