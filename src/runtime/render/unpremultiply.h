#pragma once

#include <array>
#include <cstdint>

// The one table that turns premultiplied channels back into straight ones, shared by every
// un-premultiplying path (colour transforms, the colour matrix, PNG writing).
namespace orv::render {

extern const std::array<std::uint32_t, 256> unpremultiply_table;

// Straight value of premultiplied channel c at alpha a; a pixel of alpha 255 is used as it is.
inline std::uint32_t unpremultiply_channel(std::uint32_t c, std::uint32_t a) noexcept {
  if (a == 255) return c;
  const std::uint32_t v = (c * unpremultiply_table[a] + 0x8000u) >> 16;
  return v > 255 ? 255 : v;
}

}  // namespace orv::render
