#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "swf/bit_reader.h"

namespace orv::swf {

struct TextColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const TextColor&) const = default;
};

struct GlyphEntry {
  std::uint32_t index = 0;
  std::int32_t advance = 0;  // twips
  bool operator==(const GlyphEntry&) const = default;
};

struct TextRecord {
  std::optional<std::uint16_t> font_id;
  std::optional<TextColor> color;  // a is 255 in DefineText
  std::optional<std::int16_t> x_offset, y_offset;  // twips
  std::optional<std::uint16_t> height;             // twips, present with the font
  std::vector<GlyphEntry> glyphs;
  bool operator==(const TextRecord&) const = default;
};

// DefineText (11) and DefineText2 (33).
struct StaticTextDefinition {
  std::uint16_t id = 0;
  std::uint8_t version = 1;  // 1 or 2
  Rect bounds;
  Matrix matrix;
  std::vector<TextRecord> records;
  bool operator==(const StaticTextDefinition&) const = default;
};

// `code` is the tag's code (11 or 33).
std::expected<StaticTextDefinition, std::string> parse_define_text(std::uint16_t code, std::span<const std::uint8_t> data);

}  // namespace orv::swf
