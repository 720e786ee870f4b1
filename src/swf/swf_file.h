#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "swf/bit_reader.h"
#include "swf/container.h"
#include "swf/tag.h"

namespace orv::swf {

struct SwfHeader {
  Compression compression = Compression::none;
  std::uint8_t version = 0;
  std::uint32_t declared_length = 0;
  Rect frame_size;                // twips
  std::uint16_t frame_rate = 0;   // 8.8 fixed point
  std::uint16_t frame_count = 0;
};

// A parsed SWF: the header, the uncompressed file and its top-level tags in file order.
// Tags refer into `data`, whose buffer moves with the SwfFile.
struct SwfFile {
  SwfHeader header;
  std::vector<std::uint8_t> data;
  std::vector<Tag> tags;

  std::span<const std::uint8_t> tag_data(const Tag& tag) const {
    return std::span<const std::uint8_t>(data).subspan(tag.offset, tag.length);
  }
};

// Which step failed: the container (launch says "not a readable SWF: ") or the header
// and tags inside it ("SWF parse error: ").
enum class SwfErrorStage : std::uint8_t { container, tags };

struct SwfError {
  SwfErrorStage stage = SwfErrorStage::container;
  std::string message;
};

// Reads the frame header and the tag list of an uncompressed SWF.
std::expected<SwfFile, std::string> parse_swf(DecompressedSwf&& swf);

// decompress_swf, then parse_swf.
std::expected<SwfFile, SwfError> read_swf(std::span<const std::uint8_t> file);

}  // namespace orv::swf
