#pragma once

#include "runtime/render/shape.h"

namespace orv::render::testing {

// A straight segment from (x0, y0) to (x1, y1).
inline PathSegment line_segment(double x0, double y0, double x1, double y1) {
  PathSegment s;
  s.p0 = {x0, y0};
  s.p1 = {x1, y1};
  return s;
}

}  // namespace orv::render::testing
