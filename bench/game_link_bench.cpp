// The GameLink's hand-overs between the window and game threads. Ratios: a round trip through
// two links against a bare wait-on-address ping-pong (target at most 1.3x); storing and taking a
// 1632 x 918 picture against copying its bytes (target at most 0.01x: it is a move).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/wait.h"
#include "runtime/window/game_link.h"

namespace {

using orv::window::GameLink;

// One link serves each direction: the game thread echoes whatever arrives on to_game into
// to_window, and the timed loop has one ping under way at a time.
void BM_GameLinkRoundTrip(benchmark::State& state) {
  GameLink to_game, to_window;
  std::atomic<bool> stop{false};
  std::thread game([&] {
    while (!stop.load(std::memory_order_acquire)) {
      // The 50 ms limit lets the thread look at stop again even when no input comes.
      orv::window::wait_for_input(to_game, 0.05);
      for (const orv::flash::InputEvent& e : orv::window::take_input(to_game)) {
        orv::window::post_input_event(to_window, e);
      }
    }
  });
  const orv::flash::InputEvent ping = orv::window::resize_event(1, 1);
  for (auto _ : state) {
    orv::window::post_input_event(to_game, ping);
    // A wait can end by its time limit with nothing posted, so only a non-empty take ends the
    // round.
    for (;;) {
      orv::window::wait_for_input(to_window, 0.05);
      if (!orv::window::take_input(to_window).empty()) break;
    }
  }
  stop.store(true, std::memory_order_release);
  // Wakes the game thread at once, so that join needn't sit out the rest of its wait.
  orv::window::post_input_event(to_game, ping);
  game.join();
}
BENCHMARK(BM_GameLinkRoundTrip)->UseRealTime();

void BM_WaitOnAddressPingPong(benchmark::State& state) {
  std::atomic<std::uint32_t> ping{0}, pong{0};
  std::atomic<bool> stop{false};
  std::thread game([&] {
    std::uint32_t seen = 0;
    while (!stop.load(std::memory_order_acquire)) {
      orv::platform::wait_on_address_for(ping, seen, std::chrono::milliseconds(50));
      const std::uint32_t now = ping.load(std::memory_order_acquire);
      // The wait also returns on a timeout; answering then would put pong ahead of ping.
      if (now == seen) continue;
      seen = now;
      pong.fetch_add(1, std::memory_order_release);
      orv::platform::wake_by_address_one(pong);
    }
  });
  // The last pong value seen. Each round raises pong by one, and the counters are compared only
  // for equality, so wrapping does no harm.
  std::uint32_t answered = 0;
  for (auto _ : state) {
    ping.fetch_add(1, std::memory_order_release);
    orv::platform::wake_by_address_one(ping);
    while (pong.load(std::memory_order_acquire) == answered) orv::platform::wait_on_address(pong, answered);
    answered = pong.load(std::memory_order_acquire);
  }
  stop.store(true, std::memory_order_release);
  // Stop alone wouldn't end a wait on ping. Changing the value also covers a thread just about to
  // sleep, since ping then differs from its seen.
  ping.fetch_add(1, std::memory_order_release);
  orv::platform::wake_by_address_one(ping);
  game.join();
}
BENCHMARK(BM_WaitOnAddressPingPong)->UseRealTime();

constexpr std::uint32_t kWidth = 1632, kHeight = 918;

void BM_CpuPictureHandOver(benchmark::State& state) {
  GameLink link;
  orv::window::CpuPicture picture{orv::render::Picture(std::size_t{kWidth} * kHeight, 0xFF336699u), kWidth,
                                  kHeight};
  for (auto _ : state) {
    {
      // The inner block releases the lock before the second half takes it again, giving two
      // separate acquisitions as in a real hand-over.
      std::lock_guard lock(link.state_lock);
      link.cpu_picture = std::move(picture);
    }
    std::lock_guard lock(link.state_lock);
    picture = std::move(*link.cpu_picture);
    // Moving out of the optional leaves it engaged with an emptied picture; reset makes the slot
    // vacant again.
    link.cpu_picture.reset();
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}
BENCHMARK(BM_CpuPictureHandOver);

void BM_CpuPictureCopy(benchmark::State& state) {
  const std::vector<std::uint32_t> from(std::size_t{kWidth} * kHeight, 0xFF336699u);
  std::vector<std::uint32_t> to(from.size());
  for (auto _ : state) {
    // Copies 1632 * 918 * 4 = 5,992,704 bytes, the cost that the move in BM_CpuPictureHandOver
    // avoids.
    std::memcpy(to.data(), from.data(), from.size() * sizeof(std::uint32_t));
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_CpuPictureCopy);

}  // namespace
