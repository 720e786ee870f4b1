#pragma once

#include <cstdint>
#include <vector>

#include "runtime/flash/display_node.h"
#include "runtime/object/object.h"
#include "runtime/render/color_transform.h"
#include "runtime/render/draw_item.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"
#include "runtime/drawing/text_field_data.h"

// The content a display object draws itself, before its children: the opaqueBackground
// rectangle, then by kind the shape, morph shape, static text or text field, then its Graphics
// drawing. A Bitmap's pixels are drawn when `draw_bitmaps` is set.
namespace orv::render {

void render_leaf(RenderContext& ctx, object::AsObject* object, const Matrix& m, const flash::DisplayColorTransform& t,
                 const TargetView& target, bool draw_bitmaps);

// The glyphs of static text `id` under `m`.
void draw_static_text(RenderContext& ctx, std::uint16_t id, const Matrix& m, const RenderColorTransform& ct,
                      const TargetView& target);

// A text field's background, border and laid-out lines from scrollV on under `m`, its glyphs
// in the fonts and advances the layout measured with.
void draw_text_field(RenderContext& ctx, const drawing::TextFieldData& field, const Matrix& m,
                     const RenderColorTransform& ct, const TargetView& target);

// The GPU renderer's entry for the vector content of one object: its own content as fills
// collected in a context of its own, clipped to `clip`; bitmaps are not touched.
std::vector<VectorFill> collect_leaf_fills(object::AsObject* object, const Matrix& m, double pixel_scale, bool mask,
                                           const PixelBounds& clip);

}  // namespace orv::render
