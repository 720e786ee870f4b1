#pragma once

#include <cstdint>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/flash/display_node.h"
#include "runtime/render/color_transform.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

// A Bitmap display object's pixels in the picture. A matrix that is a whole-pixel translation
// copies the rows (through the colour transform, source-over); under any other matrix the
// rectangle's quad is scan-converted with antialiased edges and filled with the bitmap paint
// (edge pixels extended; a reduced level when smoothed at half size or less; Lanczos where
// selects_lanczos chooses it).
// In mask mode the bitmap's rectangle is white. The store must have been brought up to date on
// the game thread (prepare_bitmaps_for_draw); nothing here realises or waits.
namespace orv::render {

// The whole-pixel offset of `m` when it is a translation by integers (within 1e-6), else false.
bool whole_pixel_offset(const Matrix& m, std::int32_t& ox, std::int32_t& oy) noexcept;

// The bounding box of a w x h plane's pixels that are not 0; (0, 0, 0, 0) when there are none.
drawing::PixelRect plane_opaque_bounds(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h) noexcept;

// floor(v * s), or the ceiling when `up`, saturated to 32 bits (not a number gives 0) and held
// to 0..limit: an edge of a bitmap rectangle in its high-resolution backing.
std::int32_t scale_bitmap_edge(double v, double s, std::uint32_t limit, bool up) noexcept;

// A backing's matrix that is a near-identity scale (off by less than half a backing pixel over
// the w x h backing) becomes the identity scale, and a translation within 0.001 of a whole
// number becomes that number, so that the backing is copied whole pixel for pixel.
Matrix snap_hires_matrix(const Matrix& m, std::uint32_t w, std::uint32_t h) noexcept;

// The high-resolution backing a draw at this quality reads instead of the store's own pixels:
// at high quality one that holds its pixels, else none.
const drawing::HiBacking* drawn_backing(const drawing::BitmapStore& s, bool high_quality) noexcept;

// The matrix under which a store is drawn: `m`, or when drawn_backing gives a backing, the
// backing's scale undone first and the result snapped.
Matrix store_draw_matrix(const drawing::BitmapStore& s, const Matrix& m, bool high_quality) noexcept;

// The rectangle x0..x1, y0..y1 of a w x h plane under `m` into the target, composited in
// `blend` (the blend-mode byte).
void draw_bitmap_pixels(RenderContext& ctx, const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h,
                        const drawing::PixelRect& rect, bool smoothing, const Matrix& m,
                        const RenderColorTransform& ct, const TargetView& target, std::uint8_t blend = 0);

// The leaf of a Bitmap object: nothing for a missing, disposed or empty BitmapData. A large
// transparent bitmap is drawn over its opaque bounds grown by 2 (unless the transform adds
// alpha); at high quality its high-resolution backing is drawn instead when it has one; a
// bitmap drawn into its own pixels is drawn from a copy. A recording context records one bitmap
// item reading the store (kept in its bitmap sources).
void draw_bitmap_leaf(RenderContext& ctx, const flash::BitmapKindData& bitmap, const Matrix& m,
                      const RenderColorTransform& ct, const TargetView& target);

}  // namespace orv::render
