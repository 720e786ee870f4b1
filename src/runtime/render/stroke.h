#pragma once

#include <cstdint>

#include "runtime/render/raster_scratch.h"
#include "runtime/render/render_context.h"
#include "runtime/render/shape.h"
#include "runtime/render/target_view.h"

// Strokes as unions of same-oriented pieces (quadrilaterals, joins, caps, dots) in the stroke
// edge list, drawn under the non-zero rule.
namespace orv::render {

// The device width of a stroke: its width under the scales it follows (pixel_scale when it
// follows neither), at least 1 pixel.
float stroke_device_width(const StrokeStyle& style, double sx, double sy, double pixel_scale);

// Fills ctx's stroke edge list with the pieces of the stroke's subpaths near the clip rows;
// without `cull`, from every subpath (for a stroke known to lie within them).
void build_stroke(RenderContext& ctx, const StrokePath& stroke, const Matrix& m, double sx, double sy,
                  const TargetView& target, bool cull = true);

}  // namespace orv::render
