#pragma once

// The audio output: the system's default output device in its own rate, channel count and
// sample format, and one stream whose callback fills each block on the device's own thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace orv::platform {

enum class AudioSampleFormat : std::uint8_t { f32, s16, other };

struct AudioDeviceFormat {
  std::uint32_t rate = 0;  // Hz
  std::uint32_t channels = 0;
  AudioSampleFormat sample = AudioSampleFormat::other;
  std::string sample_name;  // "F32", "S16", "U8", ...
};

// Fills BYTES of interleaved samples at SAMPLES, in the device's format; on the device's thread.
using AudioFill = void (*)(void* context, void* samples, std::size_t bytes);

class AudioOutput {
 public:
  // Starts the audio system and learns the default device's format. The error is the reason
  // there is no sound.
  static std::expected<AudioOutput, std::string> open_default();

  AudioOutput(AudioOutput&& other) noexcept;
  AudioOutput& operator=(AudioOutput&&) = delete;
  AudioOutput(const AudioOutput&) = delete;
  ~AudioOutput();  // closes a device that never started

  const AudioDeviceFormat& format() const { return format_; }

  // Opens the stream in format() if need be and starts it; once started it plays until the
  // process ends. FILL and CONTEXT must live as long.
  std::expected<void, std::string> start(AudioFill fill, void* context);

 private:
  AudioOutput() = default;
  AudioDeviceFormat format_;
  std::uint32_t device_ = 0;  // an open device, not yet started
};

// Whether the audio system was ever started in this process.
bool audio_output_initialised();

}  // namespace orv::platform
