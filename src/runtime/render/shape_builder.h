#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/render/shape.h"
#include "swf/shape_records.h"

// SWF outline records to RenderShapes. Style indices are 1-based, 0 none; indices outside the
// tables are ignored, so any record list converts whole.
namespace orv::render {

// A SWF shape record resolved to absolute pixels.
struct PixelShapeRecord {
  enum class Kind : std::uint8_t { edge, style_change };
  Kind kind = Kind::edge;
  // Edge
  bool curved = false;
  PathPoint control, anchor;
  // Style change
  std::optional<PathPoint> move_to;
  std::optional<std::uint32_t> fill0, fill1, line;
  const swf::StyleTables* new_styles = nullptr;  // borrowed from the shape definition
};

struct BuilderFill {
  std::optional<Paint> paint;
  std::vector<PathSegment> edges;
};
struct BuilderLine {
  StrokeStyle style;
  std::vector<std::vector<PathSegment>> subpaths;
};

struct ShapeBuilder {
  std::vector<BuilderFill> fills;
  std::vector<BuilderLine> lines;
  std::vector<RenderPath> output;  // carries over when the style tables are replaced
  bool continuing = false;         // the next stroked edge may extend its line's last subpath
};

ShapeBuilder new_shape_builder(std::vector<std::optional<Paint>> fills, std::vector<StrokeStyle> lines);
// Moves the finished fills, then the strokes, in style order, to the output.
void flush_shape_builder(ShapeBuilder& builder);
// In glyph mode every edge goes to fill style 1 and nothing is stroked.
RenderShape convert_shape_records(ShapeBuilder& builder, std::span<const PixelShapeRecord> records, bool glyph_mode);

// `new_styles` are the definition's replacement tables, which style changes index.
std::vector<PixelShapeRecord> resolve_shape_records(std::span<const swf::ShapeRecord> records,
                                                    std::span<const swf::StyleTables> new_styles = {});

// Bitmap fills consult the installed asset library.
std::optional<Paint> convert_fill_style(const swf::FillStyle& style);
Paint convert_gradient(const swf::FillStyle& style, std::uint8_t kind, double focal);
StrokeStyle convert_line_style(const swf::LineStyle& style);
std::vector<std::optional<Paint>> convert_fill_styles(std::span<const swf::FillStyle> styles);
std::vector<StrokeStyle> convert_line_styles(std::span<const swf::LineStyle> styles);

// Builder, records and bounds for one definition's records and tables.
RenderShape convert_swf_shape(std::span<const swf::FillStyle> fills, std::span<const swf::LineStyle> lines,
                              std::span<const swf::ShapeRecord> records, std::span<const swf::StyleTables> new_styles);
RenderShape convert_swf_glyph(std::span<const swf::ShapeRecord> records);

}  // namespace orv::render
