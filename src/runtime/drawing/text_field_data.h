#pragma once

// What a TextField holds: its text with the format runs over it, the default format for new
// text, the box, the options, and the lines of the last layout. Data only: the display list,
// keyboard input and the renderers read it through this header (game thread only).

#include <cstdint>
#include <string>
#include <vector>

#include "abi/value.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/host_data.h"

namespace orv::drawing {

inline constexpr std::uint8_t kAlignLeft = 0;
inline constexpr std::uint8_t kAlignRight = 1;
inline constexpr std::uint8_t kAlignCenter = 2;
inline constexpr std::uint8_t kAlignJustify = 3;

inline constexpr std::uint8_t kAutoSizeNone = 0;
inline constexpr std::uint8_t kAutoSizeLeft = 1;
inline constexpr std::uint8_t kAutoSizeCenter = 2;
inline constexpr std::uint8_t kAutoSizeRight = 3;

// The native form of a TextFormat.
struct CharFormat {
  std::string font = "Times New Roman";  // UTF-8
  double size = 12;                      // pixels
  double left_margin = 0;
  double right_margin = 0;
  double indent = 0;
  double leading = 0;
  double letter_spacing = 0;
  std::uint32_t color = 0;  // 0xRRGGBB
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool kerning = false;
  std::uint8_t align = kAlignLeft;
};

// Formats of [previous run's end, end).
struct FormatRun {
  std::uint32_t end = 0;
  CharFormat format;
};

// One laid-out line: code units [start, end), trailing spaces included, never a CR.
struct TextLine {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  double width = 0;  // trailing spaces not counted
  double ascent = 0;
  double descent = 0;
  double leading = 0;
};

struct TextFieldData {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e64726177ull, 0x2e74657874666c64ull};

  std::u16string text;  // every line break stored as CR
  std::vector<FormatRun> runs;  // increasing `end`, covering the text from 0
  CharFormat default_format;
  std::vector<TextLine> lines;  // valid while layout_dirty is clear
  double x = 0, y = 0;  // the box's top-left corner in the object's own space
  double width = 100, height = 100;
  abi::Value anti_alias_type = abi::kNull;  // a String or null
  double sharpness = 0;
  double thickness = 0;
  abi::Value restrict = abi::kNull;  // as set
  std::uint64_t version = 0;  // a new stamp at each change of content or layout options
  std::uint32_t border_color = 0x000000;
  std::uint32_t background_color = 0xFFFFFF;
  std::int32_t max_chars = 0;
  std::int32_t scroll_v = 1;  // first shown line, from 1
  bool word_wrap = false;
  bool multiline = false;
  bool selectable = true;
  bool embed_fonts = false;
  bool html = false;
  bool input = false;  // type "input"
  bool display_as_password = false;
  bool border = false;
  bool background = false;
  bool condense_white = false;
  bool mouse_wheel_enabled = true;
  bool layout_dirty = true;
  std::uint8_t auto_size = kAutoSizeNone;

  void trace(memory::MarkStack& stack) const {
    memory::mark_value(stack, anti_alias_type);
    memory::mark_value(stack, restrict);
  }
};

// The format of code unit i: the first run whose end is above i, else the default format.
inline const CharFormat& format_at(const TextFieldData& d, std::size_t i) {
  std::size_t lo = 0, hi = d.runs.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (d.runs[mid].end > i) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo < d.runs.size() ? d.runs[lo].format : d.default_format;
}

}  // namespace orv::drawing
