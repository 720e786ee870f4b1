/*
 * Checks how a clip's child list follows its timeline as frames advance, wrap or are jumped to,
 * and when frame scripts and events run on the way. The fixture writes sprites with known frames
 * into a library, binds a clip to one and then drives it with advance_timelines or the goto
 * natives, comparing object identity before and after. Shared player state, such as the clip list,
 * the event atoms and the symbol class cache, links the steps. The last tests cover the difficult
 * cases: throwing constructors, sprites that contain themselves, and children that move while they
 * are being placed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/builtins/installer.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/events.h"
#include "runtime/flash/movie_clip.h"
#include "runtime/flash/player.h"
#include "runtime/flash/player_fixture.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/flash/timeline.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::flash {
namespace {

using namespace testing;
using builtins::testing::int_value;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::text;

// Sprite ids with a name are the ones tests bind to. Shapes 1 and 2 and the one-frame sprites 21,
// 23 and 24 are written as plain numbers, and 99 is left undefined on purpose.
constexpr std::uint16_t kClip = 20;
constexpr std::uint16_t kHolder = 22;
constexpr std::uint16_t kParent = 26;
constexpr std::uint16_t kSelfPlacing = 30;
constexpr std::uint16_t kMutualA = 31;
constexpr std::uint16_t kMutualB = 32;
constexpr std::uint16_t kRunaway = 33;
constexpr std::uint16_t kRunawayHolder = 34;
constexpr std::uint16_t kSelfPlacingTwice = 35;

// Leaf display objects for shapes, whatever the DisplayObject allocator does elsewhere.
void alloc_leaf(object::ObjectKind* kind, object::ObjectPayload* payload, const AsClass*, std::uint64_t) {
  new_display_node(kind, payload, NodeKind{kKindShape, {}, {}}, false);
}

class TimelineTest : public PlayerTest {
 protected:
  // The allocator is set after the movie clip hooks so that placed shapes become leaf nodes. The
  // display object hooks, which bind placed sprites to their own timelines, are left to the tests
  // that need them.
  void SetUp() override {
    PlayerTest::SetUp();
    install_movie_clip_hooks();
    flash_hooks().alloc_display_object = &alloc_leaf;
    test::PlaceSpec a = place_at(1, 1);
    a.name = "a";
    // Scale is 16.16 fixed point, so 65536 is 1, and translation is in twips: 200 / 20 puts the
    // child at x 10.
    a.matrix = {{65536, 65536, 0, 0, 200, 0}};
    // A modify record changes the object at its depth without creating one. It moves the child to
    // 400 / 20 = 20 and sets a ratio that later shows whether the timeline's value was applied.
    test::PlaceSpec moved = modify_at(1);
    moved.matrix = {{65536, 65536, 0, 0, 400, 0}};
    moved.ratio = 9;
    // A modify record with a character id swaps the object for a new one. It carries no name, yet
    // the new child must still be called "a": what the record leaves out is kept from the depth's
    // state.
    test::PlaceSpec replaced = modify_at(1);
    replaced.character_id = 2;
    // Five frames declared, three written: frames 4 and 5 repeat frame 3.
    const Bytes frames = join({
        label("start"), place2(a), place2(place_at(3, 2)), show_frame(),  // 1: a (shape 1), shape 2
        place2(moved), show_frame(),                                      // 2: a moves
        remove2(3), place2(replaced), label("third"), show_frame(),       // 3: a becomes shape 2
    });
    test::SwfWriter w;
    w.tag(swf::tag_code::define_shape, empty_shape(1));
    w.tag(swf::tag_code::define_shape, empty_shape(2));
    w.tag(swf::tag_code::define_sprite, test::define_sprite_data(kClip, 5, frames));
    w.tag(swf::tag_code::define_sprite, test::define_sprite_data(21, 1, show_frame()));
    w.tag(swf::tag_code::define_sprite, test::define_sprite_data(23, 1, show_frame()));
    w.tag(swf::tag_code::define_sprite, test::define_sprite_data(24, 1, show_frame()));
    test::PlaceSpec linked = place_at(1, 21);
    // Shares its name with a slot that a test declares on the holder class. "b" below has no such
    // slot, which gives the opposite case.
    linked.name = "a";
    test::PlaceSpec unlinked = place_at(2, 23);
    unlinked.name = "b";
    // Linked to a class whose constructor throws, while the next record asks for a character that
    // does not exist. Together they check that one is an error and the other is skipped.
    test::PlaceSpec failing = place_at(3, 24);
    test::PlaceSpec missing = place_at(4, 99);
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(kHolder, 2, join({place2(linked), place2(unlinked), show_frame(), place2(missing),
                                                    place2(failing), show_frame()})));
    test::PlaceSpec inner = place_at(1, kClip);
    inner.name = "inner";
    // Frame 1 is empty, so the inner clip comes into being during an advance and not while the
    // parent is being bound.
    w.tag(swf::tag_code::define_sprite, test::define_sprite_data(kParent, 2, join({show_frame(), place2(inner), show_frame()})));
    // Sprites that place themselves, directly or through each other.
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(kSelfPlacing, 1, join({place2(place_at(1, kSelfPlacing)), show_frame()})));
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(kMutualA, 1, join({place2(place_at(1, kMutualB)), show_frame()})));
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(kMutualB, 1, join({place2(place_at(1, kMutualA)), show_frame()})));
    // Two self-placements would double the number of objects at each level if the cap merely cut
    // the deepest ones. The shape at depth 3 shows whether the outermost frame is still finished.
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(kSelfPlacingTwice, 1,
                                   join({place2(place_at(1, kSelfPlacingTwice)), place2(place_at(2, kSelfPlacingTwice)),
                                         place2(place_at(3, 1)), show_frame()})));
    w.tag(swf::tag_code::define_sprite, test::define_sprite_data(kRunaway, 1, show_frame()));
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(kRunawayHolder, 1, join({place2(place_at(1, kRunaway)), show_frame()})));
    // 21 is linked to a built-in class and 23 to a name no test defines. The Bomb and Runaway
    // classes are defined by single tests, so they must exist before a frame with them is placed.
    w.tag(swf::tag_code::symbol_class,
          test::symbol_class_data(
              {{21, "flash.display.Sprite"}, {24, "test.Bomb"}, {23, "test.Missing"}, {kRunaway, "test.Runaway"}}));
    load_library(w);
  }
  void TearDown() override {
    reset_asset_library();
    PlayerTest::TearDown();
  }

  // A MovieClip bound to a library sprite at frame 1, as a linked constructor leaves it.
  static AsObject* bound_clip(std::uint16_t id, AsClass* cls = nullptr) {
    // The class can be given to test named children on a sealed subclass; the default is the
    // dynamic MovieClip.
    AsObject* clip = new_display_object(cls != nullptr ? cls : flash_classes().movie_clip);
    DisplayNode& n = display_node_of(clip);
    n.character_id = id;
    TimelineRecord& t = *n.timeline;
    t.definition = asset_library().timeline(id);
    t.total_frames = std::max<std::uint16_t>(t.definition->frame_count(), 1);
    t.current_frame = 1;
    // Frame 1 counts as newly entered, so its script would still be due in the next script pass.
    t.script_pending = true;
    // The clip list is how a clip off the stage gets advanced. One-frame clips have nowhere to go
    // and stay out of it.
    if (t.total_frames >= 2) player().clip_list.push_back(clip);
    EXPECT_FALSE(place_timeline_frame(clip, 1, false));
    return clip;
  }
  static const flash::ChildList& children(const AsObject* o) { return display_node_of(o).children; }
  // Dereferences the node's timeline record, so it is for movie clips; a shape or plain sprite
  // must not be passed.
  static TimelineRecord& timeline(const AsObject* o) { return *display_node_of(o).timeline; }
  // Skips children that script added, so they cannot be mistaken for a timeline child of the same
  // depth.
  static AsObject* at_depth(const AsObject* o, std::int32_t depth) {
    for (AsObject* c : children(o)) {
      if (display_node_of(c).timeline_placed && display_node_of(c).depth == depth) return c;
    }
    return nullptr;
  }
  static std::string name_of(const AsObject* o) { return text(display_node_of(o).name); }
  // Calls the native directly with one argument, so an error shows in the result's threw flag and
  // stays pending until the test takes it.
  static NativeResult go(AsObject* clip, Value frame, bool play = false) {
    return play ? movie_clip_goto_and_play(value(clip), &frame, 1) : movie_clip_goto_and_stop(value(clip), &frame, 1);
  }
  static int current(const AsObject* clip) { return timeline(clip).current_frame; }
};

// Walks one clip through all five frames and the wrap. A child is kept as long as depth, character
// and placement stay the same, and is made anew when one of them changes; pointers saved along the
// way tell the two apart.
TEST_F(TimelineTest, AdvancingKeepsIdentityByDepthCharacterAndPlacement) {
  AsObject* clip = bound_clip(kClip);
  ASSERT_TRUE(add_child_checked(stage(), clip, 0));
  AsObject* by_script = shape();
  // Put at index 0, before the timeline children, to show that frame changes neither remove nor
  // reorder a child the timeline did not place.
  ASSERT_TRUE(add_child_checked(clip, by_script, 0));
  // "added" and "removed" of timeline children bubble up to the clip.
  std::vector<std::string> events;
  // Records type and target name in the order of dispatch. The target is the child, though the
  // listener sits on the clip.
  auto record = [&](Value e) -> NativeResult {
    EventData* d = event_data_of(e);
    events.push_back(object::to_utf8(d->type) + " " + name_of(object::as_object(d->target)));
    return {0, abi::kUndefined};
  };
  ASSERT_TRUE(add_event_listener(clip, player().atoms.added, listener(0, record), false, 0));
  ASSERT_TRUE(add_event_listener(clip, player().atoms.removed, listener(1, record), false, 0));

  AsObject* a1 = at_depth(clip, 1);
  AsObject* s3 = at_depth(clip, 3);
  ASSERT_NE(a1, nullptr);
  ASSERT_NE(s3, nullptr);
  EXPECT_EQ(name_of(a1), "a");
  // A placement without a name gets a generated one. The number counts up for each new object, so
  // after the wrap the same depth holds "instance2".
  EXPECT_EQ(name_of(s3), "instance1");
  EXPECT_EQ(display_node_of(a1).matrix.tx, 10);
  // The named child is a dynamic property of the (dynamic) MovieClip.
  EXPECT_EQ(object::get_dynamic_property(value(clip), "a"), value(a1));
  // The declared frame count is used, not the three frames actually written.
  EXPECT_EQ(timeline(clip).total_frames, 5);

  advance_timelines(stage());  // frame 2: same objects, a moved
  EXPECT_EQ(current(clip), 2);
  EXPECT_EQ(at_depth(clip, 1), a1);
  EXPECT_EQ(at_depth(clip, 3), s3);
  EXPECT_EQ(display_node_of(a1).matrix.tx, 20);
  EXPECT_EQ(display_node_of(a1).ratio, 9);
  // Moving or changing the ratio is no removal, so no event may be sent.
  EXPECT_TRUE(events.empty());

  advance_timelines(stage());  // frame 3: depth 3 gone, depth 1 replaced by a new object
  EXPECT_EQ(current(clip), 3);
  AsObject* a3 = at_depth(clip, 1);
  EXPECT_NE(a3, a1);
  EXPECT_EQ(name_of(a3), "a");
  EXPECT_EQ(display_node_of(a3).character_id, 2);
  EXPECT_EQ(at_depth(clip, 3), nullptr);
  EXPECT_EQ(display_node_of(a1).parent, nullptr);
  // Both removals come before the addition, in depth order, although depth 1 is removed and
  // refilled within the same frame.
  EXPECT_EQ(events, (std::vector<std::string>{"removed a", "removed instance1", "added a"}));

  advance_timelines(stage());
  advance_timelines(stage());  // frames 4 and 5 repeat frame 3
  EXPECT_EQ(current(clip), 5);
  // The repeated frames refer to the same placement as frame 3, so the replaced child must not be
  // made again.
  EXPECT_EQ(at_depth(clip, 1), a3);

  advance_timelines(stage());  // wrap: frame 1 is re-created
  EXPECT_EQ(current(clip), 1);
  AsObject* again = at_depth(clip, 1);
  // After the wrap depth 1 is shape 1 again, but the first object is not revived: a removed child
  // is never reused.
  EXPECT_NE(again, a3);
  EXPECT_NE(again, a1);
  EXPECT_EQ(display_node_of(again).character_id, 1);
  ASSERT_NE(at_depth(clip, 3), nullptr);
  EXPECT_EQ(name_of(at_depth(clip, 3)), "instance2");
  // The child added by script survived every move, and timeline children keep depth order.
  ASSERT_EQ(children(clip).size(), 3u);
  EXPECT_EQ(children(clip)[0], by_script);
  // The timeline child at depth 1 comes right after the script's child, and the one at depth 3
  // takes the last place.
  EXPECT_EQ(children(clip)[1], again);
}

// A jump compares the current children with the target frame as a whole instead of replaying the
// frames between. Going backwards therefore keeps a child whose placement is the same in both
// frames.
TEST_F(TimelineTest, JumpsCompareWithTheStoredFrame) {
  AsObject* clip = bound_clip(kClip);
  // Frame 5 repeats frame 3, so depth 1 holds shape 2 after this jump.
  ASSERT_FALSE(go(clip, int_value(5)).threw);
  AsObject* a5 = at_depth(clip, 1);
  // Back to 2: the frame's depth 1 holds shape 1 placed in frame 1, so a new object appears
  // while a moved-by-script child of the same placement would have been kept.
  ASSERT_FALSE(go(clip, int_value(2)).threw);
  AsObject* a2 = at_depth(clip, 1);
  EXPECT_NE(a2, a5);
  EXPECT_EQ(display_node_of(a2).matrix.tx, 20);
  // Sets directly the flag that marks a matrix as changed by script. From then on the timeline
  // must leave the position alone: frame 1 would otherwise put x back to 10.
  display_node_of(a2).matrix_by_script = true;
  display_node_of(a2).matrix.tx = 77;
  ASSERT_FALSE(go(clip, int_value(1)).threw);
  // Frames 1 and 2 share the placement made in frame 1, so this jump keeps the object.
  EXPECT_EQ(at_depth(clip, 1), a2);
  EXPECT_EQ(display_node_of(a2).matrix.tx, 77);  // script's position kept
  // Frame 2 set the ratio to 9 and frame 1 has none, so going back resets it to 0 even though the
  // matrix is protected.
  EXPECT_EQ(display_node_of(a2).ratio, 0);       // ratio follows the timeline
}

// Covers how a goto argument becomes a frame: numbers are truncated and clamped to 1 to 5, and
// text is taken as a label first.
TEST_F(TimelineTest, GotoTargets) {
  AsObject* clip = bound_clip(kClip);
  // 0, -3 and NaN end at frame 1 and 99 at the last frame; 2.9 is cut to 2. The text "7" is no
  // label, so it counts as the number 7 and is clamped to 5. The cases run on one clip, each
  // starting from the frame before it.
  struct Case {
    Value frame;
    int expected;
  } cases[] = {
      {int_value(3), 3}, {int_value(0), 1},   {num(-3), 1},     {int_value(99), 5}, {str("third"), 3},
      {str("start"), 1}, {str("7"), 5},       {num(2.9), 2},    {num(0.0 / 0.0), 1},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(go(clip, c.frame).threw) << text(c.frame);
    EXPECT_EQ(current(clip), c.expected) << text(c.frame);
    EXPECT_FALSE(timeline(clip).playing);
  }
  ASSERT_FALSE(go(clip, int_value(4), true).threw);
  EXPECT_TRUE(timeline(clip).playing);

  // An unknown label that is no number throws before anything moves, so the clip stays on frame 4.
  ASSERT_TRUE(go(clip, str("nope")).threw);
  const Value error = object::take_exception();
  EXPECT_EQ(object::describe_thrown(error), "ArgumentError: Error #2109: Frame label nope not found in scene nope.");
  EXPECT_EQ(current(clip), 4);

  // nextFrame on the last frame and prevFrame on the first only stop the clip.
  ASSERT_FALSE(go(clip, int_value(5)).threw);
  // Set by hand because the goto just stopped the clip; without it the check that nextFrame stops
  // it would prove nothing.
  timeline(clip).playing = true;
  ASSERT_FALSE(movie_clip_next_frame(value(clip), nullptr, 0).threw);
  EXPECT_EQ(current(clip), 5);
  EXPECT_FALSE(timeline(clip).playing);
  ASSERT_FALSE(movie_clip_prev_frame(value(clip), nullptr, 0).threw);
  EXPECT_EQ(current(clip), 4);

  // A receiver that is no MovieClip.
  EXPECT_TRUE(movie_clip_play(value(shape()), nullptr, 0).threw);
  EXPECT_EQ(object::describe_thrown(object::take_exception()), "TypeError: Error #1034: Type Coercion failed: not a MovieClip.");
}

// The current label is the last one at or before the frame, while the frame label exists on the
// labelled frame alone: frame 2 gives "start" and null, frame 5 "third" and null.
TEST_F(TimelineTest, Labels) {
  AsObject* clip = bound_clip(kClip);
  const Value v = value(clip);
  struct Case {
    int frame;
    const char* label;
    const char* frame_label;
  } cases[] = {{1, "start", "start"}, {2, "start", nullptr}, {3, "third", "third"}, {5, "third", nullptr}};
  for (const Case& c : cases) {
    ASSERT_FALSE(go(clip, int_value(c.frame)).threw);
    const Value label = movie_clip_current_label(v, nullptr, 0).value;
    const Value frame_label = movie_clip_current_frame_label(v, nullptr, 0).value;
    EXPECT_EQ(text(label), c.label) << c.frame;
    if (c.frame_label == nullptr) {
      EXPECT_TRUE(abi::is_null(frame_label)) << c.frame;
    } else {
      EXPECT_EQ(text(frame_label), c.frame_label) << c.frame;
    }
  }
  const Value labels = movie_clip_current_labels(v, nullptr, 0).value;
  EXPECT_EQ(text(builtins::testing::get(labels, "length").value), "2");
  EXPECT_EQ(text(builtins::testing::get(builtins::testing::get(labels, "1").value, "name").value), "third");
  // The label's frame is an int counted from 1, not from 0 as addFrameScript counts.
  EXPECT_EQ(builtins::testing::get(builtins::testing::get(labels, "1").value, "frame").value, int_value(3));

  // A clip made by script has no labels and stays on its one frame.
  AsObject* plain = new_display_object(flash_classes().movie_clip);
  EXPECT_TRUE(abi::is_null(movie_clip_current_label(value(plain), nullptr, 0).value));
  ASSERT_FALSE(go(plain, int_value(3)).threw);
  EXPECT_EQ(current(plain), 1);
  EXPECT_EQ(text(builtins::testing::get(movie_clip_current_labels(value(plain), nullptr, 0).value, "length").value), "0");
}

// Runs two copies of the same clip, one on the stage and one without a parent, through whole frame
// steps. Both must run their scripts, and a script that throws must not keep the other clip's from
// running.
TEST_F(TimelineTest, FrameScriptsRunOnAndOffStage) {
  std::vector<std::string> ran;
  AsObject* on = bound_clip(kClip);
  AsObject* off = bound_clip(kClip);
  ASSERT_TRUE(add_child_checked(stage(), on, 0));
  auto script = [&](std::size_t id, std::string tag, bool throws = false) {
    // The tag and flag are captured by value because the callback outlives this helper call; the
    // list of runs is shared by reference.
    return listener(id, [&ran, tag, throws](Value) -> NativeResult {
      ran.push_back(tag);
      if (throws) return {1, object::throw_error(object::ErrorKind::kError, "boom")};
      return {0, abi::kUndefined};
    });
  };
  // Pairs of a frame index counted from 0 and a function, so index 1 belongs to frame 2 and index
  // 2 to frame 3.
  Value on_args[] = {int_value(1), script(0, "on2", true), int_value(2), script(1, "on3")};
  Value off_args[] = {num(1), script(2, "off2"), int_value(-1), script(3, "never"), int_value(70000), script(4, "far")};
  ASSERT_FALSE(movie_clip_add_frame_script(value(on), on_args, 4).threw);
  ASSERT_FALSE(movie_clip_add_frame_script(value(off), off_args, 6).threw);
  // The list is indexed by frame: a script at index 1 needs entries 0 and 1, and the skipped pairs
  // do not lengthen it.
  EXPECT_EQ(timeline(off).frame_scripts.size(), 2u);  // negative and out-of-range indexes skipped

  // One frame step's timeline and script passes, as the frame step runs them.
  auto step = [&] {
    player().queued_scripts.clear();
    advance_timelines(stage());
    // The walk from the stage does not reach clips without a parent, so these are advanced one by
    // one. Clips with a parent are skipped, or the ones on the stage would move twice in a step.
    for (AsObject* c : player().clip_list) {
      if (display_node_of(c).parent == nullptr) advance_timelines(c);
    }
    run_frame_scripts(stage());
    PendingClipCursor cursor;
    std::vector<AsObject*> pending;
    while (AsObject* c = cursor.next_pending_clip()) pending.push_back(c);
    // The pending clips are collected first and run afterwards, so no script runs while the cursor
    // is still walking the list.
    for (AsObject* c : pending) {
      // A true result means the script threw. Reporting also clears the exception, which would
      // otherwise still be pending for the next script.
      if (run_frame_script(c)) report_uncaught_error("a frame script");
    }
  };
  // Enters frame 2 in both clips. The one on the stage comes first because its scripts run in the
  // stage walk, before the pending clips.
  step();
  EXPECT_EQ(ran, (std::vector<std::string>{"on2", "off2"}));  // the throwing script did not stop the next
  EXPECT_FALSE(object::exception_pending());
  step();
  EXPECT_EQ(ran, (std::vector<std::string>{"on2", "off2", "on3"}));
  step();
  // Frame 4 has no script in either clip, so nothing is added.
  EXPECT_EQ(ran.size(), 3u);

  // A script registered for the frame the clip shows runs in the next pass; null removes it.
  ASSERT_FALSE(go(on, int_value(2)).threw);  // runs on2 at once (a full walk for a clip on stage)
  EXPECT_EQ(ran.back(), "on2");
  ran.clear();
  Value same[] = {int_value(1), script(5, "late")};
  // The goto already used up the pending mark of frame 2. Setting it again makes the next pass
  // look for a script, and it must find the newly registered one in place of the old.
  timeline(on).script_pending = true;
  ASSERT_FALSE(movie_clip_add_frame_script(value(on), same, 2).threw);
  run_frame_scripts(stage());
  EXPECT_EQ(ran, (std::vector<std::string>{"late"}));
  Value removal[] = {int_value(1), abi::kNull};
  ASSERT_FALSE(movie_clip_add_frame_script(value(on), removal, 2).threw);
  // Null empties the entry but does not shorten the list, so the indexes of other scripts stay
  // valid.
  EXPECT_TRUE(abi::is_undefined(timeline(on).frame_scripts[1]));
}

// A goto to another frame without a script sends one exitFrame and leaves nothing pending. A goto
// to the frame already shown must return before any of that, so the count stays at 1.
TEST_F(TimelineTest, GotoWithoutDueScriptsOnlySendsExitFrame) {
  AsObject* clip = bound_clip(kClip);
  ASSERT_TRUE(add_child_checked(stage(), clip, 0));
  int exits = 0;
  ASSERT_TRUE(add_event_listener(clip, player().atoms.exit_frame, listener(0, [&](Value) -> NativeResult {
                                   ++exits;
                                   return {0, abi::kUndefined};
                                 }),
                                 false, 0));
  ASSERT_FALSE(go(clip, int_value(3)).threw);
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(timeline(clip).script_pending);
  ASSERT_FALSE(go(clip, int_value(3)).threw);  // the current frame: nothing at all
  EXPECT_EQ(exits, 1);
}

// Binding marks frame 1 as pending, and a step does not clear the mark because a one-frame clip
// never leaves and re-enters its frame.
TEST_F(TimelineTest, OneFrameClipsNeverAdvance) {
  AsObject* single = bound_clip(21);
  ASSERT_TRUE(add_child_checked(stage(), single, 0));
  advance_timelines(stage());
  EXPECT_EQ(current(single), 1);
  EXPECT_TRUE(timeline(single).script_pending);  // nothing entered a frame
  EXPECT_EQ(std::find(player().clip_list.begin(), player().clip_list.end(), single), player().clip_list.end());
}

// A placed sprite is bound by its constructor, not by the test, so its frame count and children
// show that the placement passed the right character on.
TEST_F(TimelineTest, PlacedClipsBindThemselvesAndAdvanceFromTheNextStep) {
  install_display_object_hooks();  // the Sprite constructor binds a placed clip to its sprite
  AsObject* parent = bound_clip(kParent);
  ASSERT_TRUE(add_child_checked(stage(), parent, 0));
  EXPECT_TRUE(children(parent).empty());

  advance_timelines(stage());
  ASSERT_EQ(current(parent), 2);
  AsObject* inner = at_depth(parent, 1);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(name_of(inner), "inner");
  EXPECT_EQ(timeline(inner).total_frames, 5);
  EXPECT_EQ(current(inner), 1);  // made by its parent's step: not advanced in the same step
  EXPECT_NE(at_depth(inner, 1), nullptr);
  // The constructor also has to enter the clip in the player's list, as bound_clip does by hand.
  EXPECT_NE(std::find(player().clip_list.begin(), player().clip_list.end(), inner), player().clip_list.end());

  // The parent has two frames; if it kept playing it would wrap to its empty frame 1 and remove
  // the inner clip.
  timeline(parent).playing = false;
  advance_timelines(stage());
  EXPECT_EQ(current(inner), 2);
  EXPECT_EQ(current(parent), 2);
}

// Follows the native convention for errors: a threw flag of 1 along with the pending exception.
NativeResult throwing_constructor(Value, const Value*, std::uint64_t) {
  return {1, object::throw_error(object::ErrorKind::kError, "no")};
}

// Covers how a placed character finds its class, how a named instance reaches its parent, and what
// remains when the child's constructor throws.
TEST_F(TimelineTest, SymbolClassesNamedInstancesAndThrowingConstructors) {
  AsClass* holder = builtins::define_class("test", "Holder", flash_classes().movie_clip);
  // The declared slot receives the child named "a". The class is sealed, so "b", which has no
  // slot, must not be added as a dynamic property.
  declare_slot(holder, "a", abi::CoercionKind::kAny, abi::kNull);
  AsClass* bomb = builtins::define_class("test", "Bomb", flash_classes().movie_clip);
  bomb->native_constructor = &throwing_constructor;

  AsObject* clip = bound_clip(kHolder, holder);
  AsObject* a = at_depth(clip, 1);
  AsObject* b = at_depth(clip, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->cls, flash_classes().sprite);      // linked to a class found in the global scope
  EXPECT_EQ(b->cls, flash_classes().movie_clip);  // a link to no class falls back to MovieClip
  EXPECT_EQ(builtins::testing::get(value(clip), "a").value, value(a));  // the declared slot
  EXPECT_TRUE(abi::is_undefined(object::get_dynamic_property(value(clip), "b")));  // sealed class
  // A resolved link is cached under its character id. A failed one is not, so the name can still
  // be found once such a class exists.
  EXPECT_EQ(player().symbol_classes.at(21), flash_classes().sprite);
  EXPECT_FALSE(player().symbol_classes.contains(23));
  // The holder has no symbol link at all, and its lookup gives null without an error.
  EXPECT_EQ(symbol_class_for(kHolder).cls, nullptr);

  // Frame 2's constructor throws: a goto throws and keeps the frame number, the object stays.
  ASSERT_TRUE(go(clip, int_value(2)).threw);
  EXPECT_EQ(object::describe_thrown(object::take_exception()), "Error: no");
  EXPECT_EQ(current(clip), 1);
  ASSERT_NE(at_depth(clip, 3), nullptr);
  EXPECT_EQ(at_depth(clip, 3)->cls, bomb);
  EXPECT_EQ(at_depth(clip, 4), nullptr);  // a character the library lacks is skipped
  // Advancing reports the error instead; the clip stays on its frame.
  display_node_of(at_depth(clip, 3)).depth = 30;  // gone from the frame: removed and made again
  // The goto had stopped the clip, and a stopped clip would not try to enter frame 2.
  timeline(clip).playing = true;
  advance_timelines(clip);
  EXPECT_FALSE(object::exception_pending());
  EXPECT_EQ(current(clip), 1);
}

// A sprite that places itself would recurse without end. The cap must cut the chain without an
// exception, after exactly kMaxTimelineNesting nested sprites, whether the cycle has one member or
// two.
TEST_F(TimelineTest, SpritesPlacingThemselvesStopAtTheNestingCap) {
  install_display_object_hooks();
  const std::string note =
      "[runtime] timeline placement skipped: sprites nested more than " + std::to_string(kMaxTimelineNesting) + " deep\n";
  for (const std::uint16_t id : {kSelfPlacing, kMutualA}) {
    SCOPED_TRACE(id);
    ::testing::internal::CaptureStderr();
    AsObject* clip = bound_clip(id);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The note is written once per process, so the order of the ids matters: the first cycle
    // prints it and the second must stay silent.
    EXPECT_EQ(err, id == kSelfPlacing ? note : "");  // once per run
    EXPECT_FALSE(object::exception_pending());
    std::uint32_t nested = 0;
    for (AsObject* o = at_depth(clip, 1); o != nullptr; o = at_depth(o, 1)) {
      // In a two-sprite cycle the characters alternate. The clip itself is A, so its child at
      // count 0 is B, the one at count 1 is A again, and so on.
      EXPECT_EQ(display_node_of(o).character_id, id == kSelfPlacing || nested % 2 == 1 ? id : kMutualB);
      ++nested;
    }
    EXPECT_EQ(nested, kMaxTimelineNesting);
  }
  // Placing itself twice: after the cut, the nested records left are skipped until the outermost
  // placement goes on, so each of its two records makes one chain.
  AsObject* clip = bound_clip(kSelfPlacingTwice);
  EXPECT_FALSE(object::exception_pending());
  std::vector<AsObject*> all;
  collect_subtree(clip, all);
  // One for the clip, two chains of kMaxTimelineNesting sprites and one shape. Without the
  // skipping, the tree would branch at each level and grow exponentially.
  EXPECT_EQ(all.size(), 1 + 2 * kMaxTimelineNesting + 1);
  ASSERT_NE(at_depth(clip, 3), nullptr);  // the outermost placement's own shape
  // The second chain has a child too, so the cut in the first chain did not end nesting for the
  // placements after it.
  EXPECT_NE(at_depth(at_depth(clip, 2), 1), nullptr);
}

// The constructor of test.Runaway listens to its own events and then does what the case asks.
enum class RunawayAction { stay, move_on_stage, detach, move_when_added };
// The native constructor is a plain function and cannot capture, so the test hands it the case
// through these file-level variables. They have to be set before the placement that runs it.
RunawayAction runaway_action = RunawayAction::stay;
AsObject* runaway_target = nullptr;
Value runaway_listener = abi::kUndefined;
Value runaway_mover = abi::kUndefined;

// Runs while the child is being placed and is already in its parent's list, so moving or removing
// it here changes the list under the running placement. The listeners are added first, as they
// must see the events those moves cause.
NativeResult runaway_constructor(Value self, const Value*, std::uint64_t) {
  AsObject* o = object::as_object(self);
  for (AsString* type : {player().atoms.added, player().atoms.added_to_stage, player().atoms.removed,
                         player().atoms.removed_from_stage}) {
    if (!add_event_listener(o, type, runaway_listener, false, 0)) return object::native_threw();
  }
  switch (runaway_action) {
    case RunawayAction::stay:
      break;
    case RunawayAction::move_on_stage:
      if (!add_child_checked(runaway_target, o, 0)) return object::native_threw();
      break;
    case RunawayAction::detach:
      if (!remove_child_core(display_node_of(o).parent, o)) return object::native_threw();
      break;
    case RunawayAction::move_when_added:
      // Priority 1 puts the mover ahead of the recorder, which listens at priority 0. The child
      // has therefore already moved when the first "added" event is recorded.
      if (!add_event_listener(o, player().atoms.added, runaway_mover, false, 1)) return object::native_threw();
      break;
  }
  return {0, abi::kUndefined};
}

// After a constructor or listener has moved the child, the placement must not send the events it
// had planned for the old parent. Each case lists what the child itself hears, with its parent at
// that moment.
TEST_F(TimelineTest, PlacedChildMovedDuringItsPlacementGetsEachEventOnce) {
  AsClass* runaway = builtins::define_class("test", "Runaway", flash_classes().movie_clip);
  runaway->native_constructor = &runaway_constructor;
  std::vector<std::string> events;
  runaway_listener = listener(0, [&](Value e) -> NativeResult {
    const EventData* d = event_data_of(e);
    // Tells where the child is when the listener runs, not when the event was created. Removal
    // events still see the old parent, since they are sent before the link is cut.
    std::string where = "none";
    const AsObject* parent = display_node_of(object::as_object(d->target)).parent;
    if (parent == runaway_target) where = "target";
    if (parent != nullptr && parent != runaway_target) where = "holder";
    events.push_back(object::to_utf8(d->type) + " in " + where);
    return {0, abi::kUndefined};
  });
  runaway_mover = listener(1, [&](Value e) -> NativeResult {
    AsObject* child = object::as_object(event_data_of(e)->target);
    // The move sends its own "added" event, which calls this listener again. Without the check it
    // would add the child to the target a second time.
    if (display_node_of(child).parent == runaway_target) return {0, abi::kUndefined};
    return add_child_checked(runaway_target, child, 0) ? NativeResult{0, abi::kUndefined} : object::native_threw();
  });
  struct Case {
    RunawayAction action;
    std::vector<std::string> events;
  };
  // In the last case the move happens inside the first "added" dispatch, so its four events come
  // first. The outer dispatch then goes on to the recorder and adds the final "added in target";
  // no second addedToStage follows.
  const std::vector<Case> cases = {
      {RunawayAction::stay, {"added in holder", "addedToStage in holder"}},
      {RunawayAction::move_on_stage,
       {"removed in holder", "removedFromStage in holder", "added in target", "addedToStage in target"}},
      {RunawayAction::detach, {"removed in holder", "removedFromStage in holder"}},
      {RunawayAction::move_when_added,
       {"removed in holder", "removedFromStage in holder", "added in target", "addedToStage in target",
        "added in target"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    events.clear();
    runaway_action = c.action;
    // New parents for each case, both on the stage before the placement, so the child counts match
    // this case alone and the stage events can occur.
    runaway_target = sprite();
    ASSERT_TRUE(add_child_checked(stage(), runaway_target, 0));
    AsObject* holder = new_display_object(flash_classes().movie_clip);
    ASSERT_TRUE(add_child_checked(stage(), holder, 0));
    display_node_of(holder).character_id = kRunawayHolder;
    ASSERT_FALSE(place_timeline_frame(holder, 1, false));
    EXPECT_EQ(events, c.events);
    // The child stays in the holder in the first case alone; after a detach it is in neither
    // parent.
    const std::size_t in_holder = c.action == RunawayAction::stay ? 1 : 0;
    EXPECT_EQ(children(holder).size(), in_holder);
    EXPECT_EQ(children(runaway_target).size(),
              c.action == RunawayAction::move_on_stage || c.action == RunawayAction::move_when_added ? 1u : 0u);
  }
  // The listeners capture this test's locals by reference, so they must not stay reachable once it
  // returns.
  runaway_target = nullptr;
  runaway_listener = runaway_mover = abi::kUndefined;
}

}  // namespace
}  // namespace orv::flash
