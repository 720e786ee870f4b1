#include "platform/stack_guard.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <csignal>

#include "platform/threads.h"

namespace orv::platform {
namespace {

volatile int g_limit = 1 << 30;

// Not a tail call: every level keeps a frame, far deeper than the thread's stack.
int recurse(int n) {
  volatile char frame[256];
  frame[0] = static_cast<char>(n);
  if (n >= g_limit) return frame[0];
  return recurse(n + 1) + frame[0];
}

void on_thread(void (*body)()) {
  auto thread = start_thread("guarded", 1 << 20, body);
  ASSERT_TRUE(thread.has_value());
  thread->join();
}

TEST(StackGuardDeathTest, OverflowEndsWithTheMessageAndExitOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(on_thread([] {
                if (!report_stack_overflow("error: too deep\n")) std::_Exit(3);
                (void)recurse(0);
              }),
              testing::ExitedWithCode(1), "error: too deep");
}

TEST(StackGuardDeathTest, OtherFaultsKeepTheirSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(on_thread([] {
                if (!report_stack_overflow("error: too deep\n")) std::_Exit(3);
                // Fresh mappings tend to land just below the newest thread stack.
                void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (page == MAP_FAILED) std::_Exit(4);
                *static_cast<volatile int*>(page) = 1;
              }),
              testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
}  // namespace orv::platform
