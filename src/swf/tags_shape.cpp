/*
 * Decodes the four DefineShape tags through one path, with the version taken from the tag code
 * deciding the header's extra fields and passed on to the style and record readers. Bytes are read
 * up to the end of the first style tables; from there a bit reader takes over for the records.
 */
#include "swf/tags_shape.h"

#include "swf/byte_reader.h"
#include "swf/shape_reader.h"
#include "swf/tag.h"
#include "swf/text.h"
#include "swf/word_bit_reader.h"

namespace orv::swf {

unsigned shape_version(std::uint16_t code) {
  switch (code) {
    case tag_code::define_shape: return 1;
    case tag_code::define_shape2: return 2;
    case tag_code::define_shape3: return 3;
    case tag_code::define_shape4: return 4;
    default: return 0;
  }
}

std::expected<ShapeDefinition, std::string> parse_define_shape(std::uint16_t code, std::span<const std::uint8_t> data) {
  // The version is the index. Entry 0 only fills the gap, since version 0 returns before the
  // lookup.
  static constexpr const char* names[] = {"", "DefineShape", "DefineShape2", "DefineShape3", "DefineShape4"};
  const unsigned version = shape_version(code);
  if (version == 0) return std::unexpected(concat("tag ", code, " is not a shape"));
  const char* name = names[version];
  ByteReader r(data);
  ShapeDefinition shape;
  shape.version = static_cast<std::uint8_t>(version);
  shape.id = r.u16();
  if (!r.ok()) return std::unexpected(concat(name, ": truncated character id"));
  BitReader header(r);
  shape.bounds = header.rect();
  if (version == 4) {
    shape.edge_bounds = header.rect();
    // Read from `r` directly, which `header` has moved past both rectangles.
    const std::uint8_t flags = r.u8();
    shape.fill_winding_rule = flags & 4;
    shape.non_scaling_strokes = flags & 2;
    shape.scaling_strokes = flags & 1;
  }
  if (!r.ok()) return std::unexpected(concat(name, " ", shape.id, ": bounds: truncated"));
  StyleTables styles;
  std::string error;
  if (!read_style_tables(r, version, styles, error)) return std::unexpected(concat(name, " ", shape.id, ": ", error));
  // The opening tables belong to the shape itself; tables met among the records go to
  // `new_styles`.
  shape.fill_styles = std::move(styles.fill_styles);
  shape.line_styles = std::move(styles.line_styles);
  // The position counts from the start of the tag, so the whole of `data` is passed with it.
  WordBitReader bits(data, r.position());
  if (!read_shape_records(bits, data, version, shape.records, &shape.new_styles, "a shape", error))
    return std::unexpected(concat(name, " ", shape.id, ": ", error));
  return shape;
}

}  // namespace orv::swf
