/*
 * Tests a clock that reads either the system time or the processor's time-stamp counter and turns
 * tick differences into milliseconds. Some tests hold a source against a known sleep or against
 * the other source; the rest check negative intervals, order between threads and the redoing of a
 * calibration after the generation advances. Counter tests that need a real counter skip
 * themselves where uses_tsc() is false. One test pins its thread, because calibrations are kept
 * per processor slot.
 */
#include "runtime/window/clock.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace orv::window {
namespace {

using Source = ProgramClock::Source;

TEST(ProgramClock, SystemModeCountsNanoseconds) {
  ProgramClock clock(Source::System);
  EXPECT_FALSE(clock.uses_tsc());
  EXPECT_EQ(clock.ticks_per_us(), 1000.0);
  const std::uint64_t a = clock.now_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint64_t b = clock.now_ticks();
  // sleep_for waits at least the 20 ms asked, hence the firm lower bound; the upper one of 2 s
  // only leaves room for a busy machine.
  EXPECT_GE(b - a, 20'000'000u);
  EXPECT_LT(b - a, 2'000'000'000u);
  EXPECT_NEAR(clock.ticks_to_ms(static_cast<std::int64_t>(b - a)), (b - a) / 1e6, 1e-9);
}

TEST(ProgramClock, CounterModeAgreesWithTheSystemClock) {
  ProgramClock counter(Source::Counter);
  if (!counter.uses_tsc()) GTEST_SKIP() << "no measurable time-stamp counter";
  ProgramClock system(Source::System);
  EXPECT_GT(counter.ticks_per_us(), 1.0);
  // A preemption between the paired readings can skew one attempt; one good one is enough.
  double worst_error = 0;
  bool agreed = false;
  for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
    // Both pairs read the counter first, so the delay between the two readings falls on both ends
    // and mostly cancels.
    const std::uint64_t c0 = counter.now_ticks(), s0 = system.now_ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint64_t c1 = counter.now_ticks(), s1 = system.now_ticks();
    const double counter_ms = counter.ticks_to_ms(static_cast<std::int64_t>(c1 - c0));
    const double system_ms = system.ticks_to_ms(static_cast<std::int64_t>(s1 - s0));
    worst_error = std::abs(counter_ms - system_ms);
    // For a measured 30 ms the allowed difference is 0.5 + 0.02 * 30 = 1.1 ms.
    agreed = worst_error < 0.5 + 0.02 * system_ms;
  }
  EXPECT_TRUE(agreed) << "last difference " << worst_error << " ms";
}

TEST(ProgramClock, NegativeIntervalsAreZero) {
  for (Source source : {Source::System, Source::Counter}) {
    ProgramClock clock(source);
    const auto a = static_cast<std::int64_t>(clock.now_ticks());
    const auto b = static_cast<std::int64_t>(clock.now_ticks());
    // The extra 1 keeps the interval negative even when both readings gave the same tick.
    EXPECT_EQ(clock.ticks_to_ms(a - b - 1), 0.0);
    EXPECT_GE(clock.ticks_to_ms(b - a), 0.0);
  }
}

TEST(ProgramClock, EachProcessorCalibratesOncePerGeneration) {
  ProgramClock clock(Source::Counter);
  if (!clock.uses_tsc()) GTEST_SKIP() << "no measurable time-stamp counter";
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int cpu = -1;
  for (int i = 0; i < CPU_SETSIZE && cpu < 0; ++i) {
    if (CPU_ISSET(i, &saved)) cpu = i;
  }
  ASSERT_GE(cpu, 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

  const auto slot = static_cast<std::uint32_t>(cpu);
  EXPECT_EQ(clock.slot_generation(slot), 0u);  // never read on this processor
  clock.now_ticks();
  EXPECT_EQ(clock.slot_generation(slot), clock.clock_generation());
  clock.advance_clock_generation();
  EXPECT_NE(clock.slot_generation(slot), clock.clock_generation());  // stale until read
  const std::uint64_t a = clock.now_ticks();
  EXPECT_EQ(clock.slot_generation(slot), clock.clock_generation());
  const std::uint64_t b = clock.now_ticks();
  EXPECT_GE(b, a);  // same processor, same offset

  // Threads inherit the mask, so leaving it narrowed would hold the next test's eight threads on
  // one processor.
  sched_setaffinity(0, sizeof saved, &saved);
}

TEST(ProgramClock, MillisecondsNeverGoBackwardsAcrossThreads) {
  for (Source source : {Source::Counter, Source::System}) {
    ProgramClock clock(source);
    std::atomic<double> latest{0.0};
    std::atomic<int> backwards{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 20000; ++i) {
          // Read before the clock: a reading below a value already published means time went
          // backwards between threads.
          const double before = latest.load();
          const double now = clock.now_ms();
          if (now < before) backwards.fetch_add(1);
          double seen = latest.load();
          while (seen < now && !latest.compare_exchange_weak(seen, now)) {
          }
          // Thread 0 does this at i = 0, 5000, 10000 and 15000, so calibrations go stale while the
          // other threads are reading.
          if (t == 0 && i % 5000 == 0) clock.advance_clock_generation();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(backwards.load(), 0);
  }
}

TEST(ProgramClock, ProcessClockAdvancesItsGeneration) {
  const std::uint32_t g = clock_generation();
  advance_clock_generation();
  EXPECT_EQ(clock_generation(), g + 1);
  EXPECT_GE(now_ms(), 0.0);
}

}  // namespace
}  // namespace orv::window
