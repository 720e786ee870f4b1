/*
 * Replaces the player's frame hooks with recorders and checks which steps one frame runs and in
 * what order. Hooks and stage listeners append to one shared list, so hook calls and frame events
 * show up as a single sequence. The fixture resets the player, the list, the busy flag and the
 * idle count before it installs the recorders. Other tests change the busy flag or the heap's byte
 * count, run frames, and look at the idle count or at what the sweep freed.
 */
#include "runtime/flash/frame_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/events.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/heap.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::flash {
namespace {

std::vector<std::string>& steps() {
  static std::vector<std::string> v;
  return v;
}
bool& pixel_jobs_pending() {
  static bool busy = false;
  return busy;
}

// The name is a template argument, so each step gets its own argument-free function that fits the
// hook's signature. A string literal can't be a template argument, hence the named arrays below.
template <const char* Name>
void record() {
  steps().emplace_back(Name);
}
constexpr char kAge[] = "age";
constexpr char kUpkeep[] = "upkeep";
constexpr char kGiveBack[] = "give-back";
constexpr char kParallel[] = "parallel";
constexpr char kMana[] = "mana";
constexpr char kLimbs[] = "limbs";
constexpr char kPanel[] = "panel";
constexpr char kPixelOps[] = "pixel-ops";
constexpr char kSounds[] = "sounds";
constexpr char kSteam[] = "steam";

bool busy() {
  steps().emplace_back("busy");
  return pixel_jobs_pending();
}

void deliver(std::span<const InputEvent> events) {
  steps().push_back("input " + std::to_string(events.size()));
  // Posted while delivering: waits for the next frame.
  player().input_queue.push_back(pointer_event(kInputPointerMove, 0, 1, 2));
}

template <const char* Type>
abi::NativeResult listener(abi::Value, const abi::Value*, std::uint64_t) {
  steps().emplace_back(Type);
  return {0, abi::kUndefined};
}
constexpr char kEnterFrame[] = "enterFrame";
constexpr char kFrameConstructed[] = "frameConstructed";
constexpr char kExitFrame[] = "exitFrame";

class FrameStep : public builtins::testing::BuiltinsTest {
 protected:
  // The recorders go in last, so they win over anything the setup calls stored in the same fields.
  void SetUp() override {
    BuiltinsTest::SetUp();
    reset_player();
    install_player_hooks();
    start_player({});
    steps().clear();
    pixel_jobs_pending() = false;
    reset_idle_frame_count();
    FrameHooks& h = frame_hooks();
    h.age_filter_cache = record<kAge>;
    h.pixel_work_upkeep = record<kUpkeep>;
    h.pixel_work_busy = busy;
    h.start_give_back = record<kGiveBack>;
    h.deliver_input = deliver;
    h.parallel_frame_end = record<kParallel>;
    h.mana_bar_repeat = record<kMana>;
    h.flush_limb_batch = record<kLimbs>;
    h.options_panel_step = record<kPanel>;
    h.flush_pixel_ops = record<kPixelOps>;
    h.complete_sounds = record<kSounds>;
    h.pump_steam = record<kSteam>;
  }
  // The hooks are emptied first, so nothing that runs during the teardown can reach a recorder.
  void TearDown() override {
    frame_hooks() = {};
    memory::finish_sweep(true);
    reset_player();
    BuiltinsTest::TearDown();
  }
  template <const char* Type>
  void listen_on_stage() {
    // ASSERT_TRUE returns from this helper alone; the calling test goes on after a failure.
    ASSERT_TRUE(add_event_listener(player().stage, object::intern_str(Type),
                                   builtins::new_native_function(Type, listener<Type>), false, 0));
  }
};

TEST_F(FrameStep, StepsRunInOrderAroundTheFrameEvents) {
  // Registered in another order than they are sent.
  listen_on_stage<kExitFrame>();
  listen_on_stage<kFrameConstructed>();
  listen_on_stage<kEnterFrame>();
  player().input_queue.push_back(pointer_event(kInputButtonDown, kLeftButton, 5, 5));
  player().input_queue.push_back(pointer_event(kInputButtonUp, kLeftButton, 5, 5));
  const std::uint32_t frames_before = frame_counter().load();

  EXPECT_FALSE(run_frame());
  // "give-back" is missing because one idle frame is far short of the run of sixty that triggers
  // it.
  const std::vector<std::string> want = {"age",  "upkeep", "busy",  "input 2",   "enterFrame", "frameConstructed",
                                         "exitFrame", "parallel", "mana", "limbs", "panel", "pixel-ops",
                                         "sounds", "steam"};
  EXPECT_EQ(steps(), want);
  EXPECT_EQ(frame_counter().load(), frames_before + 1);
  // The event posted during delivery is delivered by the next step, alone.
  ASSERT_EQ(player().input_queue.size(), 1u);
  steps().clear();
  EXPECT_FALSE(run_frame());
  ASSERT_GE(steps().size(), 4u);
  EXPECT_EQ(steps()[3], "input 1");
  // Without input nothing is delivered.
  player().input_queue.clear();
  steps().clear();
  EXPECT_FALSE(run_frame());
  // Index 3 follows age, upkeep and busy. With no input step, enterFrame moves up into that place.
  EXPECT_EQ(steps()[3], "enterFrame");
}

TEST_F(FrameStep, ReturnsTheExitRequestAfterTheWholeStep) {
  player().exit_requested = 1;
  player().exit_code = 3;
  EXPECT_TRUE(run_frame());
  EXPECT_EQ(steps().back(), "steam");
}

TEST_F(FrameStep, UnsetHooksDoNothing) {
  frame_hooks() = {};
  player().input_queue.push_back(pointer_event(kInputPointerMove, 0, 1, 1));
  EXPECT_FALSE(run_frame());
  // The queue is emptied even with no hook to receive the event, and an unset busy hook counts as
  // not busy, so the frame is idle.
  EXPECT_TRUE(player().input_queue.empty());
  EXPECT_EQ(idle_frame_count(), 1u);
}

TEST_F(FrameStep, GiveBackOncePerRunOfSixtyIdleFrames) {
  const auto give_backs = [] { return std::count(steps().begin(), steps().end(), "give-back"); };
  for (int i = 0; i < 59; ++i) run_frame();
  EXPECT_EQ(give_backs(), 0);
  run_frame();
  EXPECT_EQ(give_backs(), 1);
  EXPECT_EQ(idle_frame_count(), kGiveBackIdleFrames);
  // This makes 130 idle frames in a row. A give-back repeated at every sixtieth frame would have
  // fired again at 120.
  for (int i = 0; i < 70; ++i) run_frame();
  EXPECT_EQ(give_backs(), 1);
  // A busy frame starts the count again.
  pixel_jobs_pending() = true;
  run_frame();
  EXPECT_EQ(idle_frame_count(), 0u);
  pixel_jobs_pending() = false;
  for (int i = 0; i < 60; ++i) run_frame();
  EXPECT_EQ(give_backs(), 2);
}

TEST_F(FrameStep, CollectsOnlyWhenACollectionIsDue) {
  // Garbage from the setup is swept first, so the zero below speaks for this test's frame alone.
  memory::finish_sweep(true);
  AsClass* cls = builtins::testing::class_named("Object");
  for (int i = 0; i < 1000; ++i) object::new_object(cls, {}, object::ObjectKind::kPlain);
  run_frame();
  EXPECT_EQ(memory::finish_sweep(true).objects_freed, 0u);
  // Setting the byte count to the threshold makes a collection due without allocating that much.
  object::heap().alloc_bytes = memory::kCollectThreshold;
  run_frame();
  // At least, not exactly, 1000: other unreachable objects may be freed in the same sweep.
  EXPECT_GE(memory::finish_sweep(true).objects_freed, 1000u);
  // The Player's stage survives.
  EXPECT_NE(display_node_of_object(player().stage), nullptr);
}

}  // namespace
}  // namespace orv::flash
