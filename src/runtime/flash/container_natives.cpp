/*
 * Implements the script-facing child list operations of display object containers. A call resolves
 * the receiver, converts and checks its arguments in order, and only then changes the list, so a
 * rejected argument leaves the children as they were. Adding and removing go through the shared
 * add_child_checked and remove_child_core, while reordering edits the children vector directly.
 * Index arguments are widened to 64 bits so that negative values and list sizes can be compared
 * without wrapping.
 */
#include "runtime/flash/container_natives.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/flash/display_list.h"
#include "runtime/flash/display_list_errors.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_support.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::flash {

namespace {

using object::native_threw;
using object::native_value;
using object::Result;

Value arg(const Value* argv, std::uint64_t argc, std::uint64_t i) { return i < argc ? argv[i] : abi::kUndefined; }

NativeResult undefined_result() { return native_value(abi::kUndefined); }

// An index argument: ToInt32, 0 when missing.
std::optional<std::int64_t> index_arg(const Value* argv, std::uint64_t argc, std::uint64_t i) {
  // An empty optional means the conversion threw, which callers must pass on as a throw; a missing
  // argument is a plain 0 and not an error.
  if (i >= argc) return 0;
  const Result<std::int32_t> n = object::to_int32(argv[i]);
  if (!n) return std::nullopt;
  return *n;
}

// Casting a double outside the 64-bit range is undefined behaviour, so the limits are tested
// first. The upper literal rounds to 2^63 as a double, hence the >= test. NaN becomes 0, and
// fractions are cut toward zero.
std::int64_t to_int64_saturating(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Compares object identity with a linear scan, so the cost grows with the number of children. An
// empty result means the object is not a direct child.
std::optional<std::size_t> position_of(const DisplayNode& parent, const AsObject* child) {
  const auto at = std::find(parent.children.begin(), parent.children.end(), child);
  if (at == parent.children.end()) return std::nullopt;
  return static_cast<std::size_t>(at - parent.children.begin());
}

// The sign is tested before the cast to unsigned. With three children, 0 to 2 pass while -1 and 3
// fail.
bool in_range(std::int64_t i, std::size_t n) { return i >= 0 && static_cast<std::uint64_t>(i) < n; }

}  // namespace

// The receiver is resolved as a display object, not specifically as a container, so the count
// comes straight from the node's own list.
NativeResult container_get_num_children(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* n = as_display_object(receiver);
  if (n == nullptr) return native_threw();
  return native_value(abi::box_int(static_cast<std::int32_t>(n->children.size())));
}

NativeResult container_get_mouse_children(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_get<&DisplayNode::mouse_children>(receiver, argv, argc);
}

NativeResult container_set_mouse_children(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_set<&DisplayNode::mouse_children, true>(receiver, argv, argc);
}

NativeResult container_get_tab_children(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_get<&DisplayNode::tab_children>(receiver, argv, argc);
}

NativeResult container_set_tab_children(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_set<&DisplayNode::tab_children, true>(receiver, argv, argc);
}

NativeResult container_add_child(Value receiver, const Value* argv, std::uint64_t argc) {
  const DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  AsObject* child = as_display_object_arg(arg(argv, argc, 0), "child");
  if (child == nullptr) return native_threw();
  AsObject* parent = object::as_object(receiver);
  std::size_t index = p->children.size();
  // A child already in this list is moved to the end without making the list longer, so its last
  // slot is one lower. With three children, a new child goes to index 3, but a present one goes to
  // index 2.
  if (display_node_of(child).parent == parent) --index;
  if (!add_child_checked(parent, child, index)) return native_threw();
  return native_value(object::object_value(child));
}

NativeResult container_add_child_at(Value receiver, const Value* argv, std::uint64_t argc) {
  const DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  AsObject* child = as_display_object_arg(arg(argv, argc, 0), "child");
  if (child == nullptr) return native_threw();
  const std::optional<std::int64_t> index = index_arg(argv, argc, 1);
  if (!index) return native_threw();
  // An index equal to the size is allowed and means appending, unlike the other index checks here,
  // which stop at size - 1.
  if (*index < 0 || static_cast<std::uint64_t>(*index) > p->children.size()) return throw_index_out_of_bounds();
  if (!add_child_checked(object::as_object(receiver), child, static_cast<std::size_t>(*index))) return native_threw();
  return native_value(object::object_value(child));
}

NativeResult container_remove_child(Value receiver, const Value* argv, std::uint64_t argc) {
  if (as_display_object_container(receiver) == nullptr) return native_threw();
  AsObject* child = as_display_object_arg(arg(argv, argc, 0), "child");
  if (child == nullptr) return native_threw();
  AsObject* parent = object::as_object(receiver);
  // Only a direct child qualifies; a deeper descendant has another parent and is refused.
  if (display_node_of(child).parent != parent) return throw_error_text(object::ErrorText::kNotAChild);
  if (!remove_child_core(parent, child)) return native_threw();
  return native_value(object::object_value(child));
}

NativeResult container_remove_child_at(Value receiver, const Value* argv, std::uint64_t argc) {
  const DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  const std::optional<std::int64_t> index = index_arg(argv, argc, 0);
  if (!index) return native_threw();
  if (!in_range(*index, p->children.size())) return throw_index_out_of_bounds();
  // The pointer is taken out before the removal, because the slot no longer holds this child
  // afterwards and the child is still needed as the return value.
  AsObject* child = p->children[static_cast<std::size_t>(*index)];
  if (!remove_child_core(object::as_object(receiver), child)) return native_threw();
  return native_value(object::object_value(child));
}

// Removes the children from the begin index through the end index, both included. The end defaults
// to the largest 32-bit integer and is cut to the last child: with five children and begin 1,
// children 1 to 4 go. An end of NaN counts as 0, so begin 0 then removes just the first child.
NativeResult container_remove_children(Value receiver, const Value* argv, std::uint64_t argc) {
  const DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  const std::optional<std::int64_t> begin = index_arg(argv, argc, 0);
  if (!begin) return native_threw();
  std::int64_t end = 2147483647;
  if (argc > 1) {
    const Result<double> d = object::to_number(argv[1]);
    if (!d) return native_threw();
    end = to_int64_saturating(*d);
  }
  // The size is read after both conversions, so a conversion that runs script and alters the list
  // cannot leave the range checks working on an old count.
  const auto n = static_cast<std::int64_t>(p->children.size());
  // With no children, begin 0 would fail the range check below, so clearing an empty container is
  // let through here as a no-op.
  if (n == 0 && *begin == 0) return undefined_result();
  const std::int64_t last = std::min(end, n - 1);
  // A reversed range throws: begin 2 with end 1 gives last 1, which is below begin. A negative end
  // fails the same way.
  if (*begin < 0 || *begin >= n || last < *begin) return throw_index_out_of_bounds();
  // The range is copied because each removal shifts the live list, and listeners may change it
  // too. The checks above keep both iterators inside the vector.
  const std::vector<AsObject*> doomed(p->children.begin() + *begin, p->children.begin() + last + 1);
  AsObject* parent = object::as_object(receiver);
  for (AsObject* child : doomed) {
    // An earlier listener may have taken this child away already.
    if (display_node_of(child).parent != parent) continue;
    // A failure stops the loop, and the children removed before it stay removed.
    if (!remove_child_core(parent, child)) return native_threw();
  }
  return undefined_result();
}

NativeResult container_get_child_at(Value receiver, const Value* argv, std::uint64_t argc) {
  const DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  const std::optional<std::int64_t> index = index_arg(argv, argc, 0);
  if (!index) return native_threw();
  if (!in_range(*index, p->children.size())) return throw_index_out_of_bounds();
  return native_value(object::object_value(p->children[static_cast<std::size_t>(*index)]));
}

NativeResult container_get_child_by_name(Value receiver, const Value* argv, std::uint64_t argc) {
  const DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  const Result<object::AsString*> name = object::to_string(arg(argv, argc, 0));
  if (!name) return native_threw();
  // Children are tried from index 0 up, so the lowest one wins when names repeat. Names that are
  // not strings are passed over, and the search does not descend into child containers.
  for (AsObject* c : p->children) {
    const Value n = display_node_of(c).name;
    if (abi::is_string(n) && object::equal_units(object::as_string(n), *name)) {
      return native_value(object::object_value(c));
    }
  }
  return native_value(abi::kNull);
}

NativeResult container_get_child_index(Value receiver, const Value* argv, std::uint64_t argc) {
  const DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  const AsObject* child = as_display_object_arg(arg(argv, argc, 0), "child");
  if (child == nullptr) return native_threw();
  const std::optional<std::size_t> k = position_of(*p, child);
  if (!k) return throw_error_text(object::ErrorText::kNotAChild);
  return native_value(abi::box_int(static_cast<std::int32_t>(*k)));
}

NativeResult container_set_child_index(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  AsObject* child = as_display_object_arg(arg(argv, argc, 0), "child");
  if (child == nullptr) return native_threw();
  const std::optional<std::int64_t> index = index_arg(argv, argc, 1);
  if (!index) return native_threw();
  const std::optional<std::size_t> k = position_of(*p, child);
  if (!k) return throw_error_text(object::ErrorText::kNotAChild);
  if (!in_range(*index, p->children.size())) return throw_index_out_of_bounds();
  // The child is taken out first, so the index refers to the list without it. Moving A to 2 in [A,
  // B, C] leaves [B, C], and inserting at 2 gives [B, C, A]. The range check against the full size
  // keeps the insertion at or before the end of the shortened list.
  remove_child_at(p->children, *k);
  insert_child_at(p->children, static_cast<std::size_t>(*index), child);
  return undefined_result();
}

NativeResult container_swap_children(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  // A call with no arguments is reported as a null first argument, which also keeps argv[0] from
  // being read when it does not exist.
  if (argc == 0) return throw_null_argument("child1");
  const AsObject* first = as_display_object_arg(argv[0], "child1");
  if (first == nullptr) return native_threw();
  const AsObject* second = as_display_object_arg(arg(argv, argc, 1), "child2");
  if (second == nullptr) return native_threw();
  const std::optional<std::size_t> i = position_of(*p, first);
  const std::optional<std::size_t> j = position_of(*p, second);
  // Both positions are found before anything moves, so a failed lookup of either child leaves the
  // order untouched. Naming the same child twice swaps it with itself and keeps the order.
  if (!i || !j) return throw_error_text(object::ErrorText::kNotAChild);
  std::swap(p->children[*i], p->children[*j]);
  note_display_change();
  return undefined_result();
}

NativeResult container_swap_children_at(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* p = as_display_object_container(receiver);
  if (p == nullptr) return native_threw();
  const std::optional<std::int64_t> i = index_arg(argv, argc, 0);
  if (!i) return native_threw();
  const std::optional<std::int64_t> j = index_arg(argv, argc, 1);
  if (!j) return native_threw();
  // Both indices are converted before either is checked, so a failed conversion of the second is
  // reported ahead of a first index that is out of range.
  if (!in_range(*i, p->children.size()) || !in_range(*j, p->children.size())) return throw_index_out_of_bounds();
  std::swap(p->children[static_cast<std::size_t>(*i)], p->children[static_cast<std::size_t>(*j)]);
  note_display_change();
  return undefined_result();
}

NativeResult container_contains(Value receiver, const Value* argv, std::uint64_t argc) {
  if (as_display_object_container(receiver) == nullptr) return native_threw();
  const AsObject* child = as_display_object_arg(arg(argv, argc, 0), "child");
  if (child == nullptr) return native_threw();
  const AsObject* self = object::as_object(receiver);
  // Climbs from the child through its parents instead of searching the subtree, so the cost
  // depends on depth and not on the number of descendants. The walk starts at the child itself, so
  // a container contains itself.
  for (const AsObject* a = child; a != nullptr; a = display_node_of(a).parent) {
    if (a == self) return native_value(abi::kTrue);
  }
  return native_value(abi::kFalse);
}

}  // namespace orv::flash
