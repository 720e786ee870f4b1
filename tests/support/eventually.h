#pragma once

// Waits, in 1 ms sleeps, until a condition holds or a generous deadline passes; true when it held.

#include <chrono>
#include <thread>

namespace orv::test {

template <class Done>
bool eventually(Done done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace orv::test
