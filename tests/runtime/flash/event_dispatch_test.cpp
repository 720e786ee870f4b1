/*
 * Checks how events reach listeners: the walk through capture, target and bubble phases along the
 * display parents, broadcasts to registered objects, and the native methods that scripts call.
 * Most tests attach recorder functions to a chain of three sprites, dispatch an event, and compare
 * the log of label, phase and current target with the expected sequence. Others look at the
 * Player's own bookkeeping, namely its broadcast registry and listener counts. Errors thrown by
 * listeners either stay pending for the caller of dispatch_event or are reported on stderr,
 * depending on who dispatched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "player_fixture.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/event_natives.h"
#include "runtime/object/error_kind.h"
#include "runtime/object/props.h"

namespace orv::flash::testing {
namespace {

using builtins::testing::call;
using builtins::testing::gives_text;
using builtins::testing::str;
using builtins::testing::throws_error;
using object::ErrorKind;

// A native signals a throw in two parts, the pending exception and the special return value, so
// both are set here. After a plain dispatch_event the exception is still pending and the test has
// to take it.
NativeResult threw_boom() {
  object::throw_error(ErrorKind::kError, "boom");
  return object::native_threw();
}

// Holds the three-sprite chain and the log that the recorders write to.
class EventDispatchTest : public PlayerTest {
 protected:
  // a > b > c, all off the stage.
  void SetUp() override {
    PlayerTest::SetUp();
    a_ = sprite();
    b_ = sprite();
    c_ = sprite();
    ASSERT_TRUE(add_child_checked(a_, b_, 0));
    ASSERT_TRUE(add_child_checked(b_, c_, 0));
    names_ = {{a_, "a"}, {b_, "b"}, {c_, "c"}};
    // A test may call SetUp again on the same fixture object, so entries from its previous round
    // have to go.
    log_.clear();
  }

  // An object without a registered name gives "?", which keeps an unexpected target visible in a
  // failed log comparison instead of passing for null.
  std::string name_of(Value v) const {
    if (!abi::is_object(v)) return "null";
    const auto it = names_.find(object::as_object(v));
    return it == names_.end() ? "?" : it->second;
  }

  // A listener recording "label:phase:currentTarget", then doing `then`.
  Value recorder(std::size_t id, std::string label, std::function<NativeResult(Value)> then = nullptr) {
    // The id picks a function slot, and function(id) gives the same function value later, which is
    // how tests remove or re-register a recorder. The label and the follow-up are copied into the
    // lambda because it runs after recorder has returned.
    return listener(id, [this, label, then](Value event) {
      const EventData* e = event_data_of(event);
      // Phase 1 is capture, 2 is at the target and 3 is bubbling. The fields are read during the
      // call, since current_target changes as the event moves on.
      log_.push_back(label + ":" + std::to_string(e->event_phase) + ":" + name_of(e->current_target));
      return then ? then(event) : NativeResult{0, abi::kUndefined};
    });
  }

  // The assertion also covers duplicates: adding the same listener again still reports success. On
  // failure it leaves only this helper, not the calling test.
  void listen(AsObject* o, std::string_view type, Value fn, bool capture, std::int32_t priority = 0) {
    ASSERT_TRUE(add_event_listener(o, atom(type), fn, capture, priority));
  }

  // Tests need a new event for each dispatch when they care about identity, because one that was
  // already dispatched is sent on as a clone.
  Value fresh_event(std::string_view type, bool bubbles) {
    return value(new_event(flash_classes().event, type, bubbles).first);
  }

  AsObject* a_ = nullptr;
  AsObject* b_ = nullptr;
  AsObject* c_ = nullptr;
  // Keyed by address, so SetUp replaces the whole map whenever it makes new sprites.
  std::map<const AsObject*, std::string> names_;
  std::vector<std::string> log_;
};

enum class Action { kNone, kStop, kStopImmediate, kThrow };

// Each row runs the same seven listeners on a fresh chain and lets at most one of them act.
TEST_F(EventDispatchTest, PhasesOverThreeLevels) {
  struct Row {
    const char* name;
    bool bubbles;
    const char* acting;  // label of the listener that acts
    Action action;
    std::vector<std::string> expected;
    DispatchResult result;
  };
  const std::vector<Row> rows = {
      {"plain", true, "", Action::kNone,
       {"a-cap:1:a", "b-cap1:1:b", "b-cap2:1:b", "c:2:c", "b-bub:3:b", "a-bub:3:a"}, DispatchResult::kDispatched},
      {"non-bubbling", false, "", Action::kNone, {"a-cap:1:a", "b-cap1:1:b", "b-cap2:1:b", "c:2:c"},
       DispatchResult::kDispatched},
      // The remaining listeners of the object that stopped still run.
      {"stopPropagation in capture", true, "b-cap1", Action::kStop, {"a-cap:1:a", "b-cap1:1:b", "b-cap2:1:b"},
       DispatchResult::kDispatched},
      {"stopPropagation at target", true, "c", Action::kStop, {"a-cap:1:a", "b-cap1:1:b", "b-cap2:1:b", "c:2:c"},
       DispatchResult::kDispatched},
      {"stopImmediatePropagation", true, "b-cap1", Action::kStopImmediate, {"a-cap:1:a", "b-cap1:1:b"},
       DispatchResult::kDispatched},
      {"throwing listener", true, "b-cap1", Action::kThrow, {"a-cap:1:a", "b-cap1:1:b"}, DispatchResult::kThrew},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first row uses the chain from the framework's own SetUp. Later rows rebuild it, or the
    // listeners of the row before would still be attached. The address comparison works because
    // the loop variable is a reference into the vector.
    if (&row != &rows.front()) {
      TearDown();
      SetUp();
    }
    // Gives an empty function for every label but the acting one, so those recorders only log. The
    // row is captured by reference, which is fine because it outlives the dispatch.
    auto act = [&row](std::string label) -> std::function<NativeResult(Value)> {
      if (label != row.acting) return nullptr;
      return [&row](Value event) -> NativeResult {
        EventData* e = event_data_of(event);
        switch (row.action) {
          case Action::kStop:
            e->stop_propagation = true;
            break;
          case Action::kStopImmediate:
            // One flag ends the walk after the current object, the other also skips that object's
            // remaining listeners. With b-cap1 acting, b-cap2 runs after a plain stop but not
            // after an immediate one.
            e->stop_propagation = e->stop_immediate = true;
            break;
          case Action::kThrow:
            return threw_boom();
          case Action::kNone:
            break;
        }
        return {0, abi::kUndefined};
      };
    };
    listen(a_, "ping", recorder(0, "a-cap", act("a-cap")), true);
    listen(b_, "ping", recorder(1, "b-cap1", act("b-cap1")), true);
    listen(b_, "ping", recorder(2, "b-cap2", act("b-cap2")), true);
    listen(c_, "ping", recorder(3, "c", act("c")), false);
    listen(c_, "ping", recorder(4, "c-cap-never"), true);  // capture listeners of the target are skipped
    listen(b_, "ping", recorder(5, "b-bub"), false);
    listen(a_, "ping", recorder(6, "a-bub"), false);

    const Value event = fresh_event("ping", row.bubbles);
    EXPECT_EQ(dispatch_event(c_, event), row.result);
    EXPECT_EQ(log_, row.expected);
    const EventData* e = event_data_of(event);
    // The target is c even when the walk ended in the capture phase before reaching it.
    EXPECT_EQ(name_of(e->target), "c");
    if (row.result == DispatchResult::kThrew) {
      EXPECT_TRUE(object::exception_pending());
      EXPECT_EQ(name_of(e->current_target), "b");  // not reset after a throw
      // Clears the pending exception so that it does not leak into whatever runs next.
      object::take_exception();
    } else {
      EXPECT_EQ(name_of(e->current_target), "null");
    }
  }
}

// Higher priority runs first, and equal priorities keep the order in which they were added. If the
// second add of zero_a had taken effect with priority 9, "0a" would come before "5".
TEST_F(EventDispatchTest, ListenerOrderAndDuplicates) {
  const Value zero_a = recorder(0, "0a");
  const Value five = recorder(1, "5");
  const Value zero_b = recorder(2, "0b");
  listen(c_, "ping", zero_a, false, 0);
  listen(c_, "ping", five, false, 5);
  listen(c_, "ping", zero_b, false, 0);
  listen(c_, "ping", zero_a, false, 9);  // a duplicate keeps its first priority
  listen(c_, "ping", zero_a, true, 0);   // the other phase is a separate entry
  // Five adds leave four entries, because the one with priority 9 matched an existing entry.
  EXPECT_EQ(dispatcher_data_of_object(c_)->listeners.size(), 4u);
  // zero_a is logged once although it has two entries, since its capture entry does not run at the
  // target.
  dispatch_event(c_, fresh_event("ping", false));
  EXPECT_EQ(log_, (std::vector<std::string>{"5:2:c", "0a:2:c", "0b:2:c"}));
}

// Additions and removals behave differently within a running dispatch: the removed listener is
// skipped at once, while the added one first runs in the following dispatch.
TEST_F(EventDispatchTest, ChangesDuringDispatchApplyToTheNextOne) {
  const Value late = recorder(2, "late");
  const Value removed = recorder(1, "removed");
  // The second dispatch repeats both changes without effect: the removed listener is already gone
  // and the late one is a duplicate.
  listen(c_, "ping", recorder(0, "first", [&](Value) {
           remove_event_listener(c_, atom("ping"), removed, false);
           add_event_listener(c_, atom("ping"), late, false, 0);
           return NativeResult{0, abi::kUndefined};
         }),
         false);
  listen(c_, "ping", removed, false);
  dispatch_event(c_, fresh_event("ping", false));
  EXPECT_EQ(log_, (std::vector<std::string>{"first:2:c"}));
  log_.clear();
  dispatch_event(c_, fresh_event("ping", false));
  EXPECT_EQ(log_, (std::vector<std::string>{"first:2:c", "late:2:c"}));
}

TEST_F(EventDispatchTest, RedispatchSendsAClone) {
  std::vector<Value> seen;
  listen(a_, "ping", listener(0, [&](Value e) {
           seen.push_back(e);
           return NativeResult{0, abi::kUndefined};
         }),
         false);
  // The same function slot as the listener on a_, so both dispatches end up in seen.
  listen(b_, "ping", function(0), false);
  const Value event = fresh_event("ping", false);
  dispatch_event(a_, event);
  // The event already has a target from the first dispatch, so b_ receives a copy. The original
  // keeps a_ as its target, and the copy keeps the type.
  dispatch_event(b_, event);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], event);
  EXPECT_NE(seen[1], event);
  EXPECT_EQ(event_data_of(event)->target, value(a_));
  EXPECT_EQ(event_data_of(seen[1])->target, value(b_));
  EXPECT_EQ(event_data_of(seen[1])->type, atom("ping"));
}

// Broadcasts go to each registered object directly, at phase 2, and one object's error does not
// stop the rest.
TEST_F(EventDispatchTest, BroadcastRegistryAndTiming) {
  Player& p = player();
  AsObject* late = sprite();
  names_[late] = "late";
  // The first object throws; the others still get the event. The second registers `late`.
  listen(a_, "enterFrame", recorder(0, "a", [](Value) { return threw_boom(); }), false);
  listen(b_, "enterFrame", recorder(1, "b", [&](Value) {
           // function(2) gets its recording behaviour from the recorder(2, "late") call further
           // down, which must come before the broadcast.
           add_event_listener(late, atom("enterFrame"), function(2), false, 0);
           return NativeResult{0, abi::kUndefined};
         }),
         false);
  recorder(2, "late");
  listen(b_, "exitFrame", recorder(3, "b-exit"), false);  // b is listed once for both types
  EXPECT_EQ(p.broadcast_registry, (std::vector<AsObject*>{a_, b_}));

  // A dispatcher outside the display list accepts the listener but does not enter the registry.
  AsObject* plain = object::as_object(builtins::testing::construct("flash.events::EventDispatcher").value);
  ASSERT_TRUE(add_event_listener(plain, atom("enterFrame"), function(4), false, 0));
  EXPECT_EQ(p.broadcast_registry.size(), 2u);  // not a display object

  ::testing::internal::CaptureStderr();
  broadcast_event("enterFrame");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[game] uncaught error in enterFrame: Error: boom\n");
  EXPECT_FALSE(object::exception_pending());
  // late joined the registry while the broadcast was running, so it is not reached until the next
  // one.
  EXPECT_EQ(log_, (std::vector<std::string>{"a:2:a", "b:2:b"}));
  log_.clear();
  ::testing::internal::CaptureStderr();
  // a_ throws again here. The capture only keeps its message out of the test output, and b_ adding
  // late once more changes nothing.
  broadcast_event("enterFrame");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log_, (std::vector<std::string>{"a:2:a", "b:2:b", "late:2:late"}));

  // An object leaves the registry with its last broadcast listener of either type, and the order
  // of the others is kept.
  remove_event_listener(b_, atom("enterFrame"), function(1), false);
  EXPECT_EQ(p.broadcast_registry, (std::vector<AsObject*>{a_, b_, late}));  // still has exitFrame
  remove_event_listener(b_, atom("exitFrame"), function(3), false);
  EXPECT_EQ(p.broadcast_registry, (std::vector<AsObject*>{a_, late}));
}

// The count is kept per event type, across objects and both phases: two listeners on a_ and one
// capture listener on b_ make 3.
TEST_F(EventDispatchTest, ListenerCountsFollowAddsAndRemoves) {
  Player& p = player();
  listen(a_, "ping", function(0), false);
  listen(a_, "ping", function(1), false);
  listen(b_, "ping", function(0), true);
  EXPECT_EQ(p.listener_counts[atom("ping")], 3u);
  remove_event_listener(a_, atom("ping"), function(0), false);
  remove_event_listener(a_, atom("ping"), function(1), false);
  // If this removal lowered the count as well, the check below would find 0 although b_ still
  // listens.
  remove_event_listener(a_, atom("ping"), function(1), false);  // nothing left to remove
  EXPECT_EQ(p.listener_counts[atom("ping")], 1u);
  remove_event_listener(b_, atom("ping"), function(0), true);
  EXPECT_EQ(p.listener_counts[atom("ping")], 0u);
}

// A listener added while there is no Player is not counted, so removing it later must not subtract
// from the new Player's count. Otherwise b_'s own listener would be counted as 0.
TEST_F(EventDispatchTest, ListenersFromBeforeThePlayerLeaveTheCountsAlone) {
  reset_player();  // the boot runs the entry script before it makes the Player
  AsObject* early = sprite();
  listen(early, "added", function(0), false);
  start_player(PlayerSetup{});
  listen(b_, "added", recorder(1, "b"), false);
  remove_event_listener(early, atom("added"), function(0), false);
  EXPECT_EQ(player().listener_counts[atom("added")], 1u);
  // "added" is dispatched at the new child and bubbles, so b_ hears it in phase 3.
  ASSERT_TRUE(add_child_checked(b_, sprite(), 0));
  EXPECT_EQ(log_, (std::vector<std::string>{"b:3:b"}));
}

// Attaching a_ to the stage sends addedToStage to every object in the subtree, parents first. a_'s
// capture listener does not run for a_ itself, but it runs for b_ and again for c_. The error from
// b_ is printed and c_ still gets its event.
TEST_F(EventDispatchTest, SubtreeNotificationReportsAndGoesOn) {
  listen(b_, "addedToStage", recorder(0, "b", [](Value) { return threw_boom(); }), false);
  listen(c_, "addedToStage", recorder(1, "c"), false);
  listen(a_, "addedToStage", recorder(2, "a-cap"), true);  // ancestors' capture listeners see each one
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(add_child_checked(stage(), a_, 0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[game] uncaught error in addedToStage: Error: boom\n");
  EXPECT_EQ(log_, (std::vector<std::string>{"a-cap:1:a", "b:2:b", "a-cap:1:a", "c:2:c"}));
}

TEST_F(EventDispatchTest, TraceLinesLeaveOutPerFrameTypes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the switch anew
  listen(b_, "ping", function(0), true);
  listen(c_, "ping", function(1), false);
  listen(c_, "enterFrame", function(2), false);
  // In this style the child process runs the test again from the top, so the listeners above exist
  // there too. The anchored pattern allows no other output, which proves that enterFrame printed
  // nothing. ping prints a line per object and phase: first b_ capturing, then c_ as the target.
  EXPECT_EXIT(
      {
        setenv("SWDM_TRACE_EVENTS", "1", 1);
        dispatch_event(c_, fresh_event("enterFrame", false));
        dispatch_event(c_, fresh_event("ping", false));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\\[event\\] ping on flash.display::Sprite: 1 listener\\(s\\) \\(capture\\)\n"
      "\\[event\\] ping on flash.display::Sprite: 1 listener\\(s\\)\n$");
}

// --- the natives, through the installed members

TEST_F(EventDispatchTest, EventNatives) {
  // MouseEvent bubbles by default while Event does not. Both report phase 2 before any dispatch,
  // and coordinates that were not given are NaN.
  const Value mouse = builtins::testing::construct("flash.events::MouseEvent", {str("click")}).value;
  EXPECT_TRUE(gives_text(call(mouse, "toString"),
                         "[MouseEvent type=\"click\" bubbles=true cancelable=false eventPhase=2 localX=NaN "
                         "localY=NaN ctrlKey=false altKey=false shiftKey=false buttonDown=false delta=0]"));
  const Value plain = builtins::testing::construct("flash.events::Event", {str("x")}).value;
  EXPECT_TRUE(gives_text(call(plain, "toString"), "[Event type=\"x\" bubbles=false cancelable=false eventPhase=2]"));
  EXPECT_TRUE(gives_text(call(plain, "formatToString", {str("Ev"), str("type"), str("bubbles")}),
                         "[Ev type=\"x\" bubbles=false]"));
  // The event is not cancelable, so the call has no effect and dispatchEvent returns true below.
  call(plain, "preventDefault");
  EXPECT_TRUE(gives_text(call(plain, "isDefaultPrevented"), "false"));
  EXPECT_TRUE(gives_text(call(value(a_), "dispatchEvent", {plain}), "true"));

  // The arguments after the type are bubbles and cancelable.
  const Value cancelable =
      builtins::testing::construct("flash.events::Event", {str("y"), abi::kFalse, abi::kTrue}).value;
  listen(a_, "y", listener(0, [](Value e) {
           call(e, "preventDefault");
           return NativeResult{0, abi::kUndefined};
         }),
         false);
  // dispatchEvent returns false when a listener has prevented the default of a cancelable event.
  EXPECT_TRUE(gives_text(call(value(a_), "dispatchEvent", {cancelable}), "false"));

  // A missing argument is treated like null, whereas an object of another class fails the type
  // coercion.
  EXPECT_TRUE(throws_error(call(value(a_), "dispatchEvent", {}), ErrorKind::kType,
                           "Error #2007: Parameter event must be non-null."));
  EXPECT_TRUE(throws_error(call(value(a_), "dispatchEvent", {value(b_)}), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not an Event."));
  EXPECT_TRUE(throws_error(call(value(a_), "addEventListener", {str("z"), abi::kNull}), ErrorKind::kType,
                           "Error #2007: Parameter listener must be non-null."));
  EXPECT_TRUE(gives_text(call(value(a_), "toString"), "[object Sprite]"));
}

// Calls the natives directly with receivers of the wrong sort. Values that are not objects give
// the null reference error, and objects of another class give the coercion error.
TEST_F(EventDispatchTest, ReceiverChecks) {
  const Value point = builtins::testing::construct("flash.geom::Point").value;
  const std::string_view k1009 = "Error #1009: Cannot access a property or method of a null object reference.";
  EXPECT_TRUE(throws_error(event_get_type(abi::box_int(1), nullptr, 0), ErrorKind::kType, k1009));
  EXPECT_TRUE(throws_error(event_get_type(value(a_), nullptr, 0), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not an Event."));
  const Value args[2] = {str("ping"), function(0)};
  EXPECT_TRUE(throws_error(dispatcher_add_event_listener(abi::kUndefined, args, 2), ErrorKind::kType, k1009));
  EXPECT_TRUE(throws_error(dispatcher_add_event_listener(point, args, 2), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not an EventDispatcher."));
  // These two accept any object: a Point simply has no listeners, and its text comes from its
  // class name.
  EXPECT_TRUE(gives_text(dispatcher_has_event_listener(point, args, 1), "false"));
  EXPECT_TRUE(gives_text(dispatcher_to_string(point, nullptr, 0), "[object Point]"));
}

// If a setter converted its argument first, valueOf would throw the "boom" error and the check for
// a type error would fail.
TEST_F(EventDispatchTest, SettersCheckTheReceiverBeforeConverting) {
  // An argument whose conversion throws: the receiver's error comes first.
  const Value arg = builtins::testing::construct("Object").value;
  object::set_dynamic_property(object::as_object(arg), atom("valueOf"), listener(0, [](Value) { return threw_boom(); }));
  const std::vector<std::pair<const char*, abi::NativeFn>> setters = {
      {"charCode", &keyboard_event_set_char_code}, {"keyCode", &keyboard_event_set_key_code},
      {"keyLocation", &keyboard_event_set_key_location}, {"localX", &mouse_event_set_local_x},
      {"localY", &mouse_event_set_local_y}, {"delta", &mouse_event_set_delta}};
  for (const auto& [name, setter] : setters) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(throws_error(setter(value(a_), &arg, 1), ErrorKind::kType,
                             "Error #1034: Type Coercion failed: not an Event."));
  }
}

TEST_F(EventDispatchTest, KeyAndMouseFields) {
  const Value key = builtins::testing::construct("flash.events::KeyboardEvent", {str("keyDown")}).value;
  // keyCode is unsigned, so storing -1 wraps around to 4294967295.
  object::Result<void> set = object::set_property(key, atom("keyCode"),
                                                  object::NamespaceSelector::of(object::NS_PUBLIC),
                                                  abi::box_int(-1), nullptr, false);
  ASSERT_TRUE(set.has_value());
  EXPECT_TRUE(gives_text(builtins::testing::get(key, "keyCode"), "4294967295"));

  // stageX maps the local point through the target's matrices.
  display_node_of(a_).matrix.tx = 100;
  display_node_of(b_).matrix.a = 2;
  display_node_of(b_).matrix.d = 2;
  const Value mouse =
      builtins::testing::construct("flash.events::MouseEvent",
                                   {str("m"), abi::kTrue, abi::kFalse, builtins::testing::num(3),
                                    builtins::testing::num(4)})
          .value;
  // Set by hand in place of a dispatch. The local point (3, 4) is doubled by b_ to (6, 8) and then
  // moved by a_ to (106, 8).
  event_data_of(mouse)->target = value(c_);
  EXPECT_TRUE(gives_text(builtins::testing::get(mouse, "stageX"), "106"));
  EXPECT_TRUE(gives_text(builtins::testing::get(mouse, "stageY"), "8"));
}

// hasEventListener looks at the object itself and accepts a capture listener. willTrigger also
// looks at the ancestors, so c_ answers true for the listener on a_.
TEST_F(EventDispatchTest, HasEventListenerAndWillTrigger) {
  listen(a_, "ping", function(0), true);
  EXPECT_TRUE(gives_text(call(value(a_), "hasEventListener", {str("ping")}), "true"));
  EXPECT_TRUE(gives_text(call(value(c_), "hasEventListener", {str("ping")}), "false"));
  EXPECT_TRUE(gives_text(call(value(c_), "willTrigger", {str("ping")}), "true"));
  EXPECT_TRUE(gives_text(call(value(c_), "willTrigger", {str("pong")}), "false"));
}

}  // namespace
}  // namespace orv::flash::testing
