// Font records for text layout and drawing: em square, ascent, descent, advances and codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// Many fonts, with ids packed together and spread over the whole range, id 0 among them or not,
// and a few whose probe chains run past the end of the slot table: each font id finds its own
// record and every other id of the 65536 finds none.
TEST(FontData, EveryIdOfManyFonts) {
  // The table's layout as this test models it: at least four slots per font, a power of two, the
  // home slot the top bits of id * 0x9E3779B1, a full slot passing on to the next, the last to
  // the first. The fonts below number 84 or 85, so 512 slots: the top 9 bits.
  constexpr unsigned slot_bits = 9;
  constexpr std::uint32_t last_slot = (1u << slot_bits) - 1;
  const auto home_slot = [](std::uint16_t id) { return (std::uint32_t{id} * 0x9E3779B1u) >> (32 - slot_bits); };
  for (const bool with_zero : {false, true}) {
    std::vector<std::uint16_t> fonts;
    for (std::uint16_t i = 1; i <= 40; ++i) fonts.push_back(i);                                   // packed
    for (std::uint32_t i = 1; i <= 40; ++i) fonts.push_back(static_cast<std::uint16_t>(i * 1637));  // spread
    fonts.push_back(65535);
    // Three more whose home is the last slot: the second and third stored go on past the end.
    for (std::uint32_t id = 1, added = 0; added < 3; ++id) {
      if (home_slot(static_cast<std::uint16_t>(id)) == last_slot &&
          std::find(fonts.begin(), fonts.end(), id) == fonts.end()) {
        fonts.push_back(static_cast<std::uint16_t>(id));
        ++added;
      }
    }
    if (with_zero) fonts.push_back(0);
    ASSERT_GT(4 * fonts.size(), std::size_t{1} << (slot_bits - 1));
    ASSERT_LE(4 * fonts.size(), std::size_t{1} << slot_bits);
    // The model filled in id order, as the library stores its fonts: some font must sit below
    // its home slot, past the table's end.
    {
      std::vector<std::uint16_t> sorted = fonts;
      std::sort(sorted.begin(), sorted.end());
      std::vector<bool> full(last_slot + 1);
      bool wrapped = false;
      for (const std::uint16_t id : sorted) {
        std::uint32_t i = home_slot(id);
        while (full[i]) i = (i + 1) & last_slot;
        full[i] = true;
        wrapped = wrapped || i < home_slot(id);
      }
      ASSERT_TRUE(wrapped);
    }

    test::SwfWriter w;
    for (const std::uint16_t id : fonts) w.tag(code::define_font2, font_tag(id, 2, "F", {'A'}));
    w.tag(code::define_shape, empty_shape(41));
    const AssetLibrary& lib = load_library(w);
    std::vector<bool> is_font(65536);
    for (const std::uint16_t id : fonts) is_font[id] = true;
    int wrong = 0;
    for (std::uint32_t id = 0; id <= 65535 && wrong < 10; ++id) {
      const FontRecord* f = lib.font_data(static_cast<std::uint16_t>(id));
      const bool ok = is_font[id] ? f != nullptr && f->id == id : f == nullptr;
      if (!ok) {
        ADD_FAILURE() << "id " << id << (is_font[id] ? ": a font, not found" : ": no font, found") << ", zero "
                      << with_zero;
        ++wrong;
      }
    }
  }
}

}  // namespace
}  // namespace orv::flash
