#pragma once

#include <cstdint>

#include "runtime/render/color_transform.h"
#include "runtime/render/target_view.h"

// Whole-pixel copies of planes and layers into a target: each source pixel goes through the
// colour transform and is composited at full coverage in the blend mode. Rectangle arithmetic
// is done in 64 bits and clipped before narrowing, so offsets near the 32-bit limits draw
// only what truly lands in the target.
namespace orv::render {

// The source rectangle x0..x1, y0..y1 of a plane of `stride` pixels a row (clipped to the
// plane), drawn moved by (ox, oy).
void blit_plane_at(const std::uint32_t* src, std::uint64_t src_length, std::int32_t src_stride,
                   std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                   std::int32_t ox, std::int32_t oy, const RenderColorTransform& ct,
                   const TargetView& target, std::uint8_t mode) noexcept;

// The same draw for a source whose every pixel has alpha 255, in the normal mode and without a
// colour transform: each such pixel replaces the destination, so the rows are copied.
void copy_opaque_plane_at(const std::uint32_t* src, std::uint64_t src_length, std::int32_t src_stride,
                          std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                          std::int32_t ox, std::int32_t oy, const TargetView& target) noexcept;

// A layer buffer that covers exactly its destination rectangle x0..x1, y0..y1, with a stride
// of x1 - x0; rows missing from a short buffer are not drawn.
void blit_layer(const std::uint32_t* layer, std::uint64_t layer_length, std::int32_t x0,
                std::int32_t y0, std::int32_t x1, std::int32_t y1, const RenderColorTransform& ct,
                std::uint8_t mode, const TargetView& target) noexcept;

}  // namespace orv::render
