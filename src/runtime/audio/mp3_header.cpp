/*
 * Reads the four-byte header of an MPEG audio frame and works out the frame's length and sample
 * count from it through two lookup tables. The search jumps from one 0xFF byte to the next and
 * lets the parser judge each, so both share one idea of a valid header.
 */
#include "runtime/audio/mp3_header.h"

#include <cstring>

namespace orv::audio {
namespace {

// kbit/s by bitrate index 1..14 (0 is free format, 15 invalid).
constexpr std::uint16_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
};
constexpr std::uint32_t kRates[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};

}  // namespace

std::optional<Mp3FrameHeader> parse_mp3_header(std::span<const std::uint8_t> bytes) {
  // The sync is eleven set bits: the whole first byte and the top three bits of the second.
  if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version_bits = (bytes[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  const unsigned layer_bits = (bytes[1] >> 1) & 3;    // 0 reserved, 1 layer III, 2 layer II, 3 layer I
  const unsigned bitrate_index = bytes[2] >> 4;
  const unsigned rate_index = (bytes[2] >> 2) & 3;
  if (version_bits == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) {
    return std::nullopt;
  }
  const unsigned version = version_bits == 3 ? 0 : version_bits == 2 ? 1 : 2;
  const unsigned layer = 4 - layer_bits;  // 1, 2 or 3
  const std::uint32_t padding = (bytes[2] >> 1) & 1;
  const unsigned table = version == 0 ? layer - 1 : layer == 1 ? 3 : 4;
  const std::uint32_t bitrate = std::uint32_t{kBitrates[table][bitrate_index]} * 1000;
  const std::uint32_t rate = kRates[version][rate_index];

  Mp3FrameHeader h;
  h.sample_rate = rate;
  h.channels = (bytes[3] >> 6) == 3 ? 1 : 2;
  if (layer == 1) {
    h.frame_bytes = 4 * (12 * bitrate / rate + padding);
    h.samples_per_channel = 384;
  } else if (layer == 2 || version == 0) {
    // For example, 128 kbit/s at 44100 Hz gives 417 bytes, or 418 with padding.
    h.frame_bytes = 144 * bitrate / rate + padding;
    h.samples_per_channel = 1152;
  } else {
    // Half the samples per frame means half the factor: 64 kbit/s at 22050 Hz gives 208 bytes
    // before padding.
    h.frame_bytes = 72 * bitrate / rate + padding;
    h.samples_per_channel = 576;
  }
  return h;
}

std::size_t find_mp3_header(std::span<const std::uint8_t> bytes, std::size_t from) {
  while (from < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + from, 0xFF, bytes.size() - from);
    if (hit == nullptr) break;
    from = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
    if (parse_mp3_header(bytes.subspan(from))) return from;
    // Steps past the rejected 0xFF; otherwise memchr would find the same byte again.
    ++from;
  }
  return bytes.size();
}

}  // namespace orv::audio
