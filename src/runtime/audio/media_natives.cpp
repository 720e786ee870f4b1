/*
 * Connects script sound objects to mixer voices. The constructor resolves the symbol linked to the
 * object's class and stores it with its length in the dispatcher's extra data; play reads that,
 * starts a voice if it can, and returns a channel object whose own extra data holds the voice id,
 * the clock time of the start and the transform. The channel natives work from that data, where
 * voice id 0 means there is no voice to control. The live channel list and the mixer transform are
 * shared through media_state().
 */
#include "runtime/audio/media_natives.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/console.h"
#include "runtime/audio/audio_running.h"
#include "runtime/audio/library_sound.h"
#include "runtime/audio/sound_cache.h"
#include "runtime/audio/sound_channels.h"
#include "runtime/audio/sound_transform.h"
#include "runtime/audio/voice_control.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/events.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/unimplemented.h"
#include "runtime/startup/switches.h"

namespace orv::audio {

namespace {

using object::AsClass;
using object::native_threw;
using object::native_value;

NativeResult undefined() { return native_value(abi::kUndefined); }

bool tracing() { return startup::switches::present(startup::Switch::TraceSound); }

std::string gain_text(const GainMatrix& m) {
  char text[96];
  // Four floats printed with %g take at most 12 characters each, so with the spaces and the
  // terminator 52 bytes are enough.
  std::snprintf(text, sizeof text, "%g %g %g %g", static_cast<double>(m[0]), static_cast<double>(m[1]),
                static_cast<double>(m[2]), static_cast<double>(m[3]));
  return text;
}

// NaN and negatives give 0.
double non_negative(double x) { return x > 0 ? x : 0; }

// Truncated; NaN and negatives give 0, values past the range the largest frame.
std::uint64_t frames_of(double x) {
  // Written as a negation because NaN fails every comparison and so returns here as well.
  if (!(x > 0)) return 0;
  // The bound is 2^64. Converting a double that large to a 64-bit integer is undefined, so it has
  // to be caught before the cast.
  if (x >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(x);
}

// The symbol linked to the object's class or the nearest class of the game's code above it.
std::optional<std::uint16_t> linked_symbol(const object::AsObject* o) {
  if (!flash::asset_library_loaded()) return std::nullopt;
  const flash::AssetLibrary& library = flash::asset_library();
  for (const AsClass* cls = o->cls; cls != nullptr; cls = cls->superclass) {
    // Classes without a class index are passed over, but the walk goes on to their superclasses,
    // so a subclass with no symbol of its own takes the nearest linked ancestor's.
    if (!cls->has_class_index) continue;
    if (const std::optional<std::uint16_t> id = library.symbol_id_for_class(cls->qualified_name)) return id;
  }
  return std::nullopt;
}

const swf::SoundDefinition* sound_definition(std::uint16_t id) {
  return flash::asset_library_loaded() ? flash::asset_library().sound(id) : nullptr;
}

// The voice of a play call, 0 when none can be made.
std::uint64_t start_voice(std::uint16_t symbol, double start_time, std::int32_t loops, const GainMatrix& gain) {
  if (!flash::asset_library_loaded()) return 0;
  const flash::AssetLibrary& library = flash::asset_library();
  const swf::SoundDefinition* definition = library.sound(symbol);
  std::optional<VoiceSource> source;
  double rate = 0;
  // The length decides the route: a long sound streams from its MP3 bytes, anything else comes
  // decoded from the cache. A long sound in another format gets no source and ends as voice 0.
  if (definition != nullptr && is_long_sound(*definition)) {
    if (std::optional<Mp3Source> mp3 = library_sound(library, symbol)) {
      source.emplace(*mp3);
      rate = 44100;
    }
  } else if (SharedSound shared = decoded_sound(library, symbol)) {
    rate = shared->sample_rate;
    source.emplace(std::move(shared));
  }
  if (!source) return 0;
  // Milliseconds to source frames: 500 ms at 22050 Hz starts at frame 11025. NaN or a negative
  // start begins at frame 0.
  const std::uint64_t start_frame = frames_of(non_negative(start_time) / 1000 * rate);
  // A loop count of 0 or less still plays the sound once.
  return voice_control().add_voice(std::move(*source), start_frame, std::max(loops, 1), gain);
}

struct NewChannel {
  object::AsObject* object;
  flash::DispatcherData* dispatcher;
};

NewChannel new_channel_object() {
  AsClass* cls = flash::flash_classes().sound_channel;
  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  flash::alloc_event_dispatcher(&kind, &payload, cls, 0);
  // The allocation above has put the dispatcher into the payload; the pointer is kept so that
  // sound_play can attach the channel's data once the object exists.
  flash::DispatcherData* d = static_cast<flash::DispatcherData*>(payload.host.payload);
  return {object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload), d};
}

}  // namespace

NativeResult sound_constructor(Value receiver, const Value*, std::uint64_t) {
  if (!abi::is_object(receiver)) {
    (void)object::raise(object::ErrorText::kNullReference);
    return native_threw();
  }
  SoundData sound;
  if (const std::optional<std::uint16_t> symbol = linked_symbol(object::as_object(receiver))) {
    sound.has_symbol = 1;
    sound.symbol = *symbol;
    if (const swf::SoundDefinition* definition = sound_definition(*symbol)) {
      // Length in milliseconds: 22050 samples at 44100 Hz give 500. The floor of 1 keeps a
      // declared rate of 0 from dividing by zero.
      sound.length_ms = static_cast<double>(definition->sample_count) /
                        std::max(static_cast<double>(definition->sample_rate), 1.0) * 1000;
    }
  }
  flash::DispatcherData* d = flash::as_event_dispatcher(receiver);
  if (d == nullptr) return native_threw();
  // Data left by an earlier constructor run on the same object is released before the slot is
  // overwritten.
  object::destroy_host_data(d->extra);
  d->extra = object::make_host_data<SoundData>(sound);
  return undefined();
}

NativeResult sound_play(Value receiver, const Value* argv, std::uint64_t argc) {
  const flash::DispatcherData* d = flash::as_event_dispatcher(receiver);
  if (d == nullptr) return native_threw();
  const SoundData* found = d->extra.get<SoundData>();
  // Copied by value, so the steps below do not depend on the host data staying in place; an object
  // without sound data plays as a default SoundData.
  const SoundData sound = found != nullptr ? *found : SoundData{};

  double start_time = 0;
  if (argc > 0) {
    // Arguments are converted in order and before anything is created, so a conversion that throws
    // leaves neither a channel nor a voice behind.
    const object::Result<double> s = object::to_number(argv[0]);
    if (!s) return native_threw();
    start_time = *s;
  }
  std::int32_t loops = 0;
  if (argc > 1) {
    const object::Result<std::int32_t> l = object::to_int32(argv[1]);
    if (!l) return native_threw();
    loops = *l;
  }
  // Without a transform the channel's own is the default one, kept as null: every reader copies it
  // (null copies as the defaults) and its matrix is the identity, so no object is needed yet.
  const Value transform = argc >= 3 && !abi::is_nullish(argv[2]) ? copy_sound_transform(argv[2]) : abi::kNull;
  const NewChannel channel = new_channel_object();
  const GainMatrix gain = transform_matrix(transform);

  std::uint64_t voice = 0;
  // When the output is not running or the sound has no symbol, the voice stays 0, yet the caller
  // still gets a channel with its start time and length.
  if (sound.has_symbol != 0 && audio_running()) voice = start_voice(sound.symbol, start_time, loops, gain);

  if (tracing()) {
    const std::string symbol = sound.has_symbol != 0 ? "#" + std::to_string(sound.symbol) : "none";
    platform::write_stderr("[sound] play " + symbol + " (" + object::number_to_string(sound.length_ms) + " ms) from " +
                           object::number_to_string(start_time) + " ms, " + std::to_string(loops) + " loops, gain " +
                           gain_text(gain) + " -> voice " + std::to_string(voice) + "\n");
  }

  SoundChannelData data;
  data.start_time = flash::player_clock_ms();
  // Limited to the sound's length: starting at 5000 ms in a 2000 ms sound records 2000, and
  // starting at -100 records 0.
  data.start_offset = std::min(std::max(sound.length_ms, 0.0), non_negative(start_time));
  data.length = sound.length_ms;
  data.transform = transform;
  data.voice_id = voice;
  data.loops = loops;
  channel.dispatcher->extra = object::make_host_data<SoundChannelData>(data);
  // The live list receives a raw pointer to the payload, so the data must be attached first and
  // has to be removed from the list before it goes away.
  add_live_channel(channel.object, static_cast<SoundChannelData*>(channel.dispatcher->extra.payload));
  return native_value(object::object_value(channel.object));
}

NativeResult sound_length_get(Value receiver, const Value*, std::uint64_t) {
  const flash::DispatcherData* d = flash::as_event_dispatcher(receiver);
  if (d == nullptr) return native_threw();
  const SoundData* sound = d->extra.get<SoundData>();
  return native_value(abi::box_number(sound != nullptr ? sound->length_ms : 0.0));
}

// Gives 1 for a sound with a symbol and 0 otherwise, not a real byte count. As both loaded and
// total use it, a linked sound reads as completely loaded.
NativeResult sound_bytes_loaded_get(Value receiver, const Value*, std::uint64_t) {
  const flash::DispatcherData* d = flash::as_event_dispatcher(receiver);
  if (d == nullptr) return native_threw();
  const SoundData* sound = d->extra.get<SoundData>();
  return native_value(abi::box_int(sound != nullptr && sound->has_symbol != 0 ? 1 : 0));
}

// Only notes the call and returns undefined; the arguments are not looked at and nothing is
// thrown.
NativeResult sound_load(Value, const Value*, std::uint64_t) {
  object::note_not_implemented("Sound.load (streaming)");
  return undefined();
}

NativeResult sound_channel_position_get(Value receiver, const Value*, std::uint64_t) {
  const SoundChannelData* c = expect_sound_channel(receiver);
  if (c == nullptr) return native_threw();
  // Worked out from the channel's data and the player clock, without asking the mixer, so it also
  // works for a channel whose voice is 0.
  return native_value(abi::box_number(channel_position(*c, flash::player_clock_ms())));
}

NativeResult sound_channel_sound_transform_get(Value receiver, const Value*, std::uint64_t) {
  const SoundChannelData* c = expect_sound_channel(receiver);
  if (c == nullptr) return native_threw();
  // The script gets a copy: changing its fields has no effect on the channel until it is assigned
  // back.
  return native_value(copy_sound_transform(c->transform));
}

NativeResult sound_channel_sound_transform_set(Value receiver, const Value* argv, std::uint64_t argc) {
  SoundChannelData* c = expect_sound_channel(receiver);
  if (c == nullptr) return native_threw();
  c->transform = copy_sound_transform(argc > 0 ? argv[0] : abi::kUndefined);
  const GainMatrix gain = transform_matrix(c->transform);
  // With no voice the new transform is still stored, and the getter returns it.
  if (c->voice_id != 0) voice_control().set_voice_gain(c->voice_id, gain);
  if (tracing()) platform::write_stderr("[sound] voice " + std::to_string(c->voice_id) + " gain " + gain_text(gain) + "\n");
  return undefined();
}

NativeResult sound_channel_stop(Value receiver, const Value*, std::uint64_t) {
  SoundChannelData* c = expect_sound_channel(receiver);
  if (c == nullptr) return native_threw();
  if (!c->stopped) {
    // Taken before the channel is marked stopped, and only the first time, so a second stop keeps
    // the original position.
    c->stop_position = channel_position(*c, flash::player_clock_ms());
    c->stopped = true;
  }
  // Clearing the id along with the stop means that later stops and transform changes on this
  // channel reach no voice.
  if (const std::uint64_t voice = std::exchange(c->voice_id, 0); voice != 0) voice_control().stop_voice(voice);
  remove_live_channel(object::as_object(receiver));
  return undefined();
}

NativeResult sound_mixer_sound_transform_get(Value, const Value*, std::uint64_t) {
  return native_value(copy_sound_transform(media_state().mixer_transform));
}

NativeResult sound_mixer_sound_transform_set(Value, const Value* argv, std::uint64_t argc) {
  MediaState& s = media_state();
  // A missing argument is passed on as undefined. The copy is stored for the getter, while the
  // mixer receives only the matrix made from it.
  s.mixer_transform = copy_sound_transform(argc > 0 ? argv[0] : abi::kUndefined);
  const GainMatrix gain = transform_matrix(s.mixer_transform);
  voice_control().set_master_gain(gain);
  if (tracing()) platform::write_stderr("[sound] master gain " + gain_text(gain) + "\n");
  return undefined();
}

NativeResult sound_mixer_stop_all(Value, const Value*, std::uint64_t) {
  voice_control().stop_all_voices();
  std::vector<LiveChannel> taken;
  // Swapping empties the shared list in one step, and the loop then walks a local one.
  taken.swap(media_state().live);
  // One clock reading serves the whole loop, so the channels are stopped at the same moment.
  const double now = flash::player_clock_ms();
  for (const LiveChannel& c : taken) {
    if (c.data == nullptr) continue;
    // A channel that had already stopped keeps the position recorded then.
    if (!c.data->stopped) c.data->stop_position = channel_position(*c.data, now);
    c.data->stopped = true;
  }
  return undefined();
}

// Only stores function pointers, so calling it again has no further effect.
void install_media_hooks() {
  flash::FlashHooks& h = flash::flash_hooks();
  h.sound_transform_constructor = &sound_transform_constructor;
  h.sound_constructor = &sound_constructor;
  h.sound_channel_roots = &sound_channel_roots;
  flash::frame_hooks().complete_sounds = &complete_finished_channels;
}

}  // namespace orv::audio
