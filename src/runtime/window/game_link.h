#pragma once

// The one record the window thread and the game thread share in a windowed run: input posted
// by the window, the newest frame, cursor, display state and stage size the game wants, and the
// game thread's end. Locks are taken one at a time and briefly; frames are last-value-wins.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/flash/input_event.h"
#include "runtime/render/picture.h"

namespace orv::window {

using flash::kInputDisplayTime;
using flash::kInputFocus;
using flash::kInputQuit;
using flash::kInputResize;
using flash::kInputToggleFullScreen;

flash::InputEvent resize_event(std::int32_t width, std::int32_t height);
inline std::int32_t resize_height(const flash::InputEvent& e) { return static_cast<std::int32_t>(e.a); }

// A CPU-drawn frame: premultiplied 0xAARRGGBB, row-major, for a surface of width x height.
struct CpuPicture {
  render::Picture pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct CursorImage {
  std::vector<std::uint32_t> pixels;
  float hot_x = 0;
  float hot_y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class CursorKind : std::uint8_t { Arrow = 0, Hand = 2, IBeam = 5, Hidden = 12, Custom = 14 };

struct GameLink {
  explicit GameLink(bool full_screen_at_start = false) : full_screen(full_screen_at_start) {}

  std::mutex state_lock;  // guards the fields down to cursor_kind
  std::optional<std::pair<double, double>> stage_size_request;
  // The game file's stage size, for the window's pointer mapping; set once the game is booted.
  std::optional<std::pair<double, double>> stage_size;
  std::optional<CpuPicture> cpu_picture;
  std::optional<CursorImage> cursor_image;
  std::uint32_t done = 0;
  std::int32_t exit_code = 0;
  bool full_screen = false;
  CursorKind cursor_kind = CursorKind::Arrow;

  std::mutex input_lock;  // guards input_queue
  std::vector<flash::InputEvent> input_queue;

  std::atomic<std::uint32_t> input_wake{0};
  std::atomic<std::uint32_t> done_wake{0};
  // A stop has timed out once; later stops answer at once.
  std::atomic<bool> stop_timed_out{false};
};

inline constexpr std::chrono::milliseconds kStopDeadline{5000};

// Appends E to the input queue and wakes the game thread; any thread.
void post_input_event(GameLink& link, const flash::InputEvent& e);

// Moves the whole input queue out, oldest first.
std::vector<flash::InputEvent> take_input(GameLink& link);

// Sleeps until an event is posted or SECONDS have passed (rounded up to whole milliseconds);
// returns at once when the queue holds events. A post between the check and the sleep is not
// lost. BETWEEN, when set, runs in that gap (tests race a post there).
void wait_for_input(GameLink& link, double seconds, const std::function<void()>& between = {});

// The game thread's end: done, its exit code, and every waiter woken.
void finish_game_thread(GameLink& link, std::int32_t code);

// The game thread's exit code: at once when it is done, else after posting Quit and waiting up
// to DEADLINE; 0 with "the game did not stop in time" when it did not finish. After one stop has
// timed out, later calls answer 0 at once without posting or printing.
std::int32_t stop_game_thread(GameLink& link, std::chrono::milliseconds deadline = kStopDeadline);

}  // namespace orv::window
