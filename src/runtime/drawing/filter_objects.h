#pragma once

// flash.filters objects: plain objects whose properties are the typed slots the installer
// declares, one per row of their class's property table, in constructor order. Here are their
// constructor, cloning, the copies the display objects' `filters` accessors keep and hand out,
// and the conversion into the RenderFilter the renderers apply. Game thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/render_filter.h"
#include "runtime/object/thrown.h"

namespace orv::drawing {

using abi::NativeResult;
using abi::Value;
using object::Result;

// The constructor of the five filter classes: each slot from its argument, converted by the
// slot's type, or the class default.
NativeResult construct_filter(Value receiver, const Value* argv, std::uint64_t argc);
// A new object of the value's own class with the same property values, made without running a
// constructor; TypeError "not a filter" for anything else.
NativeResult clone_filter(Value v);
// BitmapFilter.clone and each filter class's clone.
NativeResult filter_clone(Value receiver, const Value* argv, std::uint64_t argc);
// A new Array of Numbers from an Array value; any other value gives the identity colour matrix.
NativeResult number_array(Value v);
// Clones of the values: null and undefined skipped, filters through clone_filter, anything else
// through its own "clone" method; the first exception drops the list.
Result<std::vector<Value>> clone_filter_list(const Value* values, std::uint64_t count);

// None for a value that is no filter object. Never fails and leaves nothing pending.
std::optional<RenderFilter> to_render_filter(Value v);

// The flash class hooks this file fills.
void install_filter_hooks();

}  // namespace orv::drawing
