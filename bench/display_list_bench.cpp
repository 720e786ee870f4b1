// The display list and events a frame runs through: an enterFrame broadcast to 1000 listening
// sprites, adding and removing a child of an on-stage container when nobody listens, and a
// bubbling dispatch to an object 32 levels deep.

#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/builtins/installer.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/strings.h"

namespace {

using orv::abi::NativeResult;
using orv::abi::Value;
using orv::flash::AsObject;

void start_once() {
  static const bool started = [] {
    orv::builtins::install_builtins();
    orv::flash::install_player_hooks();
    if (!orv::flash::player_present()) orv::flash::start_player(orv::flash::PlayerSetup{});
    return true;
  }();
  (void)started;
}

AsObject* sprite() { return orv::flash::new_display_object(orv::flash::flash_classes().sprite); }

// Does nothing, so the timings show the cost of reaching a listener and not of its work.
NativeResult no_op(Value, const Value*, std::uint64_t) { return {0, orv::abi::kUndefined}; }

// Events are fresh objects by rule; the collection that a frame would run keeps memory flat.
void collect_every(benchmark::State& state, std::int64_t& count, std::int64_t period) {
  // The caller keeps the count across iterations; with period 64, calls 1 to 63 return here and
  // call 64 collects. Pausing the timer has a cost of its own, so cheap loops should use a long
  // period.
  if (++count % period != 0) return;
  state.PauseTiming();
  (void)orv::memory::collect();
  state.ResumeTiming();
}

void BM_BroadcastEnterFrame(benchmark::State& state) {
  start_once();
  orv::flash::Player& p = orv::flash::player();
  // The library may run this function several times while it settles on an iteration count.
  // Without the clear, each run would add another 1000 listeners to those already registered.
  p.broadcast_registry.clear();
  const Value fn = orv::builtins::new_native_function("noop", &no_op);
  orv::object::AsString* type = p.atoms.enter_frame;
  // The sprites are never put on the stage; the broadcast finds them through the registry.
  for (int i = 0; i < 1000; ++i) orv::flash::add_event_listener(sprite(), type, fn, false, 0);
  std::int64_t n = 0;
  for (auto _ : state) {
    orv::flash::broadcast_event(type);
    collect_every(state, n, 64);
  }
  // Counts deliveries, so the reported rate is per listener and not per broadcast.
  state.SetItemsProcessed(state.iterations() * 1000);
  // Leaves no listeners behind for later benchmarks that broadcast on the same player.
  p.broadcast_registry.clear();
}
BENCHMARK(BM_BroadcastEnterFrame);

void BM_AddRemoveChildWithoutListeners(benchmark::State& state) {
  start_once();
  AsObject* parent = sprite();
  orv::flash::add_child_checked(orv::flash::player().stage, parent, 0);
  for (int i = 0; i < 20; ++i) orv::flash::add_child_checked(parent, sprite(), 0);
  AsObject* child = sprite();
  for (auto _ : state) {
    // Position 10 falls in the middle of the 20 siblings. The removal below brings the list back
    // to 20, so each pass starts from the same state.
    orv::flash::add_child_checked(parent, child, 10);
    orv::flash::remove_child_core(parent, child);
  }
  // Takes the container off the shared stage, which would otherwise gain one on every run.
  orv::flash::remove_child_core(orv::flash::player().stage, parent);
}
BENCHMARK(BM_AddRemoveChildWithoutListeners);

void BM_BubblingDispatchDepth32(benchmark::State& state) {
  start_once();
  AsObject* top = sprite();
  AsObject* target = top;
  for (int i = 0; i < 32; ++i) {
    AsObject* next = sprite();
    orv::flash::add_child_checked(target, next, 0);
    target = next;
  }
  // The chain is joined to the stage only once it is complete, target being 32 levels below top.
  orv::flash::add_child_checked(orv::flash::player().stage, top, 0);
  orv::object::AsString* type = orv::object::intern_str("bench");
  // Only top listens, so the event has to bubble all the way up from target before anything
  // handles it.
  orv::flash::add_event_listener(top, type, orv::builtins::new_native_function("noop", &no_op), false, 0);
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto [event, data] = orv::flash::new_event(orv::flash::flash_classes().event, type, true);
    benchmark::DoNotOptimize(orv::flash::dispatch_event(target, orv::object::object_value(event)));
    // One event object is made per pass, so a collection every 4096 passes is enough here, against
    // every 64 broadcasts above.
    collect_every(state, n, 4096);
  }
  orv::flash::remove_child_core(orv::flash::player().stage, top);
}
BENCHMARK(BM_BubblingDispatchDepth32);

}  // namespace
