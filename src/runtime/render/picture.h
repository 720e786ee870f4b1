#pragma once

#include <cstdint>
#include <vector>

#include "runtime/render/fresh_allocator.h"

namespace orv::render {

// A picture's pixels, row by row. Sizing one leaves the new pixels unwritten (no clearing pass):
// whoever sizes it writes every pixel, or gives the value to write.
using Picture = std::vector<std::uint32_t, FreshAllocator<std::uint32_t>>;

}  // namespace orv::render
