/*
 * Builds the bodies of shape and morph-shape tags by appending to one byte vector, without a tag
 * header; shape_code gives the tag number separately. Style tables go in as whole bytes, while
 * edges and style changes go through a BitWriter whose index widths come from scanning the records
 * ahead. The version number passes down through the helpers and decides the colour size, the line
 * form and the count form. The builders at the end make fills, records and a rectangle that can be
 * handed to define_shape_data.
 */
#include "support/shape_writer.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "support/bit_writer.h"

namespace orv::test {

namespace {

using swf::FillStyle;
using swf::LineStyle;
using swf::ShapeRecord;

void put_swf_matrix(std::vector<std::uint8_t>& out, const swf::Matrix& m) {
  put_matrix(out, {m.scale_x, m.scale_y, m.rotate_skew0, m.rotate_skew1, m.translate_x, m.translate_y});
}
void put_swf_rect(std::vector<std::uint8_t>& out, const swf::Rect& r) { put_rect(out, r.x_min, r.x_max, r.y_min, r.y_max); }

// Without `alpha` the fourth byte is left out entirely, so the flag has to match the version's
// colour form or everything after it shifts by one byte.
void put_color(std::vector<std::uint8_t>& out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, bool alpha) {
  out.insert(out.end(), {r, g, b});
  if (alpha) out.push_back(a);
}

std::uint8_t fill_type(const FillStyle& f) {
  switch (f.kind) {
    case FillStyle::Kind::solid: return 0x00;
    case FillStyle::Kind::linear_gradient: return 0x10;
    case FillStyle::Kind::radial_gradient: return 0x12;
    case FillStyle::Kind::focal_gradient: return 0x13;
    // Bit 0 is set when the bitmap does not repeat and bit 1 when it is not smoothed: a clipped,
    // smoothed bitmap gives 0x41, a repeating, unsmoothed one 0x42.
    case FillStyle::Kind::bitmap: return f.repeating ? (f.smoothed ? 0x40 : 0x42) : (f.smoothed ? 0x41 : 0x43);
  }
  return 0;
}

void put_fill(std::vector<std::uint8_t>& out, const FillStyle& f, bool rgba) {
  out.push_back(fill_type(f));
  switch (f.kind) {
    case FillStyle::Kind::solid: put_color(out, f.r, f.g, f.b, f.a, rgba); break;
    case FillStyle::Kind::bitmap:
      put16(out, f.bitmap_id);
      put_swf_matrix(out, f.matrix);
      break;
    default:
      put_swf_matrix(out, f.matrix);
      // Spread takes the top two bits, interpolation the next two and the stop count the low four:
      // spread 1, interpolation 0 and 2 stops give 0x42. The count must equal the number of stops
      // written below, and above 15 it would run into the interpolation bits.
      out.push_back(static_cast<std::uint8_t>(f.spread << 6 | f.interpolation << 4 | f.record_count));
      for (const auto& g : f.gradient()) {
        out.push_back(g.ratio);
        put_color(out, g.r, g.g, g.b, g.a, rgba);
      }
      // The focal point comes after the stops and exists for this gradient kind alone, so the type
      // byte tells a reader whether to expect it.
      if (f.kind == FillStyle::Kind::focal_gradient) put16(out, static_cast<std::uint16_t>(f.focal_point));
      break;
  }
}

// LINESTYLE2's two flag bytes from line_flag numbering, and the miter limit of a miter join.
void put_line2_flags(std::vector<std::uint8_t>& out, const LineStyle& l) {
  namespace lf = swf::line_flag;
  const unsigned f = l.flags;
  // These four flags keep their bit positions 0 to 3 in the first byte; the join goes to bits 4
  // and 5 and the start cap to bits 6 and 7. Start cap 1 with join 2 and no flags gives 0x60.
  const unsigned hint = f & 1, no_v = (f >> 1) & 1, no_h = (f >> 2) & 1, has_fill = (f >> 3) & 1;
  out.push_back(static_cast<std::uint8_t>(l.start_cap() << 6 | l.join() << 4 | has_fill << 3 | no_h << 2 | no_v << 1 | hint));
  out.push_back(static_cast<std::uint8_t>(((f & lf::no_close) ? 4 : 0) | l.end_cap()));
  if (l.join() == lf::miter_join) put16(out, static_cast<std::uint16_t>(l.miter_limit));
}

void put_line(std::vector<std::uint8_t>& out, const LineStyle& l, unsigned version) {
  put16(out, l.width);
  // Before version 4 a line is a width and a colour, with alpha from version 3. Version 4 puts the
  // flag bytes between them and may replace the colour with a whole fill style.
  if (version < 4) {
    put_color(out, l.fill.r, l.fill.g, l.fill.b, l.fill.a, version >= 3);
    return;
  }
  put_line2_flags(out, l);
  if (l.flags & swf::line_flag::has_fill)
    put_fill(out, l.fill, true);
  else
    put_color(out, l.fill.r, l.fill.g, l.fill.b, l.fill.a, true);
}

void put_count(std::vector<std::uint8_t>& out, std::size_t n, bool extended) {
  // In the extended form 0xFF is an escape, so 255 itself needs the long form: 254 is one byte,
  // while 255 and 300 are 0xFF followed by the number in 16 bits. Without it a plain 0xFF byte
  // means 255 and larger counts throw.
  if (n < 0xFF || (!extended && n == 0xFF)) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (extended && n <= 0xFFFF) {
    out.push_back(0xFF);
    put16(out, static_cast<std::uint32_t>(n));
  } else {
    throw std::invalid_argument("style count too large for the shape version");
  }
}

void put_styles(std::vector<std::uint8_t>& out, std::span<const FillStyle> fills, std::span<const LineStyle> lines,
                unsigned version) {
  put_count(out, fills.size(), version >= 2);
  for (const FillStyle& f : fills) put_fill(out, f, version >= 3);
  put_count(out, lines.size(), version >= 2);
  for (const LineStyle& l : lines) put_line(out, l, version);
}

// Index widths for the records from `from` up to and including the next one with new styles.
void style_bits(std::span<const ShapeRecord> records, std::size_t from, unsigned& fill_bits, unsigned& line_bits) {
  // Each width fits the largest index in the span, with both fill sides sharing one: fill indices
  // 1, 0 and 5 give 3 bits. A kind of style that no record selects keeps width 0.
  fill_bits = line_bits = 0;
  for (std::size_t i = from; i < records.size(); ++i) {
    const ShapeRecord& r = records[i];
    if (r.kind != ShapeRecord::Kind::style_change) continue;
    if (r.has & ShapeRecord::has_fill_style0) fill_bits = std::max(fill_bits, ubits(r.style.fill_style0));
    if (r.has & ShapeRecord::has_fill_style1) fill_bits = std::max(fill_bits, ubits(r.style.fill_style1));
    if (r.has & ShapeRecord::has_line_style) line_bits = std::max(line_bits, ubits(r.style.line_style));
    // The record that brings new tables still selects with the old widths, so it is counted before
    // the scan stops.
    if (r.has & ShapeRecord::has_new_styles) break;
  }
}

// Edge deltas take 2 to 17 bits.
unsigned edge_bits(std::initializer_list<std::int32_t> values) {
  // The four-bit size field holds n - 2, so 0 to 15 stands for 2 to 17 bits and one delta can span
  // -65536 to 65535. A longer edge has to be split by the caller.
  const unsigned n = std::max(2u, max_sbits(values));
  if (n > 17) throw std::invalid_argument("edge delta too large");
  return n;
}

}  // namespace

std::uint16_t shape_code(unsigned version) {
  // Versions 0 and 1 both give code 2, and a version above 4 gives the same code as version 4.
  static constexpr std::uint16_t codes[] = {2, 2, 22, 32, 83};
  return version <= 4 ? codes[version] : 83;
}

void put_shape_records(std::vector<std::uint8_t>& out, std::span<const ShapeRecord> records, unsigned version,
                       std::span<const swf::StyleTables> new_styles) {
  unsigned fill_bits, line_bits;
  style_bits(records, 0, fill_bits, line_bits);
  // Fill width goes in the high half and line width in the low half: 3 and 1 give 0x31. Every
  // index up to the next new tables is written with these widths.
  out.push_back(static_cast<std::uint8_t>(fill_bits << 4 | line_bits));
  std::optional<BitWriter> bits(std::in_place, BitWriter{out});
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ShapeRecord& r = records[i];
    switch (r.kind) {
      case ShapeRecord::Kind::straight_edge: {
        const auto [dx, dy] = r.straight;
        const unsigned n = edge_bits({dx, dy});
        bits->put(0b11, 2);
        bits->put(n - 2, 4);
        // A general line carries both deltas; an axis-aligned one carries a direction bit and a
        // single delta. For (0, 20), n is 6 and the whole record is 11 0100 01 010100. A
        // zero-length edge takes the last branch, as a horizontal line of 0.
        if (dx != 0 && dy != 0) {
          bits->put(1, 1);
          bits->put_signed(dx, n);
          bits->put_signed(dy, n);
        } else if (dx == 0 && dy != 0) {
          bits->put(0b01, 2);
          bits->put_signed(dy, n);
        } else {
          bits->put(0b00, 2);
          bits->put_signed(dx, n);
        }
        break;
      }
      case ShapeRecord::Kind::curved_edge: {
        const auto& c = r.curve;
        const unsigned n = edge_bits({c.control_dx, c.control_dy, c.anchor_dx, c.anchor_dy});
        bits->put(0b10, 2);
        bits->put(n - 2, 4);
        // The anchor delta is measured from the control point, not from the start of the curve.
        for (std::int32_t v : {c.control_dx, c.control_dy, c.anchor_dx, c.anchor_dy}) bits->put_signed(v, n);
        break;
      }
      case ShapeRecord::Kind::style_change: {
        const auto& s = r.style;
        bits->put(0, 1);
        // At least one of the five flags must be set: a style change with none would be the same
        // six zero bits as the end record and would cut the outline short there.
        bits->put(r.has & 0x1F, 5);
        if (r.has & ShapeRecord::has_move) {
          // A move stores its width directly in five bits, without the offset of 2 that edges use.
          const unsigned n = max_sbits({s.move_x, s.move_y});
          bits->put(n, 5);
          bits->put_signed(s.move_x, n);
          bits->put_signed(s.move_y, n);
        }
        if (r.has & ShapeRecord::has_fill_style0) bits->put(s.fill_style0, fill_bits);
        if (r.has & ShapeRecord::has_fill_style1) bits->put(s.fill_style1, fill_bits);
        if (r.has & ShapeRecord::has_line_style) bits->put(s.line_style, line_bits);
        if (r.has & ShapeRecord::has_new_styles) {
          // The record holds an index into `new_styles`, so a caller that passes no tables must
          // not pass records with this flag.
          const swf::StyleTables& t = new_styles[s.new_styles];
          put_styles(out, t.fill_styles, t.line_styles, version);
          // The new widths cover the records after this one, whose own indices are already
          // written. The tables went straight into `out` as bytes, so a fresh writer continues
          // behind them, starting with the two widths.
          style_bits(records, i + 1, fill_bits, line_bits);
          bits.emplace(BitWriter{out});
          bits->put(fill_bits, 4);
          bits->put(line_bits, 4);
        }
        break;
      }
    }
  }
  bits->put(0, 6);  // end record
}

std::vector<std::uint8_t> define_shape_data(const swf::ShapeDefinition& shape) {
  std::vector<std::uint8_t> out;
  put16(out, shape.id);
  put_swf_rect(out, shape.bounds);
  if (shape.version == 4) {
    put_swf_rect(out, shape.edge_bounds);
    // Bit 2 holds the winding rule, bit 1 the non-scaling strokes and bit 0 the scaling strokes.
    out.push_back(static_cast<std::uint8_t>(shape.fill_winding_rule << 2 | shape.non_scaling_strokes << 1 | shape.scaling_strokes));
  }
  put_styles(out, shape.fill_styles, shape.line_styles, shape.version);
  put_shape_records(out, shape.records, shape.version, shape.new_styles);
  return out;
}

namespace {

// The fill type, bitmap id and stop count come from the start style `a` alone; `b` supplies only
// its matrix, colours and ratios. Start and end values alternate, stop by stop for gradients, and
// colours carry alpha in both morph versions.
void put_morph_fill(std::vector<std::uint8_t>& out, const FillStyle& a, const FillStyle& b) {
  out.push_back(fill_type(a));
  switch (a.kind) {
    case FillStyle::Kind::solid:
      put_color(out, a.r, a.g, a.b, a.a, true);
      put_color(out, b.r, b.g, b.b, b.a, true);
      break;
    case FillStyle::Kind::bitmap:
      put16(out, a.bitmap_id);
      put_swf_matrix(out, a.matrix);
      put_swf_matrix(out, b.matrix);
      break;
    default:
      put_swf_matrix(out, a.matrix);
      put_swf_matrix(out, b.matrix);
      out.push_back(a.record_count);
      for (unsigned i = 0; i < a.record_count; ++i) {
        for (const auto& g : {a.records[i], b.records[i]}) {
          out.push_back(g.ratio);
          put_color(out, g.r, g.g, g.b, g.a, true);
        }
      }
      break;
  }
}

}  // namespace

std::vector<std::uint8_t> define_morph_shape_data(const swf::MorphShapeDefinition& m) {
  std::vector<std::uint8_t> out;
  put16(out, m.id);
  put_swf_rect(out, m.start_bounds);
  put_swf_rect(out, m.end_bounds);
  if (m.version == 2) {
    put_swf_rect(out, m.start_edge_bounds);
    put_swf_rect(out, m.end_edge_bounds);
    out.push_back(static_cast<std::uint8_t>(m.non_scaling_strokes << 1 | m.scaling_strokes));
  }
  // The distance to the end outline is unknown until the styles and start outline are written, so
  // four zero bytes hold its place.
  const std::size_t offset_at = out.size();
  put32(out, 0);
  put_count(out, m.start.fill_styles.size(), true);
  // The end lists are indexed by the start list's size, so they must be at least as long.
  for (std::size_t i = 0; i < m.start.fill_styles.size(); ++i) put_morph_fill(out, m.start.fill_styles[i], m.end.fill_styles[i]);
  put_count(out, m.start.line_styles.size(), true);
  for (std::size_t i = 0; i < m.start.line_styles.size(); ++i) {
    const LineStyle &a = m.start.line_styles[i], &b = m.end.line_styles[i];
    put16(out, a.width);
    put16(out, b.width);
    // One set of flags serves both ends of the morph, taken from the start style, so its has-fill
    // flag also decides the form of the end fill.
    if (m.version == 2) put_line2_flags(out, a);
    if (m.version == 2 && (a.flags & swf::line_flag::has_fill)) {
      put_morph_fill(out, a.fill, b.fill);
    } else {
      put_color(out, a.fill.r, a.fill.g, a.fill.b, a.fill.a, true);
      put_color(out, b.fill.r, b.fill.g, b.fill.b, b.fill.a, true);
    }
  }
  // No tables are passed for either outline, so morph records must not bring new styles.
  put_shape_records(out, m.start.records, 3);
  // The offset counts from the byte after the field: with the field at 20 and the end outline at
  // 100 it is 100 - 24 = 76. It is stored low byte first.
  const auto offset = static_cast<std::uint32_t>(out.size() - (offset_at + 4));
  for (int k = 0; k < 4; ++k) out[offset_at + k] = static_cast<std::uint8_t>(offset >> (8 * k));
  put_shape_records(out, m.end.records, 3);
  return out;
}

swf::FillStyle solid_fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  FillStyle f;
  f.r = r;
  f.g = g;
  f.b = b;
  f.a = a;
  return f;
}

swf::FillStyle box_linear_gradient(double x, double y, double w, double h, std::uint32_t from, std::uint32_t to) {
  const auto twips = [](double v) { return static_cast<std::int32_t>(v * 20); };
  FillStyle g;
  g.kind = FillStyle::Kind::linear_gradient;
  // The gradient square is 1638.4 pixels wide, so a box 819.2 wide gives 0.5, or 32768 in 16.16.
  // The height uses the same scale, since the colour changes only along x.
  const double scale = w / 1638.4;
  g.matrix.scale_x = static_cast<std::int32_t>(scale * 65536);
  g.matrix.scale_y = static_cast<std::int32_t>(scale * 65536);
  g.matrix.translate_x = twips(x + w / 2);
  g.matrix.translate_y = twips(y + h / 2);
  g.record_count = 2;
  // The top byte of `from` and `to` is dropped, and both stops are opaque whatever it holds.
  g.records[0] = {0, static_cast<std::uint8_t>(from >> 16), static_cast<std::uint8_t>(from >> 8),
                  static_cast<std::uint8_t>(from), 255};
  g.records[1] = {255, static_cast<std::uint8_t>(to >> 16), static_cast<std::uint8_t>(to >> 8),
                  static_cast<std::uint8_t>(to), 255};
  return g;
}

swf::ShapeRecord move_to(std::int32_t x, std::int32_t y) {
  swf::StyleChange s{};
  s.move_x = x;
  s.move_y = y;
  return ShapeRecord::make(s, ShapeRecord::has_move);
}

// All three selections are flagged, so a 0 here clears that fill or line instead of leaving the
// previous one in force. Indices count from 1.
swf::ShapeRecord set_styles(std::uint16_t fill0, std::uint16_t fill1, std::uint16_t line) {
  swf::StyleChange s{};
  s.fill_style0 = fill0;
  s.fill_style1 = fill1;
  s.line_style = line;
  return ShapeRecord::make(s, ShapeRecord::has_fill_style0 | ShapeRecord::has_fill_style1 | ShapeRecord::has_line_style);
}

swf::ShapeRecord line_by(std::int32_t dx, std::int32_t dy) { return ShapeRecord::make(swf::StraightEdge{dx, dy}); }

swf::ShapeRecord curve_by(std::int32_t cdx, std::int32_t cdy, std::int32_t adx, std::int32_t ady) {
  return ShapeRecord::make(swf::CurvedEdge{cdx, cdy, adx, ady});
}

swf::ShapeDefinition rect_shape(std::uint16_t id, swf::Rect rect, swf::FillStyle fill, unsigned version) {
  swf::ShapeDefinition s;
  s.id = id;
  s.version = static_cast<std::uint8_t>(version);
  s.bounds = rect;
  if (version == 4) s.edge_bounds = rect;
  s.fill_styles.push_back(fill);
  swf::StyleChange start{};
  start.move_x = rect.x_min;
  start.move_y = rect.y_min;
  // Going clockwise with y pointing down keeps the inside on the right, which is the side fill
  // style 1 paints.
  start.fill_style1 = 1;
  s.records.push_back(ShapeRecord::make(start, ShapeRecord::has_move | ShapeRecord::has_fill_style1));
  const std::int32_t w = rect.x_max - rect.x_min, h = rect.y_max - rect.y_min;
  // The four deltas sum to zero, so the outline closes on its starting corner. A side over 65535
  // twips builds here but makes edge_bits throw when the shape is written.
  for (auto [dx, dy] : {std::pair{w, 0}, {0, h}, {-w, 0}, {0, -h}}) s.records.push_back(line_by(dx, dy));
  return s;
}

}  // namespace orv::test
