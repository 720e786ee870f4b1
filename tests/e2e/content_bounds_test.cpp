// Library shapes and morph shapes placed by the timelines give the game their real bounds:
// getBounds, width, height and hitTestObject measure the characters' rectangles.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "swf/tag.h"
#include "swf/tags_morph_shape.h"

namespace orv::test {
namespace {

namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

// Builds a small SWF in memory with a rectangle shape, a morph shape and a sprite that holds the
// morph, then runs the program on it headless for one frame. The game's trace is compared with
// bounds worked out by hand. Placements made by the same helper go either into the sprite's own
// tag list or onto the main frame, and they find their characters through the ids below.
constexpr std::uint16_t kShape = 1;
constexpr std::uint16_t kMorph = 2;
constexpr std::uint16_t kHolder = 3;

// The scale is 16.16 fixed point, so 0x10000 means 1, and tx and ty are in twips, 20 to a pixel.
Bytes place(std::uint16_t depth, std::uint16_t id, std::int32_t scale, std::int32_t tx, std::int32_t ty,
            std::optional<std::uint16_t> ratio = std::nullopt) {
  PlaceSpec s;
  s.depth = depth;
  s.character_id = id;
  s.matrix = {{scale, scale, 0, 0, tx, ty}};
  s.ratio = ratio;
  return tag_bytes(code::place_object2, place_object_data(code::place_object2, s));
}

Bytes game() {
  FixtureSwf f("content_bounds");
  // (10, 20)-(110, 70) px.
  f.define(code::define_shape, define_shape_data(rect_shape(kShape, {200, 2200, 400, 1400}, solid_fill(9, 9, 9), 1)));
  // From (0, 0)-(100, 100) px to (0, 0)-(200, 200) px.
  swf::MorphShapeDefinition morph;
  // The morph gets two bounds rectangles but no styles or edges, so its measured size has to come
  // from blending the rectangles.
  morph.id = kMorph;
  morph.start_bounds = {0, 2000, 0, 2000};
  morph.end_bounds = {0, 4000, 0, 4000};
  f.define(code::define_morph_shape, define_morph_shape_data(morph));
  Bytes holder = place(1, kMorph, 0x10000, 0, 0, 32768);
  const Bytes end_frame = tag_bytes(code::show_frame, {});
  holder.insert(holder.end(), end_frame.begin(), end_frame.end());
  f.define(code::define_sprite, define_sprite_data(kHolder, 1, holder));
  // The shape at (100, 50) scaled by 2, the sprite at (200, 100).
  f.frame({place(1, kShape, 0x20000, 2000, 1000), place(2, kHolder, 0x10000, 4000, 2000)});
  return f.bytes();
}

TEST(ContentBoundsRun, ShapesAndMorphsMeasureTheirCharacters) {
  Install in{orvantis_binary()};
  const Bytes bytes = game();
  const auto swf = in.cwd.write("Main.swf", std::string(bytes.begin(), bytes.end()));
  const RunResult r = in.run({swf.string(), "--headless", "--frames", "1"},
                             {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The closing line that starts with "ran " is cut off below. For the shape, x is 10 * 2 + 100 =
  // 120 and y is 20 * 2 + 50 = 90.
  const std::string out = game_err(r);
  // The morph at ratio 32768 of 65535: 100 + 100 * 32768 / 65535 on both axes.
  EXPECT_EQ(out.substr(0, out.rfind("ran ")),
            "[trace] shape (x=120, y=90, w=200, h=100) 200 x 100\n"
            "[trace] morph (x=200, y=100, w=150.00076295109483, h=150.00076295109483) 150.00076295109483 x "
            "150.00076295109483\n"
            "[trace] hit true\n")
      << r.err;
}

}  // namespace
}  // namespace orv::test
