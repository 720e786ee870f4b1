/*
 * Builds what a placed timeline object needs beyond its placement record: filter objects, text
 * field state and the BitmapData of a library image. Each converts SWF units and flag bits into
 * runtime values, and objects are allocated straight from their class's slot defaults without
 * running a constructor. Bitmaps depend on shared state: with a library-pixel entry installed a
 * store is given only its size and library id, otherwise transparent pixels are made at once.
 */
#include "runtime/flash/timeline_setup.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/builtins/array_alloc.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/html_text.h"
#include "runtime/drawing/textfield.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/flash/timeline.h"
#include "runtime/object/classes.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::flash {

namespace {

using abi::Value;
using object::AsClass;
using object::AsObject;

// Filter kinds of the class table.
constexpr std::uint8_t kBlurKind = 0, kGlowKind = 1, kDropShadowKind = 2, kBevelKind = 3, kColorMatrixKind = 4;

// Replaces any NaN with the standard quiet NaN before boxing, so unusual NaN bits, which a float
// read from a record can carry, do not reach the boxed value.
Value number(double d) {
  return abi::box_number(std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : d);
}
// 16.16 fixed point: 0x18000 is 98304 / 65536 = 1.5.
Value fixed16(std::int32_t v) { return number(v / 65536.0); }
// 8.8 fixed point: 0x0180 is 384 / 256 = 1.5.
Value fixed8(std::int16_t v) { return number(v / 256.0); }
Value degrees(std::int32_t radians16) { return number(radians16 / 65536.0 * 57.29577951308232); }
Value flag(std::uint8_t flags, unsigned bit) { return abi::box_boolean(((flags >> bit) & 1) != 0); }

// Colours are stored r << 24 | g << 16 | b << 8 | a.
Value rgb(std::uint32_t rgba) { return abi::box_int(static_cast<std::int32_t>(rgba >> 8)); }
// Maps the low byte to 0..1: 0xFF gives 1, 0x80 gives about 0.502.
Value alpha(std::uint32_t rgba) { return abi::box_number((rgba & 0xFF) / 255.0); }

// The table lists the classes in kind order; anything else is looked up row by row.
AsClass* filter_class(std::uint8_t kind) {
  const std::vector<FilterClass>& table = filter_class_table();
  if (kind < table.size() && table[kind].kind == kind) return table[kind].cls;
  for (const FilterClass& f : table) {
    if (f.kind == kind) return f.cls;
  }
  display_fatal("filter class " + std::to_string(kind) + " not installed");
}

// A new object of the filter class with the slots in order, no constructor run. With exactly
// the class's slots it is one allocation, the values written once.
template <std::size_t N>
Value filter_object(std::uint8_t kind, const std::array<Value, N>& slots) {
  AsClass* cls = filter_class(kind);
  object::ObjectKind object_kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  // The builder may change both the kind and the payload, so it has to run before the object is
  // allocated with them.
  if (cls->payload_builder != nullptr) cls->payload_builder(&object_kind, &payload, cls, 0);
  const std::vector<Value>& defaults = cls->instance_traits.slot_defaults;
  if (defaults.size() == N) {
    return object::object_value(object::new_object_with_slots(cls, slots, object_kind, payload));
  }
  // Stops here because the loop below would otherwise write past the object's last slot.
  if (defaults.size() < N) {
    display_fatal("filter class " + object::to_utf8(cls->name) + " has " + std::to_string(defaults.size()) +
                  " slots, " + std::to_string(N) + " needed");
  }
  // Slots past the values keep their defaults.
  AsObject* o = object::new_object(cls, defaults, object_kind, payload);
  for (std::size_t i = 0; i < N; ++i) o->slots[i] = slots[i];
  return object::object_value(o);
}

Value color_matrix_array(const float (&m)[20]) {
  std::array<Value, 20> v;
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = number(m[i]);
  return object::object_value(builtins::new_array(v.data(), v.size()));
}

// The 0x10 bit is tested first and wins: 0x90 gives "full", 0x80 "inner" and 0 "outer".
const char* bevel_type(std::uint8_t flags) {
  if (flags & 0x10) return "full";
  if (flags & 0x80) return "inner";
  return "outer";
}

// Without a decoder, larger images stay 0 x 0 rather than take gigabytes of transparent pixels.
constexpr std::uint64_t kMaxEagerPixels = std::uint64_t{1} << 26;

LibraryPixelsEntry& pixels_entry() {
  static LibraryPixelsEntry entry = nullptr;
  return entry;
}

// Accepts a subclass, and also a class that names bitmap_data among its own or an inherited
// class's interfaces. Null gives false, so an unlinked symbol falls back to the plain class.
bool is_bitmap_data_class(const AsClass* cls, const AsClass* bitmap_data) {
  if (cls == nullptr) return false;
  if (object::class_extends(cls, bitmap_data)) return true;
  for (const AsClass* c = cls; c != nullptr; c = c->superclass) {
    for (const AsClass* i : c->interfaces) {
      if (i == bitmap_data) return true;
    }
  }
  return false;
}

// The units are copied, so the result does not depend on the lifetime of the temporary string
// object.
std::u16string utf16_of(const std::string& utf8) { return std::u16string(object::new_string(utf8)->units()); }

}  // namespace

std::vector<Value> filters_from_records(std::span<const swf::SwfFilter> records) {
  std::vector<Value> out;
  out.reserve(records.size());
  for (const swf::SwfFilter& f : records) {
    switch (f.kind) {
      // The values must follow the class's slot order. Flags 0xA1, for example, give a pass count
      // of 1, true for bit 7, false for bit 6, and false for the last slot, which is the inverse
      // of bit 5.
      case swf::SwfFilter::drop_shadow:
        out.push_back(filter_object<11>(
            kDropShadowKind, {fixed16(f.distance), degrees(f.angle), rgb(f.color), alpha(f.color), fixed16(f.blur_x),
                              fixed16(f.blur_y), fixed8(f.strength), abi::box_int(f.flags & 0x1F), flag(f.flags, 7),
                              flag(f.flags, 6), abi::box_boolean((f.flags & 0x20) == 0)}));
        break;
      // Blur keeps its pass count in the upper five bits, unlike the other kinds: flags 0x18 give
      // 3.
      case swf::SwfFilter::blur:
        out.push_back(filter_object<3>(kBlurKind, {fixed16(f.blur_x), fixed16(f.blur_y), abi::box_int(f.flags >> 3)}));
        break;
      case swf::SwfFilter::glow:
        out.push_back(filter_object<8>(kGlowKind, {rgb(f.color), alpha(f.color), fixed16(f.blur_x), fixed16(f.blur_y),
                                                   fixed8(f.strength), abi::box_int(f.flags & 0x1F), flag(f.flags, 7),
                                                   flag(f.flags, 6)}));
        break;
      // Only four bits hold the pass count here, since 0x10 selects the "full" type: flags 0x13
      // give 3 passes and "full".
      case swf::SwfFilter::bevel:
        // The record's first colour is the shadow's, the second the highlight's.
        out.push_back(filter_object<12>(
            kBevelKind,
            {fixed16(f.distance), degrees(f.angle), rgb(f.second_color), alpha(f.second_color), rgb(f.color),
             alpha(f.color), fixed16(f.blur_x), fixed16(f.blur_y), fixed8(f.strength), abi::box_int(f.flags & 0x0F),
             object::string_value(object::intern_str(bevel_type(f.flags))), flag(f.flags, 6)}));
        break;
      case swf::SwfFilter::color_matrix:
        out.push_back(filter_object<1>(kColorMatrixKind, {color_matrix_array(f.matrix)}));
        break;
      // Adds no element, so the result can be shorter than the records and its indexes need not
      // match theirs.
      default:
        object::note_not_implemented("timeline gradient/convolution filters");
        break;
    }
  }
  return out;
}

// Fills the box, then the format, then the options, and the text last, because reading the text
// depends on the html option set just before.
void set_up_text_field(AsObject* object, const swf::EditTextDefinition& def) {
  drawing::TextFieldData* field = drawing::text_field_data_of(display_node_of(object));
  if (field == nullptr) return;
  drawing::TextFieldData& d = *field;
  namespace bit = swf::edit_text_flag;
  const std::uint16_t flags = def.flags;
  const AssetLibrary& lib = asset_library();

  // SWF lengths are in twentieths of a pixel, so 240 becomes 12. The same division recurs for the
  // font height and the layout below.
  d.x = def.bounds.x_min / 20.0;
  d.y = def.bounds.y_min / 20.0;
  // Inverted bounds give an empty box rather than a negative size; the position is still taken
  // from the minimums.
  if (def.bounds.x_min > def.bounds.x_max || def.bounds.y_min > def.bounds.y_max) {
    d.width = d.height = 0;
  } else {
    // Widened to double before subtracting, so extreme bounds cannot overflow the integer type.
    // From -40 to 2040 gives 104 pixels.
    d.width = (static_cast<double>(def.bounds.x_max) - def.bounds.x_min) / 20.0;
    d.height = (static_cast<double>(def.bounds.y_max) - def.bounds.y_min) / 20.0;
  }

  drawing::CharFormat format;  // the other fields reset
  format.font = "Times New Roman";
  // Both the flag and the value are required. An id that no listed font carries leaves the default
  // name and plain style in place.
  if ((flags & bit::has_font) != 0 && def.font_id) {
    for (const FontListing& f : lib.fonts) {
      if (f.id != *def.font_id) continue;
      format.font = f.name;
      format.bold = f.bold;
      format.italic = f.italic;
      break;
    }
  }
  // A height counts only with one of the two font flags; otherwise the size is 12.
  format.size = (flags & (bit::has_font | bit::has_font_class)) != 0 && def.font_height ? *def.font_height / 20.0 : 12;
  // Packs the channels as 0xRRGGBB: 255, 128, 0 becomes 0xFF8000. Without a colour the text is
  // black.
  format.color = (flags & bit::has_text_color) != 0 && def.color
                     ? std::uint32_t{def.color->r} << 16 | std::uint32_t{def.color->g} << 8 | def.color->b
                     : 0;
  if ((flags & bit::has_layout) != 0 && def.layout) {
    format.align = def.layout->align;
    format.left_margin = def.layout->left_margin / 20.0;
    format.right_margin = def.layout->right_margin / 20.0;
    format.indent = def.layout->indent / 20.0;
    format.leading = def.layout->leading / 20.0;
  }
  d.default_format = std::move(format);

  d.max_chars = (flags & bit::has_max_length) != 0 && def.max_length ? *def.max_length : 0;
  d.multiline = (flags & bit::multiline) != 0;
  d.word_wrap = (flags & bit::word_wrap) != 0;
  d.display_as_password = (flags & bit::password) != 0;
  // This flag and no_select are stored as negatives, so a clear bit turns the option on.
  d.input = (flags & bit::read_only) == 0;
  d.html = (flags & bit::html) != 0;
  d.border = d.background = (flags & bit::border) != 0;
  d.selectable = (flags & bit::no_select) == 0;
  d.embed_fonts = (flags & bit::use_outlines) != 0;
  d.auto_size = (flags & bit::auto_size) != 0 ? drawing::kAutoSizeLeft : drawing::kAutoSizeNone;

  if ((flags & bit::has_text) != 0 && def.initial_text) {
    // The SWF version takes part in decoding the bytes to UTF-8; markup is removed only after
    // that, and the result is then converted to UTF-16.
    std::string text = decode_swf_text(*def.initial_text, lib.swf_version);
    if (d.html) text = drawing::html_to_text(text);
    drawing::set_field_text(d, utf16_of(text));
  } else {
    // Box, format and options have changed even when there is no text to set, so the field must
    // still be marked.
    drawing::mark_field_changed(d);
  }
}

bool set_up_library_bitmap(AsObject* object, std::uint16_t character_id, const LibraryBitmap& image) {
  // Resolved first because it can throw; at that point nothing has been allocated and the object
  // is untouched.
  const SymbolClassResult linked = symbol_class_for(character_id);
  if (linked.threw) return true;
  AsClass* bitmap_data = flash_classes().bitmap_data;
  // A linked class that is not a BitmapData is ignored in favour of the plain one.
  AsClass* cls = is_bitmap_data_class(linked.cls, bitmap_data) ? linked.cls : bitmap_data;

  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
  AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  const Value v = object::object_value(o);
  drawing::BitmapStore* store = drawing::bitmap_store_of(v);
  if (store == nullptr) display_fatal("BitmapData allocator made no bitmap store");
  if (library_pixels_entry() != nullptr) {
    // Initialised as 0 x 0 and given its real size afterwards, so no pixels are allocated for the
    // image while its width and height can already be read.
    drawing::init_bitmap_data(*store, 0, 0, true, 0);
    store->width = image.width;
    store->height = image.height;
    store->library_id = character_id;
    store->fill_version = 0;  // not one colour: the pixels come from the library on first use
  } else if (std::uint64_t{image.width} * image.height <= kMaxEagerPixels) {
    // The product is computed in 64 bits so large sizes cannot wrap. 8192 x 8192 is exactly the
    // limit and still gets pixels; 16384 x 8192 does not.
    drawing::init_bitmap_data(*store, image.width, image.height, true, 0);
  }

  DisplayNode& node = display_node_of(object);
  // Only a bitmap node has somewhere to keep the BitmapData; for other kinds the new object is
  // left unattached and the display is not marked as changed.
  if (node.kind == kKindBitmap) {
    node.bitmap.bitmap_data = v;
    note_display_change();
  }
  return false;
}

void set_library_pixels_entry(LibraryPixelsEntry entry) { pixels_entry() = entry; }
LibraryPixelsEntry library_pixels_entry() { return pixels_entry(); }

}  // namespace orv::flash
