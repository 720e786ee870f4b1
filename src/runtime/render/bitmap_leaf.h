#pragma once

#include <cstdint>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/flash/display_node.h"
#include "runtime/render/color_transform.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

// A Bitmap display object's pixels in the picture. A matrix that is a whole-pixel translation
// copies the rows (through the colour transform, source-over); any other matrix samples the
// bitmap at each covered pixel's centre with the bitmap paint's samplers (edge pixels extended;
// Lanczos where selects_lanczos chooses it).
// In mask mode the bitmap's rectangle is white. The store must have been brought up to date on
// the game thread (prepare_bitmaps_for_draw); nothing here realises or waits.
namespace orv::render {

// The whole-pixel offset of `m` when it is a translation by integers (within 1e-6), else false.
bool whole_pixel_offset(const Matrix& m, std::int32_t& ox, std::int32_t& oy) noexcept;

// The pixels of a store (its plane of width x height) under `m` into the target.
void draw_bitmap_pixels(RenderContext& ctx, const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h,
                        bool smoothing, const Matrix& m, const RenderColorTransform& ct,
                        const TargetView& target);

// The leaf of a Bitmap object: nothing for a missing, disposed or empty BitmapData.
void draw_bitmap_leaf(RenderContext& ctx, const flash::BitmapKindData& bitmap, const Matrix& m,
                      const RenderColorTransform& ct, const TargetView& target);

}  // namespace orv::render
