#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The PNG writer of every screenshot: 8-bit RGBA, un-premultiplied, one IDAT.
namespace orv::render {

// The whole PNG file of a width x height picture of premultiplied 0xAARRGGBB pixels, row-major
// with stride = width. A slice shorter than width x height stops the program.
std::vector<std::uint8_t> write_png(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height);

// Appends one chunk: the data's length, the four type bytes, the data and the CRC-32 of type and
// data, all numbers big-endian.
void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

}  // namespace orv::render
