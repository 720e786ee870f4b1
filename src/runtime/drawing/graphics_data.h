#pragma once

// What a Graphics object holds: the drawing commands in call order, the running bounds, the pen,
// the version stamp that tells caches the drawing changed, and the shape a renderer built from
// the commands. Data only: the renderers read it through this header.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "abi/value.h"
#include "runtime/object/host_data.h"

namespace orv::render {
struct RenderShape;
}

namespace orv::memory {
class MarkStack;
}

namespace orv::drawing {

using abi::Value;

// a, b, c, d, tx, ty.
using PaintMatrix = std::array<double, 6>;
inline constexpr PaintMatrix kIdentityPaintMatrix{1, 0, 0, 1, 0, 0};

struct SolidPaint {
  std::uint32_t color = 0xFF000000;  // 0xAARRGGBB, not premultiplied
};

struct GradientStop {
  std::uint8_t ratio = 0;
  std::uint32_t color = 0;  // 0xAARRGGBB
};

inline constexpr std::size_t kMaxGradientStops = 15;

struct GradientPaint {
  std::vector<GradientStop> stops;  // at most kMaxGradientStops
  PaintMatrix matrix{};             // the gradient box as the game passed it
  double focal = 0;
  bool radial = false;
  bool linear_rgb = false;
  std::uint8_t spread = 0;  // 0 pad, 1 reflect, 2 repeat
};

struct BitmapPaint {
  PaintMatrix matrix = kIdentityPaintMatrix;
  Value bitmap = abi::kNull;  // as passed; the renderers resolve it to a BitmapData
  bool repeat = true;
  bool smooth = false;
};

using GraphicsPaint = std::variant<SolidPaint, GradientPaint, BitmapPaint>;

struct StrokeStyle {
  std::optional<GraphicsPaint> paint;  // absent: the solid `color`
  double thickness = 0;                // 0..255
  double miter_limit = 3;
  std::uint32_t color = 0xFF000000;  // 0xAARRGGBB, not premultiplied
  std::uint8_t scale_mode = 0;       // 0 normal, 1 none, 2 vertical, 3 horizontal
  std::uint8_t caps = 0;             // 0 round, 1 none, 2 square
  std::uint8_t joints = 0;           // 0 round, 1 bevel, 2 miter
};

// Path commands are plain numbers; a line style or a fill names its style or paint in the data's
// side tables, so the command list is copied and grown as plain words.
namespace cmd {

// style: an index into GraphicsData::strokes; kNoStroke means no stroke from here on.
struct LineStyle {
  static constexpr std::uint32_t kNoStroke = 0xFFFFFFFFu;
  std::uint32_t style = kNoStroke;
};
struct MoveTo {
  double x, y;
};
struct LineTo {
  double x, y;
};
// A quadratic Bézier segment.
struct CurveTo {
  double control_x, control_y, anchor_x, anchor_y;
};
struct CubicCurveTo {
  double control1_x, control1_y, control2_x, control2_y, anchor_x, anchor_y;
};
// paint: an index into GraphicsData::fills.
struct BeginFill {
  std::uint32_t paint = 0;
};
struct EndFill {};

}  // namespace cmd

using GraphicsCommand =
    std::variant<cmd::LineStyle, cmd::MoveTo, cmd::LineTo, cmd::CurveTo, cmd::CubicCurveTo, cmd::BeginFill, cmd::EndFill>;

// The host payload of a Graphics object.
struct GraphicsData {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e64726177ull, 0x2e67726170686963ull};

  std::vector<GraphicsCommand> commands;
  std::vector<StrokeStyle> strokes;  // named by LineStyle commands, in order
  std::vector<GraphicsPaint> fills;  // named by BeginFill commands, in order
  Value owner = abi::kNull;  // the Sprite or Shape whose graphics this is
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  double pen_x = 0;
  double pen_y = 0;
  double half_width = 0;  // half the stroke thickness the bounds grow by
  std::uint64_t version = 0;
  // Stored by the renderer's preparation step; reused only while cached_version == version.
  std::shared_ptr<const render::RenderShape> cached_shape;
  std::uint64_t cached_version = 0;
  // The bitmaps of the cached shape's bitmap fills, in fill order (all of them also named by
  // commands, which keep them alive).
  std::vector<Value> cached_bitmaps;

  // The owner and the bitmap of every bitmap paint, in fills and strokes alike.
  void trace(memory::MarkStack& stack) const;

  // The style of a LineStyle command, null for one without.
  const StrokeStyle* stroke_of(const cmd::LineStyle& c) const {
    return c.style == cmd::LineStyle::kNoStroke ? nullptr : &strokes[c.style];
  }
  const GraphicsPaint& paint_of(const cmd::BeginFill& c) const { return fills[c.paint]; }
};

}  // namespace orv::drawing
