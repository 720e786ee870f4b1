/*
 * Turns SWF bytes into a header, the uncompressed data and a tag list: read_swf decompresses,
 * parse_swf reads the header and tags from that buffer, and an error carries the stage that
 * failed.
 */
#include "swf/swf_file.h"

#include "swf/byte_reader.h"

namespace orv::swf {

std::expected<SwfFile, std::string> parse_swf(DecompressedSwf&& swf) {
  SwfFile file;
  file.header.compression = swf.compression;
  file.header.version = swf.version;
  file.header.declared_length = swf.declared_length;
  // Moved first, so the reader below works on the buffer the result keeps.
  file.data = std::move(swf.data);

  ByteReader r(file.data, 8);
  BitReader bits(r);
  file.header.frame_size = bits.rect();
  if (!r.ok()) return std::unexpected("truncated header: frame rectangle");
  file.header.frame_rate = r.u16();
  file.header.frame_count = r.u16();
  if (!r.ok()) return std::unexpected("truncated header: frame rate and count");

  // The whole buffer goes in with a start position, so tag offsets count from its first byte, as
  // tag_data expects.
  auto tags = parse_tag_list(file.data, r.position(), file.data.size());
  if (!tags) return std::unexpected(std::move(tags.error()));
  file.tags = std::move(*tags);
  return file;
}

std::expected<SwfFile, SwfError> read_swf(std::span<const std::uint8_t> file) {
  auto swf = decompress_swf(file);
  if (!swf) return std::unexpected(SwfError{SwfErrorStage::container, std::move(swf.error())});
  auto parsed = parse_swf(std::move(*swf));
  if (!parsed) return std::unexpected(SwfError{SwfErrorStage::tags, std::move(parsed.error())});
  return std::move(*parsed);
}

}  // namespace orv::swf
