#pragma once

#include <cstdint>
#include <vector>

// The source colours of one gradient fill, by column, for a gradient that gives every row the
// same positions: each column's colour is looked up once per fill, and later rows only
// composite it (or copy it, where the result does not depend on the destination). One per
// RenderContext; its storage grows, never shrinks.
namespace orv::render {

struct GradientRowCache {
  std::vector<std::uint32_t> colors;  // the colour of column base + k at k
  std::int32_t base = 0;
  std::int32_t x0 = 0, x1 = 0;  // the columns looked up so far, [x0, x1)
  bool usable = false;          // the fill's positions are the same on every row
  bool opaque = false;          // every ramp entry has alpha 255
};

}  // namespace orv::render
