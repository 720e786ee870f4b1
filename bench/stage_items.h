#pragma once

// The library shapes of the stage benchmarks and their cairo counterparts: filled boxes (solid
// or a two-stop horizontal gradient) and stroked three-segment runs, glyph squares, and text
// field boxes with ten glyph squares each, and the square-glyph font with its static texts.

#include <cairo.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/tag.h"
#include "swf/tags_shape.h"
#include "swf/tags_text.h"

namespace orv::bench {

// One library shape, in pixels.
struct StageItem {
  enum Kind { solid, gradient, stroke } kind;
  double x, y, w, h;
  std::uint32_t argb, argb2;
};

inline swf::ShapeRecord styled_move(std::int32_t x, std::int32_t y, std::uint16_t fill, std::uint16_t line) {
  swf::ShapeRecord r = test::move_to(x, y);
  if (fill != 0) {
    r.has |= swf::ShapeRecord::has_fill_style1;
    r.style.fill_style1 = fill;
  }
  if (line != 0) {
    r.has |= swf::ShapeRecord::has_line_style;
    r.style.line_style = line;
  }
  return r;
}

// The shape of an item, 2 pixels of margin in its bounds; strokes are 2 pixels wide.
inline swf::ShapeDefinition item_shape(std::uint16_t id, const StageItem& it) {
  swf::ShapeDefinition s;
  s.id = id;
  s.version = 3;
  const auto tw = [](double v) { return static_cast<std::int32_t>(v * 20); };
  const auto fill = [](std::uint32_t c) {
    return test::solid_fill(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                            static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24));
  };
  s.bounds = swf::Rect{tw(it.x) - 40, tw(it.x + it.w) + 40, tw(it.y) - 40, tw(it.y + it.h) + 40};
  if (it.kind == StageItem::stroke) {
    swf::LineStyle line;
    line.width = 40;
    line.fill = fill(it.argb);
    s.line_styles.push_back(line);
    s.records = {styled_move(tw(it.x), tw(it.y), 0, 1), test::line_by(tw(it.w), 0), test::line_by(0, tw(it.h)),
                 test::line_by(-tw(it.w), 0)};
    return s;
  }
  if (it.kind == StageItem::solid) {
    s.fill_styles.push_back(fill(it.argb));
  } else {
    s.fill_styles.push_back(test::box_linear_gradient(it.x, it.y, it.w, it.h, it.argb, it.argb2));
  }
  s.records = {styled_move(tw(it.x), tw(it.y), 1, 0), test::line_by(tw(it.w), 0), test::line_by(0, tw(it.h)),
               test::line_by(-tw(it.w), 0), test::line_by(0, -tw(it.h))};
  return s;
}

// A filled square glyph of `size` font units standing on the baseline.
inline std::vector<swf::ShapeRecord> square_records(std::int32_t size) {
  return {styled_move(0, -size, 1, 0), test::line_by(size, 0), test::line_by(0, size), test::line_by(-size, 0),
          test::line_by(0, -size)};
}

// The stages' square-glyph font "Sq" and `texts` static texts of `glyphs_per_text` squares each,
// text t at (40, 10 + 55 t) when placed there; `glyphs` gets each square's top left in pixels.
inline void write_glyph_texts(test::SwfWriter& w, std::uint16_t font_id, std::uint16_t first_text_id, int texts,
                              int glyphs_per_text, std::vector<std::pair<double, double>>& glyphs) {
  swf::FontDefinition f;
  f.id = font_id;
  f.version = 3;
  f.flags = swf::FontDefinition::flag_wide_codes;
  f.name = "Sq";
  f.glyphs = {square_records(20480)};
  f.codes = {u'A'};
  f.layout = swf::FontLayout{18000, 2000, 0, {20480}, std::vector<swf::Rect>(1)};
  w.tag(swf::tag_code::define_font3, test::define_font_data(f));
  for (int t = 0; t < texts; ++t) {
    swf::StaticTextDefinition text;
    text.id = static_cast<std::uint16_t>(first_text_id + t);
    swf::TextRecord r;
    r.font_id = font_id;
    r.height = 200;
    r.color = swf::TextColor{20, 20, 20, 255};
    r.x_offset = 0;
    r.y_offset = 200;
    for (int g = 0; g < glyphs_per_text; ++g) r.glyphs.push_back({0, 240});
    text.records = {r};
    w.tag(swf::tag_code::define_text, test::define_text_data(text));
    for (int g = 0; g < glyphs_per_text; ++g) glyphs.emplace_back(40 + 12.0 * g, 10 + 55.0 * t);
  }
}

inline void cairo_rgb(cairo_t* cr, std::uint32_t c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

// An item as cairo draws it, the line width, caps and joins set by the caller.
inline void cairo_item(cairo_t* cr, const StageItem& it) {
  if (it.kind == StageItem::stroke) {
    cairo_rgb(cr, it.argb);
    cairo_move_to(cr, it.x, it.y);
    cairo_line_to(cr, it.x + it.w, it.y);
    cairo_line_to(cr, it.x + it.w, it.y + it.h);
    cairo_line_to(cr, it.x, it.y + it.h);
    cairo_stroke(cr);
    return;
  }
  cairo_rectangle(cr, it.x, it.y, it.w, it.h);
  if (it.kind == StageItem::solid) {
    cairo_rgb(cr, it.argb);
    cairo_fill(cr);
    return;
  }
  cairo_pattern_t* g = cairo_pattern_create_linear(it.x, 0, it.x + it.w, 0);
  cairo_pattern_add_color_stop_rgb(g, 0, ((it.argb >> 16) & 0xFF) / 255.0, ((it.argb >> 8) & 0xFF) / 255.0,
                                   (it.argb & 0xFF) / 255.0);
  cairo_pattern_add_color_stop_rgb(g, 1, ((it.argb2 >> 16) & 0xFF) / 255.0, ((it.argb2 >> 8) & 0xFF) / 255.0,
                                   (it.argb2 & 0xFF) / 255.0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// 10 x 10 glyph squares in near-black, each given by its top left.
inline void cairo_glyph_squares(cairo_t* cr, const std::vector<std::pair<double, double>>& glyphs) {
  cairo_rgb(cr, 0x141414);
  for (const auto& [x, y] : glyphs) {
    cairo_rectangle(cr, x, y, 10, 10);
    cairo_fill(cr);
  }
}

// `count` text fields at x 700, 28 pixels apart from y 20: a black border, a light grey
// background and ten black glyph squares.
inline void cairo_text_fields(cairo_t* cr, int count) {
  for (int i = 0; i < count; ++i) {
    const double y = 20 + 28.0 * i;
    cairo_rgb(cr, 0);
    cairo_rectangle(cr, 700, y, 200, 20);
    cairo_fill(cr);
    cairo_rgb(cr, 0xE0E0E0);
    cairo_rectangle(cr, 701, y + 1, 198, 18);
    cairo_fill(cr);
    cairo_rgb(cr, 0);
    for (int g = 0; g < 10; ++g) {
      cairo_rectangle(cr, 702 + 10.0 * g, y + 2, 10, 10);
      cairo_fill(cr);
    }
  }
}

}  // namespace orv::bench
