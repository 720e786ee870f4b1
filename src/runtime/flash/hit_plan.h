#pragma once

// The pointer hit test over a flattened copy of the display tree. The tree walk of hit_test.cpp
// follows three pointers to reach each node and composes and inverts a matrix at every level;
// the plan keeps, in the order the walk tries them, every object that can be hit with the
// inverse of its concatenated matrix, how its own content is tested, its mouse flags and the
// end of its subtree, and is built again only when display_revision() moved. Content that
// other subsystems own (bitmap sizes, shapes, drawings, text fields) is still asked of them at
// every test. Game thread only.

#include <cstdint>

#include "runtime/flash/display_node.h"
#include "runtime/flash/hit_test.h"

namespace orv::flash {

// Whether this thread's plan of (object, level) is current, building it when the same request
// comes a second time at one display revision: building costs more than one walk, so a tree
// that changes before every test keeps being walked.
bool hit_plan_ready(const AsObject* display_object, std::uint32_t level);
// hit_test_point_walk's answer for a finite point, from the plan hit_plan_ready made current.
HitResult planned_hit_test_point(AsObject* display_object, double x, double y);

}  // namespace orv::flash
