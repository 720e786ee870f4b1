/*
 * Ties a text field's data to its display node and lets the display list reach it through function
 * pointers. install_text_field_hooks fills those pointers; the allocator puts a TextFieldData in
 * the node it makes, and the probes get it back with text_field_data_of, which gives null for
 * other node kinds. A content change leaves two marks: layout_dirty makes the next layout_text
 * rebuild the lines, and a new version becomes the change stamp in field_print.
 */
#include "runtime/drawing/textfield.h"

#include <string>

#include "runtime/drawing/text_format.h"
#include "runtime/drawing/text_layout.h"
#include "runtime/drawing/version.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/dump.h"
#include "runtime/flash/installer.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/host_data.h"

namespace orv::drawing {

namespace {

using flash::DisplayNode;

std::optional<flash::TextFieldBox> field_box(const DisplayNode& node) {
  const TextFieldData* d = text_field_data_of(node);
  if (d == nullptr) return std::nullopt;
  return flash::TextFieldBox{d->x, d->y, d->width, d->height};
}

void resize_field(DisplayNode& node, flash::TextFieldAxis axis, double v) {
  TextFieldData* d = text_field_data_of(node);
  if (d == nullptr) return;
  if (axis == flash::TextFieldAxis::width) {
    d->width = v;
    // The width decides where wrapped lines break, the height does not. Neither takes a new
    // version: field_print shows a resize by its numbers.
    d->layout_dirty = true;
  } else {
    d->height = v;
  }
}

std::optional<flash::TextFieldPrint> field_print(const DisplayNode& node) {
  const TextFieldData* d = text_field_data_of(node);
  if (d == nullptr) return std::nullopt;
  flash::TextFieldPrint p;
  p.change_stamp = d->version;
  p.x = d->x;
  p.y = d->y;
  p.width = d->width;
  p.height = d->height;
  p.border_color = d->border_color;
  p.background_color = d->background_color;
  p.border = d->border;
  p.background = d->background;
  p.scroll_v = d->scroll_v;
  // Counts the lines of the last layout; none runs here, so after a change the old count stands
  // until layout_text has run.
  p.line_count = static_cast<std::uint32_t>(d->lines.size());
  return p;
}

std::optional<flash::TextFieldInput> field_input(const DisplayNode& node) {
  const TextFieldData* d = text_field_data_of(node);
  if (d == nullptr) return std::nullopt;
  return flash::TextFieldInput{d->input, d->multiline, d->max_chars, d->text};
}

void set_node_text(DisplayNode& node, std::u16string_view text) {
  if (TextFieldData* d = text_field_data_of(node)) set_field_text(*d, text);
}

std::u16string dump_text(const DisplayNode& node) {
  const TextFieldData* d = text_field_data_of(node);
  return d == nullptr ? std::u16string() : d->text;
}

}  // namespace

TextFieldData* text_field_data_of(DisplayNode& node) {
  if (node.kind != flash::kKindTextField) return nullptr;
  return node.text_field.get_mut<TextFieldData>();
}

const TextFieldData* text_field_data_of(const DisplayNode& node) {
  if (node.kind != flash::kKindTextField) return nullptr;
  return node.text_field.get<TextFieldData>();
}

object::Result<TextFieldData*> expect_text_field(abi::Value v) {
  DisplayNode* node = flash::as_display_object(v);
  // The error is already raised by as_display_object, so just the marker is passed on.
  if (node == nullptr) return std::unexpected(object::Thrown{});
  TextFieldData* d = text_field_data_of(*node);
  if (d == nullptr) return object::raise(object::ErrorText::kNotATextField);
  return d;
}

void mark_field_changed(TextFieldData& d) {
  d.layout_dirty = true;
  d.version = next_version();
}

void replace_field_text(TextFieldData& d, std::u16string_view text) {
  std::u16string t;
  t.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Steps over the LF of a pair while c stays the CR: a CR LF b LF, five units, is stored as a
    // CR b CR, four units.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    t.push_back(c == u'\n' ? u'\r' : c);
  }
  // Assigned once t is complete, so `text` may be a view of d.text itself.
  d.text = std::move(t);
  // The end is exclusive and counts the stored units, after pairs have shrunk; empty text still
  // gets one run, ending at 0.
  d.runs.assign(1, FormatRun{static_cast<std::uint32_t>(d.text.size()), d.default_format});
  mark_field_changed(d);
}

void set_field_text(TextFieldData& d, std::u16string_view text) {
  replace_field_text(d, text);
  apply_auto_size(d);
}

void alloc_text_field(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass*,
                      std::uint64_t) {
  object::HostData field = object::make_host_data<TextFieldData>();
  field.get_mut<TextFieldData>()->version = next_version();
  flash::new_display_node(kind, payload, flash::NodeKind{flash::kKindTextField, {}, field}, false);
}

abi::NativeResult text_field_constructor(abi::Value receiver, const abi::Value* argv, std::uint64_t argc) {
  // Looked up at each call, so it may be installed after these hooks; while it is null,
  // construction just gives undefined.
  const abi::NativeFn super = flash::flash_hooks().display_object_constructor;
  if (super == nullptr) return object::native_value(abi::kUndefined);
  return super(receiver, argv, argc);
}

void install_text_field_hooks() {
  flash::FlashHooks& h = flash::flash_hooks();
  h.alloc_text_field = &alloc_text_field;
  h.text_field_constructor = &text_field_constructor;
  h.text_format_constructor = &text_format_constructor;
  flash::DisplayContentProbes& p = flash::display_content_probes();
  p.text_field_box = &field_box;
  p.resize_text_field = &resize_field;
  p.text_field_print = &field_print;
  p.text_field_input = &field_input;
  p.set_text_field_text = &set_node_text;
  flash::dump_field_text() = &dump_text;
}

}  // namespace orv::drawing
