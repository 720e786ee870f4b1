/*
 * Builds small SWF files in memory and checks the stage values, names, scenes and timelines the
 * library makes of them. Timelines come two ways: timeline_of parses a tag list and hands it to
 * build_timeline, while loading a library reads a sprite's body in place, and the same bodies must
 * give equal records by both. A frame is asked for by its number from 1 and holds the depths
 * occupied at that point, in ascending order. placed_frame counts from 0, so a placement made in
 * frame 2 has placed_frame 1.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/asset_library_budget.h"
#include "runtime/flash/swf_tags.h"
#include "support/bit_writer.h"
#include "support/media_writer.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::flash {
namespace {

using namespace testing;
namespace code = swf::tag_code;

// A timeline of an encoded tag list, built as a sprite's would be.
Timeline timeline_of(const Bytes& tags, std::uint16_t frame_count, std::uint8_t version = 10) {
  auto list = swf::parse_tag_list(tags, 0, tags.size());
  EXPECT_TRUE(list) << list.error();
  auto t = build_timeline(tags, *list, frame_count, version);
  EXPECT_TRUE(t) << t.error();
  return std::move(*t);
}

TEST(AssetLibraryHeader, StageRateBackgroundVersion) {
  // Bounds are in twentieths of a pixel and need not start at 0: (210 - -200) / 20 is 20.5. The
  // rate is unsigned with 8 fraction bits, so 0x0C80 is 12.5 and 0x8000 is 128, not -128. The last
  // background colour wins, and without one it is white.
  struct Case {
    std::int32_t x_min, x_max, y_min, y_max;
    std::uint16_t rate;
    std::vector<std::uint32_t> backgrounds;
    double width, height, fps;
    std::uint32_t background;
  } cases[] = {
      {0, 21760, 0, 12240, 0x1E00, {}, 1088, 612, 30, 0xFFFFFF},
      {-200, 210, 20, 30, 0x0C80, {0x336699}, 20.5, 0.5, 12.5, 0x336699},
      {0, 16000, 0, 12000, 0x8000, {0x112233, 0x445566}, 800, 600, 128, 0x445566},
  };
  for (const Case& c : cases) {
    test::SwfWriter w;
    w.version = 9;
    w.x_min = c.x_min, w.x_max = c.x_max, w.y_min = c.y_min, w.y_max = c.y_max;
    w.frame_rate = c.rate;
    for (std::uint32_t bg : c.backgrounds)
      w.tag(code::set_background_color, Bytes{std::uint8_t(bg >> 16), std::uint8_t(bg >> 8), std::uint8_t(bg)});
    const AssetLibrary& lib = load_library(w);
    EXPECT_EQ(lib.stage_width, c.width);
    EXPECT_EQ(lib.stage_height, c.height);
    EXPECT_EQ(lib.frame_rate, c.fps);
    EXPECT_EQ(lib.background_color, c.background);
    EXPECT_EQ(lib.swf_version, 9);
    EXPECT_EQ(lib.main_timeline.frame_count(), 1);  // the header's count pads the empty main timeline
  }
}

TEST(AssetLibraryHeader, SymbolClassNames) {
  // Only the last dot turns into ::, and a name without a package stays as it is.
  EXPECT_EQ(symbol_class_name("Main"), "Main");
  EXPECT_EQ(symbol_class_name("com.game.Main"), "com.game::Main");
  EXPECT_EQ(symbol_class_name("a.b.c.D"), "a.b.c::D");

  test::SwfWriter w;
  w.tag(code::symbol_class, test::symbol_class_data({{0, "fixtures.Main"}, {3, "Hero"}, {4, "a.b.Old"}}));
  // Id 4 gets a new name and Hero a new id. Afterwards the id map gives Hero for both 3 and 5, the
  // name map gives 5 for Hero, and a.b::Old still leads to 4, so the two maps are not inverses of
  // each other.
  w.tag(code::symbol_class, test::symbol_class_data({{4, "a.b.New"}, {5, "Hero"}}));
  const AssetLibrary& lib = load_library(w);
  EXPECT_EQ(lib.class_names_by_id.at(0), "fixtures::Main");
  EXPECT_EQ(lib.class_names_by_id.at(4), "a.b::New");
  EXPECT_EQ(lib.class_names_by_id.at(5), "Hero");
  EXPECT_EQ(lib.class_names_by_id.at(3), "Hero");  // a later link replaces only its own entries
  EXPECT_EQ(lib.ids_by_class_name.at("Hero"), 5);
  EXPECT_EQ(lib.ids_by_class_name.at("a.b::New"), 4);
  EXPECT_EQ(lib.ids_by_class_name.at("a.b::Old"), 4);
}

TEST(AssetLibraryHeader, ScenesAndLabels) {
  // Frame offsets in this tag count from 0 and the library's frames from 1: Boss at 2 becomes
  // frame 3, menu at 1 becomes frame 2.
  const Bytes scene_tag = test::scene_label_data({{0, "Scene 1"}, {2, "Boss"}}, {{0, "intro"}, {1, "menu"}});
  {
    test::SwfWriter w;
    w.frame_count = 3;
    w.tag(code::define_scene_and_frame_label_data, scene_tag);
    const AssetLibrary& lib = load_library(w);
    EXPECT_EQ(lib.main_timeline.scenes, (std::vector<FrameLabel>{{"Scene 1", 1}, {"Boss", 3}}));
    EXPECT_EQ(lib.main_timeline.labels, (std::vector<FrameLabel>{{"intro", 1}, {"menu", 2}}));
  }
  {
    // FrameLabel tags of the main timeline take precedence; the scenes still come.
    test::SwfWriter w;
    w.frame_count = 2;
    // A label names the frame that the next show_frame ends; one has passed here, so it is frame
    // 2.
    w.raw(show_frame()).raw(label("second")).raw(show_frame());
    w.tag(code::define_scene_and_frame_label_data, scene_tag);
    const AssetLibrary& lib = load_library(w);
    EXPECT_EQ(lib.main_timeline.scenes.size(), 2u);
    EXPECT_EQ(lib.main_timeline.labels, (std::vector<FrameLabel>{{"second", 2}}));
  }
  {
    // Only the first tag with labels contributes.
    test::SwfWriter w;
    w.tag(code::define_scene_and_frame_label_data, scene_tag);
    w.tag(code::define_scene_and_frame_label_data, test::scene_label_data({{5, "Late"}}, {{4, "late"}}));
    const AssetLibrary& lib = load_library(w);
    // Scenes do add up over both tags, 2 + 1; it is the labels that stay with the first tag's two.
    EXPECT_EQ(lib.main_timeline.scenes.size(), 3u);
    EXPECT_EQ(lib.main_timeline.labels.size(), 2u);
  }
}

TEST(AssetLibraryHeader, DefinitionsAndSprites) {
  const Bytes sprite_tags = join({place2(place_at(1, 2)), show_frame(), show_frame()});
  test::SwfWriter w;
  swf::ShapeDefinition shape3;
  shape3.id = 7;
  shape3.version = 3;
  swf::EditTextDefinition field;
  field.id = 10;
  w.tag(code::define_shape, empty_shape(2));
  // The shape that follows with the same id must leave no timeline of this sprite behind.
  w.tag(code::define_sprite, test::define_sprite_data(7, 4, sprite_tags));
  w.tag(code::define_shape3, test::define_shape_data(shape3));  // same id: the later definition wins
  // An empty body still gives the one declared frame.
  w.tag(code::define_sprite, test::define_sprite_data(9, 1, {}));
  w.tag(code::define_edit_text, test::define_edit_text_data(field));
  w.tag(code::define_bits_lossless2, test::define_bits_lossless_data(11, 5, 1, 1, Bytes{255, 1, 2, 3}));
  w.tag(10, Bytes{12, 0});  // DefineFont of version 1 makes no entry
  const AssetLibrary& lib = load_library(w);
  ASSERT_NE(lib.entry(2), nullptr);
  EXPECT_EQ(lib.entry(2)->kind, LibraryEntryKind::shape);
  EXPECT_EQ(lib.entry(7)->kind, LibraryEntryKind::shape);
  EXPECT_EQ(lib.timeline(7), nullptr);
  ASSERT_NE(lib.timeline(9), nullptr);
  EXPECT_EQ(lib.timeline(9)->frame_count(), 1);
  EXPECT_EQ(lib.entry(10)->kind, LibraryEntryKind::edit_text);
  EXPECT_EQ(lib.entry(11)->kind, LibraryEntryKind::bitmap);
  EXPECT_EQ(lib.entry(12), nullptr);
  // Id 0 asks for the main timeline.
  EXPECT_EQ(lib.timeline(0), &lib.main_timeline);
}

TEST(AssetLibraryHeader, BadTagsAreErrors) {
  // The flags announce a character id, but the tag ends after the depth.
  const Bytes bad_place = test::tag_bytes(code::place_object2, Bytes{0x02, 1, 0});
  test::SwfWriter main_bad;
  main_bad.raw(bad_place);
  test::SwfWriter sprite_bad;
  sprite_bad.tag(code::define_sprite, test::define_sprite_data(3, 1, bad_place));
  test::SwfWriter symbols_bad;
  // The count says two links and only one follows.
  symbols_bad.tag(code::symbol_class, Bytes{2, 0, 1, 0, 'A', 0});
  // Damage has to end the load whether it lies in the main timeline, inside a sprite or in the
  // symbol links. The exact texts are checked further down, so finding the prefix is enough here.
  for (const test::SwfWriter* w : {&main_bad, &sprite_bad, &symbols_bad}) {
    swf::SwfFile file = parse_swf(*w);
    auto loaded = load_asset_library(file);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("asset library"), std::string::npos) << loaded.error();
  }
}

// A sprite's timeline is read from its body in place: each body gives the records the parsed
// tag list gives (whose fields the tests around check by hand), and its damage gives the tag
// list's and the place tag's own messages.
TEST(BuildTimeline, SpriteBodiesReadInPlace) {
  test::PlaceSpec named = place_at(1, 5);
  named.name = "a";
  named.matrix = {{65536, 65536, 0, 0, 200, 400}};
  test::PlaceSpec moved = modify_at(1);
  // File order is scale x, scale y, the two rotations, then x and y. The values all differ, so a
  // swapped field would show.
  moved.matrix = {{0x8000, 0x20000, 0x100, -0x100, -40, 1000}};
  test::PlaceSpec replaced = modify_at(1);
  replaced.character_id = 6;
  test::PlaceSpec placed = place_at(4, 3);
  placed.matrix = {{65536, 65536, 0, 0, 7, -7}};
  test::PlaceSpec over = place_at(4, 8);  // a plain place over an occupied depth starts afresh
  test::PlaceSpec moved4 = moved;
  moved4.depth = 4;
  // The first body covers labels, a name, a removal and a replacement; the second a place over an
  // occupied depth and the same move by both place tags; the third only modifies a depth where
  // nothing stands.
  const Bytes bodies[] = {
      join({label("start"), place2(named), place2(place_at(3, 2)), show_frame(), place2(moved), place2(modify_at(9)),
            show_frame(), remove2(3), place2(replaced), label("third"), show_frame()}),
      join({place2(placed), place2(modify_at(4)), show_frame(), place2(over), show_frame(), place2(moved4), show_frame(),
            place3(moved4), show_frame()}),
      join({show_frame(), place2(modify_at(2)), show_frame()}),
  };
  for (const Bytes& body : bodies) {
    SCOPED_TRACE(::testing::PrintToString(body));
    test::SwfWriter w;
    // Four frames are declared for bodies that show three, four and two, so the padding is
    // compared too.
    w.tag(code::define_sprite, test::define_sprite_data(40, 4, body));
    const AssetLibrary& lib = load_library(w);
    ASSERT_NE(lib.timeline(40), nullptr);
    const Timeline& in_place = *lib.timeline(40);
    const Timeline listed = timeline_of(body, 4);
    ASSERT_EQ(in_place.frame_count(), listed.frame_count());
    EXPECT_EQ(in_place.labels, listed.labels);
    for (std::uint16_t f = 1; f <= listed.frame_count(); ++f) {
      const TimelineFrame a = in_place.frame(f), b = listed.frame(f);
      ASSERT_EQ(a.size(), b.size()) << "frame " << f;
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].depth, b[i].depth);
        EXPECT_EQ(a[i].character_id, b[i].character_id);
        EXPECT_EQ(a[i].placed_frame, b[i].placed_frame);
        EXPECT_EQ(a[i].file_matrix, b[i].file_matrix);
        EXPECT_EQ(a[i].name(), b[i].name());
        EXPECT_EQ(a[i].color_transform(), b[i].color_transform());
        EXPECT_EQ(a[i].ratio, b[i].ratio);
        EXPECT_EQ(a[i].clip_depth, b[i].clip_depth);
      }
    }
  }

  // The places, replacements and moves of the second body, by hand.
  const Timeline& second = *load_library([&] {
    test::SwfWriter w;
    w.tag(code::define_sprite, test::define_sprite_data(41, 4, bodies[1]));
    return w;
  }()).timeline(41);
  // placed_frame tells a new placement from a change. The place over depth 4 in frame 2 drops
  // character 3 and its matrix and sets placed_frame to 1; the moves in frames 3 and 4 keep
  // character 8 and that 1.
  const struct {
    std::uint16_t frame, character_id, placed_frame;
    swf::Matrix matrix;
  } depth4[] = {
      {1, 3, 0, {65536, 65536, 0, 0, 7, -7}},
      {2, 8, 1, {}},
      {3, 8, 1, {0x8000, 0x20000, 0x100, -0x100, -40, 1000}},
      {4, 8, 1, {0x8000, 0x20000, 0x100, -0x100, -40, 1000}},
  };
  for (const auto& want : depth4) {
    const PlacementRecord* r = second.frame(want.frame).find(4);
    ASSERT_NE(r, nullptr) << "frame " << want.frame;
    EXPECT_EQ(r->character_id, want.character_id) << "frame " << want.frame;
    EXPECT_EQ(r->placed_frame, want.placed_frame) << "frame " << want.frame;
    EXPECT_EQ(r->file_matrix, want.matrix) << "frame " << want.frame;
  }

  // Damaged bodies, B standing for the offset of the body (after the sprite's id and frame count).
  struct Case {
    // The bodies break at different points: the character id, the matrix, the depth, a tag header,
    // and a length beyond the sprite's end. In the last, 0x85, 0x06 reads as 0x0685 = 26 * 64 + 5,
    // so tag 26 with length 5, of which 3 bytes are left.
    Bytes body;
    std::string message;  // after "asset library: tag 39 at offset S: ", S the sprite's data offset
  } cases[] = {
      {test::tag_bytes(code::place_object2, Bytes{0x06, 1, 0}), "tag 26 at offset B+2: PlaceObject2 tag: truncated"},
      {test::tag_bytes(code::place_object2, Bytes{0x04, 1, 0, 0xFF}), "tag 26 at offset B+2: PlaceObject2 tag: truncated"},
      {test::tag_bytes(code::place_object2, Bytes{0x05, 1}), "tag 26 at offset B+2: PlaceObject2 tag: truncated flags or depth"},
      {join({show_frame(), Bytes{0x01}}), "DefineSprite 40: truncated tag header at offset B+2"},
      {Bytes{0x85, 0x06, 1, 0, 0}, "DefineSprite 40: tag 26 at offset B runs past the end (length 5, 3 bytes left)"},
  };
  for (const Case& c : cases) {
    test::SwfWriter w;
    // Id 40 and a count of one frame, two bytes each with the low byte first, which is why the
    // body starts 4 past the sprite's offset.
    Bytes data = {40, 0, 1, 0};  // no End tag after the body
    data.insert(data.end(), c.body.begin(), c.body.end());
    w.tag(code::define_sprite, data);
    swf::SwfFile file = parse_swf(w);
    ASSERT_EQ(file.tags.size(), 1u);
    const std::uint32_t sprite = file.tags[0].offset, body = sprite + 4;
    std::string expected = c.message;
    // Puts the real offsets in place of the marks. For the mark of B and a blank only the letter
    // is replaced, hence the - 1 that leaves the blank standing.
    for (const auto& [mark, value] : {std::pair<std::string, std::uint32_t>{"B+2", body + 2}, {"B ", body}}) {
      const std::size_t at = expected.find(mark);
      if (at != std::string::npos) expected.replace(at, mark.size() - (mark == "B " ? 1 : 0), std::to_string(value));
    }
    auto loaded = build_asset_library(file);
    ASSERT_FALSE(loaded) << c.message;
    EXPECT_EQ(loaded.error(), "asset library: tag 39 at offset " + std::to_string(sprite) + ": " + expected);
  }
}

// Place tags with no more than a character and a matrix, in every form of their flags, with the
// widest matrix fields, a matrix cut off by its tag's end while the file goes on, and a matrix at
// the very end of the file.
TEST(BuildTimeline, PlainPlaceTagsReadFromTheFile) {
  // The ends of a signed 31-bit number, the widest a matrix field can be, since its width is
  // stored in 5 bits.
  constexpr std::int32_t lo = -(1 << 30), hi = (1 << 30) - 1;
  // The flags are written as given and not worked out from the other arguments, so the caller
  // keeps them in step: 0x02 for a character, 0x04 for a matrix, 0x01 for a move. The tail goes
  // inside the tag, after its last field.
  const auto raw_place = [](std::uint8_t flags, std::uint16_t depth, std::optional<std::uint16_t> character,
                            std::optional<std::array<std::int32_t, 6>> matrix, Bytes tail = {}) {
    Bytes data = {flags, static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(depth >> 8)};
    if (character) data.insert(data.end(), {static_cast<std::uint8_t>(*character), static_cast<std::uint8_t>(*character >> 8)});
    if (matrix) test::put_matrix(data, *matrix);
    data.insert(data.end(), tail.begin(), tail.end());
    return test::tag_bytes(code::place_object2, data);
  };
  const Bytes body = join({
      // frame 1: the widest fields; a place without a matrix
      raw_place(0x06, 2, 7, std::array<std::int32_t, 6>{lo, hi, hi, lo, lo, hi}), raw_place(0x02, 3, 8, std::nullopt),
      show_frame(),
      // frame 2: a modification without the move flag (scale and rotation back to their defaults);
      // one of an empty depth; a place over depth 3 with bytes after its matrix
      raw_place(0x04, 2, std::nullopt, std::array<std::int32_t, 6>{65536, 65536, 0, 0, 1, -1}),
      raw_place(0x04, 9, std::nullopt, std::array<std::int32_t, 6>{65536, 65536, 0, 0, 5, 5}),
      raw_place(0x06, 3, 9, std::array<std::int32_t, 6>{65536, 65536, 0, 0, 30, 40}, Bytes{0xAA, 0xBB}), show_frame(),
      // frame 3: a replacement keeping the matrix; the file's last matrix, a few bytes from its end
      raw_place(0x03, 3, 10, std::nullopt),
      raw_place(0x06, 4, 11, std::array<std::int32_t, 6>{0x20000, 0x30000, 5, -6, -20, 20}), show_frame(),
  });
  test::SwfWriter w;
  w.tag(code::define_sprite, test::define_sprite_data(42, 3, body));
  const Timeline* t = load_library(w).timeline(42);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->frame_count(), 3);
  // Depth 2 keeps placed_frame 0 through its modification. Depth 3 is placed afresh in frame 2
  // (character 9, placed_frame 1) and replaced in frame 3 (character 10, placed_frame 2), where
  // the 30, 40 of character 9's matrix stay.
  const struct {
    std::uint16_t frame, depth, character_id, placed_frame;
    swf::Matrix matrix;
  } want[] = {
      {1, 2, 7, 0, {lo, hi, hi, lo, lo, hi}},
      {1, 3, 8, 0, {}},
      {2, 2, 7, 0, {65536, 65536, 0, 0, 1, -1}},
      {2, 3, 9, 1, {65536, 65536, 0, 0, 30, 40}},
      {3, 2, 7, 0, {65536, 65536, 0, 0, 1, -1}},
      {3, 3, 10, 2, {65536, 65536, 0, 0, 30, 40}},
      {3, 4, 11, 2, {0x20000, 0x30000, 5, -6, -20, 20}},
  };
  for (const auto& r : want) {
    const PlacementRecord* got = t->frame(r.frame).find(r.depth);
    ASSERT_NE(got, nullptr) << "frame " << r.frame << " depth " << r.depth;
    EXPECT_EQ(got->character_id, r.character_id) << "frame " << r.frame << " depth " << r.depth;
    EXPECT_EQ(got->placed_frame, r.placed_frame) << "frame " << r.frame << " depth " << r.depth;
    EXPECT_EQ(got->file_matrix, r.matrix) << "frame " << r.frame << " depth " << r.depth;
  }
  EXPECT_EQ(t->frame(1).size(), 2u);
  EXPECT_EQ(t->frame(2).size(), 2u);  // depth 9 stays empty
  EXPECT_EQ(t->frame(3).size(), 3u);

  // A matrix cut off by its tag with plenty of the file after it, on an empty depth, on a new
  // place and on an occupied depth (after a first place tag); and a character id cut off.
  Bytes wide;
  test::put_matrix(wide, {lo, hi, hi, lo, lo, hi});
  // A valid label and frame follow the damaged tag, so a reader that watched only the end of the
  // file would find bytes enough and miss the damage. The error has to come from the tag's own
  // length.
  const Bytes padding = join({label(std::string(80, 'x')), show_frame()});
  const Bytes place_depth_1 = raw_place(0x02, 1, 7, std::nullopt);
  const struct {
    Bytes data;
    std::string message;
    Bytes before = {};  // tags ahead of the damaged one
  } cut[] = {
      {Bytes{0x04, 1, 0, wide[0], wide[1], wide[2]}, "PlaceObject2 tag: truncated"},
      {Bytes(wide.begin(), wide.end() - 1), "PlaceObject2 tag: truncated"},
      {Bytes{0x06, 1, 0, 7}, "PlaceObject2 tag: truncated"},
      {Bytes{0x06, 1, 0, 7, 0, wide[0], wide[1], wide[2]}, "PlaceObject2 tag: truncated"},
      {Bytes{0x04, 1, 0, wide[0], wide[1], wide[2]}, "PlaceObject2 tag: truncated", place_depth_1},
  };
  for (const auto& c : cut) {
    Bytes data = c.data;
    // The row made of wide without its last byte holds only a matrix; here it gets its flags and
    // depth 1. It is recognised by its length, so no other row may have that many bytes.
    if (data.size() == wide.size() - 1) data.insert(data.begin(), {0x04, 1, 0});
    test::SwfWriter bad;
    bad.tag(code::define_sprite,
            test::define_sprite_data(40, 1, join({c.before, test::tag_bytes(code::place_object2, data), padding})));
    swf::SwfFile file = parse_swf(bad);
    ASSERT_EQ(file.tags.size(), 1u);
    const std::uint32_t sprite = file.tags[0].offset;
    auto loaded = build_asset_library(file);
    const std::string which = "flags " + std::to_string(data[0]) + ", " + std::to_string(data.size()) +
                              " bytes, after " + std::to_string(c.before.size()) + " bytes of tags";
    EXPECT_FALSE(loaded) << which;
    if (loaded) continue;
    // The offset adds the sprite's id and frame count (4), the tags before, and the damaged tag's
    // 2-byte header. In the last row place_depth_1 takes 2 + 5 bytes, giving the sprite's offset +
    // 13.
    EXPECT_EQ(loaded.error(), "asset library: tag 39 at offset " + std::to_string(sprite) + ": tag 26 at offset " +
                                  std::to_string(sprite + 4 + c.before.size() + 2) + ": " + c.message)
        << which;
  }
}

TEST(BuildTimeline, FramesStoredWhole) {
  test::PlaceSpec named = place_at(1, 5);
  named.name = "a";
  named.matrix = {{65536, 65536, 0, 0, 200, 400}};
  test::PlaceSpec moved = modify_at(1);
  moved.matrix = {{65536, 65536, 0, 0, 400, 400}};
  test::PlaceSpec replaced = modify_at(1);
  replaced.character_id = 6;
  const Bytes tags = join({
      label("start"), place2(named), place2(place_at(3, 2)), show_frame(),  // frame 1
      place2(moved), place2(modify_at(9)), show_frame(),                    // frame 2
      remove2(3), place2(replaced), label("third"), show_frame(),           // frame 3
  });
  // Three frames are shown and five declared, so frames 4 and 5 are padding.
  Timeline t = timeline_of(tags, 5);
  ASSERT_EQ(t.frame_count(), 5);
  EXPECT_EQ(t.labels, (std::vector<FrameLabel>{{"start", 1}, {"third", 3}}));

  TimelineFrame f1 = t.frame(1);
  ASSERT_EQ(f1.size(), 2u);
  EXPECT_EQ(f1[0].depth, 1);
  EXPECT_EQ(f1[1].depth, 3);
  EXPECT_EQ(f1[0].name(), "a");
  // Translations are divided by 20: 200 and 400 become 10 and 20.
  EXPECT_EQ(f1[0].matrix(), (std::array<double, 6>{1, 0, 0, 1, 10, 20}));
  EXPECT_EQ(f1[0].placed_frame, 0);

  TimelineFrame f2 = t.frame(2);
  ASSERT_EQ(f2.size(), 2u);  // modifying the empty depth 9 adds nothing
  EXPECT_EQ(f2.find(1)->matrix()[4], 20);
  EXPECT_EQ(f2.find(1)->placed_frame, 0);  // a move keeps the placement
  EXPECT_EQ(f2.find(1)->name(), "a");
  EXPECT_EQ(f2.find(9), nullptr);

  TimelineFrame f3 = t.frame(3);
  ASSERT_EQ(f3.size(), 1u);
  EXPECT_EQ(f3.find(3), nullptr);
  EXPECT_EQ(f3.find(1)->character_id, 6);
  EXPECT_EQ(f3.find(1)->placed_frame, 2);  // a replacement is a new placement
  EXPECT_EQ(f3.find(1)->name(), "a");        // copied from the record it replaced
  EXPECT_EQ(f3.find(1)->matrix()[4], 20);

  for (std::uint16_t f : {4, 5}) {
    ASSERT_EQ(t.frame(f).size(), 1u);
    // Comparing addresses shows more than equal content: the padding frames use the very record of
    // frame 3.
    EXPECT_EQ(&t.frame(f)[0], &f3[0]);  // padding copies the last state
  }
  // Frame 1 holds depths 1 and 3, so these searches miss below, between and above them.
  EXPECT_EQ(f1.find(0), nullptr);
  EXPECT_EQ(f1.find(2), nullptr);
  EXPECT_EQ(f1.find(4), nullptr);
}

TEST(BuildTimeline, PlaceFieldConversion) {
  test::PlaceSpec full = place_at(2, 8);
  // Scales and rotations are 16.16 numbers, and matrix() puts the rotations between the scales:
  // the file's second field, 0x20000, comes fourth as 2, and its third, -0x10000, comes second as
  // -1. Translations are in twentieths, so -30 gives -1.5.
  full.matrix = {{0x8000, 0x20000, -0x10000, 0x4000, -30, 50}};
  // The four multipliers are in 256ths, 128 being 0.5; the four additions pass through unchanged.
  full.color_transform = {{128, 512, 256, 64, -255, 10, 0, 255}};
  full.ratio = 32768;
  full.clip_depth = 4;
  full.blend_mode = 3;  // multiply
  full.cache_as_bitmap = 1;
  full.visible = 0;
  full.filters = Bytes{1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 8};
  test::PlaceSpec keeps = modify_at(2);  // no visibility or blend: both stay
  keeps.ratio = 7;
  // A modification that brings a character places it even on an empty depth, with the default
  // matrix and visibility. One without a character adds nothing there.
  test::PlaceSpec empty_replace = modify_at(5);
  empty_replace.character_id = 9;
  const Bytes tags = join({place3(full), show_frame(), place3(keeps), place3(empty_replace), show_frame()});
  Timeline t = timeline_of(tags, 2);

  const PlacementRecord& r = *t.frame(1).find(2);
  EXPECT_EQ(r.matrix(), (std::array<double, 6>{0.5, -1, 0.25, 2, -1.5, 2.5}));
  EXPECT_EQ(r.color_transform(), (std::array<double, 8>{0.5, 2, 1, 0.25, -255, 10, 0, 255}));
  EXPECT_EQ(r.ratio, 32768);
  EXPECT_EQ(r.clip_depth, 4);
  EXPECT_EQ(r.blend_mode, 2);
  EXPECT_TRUE(r.cache_as_bitmap);
  EXPECT_FALSE(r.visible);
  ASSERT_TRUE(r.filters());
  EXPECT_EQ((*r.filters())[0].blur_x, 0x10000);

  const PlacementRecord& kept = *t.frame(2).find(2);
  EXPECT_EQ(kept.ratio, 7);
  EXPECT_FALSE(kept.visible);
  EXPECT_EQ(kept.blend_mode, 2);
  EXPECT_EQ(kept.filters(), r.filters());

  const PlacementRecord& fresh = *t.frame(2).find(5);
  EXPECT_EQ(fresh.character_id, 9);
  EXPECT_EQ(fresh.placed_frame, 1);
  EXPECT_EQ(fresh.matrix(), (std::array<double, 6>{1, 0, 0, 1, 0, 0}));
  EXPECT_TRUE(fresh.visible);

  // The file's 2, 8 and 14 are stored one lower, 0 and 1 both give 0, and so does 15, which is
  // past the known modes.
  struct Blend {
    std::uint8_t swf, number;
  } blends[] = {{0, 0}, {1, 0}, {2, 1}, {8, 7}, {14, 13}, {15, 0}};
  for (const Blend& b : blends) {
    PlacementRecord rec;
    // Differs from every expected number, so a 0 shows that the mode was written and not merely
    // left.
    rec.blend_mode = 5;
    swf::PlaceObjectTag tag;
    tag.blend_mode = b.swf;
    std::deque<PlacementExtras> extras;
    convert_place_object(rec, tag, 10, extras);
    // The blend mode sits in the record itself, so nothing is added to the out-of-line parts.
    EXPECT_TRUE(extras.empty());
    EXPECT_EQ(rec.blend_mode, b.number) << int(b.swf);
  }
}

// Colour, name and filters sit out of line: a modification changing one of them keeps the
// others, and the earlier frame's record keeps its own.
TEST(BuildTimeline, ModificationsKeepTheOtherOutOfLineParts) {
  test::PlaceSpec named = place_at(1, 5);
  named.name = "a";
  named.color_transform = {{512, 256, 256, 256, 0, 0, 0, 0}};
  test::PlaceSpec tinted = modify_at(1);
  tinted.color_transform = {{128, 256, 256, 256, 1, 2, 3, 4}};
  test::PlaceSpec moved = modify_at(1);
  moved.matrix = {{65536, 65536, 0, 0, 40, 60}};
  test::PlaceSpec renamed = modify_at(1);
  renamed.name = "b";
  const Bytes tags = join({place3(named), show_frame(), place3(tinted), show_frame(), place3(moved), show_frame(),
                           place3(renamed), show_frame()});
  Timeline t = timeline_of(tags, 4);
  const std::array<double, 8> doubled{2, 1, 1, 1, 0, 0, 0, 0}, halved{0.5, 1, 1, 1, 1, 2, 3, 4};
  // Each later frame changes one thing: the colour in 2, the position in 3 (40 / 20 = 2), the name
  // in 4. The rest comes from the frame before, and frame 1 must still read the doubled colour
  // after frame 2 got its own.
  struct Row {
    std::uint16_t frame;
    const char* name;
    std::array<double, 8> colour;
    double tx;
  } rows[] = {{1, "a", doubled, 0}, {2, "a", halved, 0}, {3, "a", halved, 2}, {4, "b", halved, 2}};
  for (const Row& row : rows) {
    const PlacementRecord& r = *t.frame(row.frame).find(1);
    EXPECT_EQ(r.name(), row.name) << row.frame;
    EXPECT_EQ(r.color_transform(), row.colour) << row.frame;
    EXPECT_EQ(r.matrix()[4], row.tx) << row.frame;
  }
  // A record without any of them reads the defaults.
  const Timeline plain = timeline_of(join({place2(place_at(2, 5)), show_frame()}), 1);
  const PlacementRecord& p = *plain.frame(1).find(2);
  EXPECT_FALSE(p.name());
  EXPECT_FALSE(p.filters());
  EXPECT_EQ(p.color_transform(), (std::array<double, 8>{1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST(BuildTimeline, MoreShowFramesThanDeclaredAndBudget) {
  const Bytes tags = join({place2(place_at(1, 1)), show_frame(), show_frame(), show_frame()});
  // The larger of shown and declared frames counts: 3 shown against 1 declared here, then none
  // shown against 65535 declared, the most a 16-bit count holds.
  EXPECT_EQ(timeline_of(tags, 1).frame_count(), 3);
  EXPECT_EQ(timeline_of({}, 65535).frame_count(), 65535);

  auto list = swf::parse_tag_list(tags, 0, tags.size());
  // The record, one index for the first state and a slot per frame: 4 + 3 * 8 bytes past the
  // record, so a budget of 20 bytes past it runs out at the third frame.
  TimelineBudget small{sizeof(PlacementRecord) + 20};
  // The index and two slots use exactly 4 + 2 * 8 = 20 bytes, so the third slot is the first that
  // does not fit.
  auto t = build_timeline(tags, *list, 1, 10, small);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "timeline too large");
}

TEST(DecodeSwfText, ByVersion) {
  // Version 6 text is read as UTF-8 and version 5 text as windows-1252.
  EXPECT_EQ(decode_swf_text("caf\xC3\xA9", 6), "caf\xC3\xA9");
  // The literal is split because b would otherwise be read as a further hex digit of the escape.
  // The stray 0xFF becomes U+FFFD.
  EXPECT_EQ(decode_swf_text("a\xFF" "b", 6), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(decode_swf_text("caf\xE9", 5), "caf\xC3\xA9");
  // 0x80 is the euro sign in windows-1252, while 0x81 is unassigned there and gives U+FFFD.
  EXPECT_EQ(decode_swf_text("\x80\x81", 5), "\xE2\x82\xAC\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orv::flash
