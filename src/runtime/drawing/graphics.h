#pragma once

// The operations behind flash.display.Graphics: recognising a Graphics object, appending
// commands with the bounds growth, the shared argument readers of the drawing natives, the ellipse
// path, and making a Graphics object for a display object. Game thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/graphics_data.h"
#include "runtime/flash/display_content.h"
#include "runtime/object/thrown.h"

namespace orv::drawing {

using object::Result;

// TypeError #1009 for a non-object, "not a Graphics." for another object.
Result<GraphicsData*> expect_graphics(Value v);
// The payload, or null for anything that is not a Graphics object; never throws.
const GraphicsData* graphics_data_of(Value v);

// Grows the bounds by the command, appends it and takes a new version.
void append_path_command(GraphicsData& g, GraphicsCommand c);
// expect_graphics on the receiver, then append_path_command; a failure drops the command.
Result<void> append_to_graphics(Value receiver, GraphicsCommand c);
// MoveTo and eight quadratic segments, clockwise on the y-down stage from angle 0.
void append_ellipse(GraphicsData& g, double x, double y, double width, double height);
// No commands, empty bounds, the pen at the origin, no stroke; a new version. The cached shape
// goes too: it can never match again.
void clear_graphics(GraphicsData& g);
// The commands (paints copied), bounds, pen and stroke width of `from`; not its owner or version.
GraphicsData drawing_copy(const GraphicsData& from);
// Installs such a copy in place of g's drawing; a new version.
void replace_drawing(GraphicsData& g, GraphicsData&& copy);

// The elements of an Array or Vector through ToNumber in order; any other value gives none.
Result<std::vector<double>> number_list(Value v);
StrokeStyle clone_stroke_style(const StrokeStyle& s);
// alpha8(alpha) << 24 | rgb(color); color first.
Result<std::uint32_t> argb(Value color, Value alpha);
// ToNumber clamped to [0, 1], times 255, rounded half away from zero; NaN 0.
std::uint8_t alpha_byte(double alpha);
// The eight gradient arguments of beginGradientFill and lineGradientStyle.
Result<GradientPaint> graphics_gradient_args(const Value* argv, std::uint64_t argc);

// A new Graphics object drawing for the owner, in its initial state.
Value make_graphics(Value owner);
flash::Bounds graphics_bounds(Value graphics);
std::optional<flash::GraphicsPrint> graphics_print(Value graphics);

// The display-content probes that this data answers.
void install_graphics_probes();

}  // namespace orv::drawing
