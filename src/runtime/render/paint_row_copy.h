#pragma once

#include <cstdint>

// Copies a row of pixels (the cached source colours of a wholly covered span onto the
// destination). The vector forms store 16 or 32 bytes at a time, which on wide rows beats the
// library copy; all give the bytes of the scalar reference. Source and destination do not
// overlap.
namespace orv::render {

void copy_pixels(std::uint32_t* dst, const std::uint32_t* src, std::int32_t n);
void copy_pixels_scalar(std::uint32_t* dst, const std::uint32_t* src, std::int32_t n);
void copy_pixels_sse2(std::uint32_t* dst, const std::uint32_t* src, std::int32_t n);
void copy_pixels_avx2(std::uint32_t* dst, const std::uint32_t* src, std::int32_t n);

}  // namespace orv::render
