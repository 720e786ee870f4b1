#pragma once

// Turning a bitmap record of the SWF (a lossless image or a JPEG with its optional alpha plane)
// into premultiplied 0xAARRGGBB pixels of a requested size. A pure function of the record, the
// shared JPEG tables and the size: it reads no process state, so the library path, the
// predecode thread, the renderers and the fuzz target all call the same code. It never fails:
// every damaged or unsupported input gives the fixed fallback image.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "swf/tags_bitmap.h"

namespace orv::drawing {

// Images above this many pixels are never decoded (4 bytes each: 256 MiB).
inline constexpr std::uint64_t kMaxLibraryPixels = 0x4000000;

using BitmapRecord = std::variant<swf::JpegBitmap, swf::LosslessBitmap>;
using JpegTables = std::optional<std::span<const std::uint8_t>>;

struct DecodedPixels {
  std::vector<std::uint32_t> pixels;  // exactly width x height
  bool embedded_png_or_gif = false;   // the JPEG tag held a PNG or GIF, which is not decoded
};

// The zlib stream decompressed, at most `limit` bytes of it; a damaged stream gives the bytes
// produced before the damage.
std::vector<std::uint8_t> inflate_zlib(std::span<const std::uint8_t> bytes,
                                       std::size_t limit = std::numeric_limits<std::size_t>::max());

// The record's image at width x height: the image's top-left part, padded (transparent black
// for a lossless image, opaque black for a JPEG) where it is smaller. Images declaring more
// than max_pixels decode as a failure.
DecodedPixels decode_bitmap_record(const BitmapRecord& record, const JpegTables& tables, std::uint32_t width,
                                   std::uint32_t height, std::uint64_t max_pixels = kMaxLibraryPixels);

// The steps of the above, for the tests.
std::vector<std::uint32_t> decode_lossless(const swf::LosslessBitmap& b, std::uint32_t width, std::uint32_t height,
                                           std::uint64_t max_pixels = kMaxLibraryPixels);
// `entries` colours of a colour-mapped image's table (3 bytes each for version 1, opaque; 4
// for version 2, as stored); bytes past the data read as 0.
std::vector<std::uint32_t> colour_table(std::span<const std::uint8_t> data, std::size_t entries, std::uint8_t version);
// The JPEG stream the decoder is given: the leading FF D9 FF D8 dropped, then the shared tables
// spliced in front when the image needs and has them, else every later FF D9 FF D8 removed.
std::vector<std::uint8_t> jpeg_stream(std::span<const std::uint8_t> image, bool needs_tables, const JpegTables& tables);

}  // namespace orv::drawing
