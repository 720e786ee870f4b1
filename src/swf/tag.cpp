#include "swf/tag.h"


#include "swf/byte_reader.h"
#include "swf/text.h"

namespace orv::swf {

std::expected<std::vector<Tag>, std::string> parse_tag_list(std::span<const std::uint8_t> data, std::size_t begin,
                                                            std::size_t end) {
  if (end > data.size() || begin > end) return std::unexpected("tag list outside the data");
  ByteReader r(data.first(end), begin);
  std::vector<Tag> tags;
  while (!r.at_end()) {
    std::size_t at = r.position();
    std::uint16_t head = r.u16();
    std::uint32_t length = head & 0x3F;
    if (length == 0x3F) length = r.u32();
    if (!r.ok()) return std::unexpected(concat("truncated tag header at offset ", at));
    std::uint16_t code = head >> 6;
    if (length > r.remaining())
      return std::unexpected(concat("tag ", code, " at offset ", at, " runs past the end (length ", length, ", ", r.remaining(), " bytes left)"));
    tags.push_back({code, static_cast<std::uint32_t>(r.position()), length});
    r.skip(length);
    if (code == tag_code::end) break;
  }
  return tags;
}

}  // namespace orv::swf
