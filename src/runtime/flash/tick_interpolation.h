#pragma once

// Drawing between game ticks: every display object keeps its transform of the previous tick, and
// the renderers draw a blend of that and the current state at a render fraction. Blends that
// would show a jump, a flip or a sharp turn are refused and the current state is drawn.

#include <cstdint>
#include <optional>

#include "runtime/flash/display_node.h"

namespace orv::flash {

// The tick of the last snapshot: 0 until the first, then never 0. Game thread.
std::uint32_t current_tick();
// Where between the previous and the current tick the renderers draw, in [0, 1].
double render_fraction();
// Written between renders only; clamps to [0, 1], a NaN giving 1 (the current state).
void set_render_fraction(double f);
// Set by every blend (also from the renderers' band threads); cleared before a render.
bool frame_interpolated();
void set_frame_interpolated();
void clear_frame_interpolated();
// A fresh process state: the given tick, fraction 1, nothing blended.
void reset_tick_state(std::uint32_t tick = 0);

// Unless interpolation is switched off: the next tick (0 skipped) and a snapshot of the stage.
void take_tick_snapshot();
// Copies the current transform of the object, its subtree and its mask into the previous-tick
// fields, each object once per tick; nothing deeper than 256 levels below depth 0.
void snapshot_tick_state(AsObject* display_object, std::uint32_t tick, std::uint32_t depth);

// How far a position may move in one tick and still be blended: a quarter of the larger library
// stage side, 200 without a library.
double blend_distance_limit();

struct BlendedMatrix {
  DisplayMatrix matrix;
  bool blended = false;
};
// The matrix at fraction f from prev to cur.
BlendedMatrix interpolate_matrix(const DisplayMatrix& prev, const DisplayMatrix& cur, double f);

// Whether a changed value of the node may be blended in this render.
bool interpolation_gate(const DisplayNode& node, bool enabled);
// The values to draw; each sets frame_interpolated when it blends.
DisplayMatrix interpolated_matrix(const DisplayNode& node, bool enabled);
DisplayColorTransform interpolated_color_transform(const DisplayNode& node, bool enabled);
std::optional<ScrollRect> interpolated_scroll_rect(const DisplayNode& node, bool enabled);
// The object's space to the stage for this render: the object and at most 255 ancestors.
DisplayMatrix interpolated_concatenated_matrix(const AsObject* display_object, bool enabled);

}  // namespace orv::flash
