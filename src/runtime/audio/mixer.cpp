#include "runtime/audio/mixer.h"

#include <emmintrin.h>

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

namespace {

bool is_silent(const StereoFrame& f) { return f.left == 0.0f && f.right == 0.0f; }

// Mixes voice V into FRAMES output frames of C channels (one, when MONO) at STEP source frames
// per output frame. Frames of a shared sound inside its pass are read in place; everything
// else goes through next_voice_frame.
template <bool kMono>
void mix_voice(Voice& v, float* buffer, std::size_t frames, std::size_t c, double step, const GainMatrix& master) {
  const auto [g0, g1, g2, g3] = master;
  const auto [m0, m1, m2, m3] = v.gain;
  if (!v.primed) {
    v.primed = true;
    v.previous = next_voice_frame(v);
    v.current = next_voice_frame(v);
  }
  double fraction = v.fraction;
  StereoFrame prev = v.previous, cur = v.current;
  const std::uint32_t* pcm = v.shared ? v.shared->frames.data() : nullptr;
  // Only a shared voice reads in place; a streaming one always takes the slow road.
  const std::size_t size = v.shared ? v.shared->frames.size() : 0;
  std::uint64_t position = v.position;
  bool finished = v.finished;
  bool played = false;
  auto emit = [&](std::size_t k, float s) {
    const float l = prev.left + (cur.left - prev.left) * s;
    const float r = prev.right + (cur.right - prev.right) * s;
    const float ol = m0 * l + m2 * r;
    const float orr = m1 * l + m3 * r;
    const float fl = g0 * ol + g2 * orr;
    const float fr = g1 * ol + g3 * orr;
    if constexpr (kMono) {
      buffer[k] += (fl + fr) * 0.5f;
    } else {
      buffer[k * c] += fl;
      buffer[k * c + 1] += fr;
    }
  };
  std::size_t k = 0;
  while (k < frames && !finished) {
    // Frames whose advance stays inside the shared pass: no call, so everything stays in
    // registers.
    for (; k < frames; ++k) {
      while (fraction >= 1.0 && position < size) {
        fraction -= 1.0;
        prev = cur;
        cur = to_stereo(pcm[position++]);
        played = true;
      }
      if (fraction >= 1.0) break;
      emit(k, static_cast<float>(fraction));
      fraction += step;
    }
    if (k == frames) break;
    // Frame K's advance runs out of the pass (or the voice streams): the rest of it frame by frame.
    while (fraction >= 1.0) {
      fraction -= 1.0;
      prev = cur;
      if (position < size) {
        cur = to_stereo(pcm[position++]);
        played = true;
        continue;
      }
      if (played) v.pass_played = true;
      played = false;
      v.position = position;
      cur = next_voice_frame(v);
      position = v.position;
      finished = v.finished;
      // Past its end both frames stay (0, 0): the rest of the advance changes nothing.
      if (finished && is_silent(prev) && is_silent(cur)) fraction -= std::floor(fraction);
    }
    emit(k, static_cast<float>(fraction));
    fraction += step;
    ++k;
  }
  if (played) v.pass_played = true;
  v.position = position;
  v.fraction = fraction;
  v.previous = prev;
  v.current = cur;
}

}  // namespace

void Mixer::mix_audio(float* buffer, std::size_t n, std::size_t c) {
  std::lock_guard lock(lock_);
  std::fill(buffer, buffer + n, 0.0f);
  if (!voices_.empty() && c >= 1 && n >= c) {
    const std::size_t frames = n / c;
    const double rate = static_cast<double>(output_rate_);
    for (Voice& v : voices_) {
      if (v.finished) continue;
      const double source_rate = v.shared ? v.shared->sample_rate : v.stream->sample_rate;
      const double step = source_rate / rate;
      // A step that is not a finite advance would never move the voice on, or never stop.
      if (!std::isfinite(step) || !(step > 0.0)) {
        v.finished = true;
        continue;
      }
      if (c == 1) {
        mix_voice<true>(v, buffer, frames, c, step, master_);
      } else {
        mix_voice<false>(v, buffer, frames, c, step, master_);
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
  convert_to_i16(out.scratch, device);
}

void convert_to_i16(std::span<const float> in, std::span<std::int16_t> out) {
  const float* x = in.data();
  std::int16_t* y = out.data();
  const std::size_t n = in.size();
  std::size_t i = 0;
  // Eight at a time (SSE2, in every x86-64): NaN masked to 0 before the clamp, as in the tail.
  const __m128 scale = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32767.0f), hi = _mm_set1_ps(32767.0f);
  auto lanes = [&](const float* p) {
    __m128 v = _mm_mul_ps(_mm_loadu_ps(p), scale);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, lo), hi));
  };
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm_packs_epi32(lanes(x + i), lanes(x + i + 4)));
  }
  for (; i < n; ++i) y[i] = static_cast<std::int16_t>(clamp_sample(x[i]) * 32767.0f);
}

}  // namespace orv::audio
