/*
 * Moves text formats between the native CharFormat and the slots of a script TextFormat object.
 * The constructor stores its arguments unconverted, and conversion waits until apply_text_format
 * lays them over an existing format, where a null slot means "leave this field alone".
 * text_format_object goes the other way and fills the slots from a complete format. Both
 * directions and the constructor address slots as first_slot() plus a Slot value, so the enum must
 * match the class's slot layout.
 */
#include "runtime/drawing/text_format.h"

#include "runtime/flash/installer.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::drawing {

namespace {

using abi::Value;
using object::AsObject;
using object::Result;

// The slots of a TextFormat, in declaration order.
enum Slot : std::uint32_t {
  // The order from here to kLeading is also the constructor's parameter order, since it stores
  // argument k in slot k.
  kFont,
  kSize,
  kColor,
  kBold,
  kItalic,
  kUnderline,
  kUrl,
  kTarget,
  kAlign,
  kLeftMargin,
  kRightMargin,
  kIndent,
  kLeading,
  kLetterSpacing,
  kKerning,
  kBlockIndent,
  kBullet,
  kTabStops,
  kDisplay,
  kSlotCount
};

// The first TextFormat slot of an instance (after any slots of superclasses of TextFormat).
std::uint64_t first_slot() {
  // Inherited slots come first, so the class's own are the last kSlotCount (19) defaults: with 21
  // defaults the first one is at index 2.
  return flash::flash_classes().text_format->instance_traits.slot_defaults.size() - kSlotCount;
}

// The receiver as a TextFormat instance, or null.
AsObject* text_format_instance(Value v) {
  if (!abi::is_object(v)) return nullptr;
  AsObject* o = object::as_object(v);
  const object::AsClass* cls = flash::flash_classes().text_format;
  if (o->cls == nullptr || !object::class_extends(o->cls, cls)) return nullptr;
  // Callers index up to first_slot() + kSlotCount - 1 without further checks, so an instance with
  // fewer slots is turned away here.
  if (o->slot_count < first_slot() + kSlotCount) return nullptr;
  return o;
}

Value string_of(std::string_view utf8) { return object::string_value(object::new_string(utf8)); }

bool same_number(double a, double b) { return a == b; }  // false for a NaN on either side

}  // namespace

Result<std::uint32_t> rgb_of(Value v) {
  // The mask drops the sign bits too: -1 gives 0xFFFFFF.
  if (abi::is_int(v)) return static_cast<std::uint32_t>(abi::as_int(v)) & 0xFFFFFFu;
  const Result<double> d = object::to_number(v);
  if (!d) return std::unexpected(d.error());
  return object::double_to_uint32(*d) & 0xFFFFFFu;
}

Result<void> apply_text_format(CharFormat& f, Value format) {
  const AsObject* o = text_format_instance(format);
  if (o == nullptr) return {};
  const Value* slot = o->slots + first_slot();
  const auto present = [&](Slot k) { return !abi::is_nullish(slot[k]); };
  const auto number = [&](Slot k, double& out) -> Result<void> {
    // An absent number is a success that leaves `out` as it was.
    if (!present(k)) return {};
    const Result<double> d = object::to_number(slot[k]);
    if (!d) return std::unexpected(d.error());
    out = *d;
    return {};
  };
  if (present(kFont)) {
    const Result<object::AsString*> s = object::to_string(slot[kFont]);
    if (!s) return std::unexpected(s.error());
    f.font = object::to_utf8(*s);
  }
  if (Result<void> r = number(kSize, f.size); !r) return r;
  if (present(kColor)) {
    const Result<std::uint32_t> c = rgb_of(slot[kColor]);
    if (!c) return std::unexpected(c.error());
    f.color = *c;
  }
  // Booleans have no failure path, unlike the string and number conversions around them.
  if (present(kBold)) f.bold = object::to_boolean(slot[kBold]);
  if (present(kItalic)) f.italic = object::to_boolean(slot[kItalic]);
  if (present(kUnderline)) f.underline = object::to_boolean(slot[kUnderline]);
  if (present(kAlign)) {
    const Result<object::AsString*> s = object::to_string(slot[kAlign]);
    if (!s) return std::unexpected(s.error());
    const std::u16string_view a = (*s)->units();
    // The match is exact and case-sensitive. Any other string, "Right" for one, sets left
    // alignment and does not keep the earlier one.
    f.align = a == u"right" ? kAlignRight : a == u"center" ? kAlignCenter : a == u"justify" ? kAlignJustify : kAlignLeft;
  }
  if (Result<void> r = number(kLeftMargin, f.left_margin); !r) return r;
  if (Result<void> r = number(kRightMargin, f.right_margin); !r) return r;
  if (Result<void> r = number(kIndent, f.indent); !r) return r;
  if (Result<void> r = number(kLeading, f.leading); !r) return r;
  if (Result<void> r = number(kLetterSpacing, f.letter_spacing); !r) return r;
  if (present(kKerning)) f.kerning = object::to_boolean(slot[kKerning]);
  return {};
}

Value text_format_object(const CharFormat& f) {
  object::AsClass* cls = flash::flash_classes().text_format;
  // The object starts from the class defaults, which kTabStops and kDisplay keep because nothing
  // below assigns them.
  AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, object::ObjectKind::kPlain);
  Value* slot = o->slots + first_slot();
  // Indexed by the kAlign constants, so the names must stay in their numeric order, 0 left to 3
  // justify.
  static constexpr const char* kAlignNames[] = {"left", "right", "center", "justify"};
  slot[kFont] = string_of(f.font);
  slot[kSize] = abi::box_number(f.size);
  slot[kColor] = abi::box_uint(f.color);
  slot[kBold] = abi::box_boolean(f.bold);
  slot[kItalic] = abi::box_boolean(f.italic);
  slot[kUnderline] = abi::box_boolean(f.underline);
  slot[kUrl] = object::string_value(object::empty_string());
  slot[kTarget] = object::string_value(object::empty_string());
  slot[kAlign] = object::string_value(object::intern_str(kAlignNames[f.align < 4 ? f.align : 0]));
  slot[kLeftMargin] = abi::box_number(f.left_margin);
  slot[kRightMargin] = abi::box_number(f.right_margin);
  slot[kIndent] = abi::box_number(f.indent);
  slot[kLeading] = abi::box_number(f.leading);
  slot[kLetterSpacing] = abi::box_number(f.letter_spacing);
  slot[kKerning] = abi::box_boolean(f.kerning);
  slot[kBlockIndent] = abi::box_number(0);
  slot[kBullet] = abi::kFalse;
  return object::object_value(o);
}

// A field added to CharFormat must be compared here as well, or runs that differ only in it would
// count as equal. A format with a NaN number is unequal even to itself.
bool formats_equal(const CharFormat& a, const CharFormat& b) {
  return a.font == b.font && same_number(a.size, b.size) && same_number(a.left_margin, b.left_margin) &&
         same_number(a.right_margin, b.right_margin) && same_number(a.indent, b.indent) &&
         same_number(a.leading, b.leading) && same_number(a.letter_spacing, b.letter_spacing) && a.color == b.color &&
         a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.kerning == b.kerning &&
         a.align == b.align;
}

abi::NativeResult text_format_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  if (!abi::is_object(receiver)) {
    (void)object::raise(object::ErrorText::kNullReference);
    return object::native_threw();
  }
  AsObject* o = text_format_instance(receiver);
  // An object that is no TextFormat is left untouched, without an error.
  if (o == nullptr) return object::native_value(abi::kUndefined);
  Value* slot = o->slots + first_slot();
  // Covers slots 0 to 12. Arguments past the thirteenth are ignored, and letter spacing and the
  // slots after it keep the values they had.
  for (std::uint64_t k = 0; k <= kLeading; ++k) {
    const Value v = k < argc ? argv[k] : abi::kUndefined;
    slot[k] = abi::is_undefined(v) ? abi::kNull : v;
  }
  return object::native_value(abi::kUndefined);
}

}  // namespace orv::drawing
