/*
 * Decodes a DefineEditText body front to back: id, bounds and flag word, then the optional fields
 * the flags announce. No field stores its own position, so each read decides where the next one
 * starts and the order of the tests must match the stored order.
 */
#include "swf/tags_edit_text.h"

#include "swf/byte_reader.h"
#include "swf/text.h"

namespace orv::swf {

std::expected<EditTextDefinition, std::string> parse_define_edit_text(std::span<const std::uint8_t> data) {
  namespace flag = edit_text_flag;
  ByteReader r(data);
  EditTextDefinition e;
  e.id = r.u16();
  if (!r.ok()) return std::unexpected("DefineEditText: truncated character id");
  // Captures `e` by reference, so every message made here names the id already read.
  auto fail = [&](std::string_view what) { return std::unexpected(concat("DefineEditText ", e.id, ": ", what)); };
  {
    BitReader bits(r);
    e.bounds = bits.rect();
  }
  const std::uint8_t low = r.u8(), high = r.u8();
  // The second byte becomes bits 8 to 15: bytes 0x01, 0x20 give 0x2001, which is has_font and
  // has_layout.
  e.flags = static_cast<std::uint16_t>(low | high << 8);
  if (!r.ok()) return fail("bounds or flags: truncated");
  if (e.flags & flag::has_font) e.font_id = r.u16();
  if (e.flags & flag::has_font_class) {
    e.font_class = r.c_string();
    if (!r.ok()) return fail("font class: truncated");
  }
  // Read once, even when both bits are set.
  if (e.flags & (flag::has_font | flag::has_font_class)) e.font_height = r.u16();
  if (e.flags & flag::has_text_color) {
    TextColor& c = e.color.emplace();
    c.r = r.u8();
    c.g = r.u8();
    c.b = r.u8();
    c.a = r.u8();
  }
  if (e.flags & flag::has_max_length) e.max_length = r.u16();
  if (e.flags & flag::has_layout) {
    EditTextLayout& l = e.layout.emplace();
    l.align = r.u8();
    l.left_margin = r.u16();
    l.right_margin = r.u16();
    l.indent = r.u16();
    // Stored as two's complement: 0xFFEC becomes -20.
    l.leading = static_cast<std::int16_t>(r.u16());
  }
  if (!r.ok()) return fail("font, colour, length or layout: truncated");
  // No flag announces the variable name, so it is read for every tag.
  e.variable_name = r.c_string();
  if (!r.ok()) return fail("variable name: truncated");
  if (e.flags & flag::has_text) {
    e.initial_text = r.c_string();
    if (!r.ok()) return fail("initial text: truncated");
  }
  return e;
}

}  // namespace orv::swf
