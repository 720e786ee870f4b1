#pragma once

#include "runtime/render/pixel_bounds.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

// A local rectangle's pixel box under a matrix, and its meeting with a target's clip: the rule
// scroll rectangles and text-field clips share.
namespace orv::render {

// The least and greatest x and y of the corners (x0, y0)..(x1, y1) through m (corners that are
// not numbers ignored), each rounded half away from zero first when `round_first` is set; when
// all four are finite and ordered, clamped to +-1e7, minima floored and maxima ceiled; else
// (0, 0, 0, 0).
PixelBounds device_box(const Matrix& m, double x0, double y0, double x1, double y1, bool round_first);

// The meeting of the box and the target's clip; empty gives (0, 0, 0, 0).
PixelBounds meet_clip(const PixelBounds& box, const TargetView& target);

// The target with its clip set to `clip`.
inline TargetView with_clip(TargetView target, const PixelBounds& clip) {
  target.clip_x0 = clip.x0;
  target.clip_y0 = clip.y0;
  target.clip_x1 = clip.x1;
  target.clip_y1 = clip.y1;
  return target;
}

inline PixelBounds clip_of_target(const TargetView& t) { return {t.clip_x0, t.clip_y0, t.clip_x1, t.clip_y1}; }

}  // namespace orv::render
