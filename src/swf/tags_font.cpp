/*
 * Decodes a DefineFont2 or DefineFont3 body: header and name, offset table, glyph outlines,
 * character codes, then the optional layout. The offset table drives the rest: each pair of
 * neighbouring entries bounds a glyph, and the last entry locates the code table. Counts are
 * compared with the bytes left before the vectors are sized by them.
 */
#include "swf/tags_font.h"

#include "swf/byte_reader.h"
#include "swf/shape_reader.h"
#include "swf/tag.h"
#include "swf/text.h"
#include "swf/word_bit_reader.h"

namespace orv::swf {

namespace {

// Holds the definition by reference, so fail() reports the id even though the object is made
// before the id is read.
struct Font {
  const char* name;
  FontDefinition& def;
  std::unexpected<std::string> fail(std::string_view what) const { return std::unexpected(concat(name, " ", def.id, ": ", what)); }
};

}  // namespace

std::expected<FontDefinition, std::string> parse_define_font(std::uint16_t code, std::span<const std::uint8_t> data) {
  if (code != tag_code::define_font2 && code != tag_code::define_font3)
    return std::unexpected(concat("tag ", code, " is not a font"));
  FontDefinition def;
  def.version = code == tag_code::define_font3 ? 3 : 2;
  const Font font{def.version == 3 ? "DefineFont3" : "DefineFont2", def};
  ByteReader r(data);
  def.id = r.u16();
  if (!r.ok()) return std::unexpected(concat(font.name, ": truncated character id"));
  def.flags = r.u8();
  def.language = r.u8();
  const std::uint8_t name_length = r.u8();
  auto name = r.bytes(name_length);
  // Drops at most one zero byte: a stored length of 6 for "Arial" and its terminator gives a
  // 5-byte name.
  if (!name.empty() && name.back() == 0) name = name.first(name.size() - 1);
  def.name = std::string_view(reinterpret_cast<const char*>(name.data()), name.size());
  const std::uint16_t count = r.u16();
  if (!r.ok()) return font.fail("name or glyph count: truncated");

  // Offsets count from the start of the offset table.
  const std::size_t table = r.position();
  const bool wide = def.flags & FontDefinition::flag_wide_offsets;
  const std::size_t width = wide ? 4 : 2;
  // A font without glyphs may end before its single table entry. The result then has no layout,
  // whatever the flag says.
  if (count == 0 && r.remaining() < width) return def;
  // Dividing the bytes left avoids multiplying the count: 100 glyphs with wide offsets need 101
  // entries, so 404 bytes.
  if (std::size_t{count} + 1 > r.remaining() / width) return font.fail("offset table: truncated");
  std::vector<std::uint32_t> offsets(std::size_t{count} + 1);
  for (std::uint32_t& o : offsets) o = wide ? r.u32() : r.u16();
  const std::uint32_t code_table = offsets.back();
  const std::size_t tag_room = data.size() - table;
  // Without glyphs, a code table offset at or past the end is accepted and leaves codes and layout
  // empty.
  if (count == 0 && code_table >= tag_room) return def;
  if (code_table > tag_room) return font.fail(concat("code table offset ", code_table, " outside the tag"));

  def.glyphs.resize(count);
  std::string error;
  for (std::size_t i = 0; i < count; ++i) {
    // Together with the code table check above, begin <= end <= code_table keeps the subspan below
    // inside the tag.
    const std::uint32_t begin = offsets[i], end = offsets[i + 1];
    if (begin > end || end > code_table)
      return font.fail(concat("glyph ", i + 1, " of ", count, ": offset ", begin, " outside its table"));
    // An empty range (which some producers write for a blank glyph) is a glyph without records.
    if (begin == end) continue;
    // With the table at byte 20, offsets 10 and 30 select bytes 30 to 49 of the tag.
    const auto glyph = data.subspan(table + begin, end - begin);
    WordBitReader bits(glyph);
    if (!read_shape_records(bits, glyph, 3, def.glyphs[i], nullptr, "a glyph", error))
      return font.fail(concat("glyph ", i + 1, " of ", count, ": ", error));
  }

  // The glyphs were read through their own bit readers, so `r` still stands after the offset table
  // and has to be moved.
  r = ByteReader(data, table + code_table);
  // Version 3 reads two-byte codes even when the flag is clear.
  const bool wide_codes = def.version == 3 || def.wide_codes();
  if (count > r.remaining() / (wide_codes ? 2 : 1)) return font.fail("code table: truncated");
  def.codes.resize(count);
  for (std::uint16_t& c : def.codes) c = wide_codes ? r.u16() : r.u8();

  if (def.flags & FontDefinition::flag_has_layout) {
    FontLayout& layout = def.layout.emplace();
    layout.ascent = r.u16();
    layout.descent = r.u16();
    layout.leading = static_cast<std::int16_t>(r.u16());
    // Each advance takes two bytes, so this holds the resize to what the tag can fill.
    if (!r.ok() || count > r.remaining() / 2) return font.fail("layout: truncated");
    layout.advances.resize(count);
    for (std::int16_t& a : layout.advances) a = static_cast<std::int16_t>(r.u16());
    // A rectangle takes at least one byte.
    if (count > r.remaining()) return font.fail("layout bounds: truncated");
    layout.bounds.resize(count);
    BitReader bits(r);
    for (Rect& b : layout.bounds) b = bits.rect();
    if (!r.ok()) return font.fail("layout bounds: truncated");
  }
  return def;
}

}  // namespace orv::swf
