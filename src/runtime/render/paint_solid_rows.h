#pragma once

#include <cstdint>

// The solid painter's row in the normal blend mode: each pixel with coverage k > 0 becomes
// source-over of the colour scaled by k (floor(k * 256) / 256 below 1). Pixels with k <= 0 or
// NaN are left. The SSE4.1 form gives the scalar reference's bits.
namespace orv::render {

void solid_over_row(std::uint32_t color, std::uint32_t* dst, std::int32_t n, const float* coverage);
void solid_over_row_scalar(std::uint32_t color, std::uint32_t* dst, std::int32_t n, const float* coverage);

}  // namespace orv::render
