// The Mixer on a Mixer of the test's own. Expected values are the resampling and matrix
// formulas worked by hand over analytic PCM (constants, ramps), and A1's decode for the MP3 cases.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/audio/library_sound.h"
#include "runtime/audio/mixer.h"
#include "runtime/audio/sound_library.h"

namespace orv::audio {
namespace {

using namespace testing;

// Multiplying a 16-bit sample by this power of two is exact in float as well as in double, so most
// tests below can compare with EXPECT_EQ instead of a tolerance.
constexpr double kScale = 1.0 / 32768.0;

// Moves the frames into a shared, immutable sound. The returned pointer is the sole owner until a
// voice is added, which the use_count checks depend on.
SharedSound sound_of(std::vector<std::uint32_t> frames, std::uint32_t rate = 44100) {
  return std::make_shared<const DecodedSound>(DecodedSound{std::move(frames), rate});
}
// Interpolating between equal frames gives the same value at any position, so tests built on this
// see only gain, channel layout and clamping.
SharedSound constant(std::int16_t left, std::int16_t right, std::size_t n, std::uint32_t rate = 44100) {
  return sound_of(std::vector<std::uint32_t>(n, pcm_frame(left, right)), rate);
}
// Frame i is (8i, -8i).
SharedSound ramp(std::size_t n, std::uint32_t rate) {
  std::vector<std::uint32_t> frames;
  // The index is cast to int before it is negated, since negating a std::size_t would wrap. Values
  // fit 16 bits up to frame 4095 (32760).
  for (std::size_t i = 0; i < n; ++i) frames.push_back(pcm_frame(static_cast<std::int16_t>(8 * i), static_cast<std::int16_t>(-8 * static_cast<int>(i))));
  return sound_of(std::move(frames), rate);
}
// Frame i is (i, -i).
SharedSound counting(std::size_t n) {
  std::vector<std::uint32_t> frames;
  for (std::size_t i = 0; i < n; ++i) frames.push_back(pcm_frame(static_cast<std::int16_t>(i), static_cast<std::int16_t>(-static_cast<int>(i))));
  return sound_of(std::move(frames));
}

std::vector<float> mix(Mixer& m, std::size_t samples, std::size_t channels) {
  // The fill lies outside the clamped range of -1 to 1, so a sample that mix_audio leaves
  // unwritten fails any comparison. Each call continues from where the voices stopped in the call
  // before.
  std::vector<float> out(samples, 123.0f);
  m.mix_audio(out.data(), samples, channels);
  return out;
}

TEST(Mixer, WithoutVoicesTheBlockIsSilent) {
  Mixer m;
  // With 6 channels, 1024 samples are 170 whole frames and 4 samples over, and those leftovers
  // must be zeroed too.
  for (const std::size_t c : {1u, 2u, 6u}) {
    for (const float x : mix(m, 1024, c)) EXPECT_EQ(x, 0.0f);
  }
}

TEST(Mixer, TheFirstOutputFrameIsTheFirstPcmFrame) {
  Mixer m;
  // The second frame differs sharply from the first, so a voice that advanced or blended before
  // its first output would miss the exact values.
  m.add_voice(sound_of({pcm_frame(1000, -2000), pcm_frame(7, 9)}), 0, 1, kIdentityGain);
  const std::vector<float> out = mix(m, 8, 2);
  EXPECT_EQ(out[0], static_cast<float>(1000 * kScale));
  EXPECT_EQ(out[1], static_cast<float>(-2000 * kScale));
}

TEST(Mixer, A22050HzSoundOnA48000HzDeviceInterpolatesTheRamp) {
  Mixer m;
  m.set_output_rate(48000);
  m.add_voice(ramp(1024, 22050), 0, 1, kIdentityGain);
  const std::vector<float> out = mix(m, 2048, 2);
  for (std::size_t k = 0; k < 1024; ++k) {
    // The step is 22050 / 48000 = 0.459375 source frames per output frame, so output 2 reads
    // position 0.91875 and gives 7.35 before scaling. Output 1023 reads about 469.9, well inside
    // the 1024 source frames.
    const double left = 8.0 * static_cast<double>(k) * 0.459375 * kScale;
    // The tolerance is relative to the expected value, so it is zero at k = 0 and the first frame
    // must match exactly.
    const double ulp2 = 2.0 * std::numeric_limits<float>::epsilon() * std::abs(left);
    EXPECT_NEAR(out[2 * k], left, ulp2) << k;
    EXPECT_NEAR(out[2 * k + 1], -left, ulp2) << k;
  }
}

TEST(Mixer, ChannelLayoutsAndTheTrailingPartialFrame) {
  const float l = static_cast<float>(8000 * kScale), r = static_cast<float>(4000 * kScale);
  {
    Mixer m;
    m.add_voice(constant(8000, 4000, 4096), 0, 1, kIdentityGain);
    // Mono is the average of both sides: 8000 and 4000 give 6000 / 32768.
    for (const float x : mix(m, 64, 1)) EXPECT_EQ(x, (l + r) * 0.5f);
  }
  {
    Mixer m;
    m.add_voice(constant(8000, 4000, 4096), 0, 1, kIdentityGain);
    const std::vector<float> out = mix(m, 6 * 16, 6);
    for (std::size_t k = 0; k < 16; ++k) {
      EXPECT_EQ(out[6 * k], l);
      EXPECT_EQ(out[6 * k + 1], r);
      for (std::size_t ch = 2; ch < 6; ++ch) EXPECT_EQ(out[6 * k + ch], 0.0f) << k << " " << ch;
    }
  }
  {
    Mixer m;
    m.add_voice(constant(8000, 4000, 4096), 0, 1, kIdentityGain);
    // 1023 samples hold 511 stereo frames, ending at index 1021, plus one sample over. The voice
    // still has frames left, so the zero at 1022 comes from the partial frame and not from the
    // sound ending.
    const std::vector<float> out = mix(m, 1023, 2);
    EXPECT_EQ(out[1021], r);
    EXPECT_EQ(out[1022], 0.0f);
  }
}

TEST(Mixer, TwoFullScaleVoicesClampToOne) {
  Mixer m;
  // One voice alone peaks at 32767 / 32768, just under 1. The sums are about 1.99994 and exactly
  // -2, so results of exactly 1 and -1 show that the sum is clamped.
  m.add_voice(constant(32767, -32768, 256), 0, 1, kIdentityGain);
  m.add_voice(constant(32767, -32768, 256), 0, 1, kIdentityGain);
  const std::vector<float> out = mix(m, 64, 2);
  for (std::size_t k = 0; k < 32; ++k) {
    EXPECT_EQ(out[2 * k], 1.0f);
    EXPECT_EQ(out[2 * k + 1], -1.0f);
  }
}

TEST(Mixer, GainAndMasterMatrices) {
  struct Case {
    // Entries run left to left, left to right, right to left, right to right. The voice matrix
    // applies first and the master to its result.
    GainMatrix voice, master;
    double left, right;  // of the frame (8192, 4096)
  };
  // The last case pins both the entry order and the matrix order: the voice turns (0.25, 0.125)
  // into (0.25, 0.25), then the master makes (0.125, 0.5). Applying the master first would give
  // 0.125 on both sides.
  const Case cases[] = {
      {kIdentityGain, kIdentityGain, 0.25, 0.125},
      {{0.5f, 0.0f, 0.0f, 0.0f}, kIdentityGain, 0.125, 0.0},  // volume 0.5, pan -1
      {kIdentityGain, {0.0f, 1.0f, 1.0f, 0.0f}, 0.125, 0.25},  // the master swaps the channels
      {{0.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f, 0.0f}, 0.25, 0.125},
      {{1.0f, 1.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 2.0f}, 0.125, 0.5},
  };
  for (const Case& c : cases) {
    Mixer m;
    m.set_master_gain(c.master);
    m.add_voice(constant(8192, 4096, 64), 0, 1, c.voice);
    const std::vector<float> out = mix(m, 16, 2);
    EXPECT_EQ(out[0], c.left) << c.left << " " << c.right;
    EXPECT_EQ(out[1], c.right) << c.left << " " << c.right;
  }
}

TEST(Mixer, SixteenBitOutputScalesTruncatesAndSilencesNaN) {
  Mixer m;
  OutputStream stream{&m, 2, {}};
  // (1.0, -1.0), then (0.5, 0) through a gain of 2.
  m.add_voice(sound_of({pcm_frame(16384, -16384), pcm_frame(8192, 0)}), 0, 1, {2.0f, 0.0f, 0.0f, 2.0f});
  std::vector<std::int16_t> device(8, 77);
  output_i16(stream, device);
  // The scale is 32767, so -1.0 becomes -32767 and never -32768. 0.5 gives 16383.5, cut to 16383.
  // The voice ends after two frames, and the rest must be overwritten with zeros.
  EXPECT_EQ(device, (std::vector<std::int16_t>{32767, -32767, 16383, 0, 0, 0, 0, 0}));
  EXPECT_EQ(clamp_sample(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(clamp_sample(std::numeric_limits<float>::infinity()), 1.0f);
  EXPECT_EQ(clamp_sample(-std::numeric_limits<float>::infinity()), -1.0f);
  // The eight-wide conversion and its scalar tail agree on a hand-checked table.
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, std::int16_t>> table = {
      {1.0f, 32767},       {-1.0f, -32767},       {0.5f, 16383}, {-0.5f, -16383},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {inf, 32767}, {-inf, -32767}, {2.0f, 32767},
      {1e-6f, 0},          {-0.99999f, -32766},   {0.25f, 8191},
  };
  std::vector<float> in;
  std::vector<std::int16_t> want;
  // Two copies of the 11 rows make 22 values: two groups of eight and a tail of six. The rows from
  // the sixth on therefore pass through both paths.
  for (int twice = 0; twice < 2; ++twice) {
    for (const auto& [x, y] : table) in.push_back(x), want.push_back(y);
  }
  std::vector<std::int16_t> got(in.size(), 77);
  convert_to_i16(in, got);
  EXPECT_EQ(got, want);
  // The scratch follows the device's block size.
  std::vector<std::int16_t> small(2, 77);
  output_i16(stream, small);
  EXPECT_EQ(stream.scratch.size(), 2u);
}

TEST(Mixer, PassesRepeatFromTheStartFrameAndThenTheVoiceIsGone) {
  Mixer m;
  const SharedSound sound = counting(1200);
  m.add_voice(sound, 1000, 3, kIdentityGain);
  // The mixer holds its own reference while the voice plays. The count of 1 at the end shows that
  // finishing the last pass releases it without a stop call.
  EXPECT_EQ(sound.use_count(), 2);
  const std::vector<float> out = mix(m, 2 * 700, 2);
  for (std::size_t k = 0; k < 700; ++k) {
    // Each pass covers frames 1000 to 1199, so three passes fill 600 outputs; output 200 is frame
    // 1000 again, and outputs 600 to 699 are silent.
    const double expected = k < 600 ? static_cast<double>(1000 + k % 200) * kScale : 0.0;
    ASSERT_EQ(out[2 * k], static_cast<float>(expected)) << k;
    ASSERT_EQ(out[2 * k + 1], static_cast<float>(-expected)) << k;
  }
  EXPECT_EQ(m.voice_count(), 0u);
  EXPECT_EQ(sound.use_count(), 1);
}

TEST(Mixer, StoppingAndRegainingTouchOnlyTheirVoice) {
  Mixer m;
  const std::uint64_t a = m.add_voice(constant(8192, 8192, 4096), 0, 1, kIdentityGain);
  const std::uint64_t b = m.add_voice(constant(4096, 4096, 4096), 0, 1, kIdentityGain);
  EXPECT_GE(a, 1u);
  EXPECT_EQ(b, a + 1);
  m.set_voice_gain(b, {2.0f, 0.0f, 0.0f, 2.0f});
  m.stop_voice(a);
  EXPECT_EQ(m.voice_count(), 1u);
  // The second voice gives 0.125 * 2 = 0.25. The stopped voice would have added another 0.25, and
  // a gain change that was lost would leave 0.125.
  EXPECT_EQ(mix(m, 4, 2)[0], 0.25f);
  // Stopping an id that has already gone must leave the other voice playing.
  m.stop_voice(a);
  EXPECT_EQ(m.voice_count(), 1u);
  m.stop_all_voices();
  EXPECT_EQ(m.voice_count(), 0u);
}

TEST(Mixer, BadInputEndsOrSilencesTheVoiceWithinOneBlock) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {  // A start frame past the end, looped as often as a game may ask.
    Mixer m;
    // No pass here yields a frame, so stepping through the passes one at a time would loop about
    // two billion times inside one block. The voice has to be dropped instead; the empty and null
    // sounds below follow the same rule.
    m.add_voice(counting(100), 5000, INT_MAX, kIdentityGain);
    m.add_voice(sound_of({}), 0, INT_MAX, kIdentityGain);
    m.add_voice(SharedSound{}, 0, INT_MAX, kIdentityGain);
    for (const float x : mix(m, 2048, 2)) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(m.voice_count(), 0u);
  }
  {  // A NaN gain is silent and leaves the other voices alone.
    Mixer m;
    m.add_voice(constant(8192, 8192, 64), 0, 1, {nan, nan, nan, nan});
    const std::vector<float> silent = mix(m, 16, 2);
    for (const float x : silent) EXPECT_EQ(x, 0.0f);
    m.add_voice(constant(8192, 8192, 64), 0, 1, kIdentityGain);
    // The NaN voice is still within its 64 frames here. If its NaN reached the sum, the final
    // clamp would turn the whole sample into 0, so it has to be dropped before the voices are
    // added.
    EXPECT_EQ(mix(m, 16, 2)[0], 0.25f);
  }
  {  // A device rate of 0 gives an infinite step.
    Mixer m;
    m.set_output_rate(0);
    m.add_voice(constant(8192, 8192, 64), 0, INT_MAX, kIdentityGain);
    // Even the first output frame, at position 0, is expected to be silent.
    for (const float x : mix(m, 16, 2)) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(m.voice_count(), 0u);
  }
  {  // Streaming data in which no frame can be found.
    Mixer m;
    // Static storage keeps the bytes alive longer than the mixer that reads them. An MP3 frame
    // header starts with a 0xFF byte, which never occurs here.
    static const std::vector<std::uint8_t> garbage(4000, 0x55);
    m.add_voice(Mp3Source{garbage, 0, 44100}, 0, INT_MAX, kIdentityGain);
    for (const float x : mix(m, 512, 2)) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(m.voice_count(), 0u);
  }
}

// Out of line: inlined into the test, g++ 12 takes the SeekSamples bytes for an overflow.
[[gnu::noinline]] const flash::AssetLibrary& sine_library(std::uint16_t id, std::uint32_t declared) {
  return testing::load_sounds({{id, 2, declared, testing::mp3_data(testing::kLameSeek, testing::fixture_mp3("sine_1k_44100_mono"))}});
}

// The same MP3 played shared (decoded whole by A1's decode) and streamed, at the sound's own
// rate, from frame 500, twice.
TEST(Mixer, AStreamingVoicePlaysWhatTheSharedVoicePlays) {
  constexpr std::uint32_t kDeclared = 20000;
  constexpr std::uint64_t kStart = 500;
  const flash::AssetLibrary& library = sine_library(41, kDeclared);
  const std::optional<Mp3Source> source = library_sound(library, 41);
  const std::optional<DecodedSound> decoded = decode_library_sound(library, 41);
  ASSERT_TRUE(source && decoded);
  ASSERT_EQ(decoded->frames.size(), kDeclared);
  ASSERT_EQ(decoded->sample_rate, 44100u);
  const SharedSound shared = std::make_shared<const DecodedSound>(*decoded);

  Mixer streamed, whole;
  streamed.add_voice(*source, kStart, 2, kIdentityGain);
  whole.add_voice(shared, kStart, 2, kIdentityGain);
  const std::size_t pass = kDeclared - kStart;
  std::vector<float> a, b;
  // A pass is 19500 frames, so this runs 40 blocks of 1024. The restart falls inside block 19 and
  // the end inside block 38, both away from a block edge, and the last block is wholly silent.
  for (std::size_t block = 0; block * 1024 < 2 * pass + 1024; ++block) {
    const std::vector<float> x = mix(streamed, 2048, 2), y = mix(whole, 2048, 2);
    a.insert(a.end(), x.begin(), x.end());
    b.insert(b.end(), y.begin(), y.end());
  }
  ASSERT_EQ(a, b);
  for (std::size_t k = 0; k < a.size() / 2; ++k) {
    // Output 19500 wraps back to frame 500, the start frame, not to frame 0. Only the left side is
    // checked against the decode; the comparison above covers both sides of the two mixers.
    const double expected = k < 2 * pass ? pcm_left(decoded->frames[kStart + k % pass]) * kScale : 0.0;
    ASSERT_EQ(a[2 * k], static_cast<float>(expected)) << k;
  }
  EXPECT_EQ(streamed.voice_count(), 0u);
  EXPECT_EQ(whole.voice_count(), 0u);
}

}  // namespace
}  // namespace orv::audio
