// The Mixer's block of 16 shared voices (44100 Hz sounds on a 48000 Hz device) against a plain
// loop doing the same interpolation, matrices and sums over 16 float arrays; and the 16-bit
// conversion against a plain clamp-and-convert loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "runtime/audio/mixer.h"

namespace {

using namespace orv;

constexpr std::size_t kVoices = 16;
constexpr std::size_t kFrames = 1024;
// Ten seconds of sound at 44100 Hz.
constexpr std::size_t kSoundFrames = 441000;
// Sound frames advanced per device frame, 0.91875, so one block of 1024 device frames consumes
// 940.8 sound frames.
constexpr double kStep = 44100.0 / 48000.0;

// The seed alone decides the noise. Both mixing benchmarks pass the voice number as seed and
// therefore mix the same sixteen sounds.
std::vector<std::uint32_t> noise_frames(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-20000, 20000);
  std::vector<std::uint32_t> frames(kSoundFrames);
  for (std::uint32_t& f : frames) f = audio::pcm_frame(static_cast<std::int16_t>(d(rng)), static_cast<std::int16_t>(d(rng)));
  return frames;
}

void BM_MixAudio16Voices(benchmark::State& state) {
  audio::Mixer m;
  m.set_output_rate(48000);
  for (std::size_t v = 0; v < kVoices; ++v) {
    auto sound = std::make_shared<const audio::DecodedSound>(audio::DecodedSound{noise_frames(static_cast<unsigned>(v)), 44100});
    // With INT_MAX passes over a ten-second sound no voice runs out during the benchmark, so each
    // block mixes all sixteen.
    m.add_voice(std::move(sound), 0, INT_MAX, {0.7f, 0.1f, 0.2f, 0.6f});
  }
  // The reference loop repeats these gains as g0 to g3 and the voice gains as m0 to m3; a change
  // on one side must be made on the other to keep the comparison fair.
  m.set_master_gain({0.9f, 0.0f, 0.0f, 0.9f});
  std::vector<float> block(2 * kFrames);
  for (auto _ : state) {
    // The size passed is the number of floats, 2048, not the number of frames; 2 is the channel
    // count.
    m.mix_audio(block.data(), block.size(), 2);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}
BENCHMARK(BM_MixAudio16Voices);

void BM_MixReference16Voices(benchmark::State& state) {
  std::vector<std::vector<float>> sounds;
  for (std::size_t v = 0; v < kVoices; ++v) {
    std::vector<float> s;
    // The samples are turned into interleaved floats before timing starts, so the reference loop
    // pays only for interpolation, gains and sums. Dividing by 32768 maps -32768 to exactly -1.
    for (const std::uint32_t f : noise_frames(static_cast<unsigned>(v))) {
      s.push_back(audio::pcm_left(f) / 32768.0f);
      s.push_back(audio::pcm_right(f) / 32768.0f);
    }
    sounds.push_back(std::move(s));
  }
  std::vector<double> position(kVoices, 0.0);
  const float m0 = 0.7f, m1 = 0.1f, m2 = 0.2f, m3 = 0.6f, g0 = 0.9f, g1 = 0.0f, g2 = 0.0f, g3 = 0.9f;
  std::vector<float> block(2 * kFrames);
  for (auto _ : state) {
    // The voices are added into the block, so without this clearing each pass would pile onto the
    // last one.
    std::fill(block.begin(), block.end(), 0.0f);
    for (std::size_t v = 0; v < kVoices; ++v) {
      const float* a = sounds[v].data();
      double pos = position[v];
      // Restarts the sound when a whole block might not fit. The inner loop reads frame i + 1 as
      // well as i, so the margin of 2 keeps those reads inside the array and spares the loop a
      // check per sample. The restart happens once the position reaches about 440057, and the
      // short tail is left unplayed.
      if (pos + kFrames * kStep + 2 >= kSoundFrames) pos = 0;
      for (std::size_t k = 0; k < kFrames; ++k) {
        const auto i = static_cast<std::size_t>(pos);
        const float s = static_cast<float>(pos - static_cast<double>(i));
        // Linear interpolation between neighbouring frames: at position 0.91875, i is 0 and s is
        // 0.91875, so the result lies 91.875% of the way from frame 0 to frame 1.
        const float l = a[2 * i] + (a[2 * i + 2] - a[2 * i]) * s;
        const float r = a[2 * i + 1] + (a[2 * i + 3] - a[2 * i + 1]) * s;
        // In the matrix m1 carries left into right and m2 carries right into left; g1 and g2 do
        // the same for the master gain below.
        const float ol = m0 * l + m2 * r, orr = m1 * l + m3 * r;
        block[2 * k] += g0 * ol + g2 * orr;
        block[2 * k + 1] += g1 * ol + g3 * orr;
        pos += kStep;
      }
      position[v] = pos;
    }
    benchmark::DoNotOptimize(block.data());
  }
  // Counts output frames, not frames times voices, as the Mixer benchmark does, so the two rates
  // compare directly.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}
BENCHMARK(BM_MixReference16Voices);

std::vector<float> conversion_input() {
  std::mt19937 rng(7);
  // The range goes past full scale on purpose: about one sample in six lies outside -1 to 1 and
  // makes the clamp do work.
  std::uniform_real_distribution<float> d(-1.2f, 1.2f);
  std::vector<float> x(4096);
  for (float& f : x) f = d(rng);
  return x;
}

void BM_OutputI16(benchmark::State& state) {
  const std::vector<float> in = conversion_input();
  std::vector<std::int16_t> out(in.size());
  for (auto _ : state) {
    audio::convert_to_i16(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_OutputI16);

void BM_OutputI16Reference(benchmark::State& state) {
  const std::vector<float> in = conversion_input();
  std::vector<std::int16_t> out(in.size());
  for (auto _ : state) {
    // The clamp must come before the cast, since converting a float outside the 16-bit range is
    // undefined: 1.2 scales to about 39320 and is held at 32767.
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = static_cast<std::int16_t>(std::clamp(in[i] * 32767.0f, -32768.0f, 32767.0f));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_OutputI16Reference);

}  // namespace
