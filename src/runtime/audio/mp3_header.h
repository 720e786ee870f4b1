#pragma once

// MPEG audio frame headers (MPEG-1, 2 and 2.5; layers I to III): what a header says of its frame,
// and the search for the next one in damaged or padded data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orv::audio {

struct Mp3FrameHeader {
  std::uint32_t frame_bytes = 0;          // the whole frame, header included
  std::uint32_t sample_rate = 0;          // Hz
  std::uint16_t samples_per_channel = 0;  // 384, 576 or 1152
  std::uint8_t channels = 0;              // 1 or 2
};

// The header at the start of BYTES; none for fewer than 4 bytes, a broken sync, a reserved
// version, layer or rate, and bitrate indexes 0 (free format) and 15.
std::optional<Mp3FrameHeader> parse_mp3_header(std::span<const std::uint8_t> bytes);

// The offset of the first valid header at or after FROM, or the size of BYTES when there is none.
std::size_t find_mp3_header(std::span<const std::uint8_t> bytes, std::size_t from);

}  // namespace orv::audio
