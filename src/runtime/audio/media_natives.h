#pragma once

// The natives of flash.media's Sound, SoundChannel and SoundMixer (SoundTransform's constructor
// is in sound_transform.h). A Sound linked to an MP3 symbol plays as a Mixer voice, short sounds
// from the decoded-sound cache and long ones streamed; its SoundChannel keeps its own timing on
// the player clock. Game thread only.

#include <cstdint>

#include "abi/value.h"

namespace orv::audio {

using abi::NativeResult;
using abi::Value;

NativeResult sound_constructor(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sound_play(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sound_length_get(Value receiver, const Value* argv, std::uint64_t argc);
// Also bytesTotal.
NativeResult sound_bytes_loaded_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sound_load(Value receiver, const Value* argv, std::uint64_t argc);

NativeResult sound_channel_position_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sound_channel_sound_transform_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sound_channel_sound_transform_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sound_channel_stop(Value receiver, const Value* argv, std::uint64_t argc);

NativeResult sound_mixer_sound_transform_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sound_mixer_sound_transform_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sound_mixer_stop_all(Value receiver, const Value* argv, std::uint64_t argc);

// Fills the flash classes' SoundTransform and Sound constructors and root marker, and the frame
// step's sound upkeep.
void install_media_hooks();

}  // namespace orv::audio
