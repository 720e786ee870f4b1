// The window's input in the game's terms: window pixels to stage points, SDL keys to Flash
// keyCodes and characters, buttons, wheel, touch, and what the window does with the full-screen
// state and the stage size the game wants. Expected values are worked out by hand from the fit
// rule and the Flash keyboard constants.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/window_shell.h"
#include "runtime/window/event_handler.h"
#include "runtime/window/game_link.h"
#include "runtime/window/stage_point.h"

namespace orv::window {
namespace {

using flash::InputEvent;
using platform::ShellModifiers;

TEST(WindowToStage, FitsTheStageAsTheRenderersDo) {
  struct Case {
    const char* name;
    std::int32_t w, h;
    double sw, sh;
    float x, y;
    StagePoint want;
  };
  const Case cases[] = {
      // s = 1.5 on both axes, no letterbox: 816 * 1088 / 1632 = 544, 459 * 612 / 918 = 306.
      {"scale 1.5", 1632, 918, 1088, 612, 816, 459, {544, 306}},
      // Exact aspect (s = 2): the corners map to the stage's corners.
      {"exact aspect origin", 1088, 612, 544, 306, 0, 0, {0, 0}},
      {"exact aspect far corner", 1088, 612, 544, 306, 1088, 612, {544, 306}},
      // s = 2 fits 1088 of 1089 columns; a difference below 2 stretches: 1089 * 544 / 1089 = 544
      // (a letterbox would give 1089 * 544 / 1088 = 544.5).
      {"one pixel wider", 1089, 612, 544, 306, 1089, 612, {544, 306}},
      // s = min(700 / 1088, 306 / 612) = 0.5: fw 544, fh 306, ox (700 - 544) / 2 = 78.
      {"letterbox left edge", 700, 306, 1088, 612, 78, 0, {0, 0}},
      {"letterbox", 700, 306, 1088, 612, 0, 0, {-78.0 * 1088 / 544, 0}},
      // s = 1 / 1088: fitted 1 x 1 (612 / 1088 rounds to 1), oy (600 - 1) / 2 = 299.
      {"one column", 1, 600, 1088, 612, 0, 299, {0, 0}},
      {"one column far", 1, 600, 1088, 612, 1, 300, {1088, 612}},
      // Off the window, as a drag past its edge gives.
      {"outside", 1632, 918, 1088, 612, -30, 2000, {-20, 2000.0 * 612 / 918}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_to_stage(c.x, c.y, c.w, c.h, c.sw, c.sh), c.want) << c.name;
  }
  // Degenerate sizes: a 0 x 0 stage (both ratios infinite or NaN) and a 0 x 0 surface (a
  // minimised window) give numbers, never NaN or infinity.
  struct Degenerate {
    std::int32_t w, h;
    double sw, sh;
  };
  for (const Degenerate d : {Degenerate{800, 600, 0, 0}, Degenerate{0, 0, 0, 0}, Degenerate{0, 0, 1088, 612},
                             Degenerate{0, 600, 0, 612}}) {
    const StagePoint p = window_to_stage(5, 7, d.w, d.h, d.sw, d.sh);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << d.w << "x" << d.h << " " << d.sw << "x" << d.sh;
  }
}

struct FakeShell final : platform::WindowControl {
  double scale = 1.0;
  std::vector<bool> full_screen_calls;
  std::vector<ClientSize> client_sizes;
  platform::SurfaceSize drawable_size() const override { return {}; }
  double display_scale() const override { return scale; }
  void request_quit() override {}
  void set_client_size(std::int32_t w, std::int32_t h) override { client_sizes.push_back({w, h}); }
  void set_full_screen(bool on) override { full_screen_calls.push_back(on); }
};

// A window over a fake shell showing a stage of 1088 x 612 at 1088 x 612 pixels, so window
// pixels are stage units.
struct Window {
  std::shared_ptr<GameLink> link = std::make_shared<GameLink>();
  FakeShell shell;
  PlayerWindow window{link, shell, nullptr};
  Window() {
    window.surface_size = {1088, 612};
    window.stage_size = {{1088, 612}};
  }
  std::vector<InputEvent> posted() { return take_input(*link); }
};

InputEvent modifiers(std::uint8_t ctrl, std::uint8_t alt, std::uint8_t shift) {
  InputEvent e;
  e.kind = flash::kInputModifiers;
  e.flag = ctrl;
  e.alt = alt;
  e.shift = shift;
  return e;
}
InputEvent key(bool down, std::uint32_t code, std::uint32_t character) { return flash::key_event(down, code, character); }
InputEvent toggle() {
  InputEvent e;
  e.kind = kInputToggleFullScreen;
  return e;
}
InputEvent leave() {
  InputEvent e;
  e.kind = flash::kInputPointerLeave;
  return e;
}
InputEvent pointer(std::uint8_t kind, std::uint8_t button, double x, double y, std::int32_t code = 0) {
  return flash::pointer_event(kind, button, x, y, code);
}

TEST(KeyMapping, EveryRowOfBothTablesFromSdlKeys) {
  struct Row {
    SDL_Keycode sdl;
    std::uint32_t code;
    std::uint32_t plain;
    std::uint32_t shifted;
  };
  std::vector<Row> rows = {
      {SDLK_SPACE, 32, 32, 32},       {SDLK_QUOTE, 222, 39, 34},      {SDLK_COMMA, 188, 44, 60},
      {SDLK_MINUS, 189, 45, 95},      {SDLK_PERIOD, 190, 46, 62},     {SDLK_SLASH, 191, 47, 63},
      {SDLK_0, 48, '0', ')'},         {SDLK_1, 49, '1', '!'},         {SDLK_2, 50, '2', '@'},
      {SDLK_3, 51, '3', '#'},         {SDLK_4, 52, '4', '$'},         {SDLK_5, 53, '5', '%'},
      {SDLK_6, 54, '6', '^'},         {SDLK_7, 55, '7', '&'},         {SDLK_8, 56, '8', '*'},
      {SDLK_9, 57, '9', '('},         {SDLK_SEMICOLON, 186, 59, 58},  {SDLK_EQUALS, 187, 61, 43},
      {SDLK_LEFTBRACKET, 219, 0, 0},  {SDLK_BACKSLASH, 220, 0, 0},    {SDLK_RIGHTBRACKET, 221, 0, 0},
      {SDLK_BACKQUOTE, 192, 0, 0},    {SDLK_BACKSPACE, 8, 8, 8},      {SDLK_TAB, 9, 9, 9},
      {SDLK_RETURN, 13, 13, 13},      {SDLK_KP_ENTER, 13, 13, 13},    {SDLK_PAUSE, 19, 0, 0},
      {SDLK_ESCAPE, 27, 27, 27},      {SDLK_HOME, 36, 0, 0},          {SDLK_LEFT, 37, 0, 0},
      {SDLK_UP, 38, 0, 0},            {SDLK_RIGHT, 39, 0, 0},         {SDLK_DOWN, 40, 0, 0},
      {SDLK_PAGEUP, 33, 0, 0},        {SDLK_PAGEDOWN, 34, 0, 0},      {SDLK_END, 35, 0, 0},
      {SDLK_INSERT, 45, 0, 0},        {SDLK_KP_MULTIPLY, 106, 0, 0},  {SDLK_KP_PLUS, 107, 0, 0},
      {SDLK_KP_MINUS, 109, 0, 0},     {SDLK_KP_PERIOD, 110, 0, 0},    {SDLK_KP_DIVIDE, 111, 0, 0},
      {SDLK_KP_0, 96, '0', '0'},      {SDLK_KP_1, 97, '1', '1'},      {SDLK_KP_2, 98, '2', '2'},
      {SDLK_KP_3, 99, '3', '3'},      {SDLK_KP_4, 100, '4', '4'},     {SDLK_KP_5, 101, '5', '5'},
      {SDLK_KP_6, 102, '6', '6'},     {SDLK_KP_7, 103, '7', '7'},     {SDLK_KP_8, 104, '8', '8'},
      {SDLK_KP_9, 105, '9', '9'},     {SDLK_F1, 112, 0, 0},           {SDLK_F2, 113, 0, 0},
      {SDLK_F3, 114, 0, 0},           {SDLK_F4, 115, 0, 0},           {SDLK_F5, 116, 0, 0},
      {SDLK_F6, 117, 0, 0},           {SDLK_F7, 118, 0, 0},           {SDLK_F8, 119, 0, 0},
      {SDLK_F9, 120, 0, 0},           {SDLK_F10, 121, 0, 0},          {SDLK_F11, 122, 0, 0},
      {SDLK_F12, 123, 0, 0},          {SDLK_LSHIFT, 16, 0, 0},        {SDLK_RSHIFT, 16, 0, 0},
      {SDLK_LCTRL, 17, 0, 0},         {SDLK_RCTRL, 17, 0, 0},         {SDLK_CAPSLOCK, 20, 0, 0},
      {SDLK_LALT, 18, 0, 0},          {SDLK_RALT, 18, 0, 0},          {SDLK_DELETE, 46, 0, 0},
  };
  // Letters: keyCode the upper-case letter, the character lower case, upper case with shift.
  for (int i = 0; i < 26; ++i) {
    const auto upper = static_cast<std::uint32_t>('A' + i);
    rows.push_back({SDLK_a + i, upper, upper + 32, upper});
  }
  for (const Row& row : rows) {
    for (const bool shift : {false, true}) {
      Window w;
      const std::uint16_t keysym = platform::keysym_of_sdl_key(row.sdl);
      const ShellModifiers mods{static_cast<std::uint8_t>(shift), 0, 0, 0};
      const std::uint32_t character = shift ? row.shifted : row.plain;
      std::vector<InputEvent> want;
      if (shift) want.push_back(modifiers(0, 0, 1));
      // F11 goes down as the full-screen toggle; its release is a plain key.
      if (row.sdl != SDLK_F11) {
        w.window.on_key_down(keysym, mods, false);
        want.push_back(key(true, row.code, character));
      }
      w.window.on_key_up(keysym, mods);
      want.push_back(key(false, row.code, character));
      EXPECT_EQ(w.posted(), want) << SDL_GetKeyName(row.sdl) << (shift ? " with shift" : "");
    }
  }
  for (const SDL_Keycode none : {SDLK_PRINTSCREEN, SDLK_F13, SDLK_KP_EQUALS, SDLK_MENU, SDLK_SCROLLLOCK}) {
    Window w;
    w.window.on_key_down(platform::keysym_of_sdl_key(none), {}, false);
    EXPECT_TRUE(w.posted().empty()) << SDL_GetKeyName(none);
  }
}

TEST(KeyMapping, ModifiersToggleAndRepeats) {
  const auto sym = platform::keysym_of_sdl_key;
  const ShellModifiers none{}, shift{1, 0, 0, 0}, ctrl{0, 1, 0, 0}, alt{0, 0, 1, 0};
  {
    Window w;  // shift+2
    w.window.on_key_down(sym(SDLK_2), shift, false);
    EXPECT_EQ(w.posted(), (std::vector{modifiers(0, 0, 1), key(true, 50, 64)}));
  }
  {
    Window w;  // shift alone: SDL has set the modifier before the key's own event
    w.window.on_key_down(sym(SDLK_LSHIFT), shift, false);
    EXPECT_EQ(w.posted(), (std::vector{modifiers(0, 0, 1), key(true, 16, 0)}));
  }
  {
    Window w;  // the toggle keys post nothing else, not even the alt that is held
    w.window.on_key_down(sym(SDLK_F11), none, false);
    w.window.on_key_down(sym(SDLK_RETURN), alt, false);
    w.window.on_key_down(sym(SDLK_KP_ENTER), alt, false);  // not Return: a key with alt
    EXPECT_EQ(w.posted(), (std::vector{toggle(), toggle(), modifiers(0, 1, 0), key(true, 13, 13)}));
  }
  {
    Window w;  // a key without a keyCode still tells a modifier change, once
    w.window.on_key_down(sym(SDLK_PRINTSCREEN), ctrl, false);
    w.window.on_key_down(sym(SDLK_PRINTSCREEN), ctrl, false);
    w.window.on_key_up(sym(SDLK_PRINTSCREEN), none);
    EXPECT_EQ(w.posted(), (std::vector{modifiers(1, 0, 0), modifiers(0, 0, 0)}));
  }
  {
    Window w;  // a repeat is a press again
    w.window.on_key_down(sym(SDLK_a), none, false);
    w.window.on_key_down(sym(SDLK_a), none, true);
    w.window.on_key_up(sym(SDLK_a), none);
    EXPECT_EQ(w.posted(), (std::vector{key(true, 65, 97), key(true, 65, 97), key(false, 65, 97)}));
  }
}

TEST(PointerInput, ButtonsWheelAndLeave) {
  using platform::kShellLeft, platform::kShellMiddle, platform::kShellRight, platform::kShellOtherButton;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  Window w;
  w.window.on_mouse_wheel(0, 1);  // no pointer position yet
  w.window.on_mouse_down(kShellRight, 10, 20);
  w.window.on_mouse_up(kShellMiddle, 11, 21);
  w.window.on_mouse_down(kShellOtherButton, 12, 22);
  w.window.on_mouse_up(kShellLeft, -5, 700);  // a drag past the edge
  w.window.on_mouse_move(100, 50);
  w.window.on_mouse_wheel(0, 0);
  w.window.on_mouse_wheel(4, 0);
  w.window.on_mouse_wheel(0, kNaN);
  w.window.on_mouse_wheel(0, -1);
  w.window.on_mouse_wheel(0, 1e30f);
  w.window.on_mouse_wheel(0, 0.01f);
  w.window.on_mouse_leave();
  w.window.on_mouse_wheel(0, 1);  // the pointer is gone
  EXPECT_EQ(w.posted(), (std::vector{
                            pointer(flash::kInputButtonDown, 1, 10, 20),
                            pointer(flash::kInputButtonUp, 2, 11, 21),
                            pointer(flash::kInputButtonDown, 0, 12, 22),
                            pointer(flash::kInputButtonUp, 0, -5, 700),
                            pointer(flash::kInputPointerMove, 0, 100, 50),
                            pointer(flash::kInputWheel, 0, 100, 50, -3),
                            pointer(flash::kInputWheel, 0, 100, 50, 3),
                            pointer(flash::kInputWheel, 0, 100, 50, 3),
                            leave(),
                        }));
}

TEST(PointerInput, TouchIsTheLeftButtonAndFocusIsPassedOn) {
  Window w;
  w.window.on_touch(platform::TouchPhase::Started, 7, 10, 20);
  w.window.on_touch(platform::TouchPhase::Moved, 7, -40, 30);  // outside the window
  w.window.on_touch(platform::TouchPhase::Ended, 7, 50, 60);
  w.window.on_deactivated();
  w.window.on_activated();
  InputEvent off, on;
  off.kind = on.kind = kInputFocus;
  on.flag = 1;
  EXPECT_EQ(w.posted(), (std::vector{pointer(flash::kInputButtonDown, 0, 10, 20),
                                     pointer(flash::kInputPointerMove, 0, -40, 30),
                                     pointer(flash::kInputButtonUp, 0, 50, 60), off, on}));
}

TEST(PointerInput, TheStageSizeComesFromTheGameThread) {
  Window w;
  w.window.stage_size.reset();
  w.window.surface_size = {1632, 918};
  w.window.on_mouse_down(platform::kShellLeft, 1, 1);  // not posted before the game has started
  {
    std::lock_guard lock(w.link->state_lock);
    w.link->stage_size = {1088, 612};
  }
  w.window.on_update();
  w.window.on_mouse_down(platform::kShellLeft, 816, 459);
  EXPECT_EQ(w.posted(), (std::vector{pointer(flash::kInputButtonDown, 0, 544, 306)}));
}

TEST(WindowRequests, FullScreenFollowsTheGameAndKeepsTheWindowedSize) {
  Window w;
  w.window.on_resize(900, 500);
  {
    std::lock_guard lock(w.link->state_lock);
    w.link->full_screen = true;
  }
  w.window.on_update();
  w.window.on_update();
  w.window.on_resize(1920, 1200);
  EXPECT_TRUE(w.window.full_screen);
  EXPECT_EQ(w.window.surface_size, (ClientSize{1920, 1200}));
  EXPECT_EQ(w.window.windowed_size, (ClientSize{900, 500}));
  {
    std::lock_guard lock(w.link->state_lock);
    w.link->full_screen = false;
  }
  w.window.on_update();
  EXPECT_EQ(w.shell.full_screen_calls, (std::vector<bool>{true, false}));
  // Leaving asks for the windowed size again.
  EXPECT_EQ(w.shell.client_sizes, (std::vector<ClientSize>{{900, 500}}));
}

TEST(WindowRequests, StageSizeRequestsSetTheClientSize) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double w, h, scale;
    bool full_screen;
    std::vector<ClientSize> want;
  };
  const Case cases[] = {
      {800, 600, 1.0, false, {{800, 600}}},
      {10, 99999, 1.0, false, {{64, 16384}}},
      {800, 600, 1.5, false, {{1200, 900}}},
      // 64.5 * 1.5 = 96.75 rounds to 97; 100.5 rounds half away from zero to 101.
      {64.5, 100.5, 1.5, false, {{97, 151}}},
      {100.5, 100.5, 1.0, false, {{101, 101}}},
      {kInf, -kInf, 1.0, false, {{16384, 64}}},
      {kNaN, 600, 1.0, false, {}},
      {800, kNaN, 1.0, false, {}},
      {800, 600, 1.0, true, {}},
  };
  for (const Case& c : cases) {
    Window w;
    w.shell.scale = c.scale;
    w.window.full_screen = c.full_screen;
    {
      std::lock_guard lock(w.link->state_lock);
      w.link->full_screen = c.full_screen;
      w.link->stage_size_request = {c.w, c.h};
    }
    w.window.on_update();
    w.window.on_update();  // a request is taken once
    EXPECT_EQ(w.shell.client_sizes, c.want) << c.w << "x" << c.h << " at " << c.scale;
  }
}

}  // namespace
}  // namespace orv::window
