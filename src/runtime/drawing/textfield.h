#pragma once

// TextField objects: the TextFieldData in a text-field display node, the one way its text is
// replaced, the class's allocator and constructor, and the display-content probes and dump hook
// through which the display list reads fields. Game thread only.

#include <cstdint>
#include <string_view>

#include "abi/value.h"
#include "runtime/drawing/text_field_data.h"
#include "runtime/object/object.h"
#include "runtime/object/thrown.h"

namespace orv::flash {
struct DisplayNode;
}

namespace orv::drawing {

// The field of a TextField value: as_display_object's error for what is no display object,
// TypeError "not a TextField." for another display object.
object::Result<TextFieldData*> expect_text_field(abi::Value v);
// The field of a text-field node, or null.
TextFieldData* text_field_data_of(flash::DisplayNode& node);
const TextFieldData* text_field_data_of(const flash::DisplayNode& node);

// Replaces the text (CR LF and lone LF stored as CR) with one run in a copy of the default
// format, marks the layout for renewal, takes a new version; no automatic sizing.
void replace_field_text(TextFieldData& d, std::u16string_view text);
// replace_field_text, then automatic sizing.
void set_field_text(TextFieldData& d, std::u16string_view text);
// The content changed: the layout is renewed and a new version taken.
void mark_field_changed(TextFieldData& d);

// The TextField class's allocator: a text-field node with a fresh field.
void alloc_text_field(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                      std::uint64_t argc);
// Runs the DisplayObject constructor; the field exists from the allocation.
abi::NativeResult text_field_constructor(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

// Fills the TextField and TextFormat hooks, the text-field probes and the dump's text hook.
void install_text_field_hooks();

}  // namespace orv::drawing
