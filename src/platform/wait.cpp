/*
 * Lets threads sleep on a 32-bit atomic and be woken through the Linux futex call, whose private
 * operations reach only threads of this process.
 */
#include "platform/wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace orv::platform {

// The kernel reads the atomic as a plain 32-bit word, so it must have that size and no hidden
// lock.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

namespace {

std::uint32_t* word_address(const std::atomic<std::uint32_t>& word) noexcept {
  return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&word));
}

long futex(std::uint32_t* addr, int op, std::uint32_t value, const timespec* timeout) noexcept {
  return syscall(SYS_futex, addr, op, value, timeout, nullptr, 0);
}

}  // namespace

void wait_on_address(const std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept {
  if (word.load(std::memory_order_acquire) != expected) return;
  // The kernel compares the word again before sleeping, so a change made after the load above ends
  // the call at once.
  futex(word_address(word), FUTEX_WAIT_PRIVATE, expected, nullptr);
}

bool wait_on_address_for(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                         std::chrono::nanoseconds timeout) noexcept {
  if (word.load(std::memory_order_acquire) != expected) return true;
  // A negative timeout becomes 0; 1.5 s splits into tv_sec 1 and tv_nsec 500000000.
  const auto ns = timeout.count() < 0 ? 0 : timeout.count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (futex(word_address(word), FUTEX_WAIT_PRIVATE, expected, &ts) == 0) return true;
  // A signal or an already changed word also ends the call with an error, and both count as woken.
  return errno != ETIMEDOUT;
}

void wake_by_address_one(std::atomic<std::uint32_t>& word) noexcept {
  futex(word_address(word), FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void wake_by_address_all(std::atomic<std::uint32_t>& word) noexcept {
  futex(word_address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

}  // namespace orv::platform
