/*
 * Drives and inspects another program's windows over its own connection to an X server. A test
 * first gets a window id from find_window and passes it to the methods that read, close or point
 * at that window; keys and wheel steps carry no window and go wherever the server's focus and
 * pointer are. Without a connection each operation returns its empty or false result. A true
 * result from a sending method means that the request was sent, not that the program has reacted.
 */
#include "support/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <thread>

namespace orv::test {
namespace {

// The header keeps the display as void*, so its users need no Xlib headers; this restores the
// type.
Display* as_display(void* d) { return static_cast<Display*>(d); }

// Prefers the UTF-8 title and falls back to the older WM_NAME. A window without the first property
// leaves data null, which leads to the fallback. The length 1024 counts 32-bit units, so up to
// 4096 bytes are read.
std::string window_title(Display* d, Window w) {
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Searches depth first, the window itself before its children, and stops at the first exact match.
// The whole tree is walked because a window manager may put a program's window inside a frame of
// its own.
Window find_in(Display* d, Window w, const std::string& title) {
  if (window_title(d, w) == title) {
    XWindowAttributes a{};
    // IsViewable requires the ancestors to be mapped as well. A window with the right title that
    // is not yet viewable is passed over, and its children are still searched.
    if (XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable) return w;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  // Fails when the window has gone since its parent was listed; that branch then counts as having
  // no match.
  if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && found == 0; ++i) found = find_in(d, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

// Xlib's default handler ends the process on a protocol error. With this one, the failed call just
// reports failure to its caller. The handler applies to the whole process, not to one connection.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

X11Probe::X11Probe(const std::string& display) {
  // Windows come and go under the probe; a query about one that just left is not fatal.
  XSetErrorHandler(ignore_errors);
  display_ = XOpenDisplay(display.c_str());
}

X11Probe::~X11Probe() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

unsigned long X11Probe::find_window(const std::string& title, std::chrono::milliseconds timeout) {
  if (display_ == nullptr) return 0;
  Display* d = as_display(display_);
  const auto until = std::chrono::steady_clock::now() + timeout;
  // Searches at least once, even with a zero timeout, then about every 50 ms.
  do {
    XSync(d, False);
    if (const Window w = find_in(d, DefaultRootWindow(d), title)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < until);
  return 0;
}

std::optional<WindowPicture> X11Probe::grab(unsigned long window) {
  if (display_ == nullptr) return std::nullopt;
  Display* d = as_display(display_);
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, window, &a) == 0) return std::nullopt;
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  WindowPicture p{a.width, a.height, {}};
  p.rgb.reserve(static_cast<std::size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y) {
    // XGetPixel deals with the image's depth and byte order. The mask drops the bits above the
    // colour, which gives 0xRRGGBB on a visual with red in the high byte.
    for (int x = 0; x < a.width; ++x) p.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return p;
}

// Sends the message a window manager sends for its close button, so the program can run its own
// shutdown or ignore the request.
bool X11Probe::request_close(unsigned long window) {
  if (display_ == nullptr) return false;
  Display* d = as_display(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  // Nothing here waits for a reply, so without the flush the event could stay in Xlib's buffer.
  XFlush(d);
  return sent;
}

bool X11Probe::move(unsigned long window, int x, int y) {
  if (display_ == nullptr) return false;
  Display* d = as_display(display_);
  Window child = 0;
  int root_x = 0, root_y = 0;
  // XTest takes root coordinates: point (10, 20) in a window whose corner is at (100, 50) becomes
  // (110, 70).
  if (XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child) == 0) return false;
  const bool sent = XTestFakeMotionEvent(d, DefaultScreen(d), root_x, root_y, CurrentTime) != 0;
  // Waits until the server has processed the motion, so a following call sees the new pointer
  // position.
  XSync(d, False);
  return sent;
}

std::optional<CursorPicture> X11Probe::cursor_image() {
  if (display_ == nullptr) return std::nullopt;
  Display* d = as_display(display_);
  int event_base = 0, error_base = 0;
  // Lets a server without the extension give an empty result instead of a failed request.
  if (XFixesQueryExtension(d, &event_base, &error_base) == 0) return std::nullopt;
  XFixesCursorImage* image = XFixesGetCursorImage(d);
  if (image == nullptr) return std::nullopt;
  CursorPicture p{image->width, image->height, image->xhot, image->yhot, {}};
  const std::size_t n = static_cast<std::size_t>(image->width) * image->height;
  p.argb.reserve(n);
  // Xlib hands the 32-bit pixels over in longs.
  for (std::size_t i = 0; i < n; ++i) p.argb.push_back(static_cast<std::uint32_t>(image->pixels[i]));
  XFree(image);
  return p;
}

bool X11Probe::click(unsigned long window, int x, int y) {
  if (display_ == nullptr) return false;
  Display* d = as_display(display_);
  Window child = 0;
  int root_x = 0, root_y = 0;
  if (XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child) == 0) return false;
  // The pointer must arrive first, since a button event has no position of its own. Each later
  // step is sent only if the one before it was.
  bool sent = XTestFakeMotionEvent(d, DefaultScreen(d), root_x, root_y, CurrentTime) != 0;
  sent = sent && XTestFakeButtonEvent(d, 1, True, CurrentTime) != 0;
  sent = sent && XTestFakeButtonEvent(d, 1, False, CurrentTime) != 0;
  XSync(d, False);
  return sent;
}

// Sends physical keys, so the name picks a key and not a character: "A" and "a" can share one
// keycode, and a capital then needs SHIFT as well.
bool X11Probe::type_key(const char* keysym_name, bool shift, bool alt) {
  if (display_ == nullptr) return false;
  Display* d = as_display(display_);
  const KeyCode key = XKeysymToKeycode(d, XStringToKeysym(keysym_name));
  const KeyCode shift_key = XKeysymToKeycode(d, XK_Shift_L);
  const KeyCode alt_key = XKeysymToKeycode(d, XK_Alt_L);
  // Both modifiers are looked up even when unused, so a missing key fails here, before any key is
  // held down.
  if (key == 0 || shift_key == 0 || alt_key == 0) return false;
  bool sent = true;
  if (shift) sent = XTestFakeKeyEvent(d, shift_key, True, CurrentTime) != 0;
  if (alt) sent = sent && XTestFakeKeyEvent(d, alt_key, True, CurrentTime) != 0;
  sent = sent && XTestFakeKeyEvent(d, key, True, CurrentTime) != 0;
  sent = sent && XTestFakeKeyEvent(d, key, False, CurrentTime) != 0;
  // Modifiers are released after the key and in reverse order, so the program sees them held for
  // the whole keystroke.
  if (alt) sent = sent && XTestFakeKeyEvent(d, alt_key, False, CurrentTime) != 0;
  if (shift) sent = sent && XTestFakeKeyEvent(d, shift_key, False, CurrentTime) != 0;
  XSync(d, False);
  return sent;
}

// Takes no window; move the pointer over the target first.
bool X11Probe::wheel(bool down) {
  if (display_ == nullptr) return false;
  Display* d = as_display(display_);
  // X reports a wheel step as a press and release of button 4 (up) or 5 (down).
  const unsigned button = down ? 5 : 4;
  bool sent = XTestFakeButtonEvent(d, button, True, CurrentTime) != 0;
  sent = sent && XTestFakeButtonEvent(d, button, False, CurrentTime) != 0;
  XSync(d, False);
  return sent;
}

}  // namespace orv::test
