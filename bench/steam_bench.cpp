#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/dynlib.h"
#include "runtime/steam/client_calls.h"
#include "runtime/steam/connection.h"
#include "runtime/steam/pump.h"

#ifdef ORV_FAKE_STEAM_WHOLE

namespace {

using namespace orv::steam;

// The fake client library's callback exports, loaded once; without a settings file it keeps no
// log, so a poll with nothing waiting is its bare cost.
struct FakeExports {
  BGetCallbackFn get_callback = nullptr;
  FreeLastCallbackFn free_last_callback = nullptr;
};

const FakeExports& fake_exports() {
  static const FakeExports exports = [] {
    ::unsetenv("FAKE_STEAM_CONFIG");
    FakeExports e;
    const auto library = orv::platform::open_library(ORV_FAKE_STEAM_WHOLE);
    if (!library) {
      std::fprintf(stderr, "cannot load the fake client: %s\n", library.error().c_str());
      std::abort();
    }
    e.get_callback = reinterpret_cast<BGetCallbackFn>(orv::platform::find_symbol(*library, "Steam_BGetCallback"));
    e.free_last_callback =
        reinterpret_cast<FreeLastCallbackFn>(orv::platform::find_symbol(*library, "Steam_FreeLastCallback"));
    return e;
  }();
  return exports;
}

// Ready, no callback waiting, nothing queued, the diagnostics done: what every frame pays.
void BM_PumpSteamReady(benchmark::State& state) {
  reset_steam_connection();
  SteamConnection& c = steam_connection();
  c.get_callback = fake_exports().get_callback;
  c.free_last_callback = fake_exports().free_last_callback;
  c.pipe = 1;
  c.state = SteamState::kReady;
  c.diagnostics_done = true;
  for (auto _ : state) pump_steam();
  reset_steam_connection();
}
BENCHMARK(BM_PumpSteamReady);

// The one poll the pump has to make, called by hand.
void BM_PollByHand(benchmark::State& state) {
  BGetCallbackFn get_callback = fake_exports().get_callback;
  benchmark::DoNotOptimize(get_callback);
  for (auto _ : state) {
    CallbackMessage message{};
    std::uint64_t call = 0;
    benchmark::DoNotOptimize(get_callback(1, &message, &call));
  }
}
BENCHMARK(BM_PollByHand);

// Not connected: the pump returns at once.
void BM_PumpSteamOff(benchmark::State& state) {
  reset_steam_connection();
  for (auto _ : state) pump_steam();
}
BENCHMARK(BM_PumpSteamOff);

void empty_function() { benchmark::ClobberMemory(); }

void BM_EmptyCallThroughPointer(benchmark::State& state) {
  void (*fn)() = &empty_function;
  benchmark::DoNotOptimize(fn);
  for (auto _ : state) fn();
}
BENCHMARK(BM_EmptyCallThroughPointer);

}  // namespace

#endif
