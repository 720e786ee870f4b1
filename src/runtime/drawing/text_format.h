#pragma once

// flash.text.TextFormat as the text fields use it: a format read from a TextFormat object's
// slots, a new TextFormat object made from a format, the constructor, and the equality that
// decides whether neighbouring format runs merge.

#include <cstdint>

#include "abi/value.h"
#include "runtime/drawing/text_field_data.h"
#include "runtime/object/thrown.h"

namespace orv::drawing {

// The low 24 bits of an int as it is, else of ToNumber as ToUint32 (NaN and infinities give 0).
object::Result<std::uint32_t> rgb_of(abi::Value v);

// Overwrites the fields of f from the slots of a TextFormat object that hold neither null nor
// undefined, converting them in slot order; the first conversion that throws fails the call
// (the fields before it are already written). Anything that is not a TextFormat applies nothing.
object::Result<void> apply_text_format(CharFormat& f, abi::Value format);

// A new TextFormat object holding the format.
abi::Value text_format_object(const CharFormat& f);

// Same font bytes, flags and alignment, and equal numbers, a NaN never being equal.
bool formats_equal(const CharFormat& a, const CharFormat& b);

// new TextFormat(font, size, color, bold, italic, underline, url, target, align, leftMargin,
// rightMargin, indent, leading): the arguments into the first slots, undefined as null.
abi::NativeResult text_format_constructor(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::drawing
