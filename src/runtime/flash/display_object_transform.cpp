/*
 * Connects script Transform objects to the matrix and colour transform kept on a display node. A
 * Transform holds only its target, so its getters and setters first resolve that target with
 * transform_display_object and then work on the live node. Getters hand out new geometry objects
 * built from the numbers, and setters read the numbers out of the script's object, so neither side
 * shares storage with the node. The concatenated variants are computed on each read from the node
 * and its parents.
 */
#include <array>

#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/display_object_support.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/geom_natives.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/installer.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::flash {

namespace {

NativeResult threw() { return object::native_threw(); }

Value matrix_value(const DisplayMatrix& m) { return new_matrix(m.a, m.b, m.c, m.d, m.tx, m.ty); }
DisplayMatrix matrix_from(const std::array<double, 6>& v) { return {v[0], v[1], v[2], v[3], v[4], v[5]}; }

// The Transform's display object; a target that is no display object throws a TypeError.
AsObject* transform_display_object(Value receiver) {
  AsObject* target = transform_target(receiver);
  // A null return is the failure signal of this helper; the natives below answer it with threw().
  if (target == nullptr) return nullptr;
  if (display_node_of_object(target) == nullptr) {
    throw_not_display_object(target);
    return nullptr;
  }
  return target;
}

Value new_transform_of(Value display_object) {
  AsClass* cls = flash_classes().transform;
  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  // The class's own builder decides the payload, so the kind passed to new_object may differ from
  // the kPlain default.
  if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
  AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  // The target can only be stored when the builder produced a host payload that really holds a
  // TransformData.
  if (o->kind == object::ObjectKind::kHost) {
    if (TransformData* t = o->payload.host.get_mut<TransformData>()) t->target = display_object;
  }
  return object::object_value(o);
}

// This is an ordinary public property read, so a getter may run and throw; callers must test the
// result.
object::Result<Value> read_named(Value v, std::string_view name) {
  return object::get_property(v, object::intern_str(name), object::NamespaceSelector::of(object::NS_PUBLIC), nullptr);
}

}  // namespace

NativeResult display_object_transform_get(Value receiver, const Value*, std::uint64_t) {
  // Each read builds a new Transform, so two reads give two distinct objects with the same target.
  // The receiver is stored as it is; the Transform's members check it when they are used.
  return object::native_value(new_transform_of(receiver));
}

NativeResult display_object_transform_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Value t = display_arg(argv, argc, 0);
  if (abi::is_nullish(t)) return null_parameter("transform");
  // Both properties are read before the receiver is checked and before anything is written, so a
  // getter that throws leaves the object as it was.
  const object::Result<Value> m = read_named(t, "matrix");
  if (!m) return threw();
  const object::Result<Value> k = read_named(t, "colorTransform");
  if (!k) return threw();
  DisplayNode* node = display_receiver_object_first(receiver);
  if (node == nullptr) return threw();
  const GeomNumbers<6> matrix = arg_matrix(*m);
  if (matrix.result == GeomRead::kThrew) return threw();
  // A kNone result skips the write and keeps the current matrix; the colour transform below is
  // treated the same way. The matrix is stored before the colour transform is converted.
  if (matrix.result == GeomRead::kValue) set_matrix_of(object::as_object(receiver), matrix_from(matrix.v));
  const GeomNumbers<8> color = arg_color_transform(*k);
  if (color.result == GeomRead::kThrew) return threw();
  if (color.result == GeomRead::kValue) node->color_transform.v = color.v;
  return undefined_result();
}

NativeResult transform_matrix_get(Value receiver, const Value*, std::uint64_t) {
  const AsObject* target = transform_display_object(receiver);
  if (target == nullptr) return threw();
  // The script receives a copy of six numbers, so changing the returned matrix moves nothing until
  // it is assigned back.
  return object::native_value(matrix_value(display_node_of(target).matrix));
}

NativeResult transform_matrix_set(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* target = transform_display_object(receiver);
  if (target == nullptr) return threw();
  const GeomNumbers<6> m = arg_matrix(display_arg(argv, argc, 0));
  if (m.result == GeomRead::kThrew) return threw();
  // kNone is accepted here and leaves the matrix unchanged, while the colour transform setter
  // raises an error for it.
  if (m.result == GeomRead::kValue) set_matrix_of(target, matrix_from(m.v));
  return undefined_result();
}

NativeResult transform_color_transform_get(Value receiver, const Value*, std::uint64_t) {
  const AsObject* target = transform_display_object(receiver);
  if (target == nullptr) return threw();
  return object::native_value(new_color_transform(display_node_of(target).color_transform.v));
}

NativeResult transform_color_transform_set(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* target = transform_display_object(receiver);
  if (target == nullptr) return threw();
  const GeomNumbers<8> ct = arg_color_transform(display_arg(argv, argc, 0));
  if (ct.result == GeomRead::kThrew) return threw();
  if (ct.result == GeomRead::kNone) return null_parameter("value");
  display_node_of(target).color_transform.v = ct.v;
  return undefined_result();
}

NativeResult transform_concatenated_matrix_get(Value receiver, const Value*, std::uint64_t) {
  const AsObject* target = transform_display_object(receiver);
  if (target == nullptr) return threw();
  return object::native_value(matrix_value(concatenated_matrix(target)));
}

NativeResult transform_concatenated_color_transform_get(Value receiver, const Value*, std::uint64_t) {
  const AsObject* target = transform_display_object(receiver);
  if (target == nullptr) return threw();
  // Entries 0 to 3 are the channel multipliers and 4 to 7 the matching offsets, so this start
  // value changes no colour.
  std::array<double, 8> acc{1, 1, 1, 1, 0, 0, 0, 0};
  for (const AsObject* o = target; o != nullptr;) {
    const DisplayNode& node = display_node_of(o);
    const std::array<double, 8>& v = node.color_transform.v;
    for (int c = 0; c < 4; ++c) {
      acc[c] *= v[c];
      // The walk goes from the target outwards, so each ancestor scales the offset gathered so far
      // and then adds its own. With a child of multiplier 0.5 and offset 10 in a parent of
      // multiplier 2 and offset 5, the multiplier ends at 1 and the offset at 5 + 10 * 2 = 25.
      acc[4 + c] = v[4 + c] + acc[4 + c] * v[c];
    }
    o = node.parent;
  }
  return object::native_value(new_color_transform(acc));
}

NativeResult transform_pixel_bounds_get(Value receiver, const Value*, std::uint64_t) {
  const AsObject* target = transform_display_object(receiver);
  if (target == nullptr) return threw();
  // The box covers the children too and is in stage coordinates, since the full parent chain is
  // applied to it.
  const Bounds b = transform_rect_bounds(concatenated_matrix(target), bounds_with_children(target));
  if (b.empty()) return object::native_value(new_rectangle(0, 0, 0, 0));
  return object::native_value(new_rectangle(b.min_x, b.min_y, b.max_x - b.min_x, b.max_y - b.min_y));
}

}  // namespace orv::flash
