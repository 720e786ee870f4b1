#include "runtime/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orv::audio {
namespace {

constinit std::atomic<std::uint64_t> g_next_voice_id{1};

constexpr float kSampleScale = 1.0f / 32768.0f;

StereoFrame to_stereo(std::uint32_t frame) {
  return {static_cast<float>(pcm_left(frame)) * kSampleScale, static_cast<float>(pcm_right(frame)) * kSampleScale};
}

std::uint64_t pass_remaining(std::uint32_t declared, std::uint64_t start_frame) {
  return start_frame > declared ? 0 : declared - start_frame;
}

// A matrix entry that is not a number silences its path rather than every voice of the block.
GainMatrix finite_gain(GainMatrix gain) {
  for (float& g : gain) {
    if (!std::isfinite(g)) g = 0.0f;
  }
  return gain;
}

void restart_stream(Voice& v) {
  v.stream = open_mp3_stream(v.stream->bytes);
  v.buffer.clear();
  v.read = 0;
  v.skip = v.seek + v.start_frame;
  v.remaining = pass_remaining(v.declared, v.start_frame);
}

// The pass ran out: the next pass begins, or the voice ends.
bool next_pass(Voice& v) {
  if (v.passes_left <= 1 || !v.pass_played) {
    v.finished = true;
    return false;
  }
  --v.passes_left;
  v.pass_played = false;
  if (v.shared) {
    v.position = v.start_frame;
  } else {
    restart_stream(v);
  }
  return true;
}

}  // namespace

StereoFrame next_voice_frame(Voice& v) {
  if (v.finished) return {};
  if (v.shared) {
    const std::vector<std::uint32_t>& frames = v.shared->frames;
    for (;;) {
      if (v.position < frames.size()) {
        v.pass_played = true;
        return to_stereo(frames[v.position++]);
      }
      if (!next_pass(v)) return {};
    }
  }
  for (;;) {
    if (v.read < v.buffer.size()) {
      const std::uint32_t frame = v.buffer[v.read++];
      if (v.skip > 0) {
        --v.skip;
        continue;
      }
      if (v.remaining > 0) {
        --v.remaining;
        v.pass_played = true;
        return to_stereo(frame);
      }
    } else {
      v.buffer.clear();
      v.read = 0;
      if (decode_mp3(*v.stream, v.buffer)) continue;
    }
    if (!next_pass(v)) return {};
  }
}

void Mixer::mix_audio(float* buffer, std::size_t n, std::size_t c) {
  std::lock_guard lock(lock_);
  std::fill(buffer, buffer + n, 0.0f);
  if (!voices_.empty() && c >= 1 && n >= c) {
    const std::size_t frames = n / c;
    const auto [g0, g1, g2, g3] = master_;
    const double rate = static_cast<double>(output_rate_);
    for (Voice& v : voices_) {
      const double source_rate = v.shared ? v.shared->sample_rate : v.stream->sample_rate;
      const double step = source_rate / rate;
      // A step that is not a finite advance would never move the voice on, or never stop.
      if (!std::isfinite(step) || !(step > 0.0)) {
        v.finished = true;
        continue;
      }
      const auto [m0, m1, m2, m3] = v.gain;
      for (std::size_t k = 0; k < frames && !v.finished; ++k) {
        if (!v.primed) {
          v.primed = true;
          v.previous = next_voice_frame(v);
          v.current = next_voice_frame(v);
        }
        while (v.fraction >= 1.0) {
          v.fraction -= 1.0;
          v.previous = v.current;
          v.current = next_voice_frame(v);
          // Past its end both frames stay (0, 0): the rest of the advance changes nothing.
          if (v.finished && v.previous.left == 0.0f && v.previous.right == 0.0f && v.current.left == 0.0f &&
              v.current.right == 0.0f) {
            v.fraction -= std::floor(v.fraction);
          }
        }
        const float s = static_cast<float>(v.fraction);
        v.fraction += step;
        const float l = v.previous.left + (v.current.left - v.previous.left) * s;
        const float r = v.previous.right + (v.current.right - v.previous.right) * s;
        const float ol = m0 * l + m2 * r;
        const float orr = m1 * l + m3 * r;
        const float fl = g0 * ol + g2 * orr;
        const float fr = g1 * ol + g3 * orr;
        if (c == 1) {
          buffer[k] += (fl + fr) * 0.5f;
        } else {
          buffer[k * c] += fl;
          buffer[k * c + 1] += fr;
        }
      }
    }
    std::erase_if(voices_, [](const Voice& v) { return v.finished; });
  }
  for (std::size_t i = 0; i < n; ++i) buffer[i] = clamp_sample(buffer[i]);
}

std::uint64_t Mixer::add_voice(VoiceSource source, std::uint64_t start_frame, std::int32_t passes, GainMatrix gain) {
  const std::uint64_t id = g_next_voice_id.fetch_add(1, std::memory_order_relaxed);
  Voice v;
  if (SharedSound* shared = std::get_if<SharedSound>(&source)) {
    v.shared = std::move(*shared);
    v.position = start_frame;
    // A voice over no sound at all plays nothing.
    if (!v.shared) v.finished = true;
  } else {
    const Mp3Source& mp3 = std::get<Mp3Source>(source);
    v.stream = open_mp3_stream(mp3.bytes);
    // One MP3 frame at most: refills reuse the room.
    v.buffer.reserve(kMp3ScratchSamples / 2);
    v.seek = mp3.seek;
    v.declared = mp3.declared;
    v.skip = mp3.seek + start_frame;
    v.remaining = pass_remaining(mp3.declared, start_frame);
  }
  v.id = id;
  v.start_frame = start_frame;
  v.gain = finite_gain(gain);
  v.passes_left = std::max(passes, 1);
  std::lock_guard lock(lock_);
  voices_.push_back(std::move(v));
  return id;
}

void Mixer::set_voice_gain(std::uint64_t id, GainMatrix gain) {
  std::lock_guard lock(lock_);
  const auto it = std::find_if(voices_.begin(), voices_.end(), [id](const Voice& v) { return v.id == id; });
  if (it != voices_.end()) it->gain = finite_gain(gain);
}

void Mixer::stop_voice(std::uint64_t id) {
  std::lock_guard lock(lock_);
  std::erase_if(voices_, [id](const Voice& v) { return v.id == id; });
}

void Mixer::stop_all_voices() {
  std::vector<Voice> stopped;
  {
    std::lock_guard lock(lock_);
    stopped.swap(voices_);
  }
}

void Mixer::set_master_gain(GainMatrix gain) {
  std::lock_guard lock(lock_);
  master_ = finite_gain(gain);
}

void Mixer::set_output_rate(std::uint32_t rate) {
  std::lock_guard lock(lock_);
  output_rate_ = rate;
}

std::uint32_t Mixer::output_rate() const {
  std::lock_guard lock(lock_);
  return output_rate_;
}

std::size_t Mixer::voice_count() const {
  std::lock_guard lock(lock_);
  return voices_.size();
}

namespace {
// Built at compile time and never destroyed.
union ProcessMixer {
  Mixer mixer;
  constexpr ProcessMixer() : mixer() {}
  ~ProcessMixer() {}
};
constinit ProcessMixer g_mixer;
}  // namespace

Mixer& mixer() { return g_mixer.mixer; }

void output_f32(OutputStream& out, std::span<float> device) {
  out.mixer->mix_audio(device.data(), device.size(), out.channels);
}

void output_i16(OutputStream& out, std::span<std::int16_t> device) {
  out.scratch.resize(device.size());
  out.mixer->mix_audio(out.scratch.data(), out.scratch.size(), out.channels);
  const float* s = out.scratch.data();
  for (std::size_t i = 0; i < device.size(); ++i) {
    const float x = clamp_sample(s[i]) * 32767.0f;
    device[i] = static_cast<std::int16_t>(x);
  }
}

}  // namespace orv::audio
