#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orv::test {

enum class SwfContainer { fws, cws, zws };

// Builds SWF files for tests: any container, any tags, exact bytes. Independent of the
// reader so the two check each other.
class SwfWriter {
 public:
  std::uint8_t version = 14;
  std::int32_t x_min = 0, x_max = 800 * 20, y_min = 0, y_max = 600 * 20;  // twips
  std::uint16_t frame_rate = 30 << 8;                                      // 8.8
  std::uint16_t frame_count = 1;

  // Appends a tag; a long header is used when the data needs it or `long_header` is set.
  SwfWriter& tag(std::uint16_t code, std::span<const std::uint8_t> data, bool long_header = false);
  // Appends raw bytes after the tags (for malformed files).
  SwfWriter& raw(std::span<const std::uint8_t> bytes);

  // The uncompressed body: frame header and tags, without the 8-byte file header.
  std::vector<std::uint8_t> body() const { return body_with_header(); }
  // The whole file. The header's length field is the real uncompressed length unless
  // `declared_length` overrides it.
  std::vector<std::uint8_t> bytes(SwfContainer container, std::int64_t declared_length = -1) const;

 private:
  std::vector<std::uint8_t> body_with_header() const;
  std::vector<std::uint8_t> tags_;
};

// Tag data builders.
std::vector<std::uint8_t> do_abc_data(std::uint32_t flags, std::string_view name, std::span<const std::uint8_t> abc);
std::vector<std::uint8_t> symbol_class_data(const std::vector<std::pair<std::uint16_t, std::string_view>>& links);

// Raw compressors, for hand-made containers.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data);
// Raw LZMA1 stream (with end marker) and its 5 property bytes.
std::vector<std::uint8_t> lzma_compress(std::span<const std::uint8_t> data, std::uint8_t (&props)[5]);

}  // namespace orv::test
