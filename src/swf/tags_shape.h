#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "swf/bit_reader.h"
#include "swf/shape_records.h"

namespace orv::swf {

// DefineShape (2), DefineShape2 (22), DefineShape3 (32) and DefineShape4 (83).
struct ShapeDefinition {
  std::uint16_t id = 0;
  std::uint8_t version = 1;  // 1 to 4
  Rect bounds;
  Rect edge_bounds;  // version 4
  bool fill_winding_rule = false;
  bool non_scaling_strokes = false;
  bool scaling_strokes = false;
  std::vector<FillStyle> fill_styles;
  std::vector<LineStyle> line_styles;
  std::vector<ShapeRecord> records;
  // The tables that style changes with has_new_styles switch to, by their `new_styles` index.
  std::vector<StyleTables> new_styles;
  bool operator==(const ShapeDefinition&) const = default;
};

// The shape version of a shape tag code, 0 for another code.
unsigned shape_version(std::uint16_t code);

// `code` is the tag's code (2, 22, 32 or 83).
std::expected<ShapeDefinition, std::string> parse_define_shape(std::uint16_t code, std::span<const std::uint8_t> data);

}  // namespace orv::swf
