/*
 * Writes a display tree as indented text, one line per object. dump_display_tree walks the nodes
 * with its own stack, gathers each one into a DumpEntry and passes it to append_dump_line, which
 * alone decides the layout. The entry holds views, so the strings behind it must live until the
 * line is written. Text field contents come through a replaceable function, which keeps this code
 * independent of the text fields' owner.
 */
#include "runtime/flash/dump.h"

#include <array>
#include <vector>

#include "runtime/flash/display_node.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/strings.h"

namespace orv::flash {
namespace {

// Counted in Unicode scalars and not bytes, so a cut cannot fall inside a multi-byte character.
constexpr std::size_t kTextScalars = 40;

// Indexed by the node's kind, so the order must follow the kind values. Each word carries its own
// leading space, and kind 0 adds nothing to the line.
constexpr std::array<std::string_view, 7> kKindWords = {
    "", " shape", " morph", " static-text", " bitmap", " text", " stage",
};

// Expects a scalar value, with surrogates already resolved by the caller. U+00E9 takes the
// two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u16string no_field_text(const DisplayNode&) { return {}; }

// ToString of the name as UTF-8; "" when the conversion throws.
std::string name_text(Value name) {
  auto text = object::to_string(name);
  if (!text) {
    // The exception is taken off here so that a name which fails to convert does not leave the
    // dump with an error pending.
    object::take_exception();
    return {};
  }
  return object::to_utf8(*text);
}

}  // namespace

// Returns a reference so that the owner can assign its own function. The static is set up on the
// first call, so assigning during start-up works in any order.
FieldTextFn& dump_field_text() {
  static FieldTextFn fn = no_field_text;
  return fn;
}

void dump_display_tree(const object::AsObject* object, std::uint32_t depth, std::string& out) {
  // Depth-first without recursion: a pathologically deep list must not exhaust the stack.
  struct Pending {
    const object::AsObject* object;
    std::uint32_t depth;
  };
  std::vector<Pending> todo{{object, depth}};
  while (!todo.empty()) {
    // Copied, not referenced, because pop_back and the push_back calls below would invalidate a
    // reference.
    const Pending at = todo.back();
    todo.pop_back();
    const DisplayNode& node = display_node_of(at.object);
    const std::string name = name_text(node.name);
    std::u16string text;
    DumpEntry entry{.name = name, .class_name = class_name_of(at.object), .kind = node.kind};
    if (node.timeline) {
      entry.has_timeline = true;
      entry.current_frame = node.timeline->current_frame;
      entry.total_frames = node.timeline->total_frames;
    }
    if (node.kind == kKindTextField) {
      text = dump_field_text()(node);
      entry.text = text;
    }
    entry.tx = node.matrix.tx;
    entry.ty = node.matrix.ty;
    entry.visible = node.visible;
    append_dump_line(entry, at.depth, out);
    // The stack pops the last entry first, so children are pushed in reverse: for A, B the push
    // order is B, A, and A's whole subtree is printed before B.
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
      todo.push_back({*child, at.depth + 1});
    }
  }
}

std::string dump_number_text(double x) { return object::plain_number_text(x); }

std::string utf8_prefix(std::u16string_view units, std::size_t max_scalars) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_scalars && i < units.size(); ++n) {
    char32_t c = units[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < units.size() && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
      // A pair counts as one scalar: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Only the unpaired unit is consumed, so the unit after it is still read normally.
      c = 0xFFFD;
    }
    append_utf8(c, out);
  }
  return out;
}

void append_dump_line(const DumpEntry& entry, std::uint32_t depth, std::string& out) {
  // The factor is size_t so that the product is not computed in 32 bits, where a huge depth would
  // wrap.
  out.append(std::size_t{2} * depth, ' ');
  out += entry.name;
  out += " [";
  out += entry.class_name;
  out += ']';
  // A kind beyond the table prints no word instead of reading past its end.
  if (entry.kind < kKindWords.size()) out += kKindWords[entry.kind];
  if (entry.has_timeline) {
    out += " frame ";
    out += std::to_string(entry.current_frame);
    out += '/';
    out += std::to_string(entry.total_frames);
  }
  // Tests for presence, not length: an empty text field still prints a pair of quotes.
  if (entry.text) {
    out += " \"";
    out += utf8_prefix(*entry.text, kTextScalars);
    out += '"';
  }
  out += " at (";
  out += dump_number_text(entry.tx);
  out += ", ";
  out += dump_number_text(entry.ty);
  out += ')';
  if (!entry.visible) out += " hidden";
  out += '\n';
}

}  // namespace orv::flash
