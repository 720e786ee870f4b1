#pragma once

// The incremental decoding of one sound's MP3 frames into PCM frames, over a frame decoder that
// takes one frame per call, and the whole-sound decode with the SWF's leading-sample trim.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/audio/decoded_sound.h"

namespace orv::audio {

// The largest frame: 1152 samples for each of two channels.
inline constexpr std::size_t kMp3ScratchSamples = 2304;

struct Mp3FrameResult {
  std::size_t consumed = 0;       // bytes; 0 makes the caller step over one byte
  std::uint32_t samples = 0;      // per channel: 0 (no frame, or a reservoir not yet filled), 384, 576 or 1152
  std::uint8_t channels = 2;      // 1 for a mono frame, else 2
  std::uint32_t sample_rate = 0;  // Hz
};

// Decodes one frame from the start of BYTES into OUT (interleaved when stereo), keeping the bit
// reservoir and filter history of the frames before. BYTES is what remains of the sound's data.
class Mp3FrameDecoder {
 public:
  virtual ~Mp3FrameDecoder() = default;
  virtual Mp3FrameResult decode_frame(std::span<const std::uint8_t> bytes,
                                      std::span<std::int16_t, kMp3ScratchSamples> out) = 0;
};

// The decoder over libmpg123, one per stream.
std::unique_ptr<Mp3FrameDecoder> make_mp3_frame_decoder();

// One incremental decode over a sound's MP3 frames, used by one thread at a time. BYTES must
// outlive it.
struct Mp3Stream {
  std::unique_ptr<std::array<std::int16_t, kMp3ScratchSamples>> scratch;
  std::unique_ptr<Mp3FrameDecoder> decoder;
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  std::uint32_t sample_rate = 44100;  // of the last decoded frame
};

Mp3Stream open_mp3_stream(std::span<const std::uint8_t> bytes);
Mp3Stream open_mp3_stream(std::span<const std::uint8_t> bytes, std::unique_ptr<Mp3FrameDecoder> decoder);

// Appends the PCM frames of the next MP3 frame that yields samples to OUT (a mono sample s as
// (s, s)); false, with nothing appended, once the data is used up.
bool decode_mp3(Mp3Stream& stream, std::vector<std::uint32_t>& out);

// Decodes until SEEK + DECLARED frames are there or the data ends, and keeps the frames from
// SEEK up to that target; the rate is the last decoded frame's.
DecodedSound decode_trimmed(Mp3Stream& stream, std::uint64_t seek, std::uint32_t declared);

}  // namespace orv::audio
