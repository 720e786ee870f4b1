// Frame pacing on the real clock. BM_LimiterJitter: 300 limited updates at max_fps 120, the p99
// of |interval - P| against a plain absolute-sleep loop at the same period (target at most 0.5x,
// and at most 2% of P). BM_RenderPlacement: the game loop with a render that busy-waits 4 ms
// while a thread posts DisplayTime at an exact 60 Hz cadence; the p95 of |render end - the
// refresh it was aimed at| over 600 renders as a share of the refresh interval (target at most
// 0.15).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/window_shell.h"
#include "runtime/startup/input_script_slot.h"
#include "runtime/window/frame_limiter.h"
#include "runtime/window/game_loop.h"
#include "runtime/window/quiet_loop_host.h"

namespace {

using namespace orv;

double percentile(std::vector<double> v, double f) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(f * static_cast<double>(v.size() - 1))];
}

constexpr int kUpdates = 300;
constexpr double kLimitPeriod = 1.0 / 120;

void BM_LimiterJitter(benchmark::State& state) {
  double limited_p99 = 0, plain_p99 = 0, limited_p50 = 0, plain_p50 = 0;
  for (auto _ : state) {
    window::PaceClock& clock = window::monotonic_pace_clock();
    std::vector<double> limited, plain;
    double pace_target = clock.now();
    double last = pace_target;
    for (int i = 0; i < kUpdates; ++i) {
      const window::LimiterDecision d = window::limiter_step(pace_target, clock.now(), 120, false);
      pace_target = d.pace_target;
      if (d.wait_until) window::wait_until(clock, *d.wait_until);
      const double t = clock.now();
      if (i > 0) limited.push_back(std::abs(t - last - kLimitPeriod));
      last = t;
    }
    double next = platform::monotonic_seconds();
    last = next;
    for (int i = 0; i < kUpdates; ++i) {
      next += kLimitPeriod;
      platform::sleep_until_monotonic(next);
      const double t = platform::monotonic_seconds();
      if (i > 0) plain.push_back(std::abs(t - last - kLimitPeriod));
      last = t;
    }
    limited_p50 = percentile(limited, 0.5);
    plain_p50 = percentile(plain, 0.5);
    limited_p99 = percentile(limited, 0.99);
    plain_p99 = percentile(plain, 0.99);
  }
  state.counters["limited_p99_us"] = limited_p99 * 1e6;
  state.counters["plain_p99_us"] = plain_p99 * 1e6;
  // The medians show the spin's gain where a loaded machine's preemptions set the p99.
  state.counters["limited_p50_us"] = limited_p50 * 1e6;
  state.counters["plain_p50_us"] = plain_p50 * 1e6;
  state.counters["ratio"] = plain_p99 > 0 ? limited_p99 / plain_p99 : 0;
  state.counters["share_of_P"] = limited_p99 / kLimitPeriod;
}
BENCHMARK(BM_LimiterJitter)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr double kRefresh = 1.0 / 60;
constexpr int kRenders = 600;

// A game of 30 frames/s whose render busy-waits 4 ms and always reports movement.
struct PlacementHost final : test::QuietLoopHost {
  double cadence_start = 0;
  std::vector<double> misses;
  window::GameLink* link = nullptr;
  bool quit_posted = false;

  double now() override { return platform::system_time_seconds(); }
  void wait_for_input(window::GameLink& l, double seconds) override { window::wait_for_input(l, seconds); }
  void wait_until(double t) override { window::wait_until(window::system_pace_clock(), t); }
  bool run_frame() override { return false; }
  render::Picture render(std::int32_t w, std::int32_t h) override {
    const double start = now();
    // The refresh the loop aims at once its render lead has settled near 4 ms.
    const double aimed = cadence_start + std::max(std::ceil((start + 0.004 - cadence_start) / kRefresh), 1.0) * kRefresh;
    while (now() < start + 0.004) platform::cpu_pause();
    misses.push_back(std::abs(now() - aimed));
    if (misses.size() >= kRenders && !quit_posted) {
      quit_posted = true;
      flash::InputEvent quit;
      quit.kind = window::kInputQuit;
      window::post_input_event(*link, quit);
    }
    return render::Picture(static_cast<std::size_t>(w) * h);
  }
  double frame_rate() override { return 30; }
  std::int32_t exit_code() override { return 0; }
  std::pair<double, double> stage_size() override { return {16, 16}; }
  bool frame_interpolated() override { return true; }
};

void BM_RenderPlacement(benchmark::State& state) {
  double p95 = 0;
  for (auto _ : state) {
    startup::pending_input_script().fill({});
    auto link = std::make_shared<window::GameLink>();
    window::GameLoopState loop;
    loop.link = link;
    loop.interpolate = true;
    PlacementHost host;
    host.link = link.get();
    // The cadence is on the system clock; the thread sleeps on the monotonic one to each point.
    const double mono0 = platform::monotonic_seconds() + 0.05;
    host.cadence_start = platform::system_time_seconds() + 0.05;
    loop.display.last_display_time = host.cadence_start;
    std::atomic<bool> stop{false};
    std::thread screen([&] {
      for (int k = 1; !stop.load(std::memory_order_acquire); ++k) {
        platform::sleep_until_monotonic(mono0 + k * kRefresh);
        {
          std::lock_guard lock(link->state_lock);
          link->cpu_picture.reset();
        }
        flash::InputEvent e;
        e.kind = window::kInputDisplayTime;
        e.a = std::bit_cast<std::uint64_t>(host.cadence_start + k * kRefresh);
        window::post_input_event(*link, e);
      }
    });
    window::post_input_event(*link, window::resize_event(16, 16));
    window::game_loop(loop, host);
    stop.store(true, std::memory_order_release);
    screen.join();
    // The first renders come before the lead has settled.
    host.misses.erase(host.misses.begin(), host.misses.begin() + 20);
    p95 = percentile(host.misses, 0.95);
  }
  state.counters["p95_ms"] = p95 * 1e3;
  state.counters["share_of_interval"] = p95 / kRefresh;
}
BENCHMARK(BM_RenderPlacement)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
