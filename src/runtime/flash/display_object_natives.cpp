/*
 * Backs the script properties of display objects: position, scale, rotation, size, appearance,
 * name and place in the tree. A getter resolves the receiver to its node and boxes a field, or
 * works from the bounds or the parent chain. Scales and axis angles are stored beside the matrix,
 * so a setter that changes them has to rebuild the matrix afterwards. Setters differ in whether
 * the receiver or the argument is examined first, which decides the error a script sees when both
 * are bad. On failure the ActionScript error is left pending and the threw result is returned.
 */
#include "runtime/flash/display_object_natives.h"

#include <array>
#include <cmath>
#include <string>

#include "runtime/flash/display_content.h"
#include "runtime/flash/display_object_support.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/geom_natives.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/player.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::flash {

namespace {


// Indexed by DisplayNode::blend_mode, so 2 reads back as "multiply"; moving an entry changes what
// stored modes are called.
constexpr std::array<std::string_view, 14> kBlendModeNames = {
    "normal",     "layer",    "multiply", "screen", "lighten", "darken",  "difference",
    "add",        "subtract", "invert",   "alpha",  "erase",   "overlay", "hardlight"};

NativeResult threw() { return object::native_threw(); }

// The receiver first, then the number argument (missing: NaN).
template <typename Apply>
NativeResult set_number_after_receiver(Value receiver, const Value* argv, std::uint64_t argc, Apply apply) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  const object::Result<double> v = argc > 0 ? object::to_number(argv[0]) : object::Result<double>(NAN);
  if (!v) return threw();
  // The conversion has succeeded by now, so a throwing argument leaves the node as it was.
  apply(*node, *v);
  // Comes after the write, as the revision contract asks, and also runs when apply chose to change
  // nothing.
  note_display_change();
  return undefined_result();
}

// The number argument (missing: NaN), then the receiver.
template <typename Apply>
NativeResult set_number_before_receiver(Value receiver, const Value* argv, std::uint64_t argc, Apply apply) {
  const object::Result<double> v = argc > 0 ? object::to_number(argv[0]) : object::Result<double>(NAN);
  // A failed conversion returns before the receiver is looked at, so its error wins over a bad
  // receiver's.
  if (!v) return threw();
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  apply(*node, *v);
  note_display_change();
  return undefined_result();
}

// The read callback must return a boxed Value; it gets a const node and runs only once the
// receiver has been resolved.
template <typename Read>
NativeResult get_from_node(Value receiver, Read read) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  return object::native_value(read(*node));
}

Value num(double d) { return abi::box_number(d); }

// The (w, h) of the object's own-space box, 0 when empty.
std::array<double, 2> own_size(const AsObject* o) {
  const Bounds b = bounds_with_children(o);
  if (b.empty()) return {0, 0};
  return {b.max_x - b.min_x, b.max_y - b.min_y};
}

// Measures the box in the parent's space, so scale and rotation count: a box from x 10 to x 60
// gives a width of 50. An empty box gives 0.
template <bool kHeight>
NativeResult size_get(Value receiver) {
  if (display_receiver_object_first(receiver) == nullptr) return threw();
  const Bounds b = bounds_in_parent(object::as_object(receiver));
  if (b.empty()) return number_result(0);
  return number_result(kHeight ? b.max_y - b.min_y : b.max_x - b.min_x);
}

// Turns a requested size into scales, since a node stores no width or height of its own. The
// argument is converted before the receiver is resolved.
template <bool kHeight>
NativeResult size_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const object::Result<double> v = argc > 0 ? object::to_number(argv[0]) : object::Result<double>(NAN);
  if (!v) return threw();
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  // Written as a negated comparison so that NaN, which a missing argument becomes, is ignored
  // together with negative and infinite sizes. Zero passes.
  if (!(*v >= 0) || std::isinf(*v)) return undefined_result();
  // A text field sizes its own rectangle instead of scaling.
  if (node->kind == kKindTextField) {
    // The resize hook is optional; without one the assignment does nothing, and the scales stay
    // untouched either way.
    if (const auto resize = display_content_probes().resize_text_field) {
      resize(*node, kHeight ? TextFieldAxis::height : TextFieldAxis::width, *v);
    }
    return undefined_result();
  }
  // The scales are worked out from the unscaled own-space size, not from the current width, so
  // repeated assignments do not build on each other. The helper returns a pair, and both scales
  // are stored even though only one dimension was set.
  const auto [w, h] = own_size(object::as_object(receiver));
  const ScalePair s = kHeight ? scales_for_height(*v, w, h, derived_form(*node))
                              : scales_for_width(*v, w, h, derived_form(*node));
  node->scale_x = s.scale_x;
  node->scale_y = s.scale_y;
  rebuild_matrix(*node);
  node->matrix_by_script = true;
  return undefined_result();
}

}  // namespace

// For natives that go on to use the receiver as an object. A non-object gets the null-receiver
// error here instead of the coercion error of as_display_object, which still handles objects that
// are not display objects. Null means an error is pending.
DisplayNode* display_receiver_object_first(Value receiver) {
  if (!abi::is_object(receiver)) {
    throw_null_receiver();
    return nullptr;
  }
  return as_display_object(receiver);
}

// Raises an error a script can catch, unlike the fatal check in display_node_of, and returns the
// threw result so that a caller can pass it straight on.
NativeResult throw_not_display_object(const AsObject* o) {
  object::throw_error(object::ErrorKind::kType, std::string(class_name_of(o)) + " is not a display object");
  return threw();
}

// Returns the object itself when it has no parent. Every object on the way must be a display
// object, because display_node_of is fatal for anything else, so callers check the receiver first.
const AsObject* top_of_chain(const AsObject* o) {
  while (true) {
    const AsObject* parent = display_node_of(o).parent;
    if (parent == nullptr) return o;
    o = parent;
  }
}

// --- position, scale, rotation

NativeResult display_object_x_get(Value receiver, const Value*, std::uint64_t) {
  return get_from_node(receiver, [](const DisplayNode& n) { return num(n.matrix.tx); });
}

NativeResult display_object_x_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_number_after_receiver(receiver, argv, argc, [](DisplayNode& n, double v) {
    // The position lives only in the matrix, so no rebuild is needed. The value is snapped first,
    // and a later read gives the snapped number rather than the one assigned.
    n.matrix.tx = snap_to_twips(v);
    n.matrix_by_script = true;
  });
}

NativeResult display_object_y_get(Value receiver, const Value*, std::uint64_t) {
  return get_from_node(receiver, [](const DisplayNode& n) { return num(n.matrix.ty); });
}

NativeResult display_object_y_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_number_after_receiver(receiver, argv, argc, [](DisplayNode& n, double v) {
    n.matrix.ty = snap_to_twips(v);
    n.matrix_by_script = true;
  });
}

NativeResult display_object_scale_x_get(Value receiver, const Value*, std::uint64_t) {
  return get_from_node(receiver, [](const DisplayNode& n) { return num(n.scale_x); });
}

NativeResult display_object_scale_x_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_number_after_receiver(receiver, argv, argc, [](DisplayNode& n, double v) {
    // The scale is kept as assigned and read back from this field; the matrix is derived from it,
    // so the rebuild must follow the write.
    n.scale_x = v;
    rebuild_matrix(n);
    n.matrix_by_script = true;
  });
}

NativeResult display_object_scale_y_get(Value receiver, const Value*, std::uint64_t) {
  return get_from_node(receiver, [](const DisplayNode& n) { return num(n.scale_y); });
}

NativeResult display_object_scale_y_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_number_after_receiver(receiver, argv, argc, [](DisplayNode& n, double v) {
    n.scale_y = v;
    rebuild_matrix(n);
    n.matrix_by_script = true;
  });
}

NativeResult display_object_rotation_get(Value receiver, const Value*, std::uint64_t) {
  return get_from_node(receiver, [](const DisplayNode& n) { return num(n.x_axis_angle * kDegreesPerRadian); });
}

NativeResult display_object_rotation_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_number_after_receiver(receiver, argv, argc, [](DisplayNode& n, double v) {
    const std::optional<double> r = fold_rotation_degrees(v);
    // A value that cannot be folded leaves angles, matrix and the by-script mark unchanged.
    if (!r) return;
    const double theta = *r * kRadiansPerDegree;
    // Must run before x_axis_angle is overwritten, as it needs the old angle. With angles x 0 and
    // y 0.1, a rotation of 90 degrees gives x about 1.571 and y about 1.671, so the difference of
    // 0.1 survives.
    n.y_axis_angle += theta - n.x_axis_angle;  // the skew stays
    n.x_axis_angle = theta;
    rebuild_matrix(n);
    n.matrix_by_script = true;
  });
}

NativeResult display_object_width_get(Value receiver, const Value*, std::uint64_t) { return size_get<false>(receiver); }
NativeResult display_object_width_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return size_set<false>(receiver, argv, argc);
}
NativeResult display_object_height_get(Value receiver, const Value*, std::uint64_t) { return size_get<true>(receiver); }
NativeResult display_object_height_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return size_set<true>(receiver, argv, argc);
}

// --- appearance

NativeResult display_object_alpha_get(Value receiver, const Value*, std::uint64_t) {
  return get_from_node(receiver, [](const DisplayNode& n) { return num(n.color_transform.v[3]); });
}

NativeResult display_object_alpha_set(Value receiver, const Value* argv, std::uint64_t argc) {
  // Alpha is the fourth multiplier of the colour transform, not a field of its own, so writing it
  // changes the same data that the colour transform holds. The stored value is quantized and may
  // read back slightly different.
  return set_number_before_receiver(receiver, argv, argc,
                                    [](DisplayNode& n, double v) { n.color_transform.v[3] = quantize_alpha(v); });
}

NativeResult display_object_visible_get(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_get<&DisplayNode::visible>(receiver, argv, argc);
}

NativeResult display_object_visible_set(Value receiver, const Value* argv, std::uint64_t argc) {
  return flag_set<&DisplayNode::visible, true>(receiver, argv, argc);
}

NativeResult display_object_blend_mode_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  // A stored mode beyond the table reads as "normal" instead of indexing past its end.
  const std::string_view name = node->blend_mode < kBlendModeNames.size() ? kBlendModeNames[node->blend_mode] : "normal";
  return object::native_value(object::string_value(object::new_string(name)));
}

NativeResult display_object_blend_mode_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const object::Result<object::AsString*> t = object::to_string(display_arg(argv, argc, 0));
  if (!t) return threw();
  // The name is converted and checked before the receiver is resolved, so an unknown name raises
  // the blend mode error and no node is touched.
  const std::optional<std::uint8_t> mode = blend_mode_from_name((*t)->units());
  if (!mode) {
    (void)object::raise(object::ErrorText::kBadBlendMode);
    return threw();
  }
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  node->blend_mode = *mode;
  return undefined_result();
}

NativeResult display_object_cache_as_bitmap_get(Value receiver, const Value*, std::uint64_t) {
  return get_from_node(receiver, [](const DisplayNode& n) { return abi::box_boolean(n.cache_as_bitmap); });
}

NativeResult display_object_cache_as_bitmap_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  node->cache_as_bitmap = argc > 0 && object::to_boolean(argv[0]);
  return undefined_result();
}

NativeResult display_object_opaque_background_get(Value receiver, const Value*, std::uint64_t) {
  return get_from_node(receiver, [](const DisplayNode& n) { return n.opaque_background; });
}

NativeResult display_object_opaque_background_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  // Stored unconverted, so the getter returns the very value assigned. The prepared colour needs
  // no reset here, because it is kept with the value it came from and compared against this one.
  node->opaque_background = display_arg(argv, argc, 0);
  return undefined_result();
}

NativeResult display_object_scroll_rect_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  if (!node->scroll_rect) return object::native_value(abi::kNull);
  const ScrollRect& r = *node->scroll_rect;
  // Builds a new Rectangle on each read; changing it has no effect on the node until it is
  // assigned back.
  return object::native_value(new_rectangle(r.x, r.y, r.width, r.height));
}

NativeResult display_object_scroll_rect_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const GeomNumbers<4> rect = arg_rectangle(display_arg(argv, argc, 0));
  if (rect.result == GeomRead::kThrew) return threw();
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  // No rectangle removes the scroll rect altogether, which differs from storing one of zero size:
  // the getter then returns null.
  if (rect.result == GeomRead::kNone) {
    node->scroll_rect.reset();
  } else {
    node->scroll_rect = ScrollRect{rect.v[0], rect.v[1], rect.v[2], rect.v[3]};
  }
  note_display_change();
  return undefined_result();
}

// --- name and place in the tree

NativeResult display_object_name_get(Value receiver, const Value*, std::uint64_t) {
  return get_from_node(receiver, [](const DisplayNode& n) { return n.name; });
}

NativeResult display_object_name_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  // Objects placed by a timeline keep their name; the refusal comes before the argument is
  // converted, so its toString does not run.
  if (node->timeline_placed) {
    (void)object::raise(object::ErrorText::kTimelineName);
    return threw();
  }
  const Value v = display_arg(argv, argc, 0);
  // Null and undefined are stored as null rather than turned into text, so the getter returns null
  // and not the string "null".
  if (abi::is_nullish(v)) {
    node->name = abi::kNull;
    return undefined_result();
  }
  const object::Result<object::AsString*> s = object::to_string(v);
  if (!s) return threw();
  node->name = object::string_value(*s);
  return undefined_result();
}

NativeResult display_object_parent_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  return display_value_or_null(node->parent);
}

NativeResult display_object_stage_get(Value receiver, const Value*, std::uint64_t) {
  if (display_receiver_object_first(receiver) == nullptr) return threw();
  const AsObject* stage = player().stage;
  // Only an object whose parent chain ends at the stage gets it, and the stage itself counts,
  // being its own top. A detached subtree gives null.
  return display_value_or_null(top_of_chain(object::as_object(receiver)) == stage ? stage : nullptr);
}

NativeResult display_object_root_get(Value receiver, const Value*, std::uint64_t) {
  if (display_receiver_object_first(receiver) == nullptr) return threw();
  const Player& p = player();
  const AsObject* self = object::as_object(receiver);
  // The stage is its own root. This has to be tested before the chain is followed, because the
  // next test would answer the player's root for it.
  if (self == p.stage) return display_value_or_null(self);
  const AsObject* top = top_of_chain(self);
  if (top == p.stage) return display_value_or_null(p.root);
  // Off the stage, only the player's root and its descendants still have a root; any other
  // detached tree gives null.
  return display_value_or_null(top == p.root ? top : nullptr);
}

NativeResult display_object_mask_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  return display_value_or_null(node->mask);
}

NativeResult display_object_mask_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Value v = display_arg(argv, argc, 0);
  AsObject* mask = nullptr;
  // Null and undefined skip the argument check, which would throw for them, and so remove the
  // mask.
  if (!abi::is_nullish(v)) {
    mask = as_display_object_arg(v, "mask");
    if (mask == nullptr) return threw();
  }
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  // The old mask's flag is cleared before the new one is set. Assigning the same mask again
  // therefore takes the flag from true to false and back to true; the opposite order would leave
  // it false.
  if (node->mask != nullptr) display_node_of(node->mask).is_mask = false;
  node->mask = mask;
  if (mask != nullptr) display_node_of(mask).is_mask = true;
  note_display_change();
  return undefined_result();
}

}  // namespace orv::flash
