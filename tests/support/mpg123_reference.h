#pragma once

// An MP3 file decoded by libmpg123 alone: the whole buffer in one feed, nothing trimmed or
// skipped (gapless off), 16-bit output. The independent reference for our frame-by-frame decode.
// Header-only; the user links libmpg123 (the runtime does).

#include <mpg123.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace orv::test {

struct ReferencePcm {
  std::vector<std::int16_t> samples;  // interleaved when stereo
  int channels = 0;
  long rate = 0;
  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

inline ReferencePcm mpg123_decode_whole(std::span<const std::uint8_t> mp3) {
  mpg123_init();
  int error = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  if (h == nullptr) throw std::runtime_error("mpg123_new failed");
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(h);
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  ReferencePcm pcm;
  if (mpg123_open_feed(h) != MPG123_OK || mpg123_feed(h, mp3.data(), mp3.size()) != MPG123_OK) {
    mpg123_delete(h);
    throw std::runtime_error("mpg123 feed failed");
  }
  for (;;) {
    off_t number = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int rc = mpg123_decode_frame(h, &number, &audio, &bytes);
    if (rc == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(h, &pcm.rate, &pcm.channels, &encoding);
      continue;
    }
    if (rc != MPG123_OK) break;
    const auto* s = reinterpret_cast<const std::int16_t*>(audio);
    pcm.samples.insert(pcm.samples.end(), s, s + bytes / 2);
  }
  mpg123_delete(h);
  return pcm;
}

}  // namespace orv::test
