#pragma once

#include <cstdint>

#include "runtime/render/color_transform.h"
#include "runtime/render/render_context.h"
#include "runtime/render/shape.h"
#include "runtime/render/target_view.h"

// The leaf entry points of vector drawing: a whole RenderShape, or a rectangle (alone or as a
// frame), under an object matrix and a colour transform.
namespace orv::render {

struct RectGeometry {
  double x = 0, y = 0, w = 0, h = 0;
};

// Draws the shape's paths in order. A shape whose widened device bounds miss the clip returns
// before anything is timed. The override colour replaces every paint when the flag is set.
void fill_paths(RenderContext& ctx, const RenderShape& shape, const Matrix& m, const RenderColorTransform& ct,
                std::int32_t override_set, std::uint32_t override_color, const TargetView& target);

// The rectangle, less the inner one when given (even-odd), in the straight colour.
void fill_rect(RenderContext& ctx, const RectGeometry& rect, const RectGeometry* inner, std::uint32_t color,
               const Matrix& m, const RenderColorTransform& ct, const TargetView& target);

}  // namespace orv::render
