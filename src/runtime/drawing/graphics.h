#pragma once

// The operations behind flash.display.Graphics: recognising a Graphics object, appending
// commands with the bounds growth, the shared argument readers of the drawing natives, the ellipse
// path, and making a Graphics object for a display object. Game thread only.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/graphics_data.h"
#include "runtime/drawing/version.h"
#include "runtime/flash/display_content.h"
#include "runtime/object/thrown.h"

namespace orv::drawing {

using object::Result;

// TypeError #1009 for a non-object, "not a Graphics." for another object.
Result<GraphicsData*> expect_graphics(Value v);
// The payload, or null for anything that is not a Graphics object; never throws.
const GraphicsData* graphics_data_of(Value v);

// A point as one 16-byte value. The appends below keep a command's two numbers in one register,
// built from the two doubles: held as two doubles over the call that may grow the lists, they
// go to the stack as two 8-byte stores and come back for the point as one 16-byte load, which
// stalls (and read back through g after its stores, they would do the same). Copying the
// command into the register whole would stall the same way when its fields were just stored.
// The bounds and the pen are read and written as such pairs too.
using PointPair = double __attribute__((vector_size(16)));
static_assert(sizeof(PathPoint) == sizeof(PointPair));

inline PointPair load_pair(const double* first) {
  PointPair v;
  std::memcpy(&v, first, sizeof v);
  return v;
}
inline void store_pair(double* first, PointPair v) { std::memcpy(first, &v, sizeof v); }

// Widens the bounds by the point and the stroke's half width; a NaN never replaces a bound.
inline void include_point(GraphicsData& g, PointPair p) {
  const double a = g.half_width;  // finite and not negative, so x - a <= x + a
  const PointPair lo = p - a, hi = p + a;
  const PointPair min = load_pair(&g.min_x), max = load_pair(&g.max_x);
  store_pair(&g.min_x, lo < min ? lo : min);
  store_pair(&g.max_x, hi > max ? hi : max);
}
inline void include_point(GraphicsData& g, double x, double y) { include_point(g, PointPair{x, y}); }

// A segment starts at the pen: it counts once per position and stroke width.
inline void include_pen(GraphicsData& g) {
  if (!g.pen_counted) include_point(g, load_pair(&g.pen_x));
  g.pen_counted = true;
}

// Each grows the bounds by the command (a point reached only by MoveTo does not count), appends
// it and marks the drawing changed.
inline void append_path_command(GraphicsData& g, const cmd::MoveTo& c) {
  const PointPair v = {c.x, c.y};
  g.commands.reserve_path_command(1);
  store_pair(&g.pen_x, v);
  g.pen_counted = false;
  g.commands.push_kind_unchecked(CommandKind::kMoveTo);
  std::memcpy(&g.commands.points.push_unchecked(), &v, sizeof v);
  g.mark_changed();
}
inline void append_path_command(GraphicsData& g, const cmd::LineTo& c) {
  const PointPair v = {c.x, c.y};
  g.commands.reserve_path_command(1);
  include_pen(g);
  include_point(g, v);
  store_pair(&g.pen_x, v);
  g.commands.push_kind_unchecked(CommandKind::kLineTo);
  std::memcpy(&g.commands.points.push_unchecked(), &v, sizeof v);
  g.mark_changed();
}
void append_path_command(GraphicsData& g, const cmd::CurveTo& c);
void append_path_command(GraphicsData& g, const cmd::CubicCurveTo& c);
void append_path_command(GraphicsData& g, const cmd::EndFill& c);
// A LineStyle: none means no stroke from here on (and no widening of the bounds).
void append_line_style(GraphicsData& g, std::optional<StrokeStyle> style);
void append_fill(GraphicsData& g, GraphicsPaint paint);

// expect_graphics on the receiver, then the append; a failure drops the command.
template <typename C>
Result<void> append_to_graphics(Value receiver, const C& c) {
  const Result<GraphicsData*> g = expect_graphics(receiver);
  if (!g) return std::unexpected(g.error());
  append_path_command(**g, c);
  return {};
}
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
// Clamped to [0, 1], times 255, rounded half away from zero; NaN 0.
inline std::uint8_t alpha_byte(double alpha) {
  // Clamped without branches: NaN and anything not above 0 give 0, anything from 1 on 255.
  const double a = alpha > 0 ? (alpha < 1 ? alpha : 1.0) : 0.0;
  const double v = a * 255;
  // From 0.5 on, v + 0.5 is exact or rounds without reaching the next whole number, so its
  // truncation is the rounded byte; below 0.5 (where 0.5 - 2^-54 would round up) it is 0.
  const auto up = static_cast<std::uint32_t>(v + 0.5);
  return static_cast<std::uint8_t>(v >= 0.5 ? up : 0);
}
// The eight gradient arguments of beginGradientFill and lineGradientStyle.
Result<GradientPaint> graphics_gradient_args(const Value* argv, std::uint64_t argc);

// A new Graphics object drawing for the owner, in its initial state.
Value make_graphics(Value owner);
flash::Bounds graphics_bounds(Value graphics);
std::optional<flash::GraphicsPrint> graphics_print(Value graphics);

// The display-content probes that this data answers.
void install_graphics_probes();

}  // namespace orv::drawing
