/*
 * Checks how the sprite constructor finds the symbol behind an object and fills in its first
 * frame, and how the Sprite properties behave. SetUp builds a small SWF in memory, with a shape,
 * three sprites, a class link table and a main timeline, and loads it as the asset library. The
 * tests make game classes whose names match that table, run the constructor on new objects and
 * read the outcome from the display node, the player's clip list and its script queue. The player
 * has to be started and the library loaded before an object is constructed.
 */
#include "runtime/flash/sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/constant_natives.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/movie_clip.h"
#include "runtime/flash/player.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::flash {
namespace {

using namespace testing;
using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::text;
using builtins::testing::throws_error;

class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builtins::testing::reset_and_install();
    install_player_hooks();
    install_display_object_hooks();
    install_movie_clip_hooks();
    start_player(PlayerSetup{});

    test::PlaceSpec body = place_at(1, 1);
    body.name = "body";
    test::PlaceSpec ground = place_at(5, 1);
    ground.name = "ground";
    test::SwfWriter w;
    w.tag(swf::tag_code::define_shape, empty_shape(1));
    // Symbol 20 places its child in the first of three frames; symbol 21 has one frame and an
    // unnamed child; symbol 22 has two frames. The frame count passed in matches the number of
    // show_frame tags.
    w.tag(swf::tag_code::define_sprite,
          test::define_sprite_data(20, 3, join({place2(body), show_frame(), show_frame(), show_frame()})));
    w.tag(swf::tag_code::define_sprite, test::define_sprite_data(21, 1, join({place2(place_at(2, 1)), show_frame()})));
    w.tag(swf::tag_code::define_sprite, test::define_sprite_data(22, 2, join({place2(body), show_frame(), show_frame()})));
    // Id 0 stands for the main timeline, and id 1 is the shape, which has no timeline to take
    // children from.
    w.tag(swf::tag_code::symbol_class,
          test::symbol_class_data({{20, "game.Hero"}, {22, "game.HeroSprite"}, {21, "game.Prop"}, {0, "game.Main"},
                                   {1, "game.Rock"}}));
    // These tags lie outside any sprite, so they form the main timeline: one frame holding
    // "ground".
    w.tag(swf::tag_code::place_object2, test::place_object_data(swf::tag_code::place_object2, ground));
    w.tag(swf::tag_code::show_frame, {});
    load_library(w);
  }
  void TearDown() override {
    if (object::exception_pending()) object::take_exception();
    reset_asset_library();
    reset_player();
    // The hooks are global and would stay set for later tests in the same program.
    flash_hooks() = {};
    memory::collect_hooks().cut_frame_clips = nullptr;
    builtins::testing::detach_builtin_hooks();
  }

  // A class of the game's bytecode.
  static AsClass* game_class(std::string_view simple, AsClass* superclass) {
    // The class is named "game::Hero" here, while the link table spells it "game.Hero"; the two
    // must still match. The class index marks it as a bytecode class, and without it the walk up
    // the superclasses would end here as it does at a native class.
    AsClass* c = object::new_class(object::intern_str(simple), "game::" + std::string(simple), superclass);
    c->has_class_index = true;
    return c;
  }
  static AsObject* constructed(AsClass* cls) {
    AsObject* o = new_display_object(cls);
    // The function returns a value, so ASSERT cannot be used; a failure is recorded with the class
    // name and the object is returned anyway.
    EXPECT_EQ(sprite_constructor(object::object_value(o), nullptr, 0).threw, 0u) << cls->qualified_name;
    return o;
  }
  static std::vector<std::string> child_names(const AsObject* o) {
    std::vector<std::string> names;
    for (const AsObject* c : display_node_of(o).children) names.push_back(text(display_node_of(c).name));
    return names;
  }
  static bool in_clip_list(const AsObject* o) {
    const auto& list = player().clip_list;
    return std::find(list.begin(), list.end(), o) != list.end();
  }
};

TEST_F(SpriteTest, LinkedClassesGetTheirSymbolsFirstFrame) {
  AsClass* hero = game_class("Hero", flash_classes().movie_clip);
  struct Row {
    const char* what;
    AsClass* cls;
    std::uint16_t id;
    std::uint16_t total_frames;  // 0: no timeline record
    std::vector<std::string> children;
  };
  // SuperHero has no entry in the link table, so the search goes up to Hero and finds 20.
  // HeroSprite is linked to a two-frame symbol but extends Sprite, so it gets the children and no
  // timeline record.
  const std::vector<Row> rows = {
      {"MovieClip subclass linked to a 3-frame symbol", hero, 20, 3, {"body"}},
      {"unlinked subclass of a linked class", game_class("SuperHero", hero), 20, 3, {"body"}},
      {"one-frame symbol", game_class("Prop", flash_classes().movie_clip), 21, 1, {"instance"}},
      {"Sprite subclass", game_class("HeroSprite", flash_classes().sprite), 22, 0, {"body"}},
      {"the main timeline", game_class("Main", flash_classes().movie_clip), 0, 1, {"ground"}},
  };
  for (const Row& r : rows) {
    const AsObject* o = constructed(r.cls);
    const DisplayNode& n = display_node_of(o);
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(n.character_id.has_value()) << r.what;
    EXPECT_EQ(*n.character_id, r.id) << r.what;
    std::vector<std::string> names = child_names(o);
    // Unnamed placements get automatic names; compare their prefix only.
    for (std::string& s : names) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (s.rfind("instance", 0) == 0) s = "instance";
    }
    EXPECT_EQ(names, r.children) << r.what;
    EXPECT_TRUE(display_node_of(n.children.at(0)).timeline_placed) << r.what;
    if (r.total_frames == 0) {
      EXPECT_EQ(n.timeline, nullptr) << r.what;
      EXPECT_FALSE(in_clip_list(o)) << r.what;
      continue;
    }
    ASSERT_NE(n.timeline, nullptr) << r.what;
    EXPECT_EQ(n.timeline->total_frames, r.total_frames) << r.what;
    EXPECT_EQ(n.timeline->current_frame, 1) << r.what;
    EXPECT_TRUE(n.timeline->script_pending) << r.what;
    // The pointer is compared: the node refers to the library's own timeline and does not hold a
    // copy.
    EXPECT_EQ(n.timeline->definition, asset_library().timeline(r.id)) << r.what;
    // Only clips with at least two frames are listed: the three-frame ones are, Prop and Main with
    // one frame are not.
    EXPECT_EQ(in_clip_list(o), r.total_frames >= 2) << r.what;
  }
}

TEST_F(SpriteTest, UnlinkedAndPresetObjects) {
  // Native classes end the class walk; so does a link to a character that is no sprite.
  const AsObject* plain = constructed(flash_classes().sprite);
  EXPECT_FALSE(display_node_of(plain).character_id.has_value());
  EXPECT_TRUE(display_node_of(plain).children.empty());
  EXPECT_EQ(text(display_node_of(plain).name).rfind("instance", 0), 0u);
  const AsObject* rock = constructed(game_class("Rock", flash_classes().sprite));
  EXPECT_EQ(display_node_of(rock).character_id, 1);
  EXPECT_TRUE(display_node_of(rock).children.empty());

  // A character id set by a timeline placement wins over the class and keeps the placed name;
  // a frame-1 script already added is queued.
  AsObject* clip = new_display_object(flash_classes().movie_clip);
  DisplayNode& n = display_node_of(clip);
  // The class is the native MovieClip, which has no link, so the three frames found below can only
  // come from this id.
  n.character_id = 20;
  n.name = object::string_value(object::new_string("placed"));
  // The first entry belongs to frame 1, the frame the constructor enters.
  n.timeline->frame_scripts = {builtins::new_native_function("script", &builtins::native_undefined)};
  ASSERT_EQ(sprite_constructor(object::object_value(clip), nullptr, 0).threw, 0u);
  EXPECT_EQ(text(n.name), "placed");
  EXPECT_EQ(n.timeline->total_frames, 3);
  EXPECT_EQ(player().queued_scripts, std::vector<AsObject*>{clip});
  EXPECT_TRUE(in_clip_list(clip));

  EXPECT_TRUE(throws_error(sprite_constructor(abi::kNull, nullptr, 0), object::ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not a DisplayObject."));
}

TEST_F(SpriteTest, SpriteMembers) {
  const Value s = object::object_value(constructed(flash_classes().sprite));
  EXPECT_TRUE(gives_text(get(s, "buttonMode"), "false"));
  const Value yes[] = {abi::kTrue};
  sprite_button_mode_set(s, yes, 1);
  EXPECT_TRUE(gives_text(get(s, "buttonMode"), "true"));
  // Without an argument each setter falls back to the property's default, which is false for
  // buttonMode but true for useHandCursor below.
  sprite_button_mode_set(s, nullptr, 0);
  EXPECT_TRUE(gives_text(get(s, "buttonMode"), "false"));
  const Value no[] = {abi::kFalse};
  sprite_use_hand_cursor_set(s, no, 1);
  EXPECT_TRUE(gives_text(get(s, "useHandCursor"), "false"));
  sprite_use_hand_cursor_set(s, nullptr, 0);
  EXPECT_TRUE(gives_text(get(s, "useHandCursor"), "true"));

  const Value area[] = {object::object_value(new_display_object(flash_classes().sprite))};
  ASSERT_EQ(sprite_hit_area_set(s, area, 1).threw, 0u);
  EXPECT_EQ(get(s, "hitArea").value, area[0]);
  const Value point[] = {builtins::testing::construct("flash.geom::Point").value};
  EXPECT_TRUE(throws_error(sprite_hit_area_set(s, point, 1), object::ErrorKind::kType,
                           "Error #1034: Type Coercion failed: cannot convert value to flash.display.DisplayObject."));
  // A refused value leaves the earlier hit area in place; only the call without an argument below
  // clears it to null.
  EXPECT_EQ(get(s, "hitArea").value, area[0]);
  sprite_hit_area_set(s, nullptr, 0);
  EXPECT_EQ(get(s, "hitArea").value, abi::kNull);

  ::testing::internal::CaptureStderr();
  sprite_start_drag(s, nullptr, 0);
  sprite_start_drag(s, nullptr, 0);
  // The message appears once for the two calls.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[runtime] not implemented: Sprite.startDrag\n");
}

}  // namespace
}  // namespace orv::flash
