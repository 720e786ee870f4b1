#pragma once

#include <cstdint>
#include <span>

#include "runtime/render/draw_item.h"
#include "runtime/render/pixel_bounds.h"

// The pixels a recorded draw may paint, read from its items alone: the game thread prices a
// queued draw by it without walking the subtree a second time.
namespace orv::render {

// The size of the plane a bitmap item's source index names.
struct RecordedSourceSize {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// The union of every item's box, met with `clip`: a shape's path box through its matrix grown
// by its stroke margin at `pixel_scale` and one pixel, a rectangle's corners through its
// matrix grown by one pixel, a bitmap's quad (0, 0)-(w, h) of its source through its matrix
// grown by one pixel (its recorded bounds when the index names no source). Each box is held
// to the item's recorded bounds. (0, 0, 0, 0) when nothing is left.
PixelBounds recorded_items_box(std::span<const DrawItem> items, std::span<const RecordedSourceSize> sources,
                               double pixel_scale, const PixelBounds& clip) noexcept;

}  // namespace orv::render
