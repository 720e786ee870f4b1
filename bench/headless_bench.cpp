// The headless driver's own cost per frame (clock, timing, switches), around a frame step that
// does nothing; the end-of-run collection and report are included once per run.
#include <benchmark/benchmark.h>

#include <string_view>

#include "runtime/startup/headless.h"

namespace {

using namespace orv;

void BM_HeadlessDriverPerFrame(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  startup::HeadlessGame game;
  game.run_frame = [] { return false; };
  game.frame_rate = [] { return 30.0; };
  game.exit_code = [] { return 0; };
  game.write_err = [](std::string_view) {};
  game.write_out = [](std::string_view) {};
  for (auto _ : state) benchmark::DoNotOptimize(startup::run_headless(frames, game, {}));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_HeadlessDriverPerFrame)->Arg(10000);

}  // namespace
