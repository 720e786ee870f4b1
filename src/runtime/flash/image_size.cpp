#include "runtime/flash/image_size.h"

#include <cstddef>

namespace orv::flash {

namespace {

std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 8 | b[at + 1];
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at + 1]) << 8 | b[at];
}

bool starts_with(std::span<const std::uint8_t> b, const char (&prefix)[5]) {
  for (std::size_t i = 0; i < 4; ++i)
    if (b[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  return true;
}

bool start_of_frame(std::uint8_t marker) {
  // 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning) are no frames.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

ImageSize image_size(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n < 4) return {};
  if (n >= 24 && starts_with(b, "\x89PNG")) return {be32(b, 16), be32(b, 20)};
  if (n >= 10 && starts_with(b, "GIF8")) return {le16(b, 6), le16(b, 8)};
  // Offsets stay in size_t, so a segment length running past the end just ends the scan.
  std::size_t at = 0;
  while (at + 9 < n) {
    if (b[at] != 0xFF) {
      ++at;
      continue;
    }
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {
      ++at;  // fill byte
    } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      at += 2;  // markers without a segment
    } else if (start_of_frame(marker)) {
      return {be16(b, at + 7), be16(b, at + 5)};
    } else {
      at += 2 + be16(b, at + 2);
    }
  }
  return {};
}

}  // namespace orv::flash
