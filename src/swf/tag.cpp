#include "swf/tag.h"

#include "swf/byte_reader.h"
#include "swf/text.h"

namespace orv::swf {

std::string tag_list_error_truncated(std::size_t at) { return concat("truncated tag header at offset ", at); }

std::string tag_list_error_past_end(std::uint16_t code, std::size_t at, std::uint32_t length, std::size_t left) {
  return concat("tag ", code, " at offset ", at, " runs past the end (length ", length, ", ", left, " bytes left)");
}

std::expected<std::vector<Tag>, std::string> parse_tag_list(std::span<const std::uint8_t> data, std::size_t begin,
                                                            std::size_t end) {
  // A first pass checks every header and counts the tags, so the list is allocated once at its
  // exact size; the second pass fills it from the headers already checked.
  auto count = check_tag_list(data, begin, end, [](std::uint16_t) {});
  if (!count) return std::unexpected(std::move(count.error()));
  std::vector<Tag> tags(*count);
  std::size_t i = 0;
  for_each_checked_tag(data, begin, *count, [&](const Tag& t) {
    tags[i++] = t;
    return true;
  });
  return tags;
}

}  // namespace orv::swf
