// MPEG audio headers against the standard's tables, worked by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/audio/mp3_header.h"

namespace orv::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An empty want means that the parser has to refuse the header; otherwise all four fields are
// compared.
struct Case {
  std::string name;
  Bytes header;
  std::optional<Mp3FrameHeader> want;
};

TEST(Mp3Header, LengthsRatesAndChannelsByVersionAndLayer) {
  const std::vector<Case> cases = {
      {"MPEG-1 III 128k 44100 joint", {0xFF, 0xFB, 0x90, 0x64}, {{417, 44100, 1152, 2}}},
      {"MPEG-1 III 128k 44100 padded", {0xFF, 0xFB, 0x92, 0x64}, {{418, 44100, 1152, 2}}},
      {"MPEG-1 III 64k 44100 mono", {0xFF, 0xFB, 0x50, 0xC4}, {{208, 44100, 1152, 1}}},
      {"MPEG-1 II 128k 48000", {0xFF, 0xFD, 0x84, 0x00}, {{384, 48000, 1152, 2}}},
      {"MPEG-1 I 32k 44100 padded", {0xFF, 0xFF, 0x12, 0x00}, {{36, 44100, 384, 2}}},
      {"MPEG-2 III 32k 22050 mono", {0xFF, 0xF3, 0x40, 0xC4}, {{104, 22050, 576, 1}}},
      {"MPEG-2 II 160k 16000", {0xFF, 0xF5, 0xE8, 0x00}, {{1440, 16000, 1152, 2}}},
      {"MPEG-2 I 256k 24000", {0xFF, 0xF7, 0xE4, 0x00}, {{512, 24000, 384, 2}}},
      {"MPEG-2.5 III 16k 11025 mono", {0xFF, 0xE3, 0x20, 0xC4}, {{104, 11025, 576, 1}}},
      {"MPEG-2.5 III 8k 8000", {0xFF, 0xE3, 0x18, 0x00}, {{72, 8000, 576, 2}}},
      {"free format", {0xFF, 0xFB, 0x00, 0x64}, std::nullopt},
      {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x64}, std::nullopt},
      {"rate index 3", {0xFF, 0xFB, 0x9C, 0x64}, std::nullopt},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x64}, std::nullopt},
      {"reserved layer", {0xFF, 0xF9, 0x90, 0x64}, std::nullopt},
      {"broken sync", {0xFF, 0x7B, 0x90, 0x64}, std::nullopt},
      {"three bytes", {0xFF, 0xFB, 0x90}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Mp3FrameHeader> h = parse_mp3_header(c.header);
    // Stops at a mismatch, because the comparisons below read c.want and would have nothing to
    // read if only the parser gave a value.
    ASSERT_EQ(h.has_value(), c.want.has_value());
    if (!h) continue;
    EXPECT_EQ(h->frame_bytes, c.want->frame_bytes);
    EXPECT_EQ(h->sample_rate, c.want->sample_rate);
    EXPECT_EQ(h->samples_per_channel, c.want->samples_per_channel);
    EXPECT_EQ(h->channels, c.want->channels);
  }
}

TEST(Mp3Header, FindSkipsFalseSyncsToTheNextValidHeader) {
  const Bytes bytes = {0x00, 0xFF, 0x00, 0xFF, 0xFB, 0x00, 0x64, 0xFF, 0xFB, 0x90, 0x64, 0xFF};
  // The 0xFF at 1 has no sync bits after it, and the header at 3 has a good sync but bitrate index
  // 0, so the search goes on to 7.
  EXPECT_EQ(find_mp3_header(bytes, 0), 7u);
  // The start offset itself is a candidate.
  EXPECT_EQ(find_mp3_header(bytes, 7), 7u);
  EXPECT_EQ(find_mp3_header(bytes, 8), bytes.size());  // a lone 0xFF at the end is no header
  EXPECT_EQ(find_mp3_header({}, 0), 0u);
}

}  // namespace
}  // namespace orv::audio
