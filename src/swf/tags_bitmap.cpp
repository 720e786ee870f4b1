/*
 * Splits bitmap tags into their header fields and the still-encoded image bytes, without decoding
 * pixels. The tag code picks the layout, and a code that a parser does not handle is an error.
 * Image, alpha and zlib data start where the reader stopped after the fields before them.
 */
#include "swf/tags_bitmap.h"

#include "swf/byte_reader.h"
#include "swf/tag.h"
#include "swf/text.h"

namespace orv::swf {

std::expected<JpegBitmap, std::string> parse_define_bits_jpeg(std::uint16_t code, std::span<const std::uint8_t> data) {
  const char* name = code == tag_code::define_bits         ? "DefineBits"
                     : code == tag_code::define_bits_jpeg2 ? "DefineBitsJPEG2"
                     : code == tag_code::define_bits_jpeg3 ? "DefineBitsJPEG3"
                                                           : nullptr;
  // The name lookup doubles as the code check, so the errors below can rely on a name.
  if (!name) return std::unexpected(concat("tag ", code, " is not a JPEG bitmap"));
  ByteReader r(data);
  JpegBitmap b;
  b.id = r.u16();
  if (!r.ok()) return std::unexpected(concat(name, ": truncated character id"));
  b.needs_tables = code == tag_code::define_bits;
  if (code != tag_code::define_bits_jpeg3) {
    b.image = data.subspan(r.position());
    return b;
  }
  const std::uint32_t alpha_offset = r.u32();
  if (!r.ok()) return std::unexpected(concat(name, " ", b.id, ": alpha data offset: truncated"));
  // The offset counts from the end of its own field, so it is also the image's length. In a
  // 20-byte tag, 2 bytes of id and 4 of offset leave 14: an offset of 14 passes with no alpha, 15
  // fails.
  if (alpha_offset > r.remaining())
    return std::unexpected(concat(name, " ", b.id, ": alpha data offset ", alpha_offset, " outside the tag"));
  b.image = r.bytes(alpha_offset);
  if (!r.at_end()) b.alpha = data.subspan(r.position());
  return b;
}

std::expected<LosslessBitmap, std::string> parse_define_bits_lossless(std::uint16_t code, std::span<const std::uint8_t> data) {
  if (code != tag_code::define_bits_lossless && code != tag_code::define_bits_lossless2)
    return std::unexpected(concat("tag ", code, " is not a lossless bitmap"));
  LosslessBitmap b;
  b.version = code == tag_code::define_bits_lossless2 ? 2 : 1;
  const char* name = b.version == 2 ? "DefineBitsLossless2" : "DefineBitsLossless";
  ByteReader r(data);
  b.id = r.u16();
  if (!r.ok()) return std::unexpected(concat(name, ": truncated character id"));
  b.format = r.u8();
  b.width = r.u16();
  b.height = r.u16();
  // This byte is stored for the colormapped format alone, so the zlib data starts at byte 8 there
  // and at byte 7 otherwise.
  if (b.format == LosslessBitmap::colormapped) b.color_table_size_minus_one = r.u8();
  if (!r.ok()) return std::unexpected(concat(name, " ", b.id, ": format or size: truncated"));
  b.zlib = data.subspan(r.position());
  return b;
}

// The body has no fields of its own, so all of it is table data.
std::span<const std::uint8_t> parse_jpeg_tables(std::span<const std::uint8_t> data) { return data; }

}  // namespace orv::swf
