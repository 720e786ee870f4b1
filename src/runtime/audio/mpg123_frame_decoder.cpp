// The frame decoder over libmpg123. mpg123 does not say how many bytes a frame took, so our own
// header scanner finds each frame and hands mpg123 exactly that frame through its feed input.

#include <mpg123.h>

#include <algorithm>
#include <cstring>

#include "runtime/audio/mp3_decode.h"
#include "runtime/audio/mp3_header.h"

namespace orv::audio {
namespace {

void init_mpg123() {
  static const int initialised = mpg123_init();
  (void)initialised;
}

class Mpg123FrameDecoder final : public Mp3FrameDecoder {
 public:
  Mpg123FrameDecoder() {
    init_mpg123();
    int error = MPG123_OK;
    handle_ = mpg123_new(nullptr, &error);
    if (handle_ != nullptr && !configure()) {
      mpg123_delete(handle_);
      handle_ = nullptr;
    }
  }
  ~Mpg123FrameDecoder() override {
    if (handle_ != nullptr) mpg123_delete(handle_);
  }
  Mpg123FrameDecoder(const Mpg123FrameDecoder&) = delete;
  Mpg123FrameDecoder& operator=(const Mpg123FrameDecoder&) = delete;

  Mp3FrameResult decode_frame(std::span<const std::uint8_t> bytes,
                              std::span<std::int16_t, kMp3ScratchSamples> out) override {
    // Garbage before the frame is reported with it: the same as stepping over it byte by byte.
    const std::size_t at = find_mp3_header(bytes, 0);
    Mp3FrameResult r;
    r.consumed = bytes.size();
    if (at == bytes.size()) return r;
    const Mp3FrameHeader header = *parse_mp3_header(bytes.subspan(at));
    if (header.frame_bytes > bytes.size() - at) return r;  // a frame cut off by the end of the data
    r.consumed = at + header.frame_bytes;
    r.channels = header.channels;
    r.sample_rate = header.sample_rate;
    if (handle_ != nullptr) decode(bytes.subspan(at, header.frame_bytes), out, r);
    return r;
  }

 private:
  // 16-bit output at every rate with the stream's own channel count; nothing trimmed, skipped
  // or resampled.
  bool configure() {
    const long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD | MPG123_NO_RESYNC;
    if (mpg123_param(handle_, MPG123_FLAGS, flags, 0.0) != MPG123_OK) return false;
    if (mpg123_format_none(handle_) != MPG123_OK) return false;
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i) {
      if (mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
    }
    return mpg123_open_feed(handle_) == MPG123_OK;
  }

  void decode(std::span<const std::uint8_t> frame, std::span<std::int16_t, kMp3ScratchSamples> out, Mp3FrameResult& r) {
    if (mpg123_feed(handle_, frame.data(), frame.size()) != MPG123_OK) return;
    // A format change is announced before its frame is decoded; a few tries bound damaged input.
    for (int attempt = 0; attempt < 3; ++attempt) {
      off_t frame_number = 0;
      unsigned char* audio = nullptr;
      std::size_t audio_bytes = 0;
      const int rc = mpg123_decode_frame(handle_, &frame_number, &audio, &audio_bytes);
      if (rc == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) == MPG123_OK) {
          channels_ = channels == 1 ? 1 : 2;
          rate_ = static_cast<std::uint32_t>(rate);
        }
        continue;
      }
      if (rc == MPG123_NEED_MORE) {
        // The bit reservoir is not filled yet. Bytes mpg123 kept back (a frame it reads otherwise
        // than our scanner) would join the next frame: start afresh then.
        long kept = 0;
        double kept_real = 0;
        if (mpg123_getstate(handle_, MPG123_BUFFERFILL, &kept, &kept_real) == MPG123_OK && kept != 0) {
          mpg123_open_feed(handle_);
        }
        return;
      }
      if (rc != MPG123_OK) {
        // Start afresh so that what mpg123 kept of the bad frame never joins the next one.
        mpg123_open_feed(handle_);
        return;
      }
      if (audio == nullptr) return;
      const std::size_t samples = std::min(audio_bytes / sizeof(std::int16_t), out.size());
      std::memcpy(out.data(), audio, samples * sizeof(std::int16_t));
      r.channels = static_cast<std::uint8_t>(channels_);
      if (rate_ != 0) r.sample_rate = rate_;
      r.samples = static_cast<std::uint32_t>(samples / channels_);
      return;
    }
  }

  mpg123_handle* handle_ = nullptr;
  int channels_ = 2;
  std::uint32_t rate_ = 0;
};

}  // namespace

std::unique_ptr<Mp3FrameDecoder> make_mp3_frame_decoder() { return std::make_unique<Mpg123FrameDecoder>(); }

}  // namespace orv::audio
