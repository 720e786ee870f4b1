#pragma once

// The Mixer: every playing voice, resampled linearly to the output rate, passed through its own
// 2x2 gain matrix and the master matrix, summed and clamped into one block of interleaved
// samples. The output stream's thread mixes under the mixer lock; the game thread adds, re-gains
// and stops voices under the same lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "runtime/audio/library_sound.h"
#include "runtime/audio/mp3_decode.h"
#include "runtime/audio/sound_cache.h"

namespace orv::audio {

// (left to left, left to right, right to left, right to right), the volume already applied.
using GainMatrix = std::array<float, 4>;
inline constexpr GainMatrix kIdentityGain = {1.0f, 0.0f, 0.0f, 1.0f};

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
};

// What a voice plays: a cached sound, or a long sound decoded while it plays.
using VoiceSource = std::variant<SharedSound, Mp3Source>;

struct Voice {
  SharedSound shared;                  // the shared source; null for a streaming voice
  std::vector<std::uint32_t> buffer;   // streaming: the frames of the last decoded MP3 frame
  std::uint64_t position = 0;          // shared: the next PCM frame (streaming: buffer.size())
  std::optional<Mp3Stream> stream;     // streaming only, as the following four
  std::size_t read = 0;                // the next buffer frame
  std::uint64_t skip = 0;              // decoded frames still to drop in this pass
  std::uint64_t seek = 0;              // SeekSamples, the base of skip at each pass
  std::uint32_t declared = 0;          // the declared sample count
  std::uint64_t remaining = 0;         // frames still to play in this pass
  std::uint64_t id = 0;
  std::uint64_t start_frame = 0;       // where every pass begins
  GainMatrix gain = kIdentityGain;
  double fraction = 0.0;               // between the previous and the current frame
  StereoFrame previous;
  StereoFrame current;
  std::int32_t passes_left = 1;
  bool primed = false;
  bool finished = false;
  // Whether the current pass has given a frame: a pass that gives none ends the voice, so that
  // a huge loop count over nothing cannot spin on the output thread.
  bool pass_played = false;
};

// The next frame of VOICE (restarting passes as they run out); (0, 0) once it has finished.
StereoFrame next_voice_frame(Voice& voice);

class Mixer {
 public:
  // Fills SAMPLES interleaved samples of CHANNELS channels with the next block.
  void mix_audio(float* buffer, std::size_t samples, std::size_t channels);

  // The voice's id (from 1). PASSES below 1 count as 1.
  std::uint64_t add_voice(VoiceSource source, std::uint64_t start_frame, std::int32_t passes, GainMatrix gain);
  // The first voice with ID, if any.
  void set_voice_gain(std::uint64_t id, GainMatrix gain);
  // Every voice with ID.
  void stop_voice(std::uint64_t id);
  void stop_all_voices();
  void set_master_gain(GainMatrix gain);

  void set_output_rate(std::uint32_t rate);
  std::uint32_t output_rate() const;
  std::size_t voice_count() const;

 private:
  mutable std::mutex lock_;
  std::vector<Voice> voices_;
  GainMatrix master_ = kIdentityGain;
  std::uint32_t output_rate_ = 44100;
};

// The process's Mixer: there from the start, never destroyed (the output thread outlives main).
Mixer& mixer();

// The stream's data callbacks. The 16-bit one mixes into a float scratch that only grows.
struct OutputStream {
  Mixer* mixer = nullptr;
  std::size_t channels = 2;
  std::vector<float> scratch;
};
void output_f32(OutputStream& out, std::span<float> device);
void output_i16(OutputStream& out, std::span<std::int16_t> device);
// Each sample x 32767, clamped and truncated; NaN gives 0. OUT holds at least IN's size.
void convert_to_i16(std::span<const float> in, std::span<std::int16_t> out);

// Clamps to [-1, 1], NaN to 0.
inline float clamp_sample(float x) {
  x = x == x ? x : 0.0f;
  x = x < -1.0f ? -1.0f : x;
  return x > 1.0f ? 1.0f : x;
}

}  // namespace orv::audio
