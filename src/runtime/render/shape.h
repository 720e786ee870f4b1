#pragma once

#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

#include "abi/value.h"
#include "runtime/flash/display_node.h"

// The one form in which vector content reaches the rasteriser: paths of segments in shape
// pixels, each with the paint that colours it. Built once, then immutable and shared.
namespace orv::render {

using PaintMatrix = flash::DisplayMatrix;

struct PathPoint {
  double x = 0, y = 0;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

// One piece of outline carrying its own start point; points a kind does not use are never read.
struct PathSegment {
  enum Kind : std::uint8_t { line = 0, quadratic = 1, cubic = 2 };
  std::uint8_t kind = line;
  PathPoint p0, p1, p2, p3;
  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

struct SolidPaint {
  std::uint32_t argb = 0;  // straight
  friend bool operator==(const SolidPaint&, const SolidPaint&) = default;
};

struct GradientStop {
  std::uint8_t ratio = 0;
  std::uint32_t argb = 0;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// The gradient square spans -819.2..819.2 on both axes of gradient space; `matrix` maps it to
// shape pixels.
struct GradientPaint {
  std::vector<GradientStop> stops;
  PaintMatrix matrix;
  double focal = 0;
  std::uint8_t kind = 0;           // 0 linear, 1 radial
  std::uint8_t interpolation = 0;  // 0 sRGB, 1 linear RGB
  std::uint8_t spread = 0;         // 0 pad, 1 reflect, 2 repeat
  friend bool operator==(const GradientPaint&, const GradientPaint&) = default;
};

struct LibraryBitmapSource {
  std::uint16_t character_id = 0;
  friend bool operator==(const LibraryBitmapSource&, const LibraryBitmapSource&) = default;
};
struct BitmapDataSource {
  abi::Value object = 0;
  friend bool operator==(const BitmapDataSource&, const BitmapDataSource&) = default;
};
using BitmapSource = std::variant<LibraryBitmapSource, BitmapDataSource>;

struct BitmapPaint {
  BitmapSource source;
  PaintMatrix matrix;  // bitmap pixels to shape pixels
  std::uint8_t repeat = 0;
  std::uint8_t smooth = 0;
  friend bool operator==(const BitmapPaint&, const BitmapPaint&) = default;
};

using Paint = std::variant<SolidPaint, GradientPaint, BitmapPaint>;

struct FillPath {
  std::vector<PathSegment> segments;  // SWF shapes: an unordered set of bordering edges
  Paint paint;
  std::uint8_t nonzero = 0;  // 0 even-odd, 1 non-zero winding
};

struct StrokeStyle {
  enum Join : std::uint8_t { round_join = 0, bevel_join = 1, miter_join = 2 };
  enum Cap : std::uint8_t { round_cap = 0, no_cap = 1, square_cap = 2 };
  std::uint8_t join = round_join;
  double miter_limit = 0;
  Paint paint;
  double width = 0;  // full width in shape pixels; 0 is a hairline
  std::uint8_t scale_x = 1;
  std::uint8_t scale_y = 1;
  std::uint8_t start_cap = round_cap;
  std::uint8_t end_cap = round_cap;
};

// Each inner list is one connected run drawn with joins; never empty in a finished shape.
struct StrokePath {
  StrokeStyle style;
  std::vector<std::vector<PathSegment>> subpaths;
};

using RenderPath = std::variant<FillPath, StrokePath>;

struct ShapeBounds {
  static constexpr double inf = std::numeric_limits<double>::infinity();
  double x_min = inf, y_min = inf, x_max = -inf, y_max = -inf;
  bool empty() const { return !(x_min <= x_max) || !(y_min <= y_max); }
};

struct PathExtent {
  ShapeBounds bounds;
  double stroke_margin = 0;  // largest half-extent of strokes that do not scale both ways
  double widest_line = 0;    // largest stroke width; 0 without strokes
  double one_scale_margin = 0;  // largest half-extent of strokes that scale one way only
};

struct RenderShape {
  std::vector<RenderPath> paths;  // later paths over earlier ones
  ShapeBounds bounds;
  double stroke_margin = 0;
  double widest_line = 0;
  // The PathExtent's one_scale_margin, kept so that culling reads no path; below 0 when it was
  // not kept, and the paths are looked through instead.
  double one_scale_margin = -1;
};

// The box of every path point (control points included) and the stroke margins; NaN points
// change nothing.
PathExtent path_bounds(const std::vector<RenderPath>& paths);

// Appends the points of the segment after its start: the end of a line, or 8 even steps of a
// curve ending at its end point.
void flatten_quadratic(const PathSegment& segment, std::vector<PathPoint>& points);

// Whether (x, y), in the shape's own pixels, lies in a fill or within a stroke's half width.
bool shape_hit_test(const RenderShape& shape, double x, double y);

}  // namespace orv::render
