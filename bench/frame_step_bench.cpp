// One frame step over a booted-like Player: an empty stage, and a stage of sprites that each
// listen for enterFrame (the broadcast and the native listener calls dominate).
#include <benchmark/benchmark.h>

#include "fresh_player.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/events.h"
#include "runtime/flash/frame_step.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace {

using namespace orv;

orv::abi::NativeResult count_frame(orv::abi::Value, const orv::abi::Value*, std::uint64_t) { return {0, orv::abi::kUndefined}; }

void BM_FrameStep(benchmark::State& state) {
  bench::fresh_player();
  flash::Player& p = flash::player();
  const orv::abi::Value listener = builtins::new_native_function("onFrame", count_frame);
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    object::AsObject* s = flash::new_display_object(flash::flash_classes().sprite);
    flash::display_node_of(s).parent = p.stage;
    flash::display_node_of(p.stage).children.push_back(s);
    flash::add_event_listener(s, p.atoms.enter_frame, listener, false, 0);
  }
  for (auto _ : state) benchmark::DoNotOptimize(flash::run_frame());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  memory::finish_sweep(true);
  flash::reset_player();
}
BENCHMARK(BM_FrameStep)->Arg(0)->Arg(100);

}  // namespace
