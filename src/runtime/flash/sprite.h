#pragma once

// The Sprite constructor, which gives an object linked to a library symbol the symbol's first
// frame (and a MovieClip its timeline), and the members of Sprite that need no input delivery.

#include <cstdint>

#include "abi/value.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;

NativeResult sprite_constructor(Value receiver, const Value* argv, std::uint64_t argc);

NativeResult sprite_button_mode_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sprite_button_mode_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sprite_use_hand_cursor_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sprite_use_hand_cursor_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sprite_hit_area_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sprite_hit_area_set(Value receiver, const Value* argv, std::uint64_t argc);
// A new SoundTransform read from or stored into a Sprite; every read gives a new one.
NativeResult sprite_sound_transform_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult sprite_sound_transform_set(Value receiver, const Value* argv, std::uint64_t argc);
// The copy both use: a new SoundTransform with the class defaults and, when the value is a
// SoundTransform, its slots copied in order; never throws. The audio side installs its own;
// until then default_copy_sound_transform does exactly that.
using SoundTransformCopier = Value (*)(Value v);
void set_sound_transform_copier(SoundTransformCopier copier);
Value default_copy_sound_transform(Value v);
// Reports "Sprite.startDrag" as not implemented, once.
NativeResult sprite_start_drag(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::flash
