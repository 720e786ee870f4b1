#pragma once

// BitmapData.getColorBoundsRect: the box of the pixels that match (or do not match) a colour
// under a mask, found with a whole-row scan that has a scalar and an AVX2 form.

#include <cstdint>

#include "abi/value.h"

namespace orv::drawing {

// The colour test: c is the pixel un-premultiplied (the raw pixel when the mask has no colour
// bits, `alpha_only`); the pixel matches when ((c & mask) == colour) equals find.
struct ColorTest {
  std::uint32_t mask = 0, colour = 0;
  bool find = true;
  bool alpha_only = false;
};
ColorTest make_color_test(std::uint32_t mask, std::uint32_t colour, bool find) noexcept;
bool pixel_matches(std::uint32_t p, const ColorTest& t) noexcept;

// Whether any of n pixels passes the test: the scalar reference, the AVX2 form (blocks of 256
// pixels; identical answers; only on a processor with AVX2), and the one this run uses.
bool any_pixel_matches_scalar(const std::uint32_t* p, std::uint64_t n, const ColorTest& t) noexcept;
bool any_pixel_matches_avx2(const std::uint32_t* p, std::uint64_t n, const ColorTest& t) noexcept;
bool any_pixel_matches(const std::uint32_t* p, std::uint64_t n, const ColorTest& t) noexcept;
// Whether this processor has AVX2 and SWDM_NO_AVX2 is off.
bool color_scan_uses_avx2() noexcept;

abi::NativeResult bitmap_data_get_color_bounds_rect(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::drawing
