#pragma once

// The --dump-tree text: one line per display object, children below their parent, bottom first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/object/object.h"

namespace orv::flash {

struct DisplayNode;

// What one line of the dump shows.
struct DumpEntry {
  std::string_view name{};        // UTF-8
  std::string_view class_name{};  // qualified, "package::Class"
  std::uint8_t kind = 0;        // the display node's kind; 0 container .. 6 stage
  bool has_timeline = false;
  std::uint32_t current_frame = 0;
  std::uint32_t total_frames = 0;
  std::optional<std::u16string_view> text{};  // text fields only
  double tx = 0;
  double ty = 0;
  bool visible = true;
};

// Appends the lines of OBJECT, at DEPTH, and of everything below it on the display list. A child
// that is not a display object stops the program.
void dump_display_tree(const object::AsObject* object, std::uint32_t depth, std::string& out);

// The text of a text field's node; the text fields' owner sets it (the default gives "").
using FieldTextFn = std::u16string (*)(const DisplayNode& node);
FieldTextFn& dump_field_text();

// Appends the entry's line, indented two spaces per DEPTH, with its line end.
void append_dump_line(const DumpEntry& entry, std::uint32_t depth, std::string& out);

// The shortest decimal that reads back to X, never with an exponent: "12", "12.5", "-0",
// "0.000001"; "NaN", "Infinity" and "-Infinity" for the others.
std::string dump_number_text(double x);

// The first MAX_SCALARS Unicode scalar values of UNITS as UTF-8; unpaired surrogates become U+FFFD.
std::string utf8_prefix(std::u16string_view units, std::size_t max_scalars);

}  // namespace orv::flash
