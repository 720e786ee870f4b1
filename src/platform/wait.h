#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Wait-on-address over a 32-bit word: a thread sleeps while the word holds a value and is
// woken by another thread that changed it. Wake-ups may be spurious; callers re-check.
namespace orv::platform {

// Sleeps while `word` equals `expected`. Returns at once when it differs.
void wait_on_address(const std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept;

// As wait_on_address, for at most `timeout`. Returns false when the time ran out.
bool wait_on_address_for(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                         std::chrono::nanoseconds timeout) noexcept;

void wake_by_address_one(std::atomic<std::uint32_t>& word) noexcept;
void wake_by_address_all(std::atomic<std::uint32_t>& word) noexcept;

}  // namespace orv::platform
