#include "runtime/render/source_area.h"

#include <algorithm>
#include <optional>

#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/tick_interpolation.h"
#include "runtime/render/device_rect.h"

namespace orv::render {
namespace {

PixelBounds area_in_clip(const flash::Bounds& k, const PixelBounds& clip) {
  if (k.empty()) return {};
  const PixelBounds p = rect_to_pixel_bounds(k.min_x, k.min_y, k.max_x, k.max_y);
  const PixelBounds r{std::max(p.x0, clip.x0), std::max(p.y0, clip.y0), std::min(p.x1, clip.x1),
                      std::min(p.y1, clip.y1)};
  return r.empty() ? PixelBounds{} : r;
}

std::uint64_t pixels_of(const PixelBounds& r) {
  if (r.empty()) return 0;
  return std::uint64_t(std::int64_t{r.x1} - r.x0) * std::uint64_t(std::int64_t{r.y1} - r.y0);
}

}  // namespace

PixelBounds source_area_reaching(const object::AsObject* source, const Matrix& m, double filter_scale,
                                 const PixelBounds& clip, std::uint64_t enough) {
  const flash::DisplayNode& node = flash::display_node_of(source);
  // A scroll rectangle gives the subtree's box in one step.
  if (node.scroll_rect) return area_in_clip(flash::bounds_in_matrix(source, m, filter_scale, false), clip);
  flash::Bounds k = flash::transform_rect_bounds(m, flash::own_bounds(source));
  if (pixels_of(area_in_clip(k, clip)) >= enough) return area_in_clip(k, clip);
  const auto margins = flash::display_content_probes().filter_margins;
  for (const object::AsObject* child : node.children) {
    const flash::DisplayNode& cn = flash::display_node_of(child);
    if (cn.clip_depth != 0) continue;
    flash::Bounds box =
        flash::bounds_in_matrix(child, flash::matrix_concat(m, flash::interpolated_matrix(cn, false)), filter_scale, false, 1);
    if (box.empty()) continue;
    if (margins != nullptr) {
      for (const abi::Value f : cn.filters) {
        const std::optional<flash::FilterMargins> g = margins(f, filter_scale);
        if (!g) continue;
        box.min_x -= g->left;
        box.min_y -= g->top;
        box.max_x += g->right;
        box.max_y += g->bottom;
      }
    }
    if (box.empty()) continue;
    k.unite(box);
    const PixelBounds r = area_in_clip(k, clip);
    if (pixels_of(r) >= enough) return r;
  }
  return area_in_clip(k, clip);
}

}  // namespace orv::render
