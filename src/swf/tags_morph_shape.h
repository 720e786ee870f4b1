#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "swf/bit_reader.h"
#include "swf/shape_records.h"

namespace orv::swf {

// One end of a morph: its halves of the morph styles and its edges.
struct MorphPart {
  std::vector<FillStyle> fill_styles;
  std::vector<LineStyle> line_styles;
  std::vector<ShapeRecord> records;
  bool operator==(const MorphPart&) const = default;
};

// DefineMorphShape (46) and DefineMorphShape2 (84). Each morph style is split into its start
// and end halves; both halves of a line style share its flags and miter limit.
struct MorphShapeDefinition {
  std::uint16_t id = 0;
  std::uint8_t version = 1;  // 1 or 2
  Rect start_bounds, end_bounds;
  Rect start_edge_bounds, end_edge_bounds;  // version 2
  bool non_scaling_strokes = false;         // version 2
  bool scaling_strokes = false;             // version 2
  MorphPart start, end;
  bool operator==(const MorphShapeDefinition&) const = default;
};

// `code` is the tag's code (46 or 84).
std::expected<MorphShapeDefinition, std::string> parse_define_morph_shape(std::uint16_t code,
                                                                          std::span<const std::uint8_t> data);

}  // namespace orv::swf
