// The characters of a static text, read back through its fonts' code tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/static_text.h"
#include "runtime/flash/swf_tags.h"
#include "swf/tag.h"

namespace orv::flash {
namespace {

using namespace testing;
namespace code = swf::tag_code;

TEST(StaticTextCharacters, FromRecordsAndFonts) {
  test::SwfWriter w;
  w.tag(code::define_font3, font_tag(4, 3, "ABC", {'A', 'B', 'C'}));
  w.tag(code::define_font2, font_tag(5, 2, "Halves", {0xD800, 'x', 0xDFFF, 0xE9}, std::nullopt, 0, 0,
                                     swf::FontDefinition::flag_wide_codes));
  w.tag(code::define_shape, empty_shape(6));
  struct Case {
    std::uint16_t id;
    std::vector<TextRun> runs;
    std::u16string text;
  } cases[] = {
      {10, {{4, {0, 1}}, {std::nullopt, {2}}}, u"ABC"},           // the second record keeps font 4
      {11, {{std::nullopt, {0}}, {4, {1}}}, u"B"},                // a record before any font is skipped
      {12, {{4, {0, 3, 2}}}, u"AC"},                              // index 3 of a 3-glyph font
      {13, {{5, {0, 1, 2, 3}}}, u"x\u00E9"},                      // surrogate code units are dropped
      {14, {{6, {0}}, {std::nullopt, {0}}, {4, {2, 2}}}, u"CC"},  // a current font that is no font
      {15, {{99, {0}}}, u""},                                     // a font id with no entry
      {16, {}, u""},
  };
  for (const Case& c : cases) w.tag(code::define_text, text_tag(c.id, c.runs));
  const AssetLibrary& lib = load_library(w);
  for (const Case& c : cases) EXPECT_EQ(static_text_characters(lib, c.id), c.text) << c.id;
  EXPECT_EQ(static_text_characters(lib, 6), u"");   // a shape
  EXPECT_EQ(static_text_characters(lib, 77), u"");  // nothing
  EXPECT_EQ(static_text_characters(lib, std::nullopt), u"");
}

}  // namespace
}  // namespace orv::flash
