/*
 * Decodes the bodies of a few kinds of tag, each from a span holding just that tag's data. The
 * parsers share no state, and those that use a ByteReader check ok() before they give a result.
 * Names and bytecode stay views, so the tag data must outlive them.
 */
#include "swf/tag_records.h"


#include "swf/byte_reader.h"
#include "swf/tag.h"
#include "swf/text.h"

namespace orv::swf {

std::expected<DoAbcTag, std::string> parse_do_abc(std::uint16_t code, std::span<const std::uint8_t> data) {
  DoAbcTag tag;
  if (code == tag_code::do_abc_plain) {
    tag.abc = data;
    return tag;
  }
  ByteReader r(data);
  tag.flags = r.u32();
  tag.name = r.c_string();
  if (!r.ok()) return std::unexpected("DoABC tag: truncated flags or name");
  // The bytecode has no length field: it is whatever follows the name, possibly nothing.
  tag.abc = data.subspan(r.position());
  return tag;
}

std::expected<std::vector<SymbolLink>, std::string> parse_symbol_class(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  std::uint16_t count = r.u16();
  if (!r.ok()) return std::unexpected("SymbolClass tag: truncated count");
  std::vector<SymbolLink> links;
  // Each link takes at least three bytes, so a count the data cannot hold reserves nothing big.
  if (count <= r.remaining() / 3) links.reserve(count);
  // A zero count gives an empty list; one truncated link fails the whole tag.
  for (std::uint16_t i = 0; i < count; ++i) {
    SymbolLink link;
    link.character_id = r.u16();
    link.name = r.c_string();
    if (!r.ok()) return std::unexpected(concat("SymbolClass tag: link ", i, " of ", count, " truncated"));
    links.push_back(link);
  }
  return links;
}

std::expected<FileAttributes, std::string> parse_file_attributes(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  FileAttributes fa{r.u32()};
  if (!r.ok()) return std::unexpected("FileAttributes tag: truncated");
  return fa;
}

std::expected<std::uint32_t, std::string> parse_set_background_color(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  // Separate declarators are evaluated in order, so the bytes are taken as red, green, blue: hex
  // 12 34 56 gives 0x123456.
  std::uint32_t red = r.u8(), green = r.u8(), blue = r.u8();
  if (!r.ok()) return std::unexpected("SetBackgroundColor tag: truncated");
  return red << 16 | green << 8 | blue;
}

}  // namespace orv::swf
