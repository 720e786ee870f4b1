// Definition records assembled byte by byte from the file format, with the fields they must
// give: these catch a misreading that the test writers could share with the reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "swf/tag.h"
#include "swf/tags_bitmap.h"
#include "swf/tags_edit_text.h"
#include "swf/tags_font.h"
#include "swf/tags_shape.h"
#include "swf/tags_sound.h"
#include "swf/tags_text.h"

namespace orv::swf {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DefinitionBytes, RedSquareOfFourStraightEdges) {
  const Bytes data = {
      0x01, 0x00,                                // id 1
      0x60, 0x00, 0x3E, 0x80, 0x00, 0x3E, 0x80,  // bounds: 12 bits each, 0 2000 0 2000
      0x01, 0x00, 0xFF, 0x00, 0x00,              // one fill style: solid RGB FF0000
      0x00,                                      // no line styles
      0x10,                                      // 1 fill bit, 0 line bits
      // style change (move 0,0 with 1-bit deltas; fill style 1 = 1); four straight lines of
      // 12-bit deltas: +2000 x, +2000 y, -2000 x, -2000 y; the end record.
      0x14, 0x27, 0xA1, 0xF4, 0x3A, 0x5F, 0x43, 0xA2, 0x0C, 0x3A, 0x60, 0xC0, 0x00};
  auto shape = parse_define_shape(tag_code::define_shape, data);
  ASSERT_TRUE(shape) << shape.error();
  EXPECT_EQ(shape->id, 1);
  EXPECT_EQ(shape->version, 1);
  EXPECT_EQ(shape->bounds, (Rect{0, 2000, 0, 2000}));
  ASSERT_EQ(shape->fill_styles.size(), 1u);
  const FillStyle& fill = shape->fill_styles[0];
  EXPECT_EQ(fill.kind, FillStyle::Kind::solid);
  EXPECT_EQ((std::vector<int>{fill.r, fill.g, fill.b, fill.a}), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_TRUE(shape->line_styles.empty());
  ASSERT_EQ(shape->records.size(), 5u);
  const ShapeRecord& start = shape->records[0];
  ASSERT_EQ(start.kind, ShapeRecord::Kind::style_change);
  EXPECT_EQ(start.has, ShapeRecord::has_move | ShapeRecord::has_fill_style1);
  EXPECT_EQ(start.style.move_x, 0);
  EXPECT_EQ(start.style.move_y, 0);
  EXPECT_EQ(start.style.fill_style1, 1);
  const std::int32_t deltas[4][2] = {{2000, 0}, {0, 2000}, {-2000, 0}, {0, -2000}};
  for (int i = 0; i < 4; ++i) {
    const ShapeRecord& e = shape->records[1 + i];
    ASSERT_EQ(e.kind, ShapeRecord::Kind::straight_edge) << i;
    EXPECT_EQ(e.straight.dx, deltas[i][0]) << i;
    EXPECT_EQ(e.straight.dy, deltas[i][1]) << i;
  }
}

TEST(DefinitionBytes, LineStyle2FlagsAndMiterLimit) {
  const Bytes data = {
      0x02, 0x00,  // id 2
      0x00, 0x00,  // bounds and edge bounds of 0 bits
      0x00,        // no winding rule or stroke flags
      0x00,        // no fill styles
      0x02,        // two line styles
      // width 20; start cap square (2), join bevel (1), no horizontal scale; end cap round;
      // colour RGBA 0000FFFF
      0x14, 0x00, 0x94, 0x00, 0x00, 0x00, 0xFF, 0xFF,
      // width 40; join miter (2); no close, end cap none (1); miter limit 3.0; colour 00FF0080
      0x28, 0x00, 0x20, 0x05, 0x00, 0x03, 0x00, 0xFF, 0x00, 0x80,
      0x00,  // 0 fill bits, 0 line bits
      0x00}; // the end record
  auto shape = parse_define_shape(tag_code::define_shape4, data);
  ASSERT_TRUE(shape) << shape.error();
  ASSERT_EQ(shape->line_styles.size(), 2u);
  const LineStyle &a = shape->line_styles[0], &b = shape->line_styles[1];
  EXPECT_EQ(a.width, 20);
  EXPECT_EQ(a.flags, line_flag::no_horizontal_scale | 1 << line_flag::join_shift | 2 << line_flag::start_cap_shift);
  EXPECT_EQ(a.start_cap(), 2u);
  EXPECT_EQ(a.join(), 1u);
  EXPECT_EQ(a.end_cap(), 0u);
  EXPECT_EQ(a.miter_limit, 0);
  EXPECT_EQ((std::vector<int>{a.fill.r, a.fill.g, a.fill.b, a.fill.a}), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(b.width, 40);
  EXPECT_EQ(b.flags, 2 << line_flag::join_shift | 1 << line_flag::end_cap_shift | line_flag::no_close);
  EXPECT_EQ(b.miter_limit, 0x0300);
  EXPECT_EQ((std::vector<int>{b.fill.r, b.fill.g, b.fill.b, b.fill.a}), (std::vector<int>{0, 255, 0, 128}));
  EXPECT_TRUE(shape->records.empty());
}

TEST(DefinitionBytes, TextRecordOfTwoGlyphsWithANegativeAdvance) {
  const Bytes data = {
      0x03, 0x00,  // id 3
      0x00,        // bounds of 0 bits
      0x00,        // identity matrix, translation of 0 bits
      0x03, 0x09,  // glyph bits 3, advance bits 9
      0x8C,        // glyph record with font and colour
      0x04, 0x00,  // font 4
      0x11, 0x22, 0x33, 0x44,  // RGBA
      0xF0, 0x00,  // height 240
      0x02,        // two glyphs: (5, +200) and (2, -37): 101 011001000 010 111011011
      0xAC, 0x85, 0xDB,
      0x00};  // end of records
  auto text = parse_define_text(tag_code::define_text2, data);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->id, 3);
  EXPECT_EQ(text->version, 2);
  EXPECT_EQ(text->matrix, Matrix{});
  ASSERT_EQ(text->records.size(), 1u);
  const TextRecord& rec = text->records[0];
  EXPECT_EQ(rec.font_id, 4);
  EXPECT_EQ(rec.color, (TextColor{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(rec.height, 240);
  EXPECT_FALSE(rec.x_offset);
  EXPECT_FALSE(rec.y_offset);
  EXPECT_EQ(rec.glyphs, (std::vector<GlyphEntry>{{5, 200}, {2, -37}}));
}

TEST(DefinitionBytes, EditTextFlagWordAndOptionalFields) {
  const Bytes data = {
      0x05, 0x00,        // id 5
      0x00,              // bounds of 0 bits
      0xA2,              // HasText, Multiline, HasMaxLength
      0x08,              // Border
      0x03, 0x00,        // max length 3
      'v', 0x00,         // variable name
      'h', 'i', 0x00};   // initial text
  auto e = parse_define_edit_text(data);
  ASSERT_TRUE(e) << e.error();
  namespace f = edit_text_flag;
  EXPECT_EQ(e->flags, f::has_text | f::multiline | f::has_max_length | f::border);
  EXPECT_EQ(e->max_length, 3);
  EXPECT_FALSE(e->font_id);
  EXPECT_FALSE(e->font_height);
  EXPECT_FALSE(e->color);
  EXPECT_FALSE(e->layout);
  EXPECT_EQ(e->variable_name, "v");
  EXPECT_EQ(e->initial_text, "hi");
}

TEST(DefinitionBytes, Jpeg3SplitsImageAndAlphaAtTheOffset) {
  const Bytes data = {0x06, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xD8, 0xFF, 0xD9, 0x78, 0x9C, 0x01, 0x02};
  auto b = parse_define_bits_jpeg(tag_code::define_bits_jpeg3, data);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->id, 6);
  EXPECT_FALSE(b->needs_tables);
  EXPECT_EQ(Bytes(b->image.begin(), b->image.end()), (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
  ASSERT_TRUE(b->alpha);
  EXPECT_EQ(Bytes(b->alpha->begin(), b->alpha->end()), (Bytes{0x78, 0x9C, 0x01, 0x02}));
}

TEST(DefinitionBytes, Mp3SoundAt44100StereoSixteenBit) {
  const Bytes data = {0x07, 0x00,              // id 7
                      0x2F,                    // MP3 (2), rate code 3, 16-bit, stereo
                      0x00, 0x10, 0x00, 0x00,  // 4096 samples
                      0x00, 0x00, 0xFF, 0xFB};
  auto s = parse_define_sound(data);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->id, 7);
  EXPECT_EQ(s->format, SoundDefinition::format_mp3);
  EXPECT_EQ(s->sample_rate, 44100u);
  EXPECT_TRUE(s->sixteen_bit);
  EXPECT_TRUE(s->stereo);
  EXPECT_EQ(s->sample_count, 4096u);
  EXPECT_EQ(Bytes(s->data.begin(), s->data.end()), (Bytes{0x00, 0x00, 0xFF, 0xFB}));
}

TEST(DefinitionBytes, FontOffsetsCountFromTheirTable) {
  const Bytes data = {
      0x02, 0x00,  // id 2
      0x01,        // bold; 8-bit codes, 16-bit offsets, no layout
      0x00,        // language
      0x02, 'F', 0x00,  // name "F" and a trailing zero
      0x02, 0x00,  // two glyphs
      0x06, 0x00, 0x06, 0x00,  // glyph offsets: the first glyph is empty
      0x0A, 0x00,              // the code table
      0x10, 0xC4, 0xA0, 0x00,  // glyph 2: 1 fill bit; a horizontal line of 3-bit delta -3; end
      'a', 'b'};
  auto font = parse_define_font(tag_code::define_font2, data);
  ASSERT_TRUE(font) << font.error();
  EXPECT_EQ(font->id, 2);
  EXPECT_TRUE(font->bold());
  EXPECT_FALSE(font->italic());
  EXPECT_EQ(font->name, "F");
  ASSERT_EQ(font->glyphs.size(), 2u);
  EXPECT_TRUE(font->glyphs[0].empty());
  ASSERT_EQ(font->glyphs[1].size(), 1u);
  EXPECT_EQ(font->glyphs[1][0].kind, ShapeRecord::Kind::straight_edge);
  EXPECT_EQ(font->glyphs[1][0].straight.dx, -3);
  EXPECT_EQ(font->glyphs[1][0].straight.dy, 0);
  EXPECT_EQ(font->codes, (std::vector<std::uint16_t>{'a', 'b'}));
  EXPECT_FALSE(font->layout);
}

}  // namespace
}  // namespace orv::swf
