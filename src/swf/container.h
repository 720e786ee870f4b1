#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace orv::swf {

enum class Compression : std::uint8_t { none, zlib, lzma };

// The uncompressed SWF: `data` holds the whole file as if it had been stored as "FWS",
// header included, so tag offsets are offsets into the uncompressed file.
struct DecompressedSwf {
  Compression compression = Compression::none;
  std::uint8_t version = 0;
  std::uint32_t declared_length = 0;  // the header's uncompressed length
  std::vector<std::uint8_t> data;
};

// Recognises "FWS", "CWS" (zlib) and "ZWS" (LZMA) and inflates the body. The declared
// length caps the output but never sizes an allocation: the buffer grows with the
// data actually produced. A shorter body than declared is kept as it is; the tag
// parser then reports what is missing.
std::expected<DecompressedSwf, std::string> decompress_swf(std::span<const std::uint8_t> file);

}  // namespace orv::swf
