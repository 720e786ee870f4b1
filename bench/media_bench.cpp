// The flash.media natives' per-frame and per-play costs, each beside a reference doing the bare
// work in the same run:
// - the frame step's sound upkeep over 256 live channels, none ended, against a plain loop
//   evaluating the same span test over 256 structs;
// - Sound.play of a cached short sound (the channel object, its payload, the SoundTransform and a
//   voice added to a test Mixer, which records it with one mutex-guarded push) against new_object
//   of an EventDispatcher subclass plus one mutex-guarded vector push of the same record.
// Both make garbage: every 1024 iterations the timing pauses while it is collected.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "fresh_player.h"
#include "runtime/audio/audio_running.h"
#include "runtime/audio/media_natives.h"
#include "runtime/audio/sound_cache.h"
#include "runtime/audio/sound_channels.h"
#include "runtime/audio/voice_control.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/classes.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "swf/swf_file.h"

namespace {

using namespace orv;
using orv::abi::Value;

constexpr std::uint16_t kSymbol = 900;
constexpr int kChannels = 256;
constexpr std::int64_t kCollectEvery = 1024;

// An empty movie, so that a library is loaded; the sound itself is put in the cache by hand.
void load_empty_library() {
  static const std::vector<std::uint8_t> bytes = {'F', 'W', 'S', 10, 15, 0, 0, 0, 0x00, 0x00, 30, 1, 0, 0, 0};
  static const swf::SwfFile* file = new swf::SwfFile(*swf::read_swf(bytes));
  if (!flash::load_asset_library(*file)) std::abort();
}

// A Sound with a symbol whose PCM (1 s at 44100 Hz) is in the decoded-sound cache.
Value cached_sound(double length_ms) {
  object::AsClass* cls = flash::flash_classes().sound;
  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  flash::alloc_event_dispatcher(&kind, &payload, cls, 0);
  const Value sound = object::object_value(object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload));
  flash::DispatcherData* d = flash::dispatcher_data_of(sound);
  d->extra = object::make_host_data<audio::SoundData>(audio::SoundData{length_ms, 1, kSymbol});
  audio::decoded_sound_cache().insert(kSymbol, audio::DecodedSound{std::vector<std::uint32_t>(44100), 44100});
  return sound;
}

// The test Mixer: each voice added is one mutex-guarded push of what the Mixer would be given.
class TestMixer final : public audio::VoiceControl {
 public:
  struct Added {
    audio::VoiceSource source;
    std::uint64_t start_frame;
    std::int32_t passes;
    audio::GainMatrix gain;
  };
  std::vector<Added> voices;

  std::uint64_t add_voice(audio::VoiceSource source, std::uint64_t start_frame, std::int32_t passes,
                          audio::GainMatrix gain) override {
    std::lock_guard guard(lock_);
    voices.push_back({std::move(source), start_frame, passes, gain});
    return voices.size();
  }
  void set_voice_gain(std::uint64_t, audio::GainMatrix) override {}
  void stop_voice(std::uint64_t) override {}
  void stop_all_voices() override {
    std::lock_guard guard(lock_);
    voices.clear();
  }
  void set_master_gain(audio::GainMatrix) override {}

 private:
  std::mutex lock_;
};

struct MediaSetup {
  TestMixer voices;
  Value sound = orv::abi::kUndefined;

  MediaSetup() {
    bench::fresh_player();
    audio::install_media_hooks();
    audio::reset_media_state();
    load_empty_library();
    audio::set_voice_control(&voices);
    audio::set_audio_running();
    builtins::set_frame_clock(0);
    sound = cached_sound(5000);
    // Kept alive across the collections, as the game's own references would keep it.
    static Value* kept = nullptr;
    kept = &sound;
    memory::register_root_callback([](memory::MarkStack& stack) { memory::mark_value(stack, *kept); });
  }
  ~MediaSetup() {
    audio::reset_media_state();
    audio::set_voice_control(nullptr);
    audio::set_audio_running(false);
    builtins::clear_frame_clock();
    flash::reset_asset_library();
  }
};

void collect_garbage() {
  (void)memory::collect();
  memory::finish_sweep(true);
}

void BM_CompleteFinishedChannels(benchmark::State& state) {
  MediaSetup s;
  for (int i = 0; i < kChannels; ++i) (void)audio::sound_play(s.sound, nullptr, 0);
  builtins::set_frame_clock(1000);
  for (auto _ : state) {
    audio::complete_finished_channels();
    benchmark::ClobberMemory();
  }
  if (audio::media_state().live.size() != kChannels) state.SkipWithError("a channel ended");
}
BENCHMARK(BM_CompleteFinishedChannels);

struct PlainChannel {
  double start_time, start_offset, length, stop_position;
  std::int32_t loops;
  bool stopped;
};

void BM_CompleteFinishedChannelsReference(benchmark::State& state) {
  std::vector<PlainChannel> channels(kChannels, PlainChannel{0, 0, 5000, 0, 0, false});
  double now = 1000;
  benchmark::DoNotOptimize(now);
  for (auto _ : state) {
    bool any = false;
    for (const PlainChannel& c : channels) {
      const double span = (std::max(c.loops, 1) - 1) * c.length + std::max(c.length - c.start_offset, 0.0);
      any |= !c.stopped && now - c.start_time >= span;
    }
    benchmark::DoNotOptimize(any);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CompleteFinishedChannelsReference);

void BM_SoundPlayCached(benchmark::State& state) {
  MediaSetup s;
  const Value args[] = {orv::abi::box_number(0), orv::abi::box_int(1)};
  std::int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(audio::sound_play(s.sound, args, 2));
    if (++n % kCollectEvery == 0) {
      state.PauseTiming();
      (void)audio::sound_mixer_stop_all(orv::abi::kUndefined, nullptr, 0);
      collect_garbage();
      state.ResumeTiming();
    }
  }
  if (s.voices.voices.empty() && n % kCollectEvery != 0) state.SkipWithError("no voice was added");
}
BENCHMARK(BM_SoundPlayCached);

void BM_SoundPlayReference(benchmark::State& state) {
  MediaSetup s;
  object::AsClass* cls = flash::flash_classes().sound_channel;
  std::mutex lock;
  std::vector<TestMixer::Added> pushed;
  std::int64_t n = 0;
  for (auto _ : state) {
    object::ObjectKind kind = object::ObjectKind::kPlain;
    object::ObjectPayload payload;
    cls->payload_builder(&kind, &payload, cls, 0);
    object::AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
    {
      std::lock_guard guard(lock);
      pushed.push_back({audio::SharedSound{}, 0, 1, audio::kIdentityGain});
    }
    benchmark::DoNotOptimize(o);
    if (++n % kCollectEvery == 0) {
      state.PauseTiming();
      pushed.clear();
      collect_garbage();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_SoundPlayReference);

}  // namespace
