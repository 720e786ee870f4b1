/*
 * Turns the embedded font entries into script objects: each entry becomes a new object with three
 * string properties, and the objects are gathered in entry order into one new Array, which is
 * empty when there are no fonts.
 */
#include "runtime/drawing/font_natives.h"

#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/drawing/text_layout.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::drawing {

using abi::NativeResult;
using abi::Value;

namespace {

Value text_value(std::string_view utf8) { return object::string_value(object::intern_str(utf8)); }

}  // namespace

NativeResult font_enumerate_fonts(Value, const Value*, std::uint64_t) {
  object::AsClass* cls = object::find_class("flash.text::Font");
  std::vector<Value> fonts;
  for (const flash::FontListing& e : text_font_entries()) {
    // Without a registered Font class a plain Object carries the same three properties, so they
    // can be read either way.
    object::AsObject* o =
        cls != nullptr ? object::new_object(cls, cls->instance_traits.slot_defaults, object::ObjectKind::kPlain)
                       : object::new_object(object::builtin_classes().object, {}, object::ObjectKind::kPlain);
    // The two flags select one of four names: both set give "boldItalic", neither gives "regular".
    const char* style = e.bold ? (e.italic ? "boldItalic" : "bold") : (e.italic ? "italic" : "regular");
    object::set_dynamic_property(o, object::intern_str("fontName"), object::string_value(object::new_string(e.name)));
    object::set_dynamic_property(o, object::intern_str("fontStyle"), text_value(style));
    object::set_dynamic_property(o, object::intern_str("fontType"), text_value("embedded"));
    fonts.push_back(object::object_value(o));
  }
  return object::native_value(object::object_value(builtins::new_array(fonts.data(), fonts.size())));
}

}  // namespace orv::drawing
