/*
 * Converts SWF shape records and styles into the paths of a RenderShape. Records are first
 * resolved from twip deltas to absolute pixel positions, then walked with a pen and the current
 * style indexes, filing each edge under the fills and the line it belongs to in the ShapeBuilder.
 * Flushing turns those collected edges into output paths, and must happen before the style tables
 * are replaced and before the output is taken. The style converters keep list positions intact,
 * because records refer to styles by index.
 */
#include "runtime/render/shape_builder.h"

#include <utility>

#include "runtime/flash/asset_library.h"

namespace orv::render {

namespace {

std::uint32_t argb_of(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
}

// A twip is a twentieth of a pixel, so 30 becomes 1.5.
PathPoint twips_to_pixels(std::int64_t x, std::int64_t y) {
  return {static_cast<double>(x) / 20, static_cast<double>(y) / 20};
}

// The cap and join value 3 has no meaning in the format; it is drawn round.
std::uint8_t cap_of(unsigned bits) { return static_cast<std::uint8_t>(bits == 3 ? unsigned{StrokeStyle::round_cap} : bits); }

// The flush has to come first: collected edges live inside the entries being cleared. It also
// places the older paths earlier in the output, beneath whatever the new styles draw.
void replace_styles(ShapeBuilder& builder, const swf::StyleTables& tables) {
  flush_shape_builder(builder);
  builder.fills.clear();
  builder.lines.clear();
  for (auto& paint : convert_fill_styles(tables.fill_styles)) builder.fills.push_back({std::move(paint), {}});
  for (auto& style : convert_line_styles(tables.line_styles)) builder.lines.push_back({std::move(style), {}});
}

// Style indexes count from 1, and 0 means no style. An index past the table is treated like 0, so
// its edges are not collected.
bool in_table(std::uint32_t index, std::size_t size) { return index >= 1 && index <= size; }

}  // namespace

// Fills without a paint still get an entry; dropping them would shift every later index.
ShapeBuilder new_shape_builder(std::vector<std::optional<Paint>> fills, std::vector<StrokeStyle> lines) {
  ShapeBuilder builder;
  builder.fills.reserve(fills.size());
  for (auto& paint : fills) builder.fills.push_back({std::move(paint), {}});
  builder.lines.reserve(lines.size());
  for (auto& style : lines) builder.lines.push_back({std::move(style), {}});
  return builder;
}

// Moves collected edges to the output, fills before lines, so strokes of one style group lie over
// its fills. Styles stay in the builder and can collect again.
void flush_shape_builder(ShapeBuilder& builder) {
  for (BuilderFill& fill : builder.fills) {
    if (fill.edges.empty()) continue;
    // Edges of a fill without a paint are discarded. The 0 selects the even-odd rule, under which
    // edge direction does not matter.
    if (fill.paint) builder.output.emplace_back(FillPath{std::move(fill.edges), *fill.paint, 0});
    fill.edges = {};
  }
  for (BuilderLine& line : builder.lines) {
    // Dropping empty runs here upholds the rule that a finished stroke has no empty subpath.
    std::erase_if(line.subpaths, [](const auto& s) { return s.empty(); });
    if (line.subpaths.empty()) continue;
    builder.output.emplace_back(StrokePath{line.style, std::move(line.subpaths)});
    line.subpaths = {};
  }
  builder.continuing = false;
}

// Consumes resolved records in order and leaves the builder's output empty at the end. Every edge
// starts at the pen and moves it to the anchor, even when no style collects the edge.
RenderShape convert_shape_records(ShapeBuilder& builder, std::span<const PixelShapeRecord> records, bool glyph_mode) {
  std::uint32_t fill0 = 0, fill1 = 0, line = 0;
  PathPoint pen;
  builder.continuing = false;
  for (const PixelShapeRecord& r : records) {
    if (r.kind == PixelShapeRecord::Kind::edge) {
      PathSegment seg;
      seg.p0 = pen;
      if (r.curved) {
        seg.kind = PathSegment::quadratic;
        seg.p1 = r.control;
        seg.p2 = r.anchor;
      } else {
        seg.p1 = r.anchor;
      }
      pen = r.anchor;
      if (glyph_mode) {
        // Glyph outlines ignore the style indexes and put all edges into the first fill.
        if (!builder.fills.empty()) builder.fills[0].edges.push_back(seg);
        continue;
      }
      // An edge with the same fill on both sides is not a border of it. With fill0 = 1 and fill1 =
      // 2, the edge joins both fills[0] and fills[1].
      if (fill0 != fill1) {
        if (in_table(fill0, builder.fills.size())) builder.fills[fill0 - 1].edges.push_back(seg);
        if (in_table(fill1, builder.fills.size())) builder.fills[fill1 - 1].edges.push_back(seg);
      }
      if (in_table(line, builder.lines.size())) {
        auto& subpaths = builder.lines[line - 1].subpaths;
        // A cleared flag means the pen or line style changed since the last stroked edge, so a new
        // run starts and no join is drawn across the break.
        if (!builder.continuing || subpaths.empty()) {
          subpaths.emplace_back();
          builder.continuing = true;
        }
        subpaths.back().push_back(seg);
      }
      continue;
    }
    // New tables are installed before the indexes of the same record are read, since those refer
    // to the new tables. Indexes the record does not set fall back to 0.
    if (r.new_styles != nullptr) {
      replace_styles(builder, *r.new_styles);
      fill0 = fill1 = line = 0;
      builder.continuing = false;
    }
    if (r.fill0) fill0 = *r.fill0;
    if (r.fill1) fill1 = *r.fill1;
    // Selecting a line style breaks the run even if the index is unchanged.
    if (r.line) {
      line = *r.line;
      builder.continuing = false;
    }
    if (r.move_to) {
      pen = *r.move_to;
      builder.continuing = false;
    }
  }
  flush_shape_builder(builder);
  RenderShape shape;
  shape.paths = std::move(builder.output);
  builder.output = {};
  // Measured after the flush, when all paths are in place; the results are stored so that later
  // checks need not walk the paths.
  const PathExtent extent = path_bounds(shape.paths);
  shape.bounds = extent.bounds;
  shape.stroke_margin = extent.stroke_margin;
  shape.widest_line = extent.widest_line;
  shape.one_scale_margin = extent.one_scale_margin;
  return shape;
}

// Adds up the deltas in whole twips and divides only the running total, so rounding does not build
// up along the outline. Results point into new_styles, which must outlive them.
std::vector<PixelShapeRecord> resolve_shape_records(std::span<const swf::ShapeRecord> records,
                                                    std::span<const swf::StyleTables> new_styles) {
  std::vector<PixelShapeRecord> out;
  out.reserve(records.size());
  // 64-bit so that a long run of large deltas cannot overflow.
  std::int64_t x = 0, y = 0;
  for (const swf::ShapeRecord& r : records) {
    PixelShapeRecord p;
    switch (r.kind) {
      case swf::ShapeRecord::Kind::style_change: {
        const swf::StyleChange& s = r.style;
        p.kind = PixelShapeRecord::Kind::style_change;
        if (r.has & swf::ShapeRecord::has_move) {
          // A move gives an absolute position, unlike the edge records, which add to the current
          // one.
          x = s.move_x;
          y = s.move_y;
          p.move_to = twips_to_pixels(x, y);
        }
        if (r.has & swf::ShapeRecord::has_fill_style0) p.fill0 = s.fill_style0;
        if (r.has & swf::ShapeRecord::has_fill_style1) p.fill1 = s.fill_style1;
        if (r.has & swf::ShapeRecord::has_line_style) p.line = s.line_style;
        // A table index beyond the definition's tables is ignored.
        if ((r.has & swf::ShapeRecord::has_new_styles) && s.new_styles < new_styles.size())
          p.new_styles = &new_styles[s.new_styles];
        break;
      }
      case swf::ShapeRecord::Kind::straight_edge:
        x += r.straight.dx;
        y += r.straight.dy;
        p.anchor = twips_to_pixels(x, y);
        break;
      case swf::ShapeRecord::Kind::curved_edge:
        // The control point is relative to the pen and the anchor to the control point. From 0,
        // deltas of 20 and 20 give a control at 1 pixel and an anchor at 2.
        x += r.curve.control_dx;
        y += r.curve.control_dy;
        p.curved = true;
        p.control = twips_to_pixels(x, y);
        x += r.curve.anchor_dx;
        y += r.curve.anchor_dy;
        p.anchor = twips_to_pixels(x, y);
        break;
    }
    out.push_back(p);
  }
  return out;
}

Paint convert_gradient(const swf::FillStyle& style, std::uint8_t kind, double focal) {
  GradientPaint g;
  for (const swf::GradientRecord& rec : style.gradient()) g.stops.push_back({rec.ratio, argb_of(rec.r, rec.g, rec.b, rec.a)});
  const swf::Matrix& m = style.matrix;
  // Scale and skew are 16.16 fixed point, so 131072 means 2.0, while translation is in twips.
  g.matrix = {m.scale_x / 65536.0, m.rotate_skew0 / 65536.0, m.rotate_skew1 / 65536.0,
              m.scale_y / 65536.0, m.translate_x / 20.0,     m.translate_y / 20.0};
  g.interpolation = style.interpolation;
  g.spread = style.spread;
  g.kind = kind;
  g.focal = focal;
  return g;
}

std::optional<Paint> convert_fill_style(const swf::FillStyle& style) {
  using Kind = swf::FillStyle::Kind;
  switch (style.kind) {
    case Kind::solid: return SolidPaint{argb_of(style.r, style.g, style.b, style.a)};
    case Kind::linear_gradient: return convert_gradient(style, 0, 0);
    case Kind::radial_gradient: return convert_gradient(style, 1, 0);
    // A focal gradient is a radial one with an offset focus in 8.8 fixed point: 128 gives 0.5.
    case Kind::focal_gradient: return convert_gradient(style, 1, style.focal_point / 256.0);
    case Kind::bitmap: {
      if (style.bitmap_id == 65535) return std::nullopt;
      // The bitmap must already be in the library at conversion time; otherwise the style has no
      // paint and its edges are dropped at the flush.
      if (flash::asset_library().bitmap(style.bitmap_id) == nullptr) return std::nullopt;
      const swf::Matrix& m = style.matrix;
      BitmapPaint b;
      b.source = LibraryBitmapSource{style.bitmap_id};
      // The stored matrix maps bitmap pixels to twips, hence the further division by 20: a stored
      // scale of 20.0 (1310720) becomes 1.0, one bitmap pixel per shape pixel.
      b.matrix = {m.scale_x / 65536.0 / 20, m.rotate_skew0 / 65536.0 / 20, m.rotate_skew1 / 65536.0 / 20,
                  m.scale_y / 65536.0 / 20, m.translate_x / 20.0,          m.translate_y / 20.0};
      b.repeat = style.repeating;
      b.smooth = style.smoothed;
      return b;
    }
  }
  return std::nullopt;
}

StrokeStyle convert_line_style(const swf::LineStyle& style) {
  StrokeStyle s;
  s.width = style.width / 20.0;
  // A stroke needs some paint, so a missing one becomes fully transparent and the line keeps its
  // place in the table.
  s.paint = convert_fill_style(style.fill).value_or(SolidPaint{0});
  s.scale_x = (style.flags & swf::line_flag::no_horizontal_scale) ? 0 : 1;
  s.scale_y = (style.flags & swf::line_flag::no_vertical_scale) ? 0 : 1;
  s.start_cap = cap_of(style.start_cap());
  s.end_cap = cap_of(style.end_cap());
  // Joins other than 1 and 2 are drawn round. Only a miter reads the limit, which is 8.8 fixed
  // point: 768 means 3.0.
  switch (style.join()) {
    case 1: s.join = StrokeStyle::bevel_join; break;
    case 2:
      s.join = StrokeStyle::miter_join;
      s.miter_limit = style.miter_limit / 256.0;
      break;
    default: s.join = StrokeStyle::round_join; break;
  }
  return s;
}

// Returns one entry per style, including empty ones, so that record indexes still match.
std::vector<std::optional<Paint>> convert_fill_styles(std::span<const swf::FillStyle> styles) {
  std::vector<std::optional<Paint>> out;
  out.reserve(styles.size());
  for (const auto& s : styles) out.push_back(convert_fill_style(s));
  return out;
}

std::vector<StrokeStyle> convert_line_styles(std::span<const swf::LineStyle> styles) {
  std::vector<StrokeStyle> out;
  out.reserve(styles.size());
  for (const auto& s : styles) out.push_back(convert_line_style(s));
  return out;
}

RenderShape convert_swf_shape(std::span<const swf::FillStyle> fills, std::span<const swf::LineStyle> lines,
                              std::span<const swf::ShapeRecord> records, std::span<const swf::StyleTables> new_styles) {
  ShapeBuilder builder = new_shape_builder(convert_fill_styles(fills), convert_line_styles(lines));
  const auto resolved = resolve_shape_records(records, new_styles);
  return convert_shape_records(builder, resolved, false);
}

// Builds a glyph as a single opaque black fill that receives all edges, with no line styles.
RenderShape convert_swf_glyph(std::span<const swf::ShapeRecord> records) {
  std::vector<std::optional<Paint>> fills;
  fills.emplace_back(SolidPaint{0xff000000u});
  ShapeBuilder builder = new_shape_builder(std::move(fills), {});
  const auto resolved = resolve_shape_records(records);
  return convert_shape_records(builder, resolved, true);
}

}  // namespace orv::render
