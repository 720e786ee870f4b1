// DisplayObjectContainer.getObjectsUnderPoint: the drawn objects of a subtree under a stage point.

#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/flash/container_natives.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/geom_natives.h"
#include "runtime/flash/hit_test.h"
#include "runtime/object/exceptions.h"

namespace orv::flash {

NativeResult container_get_objects_under_point(Value receiver, const Value* argv, std::uint64_t argc) {
  const GeomNumbers<2> pt = arg_point(argc > 0 ? argv[0] : abi::kUndefined);
  if (pt.result == GeomRead::kThrew) return object::native_threw();
  if (pt.result == GeomRead::kNone) return null_parameter("point");
  if (as_display_object_container(receiver) == nullptr) return object::native_threw();
  std::vector<AsObject*> subtree;
  collect_subtree(object::as_object(receiver), subtree);
  std::vector<Value> hits;
  // Entry 0 is the receiver, never listed; the kinds listed are those that draw content.
  for (std::size_t i = 1; i < subtree.size(); ++i) {
    const DisplayNode& node = display_node_of(subtree[i]);
    if (node.kind < kKindShape || node.kind > kKindTextField) continue;
    if (hit_test_content(subtree[i], pt.v[0], pt.v[1])) hits.push_back(object::object_value(subtree[i]));
  }
  return object::native_value(object::object_value(builtins::new_array(hits.data(), hits.size())));
}

}  // namespace orv::flash
