// The fixture SWF builder around the hello fixture, with one definition tag of every family
// that no frame places: the program boots it and runs the fixture's code as compiled.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/paths.h"
#include "support/game_output.h"
#include "support/media_writer.h"
#include "support/program_install.h"
#include "support/shape_writer.h"
#include "support/text_writer.h"
#include "swf/tag.h"

namespace orv::test {
namespace {

namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

// One tag of every definition family the library keeps.
void define_every_family(FixtureSwf& f) {
  // Character ids must be unique within the SWF. The shapes take 1 to 4, the same as their
  // versions, so the families below count on from 5 to 15.
  for (unsigned version = 1; version <= 4; ++version)
    f.define(shape_code(version), define_shape_data(rect_shape(static_cast<std::uint16_t>(version), swf::Rect{0, 2000, 0, 2000},
                                                              solid_fill(255, 0, 0), version)));
  swf::MorphShapeDefinition morph;
  morph.id = 5;
  morph.start.fill_styles = morph.end.fill_styles = {solid_fill(0, 255, 0)};
  // The two outlines pair up edge by edge, two lines each, and the end shape has twice the size.
  // Only the start records select the fill; the end records carry just the geometry.
  morph.start.records = {move_to(0, 0), set_styles(0, 1, 0), line_by(2000, 0), line_by(0, 2000)};
  morph.end.records = {move_to(0, 0), line_by(4000, 0), line_by(0, 4000)};
  f.define(code::define_morph_shape, define_morph_shape_data(morph));
  swf::FontDefinition font;
  font.id = 6;
  font.version = 3;
  font.flags = swf::FontDefinition::flag_wide_codes | swf::FontDefinition::flag_bold;
  font.name = "TestFont";
  // Three lines run from (0, -800) to (600, -800), (600, 0) and (0, 0), standing on the baseline
  // at y 0. Glyphs, codes, advances and bounds are parallel lists, so another glyph needs an entry
  // in each; the bounds here are x 0 to 600 and y -800 to 0.
  font.glyphs = {{move_to(0, -800), set_styles(0, 1, 0), line_by(600, 0), line_by(0, 800), line_by(-600, 0)}};
  font.codes = {'A'};
  font.layout = swf::FontLayout{900, 200, 0, {640}, {swf::Rect{0, 600, -800, 0}}};
  f.define(code::define_font3, define_font_data(font));
  swf::StaticTextDefinition text;
  text.id = 7;
  text.version = 2;
  text.bounds = swf::Rect{0, 2000, 0, 400};
  swf::TextRecord rec;
  // Text and field both refer to font 6, which is why the font is defined before them. Glyph index
  // 0 is its only glyph.
  rec.font_id = 6;
  rec.height = 240;
  rec.glyphs = {{0, 200}};
  text.records = {rec};
  f.define(code::define_text2, define_text_data(text));
  swf::EditTextDefinition field;
  field.id = 8;
  field.bounds = swf::Rect{0, 2000, 0, 400};
  field.font_id = 6;
  field.font_height = 240;
  field.variable_name = "";
  field.initial_text = "hi";
  f.define(code::define_edit_text, define_edit_text_data(field));
  // Just the JPEG start and end markers with no picture between them, which is enough for
  // characters that are never placed.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  f.define(code::jpeg_tables, jpeg_tables_data(jpeg));
  f.define(code::define_bits, define_bits_data(9, jpeg));
  f.define(code::define_bits_jpeg2, define_bits_jpeg2_data(10, jpeg));
  f.define(code::define_bits_jpeg3, define_bits_jpeg3_data(11, jpeg, Bytes{255}));
  // 4 x 4 pixels at 4 bytes each make 64 bytes, matching the 32-bit format 5 and the sizes passed
  // below.
  const Bytes pixels(4 * 4 * 4, 0x80);
  f.define(code::define_bits_lossless, define_bits_lossless_data(12, 5, 4, 4, pixels));
  f.define(code::define_bits_lossless2, define_bits_lossless_data(13, 5, 4, 4, pixels));
  f.define(code::define_sound, define_sound_data(14, 3, 22050, true, false, 2, Bytes{0, 0, 0, 0}));
  f.define(code::define_binary_data, define_binary_data_data(15, Bytes{1, 2, 3}));
}

TEST(FixtureSwfRun, HelloWithEveryDefinitionFamilyRunsAsCompiled) {
  // The same content is run once uncompressed and once zlib-compressed, each time in a fresh
  // install.
  for (SwfContainer container : {SwfContainer::fws, SwfContainer::cws}) {
    FixtureSwf f("hello");
    f.container = container;
    define_every_family(f);
    const Bytes bytes = f.bytes();
    Install in{orvantis_binary()};
    const auto swf = in.cwd.write("Main.swf", std::string(bytes.begin(), bytes.end()));
    const RunResult r = in.run({swf.string(), "--headless", "--frames", "3"},
                               {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string game = game_err(r);
    // The closing ran line holds object counts, so the comparison stops before it. What remains
    // must be exactly the output of the plain hello fixture: the added definitions may cause no
    // message.
    EXPECT_EQ(game.substr(0, game.rfind("ran ")),
              "[trace] hello from Main\n[trace] 3 three true null\n[trace] 3.5 3\n[trace] -200\n[trace] frame 3\n")
        << r.err;
  }
}

}  // namespace
}  // namespace orv::test
