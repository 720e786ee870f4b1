#pragma once

#include <cstdint>

// The solid painter's row in the normal blend mode: each pixel with coverage k > 0 becomes
// source-over of the colour scaled by k (floor(k * 256) / 256 below 1). Pixels with k <= 0 or
// NaN are left. solid_over_full is the same with every k = 1: source-over of the colour on
// each pixel. The SSE4.1 forms give their scalar references' bits.
namespace orv::render {

void solid_over_row(std::uint32_t color, std::uint32_t* dst, std::int32_t n, const float* coverage);
void solid_over_row_scalar(std::uint32_t color, std::uint32_t* dst, std::int32_t n, const float* coverage);
// solid_over_row on `rows` rows from dst on, `stride` pixels apart, each with the same coverage.
void solid_over_rows(std::uint32_t color, std::uint32_t* dst, std::int32_t stride, std::int32_t n, const float* coverage,
                     std::int32_t rows);
void solid_over_full(std::uint32_t color, std::uint32_t* dst, std::int32_t n);
void solid_over_full_scalar(std::uint32_t color, std::uint32_t* dst, std::int32_t n);

}  // namespace orv::render
