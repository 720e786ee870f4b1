/*
 * Getters and setters that keep their state in the receiver's DisplayNode. Flags go through the
 * shared flag_get and flag_set templates, and values kept unconverted go through value_get and
 * value_set below. tabEnabled and tabIndex have their own bodies because one derives a default and
 * the other converts its argument. The bodies written out here resolve the receiver first or just
 * before the store, and give up with native_threw() when it yields no node.
 */
#include "runtime/flash/interactive_object.h"

#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_support.h"
#include "runtime/object/conv.h"

namespace orv::flash {

namespace {

// A Value field stored unchanged (missing: undefined).
template <Value DisplayNode::*kField>
NativeResult value_get(Value receiver, const Value*, std::uint64_t) {
  // Nothing is raised here on null, so this relies on as_display_object having raised the error
  // itself.
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  return object::native_value(node->*kField);
}

// The field is a template argument, so each property gets a plain function that fits the native
// signature. No type check or conversion is made on the stored value.
template <Value DisplayNode::*kField>
NativeResult value_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  node->*kField = display_arg(argv, argc, 0);
  return object::native_value(abi::kUndefined);
}

}  // namespace

NativeResult interactive_mouse_enabled_get(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_get<&DisplayNode::mouse_enabled>(receiver, argv, argc);
}
NativeResult interactive_mouse_enabled_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_set<&DisplayNode::mouse_enabled, true>(receiver, argv, argc);
}
NativeResult interactive_double_click_enabled_get(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_get<&DisplayNode::double_click_enabled>(receiver, argv, argc);
}
NativeResult interactive_double_click_enabled_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_set<&DisplayNode::double_click_enabled, false>(receiver, argv, argc);
}

NativeResult interactive_tab_enabled_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  // Never set: follows buttonMode.
  if (abi::is_undefined(node->tab_enabled)) return object::native_value(abi::box_boolean(node->button_mode));
  return object::native_value(node->tab_enabled);
}

// Stores a real boolean, so after the first set the getter stops following button_mode. A call
// without an argument stores false; it does not bring back the unset state.
NativeResult interactive_tab_enabled_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  node->tab_enabled = abi::box_boolean(argc > 0 && object::to_boolean(argv[0]));
  return object::native_value(abi::kUndefined);
}

NativeResult interactive_tab_index_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  return object::native_value(abi::box_int(node->tab_index));
}

// The conversion can fail, so it runs before the node is fetched and a failure leaves the old
// index in place. Without an argument the index becomes -1.
NativeResult interactive_tab_index_set(Value receiver, const Value* argv, std::uint64_t argc) {
  std::int32_t index = -1;
  if (argc > 0) {
    const object::Result<std::int32_t> v = object::to_int32(argv[0]);
    if (!v) return object::native_threw();
    index = *v;
  }
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  node->tab_index = index;
  return object::native_value(abi::kUndefined);
}

NativeResult interactive_focus_rect_get(Value receiver, const Value* argv, std::uint64_t argc) {
  return value_get<&DisplayNode::focus_rect>(receiver, argv, argc);
}
NativeResult interactive_focus_rect_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return value_set<&DisplayNode::focus_rect>(receiver, argv, argc);
}
NativeResult interactive_context_menu_get(Value receiver, const Value* argv, std::uint64_t argc) {
  return value_get<&DisplayNode::context_menu>(receiver, argv, argc);
}
NativeResult interactive_context_menu_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return value_set<&DisplayNode::context_menu>(receiver, argv, argc);
}

}  // namespace orv::flash
