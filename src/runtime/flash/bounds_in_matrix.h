#pragma once

// The box a subtree covers under a matrix, as the renderers and BitmapData.draw draw it: each
// child at its blended position when asked, widened by its filters at the drawing scale.

#include <cstdint>

#include "runtime/flash/display_node.h"
#include "runtime/flash/geometry.h"

namespace orv::flash {

// The box widened by the margins of the node's filters at the drawing scale `s`.
void widen_by_filters(const DisplayNode& node, double s, Bounds& box);

// Deeper than 64 levels, or under a scroll rectangle, the plain subtree box is taken. The
// object's own filters are the caller's to apply. Allocation-free once warm; never recurses.
Bounds bounds_in_matrix(const AsObject* display_object, const DisplayMatrix& m, double filter_scale, bool interpolate,
                        std::uint32_t depth = 0);

}  // namespace orv::flash
