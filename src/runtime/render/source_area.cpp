/*
 * Joins the root's own box with its children's one by one and measures the joined box against the
 * clip after each join. It returns as soon as `enough` pixels are reached, so a large object early
 * in the list spares the rest of the walk. A node with a scroll rectangle skips the joining.
 */
#include "runtime/render/source_area.h"

#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/tick_interpolation.h"
#include "runtime/render/device_rect.h"

namespace orv::render {
namespace {

PixelBounds area_in_clip(const flash::Bounds& k, const PixelBounds& clip) {
  if (k.empty()) return {};
  return meet(rect_to_pixel_bounds(k.min_x, k.min_y, k.max_x, k.max_y), clip);
}

}  // namespace

PixelBounds source_area_reaching(const object::AsObject* source, const Matrix& m, double filter_scale,
                                 const PixelBounds& clip, std::uint64_t enough) {
  const flash::DisplayNode& node = flash::display_node_of(source);
  // A scroll rectangle gives the subtree's box in one step.
  if (node.scroll_rect) return area_in_clip(flash::bounds_in_matrix(source, m, filter_scale, false), clip);
  flash::Bounds k = flash::transform_rect_bounds(m, flash::own_bounds(source));
  // With `enough` at 0 this always returns, since no area is below it.
  if (const PixelBounds r = area_in_clip(k, clip); area_of(r) >= enough) return r;
  for (const object::AsObject* child : node.children) {
    const flash::DisplayNode& cn = flash::display_node_of(child);
    if (cn.clip_depth != 0) continue;
    flash::Bounds box =
        flash::bounds_in_matrix(child, flash::matrix_concat(m, flash::interpolated_matrix(cn, false)), filter_scale, false, 1);
    // Tested before the filters widen the box and again after, so an empty box is never joined.
    if (box.empty()) continue;
    flash::widen_by_filters(cn, filter_scale, box);
    if (box.empty()) continue;
    k.unite(box);
    const PixelBounds r = area_in_clip(k, clip);
    if (area_of(r) >= enough) return r;
  }
  return area_in_clip(k, clip);
}

}  // namespace orv::render
