#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "swf/byte_reader.h"

namespace orv::swf {

// Tag codes of the SWF format that the player reads.
namespace tag_code {
inline constexpr std::uint16_t end = 0;
inline constexpr std::uint16_t show_frame = 1;
inline constexpr std::uint16_t define_shape = 2;
inline constexpr std::uint16_t place_object = 4;
inline constexpr std::uint16_t remove_object = 5;
inline constexpr std::uint16_t define_bits = 6;
inline constexpr std::uint16_t set_background_color = 9;
inline constexpr std::uint16_t define_text = 11;
inline constexpr std::uint16_t define_sound = 14;
inline constexpr std::uint16_t define_bits_lossless = 20;
inline constexpr std::uint16_t define_bits_jpeg2 = 21;
inline constexpr std::uint16_t define_shape2 = 22;
inline constexpr std::uint16_t place_object2 = 26;
inline constexpr std::uint16_t remove_object2 = 28;
inline constexpr std::uint16_t define_shape3 = 32;
inline constexpr std::uint16_t define_text2 = 33;
inline constexpr std::uint16_t define_bits_jpeg3 = 35;
inline constexpr std::uint16_t define_bits_lossless2 = 36;
inline constexpr std::uint16_t define_edit_text = 37;
inline constexpr std::uint16_t define_sprite = 39;
inline constexpr std::uint16_t frame_label = 43;
inline constexpr std::uint16_t define_morph_shape = 46;
inline constexpr std::uint16_t define_font2 = 48;
inline constexpr std::uint16_t jpeg_tables = 8;
inline constexpr std::uint16_t file_attributes = 69;
inline constexpr std::uint16_t place_object3 = 70;
inline constexpr std::uint16_t do_abc_plain = 72;
inline constexpr std::uint16_t define_font3 = 75;
inline constexpr std::uint16_t symbol_class = 76;
inline constexpr std::uint16_t metadata = 77;
inline constexpr std::uint16_t do_abc = 82;
inline constexpr std::uint16_t define_shape4 = 83;
inline constexpr std::uint16_t define_morph_shape2 = 84;
inline constexpr std::uint16_t define_scene_and_frame_label_data = 86;
inline constexpr std::uint16_t define_binary_data = 87;
}  // namespace tag_code

// One tag of a tag list: where its data lies in the uncompressed SWF.
struct Tag {
  std::uint16_t code = 0;
  std::uint32_t offset = 0;  // of the tag's data (after its header)
  std::uint32_t length = 0;  // of the data
  bool operator==(const Tag&) const = default;
};

// The header walk of a tag list: checks every header of data[begin, end) up to and including an
// End tag, calling visit(code) for each, and gives the tag count; the errors are parse_tag_list's.
template <typename Visit>
std::expected<std::size_t, std::string> check_tag_list(std::span<const std::uint8_t> data, std::size_t begin,
                                                       std::size_t end, Visit&& visit);

// The tags of a list check_tag_list accepted, first COUNT of them from BEGIN, each given to
// visit(const Tag&), which returns false to stop.
template <typename Visit>
void for_each_checked_tag(std::span<const std::uint8_t> data, std::size_t begin, std::size_t count, Visit&& visit) {
  const std::uint8_t* p = data.data() + begin;
  for (std::size_t i = 0; i < count; ++i) {
    const auto head = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    std::uint32_t length = head & 0x3F;
    p += 2;
    if (length == 0x3F) {
      length = p[0] | p[1] << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
      p += 4;
    }
    const Tag tag{static_cast<std::uint16_t>(head >> 6), static_cast<std::uint32_t>(p - data.data()), length};
    if (!visit(tag)) return;
    p += length;
  }
}

std::string tag_list_error_truncated(std::size_t at);
std::string tag_list_error_past_end(std::uint16_t code, std::size_t at, std::uint32_t length, std::size_t left);

template <typename Visit>
std::expected<std::size_t, std::string> check_tag_list(std::span<const std::uint8_t> data, std::size_t begin,
                                                       std::size_t end, Visit&& visit) {
  if (end > data.size() || begin > end) return std::unexpected("tag list outside the data");
  ByteReader r(data.first(end), begin);
  std::size_t count = 0;
  while (!r.at_end()) {
    const std::size_t at = r.position();
    const std::uint16_t head = r.u16();
    std::uint32_t length = head & 0x3F;
    if (length == 0x3F) length = r.u32();
    if (!r.ok()) return std::unexpected(tag_list_error_truncated(at));
    const auto code = static_cast<std::uint16_t>(head >> 6);
    if (length > r.remaining()) return std::unexpected(tag_list_error_past_end(code, at, length, r.remaining()));
    ++count;
    visit(code);
    r.skip(length);
    if (code == tag_code::end) break;
  }
  return count;
}

// Splits data[begin, end) into tags, short and long headers alike, up to and including an
// End tag or the end of the range. Used for the top level and for sprites' own tags.
std::expected<std::vector<Tag>, std::string> parse_tag_list(std::span<const std::uint8_t> data, std::size_t begin,
                                                            std::size_t end);

}  // namespace orv::swf
