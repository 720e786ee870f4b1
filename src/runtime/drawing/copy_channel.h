#pragma once

// BitmapData.copyChannel: one channel of a source rectangle into one channel of the receiver.

#include <cstdint>

#include "abi/value.h"

namespace orv::drawing {

// The bit shift of a channel number (1 red, 2 green, 4 blue, 8 alpha); -1 for any other.
std::int32_t channel_shift(std::int32_t channel) noexcept;

abi::NativeResult bitmap_data_copy_channel(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::drawing
