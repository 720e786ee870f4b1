#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/flash/display_node.h"

// What the leaf renderer reads of a text field, handed over by the owner of text fields through
// two function pointers, so drawing needs nothing of their own types. Until the owner installs
// them, text fields draw nothing and are not laid out.
namespace orv::render {

// One format as drawing reads it.
struct TextFormatView {
  std::string_view font_name;  // UTF-8, compared bytewise with the library's font names
  double size = 12;
  double left_margin = 0;
  double right_margin = 0;
  double letter_spacing = 0;
  std::uint32_t color = 0;  // 0xRRGGBB
  bool bold = false;
  bool italic = false;
  std::uint8_t align = 0;  // 0 left, 1 right, 2 center, 3 justify
};

// The format of the characters before `end` (and from the previous run's end on).
struct TextFormatRunView {
  std::uint32_t end = 0;
  TextFormatView format;
};

// A laid-out line: characters start..end (exclusive) of the text.
struct TextLineView {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  double width = 0;
  double ascent = 0;
  double descent = 0;
  double leading = 0;
};

// Everything a text field shows. The spans and views point into the field's own record and stay
// valid while the game thread waits for the render.
struct TextFieldView {
  double x = 0, y = 0, width = 0, height = 0;  // the field rectangle
  std::u16string_view text;
  std::span<const TextLineView> lines;
  std::span<const TextFormatRunView> runs;
  TextFormatView default_format;
  std::int32_t scroll_v = 1;
  bool background = false;
  bool border = false;
  bool password = false;
  std::uint32_t background_color = 0xFFFFFF;  // 0xRRGGBB
  std::uint32_t border_color = 0;             // 0xRRGGBB
};

struct TextFieldSource {
  // Fills `out` from a text-field node's record; false when the node holds none. Called on the
  // drawing threads: reads only, runs no game code.
  bool (*view)(const flash::DisplayNode& node, TextFieldView& out) = nullptr;
  // Renews the field's line layout when its text, formats or size changed. Game thread, from
  // the preparation pass before every render.
  void (*layout)(flash::DisplayNode& node) = nullptr;
};

// Filled once by the owner of text fields at installation, before any render.
TextFieldSource& text_field_source();

}  // namespace orv::render
