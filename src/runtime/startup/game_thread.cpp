/*
 * Runs a callable on a thread with the enlarged stack, after asking for stack overflow reports
 * from inside that thread. One function hands the running thread back, the other waits for it.
 */
#include "runtime/startup/game_thread.h"

#include <utility>

#include "platform/stack_guard.h"

namespace orv::startup {

std::expected<platform::Thread, platform::ThreadError> start_game_thread(std::function<void()> body) {
  return platform::start_thread("game", kGameThreadStack, [body = std::move(body)] {
    (void)platform::report_stack_overflow("error: the game's code ran out of stack (a recursion too deep)\n");
    body();
  });
}

std::expected<int, platform::ThreadError> run_on_game_thread(std::function<int()> body) {
  int result = 0;
  // The lambda borrows body and result by reference, which holds because the thread is joined
  // before this function returns.
  auto thread = start_game_thread([&] { result = body(); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->join();
  return result;
}

}  // namespace orv::startup
