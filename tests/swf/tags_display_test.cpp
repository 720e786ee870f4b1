/*
 * Encodes placement, removal, label, sprite and scene tags with the test writers or by hand,
 * parses them and compares the fields. Placement tags are read in two ways, into a fresh result
 * and into a tag the caller keeps, and both must agree. Sprites take two steps: the outer tag list
 * is parsed first, then one of its entries is given to the sprite parser together with the same
 * bytes. The tests share no state, and malformed input must come back as an error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/swf_writer.h"
#include "swf/tag.h"
#include "swf/tags_place_object.h"
#include "swf/tags_timeline.h"

namespace orv::swf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, the order of SWF integers: 0x20000 becomes 00 00 02 00.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The action follows from two inputs. A character id places, or replaces when the move flag is
// set; without an id the tag modifies, whatever the flag says.
TEST(PlaceObjectTag, ActionsFromFlags) {
  struct Case {
    std::optional<std::uint16_t> character;
    bool move;
    PlaceAction action;
  } cases[] = {
      {5, false, PlaceAction::place},
      {5, true, PlaceAction::replace},
      {std::nullopt, true, PlaceAction::modify},
      {std::nullopt, false, PlaceAction::modify},
  };
  for (const Case& c : cases) {
    test::PlaceSpec place;
    place.depth = 7;
    place.character_id = c.character;
    place.move = c.move;
    // Both versions must give the same answer for fields they share, though the later one has a
    // second flag byte.
    for (std::uint16_t code : {tag_code::place_object2, tag_code::place_object3}) {
      auto tag = parse_place_object(code, test::place_object_data(code, place));
      ASSERT_TRUE(tag) << tag.error();
      EXPECT_EQ(tag->action, c.action);
      EXPECT_EQ(tag->depth, 7);
      EXPECT_EQ(tag->character_id, c.character);
      // These test presence, not value: a field that was not written must stay empty, so that a
      // modification can tell it from one set to zero.
      EXPECT_FALSE(tag->matrix || tag->name || tag->filters || tag->visible);
    }
  }
}

TEST(PlaceObjectTag, AllFieldsOfPlaceObject3) {
  // The leading byte is the filter count and must match the three filters appended below.
  Bytes filters = {3};
  // Blur: 2.0 by 4.0, 2 passes.
  filters.push_back(SwfFilter::blur);
  put32(filters, 0x20000);
  put32(filters, 0x40000);
  // The pass count sits in the upper five bits, so 2 passes are stored as 0x10.
  filters.push_back(2 << 3);
  // Bevel: shadow then highlight colour, then the common fields.
  filters.push_back(SwfFilter::bevel);
  // Two colours of four bytes, red first. They are expected with the first byte highest,
  // 0x11223344, the reverse of what put32 writes.
  for (std::uint8_t b : {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}) filters.push_back(b);
  // Blur x, blur y, angle and distance in 16.16 fixed point: 1.0, 2.0, 0.5 and 5.0.
  for (std::uint32_t v : {0x10000u, 0x20000u, 0x8000u, 0x50000u}) put32(filters, v);
  // Strength is 8.8 fixed point, low byte first, so 0x80 0x01 reads as 0x0180 or 1.5; the last
  // byte holds the flags.
  filters.insert(filters.end(), {0x80, 0x01, 0x91});
  // Gradient glow: read for its length only.
  filters.push_back(SwfFilter::gradient_glow);
  filters.push_back(2);
  // Two gradient entries need 2 x 4 colour bytes and 2 ratio bytes, 10 in all. The 19 after them
  // are four 32-bit values, a 16-bit strength and a flag byte.
  filters.insert(filters.end(), 10, 0xAB);
  filters.insert(filters.end(), 19, 0);

  test::PlaceSpec place;
  place.depth = 3;
  place.character_id = 9;
  place.matrix = {{0x20000, -0x10000, 0x100, -0x100, 200, -400}};
  // Four multipliers, then four added terms, in the order red, green, blue, alpha; a multiplier of
  // 256 is 1.0.
  place.color_transform = {{128, 256, 512, 64, -10, 20, 30, -255}};
  // Above the largest signed 16-bit value, so a ratio read as signed would come out negative.
  place.ratio = 32768;
  place.name = "hero";
  place.clip_depth = 12;
  place.filters = filters;
  place.blend_mode = 3;
  place.cache_as_bitmap = 1;
  place.visible = 0;
  const Bytes data = test::place_object_data(tag_code::place_object3, place);
  auto tag = parse_place_object(tag_code::place_object3, data);
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(tag->matrix, (Matrix{0x20000, -0x10000, 0x100, -0x100, 200, -400}));
  ColorTransform cx;
  cx.mult[0] = 128, cx.mult[1] = 256, cx.mult[2] = 512, cx.mult[3] = 64;
  cx.add[0] = -10, cx.add[1] = 20, cx.add[2] = 30, cx.add[3] = -255;
  EXPECT_EQ(tag->color_transform, cx);
  EXPECT_EQ(tag->ratio, 32768);
  EXPECT_EQ(tag->name, "hero");
  EXPECT_EQ(tag->clip_depth, 12);
  // The blend mode and the two fields after it follow the filter list in the data, so they also
  // show that the gradient glow was skipped by its exact length.
  EXPECT_EQ(tag->blend_mode, 3);
  EXPECT_EQ(tag->cache_as_bitmap, true);
  // An empty optional does not equal false, so this requires the field to be both present and
  // zero.
  EXPECT_EQ(tag->visible, false);
  ASSERT_TRUE(tag->filters);
  ASSERT_EQ(tag->filters->size(), 3u);
  const SwfFilter& blur = (*tag->filters)[0];
  EXPECT_EQ(blur.blur_x, 0x20000);
  EXPECT_EQ(blur.blur_y, 0x40000);
  EXPECT_EQ(blur.flags, 2 << 3);
  const SwfFilter& bevel = (*tag->filters)[1];
  EXPECT_EQ(bevel.color, 0x11223344u);
  EXPECT_EQ(bevel.second_color, 0x55667788u);
  EXPECT_EQ(bevel.angle, 0x8000);
  EXPECT_EQ(bevel.distance, 0x50000);
  EXPECT_EQ(bevel.strength, 0x0180);
  EXPECT_EQ(bevel.flags, 0x91);
  EXPECT_EQ((*tag->filters)[2].kind, SwfFilter::gradient_glow);

  // One tag reused from call to call, as timelines read them: a bare modification after the
  // full tag leaves nothing of it, and the full tag read again gives what a fresh read gives.
  PlaceObjectTag reused;
  ASSERT_TRUE(parse_place_object(tag_code::place_object3, data, reused));
  test::PlaceSpec bare;
  // Neither a character id nor the move flag is set, so this tag is a modification with a depth
  // and nothing else.
  bare.depth = 5;
  ASSERT_TRUE(parse_place_object(tag_code::place_object2, test::place_object_data(tag_code::place_object2, bare), reused));
  EXPECT_EQ(reused.action, PlaceAction::modify);
  EXPECT_EQ(reused.depth, 5);
  EXPECT_FALSE(reused.character_id || reused.matrix || reused.color_transform || reused.ratio || reused.name ||
               reused.clip_depth || reused.filters || reused.blend_mode || reused.cache_as_bitmap || reused.visible);
  ASSERT_TRUE(parse_place_object(tag_code::place_object3, data, reused));
  EXPECT_EQ(reused.action, tag->action);
  EXPECT_EQ(reused.depth, 3);
  EXPECT_EQ(reused.character_id, 9);
  EXPECT_EQ(reused.matrix, tag->matrix);
  EXPECT_EQ(reused.color_transform, tag->color_transform);
  EXPECT_EQ(reused.name, "hero");
  ASSERT_TRUE(reused.filters);
  EXPECT_EQ(reused.filters->size(), 3u);
  EXPECT_EQ(reused.visible, false);
}

TEST(PlaceObjectTag, FirstVersion) {
  // The first version has no flags: the id, depth and matrix are always there, so the action can
  // only be a placement.
  auto plain = parse_place_object(tag_code::place_object, test::place_object1_data(4, 2, {0x10000, 0x10000, 0, 0, 20, 40}));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->action, PlaceAction::place);
  EXPECT_EQ(plain->character_id, 4);
  EXPECT_EQ(plain->depth, 2);
  EXPECT_EQ(plain->matrix->translate_y, 40);
  // Nothing follows the matrix here. The colour transform is optional and shows itself only by
  // bytes left in the tag.
  EXPECT_FALSE(plain->color_transform);

  auto tinted = parse_place_object(tag_code::place_object,
                                   test::place_object1_data(4, 2, {0x10000, 0x10000, 0, 0, 0, 0}, {{128, 0, 256, 1, 2, 3}}));
  ASSERT_TRUE(tinted) << tinted.error();
  ASSERT_TRUE(tinted->color_transform);
  EXPECT_EQ(tinted->color_transform->mult[0], 128);
  EXPECT_EQ(tinted->color_transform->mult[3], 256);  // no alpha terms
  EXPECT_EQ(tinted->color_transform->add[2], 3);
}

// Every cut of a full tag is an error, never a read past the data.
TEST(PlaceObjectTag, TruncatedTagsFail) {
  Bytes filters = {1, SwfFilter::color_matrix};
  // 0x3F800000 is 1.0 as a 32-bit float; the check of element 19 below shows that all 20 were read
  // in place.
  for (int i = 0; i < 20; ++i) put32(filters, 0x3F800000);
  test::PlaceSpec place;
  place.character_id = 1;
  place.matrix = {{0x10000, 0x10000, 0, 0, 5, 5}};
  place.name = "n";
  place.filters = filters;
  // Visibility is the last field written, so even the cut that drops a single byte loses something
  // the flags announced.
  place.visible = 1;
  const Bytes full = test::place_object_data(tag_code::place_object3, place);
  ASSERT_TRUE(parse_place_object(tag_code::place_object3, full));
  EXPECT_EQ((*parse_place_object(tag_code::place_object3, full)->filters)[0].matrix[19], 1.0f);
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    Bytes part(full.begin(), full.begin() + cut);
    EXPECT_FALSE(parse_place_object(tag_code::place_object3, part)) << "cut at " << cut;
  }
  EXPECT_FALSE(parse_place_object(tag_code::place_object3, Bytes{0, 1, 1, 0, 1, 9}));  // unknown filter kind
}

TEST(TimelineTags, RemoveLabelSpriteScenes) {
  // The older form holds a character id and then the depth; the result is the depth, 4, not the id
  // 9.
  EXPECT_EQ(parse_remove_object(tag_code::remove_object, Bytes{9, 0, 4, 0}), 4);
  // The newer form is the depth alone, low byte first: 4 + 1 x 256 = 0x104.
  EXPECT_EQ(parse_remove_object(tag_code::remove_object2, Bytes{4, 1}), 0x104);
  EXPECT_FALSE(parse_remove_object(tag_code::remove_object, Bytes{9, 0, 4}));

  EXPECT_EQ(parse_frame_label(test::frame_label_data("start")), "start");
  Bytes anchored = test::frame_label_data("a");
  // A named anchor adds one byte after the label's closing zero, and it must not become part of
  // the name.
  anchored.push_back(1);
  EXPECT_EQ(parse_frame_label(anchored), "a");
  EXPECT_FALSE(parse_frame_label(Bytes{'a'}));

  Bytes inner = test::tag_bytes(tag_code::show_frame, {});
  Bytes file = test::tag_bytes(tag_code::define_sprite, test::define_sprite_data(20, 5, inner));
  auto outer = parse_tag_list(file, 0, file.size());
  ASSERT_TRUE(outer);
  auto sprite = parse_define_sprite(file, (*outer)[0]);
  ASSERT_TRUE(sprite) << sprite.error();
  EXPECT_EQ(sprite->sprite_id, 20);
  EXPECT_EQ(sprite->frame_count, 5);
  // The end tag is kept in the list, so a single frame gives two entries.
  ASSERT_EQ(sprite->tags.size(), 2u);
  EXPECT_EQ(sprite->tags[0].code, tag_code::show_frame);
  EXPECT_EQ(sprite->tags[1].code, tag_code::end);
  // An inner tag running past the sprite's own length.
  Bytes bad = test::tag_bytes(tag_code::define_sprite, Bytes{1, 0, 1, 0, 0x05, 0x00});
  // The outer list is valid because the sprite's length covers its six bytes. The inner header
  // 0x0005 claims five bytes where none remain, so the error must come from the sprite parser.
  auto bad_outer = parse_tag_list(bad, 0, bad.size());
  ASSERT_TRUE(bad_outer);
  EXPECT_FALSE(parse_define_sprite(bad, (*bad_outer)[0]));

  // Frame 200 does not fit the 7 bits of a one-byte variable-length number and takes two, C8 01.
  const Bytes scene_data = test::scene_label_data({{0, "Scene 1"}, {200, "Two"}}, {{3, "intro"}});
  auto scenes = parse_scene_and_frame_label_data(scene_data);
  ASSERT_TRUE(scenes) << scenes.error();
  ASSERT_EQ(scenes->scenes.size(), 2u);
  EXPECT_EQ(scenes->scenes[1].frame, 200u);
  EXPECT_EQ(scenes->scenes[1].name, "Two");
  ASSERT_EQ(scenes->labels.size(), 1u);
  EXPECT_EQ(scenes->labels[0].frame, 3u);
  // The five bytes encode a scene count of 4294967295, but the data holds one scene, so the parser
  // must fail when it runs out.
  EXPECT_FALSE(parse_scene_and_frame_label_data(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 'a', 0}));
}

}  // namespace
}  // namespace orv::swf
