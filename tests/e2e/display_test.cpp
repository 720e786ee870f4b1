// The display subsystem as a whole: one headless run of the display fixture over a library of a
// shape, a library bitmap linked to a BitmapData class, an edit text, a filtered five-frame clip
// linked to a game class and a sprite holding the field, with the game's traces, its exit
// request and the display-list dump written out by hand from the fixture's design.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/filter_writer.h"
#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/media_writer.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/tag.h"
#include "swf/tags_edit_text.h"
#include "swf/tags_place_object.h"
#include "swf/tags_shape.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kShape = 1, kField = 3, kPic = 4, kClip = 5, kForm = 6;

Bytes show_frame() { return tag_bytes(code::show_frame, {}); }
Bytes place(std::uint16_t tag, const PlaceSpec& s) { return tag_bytes(tag, place_object_data(tag, s)); }
Bytes join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
PlaceSpec at(std::uint16_t depth, std::uint16_t id, std::string_view name) {
  PlaceSpec s;
  s.depth = depth;
  s.character_id = id;
  s.name = name;
  return s;
}

std::string display_swf() {
  FixtureSwf f("display");
  f.x_max = 1088 * 20;
  f.y_max = 612 * 20;
  f.frame_rate = 30 << 8;
  swf::ShapeDefinition empty;
  empty.id = kShape;
  f.define(code::define_shape, define_shape_data(empty));
  swf::EditTextDefinition field;
  field.id = kField;
  field.bounds = {0, 2000, 0, 400};
  field.flags = swf::edit_text_flag::html | swf::edit_text_flag::border;
  field.max_length = 6;
  field.initial_text = "hi <b>x</b>";
  f.define(code::define_edit_text, define_edit_text_data(field));
  const Bytes pixels(4 * 4 * 4, 0xFF);
  f.define(code::define_bits_lossless2, define_bits_lossless_data(kPic, 5, 4, 4, pixels));

  // Frame 1: "box" with a blur (5, quality 2) and a gradient glow, "pic" at x 20; frame 2
  // moves "box" to x 10; frame 3 removes "pic"; frames 4 and 5 repeat frame 3.
  swf::SwfFilter blur;
  blur.kind = swf::SwfFilter::blur;
  blur.blur_x = blur.blur_y = 5 << 16;
  blur.flags = 2 << 3;
  swf::SwfFilter gradient;
  gradient.kind = swf::SwfFilter::gradient_glow;
  const swf::SwfFilter filters[] = {blur, gradient};
  PlaceSpec box = at(1, kShape, "box");
  box.filters = filter_list_data(filters);
  PlaceSpec pic = at(2, kPic, "pic");
  pic.matrix = {{65536, 65536, 0, 0, 400, 0}};
  PlaceSpec moved;
  moved.depth = 1;
  moved.move = true;
  moved.matrix = {{65536, 65536, 0, 0, 200, 0}};
  f.define(code::define_sprite,
           define_sprite_data(kClip, 5,
                              join({place(code::place_object3, box), place(code::place_object2, pic), show_frame(),
                                    place(code::place_object2, moved), show_frame(),
                                    tag_bytes(code::remove_object2, Bytes{2, 0}), show_frame()})));
  f.define(code::define_sprite,
           define_sprite_data(kForm, 1, join({place(code::place_object2, at(1, kField, "field")), show_frame()})));
  f.link(kPic, "fixtures.Pic");
  f.link(kClip, "fixtures.Clip5");
  PlaceSpec form = at(2, kForm, "form");
  form.matrix = {{65536, 65536, 0, 0, 0, 2000}};
  f.frame({tag_bytes(code::set_background_color, Bytes{0x33, 0x66, 0x99}), place(code::place_object2, at(1, kClip, "clip")),
           place(code::place_object2, form)});
  const Bytes bytes = f.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The lines of want and got side by side from the first that differs.
std::string line_diff(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb, out;
  int line = 1;
  bool differs = false;
  while (true) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) break;
    if (differs || !more_a || !more_b || la != lb) {
      differs = true;
      out += std::to_string(line) + "\n  want: " + (more_a ? la : "<none>") + "\n  got:  " + (more_b ? lb : "<none>") + "\n";
    }
    ++line;
  }
  return out;
}

TEST(DisplayGoldenRun, LibraryTimelinesAndScriptedObjects) {
  Install in{orvantis_binary()};
  const fs::path swf = in.cwd.write("Main.swf", display_swf());
  const RunResult r = in.run({swf.string(), "--headless", "--frames", "20", "--dump-tree"},
                             {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  const std::string err =
      "[runtime] not implemented: timeline gradient/convolution filters\n"
      "[trace] pic true 4x4 auto false\n"
      "[trace] filters 1 true 5 2 true\n"
      "[trace] field hi x input 6 true\n"
      "[trace] sound 1 true\n"
      "[trace] made 2 always true\n"
      "[trace] step 0 clip 2 box x 10 children 2\n"
      "[trace] step 1 clip 3 box x 10 children 1\n"
      "[trace] step 2 clip 4 box x 10 children 1\n"
      "[trace] step 3 clip 5 box x 10 children 1\n"
      "[trace] step 4 clip 1 box x 0 children 2\n"
      "the game asked to exit (code 3) at frame 4\n"
      "1 unimplemented API(s) were used\n";
  EXPECT_EQ(game_err(r), err) << line_diff(err, game_err(r));
  const std::string out =
      "null [flash.display::Stage] stage at (0, 0)\n"
      "  root1 [fixtures::Main] frame 1/1 at (0, 0)\n"
      "    clip [fixtures::Clip5] frame 1/5 at (0, 0)\n"
      "      box [flash.display::Shape] shape at (0, 0)\n"
      "      pic [flash.display::Bitmap] bitmap at (20, 0)\n"
      "    form [flash.display::MovieClip] frame 1/1 at (0, 100)\n"
      "      field [flash.text::TextField] text \"hi x\" at (0, 0)\n";
  EXPECT_EQ(r.out, out) << line_diff(out, r.out);

  // The same run again gives the same output.
  const RunResult again = in.run({swf.string(), "--headless", "--frames", "20", "--dump-tree"},
                                 {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  EXPECT_EQ(game_err(again), game_err(r));
  EXPECT_EQ(again.out, r.out);
}

}  // namespace
}  // namespace orv::test
