// The MP3 decode loop over libmpg123 and our frame-header scanner, on arbitrary bytes: the
// first two bytes are SeekSamples (negative reads as 0), the next four the declared sample
// count, the rest the MP3 frames. The decode must end, in bounds, with no more frames than the
// declared count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "runtime/audio/mp3_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const auto seek = static_cast<std::int16_t>(data[0] | data[1] << 8);
  const std::uint32_t declared = data[2] | data[3] << 8 | data[4] << 16 | std::uint32_t{data[5]} << 24;
  const auto bytes = std::span(data + 6, size - 6);
  orv::audio::Mp3Stream stream = orv::audio::open_mp3_stream(bytes);
  const orv::audio::DecodedSound sound =
      orv::audio::decode_trimmed(stream, seek < 0 ? 0 : static_cast<std::uint64_t>(seek), declared);
  if (sound.frames.size() > declared || stream.position > bytes.size()) std::abort();
  return 0;
}
