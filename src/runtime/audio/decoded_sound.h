#pragma once

// A decoded sound: 16-bit stereo PCM frames at the sound's own rate.

#include <cstdint>
#include <vector>

namespace orv::audio {

// One PCM frame: the left sample in the low half, the right one in the high half.
inline std::uint32_t pcm_frame(std::int16_t left, std::int16_t right) {
  return static_cast<std::uint16_t>(left) | std::uint32_t{static_cast<std::uint16_t>(right)} << 16;
}
inline std::int16_t pcm_left(std::uint32_t frame) { return static_cast<std::int16_t>(frame & 0xFFFF); }
inline std::int16_t pcm_right(std::uint32_t frame) { return static_cast<std::int16_t>(frame >> 16); }

struct DecodedSound {
  std::vector<std::uint32_t> frames;
  std::uint32_t sample_rate = 44100;  // Hz
};

}  // namespace orv::audio
