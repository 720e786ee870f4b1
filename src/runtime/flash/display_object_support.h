#pragma once

// Small helpers shared by the DisplayObject, InteractiveObject and Sprite natives.

#include <cstdint>

#include "abi/value.h"
#include "runtime/flash/display_node.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"

namespace orv::flash {

inline Value display_arg(const Value* argv, std::uint64_t argc, std::uint64_t i) {
  return i < argc ? argv[i] : abi::kUndefined;
}

// Object-first receivers: TypeError #1009 for a non-object, then as as_display_object.
DisplayNode* display_receiver_object_first(Value receiver);

// TypeError "<class> is not a display object", pending; returns the failed result.
abi::NativeResult throw_not_display_object(const AsObject* o);

// A bool field of the node: its getter, and a setter taking ToBoolean of the argument, kMissing
// without one.
template <bool DisplayNode::*kField>
abi::NativeResult flag_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  return object::native_value(abi::box_boolean(node->*kField));
}

template <bool DisplayNode::*kField, bool kMissing>
abi::NativeResult flag_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  node->*kField = argc > 0 ? object::to_boolean(argv[0]) : kMissing;
  note_display_change();
  return object::native_value(abi::kUndefined);
}

inline abi::NativeResult display_value_or_null(const AsObject* o) {
  return object::native_value(o == nullptr ? abi::kNull : object::object_value(o));
}

// The top of the object's parent chain (the object itself without a parent).
const AsObject* top_of_chain(const AsObject* o);

}  // namespace orv::flash
