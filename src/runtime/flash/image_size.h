#pragma once

// The picture size of image bytes, read from a PNG, GIF or JPEG header without decoding.

#include <cstdint>
#include <span>

namespace orv::flash {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// (0, 0) when no header is recognised.
ImageSize image_size(std::span<const std::uint8_t> bytes);

}  // namespace orv::flash
