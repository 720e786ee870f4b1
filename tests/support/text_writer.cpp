/*
 * Turns the reader's font, text and edit-text records back into tag payloads, and builds a small
 * font and a matching text for tests. The encoders derive presence bits, counts and bit widths
 * from the record's contents, so a record edited by a test stays consistent with its flags.
 * Payloads come without a tag header. square_glyph_text refers to glyphs by their position in
 * square_glyph_font, so the two must change together.
 */
#include "support/text_writer.h"

#include <algorithm>

#include "support/bit_writer.h"
#include "support/shape_writer.h"

namespace orv::test {

std::vector<std::uint8_t> define_font_data(const swf::FontDefinition& font, FontWriteOptions options) {
  using F = swf::FontDefinition;
  std::vector<std::uint8_t> out;
  put16(out, font.id);
  // The incoming layout bit is dropped and set again from font.layout, so it cannot disagree with
  // what is written at the end.
  const std::uint8_t flags = static_cast<std::uint8_t>((font.flags & ~F::flag_has_layout) | (font.layout ? F::flag_has_layout : 0));
  out.push_back(flags);
  out.push_back(font.language);
  // The length byte counts the optional trailing zero, so "Sq" is stored as 2 or 3.
  out.push_back(static_cast<std::uint8_t>(font.name.size() + options.name_zero));
  out.insert(out.end(), font.name.begin(), font.name.end());
  if (options.name_zero) out.push_back(0);
  // This is the only count in the payload. Codes, advances and bounds are written without one, so
  // each must hold exactly one entry per glyph.
  put16(out, static_cast<std::uint32_t>(font.glyphs.size()));

  std::vector<std::vector<std::uint8_t>> shapes;
  // Shapes are encoded before anything else of the table, because the offsets need their sizes.
  for (const auto& glyph : font.glyphs) put_shape_records(shapes.emplace_back(), glyph);
  const bool wide = flags & F::flag_wide_offsets;
  const std::size_t width = wide ? 4 : 2;
  // Offsets count from the start of the offset table, which has one entry per glyph plus one for
  // the code table. Two glyphs of 10 and 12 bytes with 2-byte offsets give 6, 16 and 28. Without
  // wide offsets the last one must stay below 65536.
  std::size_t at = (font.glyphs.size() + 1) * width;
  auto put_offset = [&](std::size_t v) { wide ? put32(out, static_cast<std::uint32_t>(v)) : put16(out, static_cast<std::uint32_t>(v)); };
  for (const auto& s : shapes) {
    put_offset(at);
    at += s.size();
  }
  put_offset(at);  // the code table
  for (const auto& s : shapes) out.insert(out.end(), s.begin(), s.end());
  // Version 3 takes 16-bit codes even when the flag is clear; the flag itself is written as the
  // caller gave it.
  const bool wide_codes = font.version == 3 || (flags & F::flag_wide_codes);
  for (std::uint16_t c : font.codes) wide_codes ? put16(out, c) : out.push_back(static_cast<std::uint8_t>(c));
  if (font.layout) {
    put16(out, font.layout->ascent);
    put16(out, font.layout->descent);
    put16(out, static_cast<std::uint16_t>(font.layout->leading));
    for (std::int16_t a : font.layout->advances) put16(out, static_cast<std::uint16_t>(a));
    for (const swf::Rect& b : font.layout->bounds) put_rect(out, b.x_min, b.x_max, b.y_min, b.y_max);
    put16(out, 0);  // kerning count
  }
  return out;
}

// One pair of bit widths serves the whole tag, so the first loop looks through every record before
// anything is written. Given widths replace the computed ones, and 0 counts as given; a width too
// small for a value cannot hold it.
std::vector<std::uint8_t> define_text_data(const swf::StaticTextDefinition& text, int glyph_bits, int advance_bits) {
  unsigned gb = 0, ab = 0;
  for (const auto& rec : text.records) {
    for (const auto& g : rec.glyphs) {
      gb = std::max(gb, ubits(g.index));
      ab = std::max(ab, sbits(g.advance));
    }
  }
  if (glyph_bits >= 0) gb = static_cast<unsigned>(glyph_bits);
  if (advance_bits >= 0) ab = static_cast<unsigned>(advance_bits);
  std::vector<std::uint8_t> out;
  put16(out, text.id);
  put_rect(out, text.bounds.x_min, text.bounds.x_max, text.bounds.y_min, text.bounds.y_max);
  const swf::Matrix& m = text.matrix;
  put_matrix(out, {m.scale_x, m.scale_y, m.rotate_skew0, m.rotate_skew1, m.translate_x, m.translate_y});
  out.push_back(static_cast<std::uint8_t>(gb));
  out.push_back(static_cast<std::uint8_t>(ab));
  for (const auto& rec : text.records) {
    // The high bit marks a record, which keeps it distinct from the zero byte that ends the list.
    // A record with font, colour and both offsets starts with 0x8F.
    out.push_back(static_cast<std::uint8_t>(0x80 | (rec.font_id ? 0x08 : 0) | (rec.color ? 0x04 : 0) | (rec.y_offset ? 0x02 : 0) |
                                            (rec.x_offset ? 0x01 : 0)));
    if (rec.font_id) put16(out, *rec.font_id);
    if (rec.color) {
      out.insert(out.end(), {rec.color->r, rec.color->g, rec.color->b});
      // Only version 2 stores alpha; in version 1 the record's alpha is left out.
      if (text.version == 2) out.push_back(rec.color->a);
    }
    // The x offset is written first although its flag is the lower bit, and the height follows
    // both offsets although it depends on the font flag.
    if (rec.x_offset) put16(out, static_cast<std::uint16_t>(*rec.x_offset));
    if (rec.y_offset) put16(out, static_cast<std::uint16_t>(*rec.y_offset));
    if (rec.font_id) put16(out, rec.height.value_or(0));
    // The count is one byte, so a record can hold at most 255 glyphs.
    out.push_back(static_cast<std::uint8_t>(rec.glyphs.size()));
    // A new bit writer for each record makes its glyphs start on a byte boundary. Two glyphs with
    // 1-bit indices and 9-bit advances take 20 bits, so 3 bytes.
    BitWriter bits{out};
    for (const auto& g : rec.glyphs) {
      bits.put(g.index, gb);
      bits.put_signed(g.advance, ab);
    }
  }
  out.push_back(0);  // end of records
  return out;
}

std::vector<std::uint8_t> define_edit_text_data(const swf::EditTextDefinition& e) {
  namespace flag = swf::edit_text_flag;
  // Clearing the presence bits first lets a test reset a field, such as the colour, without
  // touching flags: a stale bit would make a reader take the next field's bytes for it.
  std::uint16_t flags = e.flags & ~(flag::has_font | flag::has_font_class | flag::has_text_color | flag::has_max_length |
                                    flag::has_layout | flag::has_text);
  if (e.font_id) flags |= flag::has_font;
  if (e.font_class) flags |= flag::has_font_class;
  if (e.color) flags |= flag::has_text_color;
  if (e.max_length) flags |= flag::has_max_length;
  if (e.layout) flags |= flag::has_layout;
  if (e.initial_text) flags |= flag::has_text;
  std::vector<std::uint8_t> out;
  put16(out, e.id);
  put_rect(out, e.bounds.x_min, e.bounds.x_max, e.bounds.y_min, e.bounds.y_max);
  put16(out, flags);  // the first byte is the low half
  if (e.font_id) put16(out, *e.font_id);
  if (e.font_class) put_string(out, *e.font_class);
  // Font and font class share this one height, written once even if both are set.
  if (e.font_id || e.font_class) put16(out, e.font_height.value_or(0));
  if (e.color) out.insert(out.end(), {e.color->r, e.color->g, e.color->b, e.color->a});
  if (e.max_length) put16(out, *e.max_length);
  if (e.layout) {
    out.push_back(e.layout->align);
    put16(out, e.layout->left_margin);
    put16(out, e.layout->right_margin);
    put16(out, e.layout->indent);
    put16(out, static_cast<std::uint16_t>(e.layout->leading));
  }
  // The variable name has no presence bit, so it is written even when empty.
  put_string(out, e.variable_name);
  if (e.initial_text) put_string(out, *e.initial_text);
  return out;
}

}  // namespace orv::test

namespace orv::test {

swf::FontDefinition square_glyph_font(std::uint16_t id, std::uint16_t ascent, std::uint16_t descent, bool star) {
  // Starts at the top left corner and goes right, down, left and up, back to the start. Y grows
  // downwards, so a negative y lies above the baseline. In this direction the inside is on the
  // right of each edge, the side that fill style 1 paints; reversing the path would need fill
  // style 0.
  const auto glyph = [](std::int32_t side_w, std::int32_t side_h) {
    swf::ShapeRecord start = move_to(0, -side_h);
    start.has |= swf::ShapeRecord::has_fill_style1;
    start.style.fill_style1 = 1;
    return std::vector<swf::ShapeRecord>{start, line_by(side_w, 0), line_by(0, side_h), line_by(-side_w, 0),
                                         line_by(0, -side_h)};
  };
  swf::FontDefinition f;
  f.id = id;
  f.version = 3;
  f.flags = swf::FontDefinition::flag_wide_codes;
  f.name = "Sq";
  f.glyphs = {glyph(20480, 20480), glyph(10240, 20480)};
  f.codes = {u'A', u'B'};
  std::vector<std::int16_t> advances{20480, 10240};
  if (star) {
    f.glyphs.push_back(glyph(8192, 8192));
    f.codes.push_back(u'*');
    advances.push_back(8192);
  }
  // Counted after the optional star glyph is added, so the empty bounds match the number of
  // glyphs.
  const std::size_t n = f.glyphs.size();
  f.layout = swf::FontLayout{ascent, descent, 0, std::move(advances), std::vector<swf::Rect>(n)};
  return f;
}

swf::StaticTextDefinition square_glyph_text(std::uint16_t id, std::uint16_t font_id) {
  swf::StaticTextDefinition t;
  t.id = id;
  // Twips, 20 to the pixel: 1280 by 960 is 64 by 48.
  t.bounds = swf::Rect{0, 1280, 0, 960};
  swf::TextRecord red;
  red.font_id = font_id;
  red.height = 200;
  red.color = swf::TextColor{255, 0, 0, 255};
  red.x_offset = 40;
  red.y_offset = 400;
  // The first number is a glyph index, not a character code. At height 200 a full em is 200 twips,
  // so A is 10 pixels wide and the advance of 12 leaves a gap of 2 before B.
  red.glyphs = {{0, 240}, {1, 240}};  // advances of 12 pixels: A at 2, B at 14
  t.records = {red};
  return t;
}

}  // namespace orv::test
