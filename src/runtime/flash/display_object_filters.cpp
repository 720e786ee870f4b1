/*
 * Moves filter lists between script Arrays and the display node, cloning each way, so a changed
 * filter affects the node only once it is assigned again.
 */
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/drawing/filter_objects.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/display_object_support.h"
#include "runtime/object/exceptions.h"

namespace orv::flash {

// Both directions copy: a filter read or assigned stays the caller's own.
NativeResult display_object_filters_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  const auto copies = drawing::clone_filter_list(node->filters.data(), node->filters.size());
  if (!copies) return object::native_threw();
  return object::native_value(object::object_value(builtins::new_array(copies->data(), copies->size())));
}

NativeResult display_object_filters_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Value v = display_arg(argv, argc, 0);
  std::vector<Value> list;
  // Any other value, such as null or a single filter object outside an Array, leaves the list
  // empty and so clears the filters.
  if (abi::is_object(v) && object::as_object(v)->kind == object::ObjectKind::kArray) {
    // Copied out first: a clone method may change the Array.
    const object::ElementsPayload& e = object::as_object(v)->payload.array;
    const std::vector<Value> elements(e.data, e.data + e.length);
    auto copies = drawing::clone_filter_list(elements.data(), elements.size());
    if (!copies) return object::native_threw();
    list = std::move(*copies);
  }
  // The receiver is resolved after the cloning, so a failed clone is reported first and the node
  // keeps its old filters; otherwise the finished list replaces them in one step.
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  node->filters = std::move(list);
  return object::native_value(abi::kUndefined);
}

}  // namespace orv::flash
