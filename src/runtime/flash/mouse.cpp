// The Mouse statics and the MouseCursorData constructor, over the process's MouseState.

#include <utility>

#include "runtime/flash/display_list_errors.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/mouse_state.h"
#include "runtime/flash/services.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::flash {

namespace {

using object::native_threw;
using object::native_value;

// The pointer comes back by reference so that mouse_state() can fill it on first use; until then
// it is null.
MouseState*& state_slot() {
  static MouseState* s = nullptr;
  return s;
}

// A native called with too few arguments reads undefined here instead of running past the end of
// argv.
Value arg(const Value* argv, std::uint64_t argc, std::uint64_t i) { return i < argc ? argv[i] : abi::kUndefined; }

NativeResult undefined_result() { return native_value(abi::kUndefined); }

}  // namespace

MouseState& mouse_state() {
  MouseState*& s = state_slot();
  if (s == nullptr) {
    const memory::RegionScopePause pause;  // lives as long as the process
    s = new MouseState();
  }
  return *s;
}

void reset_mouse_state() {
  const memory::RegionScopePause pause;
  // The fresh state is assigned into the existing object, not put in its place, so references
  // handed out earlier by mouse_state() still point at the live state.
  mouse_state() = MouseState{};
}

void mouse_gc_roots(memory::MarkStack& stack) {
  // The cursor name is plain text; only the registered values hold collectable records.
  for (const auto& [name, value] : mouse_state().registered) memory::mark_value(stack, value);
}

// Both steps that can run script or fail sit in to_string; on failure its error is passed up and
// the callers answer with native_threw.
object::Result<std::string> utf8_text_of(Value v) {
  const object::Result<object::AsString*> s = object::to_string(v);
  if (!s) return std::unexpected(s.error());
  return object::to_utf8(*s);
}

NativeResult mouse_hide(Value, const Value*, std::uint64_t) {
  mouse_state().hidden = true;
  return undefined_result();
}

NativeResult mouse_show(Value, const Value*, std::uint64_t) {
  mouse_state().hidden = false;
  return undefined_result();
}

NativeResult mouse_get_cursor(Value, const Value*, std::uint64_t) {
  return native_value(object::string_value(object::new_string(mouse_state().cursor_name)));
}

NativeResult mouse_set_cursor(Value, const Value* argv, std::uint64_t argc) {
  MouseState& m = mouse_state();
  // The name is converted before anything is written, so a throw leaves the current cursor as it
  // was. The text is not looked up in registered.
  object::Result<std::string> name = utf8_text_of(arg(argv, argc, 0));
  if (!name) return native_threw();
  const memory::RegionScopePause pause;
  m.cursor_name = std::move(*name);
  return undefined_result();
}

NativeResult mouse_register_cursor(Value, const Value* argv, std::uint64_t argc) {
  MouseState& m = mouse_state();
  object::Result<std::string> name = utf8_text_of(arg(argv, argc, 0));
  if (!name) return native_threw();
  const memory::RegionScopePause pause;
  // Registering a name again replaces its earlier value, and a call with one argument stores
  // undefined under the name.
  m.registered.insert_or_assign(std::move(*name), arg(argv, argc, 1));
  return undefined_result();
}

NativeResult mouse_unregister_cursor(Value, const Value* argv, std::uint64_t argc) {
  MouseState& m = mouse_state();
  const object::Result<std::string> name = utf8_text_of(arg(argv, argc, 0));
  if (!name) return native_threw();
  m.registered.erase(*name);
  // Erasing an unknown name does nothing, but the fallback is decided by the name alone: if it
  // equals the current cursor, that goes back to "auto" whether or not it was registered.
  if (m.cursor_name == *name) {
    const memory::RegionScopePause pause;
    m.cursor_name = "auto";
  }
  return undefined_result();
}

NativeResult mouse_cursor_data_constructor(Value receiver, const Value*, std::uint64_t) {
  // A new Point is made for each call, so two cursors never share a hot spot that script could
  // change through one of them.
  const Value hot_spot = new_point(0, 0);
  if (!abi::is_object(receiver)) return throw_null_reference();
  const object::Result<void> stored =
      object::set_property(receiver, object::intern_str("hotSpot"), object::NamespaceSelector::of(object::NS_PUBLIC),
                           hot_spot, nullptr, false);
  return stored ? undefined_result() : native_threw();
}

}  // namespace orv::flash
