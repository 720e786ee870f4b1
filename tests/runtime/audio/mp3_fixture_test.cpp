// Real MP3s (lame encodes of analytic tones, tools/make-sound-fixtures) through the library
// decode: held to the tones themselves, and sample for sample to libmpg123 decoding the whole
// file on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "runtime/audio/library_sound.h"
#include "runtime/audio/mp3_header.h"
#include "runtime/audio/sound_library.h"
#include "support/mpg123_reference.h"

namespace orv::audio {
namespace {

using namespace testing;

struct Fixture {
  std::string name;
  std::uint32_t rate;
  double left_hz, right_hz;  // equal for mono
  bool stereo;
};

const Fixture kFixtures[] = {
    {"sine_1k_44100_mono", 44100, 1000, 1000, false},
    {"sine_1k_1k5_44100_stereo", 44100, 1000, 1500, true},
    {"sine_1k_22050_mono", 22050, 1000, 1000, false},
    {"sine_1k_11025_mono", 11025, 1000, 1000, false},
};

// What sox wrote before encoding: a sine of amplitude 0.5 starting at phase 0.
double tone(double hz, std::uint32_t rate, std::size_t n) {
  return 16384.0 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate);
}

std::vector<double> channel(const DecodedSound& s, bool left) {
  std::vector<double> x;
  for (std::uint32_t f : s.frames) x.push_back(left ? pcm_left(f) : pcm_right(f));
  return x;
}

// The share of the signal's energy at HZ (the Goertzel bin of a whole number of periods).
double energy_share(const std::vector<double>& x, double hz, std::uint32_t rate) {
  const double w = 2 * std::numbers::pi * hz / rate;
  double s1 = 0, s2 = 0, total = 0;
  for (double v : x) {
    const double s0 = v + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
    total += v * v;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return 2 * power / (static_cast<double>(x.size()) * total);
}

// The lag within half a period at which the signal best matches the tone.
int best_lag(const std::vector<double>& x, double hz, std::uint32_t rate) {
  const int reach = static_cast<int>(rate / hz / 2) - 1;
  int best = 0;
  double best_sum = -1e300;
  for (int lag = -reach; lag <= reach; ++lag) {
    double sum = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
      const long m = static_cast<long>(n) + lag;
      if (m >= 0) sum += x[n] * tone(hz, rate, static_cast<std::size_t>(m));
    }
    if (sum > best_sum) best_sum = sum, best = lag;
  }
  return best;
}

// The gain that best maps the tone onto the signal: the encode leaves the tone a little quieter.
double tone_gain(const std::vector<double>& x, double hz, std::uint32_t rate) {
  double cross = 0, ref = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double t = tone(hz, rate, n);
    cross += x[n] * t;
    ref += t * t;
  }
  return cross / ref;
}

// The RMS error against the tone at that gain, in dB of the tone.
double error_db(const std::vector<double>& x, double hz, std::uint32_t rate, double gain) {
  double err = 0, ref = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double t = gain * tone(hz, rate, n);
    err += (x[n] - t) * (x[n] - t);
    ref += t * t;
  }
  return 10 * std::log10(err / ref);
}

TEST(Mp3Fixtures, DecodedSoundsAreTheirTonesTrimmedAtTheDeclaredLength) {
  std::vector<SoundTag> tags;
  for (std::size_t i = 0; i < std::size(kFixtures); ++i) {
    const Fixture& f = kFixtures[i];
    tags.push_back({static_cast<std::uint16_t>(i + 1), 2, f.rate, mp3_data(kLameSeek, fixture_mp3(f.name)), f.rate, f.stereo});
  }
  const flash::AssetLibrary& library = load_sounds(tags);
  for (std::size_t i = 0; i < std::size(kFixtures); ++i) {
    const Fixture& f = kFixtures[i];
    SCOPED_TRACE(f.name);
    const std::optional<DecodedSound> s = decode_library_sound(library, static_cast<std::uint16_t>(i + 1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->frames.size(), f.rate);  // one second
    EXPECT_EQ(s->sample_rate, f.rate);
    for (bool left : {true, false}) {
      const double hz = left ? f.left_hz : f.right_hz;
      const std::vector<double> x = channel(*s, left);
      EXPECT_LE(std::abs(best_lag(x, hz, f.rate)), 1) << (left ? "left" : "right");
      EXPECT_GE(energy_share(x, hz, f.rate), 0.99) << (left ? "left" : "right");
      const double gain = tone_gain(x, hz, f.rate);
      EXPECT_NEAR(gain, 0.95, 0.05) << (left ? "left" : "right");
      EXPECT_LE(error_db(x, hz, f.rate, gain), -30.0) << (left ? "left" : "right");
    }
  }
}

TEST(Mp3Fixtures, FrameByFrameDecodeEqualsLibmpg123AloneOnTheWholeFile) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const Bytes mp3 = fixture_mp3(f.name);
    const test::ReferencePcm ref = test::mpg123_decode_whole(mp3);
    ASSERT_EQ(ref.channels, f.stereo ? 2 : 1);
    ASSERT_GT(ref.frames(), std::size_t{kLameSeek});
    // Declaring far more than the data holds keeps every decoded frame after the trim.
    const flash::AssetLibrary& library = load_sounds({{1, 2, 1000000, mp3_data(kLameSeek, mp3), f.rate, f.stereo}});
    const std::optional<DecodedSound> s = decode_library_sound(library, 1);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->frames.size(), ref.frames() - kLameSeek);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < s->frames.size(); ++i) {
      const std::size_t at = (i + kLameSeek) * ref.channels;
      const std::int16_t l = ref.samples[at];
      const std::int16_t r = ref.channels == 2 ? ref.samples[at + 1] : l;
      if (pcm_left(s->frames[i]) != l || pcm_right(s->frames[i]) != r) ++differ;
    }
    EXPECT_EQ(differ, 0u);
  }
}

// Garbage before the frames changes nothing; a frame cut by the end of the data is not decoded;
// random bytes end without harm.
TEST(Mp3Fixtures, DamagedDataComesOutShorterOrUnchanged) {
  const Bytes mp3 = fixture_mp3("sine_1k_44100_mono");
  Bytes padded(300, 0x00);
  padded.insert(padded.end(), mp3.begin(), mp3.end());
  const Bytes cut(mp3.begin(), mp3.begin() + 20 * 208 + 100);  // 20 whole frames of 208 or 209 bytes
  Bytes noise(1 << 16);
  std::uint32_t r = 1;
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((r = r * 1664525u + 1013904223u) >> 24);
  const flash::AssetLibrary& library = load_sounds({{1, 2, 44100, mp3_data(kLameSeek, mp3)},
                                                    {2, 2, 44100, mp3_data(kLameSeek, padded)},
                                                    {3, 2, 1000000, mp3_data(0, cut)},
                                                    {4, 2, 1000000, mp3_data(0, noise)}});
  const std::optional<DecodedSound> clean = decode_library_sound(library, 1);
  const std::optional<DecodedSound> after_garbage = decode_library_sound(library, 2);
  ASSERT_TRUE(clean && after_garbage);
  EXPECT_EQ(after_garbage->frames, clean->frames);
  const std::optional<DecodedSound> shorter = decode_library_sound(library, 3);
  ASSERT_TRUE(shorter);
  std::size_t whole = 0;
  for (std::size_t at = 0;;) {
    const auto h = parse_mp3_header(std::span(cut).subspan(at));
    if (!h || at + h->frame_bytes > cut.size()) break;
    at += h->frame_bytes;
    ++whole;
  }
  EXPECT_EQ(shorter->frames.size(), whole * 1152);
  const std::optional<DecodedSound> random = decode_library_sound(library, 4);
  ASSERT_TRUE(random);
  // At most 576 samples per 24 bytes (MPEG-2 layer III at 8 kbit/s and 24 kHz).
  EXPECT_LE(random->frames.size(), noise.size() * 24);
}

// The frame lengths of the header table walk each lame file from its first byte to its last.
TEST(Mp3Fixtures, HeaderLengthsTileEachFile) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const Bytes mp3 = fixture_mp3(f.name);
    std::size_t at = 0, frames = 0;
    while (at < mp3.size()) {
      const auto h = parse_mp3_header(std::span(mp3).subspan(at));
      ASSERT_TRUE(h) << "no header at " << at;
      EXPECT_EQ(h->sample_rate, f.rate);
      EXPECT_EQ(h->channels, f.stereo ? 2 : 1);
      at += h->frame_bytes;
      ++frames;
    }
    EXPECT_EQ(at, mp3.size());
    EXPECT_EQ(frames * (f.rate >= 32000 ? 1152u : 576u), test::mpg123_decode_whole(mp3).frames());
  }
}

}  // namespace
}  // namespace orv::audio
