// A headless run over a main timeline of three frames: the document class receives frame 1 with
// its named clip, both timelines advance, frame scripts run after enterFrame, and a goto by
// label stops the root.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "swf/tag.h"
#include "swf/tags_shape.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

// Builds small movies in memory from a compiled fixture's code and hand-written timeline tags,
// runs them headless and checks the traces in the error output. show_frame() and place() make
// single tags, which the two movie builders join into sprite bodies and main-timeline frames. One
// movie checks how the root and a nested clip advance, the other that sprites containing
// themselves do not stop the run.
constexpr std::uint16_t kShape = 1;
constexpr std::uint16_t kSprite = 2;

Bytes show_frame() { return tag_bytes(code::show_frame, {}); }
Bytes place(const PlaceSpec& s) { return tag_bytes(code::place_object2, place_object_data(code::place_object2, s)); }

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The compiled fixture's ABC and symbol links around a hand-written library and main timeline.
std::string timeline_swf() {
  FixtureSwf f("timeline");
  // The shape has no outline; it only has to exist so that placing it changes the child count.
  swf::ShapeDefinition empty;
  empty.id = kShape;
  f.define(code::define_shape, define_shape_data(empty));
  PlaceSpec shape_in_sprite;
  shape_in_sprite.depth = 1;
  shape_in_sprite.character_id = kShape;
  Bytes sprite_tags = place(shape_in_sprite);
  // The shape is placed once and stays through the three ShowFrame tags, whose number must match
  // the frame count given to define_sprite_data.
  for (int i = 0; i < 3; ++i) {
    const Bytes shown = show_frame();
    sprite_tags.insert(sprite_tags.end(), shown.begin(), shown.end());
  }
  f.define(code::define_sprite, define_sprite_data(kSprite, 3, sprite_tags));
  PlaceSpec clip;
  clip.depth = 1;
  clip.character_id = kSprite;
  clip.name = "clip";
  PlaceSpec shape;
  shape.depth = 2;
  shape.character_id = kShape;
  // The child counts in the expected traces come from these frames: the clip alone gives 1, the
  // shape at depth 2 makes 2, and its removal brings back 1.
  f.frame({place(clip), tag_bytes(code::frame_label, frame_label_data("intro"))});
  f.frame({place(shape)});
  // The body is the depth as a little-endian 16-bit number, so {2, 0} removes what is at depth 2
  // and leaves the clip at depth 1.
  f.frame({tag_bytes(code::remove_object2, Bytes{2, 0})});
  return as_string(f.bytes());
}

TEST(TimelineRun, MainTimelineClipsScriptsAndGoto) {
  Install in{orvantis_binary()};
  const fs::path swf = in.cwd.write("Main.swf", timeline_swf());
  const RunResult r =
      in.run({swf.string(), "--headless", "--frames", "4"}, {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Ends a start-up line whose figures can vary; the game's own output is taken from just after
  // it.
  const std::string summary = " KiB native code)\n";
  const std::size_t from = r.err.find(summary);
  ASSERT_NE(from, std::string::npos) << r.err;
  const std::string game = r.err.substr(from + summary.size());
  // Four enterFrame lines for four frames. The script on frame 3 sends the root to frame 1 and
  // stops it, so the root reports 1 twice while the clip goes on from 1 to 2.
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
  FixtureSwf f("hello");
  // Defines a one-frame sprite whose only content is another sprite, given by id alone, so that
  // sprite may be defined later or be the same one.
  auto sprite_placing = [&](std::uint16_t id, std::uint16_t placed) {
    PlaceSpec s;
    s.depth = 1;
    s.character_id = placed;
    Bytes tags = place(s);
    const Bytes shown = show_frame();
    tags.insert(tags.end(), shown.begin(), shown.end());
    f.define(code::define_sprite, define_sprite_data(id, 1, tags));
  };
  // Two kinds of endless nesting: 30 contains itself, while 31 and 32 contain each other.
  sprite_placing(30, 30);
  sprite_placing(31, 32);
  sprite_placing(32, 31);
  std::vector<Bytes> places;
  for (std::uint16_t id : {30, 31}) {
    PlaceSpec s;
    // The id doubles as the depth, which keeps the two placements from sharing one.
    s.depth = id;
    s.character_id = id;
    places.push_back(place(s));
  }
  f.frame(places);
  return as_string(f.bytes());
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
  // Both chains go past the limit, yet the note must appear once; searching from at + 1 finds any
  // repeat.
  EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << r.err;
  // The document class must still run and the frames complete after the nesting was cut.
  EXPECT_NE(r.err.find("[trace] hello from Main\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ran 2 frames"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orv::test
