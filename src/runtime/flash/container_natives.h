/*
 * Declares the functions behind a container's script-visible properties and methods, from child
 * access and reordering to hit queries. They share one signature, written once in a macro:
 * receiver, argument array and argument count go in, and a NativeResult carrying either a value or
 * a failure comes out.
 */
#pragma once

// The natives of DisplayObjectContainer. Each checks its receiver, then its arguments from left
// to right, then index ranges and membership.

#include <cstdint>

#include "abi/value.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;

// A change to the native calling convention is made here once for getters, setters and methods
// alike. The macro is undefined after the last declaration so that it does not reach files
// including this header.
#define ORV_CONTAINER_NATIVE(name) NativeResult name(Value receiver, const Value* argv, std::uint64_t argc)

ORV_CONTAINER_NATIVE(container_get_num_children);
ORV_CONTAINER_NATIVE(container_get_mouse_children);
ORV_CONTAINER_NATIVE(container_set_mouse_children);
ORV_CONTAINER_NATIVE(container_get_tab_children);
ORV_CONTAINER_NATIVE(container_set_tab_children);
ORV_CONTAINER_NATIVE(container_add_child);
ORV_CONTAINER_NATIVE(container_add_child_at);
ORV_CONTAINER_NATIVE(container_remove_child);
ORV_CONTAINER_NATIVE(container_remove_child_at);
ORV_CONTAINER_NATIVE(container_remove_children);
ORV_CONTAINER_NATIVE(container_get_child_at);
ORV_CONTAINER_NATIVE(container_get_child_by_name);
ORV_CONTAINER_NATIVE(container_get_child_index);
ORV_CONTAINER_NATIVE(container_set_child_index);
ORV_CONTAINER_NATIVE(container_swap_children);
ORV_CONTAINER_NATIVE(container_swap_children_at);
ORV_CONTAINER_NATIVE(container_contains);
ORV_CONTAINER_NATIVE(container_get_objects_under_point);

#undef ORV_CONTAINER_NATIVE

}  // namespace orv::flash
