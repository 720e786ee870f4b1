/*
 * Decodes a morph shape into two parallel halves, start and end. The header gives the bounds and
 * the offset of the end edges; the styles follow, each stored once with both ends' values and
 * split as it is read, then the start edges and the end edges. The helpers report failure through
 * a bool and an error text, to which each caller adds its own context before the message is
 * returned.
 */
#include "swf/tags_morph_shape.h"

#include "swf/byte_reader.h"
#include "swf/shape_reader.h"
#include "swf/tag.h"
#include "swf/text.h"
#include "swf/word_bit_reader.h"

namespace orv::swf {

namespace {

// Smallest encodings, which bound what a count may reserve.
constexpr std::size_t min_fill_style_bytes = 4;
// Two widths (4 bytes), the version 2 flags (2) and the smallest fill (4) make 10; a line with
// plain colours takes at least 12.
constexpr std::size_t min_line_style_bytes = 10;

// Also serves lines, whose plain colour is kept in their `fill` member.
void read_rgba(ByteReader& r, FillStyle& f) {
  f.r = r.u8();
  f.g = r.u8();
  f.b = r.u8();
  f.a = r.u8();
}

// MORPHFILLSTYLE. Focal gradients have no morph form.
bool read_morph_fill(ByteReader& r, FillStyle& start, FillStyle& end, std::string& error) {
  const std::uint8_t type = r.u8();
  if (!r.ok()) {
    error = "truncated";
    return false;
  }
  FillStyle::Kind kind;
  // `kind` is used only after fill_kind_of has accepted the type, since other types return here.
  if (type == 0x13 || !fill_kind_of(type, kind)) {
    error = concat("unknown type 0x", hex_byte(type));
    return false;
  }
  // A style cannot change its kind during a morph, so one type byte sets both halves.
  start.kind = end.kind = kind;
  switch (kind) {
    case FillStyle::Kind::solid:
      read_rgba(r, start);
      read_rgba(r, end);
      break;
    case FillStyle::Kind::bitmap:
      // One stored id serves both ends; only the matrices differ.
      start.bitmap_id = end.bitmap_id = r.u16();
      start.matrix = read_matrix(r);
      end.matrix = read_matrix(r);
      set_bitmap_type(type, start);
      set_bitmap_type(type, end);
      break;
    default: {
      start.matrix = read_matrix(r);
      end.matrix = read_matrix(r);
      // A morph gradient has no spread or interpolation: the count byte's low bits count.
      const std::uint8_t count = r.u8() & 15;
      // The mask caps the count at 15: a byte of 0x28 means 8 records.
      start.record_count = end.record_count = count;
      for (unsigned i = 0; i < count; ++i) {
        // Records alternate between the ends: a count of 2 is stored as start 0, end 0, start 1,
        // end 1.
        for (FillStyle* f : {&start, &end}) {
          GradientRecord& g = f->records[i];
          g.ratio = r.u8();
          g.r = r.u8();
          g.g = r.u8();
          g.b = r.u8();
          g.a = r.u8();
        }
      }
      break;
    }
  }
  // One check covers all the reads of the switch; even the gradient loop runs at most 15 times on
  // truncated data.
  if (!r.ok()) {
    error = "truncated";
    return false;
  }
  return true;
}

// MORPHLINESTYLE (version 1) or MORPHLINESTYLE2 (version 2).
bool read_morph_line(ByteReader& r, unsigned version, LineStyle& start, LineStyle& end, std::string& error) {
  start.width = r.u16();
  end.width = r.u16();
  bool has_fill = false;
  if (version >= 2) {
    // Flags and miter limit are stored once. The call writes the limit to the start half, and the
    // next line copies it to the end half.
    start.flags = end.flags = read_line_style2_flags(r, start.miter_limit);
    end.miter_limit = start.miter_limit;
    has_fill = start.flags & line_flag::has_fill;
  }
  if (!r.ok()) {
    error = "truncated";
    return false;
  }
  if (has_fill) {
    std::string why;
    if (!read_morph_fill(r, start.fill, end.fill, why)) {
      // Contexts nest, so the final text can read "line style 1 of 2: fill: truncated".
      error = concat("fill: ", why);
      return false;
    }
  } else {
    // Taken by version 1 lines and by version 2 lines without a fill.
    read_rgba(r, start.fill);
    read_rgba(r, end.fill);
  }
  if (!r.ok()) {
    error = "truncated";
    return false;
  }
  return true;
}

// Appends to both halves in step, so the same index in `start` and `end` names the same style.
// Fills come before lines in the tag.
bool read_morph_styles(ByteReader& r, unsigned version, MorphShapeDefinition& m, std::string& error) {
  const std::uint32_t fills = read_style_count(r, true);
  if (!r.ok()) {
    error = "fill style count: truncated";
    return false;
  }
  // A count the tag cannot hold only skips the reservation: 1000 fills with 400 bytes left exceeds
  // the bound of 100. The loop then stops at the first style that fails to read.
  if (fills <= r.remaining() / min_fill_style_bytes) {
    m.start.fill_styles.reserve(fills);
    m.end.fill_styles.reserve(fills);
  }
  for (std::uint32_t i = 0; i < fills; ++i) {
    std::string why;
    // The two emplace_back calls grow different vectors, so neither reference invalidates the
    // other.
    if (!read_morph_fill(r, m.start.fill_styles.emplace_back(), m.end.fill_styles.emplace_back(), why)) {
      error = concat("fill style ", i + 1, " of ", fills, ": ", why);
      return false;
    }
  }
  const std::uint32_t lines = read_style_count(r, true);
  if (!r.ok()) {
    error = "line style count: truncated";
    return false;
  }
  if (lines <= r.remaining() / min_line_style_bytes) {
    m.start.line_styles.reserve(lines);
    m.end.line_styles.reserve(lines);
  }
  for (std::uint32_t i = 0; i < lines; ++i) {
    std::string why;
    if (!read_morph_line(r, version, m.start.line_styles.emplace_back(), m.end.line_styles.emplace_back(), why)) {
      error = concat("line style ", i + 1, " of ", lines, ": ", why);
      return false;
    }
  }
  return true;
}

}  // namespace

std::expected<MorphShapeDefinition, std::string> parse_define_morph_shape(std::uint16_t code,
                                                                          std::span<const std::uint8_t> data) {
  if (code != tag_code::define_morph_shape && code != tag_code::define_morph_shape2)
    return std::unexpected(concat("tag ", code, " is not a morph shape"));
  const unsigned version = code == tag_code::define_morph_shape2 ? 2 : 1;
  const char* name = version == 2 ? "DefineMorphShape2" : "DefineMorphShape";
  ByteReader r(data);
  MorphShapeDefinition m;
  m.version = static_cast<std::uint8_t>(version);
  m.id = r.u16();
  if (!r.ok()) return std::unexpected(concat(name, ": truncated character id"));
  BitReader header(r);
  // `header` draws its bytes from `r`, so the plain reads below continue after the rectangles.
  m.start_bounds = header.rect();
  m.end_bounds = header.rect();
  if (version == 2) {
    m.start_edge_bounds = header.rect();
    m.end_edge_bounds = header.rect();
    const std::uint8_t flags = r.u8();
    m.non_scaling_strokes = flags & 2;
    m.scaling_strokes = flags & 1;
  }
  const std::uint32_t offset = r.u32();
  if (!r.ok()) return std::unexpected(concat(name, " ", m.id, ": bounds: truncated"));
  // The end edges' offset counts from the byte after the offset field.
  const std::size_t end_edges = r.position() + std::size_t{offset};
  // If the offset field ends at byte 40, an offset of 100 puts the end edges at byte 140. An
  // offset to exactly the tag's end passes this check.
  if (end_edges > data.size())
    return std::unexpected(concat(name, " ", m.id, ": end edges offset ", offset, " outside the tag"));
  std::string error;
  if (!read_morph_styles(r, version, m, error)) return std::unexpected(concat(name, " ", m.id, ": ", error));
  // Start edges lie between the styles and the end edges, so the styles must not reach past that
  // point.
  if (r.position() > end_edges)
    return std::unexpected(concat(name, " ", m.id, ": end edges offset ", offset, " inside the styles"));
  // Cutting the data here keeps the start edges from running on into the end edges.
  const auto start_data = data.first(end_edges);
  WordBitReader start_bits(start_data, r.position());
  if (!read_shape_records(start_bits, start_data, version, m.start.records, nullptr, "a morph's edges", error))
    return std::unexpected(concat(name, " ", m.id, ": start edges: ", error));
  // Starts at the stored offset, not where the start edges stopped, so bytes between the two are
  // ignored.
  WordBitReader end_bits(data, end_edges);
  if (!read_shape_records(end_bits, data, version, m.end.records, nullptr, "a morph's edges", error))
    return std::unexpected(concat(name, " ", m.id, ": end edges: ", error));
  return m;
}

}  // namespace orv::swf
