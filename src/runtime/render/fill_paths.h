#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runtime/render/color_transform.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/render_context.h"
#include "runtime/render/shape.h"
#include "runtime/render/target_view.h"

// The leaf entry points of vector drawing: a whole RenderShape, or a rectangle (alone or as a
// frame), under an object matrix and a colour transform.
namespace orv::render {

// Draws, records or collects the shape's paths in order. A shape whose widened device bounds
// miss the clip returns before anything is timed. The override colour replaces every paint
// when the flag is set. This form takes a long-lived cached shape, which a recording points to.
void fill_paths(RenderContext& ctx, const RenderShape& shape, const Matrix& m, const RenderColorTransform& ct,
                std::int32_t override_set, std::uint32_t override_color, const TargetView& target);
// A shared shape; a recording takes one count of it.
void fill_paths(RenderContext& ctx, const std::shared_ptr<const RenderShape>& shape, const Matrix& m,
                const RenderColorTransform& ct, std::int32_t override_set, std::uint32_t override_color,
                const TargetView& target);

// The pixels a shape drawn under m may touch at `pixel_scale` target pixels per stage unit: the
// box fill_paths culls it by, also what it adds to a context's leaf box.
PixelBounds shape_cull_box(const RenderShape& shape, const Matrix& m, double pixel_scale);

// The pixels fill_rect may touch for the rectangle (and the inner one) under m: the mapped
// corners' box grown by 2. Absent when a corner is not finite.
std::optional<PixelBounds> rect_cull_box(const RectGeometry& rect, const RectGeometry* inner, const Matrix& m);

// The rectangle, less the inner one when given (even-odd), in the straight colour.
void fill_rect(RenderContext& ctx, const RectGeometry& rect, const RectGeometry* inner, std::uint32_t color,
               const Matrix& m, const RenderColorTransform& ct, const TargetView& target);

}  // namespace orv::render
