#pragma once

// SoundTransform objects: ordinary objects of flash.media::SoundTransform whose first six slots
// are volume, pan, leftToLeft, leftToRight, rightToLeft and rightToRight. Their gain matrix, the
// copies every soundTransform accessor hands out and keeps, and the class's constructor.

#include <cstdint>

#include "abi/value.h"
#include "runtime/audio/mixer.h"
#include "runtime/object/object.h"

namespace orv::audio {

using abi::NativeResult;
using abi::Value;

// The slots in storage order.
inline constexpr std::uint64_t kVolumeSlot = 0;
inline constexpr std::uint64_t kPanSlot = 1;
inline constexpr std::uint64_t kLeftToLeftSlot = 2;
inline constexpr std::uint64_t kRightToRightSlot = 5;
inline constexpr std::uint64_t kSoundTransformSlots = 6;

// The four matrix slots times the volume, each product taken in double and rounded to float; an
// int slot counts by its value, any other word by its bits as a double. An object of fewer than
// six slots, or a value that is no object, gives the identity.
GainMatrix transform_matrix(const object::AsObject* transform);
GainMatrix transform_matrix(Value transform);

// A new SoundTransform with the class defaults; a SoundTransform (or subclass) argument has its
// first slots copied in order. Never throws; the flash classes must be installed.
Value copy_sound_transform(Value from);

// SoundTransform(vol = 1, panning = 0): both converted first, so a conversion that throws
// stores nothing.
NativeResult sound_transform_constructor(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::audio
