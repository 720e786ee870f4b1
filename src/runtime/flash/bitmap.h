#pragma once

// The Bitmap constructor and its three members: the node's BitmapData, smoothing and pixel
// snapping. Display objects of other kinds read the defaults and ignore writes.

#include <cstdint>

#include "abi/value.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;

NativeResult bitmap_constructor(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult bitmap_bitmap_data_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult bitmap_bitmap_data_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult bitmap_smoothing_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult bitmap_smoothing_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult bitmap_pixel_snapping_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult bitmap_pixel_snapping_set(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::flash
