// A static text placed on the main timeline shows its characters to the game and in the dump;
// characters the library has no entry for are not placed; a definition that cannot be read
// ends the boot.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tags_font.h"
#include "swf/tags_text.h"

namespace orv::test {
namespace {

namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kFont = 1;
constexpr std::uint16_t kText = 2;

Bytes place(std::uint16_t depth, std::uint16_t id, std::int32_t tx = 0, std::int32_t ty = 0) {
  PlaceSpec s;
  s.depth = depth;
  s.character_id = id;
  s.matrix = {{0x10000, 0x10000, 0, 0, tx, ty}};
  return tag_bytes(code::place_object2, place_object_data(code::place_object2, s));
}

// "TestFont" with a square glyph for each of A, B and C.
Bytes font() {
  swf::FontDefinition f;
  f.id = kFont;
  f.version = 3;
  f.flags = swf::FontDefinition::flag_wide_codes;
  f.name = "TestFont";
  for (std::uint16_t c : {u'A', u'B', u'C'}) {
    f.glyphs.push_back({move_to(0, -800), set_styles(0, 1, 0), line_by(600, 0), line_by(0, 800), line_by(-600, 0)});
    f.codes.push_back(c);
  }
  f.layout = swf::FontLayout{900, 200, 0, {640, 640, 640}, std::vector<swf::Rect>(3, swf::Rect{0, 600, -800, 0})};
  return define_font_data(f);
}

// "AB" in a record naming the font, then "C" in one that keeps it.
Bytes text() {
  swf::StaticTextDefinition t;
  t.id = kText;
  t.bounds = swf::Rect{0, 2000, -800, 200};
  swf::TextRecord first;
  first.font_id = kFont;
  first.height = 240;
  first.glyphs = {{0, 160}, {1, 160}};
  swf::TextRecord second;
  second.glyphs = {{2, 160}};
  t.records = {first, second};
  return define_text_data(t);
}

struct Game {
  Bytes bytes;
  std::uint32_t text_offset = 0;  // of the DefineText data in the uncompressed file
};

Game game(const Bytes& text_data) {
  FixtureSwf f("static_text");
  f.define(code::define_font3, font());
  f.define(code::define_text, text_data);
  f.define(90, Bytes{3, 0, 0, 0, 0, 0});        // DefineBitsJPEG4: no library entry
  f.define(91, Bytes{4, 0, 0, 0, 0, 0, 0, 0});  // DefineFont4: no library entry
  f.frame({place(1, kText, 200, 6000), place(2, 3), place(3, 4)});
  Game g{f.bytes()};
  auto parsed = swf::read_swf(g.bytes);
  EXPECT_TRUE(parsed) << parsed.error().message;
  for (const swf::Tag& t : parsed->tags)
    if (t.code == code::define_text) g.text_offset = t.offset;
  return g;
}

RunResult run(const Bytes& swf_bytes) {
  Install in{orvantis_binary()};
  const auto swf = in.cwd.write("Main.swf", std::string(swf_bytes.begin(), swf_bytes.end()));
  return in.run({swf.string(), "--headless", "--frames", "2", "--dump-tree"},
                {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
}

TEST(StaticTextRun, TextReadsItsCharactersAndDumps) {
  const RunResult r = run(game(text()).bytes);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string out = game_err(r);
  EXPECT_EQ(out.substr(0, out.rfind("ran ")), "[trace] ABC\n[trace] children 1\n") << r.err;
  EXPECT_EQ(r.out,
            "null [flash.display::Stage] stage at (0, 0)\n"
            "  root1 [Main] frame 1/1 at (0, 0)\n"
            "    instance1 [flash.text::StaticText] static-text at (10, 300)\n")
      << r.err;
}

TEST(StaticTextRun, CutDefinitionEndsTheBoot) {
  Bytes cut = text();
  cut.pop_back();
  const Game g = game(cut);
  const RunResult r = run(g.bytes);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(game_err(r), "error: asset library: tag 11 at offset " + std::to_string(g.text_offset) + ": " +
                             swf::parse_define_text(code::define_text, cut).error() + "\n")
      << r.err;
}

}  // namespace
}  // namespace orv::test
