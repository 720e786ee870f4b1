#pragma once

#include <cstdint>

#include "runtime/render/pool.h"
#include "runtime/render/target_view.h"

// A per-row operation over a rectangle of a target, run in row bands on the render pool when
// the rectangle is large enough to pay for it.
namespace orv::render {

// row_fn(y, pointer to the target pixel (x0, y), x1 - x0).
using RectRowFn = CallbackRef<void(std::int32_t y, std::uint32_t* row, std::int32_t count)>;

// How a W x H rectangle is cut: `bands` bands of `rows_per_band` rows, the last one shorter;
// a single band means the rows run inline on the calling thread.
struct RectBandPlan {
  std::int64_t rows_per_band = 0;
  std::int64_t bands = 1;

  friend bool operator==(const RectBandPlan&, const RectBandPlan&) = default;
};

// Rectangles of fewer than 16384 pixels, and every call inside a pixel job, stay inline;
// larger ones take bands of max(1, 32768 / W) rows.
RectBandPlan plan_rect_bands(std::int64_t width, std::int64_t height, bool inside_pixel_job) noexcept;

// Calls row_fn for every row y0 .. y1 - 1 of the rectangle, in order within a band; inline
// when the plan has one band or the calling thread may run on one processor only. The
// rectangle must lie inside the target's clip; a target without pixels receives nothing.
void par_for_rect_bands(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        const TargetView& target, RectRowFn row_fn) noexcept;

}  // namespace orv::render
