#pragma once

#include <cstdint>

#include "runtime/flash/display_node.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/render_context.h"

// How much of a clip a display object's subtree reaches, counted only as far as a decision
// needs it.
namespace orv::render {

// The pixels of `clip` that bounds_in_matrix(source, m, filter_scale, false) reaches (as whole
// pixels, met with the clip), or, once the box joined so far reaches `enough` pixels of the
// clip, that part. The root's own box comes first, then each child that is no clip layer boxed
// in its place and widened by its filters, in the order bounds_in_matrix joins them; as a join
// only grows, the answer has `enough` pixels exactly when the whole box's has.
PixelBounds source_area_reaching(const object::AsObject* source, const Matrix& m, double filter_scale,
                                 const PixelBounds& clip, std::uint64_t enough);

}  // namespace orv::render
