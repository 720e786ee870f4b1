// The display subsystem as a whole: headless runs of the display fixture over a library of a
// shape, a library bitmap linked to a BitmapData class, an edit text, a filtered five-frame clip
// linked to a game class, a sprite holding the field and a button face holding a static text,
// with scripted input. The game's traces, the input trace, its exit request and the
// display-list dump are written out by hand from the fixture's design.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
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
#include "swf/tags_text.h"
#include "swf/tags_font.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kShape = 1, kField = 3, kPic = 4, kClip = 5, kForm = 6, kLabel = 7, kFont = 8, kButton = 9,
                        kCentred = 10, kMorph = 11, kLoop = 12, kPlainFont = 13;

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

struct Variant {
  bool background = true;
  bool own_label = false;  // a FrameLabel on the main timeline beside the scene tag's label
};

std::string display_swf(Variant v = {}) {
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

  // Outlines are left out so that no pointer position depends on shape hits; the bounds stay.
  swf::ShapeDefinition centred;
  centred.id = kCentred;
  centred.version = 3;
  centred.bounds = {-200, 200, -200, 200};
  f.define(code::define_shape3, define_shape_data(centred));
  swf::MorphShapeDefinition morph;
  morph.id = kMorph;
  morph.start_bounds = {0, 2000, 0, 2000};
  morph.end_bounds = {0, 4000, 0, 4000};
  f.define(code::define_morph_shape, define_morph_shape_data(morph));

  // Frame 1: "box" with a blur (5, quality 2) and a gradient glow, "pic" at x 20, the clip layer
  // "cover" over "under"; frame 2 moves "box" to x 10 and places the hidden, multiplied morph
  // shape at ratio 32768; frame 3 removes "pic" and replaces "under" with the plain shape;
  // frames 4 and 5 repeat frame 3.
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
  PlaceSpec cover = at(3, kShape, "cover");
  cover.clip_depth = 4;
  PlaceSpec moved;
  moved.depth = 1;
  moved.move = true;
  moved.matrix = {{65536, 65536, 0, 0, 200, 0}};
  PlaceSpec morphed = at(5, kMorph, "morph");
  morphed.ratio = 32768;
  morphed.blend_mode = 3;  // multiply
  morphed.visible = 0;
  morphed.cache_as_bitmap = 1;
  const swf::SwfFilter morph_filters[] = {blur};
  morphed.filters = filter_list_data(morph_filters);
  PlaceSpec replaced = at(4, kShape, "under");
  replaced.move = true;
  f.define(code::define_sprite,
           define_sprite_data(kClip, 5,
                              join({place(code::place_object3, box), place(code::place_object2, pic),
                                    place(code::place_object2, cover), place(code::place_object2, at(4, kCentred, "under")),
                                    show_frame(), place(code::place_object2, moved), place(code::place_object3, morphed),
                                    show_frame(), tag_bytes(code::remove_object2, Bytes{2, 0}),
                                    place(code::place_object2, replaced), show_frame()})));
  f.define(code::define_sprite, define_sprite_data(kLoop, 3, join({show_frame(), show_frame(), show_frame()})));
  f.define(code::define_sprite,
           define_sprite_data(kForm, 1, join({place(code::place_object2, at(1, kField, "field")), show_frame()})));

  // The button's face: the static text "ABC" over 0..100 x 0..50 px, its third glyph in a
  // record without a font of its own.
  swf::FontDefinition font;
  font.id = kFont;
  font.version = 3;
  font.flags = swf::FontDefinition::flag_bold | swf::FontDefinition::flag_wide_codes;
  font.name = "TestFont";
  font.glyphs.resize(3);
  font.codes = {'A', 'B', 'C'};
  font.layout = swf::FontLayout{800, 200, 0, {500, 500, 500}, std::vector<swf::Rect>(3)};
  f.define(code::define_font3, define_font_data(font));
  swf::FontDefinition plain;
  plain.id = kPlainFont;
  plain.name = "Plain";
  plain.glyphs.resize(1);
  plain.codes = {'A'};
  f.define(code::define_font2, define_font_data(plain));
  swf::StaticTextDefinition label;
  label.id = kLabel;
  label.bounds = {0, 2000, 0, 1000};
  swf::TextRecord first;
  first.font_id = kFont;
  first.height = 240;
  first.glyphs = {{0, 100}, {1, 100}};
  swf::TextRecord second;
  second.glyphs = {{2, 100}};
  label.records = {first, second};
  f.define(code::define_text, define_text_data(label));
  f.define(code::define_sprite,
           define_sprite_data(kButton, 1, join({place(code::place_object2, at(1, kLabel, "label")), show_frame()})));
  f.define(code::define_scene_and_frame_label_data, scene_label_data({{0, "Scene 1"}}, {{0, "intro"}}));

  f.link(kPic, "fixtures.Pic");
  f.link(kClip, "fixtures.Clip5");
  f.link(kButton, "fixtures.Btn");
  PlaceSpec form = at(2, kForm, "form");
  form.matrix = {{65536, 65536, 0, 0, 0, 2000}};
  std::vector<Bytes> first_frame;
  if (v.background) first_frame.push_back(tag_bytes(code::set_background_color, Bytes{0x33, 0x66, 0x99}));
  if (v.own_label) first_frame.push_back(tag_bytes(code::frame_label, frame_label_data("own")));
  first_frame.push_back(place(code::place_object2, at(1, kClip, "clip")));
  first_frame.push_back(place(code::place_object2, form));
  first_frame.push_back(place(code::place_object2, at(3, kLoop, "loop")));
  f.frame(first_frame);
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

// The lines of text that start with prefix (kept) or do not (the rest).
std::string lines_with(const std::string& text, std::string_view prefix, bool keep) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with(prefix) == keep) out += line + "\n";
  }
  return out;
}

// Pointer positions: the button covers 500..600 x 300..350 on the stage, the field 0..100 x
// 100..120; (900, 500) and (800, 500) lie over nothing but the stage.
constexpr const char* kInput =
    "1:move 550 320; 2:click 550 320; 2:click 550 320; 3:down 550 320; 3:up 900 500; 4:wheel 550 320 3;"
    "5:click 50 110; 6:key 65 97; 7:key 66 98; 8:key 67 99; 9:key 8; 10:click 800 500; 12:key 81 113";

// The expected output, written out by hand (see expected/derivation.md beside the fixture).
std::string expected(const std::string& name) {
  std::ifstream in(fixture_dir() / "as3" / "display" / "expected" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The game's stderr with its stage colour and current label line in place of the fixture's.
std::string expected_err(const std::string& color = "3368601", const std::string& label = "intro") {
  std::string err = expected("stderr.txt");
  const std::string line = "[trace] stage 3368601 label intro\n";
  const std::size_t at = err.find(line);
  if (at == std::string::npos) return "<no stage line in stderr.txt>";
  return err.replace(at, line.size(), "[trace] stage " + color + " label " + label + "\n");
}

struct DisplayGoldenRun : ::testing::Test {
  Install in{orvantis_binary()};
  RunResult run(Variant v, std::map<std::string, std::optional<std::string>> env = {}) {
    const fs::path swf = in.cwd.write("Main.swf", display_swf(v));
    env["SWDM_SAVE_DIR"] = std::nullopt;
    env["TMPDIR"] = in.cwd.path().string();
    return in.run({swf.string(), "--headless", "--frames", "20", "--dump-tree", "--input", kInput}, env);
  }
};

TEST_F(DisplayGoldenRun, LibraryTimelinesScriptedObjectsAndInput) {
  const RunResult r = run({});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  const std::string err = expected_err();
  EXPECT_EQ(game_err(r), err) << line_diff(err, game_err(r));
  const std::string tree = expected("tree.txt");
  EXPECT_EQ(r.out, tree) << line_diff(tree, r.out);

  // Again, and with every goto taking the full walk: the same output.
  const RunResult again = run({});
  EXPECT_EQ(game_err(again), game_err(r));
  EXPECT_EQ(again.out, r.out);
  const RunResult walks = run({}, {{"SWDM_GOTO_WALKS", "1"}});
  EXPECT_EQ(game_err(walks), game_err(r));
  EXPECT_EQ(walks.out, r.out);

  // The input trace: one line per mouse event but mouseMove, just before its listeners run.
  const RunResult traced = run({}, {{"SWDM_TRACE_INPUTS", "1"}});
  EXPECT_EQ(traced.exit_code, 3);
  EXPECT_EQ(lines_with(game_err(traced), "[input] ", false), err);
  const std::string inputs = expected("inputs.txt");
  EXPECT_EQ(lines_with(game_err(traced), "[input] ", true), inputs)
      << line_diff(inputs, lines_with(game_err(traced), "[input] ", true));
}

TEST_F(DisplayGoldenRun, StageColourAndLabelVariants) {
  const RunResult white = run({.background = false});
  const std::string want_white = expected_err("16777215");
  EXPECT_EQ(game_err(white), want_white) << line_diff(want_white, game_err(white));
  const RunResult own = run({.own_label = true});
  const std::string want_own = expected_err("3368601", "own");
  EXPECT_EQ(game_err(own), want_own) << line_diff(want_own, game_err(own));
}

}  // namespace
}  // namespace orv::test
