/*
 * Models one decoded DefineEditText tag, from the flag word's bits to the definition that the
 * parser returns. The optional members are filled only when their flag bits are set, while `flags`
 * keeps the whole word, so bits without a field of their own, such as read_only, can still be
 * tested. The string_view members own no bytes: the memory behind them must outlive the
 * definition.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "swf/bit_reader.h"
#include "swf/tags_text.h"

namespace orv::swf {

// The edit-text flag word: the tag's first flag byte is the low half.
namespace edit_text_flag {
inline constexpr std::uint16_t has_font = 1 << 0;
inline constexpr std::uint16_t has_max_length = 1 << 1;
inline constexpr std::uint16_t has_text_color = 1 << 2;
inline constexpr std::uint16_t read_only = 1 << 3;
inline constexpr std::uint16_t password = 1 << 4;
inline constexpr std::uint16_t multiline = 1 << 5;
inline constexpr std::uint16_t word_wrap = 1 << 6;
inline constexpr std::uint16_t has_text = 1 << 7;
inline constexpr std::uint16_t use_outlines = 1 << 8;
inline constexpr std::uint16_t html = 1 << 9;
inline constexpr std::uint16_t was_static = 1 << 10;
inline constexpr std::uint16_t border = 1 << 11;
inline constexpr std::uint16_t no_select = 1 << 12;
inline constexpr std::uint16_t has_layout = 1 << 13;
inline constexpr std::uint16_t auto_size = 1 << 14;
// 1 << 15 is 32768, which needs the unsigned type.
inline constexpr std::uint16_t has_font_class = 1 << 15;
}  // namespace edit_text_flag

// Read as one group under has_layout. Only the leading is signed.
struct EditTextLayout {
  std::uint8_t align = 0;
  std::uint16_t left_margin = 0, right_margin = 0, indent = 0;  // twips
  std::int16_t leading = 0;                                     // twips
  bool operator==(const EditTextLayout&) const = default;
};

// DefineEditText (37). Strings are raw bytes.
struct EditTextDefinition {
  std::uint16_t id = 0;
  Rect bounds;
  std::uint16_t flags = 0;  // edit_text_flag bits
  std::optional<std::uint16_t> font_id;
  std::optional<std::string_view> font_class;
  std::optional<std::uint16_t> font_height;  // twips, with the font or the font class
  std::optional<TextColor> color;
  std::optional<std::uint16_t> max_length;
  std::optional<EditTextLayout> layout;
  std::string_view variable_name;
  std::optional<std::string_view> initial_text;
  // Strings compare by their bytes, not by address, so definitions parsed from separate buffers
  // can be equal.
  bool operator==(const EditTextDefinition&) const = default;
};

// On failure no partial definition comes back, only the message.
std::expected<EditTextDefinition, std::string> parse_define_edit_text(std::span<const std::uint8_t> data);

}  // namespace orv::swf
