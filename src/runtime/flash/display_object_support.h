#pragma once

// Small helpers shared by the DisplayObject, InteractiveObject and Sprite natives.

#include <cstdint>

#include "abi/value.h"
#include "runtime/flash/display_node.h"
#include "runtime/object/exceptions.h"

namespace orv::flash {

inline Value display_arg(const Value* argv, std::uint64_t argc, std::uint64_t i) {
  return i < argc ? argv[i] : abi::kUndefined;
}

// Object-first receivers: TypeError #1009 for a non-object, then as as_display_object.
DisplayNode* display_receiver_object_first(Value receiver);

// TypeError "<class> is not a display object", pending; returns the failed result.
abi::NativeResult throw_not_display_object(const AsObject* o);

inline abi::NativeResult display_value_or_null(const AsObject* o) {
  return object::native_value(o == nullptr ? abi::kNull : object::object_value(o));
}

// The top of the object's parent chain (the object itself without a parent).
const AsObject* top_of_chain(const AsObject* o);

}  // namespace orv::flash
