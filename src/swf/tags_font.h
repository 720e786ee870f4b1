#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "swf/bit_reader.h"
#include "swf/shape_records.h"

namespace orv::swf {

struct FontLayout {
  std::uint16_t ascent = 0;
  std::uint16_t descent = 0;
  std::int16_t leading = 0;
  std::vector<std::int16_t> advances;  // one per glyph
  std::vector<Rect> bounds;            // one per glyph
  bool operator==(const FontLayout&) const = default;
};

// DefineFont2 (48) and DefineFont3 (75). Kerning records are not read.
struct FontDefinition {
  // Flag bits as stored.
  static constexpr std::uint8_t flag_bold = 0x01, flag_italic = 0x02, flag_wide_codes = 0x04, flag_wide_offsets = 0x08,
                                flag_ansi = 0x10, flag_small_text = 0x20, flag_shift_jis = 0x40, flag_has_layout = 0x80;

  std::uint16_t id = 0;
  std::uint8_t version = 2;  // 2 or 3
  std::uint8_t flags = 0;
  std::uint8_t language = 0;
  std::string_view name;  // raw bytes, without a trailing zero byte
  std::vector<std::vector<ShapeRecord>> glyphs;
  std::vector<std::uint16_t> codes;  // one per glyph
  std::optional<FontLayout> layout;

  bool bold() const { return flags & flag_bold; }
  bool italic() const { return flags & flag_italic; }
  bool wide_codes() const { return flags & flag_wide_codes; }
  bool operator==(const FontDefinition&) const = default;
};

// `code` is the tag's code (48 or 75).
std::expected<FontDefinition, std::string> parse_define_font(std::uint16_t code, std::span<const std::uint8_t> data);

}  // namespace orv::swf
