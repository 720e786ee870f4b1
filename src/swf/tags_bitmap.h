#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace orv::swf {

// DefineBits (6), DefineBitsJPEG2 (21) and DefineBitsJPEG3 (35). No pixel is decoded here.
struct JpegBitmap {
  std::uint16_t id = 0;
  std::span<const std::uint8_t> image;
  bool needs_tables = false;  // DefineBits: the file's JPEGTables complete the image
  std::optional<std::span<const std::uint8_t>> alpha;  // DefineBitsJPEG3, zlib; absent when empty
};

// DefineBitsLossless (20) and DefineBitsLossless2 (36).
struct LosslessBitmap {
  static constexpr std::uint8_t colormapped = 3, rgb15 = 4, rgb32 = 5;
  std::uint16_t id = 0;
  std::uint8_t version = 1;  // 1, or 2 with alpha
  std::uint8_t format = 0;   // as stored
  std::uint16_t width = 0, height = 0;
  std::uint8_t color_table_size_minus_one = 0;  // colormapped only
  std::span<const std::uint8_t> zlib;
};

// `code` is the tag's code (6, 21 or 35).
std::expected<JpegBitmap, std::string> parse_define_bits_jpeg(std::uint16_t code, std::span<const std::uint8_t> data);
// `code` is the tag's code (20 or 36).
std::expected<LosslessBitmap, std::string> parse_define_bits_lossless(std::uint16_t code, std::span<const std::uint8_t> data);
// JPEGTables (8): its bytes.
std::span<const std::uint8_t> parse_jpeg_tables(std::span<const std::uint8_t> data);

}  // namespace orv::swf
