/*
 * Starts threads through start_thread and checks their names, stack sizes, failure reporting and
 * ownership. The thread bodies write into locals of the test, so each test joins the thread, or
 * spins on an atomic flag when it is detached, before those locals go away.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace orv::platform {
namespace {

TEST(Threads, NameIsVisibleAndCutToSystemLimit) {
  struct Case {
    std::string requested;
    std::string seen;
  };
  // Linux keeps 15 characters of a thread name plus the terminator, so the long name ends at
  // "a-thread-name-l".
  const Case cases[] = {
      {"render-0", "render-0"},
      {"gc-sweep", "gc-sweep"},
      {"a-thread-name-longer-than-fifteen", "a-thread-name-l"},
  };
  for (const Case& c : cases) {
    std::string seen;
    auto thread = start_thread(c.requested, 0, [&] { seen = current_thread_name(); });
    ASSERT_TRUE(thread.has_value()) << thread.error().message;
    // The join also makes the plain string written by the thread readable here without a lock.
    thread->join();
    EXPECT_EQ(seen, c.seen) << c.requested;
  }
}

TEST(Threads, StackSizeIsAtLeastTheRequest) {
  // One byte is below the system minimum and 1 MiB + 1 is no multiple of the page size, so both
  // need raising to be accepted.
  for (std::size_t requested : {std::size_t{1}, std::size_t{(1u << 20) + 1}, std::size_t{8u << 20}}) {
    std::size_t actual = 0;
    auto thread = start_thread("stack", requested, [&] {
      pthread_attr_t attr;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &actual);
        pthread_attr_destroy(&attr);
      }
    });
    ASSERT_TRUE(thread.has_value()) << thread.error().message;
    thread->join();
    EXPECT_GE(actual, requested);
  }
}

TEST(Threads, ImpossibleStackGivesAnErrorNotACrash) {
  bool ran = false;
  // 2^62 bytes can't be mapped, so creation fails and the body must not run.
  auto thread = start_thread("huge", std::size_t{1} << 62, [&] { ran = true; });
  ASSERT_FALSE(thread.has_value());
  EXPECT_NE(thread.error().code, 0);
  EXPECT_FALSE(thread.error().message.empty());
  EXPECT_FALSE(ran);
}

TEST(Threads, OwnerJoinsOnDestructionAndMoveKeepsOwnership) {
  std::atomic<bool> done{false};
  {
    auto started = start_thread("joiner", 0, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done.store(true);
    });
    ASSERT_TRUE(started.has_value());
    Thread owner = std::move(*started);
    EXPECT_FALSE(started->joinable());
    EXPECT_TRUE(owner.joinable());
  }
  // The 20 ms sleep makes it likely that the flag is still false when the owner's scope ends; a
  // true flag shows that the destructor waited.
  EXPECT_TRUE(done.load());
}

TEST(Threads, DetachedThreadRunsToTheEnd) {
  std::atomic<bool> done{false};
  auto thread = start_thread("detached", 0, [&] { done.store(true); });
  ASSERT_TRUE(thread.has_value());
  thread->detach();
  EXPECT_FALSE(thread->joinable());
  while (!done.load()) yield_thread();
}

}  // namespace
}  // namespace orv::platform
