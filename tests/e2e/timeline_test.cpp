// A headless run over a main timeline of three frames: the document class receives frame 1 with
// its named clip, both timelines advance, frame scripts run after enterFrame, and a goto by
// label stops the root.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/program_install.h"
#include "support/swf_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kShape = 1;
constexpr std::uint16_t kSprite = 2;

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes show_frame() { return tag_bytes(code::show_frame, {}); }
Bytes place(const PlaceSpec& s) { return tag_bytes(code::place_object2, place_object_data(code::place_object2, s)); }

// The compiled fixture's ABC and symbol links around a hand-written library and main timeline.
std::string timeline_swf() {
  auto compiled = swf::read_swf(read_file(fixture_dir() / "as3" / "timeline" / "Main.swf"));
  EXPECT_TRUE(compiled) << compiled.error().message;
  SwfWriter w;
  w.version = compiled->header.version;
  w.frame_rate = compiled->header.frame_rate;
  w.frame_count = 3;
  for (const swf::Tag& t : compiled->tags) {
    if (t.code == code::file_attributes) w.tag(t.code, compiled->tag_data(t));
  }
  // An empty shape: id, a zero rectangle, no styles, the end record.
  w.tag(code::define_shape, Bytes{kShape, 0, 0x08, 0x00, 0, 0, 0x00, 0x00});
  PlaceSpec shape_in_sprite;
  shape_in_sprite.depth = 1;
  shape_in_sprite.character_id = kShape;
  Bytes sprite_tags = place(shape_in_sprite);
  for (int i = 0; i < 3; ++i) {
    const Bytes f = show_frame();
    sprite_tags.insert(sprite_tags.end(), f.begin(), f.end());
  }
  w.tag(code::define_sprite, define_sprite_data(kSprite, 3, sprite_tags));
  for (const swf::Tag& t : compiled->tags) {
    if (t.code == code::do_abc || t.code == code::do_abc_plain || t.code == code::symbol_class)
      w.tag(t.code, compiled->tag_data(t));
  }
  PlaceSpec clip;
  clip.depth = 1;
  clip.character_id = kSprite;
  clip.name = "clip";
  PlaceSpec shape;
  shape.depth = 2;
  shape.character_id = kShape;
  w.raw(place(clip)).raw(tag_bytes(code::frame_label, frame_label_data("intro"))).raw(show_frame());
  w.raw(place(shape)).raw(show_frame());
  w.raw(tag_bytes(code::remove_object2, Bytes{2, 0})).raw(show_frame());
  w.raw(tag_bytes(code::end, {}));
  const Bytes bytes = w.bytes(SwfContainer::fws);
  return std::string(bytes.begin(), bytes.end());
}

TEST(TimelineRun, MainTimelineClipsScriptsAndGoto) {
  Install in{orvantis_binary()};
  const fs::path swf = in.cwd.write("Main.swf", timeline_swf());
  const RunResult r =
      in.run({swf.string(), "--headless", "--frames", "4"}, {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string summary = " KiB native code)\n";
  const std::size_t from = r.err.find(summary);
  ASSERT_NE(from, std::string::npos) << r.err;
  const std::string game = r.err.substr(from + summary.size());
  EXPECT_EQ(game.substr(0, game.rfind("ran ")),
            "[trace] constructed 1/3 children 1 clip true label intro\n"
            "[trace] enterFrame 2 clip 2 children 2\n"
            "[trace] script 2 null\n"
            "[trace] enterFrame 3 clip 3 children 1\n"
            "[trace] script 3 then 1 playing false\n"
            "[trace] enterFrame 1 clip 1 children 1\n"
            "[trace] enterFrame 1 clip 2 children 1\n")
      << r.err;
}

// The hello fixture's document class over a main timeline placing sprites that place themselves.
std::string self_placing_swf() {
  auto compiled = swf::read_swf(read_file(fixture_dir() / "as3" / "hello" / "Main.swf"));
  EXPECT_TRUE(compiled) << compiled.error().message;
  SwfWriter w;
  w.version = compiled->header.version;
  w.frame_rate = compiled->header.frame_rate;
  w.frame_count = 1;
  auto sprite_placing = [&](std::uint16_t id, std::uint16_t placed) {
    PlaceSpec s;
    s.depth = 1;
    s.character_id = placed;
    Bytes tags = place(s);
    const Bytes f = show_frame();
    tags.insert(tags.end(), f.begin(), f.end());
    w.tag(code::define_sprite, define_sprite_data(id, 1, tags));
  };
  for (const swf::Tag& t : compiled->tags) {
    if (t.code == code::file_attributes) w.tag(t.code, compiled->tag_data(t));
  }
  sprite_placing(30, 30);
  sprite_placing(31, 32);
  sprite_placing(32, 31);
  for (const swf::Tag& t : compiled->tags) {
    if (t.code == code::do_abc || t.code == code::do_abc_plain || t.code == code::symbol_class)
      w.tag(t.code, compiled->tag_data(t));
  }
  for (std::uint16_t id : {30, 31}) {
    PlaceSpec s;
    s.depth = id;
    s.character_id = id;
    w.raw(place(s));
  }
  w.raw(show_frame()).raw(tag_bytes(code::end, {}));
  const Bytes bytes = w.bytes(SwfContainer::fws);
  return std::string(bytes.begin(), bytes.end());
}

TEST(TimelineRun, SelfPlacingSpritesAreCutWithOneNote) {
  Install in{orvantis_binary()};
  const fs::path swf = in.cwd.write("Main.swf", self_placing_swf());
  const RunResult r =
      in.run({swf.string(), "--headless", "--frames", "2"}, {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string note = "[runtime] timeline placement skipped: sprites nested more than 256 deep\n";
  const std::size_t at = r.err.find(note);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[trace] hello from Main\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ran 2 frames"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orv::test
