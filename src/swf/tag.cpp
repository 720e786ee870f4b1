#include "swf/tag.h"

#include "swf/byte_reader.h"
#include "swf/text.h"

namespace orv::swf {

std::expected<std::vector<Tag>, std::string> parse_tag_list(std::span<const std::uint8_t> data, std::size_t begin,
                                                            std::size_t end) {
  if (end > data.size() || begin > end) return std::unexpected("tag list outside the data");
  // A first pass checks every header and counts the tags, so the list is allocated once at its
  // exact size; the second pass fills it from the headers already checked.
  ByteReader r(data.first(end), begin);
  std::size_t count = 0;
  while (!r.at_end()) {
    std::size_t at = r.position();
    std::uint16_t head = r.u16();
    std::uint32_t length = head & 0x3F;
    if (length == 0x3F) length = r.u32();
    if (!r.ok()) return std::unexpected(concat("truncated tag header at offset ", at));
    std::uint16_t code = head >> 6;
    if (length > r.remaining())
      return std::unexpected(concat("tag ", code, " at offset ", at, " runs past the end (length ", length, ", ", r.remaining(), " bytes left)"));
    ++count;
    r.skip(length);
    if (code == tag_code::end) break;
  }
  std::vector<Tag> tags(count);
  const std::uint8_t* p = data.data() + begin;
  for (Tag& t : tags) {
    const auto head = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    std::uint32_t length = head & 0x3F;
    p += 2;
    if (length == 0x3F) {
      length = p[0] | p[1] << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
      p += 4;
    }
    t.code = static_cast<std::uint16_t>(head >> 6);
    t.offset = static_cast<std::uint32_t>(p - data.data());
    t.length = length;
    p += length;
  }
  return tags;
}

}  // namespace orv::swf
