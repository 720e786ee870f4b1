#pragma once

#include "runtime/render/color_transform.h"
#include "runtime/render/paint.h"
#include "runtime/render/shape.h"

// The ramps of the gradients drawn lately, kept per thread: a gradient drawn again under the
// same colour transform (every frame, as a rule) has its 256 entries copied, not worked out.
namespace orv::render {

// Writes gradient_ramp(gradient, ct) to `out`, from this thread's cache when it holds the ramp
// of the same stops, interpolation and transform.
void cached_gradient_ramp(const GradientPaint& gradient, const RenderColorTransform& ct, GradientRamp& out);

}  // namespace orv::render
