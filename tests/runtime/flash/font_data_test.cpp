// Font records for text layout and drawing: em square, ascent, descent, advances and codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/swf_tags.h"
#include "swf/tag.h"

namespace orv::flash {
namespace {

using namespace testing;
namespace code = swf::tag_code;

TEST(FontData, Records) {
  test::SwfWriter w;
  w.tag(code::define_font2, font_tag(1, 2, "Plain", {'A', 'B'}));
  w.tag(code::define_font3, font_tag(2, 3, "Laid", {'x', 'y', 'x', 0xE9}, std::vector<std::int16_t>{500, -20, 7, 1000},
                                     18000, 4000));
  w.tag(code::define_font2, font_tag(3, 2, "Laid2", {'q'}, std::vector<std::int16_t>{300}, 800, 200));
  w.tag(code::define_shape, empty_shape(4));
  const AssetLibrary& lib = load_library(w);

  struct Row {
    std::uint16_t id;
    double em, ascent, descent;
    std::vector<double> advances;
  } rows[] = {
      {1, 1024, 921.6, 204.8, {0, 0}},
      {2, 20480, 18000, 4000, {500, -20, 7, 1000}},
      {3, 1024, 800, 200, {300}},
  };
  for (const Row& r : rows) {
    const FontRecord* f = lib.font_data(r.id);
    ASSERT_NE(f, nullptr) << r.id;
    EXPECT_EQ(f->id, r.id);
    EXPECT_EQ(f->em_square, r.em) << r.id;
    EXPECT_DOUBLE_EQ(f->ascent, r.ascent) << r.id;
    EXPECT_DOUBLE_EQ(f->descent, r.descent) << r.id;
    EXPECT_EQ(f->advances, r.advances) << r.id;
  }
  const FontRecord* laid = lib.font_data(2);
  EXPECT_EQ(laid->glyph('x'), 0u);  // given to glyphs 0 and 2: the lower index
  EXPECT_EQ(laid->glyph('y'), 1u);
  EXPECT_EQ(laid->glyph(0xE9), 3u);
  EXPECT_EQ(laid->glyph('z'), std::nullopt);
  EXPECT_EQ(laid->glyph_of_code.size(), 3u);

  EXPECT_EQ(lib.font_data(4), nullptr);   // a shape
  EXPECT_EQ(lib.font_data(99), nullptr);  // nothing
  EXPECT_EQ(font_data(2), laid);          // the installed library's, the same record
}

// Many fonts, with ids packed together and spread over the whole range, id 0 among them or not:
// each font id finds its own record and every other id finds none.
TEST(FontData, EveryIdOfManyFonts) {
  for (const bool with_zero : {false, true}) {
    std::vector<std::uint16_t> fonts;
    for (std::uint16_t i = 1; i <= 40; ++i) fonts.push_back(i);                                   // packed
    for (std::uint32_t i = 1; i <= 40; ++i) fonts.push_back(static_cast<std::uint16_t>(i * 1637));  // spread
    fonts.push_back(65535);
    if (with_zero) fonts.push_back(0);
    test::SwfWriter w;
    for (const std::uint16_t id : fonts) w.tag(code::define_font2, font_tag(id, 2, "F", {'A'}));
    w.tag(code::define_shape, empty_shape(41));
    const AssetLibrary& lib = load_library(w);
    for (const std::uint16_t id : fonts) {
      const FontRecord* f = lib.font_data(id);
      ASSERT_NE(f, nullptr) << id;
      EXPECT_EQ(f->id, id);
    }
    for (const std::uint16_t id : {std::uint16_t{41}, std::uint16_t{42}, std::uint16_t{1636}, std::uint16_t{65534}})
      EXPECT_EQ(lib.font_data(id), nullptr) << id;
    if (!with_zero) {
      EXPECT_EQ(lib.font_data(0), nullptr);
    }
  }
}

}  // namespace
}  // namespace orv::flash
