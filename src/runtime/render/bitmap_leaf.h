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

// The pixels of a store (its plane of width x height) under `m` into the target, composited in
// `blend` (the blend-mode byte).
void draw_bitmap_pixels(RenderContext& ctx, const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h,
                        bool smoothing, const Matrix& m, const RenderColorTransform& ct,
                        const TargetView& target, std::uint8_t blend = 0);

// The matrix of a high-resolution copy of w x h pixels: when `m` is an axis-aligned scale
// within half a copy pixel of 1 over the whole copy, the scale becomes exactly 1 and each
// translation within 0.001 of a whole number becomes it (halves away from zero).
Matrix snap_hires_matrix(const Matrix& m, std::uint32_t w, std::uint32_t h) noexcept;

// The matrix under which a store is drawn: `m`, or at high quality for a store with a
// high-resolution copy, the copy's scale undone first and the result snapped.
Matrix store_draw_matrix(const drawing::BitmapStore& s, const Matrix& m, bool high_quality) noexcept;

// The leaf of a Bitmap object: nothing for a missing, disposed or empty BitmapData. A recording
// context records one bitmap item reading the store (kept in its bitmap sources).
void draw_bitmap_leaf(RenderContext& ctx, const flash::BitmapKindData& bitmap, const Matrix& m,
                      const RenderColorTransform& ct, const TargetView& target);

}  // namespace orv::render
