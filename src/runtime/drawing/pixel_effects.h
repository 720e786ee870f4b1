#pragma once

// The BitmapData natives that compute pixels one at a time on the game's thread: paletteMap,
// threshold and merge from a source rectangle, noise over the whole bitmap, and hitTest.
// perlinNoise is in perlin.h.

#include <cstdint>
#include <string_view>

#include "abi/value.h"

namespace orv::drawing {

// The six comparisons of threshold; false for any other operation text.
enum class ThresholdOp : std::uint8_t { kLess, kLessEqual, kGreater, kGreaterEqual, kEqual, kNotEqual };
bool parse_threshold_op(std::string_view text, ThresholdOp& out) noexcept;
bool threshold_test(ThresholdOp op, std::uint32_t a, std::uint32_t b) noexcept;

#define ORV_PIXEL_EFFECT_NATIVE(name) \
  abi::NativeResult name(abi::Value receiver, const abi::Value* argv, std::uint64_t argc)
ORV_PIXEL_EFFECT_NATIVE(bitmap_data_palette_map);
ORV_PIXEL_EFFECT_NATIVE(bitmap_data_threshold);
ORV_PIXEL_EFFECT_NATIVE(bitmap_data_merge);
ORV_PIXEL_EFFECT_NATIVE(bitmap_data_noise);
ORV_PIXEL_EFFECT_NATIVE(bitmap_data_hit_test);
#undef ORV_PIXEL_EFFECT_NATIVE

}  // namespace orv::drawing
