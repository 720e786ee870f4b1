#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "swf/bit_reader.h"

namespace orv::swf {

// The style and outline records shared by shapes, morph shapes and glyphs, fields as stored.

struct GradientRecord {
  std::uint8_t ratio = 0;
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const GradientRecord&) const = default;
};

struct FillStyle {
  enum class Kind : std::uint8_t { solid, linear_gradient, radial_gradient, focal_gradient, bitmap };
  static constexpr unsigned max_gradient_records = 15;

  Kind kind = Kind::solid;
  std::uint8_t r = 0, g = 0, b = 0, a = 255;  // solid; a is 255 where the tag stores RGB
  Matrix matrix;                              // gradients and bitmaps
  std::uint8_t spread = 0;                    // gradients: 0 pad, 1 reflect, 2 repeat (2 bits as stored)
  std::uint8_t interpolation = 0;             // gradients: 0 RGB, 1 linear RGB (2 bits as stored)
  std::uint8_t record_count = 0;
  GradientRecord records[max_gradient_records] = {};
  std::int16_t focal_point = 0;  // focal gradient, 8.8
  std::uint16_t bitmap_id = 0;
  bool repeating = false;  // bitmap types 0x40 and 0x42
  bool smoothed = false;   // bitmap types 0x40 and 0x41

  std::span<const GradientRecord> gradient() const { return {records, record_count}; }
  bool operator==(const FillStyle& o) const;
};

// Line-style flag bits, LINESTYLE2's packed fields in this numbering.
namespace line_flag {
inline constexpr std::uint16_t pixel_hinting = 1 << 0;
inline constexpr std::uint16_t no_vertical_scale = 1 << 1;
inline constexpr std::uint16_t no_horizontal_scale = 1 << 2;
inline constexpr std::uint16_t has_fill = 1 << 3;
inline constexpr unsigned join_shift = 4;       // 0 round, 1 bevel, 2 miter
inline constexpr unsigned start_cap_shift = 6;  // 0 round, 1 none, 2 square
inline constexpr unsigned end_cap_shift = 8;
inline constexpr std::uint16_t no_close = 1 << 10;
inline constexpr unsigned miter_join = 2;
}  // namespace line_flag

struct LineStyle {
  std::uint16_t width = 0;  // twips
  FillStyle fill;           // a solid colour unless the has-fill flag is set
  std::uint16_t flags = 0;  // line_flag bits; 0 for the plain line style
  std::int16_t miter_limit = 0;  // 8.8, for the miter join only
  unsigned join() const { return (flags >> line_flag::join_shift) & 3; }
  unsigned start_cap() const { return (flags >> line_flag::start_cap_shift) & 3; }
  unsigned end_cap() const { return (flags >> line_flag::end_cap_shift) & 3; }
  bool operator==(const LineStyle&) const = default;
};

struct StyleTables {
  std::vector<FillStyle> fill_styles;
  std::vector<LineStyle> line_styles;
  bool operator==(const StyleTables&) const = default;
};

// The record bodies, trivial so that they share a union; value-initialise them (`{}`).
// Style change: what a StyleChangeRecord carries. Indices are as stored (1-based, 0 none).
struct StyleChange {
  std::int32_t move_x, move_y;  // twips, when `has & has_move`
  std::uint16_t fill_style0, fill_style1, line_style;
  std::uint16_t new_styles;  // with has_new_styles: index into the shape's new style tables
};
struct StraightEdge {
  std::int32_t dx, dy;  // 0 where a horizontal or vertical line leaves a delta out
};
struct CurvedEdge {
  std::int32_t control_dx, control_dy, anchor_dx, anchor_dy;
};

// One record of an outline; the end record is not stored. Kept to 20 bytes: a game's shapes
// hold millions of edges.
struct ShapeRecord {
  enum class Kind : std::uint8_t { style_change, straight_edge, curved_edge };
  enum Has : std::uint8_t { has_move = 1, has_fill_style0 = 2, has_fill_style1 = 4, has_line_style = 8, has_new_styles = 16 };

  Kind kind = Kind::curved_edge;
  std::uint8_t has = 0;  // style change: Has bits
  union {
    StyleChange style;
    StraightEdge straight;
    CurvedEdge curve = {};
  };

  static ShapeRecord make(const StyleChange& s, std::uint8_t has) {
    ShapeRecord r;
    r.kind = Kind::style_change;
    r.has = has;
    r.style = s;
    return r;
  }
  static ShapeRecord make(const StraightEdge& e) {
    ShapeRecord r;
    r.kind = Kind::straight_edge;
    r.straight = e;
    return r;
  }
  static ShapeRecord make(const CurvedEdge& e) {
    ShapeRecord r;
    r.curve = e;
    return r;
  }
  bool operator==(const ShapeRecord& o) const;
};
static_assert(sizeof(ShapeRecord) <= 20);

inline bool FillStyle::operator==(const FillStyle& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::solid: return r == o.r && g == o.g && b == o.b && a == o.a;
    case Kind::bitmap: return bitmap_id == o.bitmap_id && matrix == o.matrix && repeating == o.repeating && smoothed == o.smoothed;
    default:
      if (!(matrix == o.matrix && spread == o.spread && interpolation == o.interpolation && record_count == o.record_count))
        return false;
      for (unsigned i = 0; i < record_count; ++i)
        if (!(records[i] == o.records[i])) return false;
      return kind != Kind::focal_gradient || focal_point == o.focal_point;
  }
}

inline bool ShapeRecord::operator==(const ShapeRecord& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::style_change: {
      if (has != o.has) return false;
      const StyleChange &x = style, &y = o.style;
      return (!(has & has_move) || (x.move_x == y.move_x && x.move_y == y.move_y)) &&
             (!(has & has_fill_style0) || x.fill_style0 == y.fill_style0) &&
             (!(has & has_fill_style1) || x.fill_style1 == y.fill_style1) &&
             (!(has & has_line_style) || x.line_style == y.line_style) &&
             (!(has & has_new_styles) || x.new_styles == y.new_styles);
    }
    case Kind::straight_edge: return straight.dx == o.straight.dx && straight.dy == o.straight.dy;
    case Kind::curved_edge:
      return curve.control_dx == o.curve.control_dx && curve.control_dy == o.curve.control_dy &&
             curve.anchor_dx == o.curve.anchor_dx && curve.anchor_dy == o.curve.anchor_dy;
  }
  return false;
}

}  // namespace orv::swf
