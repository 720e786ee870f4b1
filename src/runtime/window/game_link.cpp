/*
 * Carries input to the game thread and reports that thread's end, with two counters as wake
 * signals. A waiter checks the guarded state and reads the counter under one lock, then sleeps
 * only while the counter keeps that value. Posters change the state before the counter, so a
 * change after the check ends the sleep.
 */
#include "runtime/window/game_link.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/console.h"
#include "platform/wait.h"

namespace orv::window {

flash::InputEvent resize_event(std::int32_t width, std::int32_t height) {
  flash::InputEvent e;
  e.kind = kInputResize;
  e.code = width;
  e.a = static_cast<std::uint32_t>(height);
  return e;
}

void post_input_event(GameLink& link, const flash::InputEvent& e) {
  {
    std::lock_guard lock(link.input_lock);
    link.input_queue.push_back(e);
  }
  link.input_wake.fetch_add(1, std::memory_order_release);
  platform::wake_by_address_one(link.input_wake);
}

std::vector<flash::InputEvent> take_input(GameLink& link) {
  std::lock_guard lock(link.input_lock);
  // Leaves an empty queue behind, so the caller can work through the events without holding the
  // lock.
  return std::exchange(link.input_queue, {});
}

void wait_for_input(GameLink& link, double seconds, const std::function<void()>& between) {
  std::uint32_t seen = 0;
  {
    std::lock_guard lock(link.input_lock);
    if (!link.input_queue.empty()) return;
    seen = link.input_wake.load(std::memory_order_acquire);
  }
  if (between) between();
  // The negated test also sends NaN back without sleeping.
  if (!(seconds > 0)) return;
  // The cap keeps an infinite or huge wait within the integer cast; 0.0004 s rounds up to 1 ms.
  const double ms = std::ceil(std::min(seconds, 3600.0) * 1000.0);
  (void)platform::wait_on_address_for(link.input_wake, seen,
                                      std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

void finish_game_thread(GameLink& link, std::int32_t code) {
  {
    std::lock_guard lock(link.state_lock);
    link.done = 1;
    link.exit_code = code;
    link.done_wake.fetch_add(1, std::memory_order_release);
  }
  platform::wake_by_address_all(link.done_wake);
}

std::int32_t stop_game_thread(GameLink& link, std::chrono::milliseconds deadline) {
  {
    std::lock_guard lock(link.state_lock);
    // Checked before the timeout flag, so a game that ends after a timed-out stop still gives its
    // own code.
    if (link.done == 1) return link.exit_code;
  }
  if (link.stop_timed_out.load(std::memory_order_acquire)) return 0;
  flash::InputEvent quit;
  quit.kind = kInputQuit;
  post_input_event(link, quit);

  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    std::uint32_t seen = 0;
    {
      std::lock_guard lock(link.state_lock);
      if (link.done == 1) return link.exit_code;
      seen = link.done_wake.load(std::memory_order_acquire);
    }
    // Recomputed on each pass, so early wakes cannot extend the deadline.
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) break;
    // Rounded up because 0.3 ms left would otherwise become a zero wait and spin this loop.
    const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left);
    (void)platform::wait_on_address_for(link.done_wake, seen, left_ms);
  }
  // Two callers may time out together; only one of them says so.
  if (!link.stop_timed_out.exchange(true, std::memory_order_acq_rel)) {
    platform::write_stderr("the game did not stop in time\n");
  }
  return 0;
}

}  // namespace orv::window
