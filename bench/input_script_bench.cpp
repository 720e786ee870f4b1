// Applying a long input script over as many frames: each frame should cost its own steps only,
// not a pass over the whole script.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "runtime/startup/input_script.h"
#include "runtime/startup/input_script_cursor.h"

namespace {

using namespace orv;

// One move step per frame, listed in reverse frame order.
startup::InputScript reversed_script(std::uint32_t frames) {
  std::string text;
  for (std::uint32_t k = frames; k-- > 0;) text += std::to_string(k) + ":move 1 2;";
  return startup::parse_input_script(text).value();
}

void BM_InputScriptCursorRun(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  const startup::InputScript script = reversed_script(frames);
  std::uint64_t events = 0;
  startup::InputStepHandlers handlers;
  handlers.post_event = [&](const flash::InputEvent&) { ++events; };
  for (auto _ : state) {
    startup::InputScriptCursor cursor(script);
    for (std::uint32_t k = 0; k < frames; ++k) cursor.apply(k, handlers);
  }
  benchmark::DoNotOptimize(events);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_InputScriptCursorRun)->Arg(1000)->Arg(100000);

}  // namespace
