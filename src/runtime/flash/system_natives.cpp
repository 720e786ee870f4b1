// System's memory figures and clipboard, the Capabilities constants and ContextMenu's built-in
// items. The constants are the ones the game was made for, whatever machine it runs on.

#include "runtime/flash/services.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/heap.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::flash {

namespace {

using object::native_value;

// Flat weights per heap entry, whatever its real size: 1000 objects and 500 strings are reported
// as 96000 + 24000 = 120000 bytes.
inline constexpr double kBytesPerObject = 96;
inline constexpr double kBytesPerString = 48;

NativeResult new_text(const char* text) {
  return native_value(object::string_value(object::new_string(text)));
}

}  // namespace

NativeResult context_menu_built_in_items(Value, const Value*, std::uint64_t) {
  // Each read builds a new plain object, so what a script changes on one result does not show up
  // in the next.
  object::AsClass* cls = object::builtin_classes().object;
  return native_value(
      object::object_value(object::new_object(cls, cls->instance_traits.slot_defaults, object::ObjectKind::kPlain)));
}

NativeResult system_total_memory(Value, const Value*, std::uint64_t) {
  const object::Heap& h = object::heap();
  // Counted in doubles, so a large heap cannot overflow an integer product. The figure follows the
  // sizes of the heap's two lists, not what the process has allocated.
  const double bytes = kBytesPerObject * static_cast<double>(h.objects.size()) +
                       kBytesPerString * static_cast<double>(h.strings.size());
  return native_value(abi::box_number(bytes));
}

NativeResult system_set_clipboard(Value, const Value*, std::uint64_t) {
  // The argument is not looked at and no clipboard is touched; the call is only noted, and the
  // script goes on with undefined.
  object::note_not_implemented("System.setClipboard");
  return native_value(abi::kUndefined);
}

// Keep this in step with the WIN prefix of the version and with the manufacturer text, since a
// script can read them all.
NativeResult capabilities_os(Value, const Value*, std::uint64_t) { return new_text("Windows 10"); }
NativeResult capabilities_version(Value, const Value*, std::uint64_t) { return new_text("WIN 32,0,0,0"); }
NativeResult capabilities_player_type(Value, const Value*, std::uint64_t) { return new_text("Desktop"); }
NativeResult capabilities_language(Value, const Value*, std::uint64_t) { return new_text("en"); }
NativeResult capabilities_manufacturer(Value, const Value*, std::uint64_t) { return new_text("Adobe Windows"); }
NativeResult capabilities_cpu_architecture(Value, const Value*, std::uint64_t) { return new_text("x86"); }
// The resolution is boxed as integers, the DPI below as a number.
NativeResult capabilities_screen_resolution_x(Value, const Value*, std::uint64_t) {
  return native_value(abi::box_int(1920));
}
NativeResult capabilities_screen_resolution_y(Value, const Value*, std::uint64_t) {
  return native_value(abi::box_int(1080));
}
NativeResult capabilities_screen_dpi(Value, const Value*, std::uint64_t) { return native_value(abi::box_number(96)); }

}  // namespace orv::flash
