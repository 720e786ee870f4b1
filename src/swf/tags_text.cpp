/*
 * Decodes the body of a static text tag into a StaticTextDefinition. A ByteReader takes the
 * whole-byte fields; each record's packed glyphs go through a WordBitReader started at its
 * position, and a new ByteReader then picks up where the glyphs end. Failure is tested after a
 * group of reads, not after each one.
 */
#include "swf/tags_text.h"

#include "swf/byte_reader.h"
#include "swf/tag.h"
#include "swf/text.h"
#include "swf/word_bit_reader.h"

namespace orv::swf {

std::expected<StaticTextDefinition, std::string> parse_define_text(std::uint16_t code, std::span<const std::uint8_t> data) {
  if (code != tag_code::define_text && code != tag_code::define_text2)
    return std::unexpected(concat("tag ", code, " is not a static text"));
  StaticTextDefinition text;
  text.version = code == tag_code::define_text2 ? 2 : 1;
  const char* name = text.version == 2 ? "DefineText2" : "DefineText";
  ByteReader r(data);
  text.id = r.u16();
  if (!r.ok()) return std::unexpected(concat(name, ": truncated character id"));
  auto fail = [&](std::string_view what) { return std::unexpected(concat(name, " ", text.id, ": ", what)); };
  {
    BitReader bits(r);
    text.bounds = bits.rect();
    text.matrix = bits.matrix();
  }
  const unsigned glyph_bits = r.u8(), advance_bits = r.u8();
  if (!r.ok()) return fail("bounds, matrix or bit widths: truncated");
  // WordBitReader::ub takes at most 32 bits and sb computes 32 - n, so wider fields are refused
  // before the first record.
  if (glyph_bits > 32 || advance_bits > 32)
    return fail(concat("glyph bits ", glyph_bits, " or advance bits ", advance_bits, " above 32"));

  for (std::size_t n = 1;; ++n) {
    const std::uint8_t head = r.u8();
    if (!r.ok()) return fail("text records: no end record");
    // A head byte with its top bit clear ends the list; bytes after it are not looked at.
    if (!(head & 0x80)) return text;
    TextRecord& rec = text.records.emplace_back();
    if (head & 0x08) rec.font_id = r.u16();
    if (head & 0x04) {
      TextColor& c = rec.color.emplace();
      c.r = r.u8();
      c.g = r.u8();
      c.b = r.u8();
      if (text.version == 2) c.a = r.u8();
    }
    if (head & 0x01) rec.x_offset = static_cast<std::int16_t>(r.u16());
    if (head & 0x02) rec.y_offset = static_cast<std::int16_t>(r.u16());
    // The height shares the font's flag bit but is stored after both offsets, so it cannot be read
    // together with font_id.
    if (head & 0x08) rec.height = r.u16();
    const std::uint8_t count = r.u8();
    if (!r.ok()) return fail(concat("text record ", n, ": truncated"));
    rec.glyphs.resize(count);
    WordBitReader bits(data, r.position());
    for (GlyphEntry& g : rec.glyphs) {
      g.index = bits.ub(glyph_bits);
      g.advance = bits.sb(advance_bits);
    }
    if (!bits.ok()) return fail(concat("text record ", n, ": glyphs: truncated"));
    bits.align();
    // Three glyphs of 5 + 6 bits fill 33 bits, so after align() the next head byte lies five bytes
    // on.
    r = ByteReader(data, bits.byte_position());
  }
}

}  // namespace orv::swf
