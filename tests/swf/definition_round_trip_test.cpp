// Every definition record written by the test writers and read back, over the tag versions and
// the variants of each field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/filter_writer.h"
#include "support/media_writer.h"
#include "support/paths.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/byte_reader.h"
#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tags_bitmap.h"
#include "swf/tags_edit_text.h"
#include "swf/tags_font.h"
#include "swf/tags_morph_shape.h"
#include "swf/tags_place_object.h"
#include "swf/tags_shape.h"
#include "swf/tags_sound.h"
#include "swf/tags_text.h"
#include "swf/tags_timeline.h"

namespace orv::swf {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::curve_by;
using test::line_by;
using test::move_to;
using test::set_styles;

// Copies the span into a vector, because std::span has no equality operator and the tests compare
// contents with expected Bytes.
Bytes bytes_of(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// Builds a gradient whose fields mostly hold distinct non-zero values, so a swapped or skipped
// field shows in the whole-struct comparison. With `alpha` false the stops get alpha 255, since
// the RGB forms store no alpha byte and the reader fills in 255.
FillStyle gradient(FillStyle::Kind kind, bool alpha, unsigned stops) {
  FillStyle f;
  f.kind = kind;
  // Scales are 16.16 fixed point: 0x8000 is 0.5 and -0x18000 is -1.5. The mix of signs and
  // magnitudes exercises sign extension and the variable bit widths of a matrix record.
  f.matrix = Matrix{0x8000, -0x18000, 0x1234, -7, -4000, 123456};
  // Spread and interpolation share one byte with the stop count, two bits each above a four-bit
  // count. Linear with 2 stops packs as 01 01 0010 = 0x52, radial with 15 as 10 01 1111 = 0x9F,
  // the largest count that fits.
  f.spread = kind == FillStyle::Kind::linear_gradient ? 1 : 2;
  f.interpolation = 1;
  f.record_count = static_cast<std::uint8_t>(stops);
  // The first value of a stop is its ratio: with 15 stops the last is 14 * 17 = 238, so it still
  // fits a byte and the ratios rise without wrapping.
  for (unsigned i = 0; i < stops; ++i)
    f.records[i] = GradientRecord{static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(i * 3), 200, 7,
                                  static_cast<std::uint8_t>(alpha ? 10 + i : 255)};
  // Signed 8.8 fixed point, so -0x0180 is -1.5. The other gradient kinds have no focal field in
  // the file, so they keep the default and still compare equal.
  if (kind == FillStyle::Kind::focal_gradient) f.focal_point = -0x0180;
  return f;
}

// The two booleans select among four fill type codes, which is why every_fill passes all four
// combinations. The scale of 20 << 16 is 20.0 in 16.16: one bitmap pixel covers 20 twips, that is,
// one screen pixel.
FillStyle bitmap_fill(std::uint16_t id, bool repeating, bool smoothed) {
  FillStyle f;
  f.kind = FillStyle::Kind::bitmap;
  f.bitmap_id = id;
  f.matrix = Matrix{20 << 16, 20 << 16, 0, 0, 100, -100};
  f.repeating = repeating;
  f.smoothed = smoothed;
  return f;
}

// Every fill kind in the colour form of `version`.
std::vector<FillStyle> every_fill(unsigned version) {
  // Colours gain an alpha byte from version 3 on. A value other than 255 in versions 1 and 2 would
  // be lost in writing and break the comparison.
  const bool alpha = version >= 3;
  return {test::solid_fill(1, 2, 3, alpha ? 4 : 255),
          gradient(FillStyle::Kind::linear_gradient, alpha, 2),
          gradient(FillStyle::Kind::radial_gradient, alpha, 15),
          gradient(FillStyle::Kind::focal_gradient, alpha, 3),
          bitmap_fill(9, true, true),
          bitmap_fill(10, false, true),
          bitmap_fill(11, true, false),
          bitmap_fill(12, false, false)};
}

// Versions 1 to 3 store a width and a colour, so flags, miter limit and fill kinds other than
// solid may appear only in the version 4 list. Width 65535 is the top of the 16-bit field.
std::vector<LineStyle> every_line(unsigned version) {
  LineStyle plain;
  plain.width = 65535;
  plain.fill = test::solid_fill(9, 8, 7, version >= 3 ? 6 : 255);
  if (version < 4) return {plain, LineStyle{}};
  LineStyle capped = plain;
  // The two caps differ (1 at the start, 2 at the end) so that swapping their bit fields would
  // show. The join stays 0, which means that no miter limit follows the flags.
  capped.flags = line_flag::pixel_hinting | line_flag::no_vertical_scale | 1 << line_flag::start_cap_shift |
                 2 << line_flag::end_cap_shift | line_flag::no_close;
  LineStyle mitred;
  mitred.width = 3;
  // Join 2 is the miter join, the one that adds a miter limit to the record; -0x0140 is -1.25 in
  // signed 8.8. has_fill replaces the RGBA colour with a complete fill style, here a gradient with
  // alpha.
  mitred.flags = line_flag::has_fill | 2 << line_flag::join_shift;
  mitred.miter_limit = -0x0140;
  mitred.fill = gradient(FillStyle::Kind::radial_gradient, true, 4);
  LineStyle bitmap_stroke;
  // Join 1 has no miter limit in the file, so miter_limit must stay at its default for the styles
  // to compare equal.
  bitmap_stroke.flags = line_flag::has_fill | line_flag::no_horizontal_scale | 1 << line_flag::join_shift;
  bitmap_stroke.fill = bitmap_fill(3, true, false);
  return {plain, capped, mitred, bitmap_stroke};
}

// Outlines with every record form: moves (also of 31-bit deltas), style indices, general,
// horizontal and vertical lines, curves, and new style tables in the middle.
ShapeDefinition every_record_shape(unsigned version) {
  ShapeDefinition s;
  s.id = static_cast<std::uint16_t>(100 + version);
  s.version = static_cast<std::uint8_t>(version);
  // 40000 needs 16 bits plus a sign, so the four fields are written at 17 bits each, including the
  // tiny -1 and 1.
  s.bounds = Rect{-2000, 40000, -1, 1};
  // The older tags have no room for these fields; setting them for another version would make the
  // round trip fail.
  if (version == 4) {
    s.edge_bounds = Rect{-1990, 39990, 0, 0};
    s.fill_winding_rule = true;
    s.scaling_strokes = true;
  }
  s.fill_styles = every_fill(version);
  s.line_styles = every_line(version);
  // The values sit on field limits. An edge delta has at most 17 signed bits, hence 65535 and
  // -65536; a move has at most 31, hence -(1 << 30) and (1 << 30) - 1. Style index 8 is the last
  // of the eight fills. The zero-length line must survive as a record of its own.
  s.records = {move_to(-1000, 1000), set_styles(8, 1, 2), line_by(65535, -65536), line_by(0, -3), line_by(5, 0),
               line_by(0, 0),        curve_by(1, -1, 2, -2), move_to(-(1 << 30), (1 << 30) - 1)};
  StyleChange change{};
  change.fill_style1 = 2;
  // new_styles is an index into s.new_styles, counted in the order in which the tables occur in
  // the record stream. The value set here must match the position of the push_back that follows: 0
  // for this change, 1 for the next.
  change.new_styles = 0;
  s.records.push_back(ShapeRecord::make(change, ShapeRecord::has_fill_style1 | ShapeRecord::has_new_styles));
  s.new_styles.push_back(StyleTables{every_fill(version), every_line(version)});
  // The index is 300 for versions 2 to 4 and 300 % 8 = 4 for version 1. 300 takes nine bits, so
  // the index width has to be taken anew from the mid-stream tables. It exceeds the eight fills
  // there, and the test expects it back unchanged.
  s.records.push_back(set_styles(0, 300 % (version >= 2 ? 301 : 8), 1));
  // The control deltas take the 17-bit extremes with the signs swapped against the first line,
  // while the anchor deltas are zero.
  s.records.push_back(curve_by(-65536, 65535, 0, 0));
  change.new_styles = 1;
  s.records.push_back(ShapeRecord::make(change, ShapeRecord::has_new_styles));
  // A pair of empty tables: style counts of zero must be accepted in mid-stream, and the edge
  // after them must still be read at the right bit.
  s.new_styles.push_back(StyleTables{});
  s.records.push_back(line_by(1, 1));
  return s;
}

// Writes the shape, reads it under the tag code of its version and compares the whole definition.
// A failed ASSERT leaves this helper but not the calling test, so later variants still run; `what`
// tells them apart in the output.
void expect_shape_round_trip(const ShapeDefinition& shape, const std::string& what) {
  auto back = parse_define_shape(test::shape_code(shape.version), test::define_shape_data(shape));
  ASSERT_TRUE(back) << what << ": " << back.error();
  EXPECT_TRUE(*back == shape) << what;
}

TEST(DefinitionRoundTrip, ShapesOfEveryVersionFillAndRecord) {
  for (unsigned version = 1; version <= 4; ++version) {
    expect_shape_round_trip(every_record_shape(version), "shape version " + std::to_string(version));
    expect_shape_round_trip(test::rect_shape(7, Rect{0, 2000, 0, 2000}, test::solid_fill(255, 0, 0), version),
                            "rect_shape version " + std::to_string(version));
  }
}

// A style count is one byte, where 0xFF announces a 16-bit count from version 2 on. In version 2,
// 254 is written as FE, 255 as FF FF 00 and 256 as FF 00 01.
TEST(DefinitionRoundTrip, StyleCountsAroundTheExtendedCount) {
  for (unsigned version = 1; version <= 4; ++version) {
    for (std::size_t count : {0, 254, 255, 256, 1000}) {
      // Version 1 has no extended form, so 255 is its largest count, and there the byte 0xFF is
      // the count itself.
      if (version == 1 && count > 255) continue;
      ShapeDefinition s;
      s.id = 1;
      s.version = static_cast<std::uint8_t>(version);
      for (std::size_t i = 0; i < count; ++i) {
        s.fill_styles.push_back(test::solid_fill(static_cast<std::uint8_t>(i), 0, 0));
        // The colour bytes repeat after 256 styles, but the 16-bit line width is i itself, so the
        // line styles stay distinct up to 1000 and reveal a shift or a lost entry.
        s.line_styles.push_back(LineStyle{static_cast<std::uint16_t>(i), test::solid_fill(0, 0, static_cast<std::uint8_t>(i)), 0, 0});
      }
      const Bytes data = test::define_shape_data(s);
      // After the id, 2-byte bounds (and in version 4 edge bounds and a flag byte), the fill
      // count: one byte, or 0xFF and 16 bits.
      EXPECT_EQ(data[version == 4 ? 7 : 4], count < 255 || version == 1 ? count : 0xFF) << version << " " << count;
      expect_shape_round_trip(s, "version " + std::to_string(version) + ", " + std::to_string(count) + " styles");
    }
  }
}

// A morph with solid, gradient and bitmap fills, and in version 2 LINESTYLE2 strokes with a fill.
MorphShapeDefinition sample_morph(unsigned version) {
  // Start and end are parallel lists: the file stores one list of styles, each entry holding both
  // states. So the two sides must agree in number and kind of styles, in bitmap ids and in stop
  // counts, while colours, matrices, ratios and widths may differ.
  MorphShapeDefinition m;
  m.id = 40;
  m.version = static_cast<std::uint8_t>(version);
  m.start_bounds = Rect{0, 2000, 0, 2000};
  m.end_bounds = Rect{-10, 4000, 5, 4000};
  // Only the version 2 tag has edge bounds and stroke scaling flags; in version 1 these fields
  // stay at their defaults.
  if (version == 2) {
    m.start_edge_bounds = Rect{1, 1999, 1, 1999};
    m.end_edge_bounds = Rect{0, 3999, 6, 3999};
    m.non_scaling_strokes = true;
  }
  FillStyle lin = gradient(FillStyle::Kind::linear_gradient, true, 3), rad = gradient(FillStyle::Kind::radial_gradient, true, 2);
  // gradient() sets both modes to non-zero values, but a morph gradient stores just a stop count
  // ahead of its stops, so the modes have to be zero for the comparison to hold.
  lin.spread = lin.interpolation = rad.spread = rad.interpolation = 0;
  // Copied after the modes are cleared, so that kinds and stop counts match. The edits below then
  // make the sides differ: the ratio of stop 2 goes from 34 to 3 and the alpha of stop 0 from 10
  // to 1, so mixing up start and end shows.
  FillStyle lin_end = lin, rad_end = rad;
  lin_end.matrix.translate_x = 99;
  lin_end.records[2].ratio = 3;
  rad_end.records[0].a = 1;
  m.start.fill_styles = {test::solid_fill(1, 2, 3, 4), lin, rad, bitmap_fill(5, false, true)};
  m.end.fill_styles = {test::solid_fill(5, 6, 7, 8), lin_end, rad_end, bitmap_fill(5, false, true)};
  m.end.fill_styles[3].matrix.scale_x = 1;
  LineStyle a{20, test::solid_fill(1, 1, 1, 1), 0, 0}, b{40, test::solid_fill(2, 2, 2, 2), 0, 0};
  m.start.line_styles = {a};
  m.end.line_styles = {b};
  if (version == 2) {
    LineStyle sa, sb;
    sa.width = 10;
    sb.width = 30;
    // A morph stroke stores its flags and miter limit once for both states, so both sides get the
    // same values. Join 2 is what puts the limit (0x0200, or 2.0) in the file, and has_fill puts
    // the gradient pair in place of the two colours.
    sa.flags = sb.flags = line_flag::has_fill | 2 << line_flag::join_shift | 2 << line_flag::start_cap_shift;
    sa.miter_limit = sb.miter_limit = 0x0200;
    sa.fill = lin;
    sb.fill = lin_end;
    m.start.line_styles.push_back(sa);
    m.end.line_styles.push_back(sb);
  }
  // The start outline runs (0,0), (2000,0), curve to (1000,2000), and back to (0,0). The end list
  // repeats its sequence of line, curve, line, since edges morph pairwise, but has no style
  // change: the styles come from the start list.
  m.start.records = {move_to(0, 0), set_styles(0, 1, 1), line_by(2000, 0), curve_by(0, 1000, -1000, 1000), line_by(-1000, -2000)};
  m.end.records = {move_to(-10, 5), line_by(4000, 0), curve_by(0, 2000, -2000, 2000), line_by(-2000, -3995)};
  return m;
}

TEST(DefinitionRoundTrip, MorphShapes) {
  for (unsigned version = 1; version <= 2; ++version) {
    const MorphShapeDefinition m = sample_morph(version);
    auto back = parse_define_morph_shape(version == 2 ? tag_code::define_morph_shape2 : tag_code::define_morph_shape,
                                         test::define_morph_shape_data(m));
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == m) << "morph version " << version;
  }
}

// A closed outline with fill style 1 and no line. For size 400 it goes from (0,-400) to (400,0),
// curves through control point (200,200) to (0,0) and returns to (0,-400). Sizes should be even,
// or the halved deltas miss the origin.
std::vector<ShapeRecord> glyph_outline(int size) {
  return {move_to(0, -size), set_styles(0, 1, 0), line_by(size, size), curve_by(-size / 2, size / 2, -size / 2, -size / 2),
          line_by(0, -size)};
}

TEST(DefinitionRoundTrip, FontsOfBothVersionsCodeAndOffsetWidths) {
  // The cases combine narrow and wide codes, narrow and wide offsets, layout or none, and fonts
  // without glyphs, both with and without layout. name_zero makes the writer end the name with a
  // zero byte, which the reader must drop, as the expected name lacks it.
  struct Case {
    std::uint16_t code;
    std::uint8_t flags;
    bool layout;
    int glyphs;
    bool name_zero;
  } cases[] = {
      {tag_code::define_font2, 0, false, 3, false},
      {tag_code::define_font2, FontDefinition::flag_wide_codes | FontDefinition::flag_bold, true, 3, true},
      {tag_code::define_font2, FontDefinition::flag_wide_offsets | FontDefinition::flag_italic, true, 2, false},
      {tag_code::define_font2, 0, false, 0, false},
      {tag_code::define_font3, FontDefinition::flag_wide_codes | FontDefinition::flag_wide_offsets, true, 3, true},
      {tag_code::define_font3, FontDefinition::flag_wide_codes | FontDefinition::flag_ansi, false, 1, false},
      {tag_code::define_font3, FontDefinition::flag_wide_codes, true, 0, false},
  };
  for (const Case& c : cases) {
    FontDefinition f;
    f.id = 4;
    f.version = c.code == tag_code::define_font3 ? 3 : 2;
    // The layout flag is derived from the same boolean that fills the optional layout below, so
    // the flag byte and the structure cannot disagree.
    f.flags = static_cast<std::uint8_t>(c.flags | (c.layout ? FontDefinition::flag_has_layout : 0));
    f.language = 1;
    f.name = "TestFont";
    for (int i = 0; i < c.glyphs; ++i) {
      f.glyphs.push_back(glyph_outline(400 + 500 * i));
      // 0x3000 needs 16-bit codes and proves that both bytes are read; narrow version 2 fonts
      // store one byte per code, so they get letters from 'A' up.
      f.codes.push_back(static_cast<std::uint16_t>((f.wide_codes() || f.version == 3) ? 0x3000 + i : 'A' + i));
    }
    if (c.layout) {
      FontLayout& l = f.layout.emplace();
      l.ascent = 900;
      l.descent = 200;
      l.leading = -20;
      for (int i = 0; i < c.glyphs; ++i) {
        // The advances are 600, -100 and -800 for three glyphs, so the signed 16-bit reading is
        // checked beside the negative leading.
        l.advances.push_back(static_cast<std::int16_t>(600 - 700 * i));
        l.bounds.push_back(Rect{0, 400 + 500 * i, -400 - 500 * i, 0});
      }
    }
    const Bytes data = test::define_font_data(f, {.name_zero = c.name_zero});
    auto back = parse_define_font(c.code, data);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == f) << "font " << c.code << " flags " << int(c.flags) << " glyphs " << c.glyphs;
  }
}

TEST(DefinitionRoundTrip, StaticTextsOfBothVersions) {
  for (std::uint16_t code : {tag_code::define_text, tag_code::define_text2}) {
    StaticTextDefinition t;
    t.id = 6;
    t.version = code == tag_code::define_text2 ? 2 : 1;
    t.bounds = Rect{-20, 2000, -300, 40};
    t.matrix = Matrix{0x10000, 0x10000, 0, 0, 40, -60};
    TextRecord first;
    first.font_id = 4;
    first.height = 240;
    // The version 1 text tag stores RGB, so its alpha has to be 255 to match what the reader fills
    // in.
    first.color = TextColor{1, 2, 3, static_cast<std::uint8_t>(t.version == 2 ? 4 : 255)};
    first.x_offset = -20;
    first.y_offset = 200;
    // Glyph index 70000 takes 17 bits, so indices must not be cut to 16; the advance 1 << 20 in
    // the next record likewise exceeds 16 bits. One pair of widths at the head of the tag applies
    // to the entries of all its records.
    first.glyphs = {{0, 200}, {1, -37}, {70000, 0}};
    TextRecord second;
    second.y_offset = 500;
    second.glyphs = {{2, 1 << 20}};
    // No font, colour, offset or glyph. Such a record still has its type bit set, which tells it
    // from the zero byte that ends the list, so the reader must return it as a third record.
    TextRecord empty;
    t.records = {first, second, empty};
    auto back = parse_define_text(code, test::define_text_data(t));
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == t) << "text version " << int(t.version);
    // The widest fields there are.
    back = parse_define_text(code, test::define_text_data(t, 32, 32));
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == t) << "text version " << int(t.version) << " at 32 bits";
  }
}

TEST(DefinitionRoundTrip, EditTextsWithEveryFieldAndNone) {
  namespace flag = edit_text_flag;
  EditTextDefinition all;
  all.id = 7;
  all.bounds = Rect{-40, 2000, 0, 400};
  // The has_ flags must agree with the optional fields filled in below, because the flag word is
  // part of the comparison.
  all.flags = flag::read_only | flag::password | flag::multiline | flag::word_wrap | flag::use_outlines | flag::html |
              flag::was_static | flag::border | flag::no_select | flag::auto_size | flag::has_font | flag::has_font_class |
              flag::has_text_color | flag::has_max_length | flag::has_layout | flag::has_text;
  all.font_id = 4;
  all.font_class = "fonts.Embedded";
  all.font_height = 360;
  all.color = TextColor{0x10, 0x20, 0x30, 0x40};
  // The limit is shorter than the 11-character initial text; the reader is expected to return the
  // text whole and leave the limit unapplied.
  all.max_length = 3;
  all.layout = EditTextLayout{2, 40, 60, 80, -20};
  all.variable_name = "score";
  all.initial_text = "hi <b>x</b>";
  EditTextDefinition none;
  none.id = 8;
  // The font height accompanies a font class as well as a font id, so it must be read here
  // although font_id is absent.
  EditTextDefinition class_only;
  class_only.id = 9;
  class_only.flags = flag::has_font_class;
  class_only.font_class = "F";
  class_only.font_height = 20;
  for (const EditTextDefinition* e : {&all, &none, &class_only}) {
    const Bytes data = test::define_edit_text_data(*e);
    auto back = parse_define_edit_text(data);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == *e) << "edit text " << e->id;
  }
}

TEST(DefinitionRoundTrip, BitmapTags) {
  // The parser is to split the tag without decoding the image, so arbitrary bytes between the
  // start and end markers are enough.
  const Bytes jpeg = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
  const Bytes alpha = {0, 128, 255, 255};
  for (std::uint16_t code : {tag_code::define_bits, tag_code::define_bits_jpeg2, tag_code::define_bits_jpeg3}) {
    for (bool with_alpha : {false, true}) {
      // Of the three tags, only JPEG3 has an alpha part. It is also written with an empty one,
      // which must come back as no alpha at all rather than as an empty block.
      if (with_alpha && code != tag_code::define_bits_jpeg3) continue;
      const Bytes data = code == tag_code::define_bits         ? test::define_bits_data(12, jpeg)
                         : code == tag_code::define_bits_jpeg2 ? test::define_bits_jpeg2_data(12, jpeg)
                                                               : test::define_bits_jpeg3_data(12, jpeg, with_alpha ? alpha : Bytes{});
      auto b = parse_define_bits_jpeg(code, data);
      ASSERT_TRUE(b) << b.error();
      EXPECT_EQ(b->id, 12);
      EXPECT_EQ(bytes_of(b->image), jpeg) << code;
      EXPECT_EQ(b->needs_tables, code == tag_code::define_bits);
      EXPECT_EQ(b->alpha.has_value(), with_alpha) << code;
      if (with_alpha) {
        // The alpha data is handed on still compressed, so it is compared with the compressed form
        // of the input.
        EXPECT_EQ(bytes_of(*b->alpha), test::zlib_compress(alpha));
      }
    }
  }
  // `table` is the number of palette colours minus one, so 1 means two colours and 255 means 256.
  // Only format 3 has that byte in the file; the other formats must report 0.
  struct Lossless {
    std::uint16_t code;
    std::uint8_t format;
    std::uint16_t width, height;
    std::uint8_t table;
  } lossless[] = {{tag_code::define_bits_lossless, 3, 4, 4, 1},
                  {tag_code::define_bits_lossless, 4, 1024, 1, 0},
                  {tag_code::define_bits_lossless, 5, 1, 65535, 0},
                  {tag_code::define_bits_lossless2, 3, 3, 2, 255},
                  {tag_code::define_bits_lossless2, 5, 4, 4, 0}};
  for (const Lossless& c : lossless) {
    // The same 64 bytes serve every size, even 1 by 65535: the parser does not inflate the data or
    // check it against the dimensions.
    const Bytes pixels(64, 0x5A);
    const Bytes data = test::define_bits_lossless_data(8, c.format, c.width, c.height, pixels, c.table);
    auto b = parse_define_bits_lossless(c.code, data);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->id, 8);
    EXPECT_EQ(b->version, c.code == tag_code::define_bits_lossless2 ? 2 : 1);
    EXPECT_EQ(b->format, c.format);
    EXPECT_EQ(b->width, c.width);
    EXPECT_EQ(b->height, c.height);
    EXPECT_EQ(b->color_table_size_minus_one, c.format == 3 ? c.table : 0);
    EXPECT_EQ(bytes_of(b->zlib), test::zlib_compress(pixels));
  }
  const Bytes tables = test::jpeg_tables_data(jpeg);
  EXPECT_EQ(bytes_of(parse_jpeg_tables(tables)), jpeg);
}

TEST(DefinitionRoundTrip, SoundsOfEveryRateAndBinaryData) {
  const Bytes samples = {1, 2, 3, 4, 5};
  for (std::uint32_t rate : {5512u, 11025u, 22050u, 44100u}) {
    for (std::uint8_t format : {0, 2, 3, 6, 15}) {
      // Both flags take both values over the loops: samples are 8-bit just at 11025 Hz, and the
      // odd formats are mono. Format, rate code and flags share a byte, so format 15 at 11025 Hz
      // gives 1111 01 0 0 = 0xF4.
      const bool wide = rate != 11025, stereo = format % 2 == 0;
      const Bytes data = test::define_sound_data(13, format, rate, wide, stereo, 0xFFFFFFFF, samples);
      auto s = parse_define_sound(data);
      ASSERT_TRUE(s) << s.error();
      EXPECT_EQ(s->id, 13);
      EXPECT_EQ(s->format, format);
      EXPECT_EQ(s->sample_rate, rate);
      EXPECT_EQ(s->sixteen_bit, wide);
      EXPECT_EQ(s->stereo, stereo);
      EXPECT_EQ(s->sample_count, 0xFFFFFFFFu);
      EXPECT_EQ(bytes_of(s->data), samples);
    }
  }
  // This reads just the leading character id; the payload of the binary tag is not compared here.
  EXPECT_EQ(parse_character_id(test::define_binary_data_data(14, samples)), 14);
}

TEST(DefinitionRoundTrip, FilterListsOfEveryKind) {
  std::vector<SwfFilter> filters;
  // Relies on the kind constants being consecutive from drop_shadow to gradient_bevel. For each
  // kind, only fields that its record keeps are set, because the comparison covers the whole
  // filter; convolution is left at its defaults.
  for (std::uint8_t kind = SwfFilter::drop_shadow; kind <= SwfFilter::gradient_bevel; ++kind) {
    SwfFilter f;
    f.kind = kind;
    if (kind != SwfFilter::color_matrix && kind != SwfFilter::convolution) {
      // Blur is 16.16 fixed point, so this is 4.0 plus a few lowest bits that differ by kind and
      // show a lost low half. The flag byte also differs by kind and must come back raw.
      f.blur_x = 0x40000 + kind;
      f.blur_y = 0x20000;
      f.flags = static_cast<std::uint8_t>(0x80 | kind);
    }
    if (kind == SwfFilter::drop_shadow || kind == SwfFilter::glow || kind == SwfFilter::bevel) {
      f.color = 0x11223344;
      f.strength = 0x0180;
    }
    if (kind == SwfFilter::drop_shadow || kind == SwfFilter::bevel || kind == SwfFilter::gradient_glow ||
        kind == SwfFilter::gradient_bevel) {
      f.angle = 0xC90F;  // pi/4
      f.distance = -0x40000;
      // Replaces the 0x0180 (1.5) set above for drop shadow and bevel with 0x0100 (1.0) in 8.8;
      // glow keeps 1.5.
      f.strength = 0x0100;
    }
    if (kind == SwfFilter::bevel) f.second_color = 0xAABBCCDD;
    // The values run from -3 to 6.5 in steps of 0.5, which binary floats hold exactly, so exact
    // equality is a fair test.
    if (kind == SwfFilter::color_matrix)
      for (int i = 0; i < 20; ++i) f.matrix[i] = i * 0.5f - 3;
    filters.push_back(f);
  }
  const Bytes data = test::filter_list_data(filters);
  ByteReader r(data);
  auto back = parse_filter_list(r);
  ASSERT_TRUE(back) << back.error();
  // Checks that every filter used up exactly its own bytes, including the parts of a record that
  // the structure does not keep.
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(*back, filters);
}

// The display-tags fuzz corpus holds one SWF per definition family, written by the writers
// from the samples above; ORV_UPDATE_FUZZ_CORPUS=1 rewrites it after a writer changes.
TEST(DefinitionCorpus, FuzzCorpusIsTheWritersOutput) {
  using Tags = std::vector<std::pair<std::uint16_t, Bytes>>;
  std::vector<std::pair<std::string, Tags>> families;
  // The reference points into the vector and is invalidated when the next emplace_back reallocates
  // it. Finish filling one family before adding the next.
  Tags& shapes = families.emplace_back("shapes", Tags{}).second;
  for (unsigned version = 1; version <= 4; ++version)
    shapes.emplace_back(test::shape_code(version), test::define_shape_data(every_record_shape(version)));
  Tags& morphs = families.emplace_back("morph_shapes", Tags{}).second;
  morphs.emplace_back(tag_code::define_morph_shape, test::define_morph_shape_data(sample_morph(1)));
  morphs.emplace_back(tag_code::define_morph_shape2, test::define_morph_shape_data(sample_morph(2)));
  Tags& fonts = families.emplace_back("fonts", Tags{}).second;
  for (std::uint16_t code : {tag_code::define_font2, tag_code::define_font3}) {
    FontDefinition f;
    f.id = 4;
    f.version = code == tag_code::define_font3 ? 3 : 2;
    f.flags = code == tag_code::define_font3 ? FontDefinition::flag_wide_codes | FontDefinition::flag_wide_offsets : 0;
    f.name = "TestFont";
    f.glyphs = {glyph_outline(400), glyph_outline(900)};
    f.codes = {'A', 'B'};
    f.layout = FontLayout{900, 200, 10, {500, 600}, {Rect{0, 400, -400, 0}, Rect{0, 900, -900, 0}}};
    fonts.emplace_back(code, test::define_font_data(f));
  }
  Tags& texts = families.emplace_back("texts", Tags{}).second;
  for (std::uint16_t code : {tag_code::define_text, tag_code::define_text2}) {
    StaticTextDefinition t;
    t.id = 6;
    t.version = code == tag_code::define_text2 ? 2 : 1;
    TextRecord r;
    r.font_id = 4;
    r.height = 240;
    r.color = TextColor{1, 2, 3, 255};
    r.glyphs = {{0, 200}, {1, -37}};
    t.records = {r};
    texts.emplace_back(code, test::define_text_data(t));
  }
  Tags& edits = families.emplace_back("edit_texts", Tags{}).second;
  EditTextDefinition e;
  e.id = 7;
  e.font_id = 4;
  e.font_height = 240;
  e.color = TextColor{};
  e.max_length = 3;
  e.layout = EditTextLayout{1, 2, 3, 4, 5};
  e.variable_name = "v";
  e.initial_text = "hi";
  edits.emplace_back(tag_code::define_edit_text, test::define_edit_text_data(e));
  Tags& bitmaps = families.emplace_back("bitmaps", Tags{}).second;
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  // 64 bytes are 4 by 4 pixels of four bytes, as the format 5 tag below needs.
  const Bytes pixels(16 * 4, 0x7F);
  bitmaps.emplace_back(tag_code::jpeg_tables, test::jpeg_tables_data(jpeg));
  bitmaps.emplace_back(tag_code::define_bits, test::define_bits_data(8, jpeg));
  bitmaps.emplace_back(tag_code::define_bits_jpeg2, test::define_bits_jpeg2_data(9, jpeg));
  bitmaps.emplace_back(tag_code::define_bits_jpeg3, test::define_bits_jpeg3_data(10, jpeg, Bytes(4, 255)));
  bitmaps.emplace_back(tag_code::define_bits_lossless, test::define_bits_lossless_data(11, 3, 4, 4, pixels, 3));
  bitmaps.emplace_back(tag_code::define_bits_lossless2, test::define_bits_lossless_data(12, 5, 4, 4, pixels));
  Tags& sounds = families.emplace_back("sounds", Tags{}).second;
  // 1152 is the sample count of one MPEG-1 Layer III frame. The data opens with the two-byte seek
  // count of MP3 sounds, followed by the first bytes of a frame header.
  sounds.emplace_back(tag_code::define_sound, test::define_sound_data(13, 2, 44100, true, true, 1152, Bytes{0, 0, 0xFF, 0xFB}));
  Tags& binary = families.emplace_back("binary_data", Tags{}).second;
  binary.emplace_back(tag_code::define_binary_data, test::define_binary_data_data(14, jpeg));

  const auto dir = test::fixture_dir() / "fuzz" / "display_tags_fuzz";
  // Only the presence of the variable counts: setting it to 0 or to nothing also rewrites the
  // files.
  const bool update = std::getenv("ORV_UPDATE_FUZZ_CORPUS") != nullptr;
  for (const auto& [name, tags] : families) {
    test::SwfWriter w;
    for (const auto& [code, data] : tags) w.tag(code, data);
    w.tag(tag_code::show_frame, {}).tag(tag_code::end, {});
    // The uncompressed container keeps the files independent of compression, except for the bitmap
    // tags that hold zlib data themselves: a change in that output makes the bitmap file stale.
    const Bytes file = w.bytes(test::SwfContainer::fws);
    // The file reads as an SWF (its records are the round trips above).
    auto swf = read_swf(file);
    // Runs before the update, so a file that the reader rejects does not reach the corpus.
    ASSERT_TRUE(swf) << name;
    const auto path = dir / (name + ".swf");
    if (update) {
      std::filesystem::create_directories(dir);
      // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
      // and closed before it is opened again for the comparison.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // A file that cannot be opened yields no bytes, so a missing corpus file is reported as stale
    // too. Binary mode on both streams prevents newline translation.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), file) << path << " is stale: rerun with ORV_UPDATE_FUZZ_CORPUS=1";
  }
}

}  // namespace
}  // namespace orv::swf
