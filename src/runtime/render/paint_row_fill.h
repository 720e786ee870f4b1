#pragma once

#include <cstdint>

// Sets a row of pixels to one colour (the wholly covered spans of an opaque solid). The AVX2
// form stores 32 bytes at a time, the last store overlapping the ones before; the others are
// fill_pixels's. All give the pixels of fill_pixels_scalar.
namespace orv::render {

void fill_row(std::uint32_t* dst, std::int32_t n, std::uint32_t color);
// fill_row on `rows` rows from dst on, `stride` pixels apart.
void fill_rows(std::uint32_t* dst, std::int32_t stride, std::int32_t n, std::int32_t rows, std::uint32_t color);
// For n >= 8 only.
void fill_row_avx2(std::uint32_t* dst, std::int32_t n, std::uint32_t color);
void fill_rows_avx2(std::uint32_t* dst, std::int32_t stride, std::int32_t n, std::int32_t rows, std::uint32_t color);

}  // namespace orv::render
