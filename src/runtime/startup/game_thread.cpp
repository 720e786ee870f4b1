#include "runtime/startup/game_thread.h"

#include <utility>

#include "platform/stack_guard.h"

namespace orv::startup {

std::expected<int, platform::ThreadError> run_on_game_thread(std::function<int()> body) {
  int result = 0;
  auto thread = platform::start_thread("game", kGameThreadStack, [&] {
    (void)platform::report_stack_overflow("error: the game's code ran out of stack (a recursion too deep)\n");
    result = body();
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->join();
  return result;
}

}  // namespace orv::startup
