#pragma once

// The native data of Sound and SoundChannel objects (kept in their DispatcherData's further
// payload), the process's live channels, and their ends: a channel's position and its end follow
// the player clock, never the Mixer, so runs with and without audio output time alike.
// Everything here runs on the game thread.

#include <cstdint>
#include <vector>

#include "abi/value.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/host_data.h"
#include "runtime/object/object.h"

namespace orv::audio {

using abi::Value;
using object::AsObject;

struct SoundData {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e61756469ull, 0x6f2e536f756e6401ull};

  double length_ms = 0;
  std::uint16_t has_symbol = 0;
  std::uint16_t symbol = 0;
};

struct SoundChannelData {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e61756469ull, 0x6f2e4368616e6e01ull};

  double start_time = 0;    // the clock when play made the channel, ms
  double start_offset = 0;  // ms into the sound where playing began
  double length = 0;        // the Sound's length, ms
  Value transform = abi::kNull;
  double stop_position = 0;
  std::uint64_t voice_id = 0;  // 0: no voice
  std::int32_t loops = 0;      // as play converted it, not raised to 1
  bool stopped = false;

  void trace(memory::MarkStack& stack) const { memory::mark_value(stack, transform); }
};

// How long a channel plays: every pass after the first counts a whole length, the first one
// what follows the start offset.
double channel_span(const SoundChannelData& c);
// The stop position once stopped; else the time played, at most the span, past the start offset
// and wrapped into the sound's length.
double channel_position(const SoundChannelData& c, double now);
// Whether a channel that is not stopped has played its span by NOW.
inline bool channel_ended(const SoundChannelData& c, double now) {
  return !c.stopped && now - c.start_time >= channel_span(c);
}

// The data of a Sound or SoundChannel object, null when it holds none.
SoundData* sound_data_of(Value v);
SoundChannelData* sound_channel_data_of(Value v);
// The data of a channel made by play; otherwise the dispatcher coercion's error, or TypeError
// "Error #1034: not a SoundChannel.", is raised and the result is null.
SoundChannelData* expect_sound_channel(Value v);

struct LiveChannel {
  AsObject* channel;
  SoundChannelData* data;  // owned by the channel's DispatcherData, which never replaces it
};

// The game thread's sound state.
struct MediaState {
  std::vector<LiveChannel> live;  // in creation order
  Value mixer_transform = abi::kNull;
  // The ended channels whose completion is being dispatched.
  std::vector<LiveChannel> completing;
};

MediaState& media_state();
// Forgets the channels and the SoundMixer transform (a fresh runtime).
void reset_media_state();

void add_live_channel(AsObject* channel, SoundChannelData* data);
// Every entry of CHANNEL.
void remove_live_channel(const AsObject* channel);

// The frame step's upkeep: the ended channels leave the live list, then each is finished in
// order (stopped at its length) and gets "soundComplete" when it listens for it. A listener that
// throws is reported and the next channel follows; channels made meanwhile wait for the next frame.
void complete_finished_channels();

// The Collector's root marker: the live channels, those being completed and the SoundMixer
// transform.
void sound_channel_roots(memory::MarkStack& stack);

}  // namespace orv::audio
