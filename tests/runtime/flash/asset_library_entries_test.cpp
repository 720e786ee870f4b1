// The library's characters with their records: one lookup per kind, the enumeration order, the
// fonts list, the JPEG tables, bitmap sizes, symbol classes and definitions that cannot be read.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/swf_tags.h"
#include "support/media_writer.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/tag.h"
#include "swf/tags_text.h"

namespace orv::flash {
namespace {

using namespace testing;
namespace code = swf::tag_code;
using K = LibraryEntryKind;

// A baseline JPEG header: start of image, an APP0 segment, then a frame of WIDTH x HEIGHT.
Bytes jpeg(std::uint16_t width, std::uint16_t height) {
  // The frame holds height before width, high byte first: jpeg(640, 480) writes 0x01, 0xE0 and
  // then 0x02, 0x80.
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, 0xC0, 0x00, 0x0B, 0x08,
          std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8), std::uint8_t(width),
          0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
}

// The kinds whose lookups find the id.
std::vector<K> found_through(const AssetLibrary& lib, std::uint16_t id) {
  // Each lookup is asked whatever the others said, so an id left behind under a second kind shows
  // up as an extra element. Binary data has no lookup here and gives an empty list.
  std::vector<K> kinds;
  if (lib.shape(id)) kinds.push_back(K::shape);
  if (lib.morph_shape(id)) kinds.push_back(K::morph_shape);
  if (lib.timeline(id)) kinds.push_back(K::sprite);
  if (lib.bitmap(id)) kinds.push_back(K::bitmap);
  if (lib.edit_text(id)) kinds.push_back(K::edit_text);
  if (lib.static_text(id)) kinds.push_back(K::static_text);
  if (lib.font(id)) kinds.push_back(K::font);
  if (lib.sound(id)) kinds.push_back(K::sound);
  return kinds;
}

// Ids 1 to 10 go in out of order and are asked for by entry, by typed lookup and by enumeration,
// so the three views of the library have to agree.
TEST(AssetLibraryEntries, EachKindThroughItsOwnLookupInIdOrder) {
  swf::MorphShapeDefinition morph;
  morph.id = 2;
  swf::EditTextDefinition field;
  field.id = 5;
  field.initial_text = "hi";
  test::SwfWriter w;
  // Tag order differs from id order on purpose.
  w.tag(code::define_binary_data, test::define_binary_data_data(9, Bytes{1, 2, 3}));
  w.tag(code::define_sound, test::define_sound_data(8, 2, 44100, true, true, 1152, Bytes{0, 0, 0xFF, 0xFB}));
  w.tag(code::define_shape3, test::define_shape_data(test::rect_shape(1, swf::Rect{0, 200, 0, 400}, test::solid_fill(1, 2, 3), 3)));
  w.tag(code::define_morph_shape, test::define_morph_shape_data(morph));
  w.tag(code::define_sprite, test::define_sprite_data(3, 2, join({show_frame(), show_frame()})));
  w.tag(code::define_bits_lossless, test::define_bits_lossless_data(4, 5, 1, 1, Bytes{0, 1, 2, 3}));
  w.tag(code::define_edit_text, test::define_edit_text_data(field));
  w.tag(code::define_text, text_tag(6, {{7, {0}}}));
  w.tag(code::define_font2, font_tag(7, 2, "F", {'a'}));
  w.tag(code::define_shape, empty_shape(10));
  w.tag(code::define_font3, font_tag(10, 3, "G", {'b'}));  // replaces the shape of id 10
  w.tag(90, Bytes{11, 0, 0, 0, 0, 0});                      // DefineBitsJPEG4: no entry
  w.tag(91, Bytes{12, 0, 0, 0, 0, 0, 0, 0});                // DefineFont4: no entry
  const AssetLibrary& lib = load_library(w);

  // An empty kind and an empty found list differ: id 9 has an entry that found_through cannot
  // reach, while 11, 12 and 99 have no entry at all. Id 10 must be found only as a font, with
  // nothing left of the shape defined first.
  struct Row {
    std::uint16_t id;
    std::optional<K> kind;  // none: no entry
    std::vector<K> found;
  } rows[] = {
      {1, K::shape, {K::shape}},          {2, K::morph_shape, {K::morph_shape}},
      {3, K::sprite, {K::sprite}},        {4, K::bitmap, {K::bitmap}},
      {5, K::edit_text, {K::edit_text}},  {6, K::static_text, {K::static_text}},
      {7, K::font, {K::font}},            {8, K::sound, {K::sound}},
      {9, K::binary_data, {}},            {10, K::font, {K::font}},
      {11, std::nullopt, {}},             {12, std::nullopt, {}},
      {99, std::nullopt, {}},
  };
  for (const Row& r : rows) {
    const LibraryEntry* e = lib.entry(r.id);
    // A missing entry becomes nullopt, so it is compared with the row instead of being
    // dereferenced.
    EXPECT_EQ(e ? std::optional<K>(e->kind) : std::nullopt, r.kind) << r.id;
    EXPECT_EQ(found_through(lib, r.id), r.found) << r.id;
  }
  // The records are the parsed tags.
  EXPECT_EQ(lib.shape(1)->bounds, (swf::Rect{0, 200, 0, 400}));
  EXPECT_EQ(lib.timeline(3)->frame_count(), 2);
  EXPECT_EQ(lib.edit_text(5)->initial_text, "hi");
  EXPECT_EQ(lib.static_text(6)->records.at(0).font_id, 7);
  EXPECT_EQ(lib.font(10)->name, "G");
  EXPECT_EQ(lib.sound(8)->sample_rate, 44100u);
  EXPECT_EQ(lib.sound(8)->data.size(), 4u);

  // Ids ascend although the first tags were 9 and 8, and id 10 comes once for its two definitions.
  std::vector<std::uint16_t> order;
  lib.for_each_entry([&](const LibraryEntry& e) { order.push_back(e.id); });
  EXPECT_EQ(order, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// The list gains an element for each listed font tag, while the lookup by id keeps the last
// definition: id 20 stands twice in fonts, as Alpha and Gamma, and font(20) is Gamma.
TEST(AssetLibraryEntries, FontsListInTagOrder) {
  test::SwfWriter w;
  w.version = 5;  // names decode as windows-1252
  w.tag(code::define_font2, font_tag(20, 2, "Alpha", {'a'}, std::nullopt, 0, 0, swf::FontDefinition::flag_bold));
  // 0xE9 is é in windows-1252 and becomes the two bytes 0xC3, 0xA9 in the UTF-8 list.
  w.tag(code::define_font3, font_tag(21, 3, "Caf\xE9", {'b'}, std::nullopt, 0, 0, swf::FontDefinition::flag_italic));
  w.tag(code::define_font3, font_tag(20, 3, "Gamma", {'c'}));  // the same id again: listed twice
  w.tag(10, Bytes{22, 0});                                     // DefineFont of version 1 is not listed
  const AssetLibrary& lib = load_library(w);
  EXPECT_EQ(lib.fonts, (std::vector<FontListing>{
                           {"Alpha", true, false, 20}, {"Caf\xC3\xA9", false, true, 21}, {"Gamma", false, false, 20}}));
  EXPECT_EQ(lib.font(20)->name, "Gamma");
}

TEST(AssetLibraryEntries, JpegTablesFromTheLastTag) {
  {
    test::SwfWriter w;
    w.tag(code::jpeg_tables, Bytes{0xFF, 0xD8, 1});
    // The second tag differs in content and length, so joined tables or the first ones kept would
    // both show.
    w.tag(code::jpeg_tables, Bytes{0xFF, 0xD8, 2, 3});
    const AssetLibrary& lib = load_library(w);
    ASSERT_TRUE(lib.jpeg_tables);
    EXPECT_EQ(Bytes(lib.jpeg_tables->begin(), lib.jpeg_tables->end()), (Bytes{0xFF, 0xD8, 2, 3}));
  }
  test::SwfWriter none;
  // Without a tag the tables are absent, which is distinct from present and empty.
  EXPECT_FALSE(load_library(none).jpeg_tables);
}

TEST(AssetLibraryEntries, BitmapSizesInBothForms) {
  // The 300 and 42 expected for id 6 come from this header: 0x01, 0x2C is 1 * 256 + 44, and 0x2A
  // is 42. The JPEG tags carry no size of their own, so it has to be read out of the image.
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R',
                     0, 0, 0x01, 0x2C, 0, 0, 0, 0x2A, 8, 6, 0, 0, 0};
  test::SwfWriter w;
  // 3 x 2 pixels of 4 bytes make the 24 bytes.
  w.tag(code::define_bits_lossless2, test::define_bits_lossless_data(1, 5, 3, 2, Bytes(24, 0xFF)));
  w.tag(code::define_bits, test::define_bits_data(2, jpeg(640, 480)));
  w.tag(code::define_bits_jpeg2, test::define_bits_jpeg2_data(3, jpeg(17, 9)));
  w.tag(code::define_bits_jpeg3, test::define_bits_jpeg3_data(4, jpeg(2, 1), Bytes{10, 20}));
  // The same image without alpha bytes: the kind of tag alone does not make alpha present.
  w.tag(code::define_bits_jpeg3, test::define_bits_jpeg3_data(5, jpeg(2, 1), {}));
  w.tag(code::define_bits_jpeg2, test::define_bits_jpeg2_data(6, png));
  w.tag(code::define_bits_jpeg2, test::define_bits_jpeg2_data(7, Bytes{1, 2, 3}));  // unknown header
  const AssetLibrary& lib = load_library(w);

  // Only the define_bits image, id 2, relies on separate tables. The unknown header of id 7 still
  // gives an entry, with size 0 by 0, rather than a failed load.
  struct Row {
    std::uint16_t id;
    std::uint32_t width, height;
    bool lossless, needs_tables, alpha;
  } rows[] = {
      {1, 3, 2, true, false, false},     {2, 640, 480, false, true, false}, {3, 17, 9, false, false, false},
      {4, 2, 1, false, false, true},     {5, 2, 1, false, false, false},    {6, 300, 42, false, false, false},
      {7, 0, 0, false, false, false},
  };
  for (const Row& r : rows) {
    const LibraryBitmap* b = lib.bitmap(r.id);
    ASSERT_NE(b, nullptr) << r.id;
    EXPECT_EQ(b->width, r.width) << r.id;
    EXPECT_EQ(b->height, r.height) << r.id;
    EXPECT_EQ(b->lossless() != nullptr, r.lossless) << r.id;
    // A bitmap has exactly one of the two forms.
    EXPECT_EQ(b->jpeg() != nullptr, !r.lossless) << r.id;
    if (const swf::JpegBitmap* j = b->jpeg()) {
      EXPECT_EQ(j->needs_tables, r.needs_tables) << r.id;
      EXPECT_EQ(j->alpha.has_value(), r.alpha) << r.id;
    }
  }
  EXPECT_EQ(lib.bitmap(1)->lossless()->version, 2);
}

TEST(AssetLibraryEntries, SymbolIdForClass) {
  test::SwfWriter w;
  w.tag(code::symbol_class, test::symbol_class_data({{3, "a.b.C"}, {0, "Main"}}));
  const AssetLibrary& lib = load_library(w);
  // The key is the name with :: before its last part, so the dotted spelling from the tag finds
  // nothing. Id 0 is a real answer, for Main, so a miss has to be nullopt.
  EXPECT_EQ(lib.symbol_id_for_class("a.b::C"), 3);
  EXPECT_EQ(lib.symbol_id_for_class("Main"), 0);
  EXPECT_EQ(lib.symbol_id_for_class("a.b.C"), std::nullopt);
  EXPECT_EQ(lib.symbol_id_for_class("Other"), std::nullopt);
}

// A definition that cannot be read ends the load with the tag, its offset and the parser's text,
// and keeps the library loaded before.
TEST(AssetLibraryEntries, UnreadableDefinitionsAreErrors) {
  test::SwfWriter good;
  good.tag(code::define_shape, empty_shape(1));
  // Kept as an address: the failed loads below must leave asset_library() returning this very
  // object.
  const AssetLibrary* before = &load_library(good);

  // Only the last byte is missing, so this tag gets further in its parsing than the one-byte
  // bodies below, which end inside the two-byte id.
  Bytes cut_text = text_tag(6, {{7, {0, 1}}});
  cut_text.pop_back();
  const std::uint16_t codes[] = {code::define_shape,      code::define_morph_shape, code::define_text2,
                                 code::define_edit_text,  code::define_font3,       code::define_bits_jpeg3,
                                 code::define_bits_lossless, code::define_sound,    code::define_binary_data,
                                 code::define_sprite};
  for (const std::uint16_t c : codes) {
    test::SwfWriter w;
    w.tag(c, Bytes{7});
    swf::SwfFile file = parse_swf(w);
    auto loaded = load_asset_library(file);
    ASSERT_FALSE(loaded) << c;
    // The offset comes from the parsed file. What follows the prefix only has to be non-empty
    // here, as the text is left to each parser.
    const std::string prefix = "asset library: tag " + std::to_string(c) + " at offset " +
                               std::to_string(file.tags.at(0).offset) + ": ";
    EXPECT_EQ(loaded.error().substr(0, prefix.size()), prefix);
    EXPECT_GT(loaded.error().size(), prefix.size());
    EXPECT_EQ(&asset_library(), before) << c;
  }
  // A readable tag comes first, so the message has to carry the code and offset of the second. The
  // expected tail is made by running the parser on the same bytes.
  test::SwfWriter w;
  w.tag(code::define_shape, empty_shape(1));
  w.tag(code::define_text, cut_text);
  swf::SwfFile file = parse_swf(w);
  auto loaded = load_asset_library(file);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "asset library: tag 11 at offset " + std::to_string(file.tags.at(1).offset) + ": " +
                                swf::parse_define_text(code::define_text, cut_text).error());
}

}  // namespace
}  // namespace orv::flash
