#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swf/byte_reader.h"
#include "swf/shape_records.h"
#include "swf/word_bit_reader.h"

namespace orv::swf {

// The style-table and outline readers that shapes, morph shapes and fonts share. Each returns
// false with `error` naming the field that failed; the caller prefixes the tag and its id.

// A fill style's type byte: 0x00 solid, 0x10 linear, 0x12 radial, 0x13 focal, 0x40 to 0x43 bitmap.
bool fill_kind_of(std::uint8_t type, FillStyle::Kind& kind);
// The bitmap flags of a bitmap fill type.
void set_bitmap_type(std::uint8_t type, FillStyle& f);
// A MATRIX at the byte reader's position, which moves past it.
Matrix read_matrix(ByteReader& r);
// A style count byte; 0xFF is followed by a 16-bit count when `extended`.
std::uint32_t read_style_count(ByteReader& r, bool extended);

// FILLSTYLEARRAY and LINESTYLEARRAY of shape `version` (1 to 4).
bool read_style_tables(ByteReader& r, unsigned version, StyleTables& out, std::string& error);

// LINESTYLE2's two flag bytes in line_flag numbering, and the miter limit after them.
std::uint16_t read_line_style2_flags(ByteReader& r, std::int16_t& miter_limit);

// The bits byte and the records up to the end record, read from `bits`. New style tables are
// read with `version`'s colour forms into `new_styles`; without `new_styles` they are an error
// (glyphs, morph edges) naming `owner`.
bool read_shape_records(WordBitReader& bits, std::span<const std::uint8_t> data, unsigned version,
                        std::vector<ShapeRecord>& out, std::vector<StyleTables>* new_styles, const char* owner,
                        std::string& error);

}  // namespace orv::swf
