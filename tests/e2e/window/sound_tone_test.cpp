// A Sound played through the output in windowed runs: the sound_tone fixture, with Tone linked
// to the 1 kHz, 0.5-amplitude tone, plays it at frame 10 as play(0, 100, new SoundTransform(0.5,
// -1)) and sets the master gain to 0 at frame 60. SDL's disk driver writes the mixed stream (F32,
// 48000 Hz, stereo). The reference is the tone: on the left half of it, 0.25 x sin(2 pi 1000 t),
// on the right nothing. The encode at 64 kbit/s leaves a pure tone about 5% quieter than sox made
// it, so the level expected is half the fixture's own, read from a whole-file libmpg123 decode
// (outside the program); the analytic 0.25 bounds that. sox measures the channels' RMS over
// stretches of the file, a Goertzel filter at 1 kHz the left channel's amplitude. The run ends
// through _exit, so the driver's last buffered block may be missing: only what was written is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/media_writer.h"
#include "support/mpg123_reference.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/xvfb.h"
#include "swf/tag.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRate = 48000;
constexpr double kAnalytic = 0.25;  // 0.5 tone x volume 0.5, all of it to the left
constexpr double kMuteAfter = 50.0 / 30.0;  // frames 10 to 60 at 30 fps, in seconds

struct Stereo {
  std::vector<float> left, right;
  double seconds() const { return static_cast<double>(left.size()) / kRate; }
};

Stereo read_f32_stereo(const fs::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  Stereo s;
  const std::size_t frames = bytes.size() / 8;
  s.left.resize(frames);
  s.right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    std::memcpy(&s.left[i], bytes.data() + 8 * i, 4);
    std::memcpy(&s.right[i], bytes.data() + 8 * i + 4, 4);
  }
  return s;
}

// sox's RMS of one channel (1 left, 2 right) over [from, from + length) seconds.
double sox_rms(const fs::path& raw, int channel, double from, double length) {
  const RunResult r = run_process(
      "/usr/bin/sox", {"-t", "raw", "-r", std::to_string(kRate), "-e", "floating-point", "-b", "32", "-c", "2",
                       raw.string(), "-n", "remix", std::to_string(channel), "trim", std::to_string(from),
                       std::to_string(length), "stat"});
  std::smatch m;
  if (std::regex_search(r.err, m, std::regex(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))"))) return std::stod(m[1]);
  ADD_FAILURE() << "no RMS from sox: " << r.err;
  return -1;
}

// The amplitude of the 1 kHz component of x[from, from + n) at RATE (n a whole number of periods).
template <typename T>
double goertzel_amplitude(const std::vector<T>& x, std::size_t from, std::size_t n, double rate = kRate) {
  const double w = 2 * std::numbers::pi * 1000.0 / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s0 = x[from + i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

// The tone's amplitude in the fixture (full scale 1), over 0.1 s to 0.9 s: 800 periods at 44100 Hz.
double fixture_amplitude(const Bytes& mp3) {
  const ReferencePcm pcm = mpg123_decode_whole(mp3);
  std::vector<double> x(pcm.samples.begin(), pcm.samples.end());
  return goertzel_amplitude(x, 4410, 35280, 44100.0) / 32768;
}

// The first frame of the first 10 ms block louder than half the tone's RMS.
std::optional<std::size_t> tone_onset(const std::vector<float>& x) {
  const std::size_t block = kRate / 100;
  const double threshold = kAnalytic / std::sqrt(2.0) / 2;
  for (std::size_t b = 0; b + block <= x.size(); b += block) {
    double sum = 0;
    for (std::size_t i = 0; i < block; ++i) sum += static_cast<double>(x[b + i]) * x[b + i];
    if (std::sqrt(sum / block) > threshold) {
      // Back to the first audible sample of the block.
      std::size_t at = b;
      while (at > 0 && b - at < block && std::fabs(x[at - 1]) > 1e-3) --at;
      while (at < b + block && std::fabs(x[at]) < 1e-3) ++at;
      return at;
    }
  }
  return std::nullopt;
}

struct SoundToneRun : ::testing::Test {
  Xvfb x;
  Install in{orvantis_binary()};
  fs::path raw = in.cwd.path() / "out.raw";

  void SetUp() override { ASSERT_FALSE(x.display().empty()) << x.error(); }

  double amplitude = 0;  // expected on the left

  RunResult run(const std::string& tone, std::uint32_t declared) {
    std::ifstream file(fixture_dir() / "sound" / (tone + ".mp3"), std::ios::binary);
    const Bytes mp3{std::istreambuf_iterator<char>(file), {}};
    amplitude = 0.5 * fixture_amplitude(mp3);
    EXPECT_NEAR(amplitude, kAnalytic, 0.1 * kAnalytic);
    Bytes data = {0x51, 0x04};  // SeekSamples 1105: lame's and the decoder's delay
    data.insert(data.end(), mp3.begin(), mp3.end());
    FixtureSwf f("sound_tone");
    f.define(swf::tag_code::define_sound, define_sound_data(1, 2, 44100, true, false, declared, data));
    f.link(1, "Tone");
    const Bytes bytes = f.bytes();
    const fs::path swf = in.cwd.write("Main.swf", std::string(bytes.begin(), bytes.end()));
    auto e = x.env();
    e["SWDM_SAVE_DIR"] = (in.cwd.path() / "saves" / "Local Store").string();
    e["SDL_AUDIODRIVER"] = "disk";
    e["SDL_DISKAUDIOFILE"] = raw.string();
    e["SDL_AUDIO_FREQUENCY"] = std::to_string(kRate);
    e["SDL_AUDIO_CHANNELS"] = "2";
    e["SDL_AUDIO_FORMAT"] = "F32";
    e["SWDM_TRACE_SOUND"] = "1";
    e["SWDM_QUIT_AFTER"] = "4";
    for (const char* name : {"SWDM_NO_AUDIO", "SWDM_FRAME_CLOCK", "SWDM_GPU_RENDER"}) e[name] = std::nullopt;
    fs::remove(raw);
    return in.run({swf.string(), "--window", "320x180"}, e);
  }

  void expect_left_tone(const RunResult& r, const char* what) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[sound] output at 48000 Hz\n"), std::string::npos) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\[sound\] play #1 \(\d+ ms\) from 0 ms, 100 loops, gain 0\.5 0 0 0 -> voice [1-9]\d*\n)")))
        << r.err;
    EXPECT_NE(r.err.find("[sound] master gain 0 0 0 0\n"), std::string::npos) << r.err;
    ASSERT_TRUE(fs::exists(raw)) << what;
    const Stereo s = read_f32_stereo(raw);
    const std::optional<std::size_t> onset = tone_onset(s.left);
    ASSERT_TRUE(onset) << what << ": no tone in " << s.seconds() << " s";
    const double begins = static_cast<double>(*onset) / kRate;
    EXPECT_GE(begins, 0.3) << what;
    EXPECT_LE(begins, 3.0) << what;
    // The tone, unbroken across the loop joins (one every second), until the master gain falls.
    const double heard = std::min(kMuteAfter - 0.1, s.seconds() - begins - 0.05);
    ASSERT_GT(heard, 1.2) << what << ": the file ends " << s.seconds() << " s in, the tone began at " << begins;
    // Blocks of two periods, one period apart: a gap of a few samples at a join shows.
    const std::size_t period = kRate / 1000;
    const std::size_t block = 2 * period;
    for (std::size_t at = *onset + period; at + block <= *onset + static_cast<std::size_t>(heard * kRate); at += period) {
      const double a = goertzel_amplitude(s.left, at, block);
      ASSERT_NEAR(a, amplitude, 0.05 * amplitude) << what << " at " << static_cast<double>(at) / kRate << " s";
    }
    const double whole = goertzel_amplitude(s.left, *onset + period, static_cast<std::size_t>(heard * 1000) * period);
    EXPECT_NEAR(whole, amplitude, 0.05 * amplitude) << what;
    // sox agrees: a sine's RMS on the left, nothing on the right.
    EXPECT_NEAR(sox_rms(raw, 1, begins + 0.01, heard - 0.02), amplitude / std::sqrt(2.0), 0.05 * amplitude) << what;
    EXPECT_LE(sox_rms(raw, 2, 0, s.seconds()), 1e-4) << what;
    // Silent from shortly after the master gain of 0 to the end of the file.
    const double muted = begins + kMuteAfter + 0.4;
    if (muted + 0.1 < s.seconds()) {
      EXPECT_LE(sox_rms(raw, 1, muted, s.seconds() - muted), 1e-4) << what;
    } else {
      ADD_FAILURE() << what << ": the file ends " << s.seconds() << " s in, before the mute at " << muted;
    }
  }
};

TEST_F(SoundToneRun, TheCachedToneLoopsOnTheLeftUntilTheMasterGainFalls) {
  expect_left_tone(run("sine_1k_44100_mono", 44100), "1 s tone");
}

TEST_F(SoundToneRun, AStreamedToneSoundsTheSame) {
  expect_left_tone(run("sine_1k_13s_44100_mono", 13 * 44100), "13 s tone");
}

}  // namespace
}  // namespace orv::test
