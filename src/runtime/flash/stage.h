#pragma once

// The Stage: the root of the display list. Its natives read and write the Player's settings and
// ignore their receiver, so every Stage instance shows the same values.

#include <cstdint>

#include "abi/value.h"
#include "runtime/object/classes.h"
#include "runtime/object/object.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;

// Allocator hook of Stage: a display node of kind 6 without a timeline.
void alloc_stage(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                 std::uint64_t argc);

NativeResult stage_get_stage_width(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_set_stage_width(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_get_stage_height(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_set_stage_height(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_get_scale_mode(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_set_scale_mode(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_get_align(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_set_align(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_get_quality(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_set_quality(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_get_display_state(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_set_display_state(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_get_frame_rate(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_set_frame_rate(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_get_color(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_set_color(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_get_focus(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult stage_set_focus(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::flash
