// The real shell and PlayerWindow on an Xvfb display of their own: SDL events pushed into the
// shell's queue, and real clicks and keys through the X server, come out as the game's input
// records; the window follows the full-screen state and the stage size the game wants.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/window_shell.h"
#include "runtime/window/event_handler.h"
#include "runtime/window/game_link.h"
#include "runtime/window/startup.h"
#include "support/x11_probe.h"
#include "support/xvfb.h"

namespace orv::window {
namespace {

using flash::InputEvent;
using Clock = std::chrono::steady_clock;

// Drives a real PlayerWindow through the shell's event loop on a private X display and compares
// the records left in the GameLink with hand-computed lists. The fixture opens the shell, sets up
// a 1088 x 612 stage in a 1632 x 918 window and throws away the start-up events. A test then
// queues input or changes the link's state under its lock, and run_until turns the loop with a
// Turns handler that passes the shell's callbacks on to the window. The loop also ends quietly
// after 5 seconds, so the tests check their results again afterwards.
void no_size_file(std::int32_t, std::int32_t) {}

// Runs the shell's loop over a PlayerWindow until DONE holds after an update, or 5 seconds.
struct Turns final : platform::WindowHandler {
  PlayerWindow& w;
  platform::WindowShell& shell;
  std::function<bool()> done;
  // Starts at construction, so a Turns serves one run of the loop; a second run needs a new one.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  Turns(PlayerWindow& window, platform::WindowShell& s, std::function<bool()> d)
      : w(window), shell(s), done(std::move(d)) {}
  // The window's own update comes first, so the condition sees state and requests that this same
  // update has handled.
  void on_update() override {
    w.on_update();
    if (done() || Clock::now() > deadline) shell.request_quit();
  }
  void on_draw() override { w.on_draw(); }
  void on_resize(float width, float height) override { w.on_resize(width, height); }
  void on_mouse_move(float x, float y) override { w.on_mouse_move(x, y); }
  void on_mouse_wheel(float dx, float dy) override { w.on_mouse_wheel(dx, dy); }
  void on_mouse_down(std::uint8_t b, float x, float y) override { w.on_mouse_down(b, x, y); }
  void on_mouse_up(std::uint8_t b, float x, float y) override { w.on_mouse_up(b, x, y); }
  void on_mouse_leave() override { w.on_mouse_leave(); }
  void on_key_down(std::uint16_t k, platform::ShellModifiers m, bool r) override { w.on_key_down(k, m, r); }
  void on_key_up(std::uint16_t k, platform::ShellModifiers m) override { w.on_key_up(k, m); }
  void on_touch(platform::TouchPhase p, std::uint64_t id, float x, float y) override { w.on_touch(p, id, x, y); }
  void on_deactivated() override { w.on_deactivated(); }
  void on_activated() override { w.on_activated(); }
  void on_close_requested() override { w.on_close_requested(); }
};

// Members are destroyed in reverse order: the window goes before the shell it refers to, and the
// shell before the X server it is connected to.
struct InputOnXvfb : ::testing::Test {
  test::Xvfb x;
  std::unique_ptr<platform::WindowShell> shell;
  std::shared_ptr<GameLink> link = std::make_shared<GameLink>();
  std::unique_ptr<PlayerWindow> window;
  SDL_Window* sdl_window = nullptr;

  void SetUp() override {
    ASSERT_FALSE(x.display().empty()) << x.error();
    // Has to come before the shell opens, because SDL picks its X display from the process
    // environment.
    x.export_to_this_process();
    platform::ShellConfig config;
    config.title = kWindowTitle;
    config.width = 1632;
    config.height = 918;
    config.swap_interval = 0;
    auto opened = platform::open_window_shell(config);
    ASSERT_TRUE(opened) << opened.error();
    shell = std::move(*opened);
    // Relies on the shell having left its GL context current on this thread; the full-screen test
    // reads the window flags through this pointer.
    sdl_window = SDL_GL_GetCurrentWindow();
    window = std::make_unique<PlayerWindow>(link, *shell, nullptr);
    // Replaces the size writer with one that does nothing, so a test run stores no window size.
    window->write_size = no_size_file;
    const platform::SurfaceSize size = shell->drawable_size();
    window->surface_size = {size.width, size.height};
    window->windowed_size = {1632, 918};
    {
      std::lock_guard lock(link->state_lock);
      // Exactly two thirds of the window on both axes, so a window pixel divided by 1.5 is a stage
      // unit. The window copies this size during an update and posts no pointer records until it
      // has one.
      link->stage_size = {1088, 612};
    }
    // What the X server itself sends about the new window (the pointer entering it, a
    // resize) comes first and is set aside.
    const auto settle = Clock::now() + std::chrono::milliseconds(300);
    // These turns also give the window the update in which it picks up the stage size, so events
    // pushed by a test are mapped from the start.
    run_until([&] { return Clock::now() > settle; });
    (void)take_input(*link);
  }
  void run_until(std::function<bool()> done) {
    Turns turns(*window, *shell, std::move(done));
    shell->run_event_loop(turns);
  }
};

// Passing SDL_TOUCH_MOUSEID as the last argument marks the event as one SDL made up from a touch,
// which the window must not count a second time.
SDL_Event motion(std::int32_t x, std::int32_t y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = which;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
SDL_Event button(bool down, Uint8 b, std::int32_t x, std::int32_t y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.which = which;
  e.button.button = b;
  e.button.x = x;
  e.button.y = y;
  return e;
}
// The whole-number field loses any fraction, while preciseY keeps it. A flipped direction means
// that the sign is reversed: -1 flipped counts as +1.
SDL_Event wheel(float y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = static_cast<Sint32>(y);
  e.wheel.preciseY = y;
  e.wheel.direction = direction;
  return e;
}
// SDL gives touch positions as fractions of the window, not pixels: 0.25 of 1632 is pixel 408,
// which is stage x 272. The fixed finger id makes down, motion and up one touch.
SDL_Event finger(Uint32 type, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = 4;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}
// The modifiers travel inside the event, so SDL's global modifier state need not be set to match.
SDL_Event keyboard(bool down, SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}
SDL_Event window_event(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  return e;
}
SDL_Event text(const char* s) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, s, sizeof(e.text.text));
  return e;
}

InputEvent pointer(std::uint8_t kind, std::uint8_t b, double x, double y, std::int32_t code = 0) {
  return flash::pointer_event(kind, b, x, y, code);
}
InputEvent kind_only(std::uint8_t kind, std::uint8_t flag = 0) {
  InputEvent e;
  e.kind = kind;
  e.flag = flag;
  return e;
}
// The record has no field named for ctrl; it travels in the general flag, with alt and shift in
// their own fields.
InputEvent modifiers(std::uint8_t ctrl, std::uint8_t alt, std::uint8_t shift) {
  InputEvent e = kind_only(flash::kInputModifiers, ctrl);
  e.alt = alt;
  e.shift = shift;
  return e;
}

TEST_F(InputOnXvfb, SdlEventsBecomeTheGamesRecords) {
  using flash::kInputButtonDown, flash::kInputButtonUp, flash::kInputPointerMove, flash::kInputWheel;
  // The window is 1632 x 918 for a 1088 x 612 stage: stage = window / 1.5, no letterbox.
  const std::vector<SDL_Event> pushed = {
      motion(816, 459),
      button(true, SDL_BUTTON_RIGHT, 816, 459),
      button(false, SDL_BUTTON_MIDDLE, 816, 459),
      button(true, SDL_BUTTON_X1, 816, 459),
      button(true, SDL_BUTTON_LEFT, 816, 459),
      button(false, SDL_BUTTON_LEFT, 0, 0, SDL_TOUCH_MOUSEID),  // SDL's copy of a touch
      motion(3, 3, SDL_TOUCH_MOUSEID),
      wheel(-1),
      wheel(0),
      wheel(-1, SDL_MOUSEWHEEL_FLIPPED),
      finger(SDL_FINGERDOWN, 0.5f, 0.5f),
      finger(SDL_FINGERMOTION, 0.25f, 0.25f),
      finger(SDL_FINGERUP, 1.5f, 0.0f),  // outside 0..1, mapped as it is
      keyboard(true, SDLK_a),
      text("a"),
      keyboard(true, SDLK_2, KMOD_LSHIFT),
      keyboard(false, SDLK_2),
      keyboard(true, SDLK_F11),
      keyboard(true, SDLK_RETURN, KMOD_LALT),
      keyboard(true, SDLK_RETURN, KMOD_NONE, 1),
      keyboard(false, SDLK_F11),
      window_event(SDL_WINDOWEVENT_FOCUS_LOST),
      window_event(SDL_WINDOWEVENT_MINIMIZED),
      window_event(SDL_WINDOWEVENT_RESTORED),
      window_event(SDL_WINDOWEVENT_FOCUS_GAINED),
      window_event(SDL_WINDOWEVENT_LEAVE),
      wheel(1),
  };
  // Goes by value because SDL_PushEvent takes a non-const pointer; SDL copies the event into its
  // queue. A result of 0 would mean that a filter dropped it.
  for (SDL_Event e : pushed) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  // Asks to quit at the first update, so the expected list holds only if the loop hands over the
  // whole batch before it returns.
  run_until([] { return true; });
  // Shorter than the pushed list because the touch copies, the zero wheel step, the text, minimise
  // and restore leave no record, nor does the last wheel step, which comes after the pointer has
  // left. A wheel step of 1 counts as 3. The finger lifted at 1.5 is pixel 2448, so stage x 1632.
  // The 2 goes down with shift as character 64 and comes up without it as 50, with a modifier
  // record before each.
  const std::vector<InputEvent> want = {
      pointer(kInputPointerMove, 0, 544, 306),
      pointer(kInputButtonDown, 1, 544, 306),
      pointer(kInputButtonUp, 2, 544, 306),
      pointer(kInputButtonDown, 0, 544, 306),
      pointer(kInputButtonDown, 0, 544, 306),
      pointer(kInputWheel, 0, 544, 306, -3),
      pointer(kInputWheel, 0, 544, 306, 3),
      pointer(kInputButtonDown, 0, 544, 306),
      pointer(kInputPointerMove, 0, 272, 153),
      pointer(kInputButtonUp, 0, 1632, 0),
      flash::key_event(true, 65, 97),
      modifiers(0, 0, 1),
      flash::key_event(true, 50, 64),
      modifiers(0, 0, 0),
      flash::key_event(false, 50, 50),
      kind_only(kInputToggleFullScreen),
      kind_only(kInputToggleFullScreen),
      flash::key_event(true, 13, 13),
      flash::key_event(false, 122, 0),
      kind_only(kInputFocus, 0),
      kind_only(kInputFocus, 1),
      kind_only(flash::kInputPointerLeave),
  };
  EXPECT_EQ(take_input(*link), want);
}

TEST_F(InputOnXvfb, ClicksAndKeysFromTheXServer) {
  using namespace std::chrono_literals;
  test::X11Probe probe(x.display());
  // Waits up to 5 seconds for a window with this title; 0 means that none was found.
  const unsigned long xw = probe.find_window(kWindowTitle, 5s);
  ASSERT_NE(xw, 0u);
  // Releasing shift is the last thing the probe does, so this record marks the end of the
  // sequence.
  const InputEvent shift_up = flash::key_event(false, 16, 0);
  bool sent = false;
  std::vector<InputEvent> seen;
  // The input is sent from inside the first update and the condition then returns false, so that
  // later turns can receive what the server sends back.
  run_until([&] {
    if (!sent) {
      sent = true;
      EXPECT_TRUE(probe.click(xw, 816, 459));
      EXPECT_TRUE(probe.type_key("a", false));
      EXPECT_TRUE(probe.type_key("2", true));
      return false;
    }
    // Taking the input empties the link's queue, so the records are gathered across turns.
    for (const InputEvent& e : take_input(*link)) seen.push_back(e);
    return std::find(seen.begin(), seen.end(), shift_up) != seen.end();
  });
  // Where the pointer moves and whether the window is told it has the focus depend on the
  // server; the buttons and keys do not.
  std::erase_if(seen, [](const InputEvent& e) { return e.kind == flash::kInputPointerMove || e.kind == kInputFocus; });
  // Here shift is still held when the 2 comes up, so both of its records carry character 64. The
  // modifier record precedes the shift key's own record on the way down and on the way up.
  const std::vector<InputEvent> want = {
      pointer(flash::kInputButtonDown, 0, 544, 306),
      pointer(flash::kInputButtonUp, 0, 544, 306),
      flash::key_event(true, 65, 97),
      flash::key_event(false, 65, 97),
      modifiers(0, 0, 1),
      flash::key_event(true, 16, 0),
      flash::key_event(true, 50, 64),
      flash::key_event(false, 50, 64),
      modifiers(0, 0, 0),
      shift_up,
  };
  EXPECT_EQ(seen, want);
}

TEST_F(InputOnXvfb, AStageSizeRequestSetsTheClientSize) {
  {
    std::lock_guard lock(link->state_lock);
    link->stage_size_request = {{800, 450}};
  }
  std::vector<InputEvent> seen;
  const InputEvent want = resize_event(800, 450);
  // The request is taken in an update, but the matching resize record may arrive turns later, so
  // the loop waits for the record itself.
  run_until([&] {
    for (const InputEvent& e : take_input(*link)) seen.push_back(e);
    return std::find(seen.begin(), seen.end(), want) != seen.end();
  });
  EXPECT_NE(std::find(seen.begin(), seen.end(), want), seen.end());
  EXPECT_EQ(shell->drawable_size(), (platform::SurfaceSize{800, 450}));
  // Outside full screen a resize also becomes the new windowed size.
  EXPECT_EQ(window->windowed_size, (ClientSize{800, 450}));
}

TEST_F(InputOnXvfb, TheWindowFollowsTheFullScreenStateTheGameWants) {
  // SDL's desktop full-screen flag is made of two bits, one of them shared with ordinary full
  // screen, so a plain non-zero test would accept either mode.
  const auto full = [&] { return (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP; };
  std::vector<InputEvent> seen;
  // Keeps what it takes in seen, so once a resize has arrived it stays true on later calls.
  const auto resized = [&] {
    for (const InputEvent& e : take_input(*link)) seen.push_back(e);
    for (const InputEvent& e : seen) {
      if (e.kind == kInputResize) return true;
    }
    return false;
  };
  {
    std::lock_guard lock(link->state_lock);
    link->full_screen = true;
  }
  // While full() is false, resized() isn't called and the records wait in the link, so none is
  // lost.
  run_until([&] { return full() && resized(); });
  EXPECT_TRUE(full());
  EXPECT_TRUE(window->full_screen);
  // Searches from the back because several resizes may arrive on the way to full screen, and the
  // final size is the one that counts.
  const auto last_resize = std::find_if(seen.rbegin(), seen.rend(), [](const InputEvent& e) { return e.kind == kInputResize; });
  ASSERT_NE(last_resize, seen.rend());
  const InputEvent& resize = *last_resize;
  // Xvfb has no window manager, but SDL sizes the window to its 1920 x 1200 screen itself.
  EXPECT_EQ(shell->drawable_size(), (platform::SurfaceSize{1920, 1200}));
  EXPECT_EQ(resize.code, 1920);
  EXPECT_EQ(resize_height(resize), 1200);
  // The full-screen resize must leave this alone, since it is the size to return to.
  EXPECT_EQ(window->windowed_size, (ClientSize{1632, 918}));

  {
    std::lock_guard lock(link->state_lock);
    link->full_screen = false;
  }
  // Waits for both, as the flag and the drawable size need not change in the same turn.
  run_until([&] { return !full() && shell->drawable_size() == platform::SurfaceSize{1632, 918}; });
  EXPECT_FALSE(full());
  EXPECT_FALSE(window->full_screen);
  EXPECT_EQ(shell->drawable_size(), (platform::SurfaceSize{1632, 918}));
  EXPECT_EQ(window->windowed_size, (ClientSize{1632, 918}));
}

}  // namespace
}  // namespace orv::window
