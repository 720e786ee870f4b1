#pragma once

// Geometry of display objects: keeping a node's matrix and its derived form in step, the
// concatenated matrix to the stage, and the boxes of an object's content and subtree in its
// own, its parent's, the stage's or another object's space. Game thread only.

#include <array>

#include "abi/value.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/geometry.h"

namespace orv::flash {

// Stores the matrix and derives scales and axis angles from it (matrix_by_script untouched).
void set_display_matrix(DisplayNode& node, const DisplayMatrix& m);
// set_display_matrix on the object's node, then matrix_by_script := true.
void set_matrix_of(AsObject* display_object, const DisplayMatrix& m);
// a, b, c, d anew from the derived form; tx and ty stay.
void rebuild_matrix(DisplayNode& node);
DerivedTransform derived_form(const DisplayNode& node);

// The object's matrix inside each ancestor's in turn, up to the top of its parent chain.
DisplayMatrix concatenated_matrix(const AsObject* display_object);
// A stage point in the object's own space (a singular chain only removes the translation).
std::array<double, 2> stage_to_local(const AsObject* display_object, double x, double y);

// The object's own content in its own space.
Bounds own_bounds(const AsObject* display_object);
// The object and its descendants (clip layers left out) in its own space; a scroll rectangle
// gives (0, 0, width, height). Iterative, so deep trees cannot exhaust the stack.
Bounds bounds_with_children(const AsObject* display_object);
// bounds_with_children through the object's matrix.
Bounds bounds_in_parent(const AsObject* display_object);
// In the target's space when it is a display object, else in stage space.
Bounds bounds_in_space(const AsObject* display_object, abi::Value target);

}  // namespace orv::flash
