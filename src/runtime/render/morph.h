#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/graphics_data.h"
#include "runtime/render/shape.h"
#include "runtime/render/shape_cache.h"

// The RenderShapes whose geometry is not one fixed SWF outline: morph shapes between their start
// and end definitions at a 16-bit ratio, and the drawings made through flash.display.Graphics.
namespace orv::render {

// The morph character `id` at `ratio` (0 the start, 65535 the end), from a process-wide cache
// that is emptied whenever it holds more than 65536 entries at the start of a request. None for
// an id that is absent or no morph shape.
SharedShape morph_shape_at(std::uint16_t id, std::uint16_t ratio);
// Entries of the morph cache now (for tests).
std::size_t morph_cache_size();
// Empties the morph cache (a fresh library).
void clear_morph_cache();

// The paint between two morph paints at t in [0, 1]: absent without a start; kinds that differ
// keep the start paint.
std::optional<Paint> lerp_morph_paint(const std::optional<Paint>& start, const std::optional<Paint>& end, double t);

// A Graphics command list as a RenderShape; a new value each call, nothing cached.
RenderShape shape_from_graphics(const drawing::CommandList& commands);
Paint paint_from_graphics(const drawing::GraphicsPaint& paint);
// Appends the stroke without its empty subpaths, or nothing when none is left.
void push_stroke_path(std::vector<RenderPath>& out, StrokePath stroke);

// The Graphics object's shape for a draw: the cached one when it is current, else one made for
// this use only. None for a value that is no Graphics object or has no commands.
SharedShape current_graphics_shape(abi::Value graphics);

// The display list's pointer tests on morph shapes and Graphics drawings; run no game code and
// cache nothing beyond the morph cache.
bool morph_hit(std::uint16_t id, std::uint16_t ratio, double x, double y);
bool graphics_hit(abi::Value graphics, double x, double y);

}  // namespace orv::render
