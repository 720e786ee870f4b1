#pragma once

// libpng as an independent PNG codec for tests and benchmarks: it reads what the program writes,
// and writes PNGs in forms the program's reader must take or skip.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace orv::test {

struct LibpngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;  // PNG_COLOR_TYPE_*: 2 RGB, 3 palette, 6 RGBA
  bool interlaced = false;
  std::vector<std::uint8_t> rgba;  // 8-bit straight R, G, B, A, row-major
};

// Decodes FILE to 8-bit RGBA; a bad CRC on any chunk, or any other defect, is an error.
std::expected<LibpngImage, std::string> libpng_read(std::span<const std::uint8_t> file);

// A picture as 0xAARRGGBB words (straight alpha), row-major.
struct ArgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;
};

// Reads the PNG file at PATH through libpng_read; a missing file is an error too.
std::expected<ArgbImage, std::string> libpng_read_argb(const std::filesystem::path& path);

enum class PngFilter { none, sub, up, average, paeth };

struct LibpngWriteOptions {
  PngFilter filter = PngFilter::none;
  int level = 6;
  bool rgb = false;      // colour type 2 (alpha dropped) instead of 6
  bool deep = false;     // 16 bits a channel
  bool palette = false;  // colour type 3 (at most 256 distinct colours)
  bool interlaced = false;
};

// Encodes width x height straight RGBA bytes; plain 8-bit RGBA is written without a copy.
std::vector<std::uint8_t> libpng_write(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                       const LibpngWriteOptions& options = {});

}  // namespace orv::test
