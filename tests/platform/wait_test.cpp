/*
 * Exercises waiting on a 32-bit word until it changes, with and without a timeout, and waking one
 * or all of its waiters. A waiter passes the value it last saw and sleeps while the word still
 * holds it. A thread that changes the word stores first and wakes second, so a released waiter
 * finds the new value.
 */
#include "platform/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace orv::platform {
namespace {

using namespace std::chrono_literals;

TEST(WaitOnAddress, ReturnsAtOnceWhenTheWordDiffers) {
  std::atomic<std::uint32_t> word{1};
  wait_on_address(word, 0);
  // True means the word differed, and the 10 s are not spent.
  EXPECT_TRUE(wait_on_address_for(word, 0, 10s));
}

TEST(WaitOnAddress, TimedWaitRunsOutWhileTheWordIsUnchanged) {
  std::atomic<std::uint32_t> word{7};
  EXPECT_FALSE(wait_on_address_for(word, 7, 2ms));
  // A negative timeout counts as already run out.
  EXPECT_FALSE(wait_on_address_for(word, 7, -5ms));
}

// Returning from the wait is no proof of a change, so the word is loaded again each time round.
void wait_until_nonzero(const std::atomic<std::uint32_t>& word) {
  while (word.load() == 0) wait_on_address(word, 0);
}

TEST(WaitOnAddress, WakeAllReleasesEveryWaiter) {
  std::atomic<std::uint32_t> word{0};
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      wait_until_nonzero(word);
      woken.fetch_add(1);
    });
  }
  std::this_thread::sleep_for(5ms);  // let some of them sleep on the word
  // Waiters that have not gone to sleep yet see the 1 and skip the wait, so either timing ends in
  // a join.
  word.store(1);
  wake_by_address_all(word);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(WaitOnAddress, WakeOneReleasesAWaiter) {
  std::atomic<std::uint32_t> word{0};
  std::thread waiter([&] { wait_until_nonzero(word); });
  std::this_thread::sleep_for(5ms);
  word.store(1);
  wake_by_address_one(word);
  waiter.join();
}

TEST(WaitOnAddress, TimedWaitSeesAChangeFromAnotherThread) {
  std::atomic<std::uint32_t> word{0};
  std::thread setter([&] {
    std::this_thread::sleep_for(2ms);
    word.store(1);
    wake_by_address_all(word);
  });
  while (word.load() == 0) wait_on_address_for(word, 0, 1s);
  setter.join();
  EXPECT_EQ(word.load(), 1u);
}

}  // namespace
}  // namespace orv::platform
