// The decode loop around a fake frame decoder whose frames sit at chosen offsets and whose
// samples count the decoded frames, so the trim shows in the values.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/audio/mp3_decode.h"

namespace orv::audio {
namespace {

struct FakeFrame {
  std::size_t consumed = 0;
  std::uint32_t samples = 1152;
  std::uint8_t channels = 2;
  std::uint32_t rate = 32000;
};

// Frames by their offset in the data; any other offset holds no frame (0 consumed). Stereo
// frames carry PCM frame k as (k & 0xFFFF, k >> 16), k counting from the first decoded frame;
// mono ones carry k & 0x7FFF.
class FakeDecoder final : public Mp3FrameDecoder {
 public:
  FakeDecoder(std::size_t size, std::map<std::size_t, FakeFrame> frames, std::size_t* calls)
      : size_(size), frames_(std::move(frames)), calls_(calls) {}
  Mp3FrameResult decode_frame(std::span<const std::uint8_t> bytes,
                              std::span<std::int16_t, kMp3ScratchSamples> out) override {
    ++*calls_;
    const auto it = frames_.find(size_ - bytes.size());
    if (it == frames_.end()) return {};
    const FakeFrame& f = it->second;
    for (std::uint32_t i = 0; i < f.samples; ++i, ++count_) {
      if (f.channels == 1) {
        out[i] = static_cast<std::int16_t>(count_ & 0x7FFF);
      } else {
        out[2 * i] = static_cast<std::int16_t>(count_ & 0xFFFF);
        out[2 * i + 1] = static_cast<std::int16_t>(count_ >> 16);
      }
    }
    return {f.consumed, f.samples, f.channels, f.rate};
  }

 private:
  std::size_t size_;
  std::map<std::size_t, FakeFrame> frames_;
  std::size_t* calls_;
  std::uint32_t count_ = 0;
};

// N frames laid end to end from offset 0, each LENGTH bytes.
std::map<std::size_t, FakeFrame> run_of(std::size_t n, std::size_t length, FakeFrame f = {}) {
  std::map<std::size_t, FakeFrame> frames;
  f.consumed = length;
  for (std::size_t i = 0; i < n; ++i) frames[i * length] = f;
  return frames;
}

struct Case {
  std::string name;
  std::size_t size;
  std::map<std::size_t, FakeFrame> frames;
  std::int64_t seek;  // after the SWF's negative-to-zero rule
  std::uint32_t declared;
  std::size_t want_frames;
  std::uint32_t want_first;  // the decoded frame the sound starts with
  std::uint32_t want_rate;
  bool mono = false;
};

TEST(Mp3DecodeLoop, TrimsToSeekAndDeclaredCount) {
  FakeFrame mono;
  mono.channels = 1;
  FakeFrame at22k;
  at22k.rate = 22050;
  const std::vector<Case> cases = {
      {"seek 1105, 44100 declared", 40 * 400, run_of(40, 400), 1105, 44100, 44100, 1105, 32000},
      {"seek 0 (a negative seek)", 40 * 400, run_of(40, 400), 0, 44100, 44100, 0, 32000},
      {"0 declared", 40 * 400, run_of(40, 400), 1105, 0, 0, 0, 32000},
      {"a mono frame", 40 * 400, run_of(40, 400, mono), 0, 1000, 1000, 0, 32000, true},
      {"garbage without a frame", 700, {}, 1105, 44100, 0, 0, 44100},
      {"data ending early", 10 * 400, run_of(10, 400, at22k), 100, 44100, 11420, 100, 22050},
      {"a huge count bounded by the data", 3 * 400, run_of(3, 400), 0, 0xFFFFFFFF, 3456, 0, 32000},
      {"frames behind garbage", 1000, {{0, {7}}, {500, {400}}}, 0, 2304, 2304, 0, 32000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    const std::vector<std::uint8_t> bytes(c.size);
    Mp3Stream stream = open_mp3_stream(bytes, std::make_unique<FakeDecoder>(c.size, c.frames, &calls));
    const DecodedSound s = decode_trimmed(stream, static_cast<std::uint64_t>(c.seek), c.declared);
    EXPECT_EQ(s.sample_rate, c.want_rate);
    ASSERT_EQ(s.frames.size(), c.want_frames);
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
      const std::uint32_t k = c.want_first + static_cast<std::uint32_t>(i);
      const std::uint32_t want = c.mono ? pcm_frame(static_cast<std::int16_t>(k & 0x7FFF), static_cast<std::int16_t>(k & 0x7FFF)) : k;
      if (s.frames[i] != want) {
        ADD_FAILURE() << "frame " << i << ": " << s.frames[i] << ", want " << want;
        break;
      }
    }
  }
}

TEST(Mp3DecodeLoop, OneFramePerCallAndOneByteForNothingConsumed) {
  // Frames at 0 and 5; offsets 1 to 4 hold nothing and are crossed one call each.
  std::size_t calls = 0;
  const std::vector<std::uint8_t> bytes(10);
  Mp3Stream stream = open_mp3_stream(
      bytes, std::make_unique<FakeDecoder>(10, std::map<std::size_t, FakeFrame>{{0, {1, 576}}, {5, {5, 384}}}, &calls));
  std::vector<std::uint32_t> out;
  ASSERT_TRUE(decode_mp3(stream, out));
  EXPECT_EQ(out.size(), 576u);
  EXPECT_EQ(calls, 1u);
  ASSERT_TRUE(decode_mp3(stream, out));
  EXPECT_EQ(out.size(), 576u + 384u);
  EXPECT_EQ(calls, 6u);
  EXPECT_FALSE(decode_mp3(stream, out));
  EXPECT_EQ(out.size(), 576u + 384u);
  EXPECT_EQ(stream.position, 10u);
}

TEST(Mp3DecodeLoop, AFrameDecoderConsumingPastTheEndStopsAtTheEnd) {
  std::size_t calls = 0;
  const std::vector<std::uint8_t> bytes(10);
  FakeFrame greedy;
  greedy.consumed = 1000;
  greedy.samples = 1152;
  Mp3Stream stream = open_mp3_stream(bytes, std::make_unique<FakeDecoder>(10, std::map<std::size_t, FakeFrame>{{0, greedy}}, &calls));
  std::vector<std::uint32_t> out;
  EXPECT_TRUE(decode_mp3(stream, out));
  EXPECT_EQ(stream.position, 10u);
  EXPECT_FALSE(decode_mp3(stream, out));
}

TEST(Mp3Stream, OpensZeroedAt44100) {
  const std::vector<std::uint8_t> bytes(3);
  const Mp3Stream s = open_mp3_stream(bytes);
  EXPECT_EQ(s.position, 0u);
  EXPECT_EQ(s.sample_rate, 44100u);
  ASSERT_TRUE(s.scratch);
  for (std::int16_t v : *s.scratch) ASSERT_EQ(v, 0);
}

}  // namespace
}  // namespace orv::audio
