#pragma once

#include <cstdint>
#include <vector>

#include "runtime/drawing/render_filter.h"
#include "runtime/flash/display_node.h"
#include "runtime/object/object.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

// The display-list walk: a display object and everything under it drawn into a target, with
// layers for blend modes, group alpha, masks and filters, clip layers for timeline masks, and
// the draw path that lets a band skip to a resume point and copy a snapshot on the way.
namespace orv::render {

// The walk draws nothing deeper than this many levels below its root.
inline constexpr std::uint32_t kMaxWalkDepth = 256;
// A layer or mask plane of more pixels than this is not drawn.
inline constexpr std::int64_t kMaxLayerPixels = 67108864;

// Draws `object` under `matrix` and `color` into `target`; `as_root` uses the given placement
// instead of the object's own, and ignores the object's visibility and mask role.
void render_display_object(RenderContext& context, object::AsObject* object, const Matrix& matrix,
                           const flash::DisplayColorTransform& color, const TargetView& target, bool as_root);

// The object's own content, then its children in order, clip layers consuming their siblings.
void render_children(RenderContext& context, object::AsObject* object, const Matrix& matrix,
                     const flash::DisplayColorTransform& color, const TargetView& target);

// A zero-filled plane of r's size holding the coverage of `object` drawn as a mask under m, its
// pixels placed at r less `origin`.
std::vector<std::uint32_t> render_mask_plane(RenderContext& context, object::AsObject* object, const Matrix& m,
                                             const PixelBounds& r, std::int32_t origin_x, std::int32_t origin_y);

// Where an object draws nothing: takes a snapshot planned inside it and turns drawing on when the
// resume point lay inside it.
void note_skipped_object(RenderContext& context, const TargetView& target);

// How far a layer grows beyond its content's box for its filters (margins), and how far beyond
// a band's clip the filters read (reach), in whole pixels.
struct LayerMargins {
  std::int64_t before_x = 0, before_y = 0, after_x = 0, after_y = 0;
  std::int64_t reach_before_x = 0, reach_before_y = 0, reach_after_x = 0, reach_after_y = 0;
};
LayerMargins layer_margins(const std::vector<drawing::RenderFilter>& filters);

// The object's filters that convert, scaled by the target's pixels per stage unit.
std::vector<drawing::RenderFilter> scaled_filters(const flash::DisplayNode& node, double pixel_scale);

// Whether the object is drawn through a layer, under a colour transform of this alpha.
bool draws_as_layer(const flash::DisplayNode& node, const std::vector<drawing::RenderFilter>& filters, double alpha);

// Whether a layer of w x h pixels is drawn.
constexpr bool layer_size_allowed(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && w * h <= kMaxLayerPixels;
}

// The colour transform of a child under its parent's: each channel through the child's, then
// the parent's.
flash::DisplayColorTransform concat_color_transform(const flash::DisplayColorTransform& parent,
                                                    const flash::DisplayColorTransform& child);

}  // namespace orv::render
