/*
 * Turns a span of MP3 data into packed PCM frames by pulling one MP3 frame at a time through a
 * decoder. The stream's position moves forward only and the decoder carries state between frames,
 * so successive calls on one stream continue where the last one stopped. The whole-sound decode
 * repeats that single step until enough frames are there, then cuts out the wanted range.
 */
#include "runtime/audio/mp3_decode.h"

#include <algorithm>
#include <utility>

namespace orv::audio {

Mp3Stream open_mp3_stream(std::span<const std::uint8_t> bytes) {
  return open_mp3_stream(bytes, make_mp3_frame_decoder());
}

Mp3Stream open_mp3_stream(std::span<const std::uint8_t> bytes, std::unique_ptr<Mp3FrameDecoder> decoder) {
  Mp3Stream s;
  s.scratch = std::make_unique<std::array<std::int16_t, kMp3ScratchSamples>>();
  s.decoder = std::move(decoder);
  s.bytes = bytes;
  return s;
}

bool decode_mp3(Mp3Stream& stream, std::vector<std::uint32_t>& out) {
  std::array<std::int16_t, kMp3ScratchSamples>& scratch = *stream.scratch;
  while (stream.position < stream.bytes.size()) {
    const std::size_t remaining = stream.bytes.size() - stream.position;
    const Mp3FrameResult f = stream.decoder->decode_frame(stream.bytes.subspan(stream.position), scratch);
    // Nothing consumed steps one byte, so data without frames is crossed to its end.
    stream.position += f.consumed == 0 ? 1 : std::min(f.consumed, remaining);
    if (f.samples == 0) continue;
    if (f.sample_rate != 0) stream.sample_rate = f.sample_rate;
    const bool mono = f.channels == 1;
    // The clamp keeps the loops below inside the scratch buffer whatever count the decoder
    // reports: 2304 mono samples or 1152 stereo pairs.
    const std::size_t n = std::min<std::size_t>(f.samples, mono ? kMp3ScratchSamples : kMp3ScratchSamples / 2);
    const std::size_t at = out.size();
    out.resize(at + n);
    std::uint32_t* dst = out.data() + at;
    if (mono) {
      for (std::size_t i = 0; i < n; ++i) dst[i] = pcm_frame(scratch[i], scratch[i]);
    } else {
      for (std::size_t i = 0; i < n; ++i) dst[i] = pcm_frame(scratch[2 * i], scratch[2 * i + 1]);
    }
    return true;
  }
  return false;
}

DecodedSound decode_trimmed(Mp3Stream& stream, std::uint64_t seek, std::uint32_t declared) {
  std::uint64_t target = seek + declared;
  // Grows with the decoded frames only: a huge declared count costs nothing more.
  std::vector<std::uint32_t> out;
  while (out.size() < target) {
    if (!decode_mp3(stream, out)) {
      // The data ended early, so the target shrinks to what was decoded. With a seek of 1000 and
      // only 500 frames decoded, begin becomes 500 as well and the result is empty.
      target = out.size();
      break;
    }
  }
  const std::uint64_t begin = std::min(seek, target);
  DecodedSound sound;
  sound.frames.assign(out.begin() + static_cast<std::ptrdiff_t>(begin), out.begin() + static_cast<std::ptrdiff_t>(target));
  sound.sample_rate = stream.sample_rate;
  return sound;
}

}  // namespace orv::audio
