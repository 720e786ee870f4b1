#pragma once

#include <cstdint>
#include <span>

namespace orv::render {

// Multiplies each content pixel by the alpha of the mask pixel beside it, over the shorter of
// the two rows: alpha 0 clears, 255 keeps, any other a scales every channel by
// (a + (a >> 7)) / 256, truncated.
void apply_mask_alpha(std::span<std::uint32_t> content, std::span<const std::uint32_t> mask) noexcept;

}  // namespace orv::render
